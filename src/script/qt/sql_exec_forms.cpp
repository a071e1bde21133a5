#include "script/qt/sql_exec_forms.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QRegularExpression>
#include <QShortcut>
#include <QSyntaxHighlighter>

#include "browse/qt/browse_forms.h"
#include "browse/qt/browse_grid_view.h"
#include "browse/qt/cursor_browse_form.h"
#include "script/sql_exec_browse.h"
#include "script/sql_exec_command.h"
#include "script/sql_history.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/qt/completion_popup.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace script::qt {

namespace {

using shell::FormModel;
using shell::qt::ClassQuillmossForm;
using shell::qt::cPtrButton;
using shell::qt::cPtrEditBox;
using shell::qt::cPtrGroup;
using shell::qt::cPtrOptGroup;
using shell::qt::fromQ;
using shell::qt::toQ;

class SqlHighlighter : public QSyntaxHighlighter {
 public:
  explicit SqlHighlighter(QTextDocument* d) : QSyntaxHighlighter(d) {
    m_keyword.setForeground(QColor(0, 0, 160));
    m_keyword.setFontWeight(QFont::Bold);
    m_text.setForeground(QColor(160, 0, 0));
    m_comment.setForeground(QColor(0, 128, 0));
    // The word boundaries keep order from matching inside order_id, as the underscore counts as
    // part of a word.
    m_keywords = QRegularExpression(
        "\\b(select|from|where|and|or|not|insert|into|values|update|set|delete|create|drop|alter|table|index|"
        "view|join|left|right|inner|outer|full|on|group|by|order|having|union|all|distinct|as|is|null|like|in|"
        "between|case|when|then|else|end|exists|commit|rollback|begin|transaction|work|with|recursive|limit|"
        "offset|primary|key|references|default|asc|desc)\\b",
        QRegularExpression::CaseInsensitiveOption);
  }

 protected:
  // Colours one line of the document. A later setFormat replaces an earlier one, so select inside
  // a quoted text ends up in the text colour. The block state tells the next line which quote is
  // still open: 0 none, 1 single, 2 double.
  void highlightBlock(const QString& block) override {
    for (auto it = m_keywords.globalMatch(block); it.hasNext();) {
      auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), m_keyword);
    }
    // Quotes and comments over the keywords; a quote may go on over lines.
    int state = previousBlockState();
    // The first line sees a previous state of -1 and so starts outside quotes.
    QChar quote = state == 1 ? QChar('\'') : state == 2 ? QChar('"') : QChar();
    // A quote carried over from the line above begins at 0 here.
    int start = 0;
    for (int i = 0; i < block.size(); ++i) {
      const QChar c = block[i];
      if (!quote.isNull()) {
        if (c == quote) {
          // For 'ab' at columns 5 to 8, start is 5 and i is 8, giving a length of 4. A doubled
          // quote inside a text closes and at once reopens it, so the colour runs on.
          setFormat(start, i - start + 1, m_text);
          quote = QChar();
        }
        // Nothing inside a quote is looked at, so -- there does not begin a comment.
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
        start = i;
      } else if (c == '-' && i + 1 < block.size() && block[i + 1] == '-') {
        setFormat(i, static_cast<int>(block.size()) - i, m_comment);
        // The rest of the line is comment; stopping keeps an apostrophe in it from opening a quote
        // that would colour the following lines.
        break;
      }
    }
    if (!quote.isNull()) setFormat(start, static_cast<int>(block.size()) - start, m_text);
    setCurrentBlockState(quote == '\'' ? 1 : quote == '"' ? 2 : 0);
  }

 private:
  QRegularExpression m_keywords;
  QTextCharFormat m_keyword, m_text, m_comment;
};

// The busy pointer while a statement runs.
struct BusyPointer {
  // Qt stacks override cursors, so this must be matched by one restore; the destructor does it
  // even when the statement throws.
  BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyPointer() { QApplication::restoreOverrideCursor(); }
};

class FrmSqlExecCommand : public ClassQuillmossForm {
 public:
  FrmSqlExecCommand(SqlExecCommand& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(705, m.heights().full);
    auto* edit = place(new cPtrEditBox(body()), 10, 10);
    edit->resize(685, 345);
    edit->setAccessibleName("edtsqlcommand");
    edit->setTabChangesFocus(true);
    const auto& font = shell::globals().gexecscrfont;
    QFont f(toQ(font.name), font.size);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    edit->setFont(f);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, QColor(font.color & 0xFF, (font.color >> 8) & 0xFF, (font.color >> 16) & 0xFF));
    edit->setPalette(pal);
    highlightSql(edit->document());
    connect(edit, &QPlainTextEdit::textChanged, this, [&m, edit] { m.edtsqlcommand = fromQ(edit->toPlainText()); });

    new cPtrGroup(body(), "Transaction Processing:", 10, 362, 300, 44);
    auto* trans = place(new cPtrOptGroup(body()), 25, 382);
    trans->setButtonsSideBySide({" Automatic", " Manual"}, 120);
    trans->setButtonToolTips({"Transactions are handled automatically",
                              "Transactions are handled manually, through explicit commit and rollback"});
    trans->setAccessibleName("opgtransactions");
    connect(trans->group(), &QButtonGroup::idClicked, this, [this, &m](int id) {
      formMethod("opgtransactions.interactivechange", [&] { m.opgtransactionsChange(id); });
      syncFromModel();
    });

    const int top = m.heights().full - 35;
    int left = 10;
    auto button = [&](const char* name, const char* caption, const char* tip, std::function<void()> fn) {
      auto* b = addButton(name, caption, left, top, [this, fn, edit] {
        fn();
        syncFromModel();
        edit->setFocus();
      });
      if (*tip) b->setToolTip(tip);
      addToButtonRow(b);
      left += 86;
      return b;
    };
    auto execute = [this, &m] {
      BusyPointer busy;
      m.cmdexecute();
    };
    auto* exec = button("cmdexecute", "E\\<xecute", "Execute SQL command", execute);
    QFont bold = exec->font();
    bold.setBold(true);
    exec->setFont(bold);
    auto* browse = button("cmdbrowse", "Browse",
                          "Browses rows of last executed SQL Select command's resulting record set",
                          [&m] { m.cmdbrowse(); });
    auto* copy = button("cmdcopyto", "C\\<opy To", "Copies resulting record set to a given file",
                        [&m] { m.cmdcopyto(); });
    button("cmdloadsql", "Load SQL", "Retrieves a previously edited and saved SQL command from a text file",
           [&m] { m.cmdloadsql(); });
    button("cmdsavesql", "Save SQL", "Saves current SQL command (in the edit window) to a text file",
           [&m] { m.cmdsavesql(); });
    auto* last = button("cmdlastsql", "Las\\<t SQL", "Retrieves last executed SQL command to the editing window",
                        [&m] { m.cmdlastsql(); });
    button("cmdclear", "C\\<lear", "Clears content of editing window", [&m] { m.cmdclear(); });
    auto* exit = addButton("cmdcancel", "Exit", left, top, [&m] { m.cmdcancel(); });
    addToButtonRow(exit);
    setCancelButton(exit);

    new shell::qt::CompletionPopup(edit, [&m](const std::string& text, std::size_t caret, bool asked) {
      shell::Completions c{shell::completionAt(text, caret), {}};
      // The catalogue is asked only when a list may be shown.
      if (asked || !c.context.qualifier.empty() || c.context.prefix.size() >= 2) c.names = m.completions(text, caret);
      return c;
    });

    // Ctrl+Enter executes the statement under the caret (the Execute button
    // the whole text); Ctrl+Up and Ctrl+Down walk the session's statements;
    // Ctrl+H finds one of earlier runs.
    for (auto key : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
      auto* s = new QShortcut(key, this);
      connect(s, &QShortcut::activated, this, [this, &m, edit] {
        const QString all = edit->toPlainText();
        const std::size_t caret = fromQ(all.left(edit->textCursor().position())).size();
        formMethod("cmdexecute.click", [&] {
          BusyPointer busy;
          m.cmdexecuteatcaret(caret);
        });
        syncFromModel();
      });
    }
    auto* history = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(history, &QShortcut::activated, this, [this, &m] {
      formMethod("cmdhistory.click", [&] { m.cmdhistory(); });
      syncFromModel();
    });
    auto* up = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), this);
    connect(up, &QShortcut::activated, this, [this, &m] {
      m.historyPrevious();
      syncFromModel();
    });
    auto* down = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), this);
    connect(down, &QShortcut::activated, this, [this, &m] {
      m.historyNext();
      syncFromModel();
    });

    onSync([&m, edit, trans, browse, copy, last] {
      if (fromQ(edit->toPlainText()) != m.edtsqlcommand) edit->setPlainText(toQ(m.edtsqlcommand));
      trans->setValue(m.opgtransactions);
      browse->setEnabled(m.cmdbrowseEnabled);
      copy->setEnabled(m.cmdcopytoEnabled);
      last->setEnabled(m.cmdlastsqlEnabled);
    });
  }
};

// The history of the SQL window's statements: a filter box, the list
// (newest first: when, where, rows, then the statement) and how many are kept.
class FrmSqlHistory : public ClassQuillmossForm {
 public:
  FrmSqlHistory(SqlHistoryList& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(640, 420);
    addLabel("Find:", 10, 14);
    auto* filter = place(new QLineEdit(body()), 60, 10);
    filter->resize(570, 24);
    filter->setAccessibleName("txtfilter");
    auto* list = place(new QListWidget(body()), 10, 42);
    list->resize(620, 310);
    list->setAccessibleName("lsthistory");
    list->setWordWrap(true);
    addLabel("Statements kept:", 10, 366);
    auto* keep = place(new QSpinBox(body()), 120, 362);
    keep->setRange(1, kSqlHistoryKeepMax);
    keep->setValue(m.spnkeep);
    keep->setAccessibleName("spnkeep");
    auto* ok = addButton("cmdok", "\\<OK", 440, 385, [this, &m] {
      m.cmdok();
      syncFromModel();
    });
    ok->setDefault(true);
    auto* exit = addButton("cmdcancel", "E\\<xit", 540, 385, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    addToButtonRow(ok);
    addToButtonRow(exit);
    connect(filter, &QLineEdit::textEdited, this, [this, &m](const QString& t) {
      m.txtfilterChange(fromQ(t));
      syncFromModel();
    });
    connect(list, &QListWidget::currentRowChanged, this, [&m](int row) { m.lsthistory = row; });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, &m, list](QListWidgetItem* item) {
      formMethod("lsthistory.dblclick", [&] { m.lsthistoryDblClick(list->row(item)); });
    });
    connect(keep, qOverload<int>(&QSpinBox::valueChanged), this, [&m](int v) { m.spnkeep = v; });
    onSync([&m, list] {
      // Clearing the list reports "no row" to the model: the row it holds is kept.
      const int row = m.lsthistory;
      list->clear();
      for (const auto& e : m.shown) {
        std::string text = entryHeading(e) + "\n" + e.statement;
        list->addItem(toQ(text));
      }
      list->setCurrentRow(row);
      m.lsthistory = row;
    });
    filter->setFocus();
  }
};

// The result set browse: its buttons carry no access keys but "Setings",
// "Set Order" and "Copy To".
class FrmSqlExecBrowse : public browse::qt::CursorBrowseForm {
 public:
  FrmSqlExecBrowse(SqlExecBrowse& m, QWidget* parent) : CursorBrowseForm(m, parent, {}) {}
};

template <typename Model, typename Form>
void add(const char* name) {
  shell::qt::registerForm(name, [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    // A model of another type is refused with null.
    if (auto* own = shell::qt::ownModel<Model>(m)) return new Form(*own, p);
    return nullptr;
  });
}

}  // namespace

void highlightSql(QTextDocument* document) { new SqlHighlighter(document); }

void registerSqlExecForms() {
  browse::qt::registerBrowseForms();
  add<SqlExecCommand, FrmSqlExecCommand>("frmSQLexecCommand");
  add<SqlExecBrowse, FrmSqlExecBrowse>("frmSQLexecBrowse");
  add<SqlHistoryList, FrmSqlHistory>("frmSqlHistory");
}

}  // namespace script::qt
