// The Qt forms of the SQL command window and its result browse, offscreen.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <memory>

#include "browse/browse_state.h"
#include "script/qt/sql_exec_forms.h"
#include "script/sql_exec_browse.h"
#include "script/sql_exec_command.h"
#include "script/sql_history.h"
#include "shell/globals.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"
#include "browse/qt/browse_grid_view.h"
#include "support/qt_keys.h"
#include "support/scripted_desktop.h"

#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Builds the SQL command window and the result browse from their registered factories and checks
// the widgets against their models. In each test the forms are registered, a model is made over a
// work area set, and findForm supplies the factory that builds the form for it. Changes to a model
// reach the widgets through syncFromModel, so it is called after each change. This helper finds a
// widget by accessible or object name and returns null when there is none, so a pointer that is
// used further is asserted first.
QWidget* named(QWidget& form, const char* name) {
  for (auto* w : form.findChildren<QWidget*>())
    if (w->accessibleName() == name || w->objectName() == name) return w;
  return nullptr;
}

// The list keeps its first row chosen as the filter narrows it, so that
// Enter in the filter box takes the statement found.
TEST(SqlExecForms, HistoryFilterThenEnterChoosesTheFirstStatementFound) {
  shell::globals() = shell::Globals{};
  script::qt::registerSqlExecForms();
  std::vector<script::SqlHistoryEntry> entries(3);
  entries[0].statement = "select * from customers";
  entries[1].statement = "select * from orders";
  entries[2].statement = "delete from orders";
  script::SqlHistoryList model(entries);
  std::unique_ptr<shell::qt::ClassQuillmossForm> form((*shell::qt::findForm("frmSqlHistory"))(model, nullptr));
  form->syncFromModel();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* list = qobject_cast<QListWidget*>(named(*form, "lsthistory"));
  auto* filter = qobject_cast<QLineEdit*>(named(*form, "txtfilter"));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(model.lsthistory, 0);
  filter->setFocus();
  QTest::keyClicks(filter, "select");
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(model.lsthistory, 0);
  QTest::keyClick(filter, Qt::Key_Return);
  ASSERT_TRUE(model.chosen);
  EXPECT_EQ(*model.chosen, "select * from orders");
}

TEST(SqlExecForms, CommandWindowControlsAndEnabling) {
  // The globals are shared by the whole process, so they are reset to keep one test's state out of
  // the next.
  shell::globals() = shell::Globals{};
  script::qt::registerSqlExecForms();
  tabula::table::WorkAreaSet areas;
  // Declared after the areas it uses and before the form that shows it, so that destruction runs
  // form, model, areas.
  script::SqlExecCommand model(false, areas, nullptr);
  model.ccaption = " Execute SQL Commands [demo]";
  const auto* factory = shell::qt::findForm("frmSQLexecCommand");
  ASSERT_NE(factory, nullptr);
  std::unique_ptr<shell::qt::ClassQuillmossForm> form((*factory)(model, nullptr));
  form->syncFromModel();
  auto* edit = qobject_cast<QPlainTextEdit*>(named(*form, "edtsqlcommand"));
  ASSERT_NE(edit, nullptr);
  // The box starts with a single blank, not empty.
  EXPECT_EQ(edit->toPlainText(), " ");
  EXPECT_EQ(edit->font().family(), "Courier New");
  EXPECT_TRUE(edit->tabChangesFocus());
  ASSERT_NE(named(*form, "opgtransactions"), nullptr);
  for (const char* b : {"cmdexecute", "cmdbrowse", "cmdcopyto", "cmdloadsql", "cmdsavesql", "cmdlastsql", "cmdclear",
                        "cmdcancel"})
    EXPECT_NE(named(*form, b), nullptr) << b;
  // Both buttons start disabled because their model flags start false.
  EXPECT_FALSE(named(*form, "cmdbrowse")->isEnabled());
  EXPECT_FALSE(named(*form, "cmdlastsql")->isEnabled());
  // Setting the flags alone leaves the widgets as they are; the sync on the next line carries them
  // over.
  model.cmdbrowseEnabled = model.cmdlastsqlEnabled = true;
  form->syncFromModel();
  EXPECT_TRUE(named(*form, "cmdbrowse")->isEnabled());
  EXPECT_TRUE(named(*form, "cmdlastsql")->isEnabled());
  // The cancel marker crosses to the form and back unchanged.
  EXPECT_EQ(shell::qt::fromQ(shell::qt::toQ(browse::kCancelMarker)), browse::kCancelMarker);
  // The marker must become exactly one character, U+00FF. Decoding its byte as UTF-8 would give a
  // replacement character and break the round trip above.
  EXPECT_EQ(shell::qt::toQ(browse::kCancelMarker), QString(QChar(0xFF)));
}

// The command window shown, without a connection, its editor holding the focus.
class SqlExecWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::globals() = shell::Globals{};
    script::qt::registerSqlExecForms();
    m_model = std::make_unique<script::SqlExecCommand>(false, areas, nullptr);
    form.reset((*shell::qt::findForm("frmSQLexecCommand"))(*m_model, nullptr));
    form->syncFromModel();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    edit = qobject_cast<QPlainTextEdit*>(named(*form, "edtsqlcommand"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
  }

  testsupport::ScriptedDesktop desk;
  tabula::table::WorkAreaSet areas;
  std::unique_ptr<script::SqlExecCommand> m_model;
  std::unique_ptr<shell::qt::ClassQuillmossForm> form;
  QPlainTextEdit* edit = nullptr;
};

TEST_F(SqlExecWindow, CtrlEnterExecutesAndSqlIsHighlighted) {
  edit->setPlainText("  ");
  QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "There is no SQL command to be executed.");
  // A keyword is bold, a quoted text is not.
  edit->setPlainText("select 'from' from t");
  const auto formats = edit->document()->firstBlock().layout()->formats();
  bool selectBold = false, quotedBold = false;
  for (const auto& r : formats) {
    if (r.start == 0 && r.length == 6) selectBold = r.format.fontWeight() == QFont::Bold;
    if (r.start == 7 && r.format.fontWeight() == QFont::Bold) quotedBold = true;
  }
  EXPECT_TRUE(selectBold);
  EXPECT_FALSE(quotedBold);
}

TEST(SqlExecForms, ResultBrowseHasTheGridAndSetOrderWaitsForAnIndex) {
  shell::globals() = shell::Globals{};
  script::qt::registerSqlExecForms();
  tabula::table::WorkAreaSet areas;
  auto c = tabula::table::Table::cursor({tabula::table::makeField("N", tabula::table::FieldType::Numeric, 5)});
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->appendRow({tabula::Value::number(7)}));
  ASSERT_TRUE(areas.adopt(std::move(c).value(), "SQLcurSelect"));
  browse::BrowseState state;
  // The alias links the browse state to the cursor adopted above, whose one row the grid must
  // show.
  state.tableName = state.alias = "SQLcurSelect";
  state.baseCaption = "Browse of SQL Select Result Set ";
  script::SqlExecBrowse model(false, areas, state);
  const auto* factory = shell::qt::findForm("frmSQLexecBrowse");
  ASSERT_NE(factory, nullptr);
  std::unique_ptr<shell::qt::ClassQuillmossForm> form((*factory)(model, nullptr));
  form->syncFromModel();
  auto* grid = qobject_cast<QTableView*>(named(*form, "grdbrowse"));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->model()->rowCount(), 1);
  EXPECT_FALSE(named(*form, "cmdsetorder")->isEnabled());
  // Set through the model's own state; the local variable was only the starting value for it.
  model.state().hasIndexes = true;
  form->syncFromModel();
  EXPECT_TRUE(named(*form, "cmdsetorder")->isEnabled());
}

// Edits typed into the result browse land on the row the person sees; the
// grid keeps that row, its scroll position and the focus.
TEST(SqlExecForms, ResultBrowseEditsStayOnTheirRow) {
  using testsupport::press;
  using testsupport::type;
  shell::globals() = shell::Globals{};
  script::qt::registerSqlExecForms();
  testsupport::ScriptedDesktop desk;
  testsupport::QtWarnings warnings;
  struct Case {
    const char* what;
    int row;  // -1: the last
    bool scrolled;
  };
  for (const Case& c : {Case{"the top row", 0, false}, Case{"a middle row", 17, false},
                        Case{"the last row", -1, false}, Case{"after a scroll", 4, true}}) {
    SCOPED_TRACE(c.what);
    tabula::table::WorkAreaSet areas;
    auto cursor = tabula::table::Table::cursor({tabula::table::makeField("N", tabula::table::FieldType::Numeric, 5),
                                                tabula::table::makeField("T", tabula::table::FieldType::Character, 8)});
    ASSERT_TRUE(cursor);
    for (int i = 1; i <= 150; ++i)
      ASSERT_TRUE((*cursor)->appendRow({tabula::Value::number(i), tabula::Value::character("t" + std::to_string(i))}));
    ASSERT_TRUE(areas.adopt(std::move(cursor).value(), "SQLcurSelect"));
    tabula::table::Table* table = areas.table("SQLcurSelect");
    ASSERT_TRUE(table->goTop());
    browse::BrowseState state;
    state.tableName = state.alias = "SQLcurSelect";
    state.baseCaption = "Browse of SQL Select Result Set ";
    script::SqlExecBrowse model(false, areas, state);
    std::unique_ptr<shell::qt::ClassQuillmossForm> form((*shell::qt::findForm("frmSQLexecBrowse"))(model, nullptr));
    form->syncFromModel();
    form->setWindowState(Qt::WindowNoState);
    form->resize(1000, 600);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* grid = form->findChild<browse::qt::BrowseGridView*>();
    ASSERT_NE(grid, nullptr);
    grid->setFocus();
    int row = c.row;
    if (c.scrolled) {
      grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
      row += grid->rowAt(grid->viewport()->height() / 4);
    }
    if (row < 0) row = grid->model()->rowCount() - 1;
    grid->setCurrentIndex(grid->model()->index(row, 1));
    grid->scrollTo(grid->currentIndex());
    const int scroll = grid->verticalScrollBar()->value();

    type("999");
    press(Qt::Key_Tab);
    ASSERT_NE(testsupport::focusedEditor(grid), nullptr);
    EXPECT_EQ(testsupport::focusedEditor(grid)->text().toStdString(), "t" + std::to_string(row + 1));
    EXPECT_EQ(grid->currentIndex().row(), row);
    press(Qt::Key_End);
    type("x");
    press(Qt::Key_Return);
    EXPECT_EQ(testsupport::focusedEditor(grid), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->currentIndex().row(), row);
    EXPECT_EQ(grid->verticalScrollBar()->value(), scroll);
    const auto record = static_cast<tabula::table::RecordNumber>(row + 1);
    EXPECT_EQ(table->recno(), record);
    for (tabula::table::RecordNumber r = 1; r <= table->recordCount(); ++r) {
      const bool edited = r == record;
      EXPECT_EQ(table->value(r, 0)->num(), edited ? 999 : static_cast<double>(r)) << r;
      std::string text = table->value(r, 1)->text();
      text.erase(text.find_last_not_of(' ') + 1);
      EXPECT_EQ(text, "t" + std::to_string(r) + (edited ? "x" : "")) << r;
    }
    form.reset();
    EXPECT_TRUE(warnings.seen().empty()) << warnings.first();
  }
}

}  // namespace

namespace {

// Typing in the editor offers completions in a popup; Enter takes the one
// chosen, Esc closes it; Ctrl+Enter runs only the statement under the caret.
TEST_F(SqlExecWindow, CompletionPopupAndCtrlEnterOnTheStatementUnderTheCaret) {
  script::SqlExecCommand& model = *m_model;
  edit->clear();
  QTest::keyClicks(edit, "se");
  QWidget* popup = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (w->accessibleName() == "lstcompletions") popup = w;
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  // While the list is shown the keys reach it first, as a person's do: it
  // follows what is typed.
  auto* list = qobject_cast<QAbstractItemView*>(popup);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->model()->rowCount(), 2);  // select, set
  QTest::keyClick(popup, Qt::Key_L);
  EXPECT_EQ(edit->toPlainText(), "sel");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(list->model()->rowCount(), 1);
  QTest::keyClick(popup, Qt::Key_Backspace);
  EXPECT_EQ(list->model()->rowCount(), 2);
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(edit->toPlainText(), "select");
  EXPECT_EQ(model.edtsqlcommand, "select");
  QTest::keyClicks(edit, " 1 fr");
  EXPECT_TRUE(popup->isVisible());
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(edit->toPlainText(), "select 1 fr");
  EXPECT_TRUE(form->isVisible());  // Esc closed the list, not the window
  // Ctrl+Space offers even after one letter.
  QTest::keyClicks(edit, "; w");
  EXPECT_FALSE(popup->isVisible());
  QTest::keyClick(edit, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(popup->isVisible());
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(edit->toPlainText(), "select 1 fr; when");
  // The caret in the first statement: only it is sent.
  QTextCursor c = edit->textCursor();
  c.setPosition(3);
  edit->setTextCursor(c);
  QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(shell::globals().gusersqlcommand, "select 1 fr ");
  EXPECT_EQ(model.edtsqlcommand, "select 1 fr; when");
}

}  // namespace
