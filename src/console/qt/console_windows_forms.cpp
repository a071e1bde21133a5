/*
 * Builds the Qt windows over the command window, statement-sequence and scratch pad models. Typing
 * flows to the model on each change of the edit area; text flows back in a sync, and just when the
 * model's textVersion differs from the one the form last loaded. Buttons call the model, then sync
 * the form and return the focus to the edit area. The models reach the edit area through
 * sendEditCommand, which each form sets in its constructor and clears in its destructor.
 * registerConsoleWindowForms must run before these forms can be made by name.
 */
#include "console/qt/console_windows_forms.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMoveEvent>
#include <QTextBlock>

#include "console/command_window.h"
#include "console/console_windows.h"
#include "console/exec_script.h"
#include "console/scratchpad.h"
#include "shell/globals.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace console::qt {

namespace {

using shell::FormModel;
using shell::qt::ClassQuillmossForm;
using shell::qt::cPtrButton;
using shell::qt::cPtrEditBox;
using shell::qt::fromQ;
using shell::qt::toQ;

// The palette's window colour is painted by a child widget only with auto fill on, so both are
// set.
void setWhite(QWidget* w) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::white);
  w->setPalette(p);
}

// A QFont carries no colour, so the text colour goes into the palette separately.
void applyFont(QWidget* w, const shell::FontSetting& font) {
  QFont f(toQ(font.name), font.size);
  f.setBold(font.bold);
  f.setItalic(font.italic);
  w->setFont(f);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Text, shell::qt::colorFromWin(font.color));
  w->setPalette(pal);
}

// The model's text (line ends CR LF) as the edit area holds it (LF).
QString shown(const std::string& text) {
  QString t = toQ(text);
  // The pair must go first: with the lone CR replaced first, "a\r\nb" would become "a\n\nb" and
  // gain an empty line.
  t.replace("\r\n", "\n").replace('\r', '\n');
  return t;
}

// The caret comes as an offset into the std::string, while QTextCursor counts UTF-16 units, so the
// text before the caret is converted and its length taken. An offset past the end is cut to the
// text's size. The cursor is set after setPlainText, which puts it back at the start.
void setTextAt(QPlainTextEdit* edit, const std::string& text, std::size_t caret) {
  edit->setPlainText(shown(text));
  QTextCursor c = edit->textCursor();
  c.setPosition(static_cast<int>(shown(text.substr(0, std::min(caret, text.size()))).size()));
  edit->setTextCursor(c);
  edit->ensureCursorVisible();
}

// The main window came to the front for the run's output: the window that
// ran the code goes back over it.
void backToFront(QWidget* form) {
  form->raise();
  form->activateWindow();
}

void setBorder(QPlainTextEdit* edit, bool on) {
  edit->setFrameShape(on ? QFrame::Box : QFrame::NoFrame);
  edit->setLineWidth(on ? 1 : 0);
}

// A resizable console window that opens at, and remembers, its model's place.
class PlacedForm : public ClassQuillmossForm {
 public:
  // The place is held by reference and written on every move or resize, so the model must outlive
  // the form. The size set here is provisional: the first show applies the remembered one.
  PlacedForm(FormModel& m, QWidget* parent, shell::WindowRect& place)
      : ClassQuillmossForm(m, parent), m_place(place) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    setWhite(this);
    setMinimumFormSize(kConsoleMinWidth, kConsoleMinHeight);
    setFormSize(kConsoleInitialWidth, kConsoleInitialHeight);
  }

 protected:
  void showEvent(QShowEvent* e) override {
    ClassQuillmossForm::showEvent(e);
    // Only the first show applies the stored place; a form hidden and shown again stays where the
    // user left it.
    if (m_placed) return;
    const shell::WindowRect want = m_place;
    resize(std::max(want.width, kConsoleMinWidth), std::max(want.height, kConsoleMinHeight));
    QPoint at(want.left, want.top);
    // Outside the menu variant the place is relative to the parent: with the parent's area at
    // (100, 50) on the screen, left 20 and top 30 give (120, 80). In the menu variant the place is
    // already in screen coordinates.
    if (!model().menuVariant() && parentWidget()) at = parentWidget()->mapToGlobal(at);
    move(at);
    // Set after resize and move, so the events they raise do not store a half-applied place.
    m_placed = true;
    note();
  }
  void moveEvent(QMoveEvent* e) override {
    ClassQuillmossForm::moveEvent(e);
    note();
  }
  void resizeEvent(QResizeEvent* e) override {
    ClassQuillmossForm::resizeEvent(e);
    note();
  }

 private:
  // Stores the current place in the model, undoing the parent mapping of showEvent. Calls before
  // the first placement are ignored; otherwise the constructor's initial size would overwrite the
  // remembered one.
  void note() {
    if (!m_placed) return;
    QPoint at = pos();
    if (!model().menuVariant() && parentWidget()) at = parentWidget()->mapFromGlobal(at);
    // The order is top, left, height, width. pos() counts the window frame and height() and
    // width() do not, the same measures that move and resize take in showEvent.
    m_place = {at.y(), at.x(), height(), width()};
  }
  shell::WindowRect& m_place;
  bool m_placed = false;
};

// ---- command window ---------------------------------------------------------------

class FrmCommandWindow : public PlacedForm {
 public:
  // The buttons are created at 0, 0 because onResize gives them their places.
  FrmCommandWindow(CommandWindow& m, QWidget* parent) : PlacedForm(m, parent, m.place), m_m(m) {
    m_edit = new cPtrEditBox(body());
    m_edit->setAccessibleName("edtcommand");
    m_edit->setObjectName("edtcommand");
    applyFont(m_edit, shell::globals().gcommandfont);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBorder(m_edit, true);
    // Tab moves on to the buttons instead of putting a tab character into the text.
    m_edit->setTabChangesFocus(true);
    m_edit->document()->setDocumentMargin(5);
    // Return has to be seen before the edit area turns it into a line break; eventFilter does
    // that.
    m_edit->installEventFilter(this);
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] { m_m.edtcommand = fromQ(m_edit->toPlainText()); });
    m.sendEditCommand = [this](shell::EditCommand c) {
      m_edit->runEditCommand(c);
      m_edit->setFocus();
    };

    // The click handler keeps its own copy of fn, since the parameter is gone once this helper
    // returns. On a click the model acts first, so the sync that follows picks up what it changed.
    auto button = [&](const char* name, const char* caption, const char* tip, std::function<void()> fn) {
      auto* b = addButton(name, caption, 0, 0, [this, fn] {
        fn();
        syncFromModel();
        m_edit->setFocus();
      });
      if (*tip) b->setToolTip(tip);
      addToButtonRow(b);
      return b;
    };
    m_settings = button("cmdsettings", "\\<Settings", "General Settings", [&m] { m.cmdsettings(); });
    m_open = button("cmdopendbf", "\\<Open Table", "Opens a TBX table", [&m] { m.cmdopendbf(); });
    m_exit = button("cmdcancel", "\\<Exit", "", [&m] { m.cmdcancel(); });

    // With the buttons visible, the bottom 35 pixels are theirs: at a height of 200 the edit area
    // gets 165 and the buttons start at 170. A body lower than 35 gives the edit area height 0,
    // not a negative one.
    onResize = [this] {
      const int w = body()->width();
      const int h = body()->height();
      const bool visible = m_m.buttonsVisible();
      setBorder(m_edit, visible);
      if (visible) {
        m_edit->setGeometry(0, 0, w, std::max(0, h - 35));
        m_settings->move(5, h - 30);
        m_open->move(85, h - 30);
        m_exit->move(w - 80, h - 30);
      } else {
        m_edit->setGeometry(0, 0, w, h);
      }
    };
    onSync([this] {
      // Text is reloaded only for a new version, because setPlainText drops the undo history and
      // the caret place.
      if (m_version != m_m.textVersion) {
        m_version = m_m.textVersion;
        setTextAt(m_edit, m_m.edtcommand, m_m.caret);
      }
      // The model may have switched the buttons on or off without any resize event, so the layout
      // is done again here.
      if (onResize) onResize();
      m_edit->setFocus();
    });
  }
  // The callback captures this form, so it must not stay in the model after the form is gone.
  ~FrmCommandWindow() override { m_m.sendEditCommand = nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Enter on the keypad carries the keypad modifier; without this mask it would not count as a
      // plain Enter. With Shift, Ctrl or Alt held the key goes to the edit area as usual.
      const auto mods = key->modifiers() & ~Qt::KeypadModifier;
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        // The model needs the current text and the caret, as an offset in its own string form,
        // before it can find the line to run.
        m_m.edtcommand = fromQ(m_edit->toPlainText());
        m_m.caret = fromQ(m_edit->toPlainText().left(m_edit->textCursor().position())).size();
        bool ran = false;
        formMethod("edtcommand.keypress", [&] { ran = m_m.runCurrentLine(); });
        if (ran) backToFront(this);
        syncFromModel();
        // When the model ran nothing, false lets the key through and the edit area inserts its
        // line break.
        return ran;
      }
    }
    return PlacedForm::eventFilter(watched, event);
  }
  // Esc does not close the command window.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) return;
    PlacedForm::keyPressEvent(e);
  }

 private:
  CommandWindow& m_m;
  cPtrEditBox* m_edit = nullptr;
  cPtrButton* m_settings = nullptr;
  cPtrButton* m_open = nullptr;
  cPtrButton* m_exit = nullptr;
  // Version of the model's text last loaded; -1 makes the first sync load the text even when the
  // model's version is 0.
  int m_version = -1;
};

// ---- statement sequences ---------------------------------------------------------------

// The edit area of the button variant: the edit bars with their shortcut
// names, the chosen one sent after the popup has closed; in the menu
// variant a right click does nothing.
class ScriptEditBox : public cPtrEditBox {
 public:
  ScriptEditBox(QWidget* parent, bool menuVariant) : cPtrEditBox(parent), m_menuVariant(menuVariant) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (m_menuVariant) return;
    QMenu menu(this);
    // Indexed by the numeric value of EditCommand, so the entries must stay in the order of that
    // enum. The empty entry is a command shown without a shortcut.
    static const char* const kShortcuts[] = {"Ctrl+X ", "Ctrl+C ", "Ctrl+V ", "Ctrl+Z ", "", "Ctrl+A "};
    std::vector<std::pair<QAction*, shell::EditCommand>> actions;
    for (const shell::EditBar& bar : shell::editContextBars()) {
      if (bar.separator) {
        menu.addSeparator();
        continue;
      }
      QString text = shell::qt::accessKeyCaption(bar.prompt);
      const char* shortcut = kShortcuts[static_cast<int>(bar.command)];
      // Qt shows what follows the tab in the menu's shortcut column; it is a label and binds no
      // key.
      if (*shortcut) text += "\t" + QString(shortcut);
      actions.emplace_back(menu.addAction(text), bar.command);
    }
    // exec returns null when the menu is dismissed; that matches no stored action, so nothing
    // runs.
    QAction* chosen = menu.exec(e->globalPos());
    for (auto& [a, c] : actions)
      if (a == chosen) runEditCommand(c);
  }

 private:
  bool m_menuVariant;
};

// A form of set width whose height comes from the model's heights(). Its buttons have set places,
// so unlike the command window it needs no onResize.
class FrmExecScript : public ClassQuillmossForm {
 public:
  FrmExecScript(ExecScript& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_m(m) {
    setWhite(this);
    useDefaultPosition = false;
    setFormSize(705, m.heights().full);
    m_edit = place(new ScriptEditBox(body(), m.menuVariant()), 10, 10);
    m_edit->resize(685, 415);
    m_edit->setAccessibleName("edttbxscript");
    m_edit->setObjectName("edttbxscript");
    applyFont(m_edit, shell::globals().gexecscrfont);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBorder(m_edit, true);
    m_edit->setTabChangesFocus(true);
    m_edit->document()->setDocumentMargin(5);
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] { m_m.edttbxscript = fromQ(m_edit->toPlainText()); });
    m.sendEditCommand = [this](shell::EditCommand c) { m_edit->runEditCommand(c); };

    const int top = m.heights().full - 30;  // out of sight at the reduced height
    int left = 10;
    // Each call moves left on by 86, so the five buttons start at 10, 96, 182, 268 and 354. Exit
    // is then set apart at 705 - 85 = 620.
    auto button = [&](const char* name, const char* caption, const char* tip, std::function<void()> fn) {
      auto* b = addButton(name, caption, left, top, [this, fn] {
        fn();
        syncFromModel();
        m_edit->setFocus();
      });
      if (*tip) b->setToolTip(tip);
      addToButtonRow(b);
      left += 86;
      return b;
    };
    auto* exec = button("cmdexecscript", "E\\<xecute", "Execute TBX Statements Sequence", [this, &m] {
      m.cmdexecscript();
      backToFront(this);
    });
    QFont bold = exec->font();
    bold.setBold(true);
    exec->setFont(bold);
    button("cmdloadscript", "\\<Load Script",
           "Retrieves a previously edited and saved TBX Statements Sequence from a file",
           [&m] { m.cmdloadscript(); });
    button("cmdsavescript", "\\<Save Script", "Saves current TBX Statements Sequence (in the edit window) to a file",
           [&m] { m.cmdsavescript(); });
    m_last = button("cmdlastscript", "Las\\<t Script",
                    "Retrieves last executed TBX Statements Sequence to the editing window",
                    [&m] { m.cmdlastscript(); });
    button("cmdclear", "C\\<lear", "Clears content of editing window", [&m] { m.cmdclear(); });
    left = 705 - 85;
    auto* exit = button("cmdcancel", "\\<Exit", "", [&m] { m.cmdcancel(); });
    setCancelButton(exit);

    onSync([this] {
      // Also keeps the user's typing and undo history when a button changed nothing in the text.
      if (m_version != m_m.textVersion) {
        m_version = m_m.textVersion;
        m_edit->setPlainText(shown(m_m.edttbxscript));
      }
      m_last->setEnabled(m_m.cmdlastscriptEnabled);
      m_edit->setFocus();
    });
    // m_version starts at 0, so a sync with the model still at version 0 loads nothing; the first
    // text is put in here.
    m_edit->setPlainText(shown(m.edttbxscript));
  }
  ~FrmExecScript() override { m_m.sendEditCommand = nullptr; }

 private:
  ExecScript& m_m;
  ScriptEditBox* m_edit = nullptr;
  cPtrButton* m_last = nullptr;
  int m_version = 0;
};

// ---- scratch pad -------------------------------------------------------------------

class ScratchEditBox : public cPtrEditBox {
 public:
  ScratchEditBox(QWidget* parent, ScratchWindow& m) : cPtrEditBox(parent), m_m(m) {}

 protected:
  // The chosen command goes to the model's editCommand, not straight to the edit area as in
  // ScriptEditBox.
  void contextMenuEvent(QContextMenuEvent* e) override {
    QMenu menu(this);
    for (const shell::EditBar& bar : scratchContextBars()) {
      if (bar.separator) {
        menu.addSeparator();
        continue;
      }
      // Captured by value, because the menu runs after the loop, when bar no longer exists.
      const shell::EditCommand c = bar.command;
      // Without access keys: an "&" would make one.
      menu.addAction(toQ(bar.prompt), this, [this, c] { m_m.editCommand(c); });
    }
    menu.exec(e->globalPos());
  }

 private:
  ScratchWindow& m_m;
};

// The edit area fills the whole body. The Exit button is never meant to be seen: it is there as
// the form's cancel button and is hidden again at every resize.
class FrmScratchWindow : public PlacedForm {
 public:
  FrmScratchWindow(ScratchWindow& m, QWidget* parent) : PlacedForm(m, parent, m.place), m_m(m) {
    m_edit = new ScratchEditBox(body(), m);
    m_edit->setAccessibleName("edtscratch");
    m_edit->setObjectName("edtscratch");
    applyFont(m_edit, shell::globals().gscratchfont);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setBorder(m_edit, true);
    m_edit->setTabChangesFocus(true);
    m_edit->document()->setDocumentMargin(5);
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] { m_m.edtscratch = fromQ(m_edit->toPlainText()); });
    m.sendEditCommand = [this](shell::EditCommand c) {
      m_edit->runEditCommand(c);
      m_edit->setFocus();
    };
    auto* exit = addButton("cmdcancel", "\\<Exit", 0, 0, [&m] { m.cmdcancel(); });
    exit->setVisible(false);
    setCancelButton(exit);
    onResize = [this, exit] {
      m_edit->setGeometry(0, 0, body()->width(), body()->height());
      exit->setVisible(false);
    };
    onSync([this] {
      if (m_version != m_m.textVersion) {
        m_version = m_m.textVersion;
        // New text from the model puts the caret at its end, ready for more typing.
        setTextAt(m_edit, m_m.edtscratch, m_m.edtscratch.size());
      }
      m_edit->setFocus();
    });
  }
  ~FrmScratchWindow() override { m_m.sendEditCommand = nullptr; }

 private:
  ScratchWindow& m_m;
  ScratchEditBox* m_edit = nullptr;
  int m_version = -1;
};

// Registers a factory under the form's name. It returns null when the model handed in is not a
// Model, so a name paired with a wrong model gives no form.
template <typename Model, typename Form>
void add(const char* name) {
  shell::qt::registerForm(name, [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<Model>(m)) return new Form(*own, p);
    return nullptr;
  });
}

}  // namespace

// The static flag makes repeated calls harmless: the forms are registered once.
void registerConsoleWindowForms() {
  static bool done = false;
  if (done) return;
  done = true;
  add<CommandWindow, FrmCommandWindow>("frmCommandWindow");
  add<ExecScript, FrmExecScript>("frmExec_Script");
  add<ScratchWindow, FrmScratchWindow>("frmScratchWindow");
}

}  // namespace console::qt
