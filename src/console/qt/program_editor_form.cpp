#include "console/qt/program_editor_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <filesystem>

#include "console/program_completion.h"
#include "shell/globals.h"
#include "shell/qt/completion_popup.h"
#include "shell/qt/qt_desktop.h"
#include "shell/qt/qt_text.h"
#include "tabula/os/os.h"

namespace console::qt {

using shell::qt::fromQ;
using shell::qt::toQ;

namespace {

// Only the properties set here override the editor's own font and colour; the rest of the format
// stays empty.
QTextCharFormat formatOf(SyntaxKind kind) {
  QTextCharFormat f;
  switch (kind) {
    case SyntaxKind::Keyword:
      f.setForeground(QColor(0, 0, 160));
      f.setFontWeight(QFont::Bold);
      break;
    case SyntaxKind::Command:
      f.setForeground(QColor(128, 0, 128));
      f.setFontWeight(QFont::Bold);
      break;
    case SyntaxKind::String:
      f.setForeground(QColor(163, 21, 21));
      break;
    case SyntaxKind::Comment:
      f.setForeground(QColor(0, 128, 0));
      f.setFontItalic(true);
      break;
    case SyntaxKind::Number:
      f.setForeground(QColor(0, 128, 128));
      break;
  }
  return f;
}

// UTF-16 position of every byte offset of a UTF-8 line (size + 1 entries).
std::vector<int> utf16Positions(const std::string& line) {
  // For "aé😀", 1 + 2 + 4 bytes, the entries are 0, 1, 1, 2, 2, 2, 2, 4: every byte of a character
  // maps to where that character starts.
  std::vector<int> pos(line.size() + 1, 0);
  int units = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    // The high bits of the first byte give the length: 110 means 2 bytes, 1110 means 3, 11110
    // means 4. Anything else counts as one byte, so the loop moves on even over a stray byte.
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // The second condition keeps a character cut off at the end of the line from writing past the
    // table.
    for (std::size_t k = 0; k < len && i + k < line.size(); ++k) pos[i + k] = units;
    // A four-byte character lies outside the basic plane and takes a surrogate pair in UTF-16.
    units += len == 4 ? 2 : 1;
    i += len;
  }
  pos[line.size()] = units;
  return pos;
}

// Painting is handed to the editor because the block geometry it needs is protected in
// QPlainTextEdit and can be reached only from a subclass.
class Gutter : public QWidget {
 public:
  explicit Gutter(CodeEditor* editor) : QWidget(editor), m_editor(editor) { setObjectName("linenumbers"); }
  QSize sizeHint() const override { return {m_editor->gutterWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { m_editor->paintGutter(event); }

 private:
  CodeEditor* m_editor;
};

}  // namespace

ProgramHighlighter::ProgramHighlighter(QTextDocument* document, EditorLanguage language)
    : QSyntaxHighlighter(document), m_language(language) {}

// Qt calls this for one block at a time. Only the line itself goes to syntaxSpans and no block
// state is kept, so a span cannot carry over from the line before. The spans are in bytes and
// setFormat wants UTF-16 units, hence the table.
void ProgramHighlighter::highlightBlock(const QString& text) {
  const std::string line = text.toStdString();
  const std::vector<int> pos = utf16Positions(line);
  for (const SyntaxSpan& s : syntaxSpans(line, m_language)) {
    const int from = pos[s.start];
    // A span reaching past the line is cut at its end; index line.size() is still valid, as the
    // table has one entry more than the line has bytes.
    const int to = pos[std::min(s.start + s.length, line.size())];
    setFormat(from, to - from, formatOf(s.kind));
  }
}

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent), m_gutter(new Gutter(this)) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // The margin keeps the text clear of the gutter and must grow with the number of digits.
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(gutterWidth(), 0, 0, 0); });
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) { updateGutter(r, dy); });
  // Set once by hand, since blockCountChanged comes only when the count changes.
  setViewportMargins(gutterWidth(), 0, 0, 0);
}

// Room for at least three digits keeps the text from shifting in short programs. 999 lines still
// need three; at 1000 the loop counts four and the gutter widens by one digit.
int CodeEditor::gutterWidth() const {
  int digits = 1;
  for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
  return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

// While scrolling, dy moves the pixels already painted; otherwise just the strip beside the
// changed text is repainted.
void CodeEditor::updateGutter(const QRect& rect, int dy) {
  if (dy)
    m_gutter->scroll(0, dy);
  else
    m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
  if (rect.contains(viewport()->rect())) setViewportMargins(gutterWidth(), 0, 0, 0);
}

// The gutter is a child of the editor and lies in the viewport's margin, which Qt does not lay
// out, so it is placed by hand at each resize.
void CodeEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect cr = contentsRect();
  m_gutter->setGeometry(QRect(cr.left(), cr.top(), gutterWidth(), cr.height()));
}

void CodeEditor::paintGutter(QPaintEvent* event) {
  QPainter painter(m_gutter);
  painter.fillRect(event->rect(), QColor(236, 236, 236));
  painter.setFont(font());
  // Starting at the first visible block and stopping below the repainted area keeps the cost
  // independent of the program's length.
  QTextBlock block = firstVisibleBlock();
  int number = block.blockNumber() + 1;
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + qRound(blockBoundingRect(block).height());
  const int current = textCursor().blockNumber() + 1;
  while (block.isValid() && top <= event->rect().bottom()) {
    // Blocks above the repainted strip or hidden are not drawn, but they still advance the number
    // below.
    if (block.isVisible() && bottom >= event->rect().top()) {
      painter.setPen(number == current ? QColor(0, 0, 0) : QColor(128, 128, 128));
      painter.drawText(0, top, m_gutter->width() - 4, fontMetrics().height(), Qt::AlignRight,
                       QString::number(number));
    }
    block = block.next();
    // Blocks follow each other without a gap, so the bottom of one is the top of the next.
    top = bottom;
    bottom = top + qRound(blockBoundingRect(block).height());
    ++number;
  }
}

FrmProgramEditor::FrmProgramEditor(ProgramEditor& model, QWidget* parent)
    : ClassQuillmossForm(model, parent), m_model(model), m_editor(new CodeEditor(body())) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinMaxButtonsHint);
  setFormSize(800, 500);
  m_editor->setObjectName("edtprogram");
  m_editor->setAccessibleName("edtprogram");
  m_editor->setTabStopDistance(m_editor->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
  const shell::FontSetting& fs = model.language() == EditorLanguage::Script ? shell::globals().gexecscrfont
                                                                               : shell::globals().gcommandfont;
  QFont font(toQ(fs.name), fs.size > 0 ? fs.size : 10);
  font.setStyleHint(QFont::TypeWriter);
  font.setBold(fs.bold || fs.style.find('B') != std::string::npos);
  font.setItalic(fs.italic || fs.style.find('I') != std::string::npos);
  m_editor->setFont(font);
  QPalette pal = m_editor->palette();
  pal.setColor(QPalette::Text, shell::qt::colorFromWin(fs.color));
  m_editor->setPalette(pal);
  m_highlighter = new ProgramHighlighter(m_editor->document(), model.language());
  // Tables and their fields complete as they are typed (or on Ctrl+Space).
  new shell::qt::CompletionPopup(m_editor, [this](const std::string& text, std::size_t caret, bool asked) {
    shell::Completions none{shell::completionAt(text, caret), {}};
    if (!asked && none.context.qualifier.empty() && none.context.prefix.size() < 2) return none;
    std::vector<std::string> dirs;
    if (!m_model.path().empty()) dirs.push_back(std::filesystem::path(m_model.path()).parent_path().string());
    dirs.push_back(tabula::os::currentDirectory());
    return programCompletions(text, caret, dirs);
  });

  // The find bar: a row to find, a row to replace.
  m_findBar = new QWidget(body());
  m_findBar->setObjectName("findbar");
  m_findBar->setAutoFillBackground(true);
  m_findBar->setPalette(QApplication::palette());
  auto* bar = new QVBoxLayout(m_findBar);
  bar->setContentsMargins(4, 2, 4, 2);
  auto* findRow = new QHBoxLayout;
  findRow->addWidget(new QLabel("Find:", m_findBar));
  m_find = new QLineEdit(m_findBar);
  m_find->setObjectName("edtfind");
  m_find->setAccessibleName("edtfind");
  findRow->addWidget(m_find, 1);
  m_matchCase = new QCheckBox("Match case", m_findBar);
  m_matchCase->setObjectName("chkmatchcase");
  m_wholeWord = new QCheckBox("Whole word", m_findBar);
  m_wholeWord->setObjectName("chkwholeword");
  findRow->addWidget(m_matchCase);
  findRow->addWidget(m_wholeWord);
  auto* next = new QPushButton("Next", m_findBar);
  next->setObjectName("cmdfindnext");
  auto* previous = new QPushButton("Previous", m_findBar);
  previous->setObjectName("cmdfindprevious");
  auto* close = new QPushButton("Close", m_findBar);
  close->setObjectName("cmdfindclose");
  findRow->addWidget(next);
  findRow->addWidget(previous);
  findRow->addWidget(close);
  bar->addLayout(findRow);
  m_replaceRow = new QWidget(m_findBar);
  auto* replaceRow = new QHBoxLayout(m_replaceRow);
  replaceRow->setContentsMargins(0, 0, 0, 0);
  replaceRow->addWidget(new QLabel("Replace:", m_replaceRow));
  m_replace = new QLineEdit(m_replaceRow);
  m_replace->setObjectName("edtreplace");
  m_replace->setAccessibleName("edtreplace");
  replaceRow->addWidget(m_replace, 1);
  auto* replaceOne = new QPushButton("Replace", m_replaceRow);
  replaceOne->setObjectName("cmdreplace");
  auto* replaceAll = new QPushButton("Replace All", m_replaceRow);
  replaceAll->setObjectName("cmdreplaceall");
  replaceRow->addWidget(replaceOne);
  replaceRow->addWidget(replaceAll);
  bar->addWidget(m_replaceRow);
  m_findBar->hide();

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_editor, 1);
  layout->addWidget(m_findBar);

  auto findText = [this] { return fromQ(m_find->text()); };
  connect(next, &QPushButton::clicked, this, [this, findText] { m_model.findNext(findText(), findOptions(false)); });
  connect(m_find, &QLineEdit::returnPressed, this,
          [this, findText] { m_model.findNext(findText(), findOptions(false)); });
  connect(previous, &QPushButton::clicked, this,
          [this, findText] { m_model.findNext(findText(), findOptions(true)); });
  connect(replaceOne, &QPushButton::clicked, this, [this, findText] {
    m_model.replaceNext(findText(), fromQ(m_replace->text()), findOptions(false));
  });
  connect(replaceAll, &QPushButton::clicked, this, [this, findText] {
    const int n = m_model.replaceAll(findText(), fromQ(m_replace->text()), findOptions(false));
    if (auto* mw = qobject_cast<QMainWindow*>(window())) mw->statusBar()->showMessage(QString::number(n) + " replaced", 3000);
  });
  connect(close, &QPushButton::clicked, this, [this] {
    m_findBar->hide();
    m_editor->setFocus();
  });
  m_find->installEventFilter(this);
  m_replace->installEventFilter(this);

  // The editor's keys are read before the text area takes them (see eventFilter).
  m_editor->installEventFilter(this);

  connect(m_editor, &QPlainTextEdit::cursorPositionChanged, this, [this] { showPosition(); });
  connect(m_editor->document(), &QTextDocument::modificationChanged, this, [this](bool) { showPosition(); });

  m_model.attachView(this);
  m_model.setChangedHandler([this] {
    syncFromModel();
    if (m_model.released() && m_loop) m_loop->quit();
  });
}

// Detaching keeps the model from calling into a view that no longer exists.
FrmProgramEditor::~FrmProgramEditor() { m_model.attachView(nullptr); }

void FrmProgramEditor::run() {
  // init can end with the model already released; run then returns without showing anything.
  formMethod("init", [this] { m_model.init(); });
  if (m_model.released()) return;
  // Inside the main window, below its menu bar, which shows the editor's menus.
  if (auto* mw = dynamic_cast<shell::qt::QuillmossMainWindow*>(parentWidget())) {
    QWidget* area = mw->desktopArea();
    // The dialog becomes a plain child of the desktop area, not modal, so the main menu bar stays
    // usable. setParent also hides the widget, which is why show() comes later.
    setWindowModality(Qt::NonModal);
    setParent(area, Qt::Widget);
    setGeometry(area->rect());
    // The size limits of a separate window are lifted, or the form could not follow an area
    // smaller or larger than they allow.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The area's resize events reach eventFilter, which fits the form to it; run() removes the
    // filter at the end.
    area->installEventFilter(this);
  }
  syncFromModel();
  layoutBody();
  show();
  raise();
  m_editor->setFocus();
  showPosition();
  QEventLoop loop;
  m_loop = &loop;
  loop.exec();
  // The loop is a local object, so the pointer must not outlive it.
  m_loop = nullptr;
  hide();
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  if (auto* mw = qobject_cast<QMainWindow*>(window())) mw->statusBar()->clearMessage();
}

// Returns true when the key was one of the editor's, and eventFilter then swallows it. Only Shift
// and Ctrl count in combo, so other modifiers do not keep F3 from working.
bool FrmProgramEditor::editorKey(QKeyEvent* key) {
  const int combo = key->key() | static_cast<int>(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  const std::string needle = fromQ(m_find->text());
  if (key->matches(QKeySequence::Save)) {
    m_model.save();
  } else if (combo == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S).toCombined()) {
    m_model.saveAs();
  } else if (key->matches(QKeySequence::Find)) {
    command(EditorCommand::Find);
  } else if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_H).toCombined()) {
    command(EditorCommand::Replace);
  } else if (combo == QKeyCombination(Qt::ControlModifier, Qt::Key_G).toCombined()) {
    command(EditorCommand::GoToLine);
  } else if (combo == Qt::Key_F3 || combo == QKeyCombination(Qt::ShiftModifier, Qt::Key_F3).toCombined()) {
    // With nothing to search for yet, F3 opens the find bar. Otherwise it finds the next match, or
    // with Shift the previous one.
    if (needle.empty()) {
      command(EditorCommand::Find);
    } else {
      m_model.findNext(needle, findOptions((combo & Qt::ShiftModifier) != 0));
    }
  } else {
    return false;
  }
  return true;
}

// Editor keys are tried first for all three text fields; Esc is not among them, so it falls
// through to its own branch below.
bool FrmProgramEditor::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == m_editor || watched == m_find || watched == m_replace) && event->type() == QEvent::KeyPress &&
      editorKey(static_cast<QKeyEvent*>(event)))
    return true;
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  } else if ((watched == m_find || watched == m_replace) && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Esc in the find bar closes the bar, not the editor.
    m_findBar->hide();
    m_editor->setFocus();
    return true;
  }
  return ClassQuillmossForm::eventFilter(watched, event);
}

void FrmProgramEditor::layoutBody() {
  body()->setGeometry(0, 0, width(), height());
}

// Besides the status line this keeps the model's selection up to date, in byte offsets. Both are
// skipped while the form is hidden or outside a main window. Qt counts lines and columns from 0,
// hence the + 1.
void FrmProgramEditor::showPosition() {
  auto* mw = qobject_cast<QMainWindow*>(window());
  if (!mw || !isVisible()) return;
  const QTextCursor c = m_editor->textCursor();
  QString text = toQ(m_model.title()) + "   Line " + QString::number(c.blockNumber() + 1) + ", Col " +
                 QString::number(c.positionInBlock() + 1);
  if (m_editor->document()->isModified()) text += "   Modified";
  mw->statusBar()->showMessage(text);
  m_model.selectionStart = byteOffset(c.selectionStart());
  m_model.selectionLength = byteOffset(c.selectionEnd()) - m_model.selectionStart;
}

// Takes the UTF-8 prefix up to offset and counts its UTF-16 units: in "é=1" offset 2 gives
// position 1. Offsets past the end are cut to the end, and an offset should fall between
// characters. The whole text is converted on each call.
int FrmProgramEditor::charPosition(std::size_t offset) const {
  const QByteArray bytes = m_editor->toPlainText().toUtf8();
  offset = std::min<std::size_t>(offset, static_cast<std::size_t>(bytes.size()));
  return static_cast<int>(QString::fromUtf8(bytes.constData(), static_cast<qsizetype>(offset)).size());
}

// The reverse of charPosition: in "é=1" position 1 gives offset 2.
std::size_t FrmProgramEditor::byteOffset(int position) const {
  return static_cast<std::size_t>(m_editor->toPlainText().left(position).toUtf8().size());
}

std::string FrmProgramEditor::text() const { return fromQ(m_editor->toPlainText()); }

// setPlainText clears the undo history; replace() is the way to change text so that the user can
// undo it.
void FrmProgramEditor::setText(const std::string& text) { m_editor->setPlainText(toQ(text)); }

bool FrmProgramEditor::modified() const { return m_editor->document()->isModified(); }

void FrmProgramEditor::setModified(bool on) { m_editor->document()->setModified(on); }

// With a selection this is its end, whichever side the caret is on.
std::size_t FrmProgramEditor::cursor() const { return byteOffset(m_editor->textCursor().selectionEnd()); }

void FrmProgramEditor::select(std::size_t start, std::size_t length) {
  QTextCursor c(m_editor->document());
  c.setPosition(charPosition(start));
  // KeepAnchor holds the start in place, so the range is selected and the caret sits at its end.
  c.setPosition(charPosition(start + length), QTextCursor::KeepAnchor);
  m_editor->setTextCursor(c);
  m_editor->ensureCursorVisible();
}

void FrmProgramEditor::replace(std::size_t start, std::size_t length, const std::string& with) {
  QTextCursor c(m_editor->document());
  c.setPosition(charPosition(start));
  c.setPosition(charPosition(start + length), QTextCursor::KeepAnchor);
  // Inserting over the selection deletes it first. Both ends were converted before this, while the
  // offsets still matched the text.
  c.insertText(toQ(with));
}

void FrmProgramEditor::command(EditorCommand command) {
  switch (command) {
    case EditorCommand::Undo: m_editor->undo(); break;
    case EditorCommand::Redo: m_editor->redo(); break;
    case EditorCommand::Cut: m_editor->cut(); break;
    case EditorCommand::Copy: m_editor->copy(); break;
    case EditorCommand::Paste: m_editor->paste(); break;
    case EditorCommand::SelectAll: m_editor->selectAll(); break;
    // Find and Replace return at once, so the focus stays in the find field instead of going back
    // to the editor below.
    case EditorCommand::Find: showFindBar(false); return;
    case EditorCommand::Replace: showFindBar(true); return;
    case EditorCommand::GoToLine: {
      bool ok = false;
      // The dialog accepts only 1 up to the number of lines; ok stays false when it is cancelled.
      const int line = QInputDialog::getInt(this, "Go To Line", "Line:", m_editor->textCursor().blockNumber() + 1, 1,
                                            m_editor->blockCount(), 1, &ok);
      if (ok) m_model.goToLine(line);
      break;
    }
  }
  m_editor->setFocus();
}

void FrmProgramEditor::showFindBar(bool replace) {
  m_replaceRow->setVisible(replace);
  m_findBar->show();
  const QString selected = m_editor->textCursor().selectedText();
  // Qt marks line breaks in selectedText with the paragraph separator. A selection over several
  // lines does not fit the one-line field, so the previous search text stays.
  if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) m_find->setText(selected);
  m_find->setFocus();
  // Typing then replaces the old search text at once.
  m_find->selectAll();
}

// The direction comes from the caller, as it depends on the button or key used; the other options
// are read from the check boxes at each search.
FindOptions FrmProgramEditor::findOptions(bool backwards) const {
  FindOptions o;
  o.matchCase = m_matchCase->isChecked();
  o.wholeWord = m_wholeWord->isChecked();
  o.backwards = backwards;
  return o;
}

}  // namespace console::qt
