// The Qt forms of the command window, the statement-sequence window and the
// scratch pad, offscreen: controls, names, fonts, tips, and Enter running
// the line under the caret.

#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <memory>

#include "console/command_window.h"
#include "console/exec_script.h"
#include "console/qt/console_windows_forms.h"
#include "console/scratchpad.h"
#include "console/session.h"
#include "browse/qt/browse_grid_view.h"
#include "local/qt/tables_list_forms.h"
#include "local/register_procedures.h"
#include "shell/language_tables.h"
#include "session_test_support.h"
#include "shell/main_menu.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_desktop.h"
#include "shell/qt/qt_text.h"

namespace {

using consoletest::ConsoleTest;
using shell::qt::ClassQuillmossForm;

// Searches the descendants, not the form itself, and accepts either the accessible name or the
// object name. The result is null when nothing matches, so callers check it before use.
QWidget* named(QWidget& form, const char* name) {
  for (auto* w : form.findChildren<QWidget*>())
    if (w->accessibleName() == name || w->objectName() == name) return w;
  return nullptr;
}

// Builds the form through the registered factory, as the name of the model's class demands, and
// gives null when none is registered. The form works on the caller's model, so the model must be
// declared first and outlive it.
std::unique_ptr<ClassQuillmossForm> formOf(shell::FormModel& model) {
  console::qt::registerConsoleWindowForms();
  const auto* factory = shell::qt::findForm(model.baseClassName());
  if (!factory) return nullptr;
  std::unique_ptr<ClassQuillmossForm> form((*factory)(model, nullptr));
  // The form is already attached when init runs; syncFromModel then brings the controls into line
  // with what init set up.
  model.init();
  form->syncFromModel();
  return form;
}

class ConsoleFormsTest : public ConsoleTest {};

TEST_F(ConsoleFormsTest, CommandWindowControlsAndEnterRunsTheLineUnderTheCaret) {
  // Both variants run in one test, so each pass sets the globals it depends on again; the first
  // pass has changed the history by then.
  for (bool menu : {false, true}) {
    shell::globals().gformshavemenus = menu;
    shell::globals().gcommandhistory = "? \"one\"\r\n? \"two\"\r\n";
    shell::globals().gcommandfont.name = "DejaVu Sans Mono";
    shell::globals().gcommandfont.bold = true;
    console::CommandWindow model(menu, tabula::table::defaultWorkAreas());
    auto form = formOf(model);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Command");
    // qobject_cast gives null both for a missing control and for one of another class, so the
    // single assertion below covers both.
    auto* edit = qobject_cast<QPlainTextEdit*>(named(*form, "edtcommand"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->accessibleName(), "edtcommand");
    EXPECT_EQ(edit->toPlainText(), "? \"one\"\n? \"two\"\n");
    // Each line is seven characters and a line feed, which puts the caret at 16, on the empty line
    // after the history.
    EXPECT_EQ(edit->textCursor().position(), edit->toPlainText().size());
    EXPECT_TRUE(edit->font().bold());
    EXPECT_TRUE(edit->tabChangesFocus());
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* settings = qobject_cast<QPushButton*>(named(*form, "cmdsettings"));
    auto* open = qobject_cast<QPushButton*>(named(*form, "cmdopendbf"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(open, nullptr);
    ASSERT_NE(named(*form, "cmdcancel"), nullptr);
    EXPECT_EQ(settings->toolTip(), "General Settings");
    EXPECT_EQ(open->toolTip(), "Opens a TBX table");
    EXPECT_EQ(open->text(), "&Open Table");
    // The menu bar has to exist in the menu variant and be absent in the other.
    EXPECT_EQ(form->findChild<QMenuBar*>() != nullptr, menu);

    // The caret on the first line: Enter runs it and shows the history again.
    QTextCursor c = edit->textCursor();
    // Position 3 lies inside the first line, which covers positions 0 to 7.
    c.setPosition(3);
    edit->setTextCursor(c);
    // Emptied so that the absence of "two" below proves that just the caret's line ran, and so
    // that the second pass does not see output of the first.
    desk.output.clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_NE(desk.output.find("one"), std::string::npos) << desk.output;
    EXPECT_EQ(desk.output.find("two"), std::string::npos);
    // The line is appended although the same command is already in the history; repeats are kept.
    EXPECT_EQ(edit->toPlainText(), "? \"one\"\n? \"two\"\n? \"one\"\n");
    // On the empty last line Enter makes a new line and runs nothing.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), "? \"one\"\n? \"two\"\n? \"one\"\n\n");
    // The extra line feed lives in the control alone: the history still holds three commands, each
    // ended with a carriage return and a line feed.
    EXPECT_EQ(shell::globals().gcommandhistory, "? \"one\"\r\n? \"two\"\r\n? \"one\"\r\n");
    form->close();
  }
}

TEST_F(ConsoleFormsTest, ExecScriptControlsTipsAndLastScript) {
  for (bool menu : {false, true}) {
    shell::globals().gformshavemenus = menu;
    // The click on Execute further down fills this global. Left over from the first pass, it would
    // enable Last Script from the start of the second.
    shell::globals().glasttbxscript.clear();
    console::ExecScript model(menu);
    auto form = formOf(model);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), " Execute Script");
    auto* edit = qobject_cast<QPlainTextEdit*>(named(*form, "edttbxscript"));
    ASSERT_NE(edit, nullptr);
    // A new window holds a single blank, not an empty text.
    EXPECT_EQ(edit->toPlainText(), " ");
    struct B {
      const char* name;
      const char* text;
      const char* tip;
    } buttons[] = {
        {"cmdexecscript", "E&xecute", "Execute TBX Statements Sequence"},
        {"cmdloadscript", "&Load Script", "Retrieves a previously edited and saved TBX Statements Sequence from a file"},
        {"cmdsavescript", "&Save Script", "Saves current TBX Statements Sequence (in the edit window) to a file"},
        {"cmdlastscript", "Las&t Script", "Retrieves last executed TBX Statements Sequence to the editing window"},
        {"cmdclear", "C&lear", "Clears content of editing window"},
        {"cmdcancel", "&Exit", ""},
    };
    for (const B& b : buttons) {
      auto* w = qobject_cast<QPushButton*>(named(*form, b.name));
      ASSERT_NE(w, nullptr) << b.name;
      EXPECT_EQ(w->text(), b.text);
      EXPECT_EQ(w->toolTip(), b.tip);
    }
    EXPECT_TRUE(named(*form, "cmdexecscript")->font().bold());
    // Nothing has been executed yet, so there is no sequence to bring back; the first Execute
    // enables the button.
    EXPECT_FALSE(named(*form, "cmdlastscript")->isEnabled());
    edit->setPlainText("? \"x\"");
    qobject_cast<QPushButton*>(named(*form, "cmdexecscript"))->click();
    EXPECT_TRUE(named(*form, "cmdlastscript")->isEnabled());
    EXPECT_NE(desk.output.find("x"), std::string::npos);
    // The menu bar adds its own height to the window. With its size hint taken off, both variants
    // must come to the same 470.
    EXPECT_EQ(form->height() - (form->findChild<QMenuBar*>() ? form->findChild<QMenuBar*>()->sizeHint().height() : 0),
              470);
    form->close();
  }
}

TEST_F(ConsoleFormsTest, ScratchPadShowsItsTextAndClearEmptiesIt) {
  for (bool menu : {false, true}) {
    shell::globals().gformshavemenus = menu;
    shell::globals().gscratchhistory = "notes";
    console::ScratchWindow model(menu);
    auto form = formOf(model);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Scratch Pad");
    auto* edit = qobject_cast<QPlainTextEdit*>(named(*form, "edtscratch"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), "notes");
    EXPECT_FALSE(named(*form, "cmdcancel")->isVisible());
    // The command goes to the model and the test makes no sync call, so the control must follow by
    // itself.
    model.editCommand(shell::EditCommand::Clear);
    EXPECT_EQ(edit->toPlainText(), "");
    EXPECT_EQ(model.edtscratch, "");
    auto* bar = form->findChild<QMenuBar*>();
    EXPECT_EQ(bar != nullptr, menu);
    if (bar) {
      // An assertion that ends the test, since the next lines index the two entries.
      ASSERT_EQ(bar->actions().size(), 2);
      EXPECT_EQ(bar->actions()[0]->text(), "Muokkaa");
      EXPECT_EQ(bar->actions()[1]->text(), "Poistu");
    }
    form->close();
  }
}

// The command window and the scratch pad open on the real main window where
// its menu bar, the start of the output lines and the newest line stay in view.
TEST_F(ConsoleFormsTest, ConsoleWindowsLeaveTheMenuBarAndTheNewestOutputInView) {
  shell::qt::QtDesktop desk;
  shell::Desktop* previous = shell::Desktop::currentOrNull();
  shell::Desktop::setCurrent(&desk);
  desk.defineMainMenu(shell::buildMainMenuModel(shell::MenuLanguage::English));
  desk.setMainWindowRect({40, 60, 670, 1010});
  desk.showMainWindow();
  auto* main = desk.mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  auto* pane = main->findChild<QPlainTextEdit*>("outputpane");
  ASSERT_NE(pane, nullptr);
  const QRect menuBar(main->menuBar()->mapToGlobal(QPoint(0, 0)), main->menuBar()->size());
  ASSERT_GT(menuBar.height(), 0);
  // The first eight characters of a text line of the pane in screen
  // coordinates; the pane must show them.
  auto lineRect = [&](const QTextBlock& block) {
    QTextCursor c(block);
    QRect r = pane->cursorRect(c);
    r.setWidth(pane->fontMetrics().horizontalAdvance(block.text().left(8)));
    EXPECT_TRUE(pane->viewport()->rect().contains(r)) << "line not in the pane's view";
    return QRect(pane->viewport()->mapToGlobal(r.topLeft()), r.size());
  };
  for (bool scratch : {false, true}) {
    for (bool menu : {false, true}) {
      SCOPED_TRACE(std::string(scratch ? "scratch pad" : "command window") + (menu ? ", menu variant" : ""));
      shell::globals()._tabcommandpos = shell::globals()._tabscratchpos = {-1, -1, 320, 600};
      std::unique_ptr<shell::FormModel> model;
      if (scratch)
        model = std::make_unique<console::ScratchWindow>(menu);
      else
        model = std::make_unique<console::CommandWindow>(menu, tabula::table::defaultWorkAreas());
      console::qt::registerConsoleWindowForms();
      std::unique_ptr<ClassQuillmossForm> form((*shell::qt::findForm(model->baseClassName()))(*model, main));
      model->init();
      form->syncFromModel();
      form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
      const QRect window = form->frameGeometry();
      EXPECT_FALSE(window.intersects(menuBar));
      EXPECT_TRUE(main->geometry().contains(window));

      // A few lines of output: at the pane's top left, beside the window.
      desk.clearOutput();
      desk.showOutputPane(true);
      desk.writeOutput("Record#  NAME\r\n      1  ann\r\n      2  bob");
      EXPECT_FALSE(window.intersects(lineRect(pane->document()->firstBlock())));
      EXPECT_FALSE(window.intersects(lineRect(pane->document()->lastBlock())));
      // Many lines: the pane scrolled to the newest, which is not under the window.
      for (int i = 3; i <= 300; ++i) desk.writeOutput("\r\n      " + std::to_string(i) + "  row");
      QCoreApplication::processEvents();
      EXPECT_FALSE(window.intersects(lineRect(pane->document()->lastBlock())));
      form->close();
    }
  }
  // Text written while the pane was hidden: showing it shows the newest line.
  desk.showOutputPane(false);
  desk.writeOutput("\r\nthe newest");
  desk.showOutputPane(true);
  QCoreApplication::processEvents();
  (void)lineRect(pane->document()->lastBlock());
  desk.showOutputPane(false);
  shell::Desktop::setCurrent(previous);
}


// A SELECT without INTO run in the session opens the browse over its rows on
// the real main window; the run goes on when Exit closes it.
TEST_F(ConsoleFormsTest, SelectWithoutIntoShowsItsRowsInTheBrowseWindow) {
  shell::qt::QtDesktop desk;
  shell::Desktop* previous = shell::Desktop::currentOrNull();
  shell::Desktop::setCurrent(&desk);
  local::registerLanguageTables();
  local::qt::registerBrowseAndModifyForm();
  desk.showMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(desk.mainWindow()));
  QString title;
  QStringList rows;
  bool closed = false;
  std::function<void()> look = [&] {
    browse::qt::BrowseGridView* grid = nullptr;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* g = dynamic_cast<browse::qt::BrowseGridView*>(w); g && g->isVisible()) grid = g;
    ClassQuillmossForm* form = nullptr;
    for (QWidget* w = grid; w && !form; w = w->parentWidget()) form = dynamic_cast<ClassQuillmossForm*>(w);
    if (!form) {
      QTimer::singleShot(20, look);
      return;
    }
    title = form->windowTitle();
    QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < m->columnCount(); ++c) {
        const QString text = m->data(m->index(r, c), Qt::DisplayRole).toString().trimmed();
        if (!text.isEmpty()) cells << text;
      }
      rows << cells.join("|");
    }
    for (auto* b : form->findChildren<QPushButton*>())
      if (b->objectName() == "cmdcancel") {
        QTest::mouseClick(b, Qt::LeftButton);
        closed = true;
      }
  };
  QTimer::singleShot(0, look);
  const std::string program = "CREATE TABLE \"" + path("club") + "\" (name C(10), age N(3))\n" +
                              "INSERT INTO club VALUES ('Ada', 36)\nINSERT INTO club VALUES ('Bo', 25)\n"
                              "INSERT INTO club VALUES ('Cy', 41)\n"
                              "SELECT name, age FROM club WHERE age > 30 ORDER BY name\n? \"after\", _TALLY";
  std::vector<std::string> errors;
  EXPECT_TRUE(console::runTextInSession(program, [&](int, int, const std::string& m) {
    errors.push_back(m);
  }).isOk());
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_TRUE(closed);
  EXPECT_EQ(title, "Query (2 records)");
  EXPECT_EQ(rows, (QStringList{"Ada|36", "Cy|41"}));
  auto* pane = desk.mainWindow()->findChild<QPlainTextEdit*>("outputpane");
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->toPlainText().contains("after          2")) << pane->toPlainText().toStdString();
  EXPECT_FALSE(pane->toPlainText().contains("Ada"));
  shell::setLanguageTables(nullptr);
  shell::Desktop::setCurrent(previous);
}

// The browse over QUERY is read-only in the real window: typing into a cell
// opens no editor, Down on the last row adds none, a click on the deletion
// mark flags nothing, and Delete, Append, Zap, Pack and Modify are disabled.
TEST_F(ConsoleFormsTest, TheQueryBrowseWindowRefusesEdits) {
  shell::qt::QtDesktop desk;
  shell::Desktop* previous = shell::Desktop::currentOrNull();
  shell::Desktop::setCurrent(&desk);
  local::registerLanguageTables();
  local::qt::registerBrowseAndModifyForm();
  desk.showMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(desk.mainWindow()));
  QStringList enabledButtons;
  QString firstCell;
  int rows = -1;
  bool editorOpened = true, closed = false;
  std::function<void()> look = [&] {
    QWidget* form = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->findChild<browse::qt::BrowseGridView*>()) form = w;
    if (!form) {
      QTimer::singleShot(20, look);
      return;
    }
    auto* grid = form->findChild<browse::qt::BrowseGridView*>();
    QAbstractItemModel* m = grid->model();
    auto editing = [grid] {
      for (QWidget* w : grid->viewport()->findChildren<QWidget*>())
        if (w->isVisible()) return true;
      return false;
    };
    grid->setFocus();
    grid->setCurrentIndex(m->index(0, 1));
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClicks(grid, "Zed");
    editorOpened = editing();
    QTest::keyClick(grid, Qt::Key_Return);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(m->index(0, 1)).center());
    editorOpened = editorOpened || editing();
    QTest::keyClick(grid, Qt::Key_Escape);
    grid->setCurrentIndex(m->index(m->rowCount() - 1, 1));
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(m->index(0, 0)).center());
    rows = m->rowCount();
    firstCell = m->data(m->index(0, 1), Qt::DisplayRole).toString().trimmed();
    for (auto* b : form->findChildren<QPushButton*>())
      if (b->isEnabled()) enabledButtons << b->objectName();
    for (auto* b : form->findChildren<QPushButton*>())
      if (b->objectName() == "cmdcancel") {
        QTest::mouseClick(b, Qt::LeftButton);
        closed = true;
      }
  };
  QTimer::singleShot(0, look);
  const std::string program = "CREATE TABLE \"" + path("club") + "\" (name C(10), age N(3))\n" +
                              "INSERT INTO club VALUES ('Ada', 36)\nINSERT INTO club VALUES ('Bo', 25)\n"
                              "SELECT name, age FROM club ORDER BY name\nSET DELETED OFF\nGO 1\n"
                              "? \"after\", RECCOUNT(), name, DELETED()";
  std::vector<std::string> errors;
  EXPECT_TRUE(console::runTextInSession(program, [&](int, int, const std::string& m) {
    errors.push_back(m);
  }).isOk());
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_TRUE(closed);
  EXPECT_FALSE(editorOpened);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(firstCell, "Ada");
  for (const char* name : {"cmddelete", "cmdappend", "cmdzap", "cmdpack", "cmdmodify"})
    EXPECT_FALSE(enabledButtons.contains(name)) << name;
  EXPECT_TRUE(enabledButtons.contains("cmdcancel"));
  auto* pane = desk.mainWindow()->findChild<QPlainTextEdit*>("outputpane");
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->toPlainText().contains("after          2 Ada        .F.")) << pane->toPlainText().toStdString();
  shell::setLanguageTables(nullptr);
  shell::Desktop::setCurrent(previous);
}

}  // namespace
