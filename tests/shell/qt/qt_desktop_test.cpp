// The Qt desktop offscreen: the main window's settings, the menu bar built from
// the main menu model, the message line and the status window.
#include "shell/qt/qt_desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QMenu>
#include <QMenuBar>
#include <QFileDialog>
#include <QTimer>

#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/menu_loop.h"
#include "shell/qt/qt_text.h"

namespace {

class QtDesktopTest : public ::testing::Test {
 protected:
  // The table is emptied before the shell's procedures are registered, or they would be wiped
  // again. Making desk the current desktop lets free functions such as shell::sendmessage() reach
  // it.
  void SetUp() override {
    shell::globals() = shell::Globals{};
    shell::dialogTable() = shell::DialogTable{};
    shell::registerShellProcedures();
    shell::Desktop::setCurrent(&desk);
  }
  // TearDown runs before the fixture's members are destroyed, so the current desktop pointer is
  // cleared while desk still exists.
  void TearDown() override {
    shell::Desktop::setCurrent(nullptr);
    shell::dialogTable() = shell::DialogTable{};
  }
  shell::qt::QtDesktop desk;
};

TEST_F(QtDesktopTest, MainWindowSizeFontAndColour) {
  auto* w = desk.mainWindow();
  EXPECT_EQ(w->width(), 1010);
  EXPECT_EQ(w->height(), 670);
  EXPECT_EQ(w->minimumWidth(), 600);
  EXPECT_EQ(w->minimumHeight(), 200);
  EXPECT_EQ(w->font().family(), "Courier New");
  EXPECT_EQ(w->font().pointSize(), 10);
  desk.setMainWindowBackColor(shell::kScreenBackColor);
  EXPECT_EQ(w->desktopArea()->palette().color(QPalette::Window), QColor(40, 121, 155));
  EXPECT_EQ(desk.mainWindowBackColor(), shell::kScreenBackColor);
  EXPECT_FALSE(w->isVisible());  // hidden until shown
}

TEST_F(QtDesktopTest, MenuBarFollowsTheModelAndPadsAreDisabledWithTheMenus) {
  desk.defineMainMenu(shell::buildMainMenuModel(shell::MenuLanguage::English));
  QMenuBar* bar = desk.mainWindow()->menuBar();
  QStringList pads;
  for (QAction* a : bar->actions()) pads << a->text();
  // The comparison is exact in order and blanks: the first and the fourth pad differ only by one
  // trailing blank.
  EXPECT_EQ(pads, (QStringList{" Program ", " ScratchPad (F7) ", " Command Window ", " Program  ", " Report ",
                              " Tabula Tables ", " ODBC Connection "}));
  QMenu* program = bar->actions()[0]->menu();
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->actions()[0]->text(), "  About...                        ");
  EXPECT_TRUE(program->actions()[1]->isSeparator());
  EXPECT_FALSE(bar->actions()[1]->isEnabled());  // scratchpad not registered
  EXPECT_TRUE(bar->actions()[0]->isEnabled());

  // After each change of state the menu is defined again, and the bar is fetched from the window
  // again instead of reusing the pointer from above.
  shell::disablemenus();
  desk.defineMainMenu(shell::buildMainMenuModel(shell::MenuLanguage::English));
  for (QAction* a : desk.mainWindow()->menuBar()->actions()) EXPECT_FALSE(a->isEnabled());
  shell::enablemenus();

  // Only the language is passed to the model builder, so the mode has to come from this global
  // flag. It cuts the bar from seven pads to three.
  shell::globals().godbconly = true;
  desk.defineMainMenu(shell::buildMainMenuModel(shell::MenuLanguage::English));
  EXPECT_EQ(desk.mainWindow()->menuBar()->actions().size(), 3);
}

TEST_F(QtDesktopTest, SendmessageShowsTheTextAndTheMessageLineClearmessageBlanksIt) {
  shell::sendmessage("Fetching rows...");
  EXPECT_EQ(desk.mainWindow()->messageLine()->text(), " Fetching rows...");
  auto* status = desk.mainWindow()->findChild<QWidget*>("statuswindow");
  // isHidden() looks at the status window's own state, so the check does not depend on the main
  // window, which this test never shows.
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->isHidden());
  EXPECT_EQ(status->findChild<QLabel*>()->text(), "Fetching rows...");
  shell::sendmessage("Second");
  EXPECT_EQ(status->findChild<QLabel*>()->text(), "Second");
  shell::clearmessage();
  // A cleared message line holds one blank, not an empty text. That is the same blank that
  // precedes every message shown there, while the status window shows the text without it.
  EXPECT_EQ(desk.mainWindow()->messageLine()->text(), " ");
  EXPECT_TRUE(status->isHidden());
}

TEST_F(QtDesktopTest, CloseBoxOfTheMainWindowBehavesAsExit) {
  // The hook has to be installed first, or the later check that closing removed it would prove
  // nothing.
  shell::installShutdownHook();
  desk.showMainWindow();
  desk.mainWindow()->close();
  EXPECT_TRUE(shell::globals().bendofjob);
  EXPECT_FALSE(shell::shutdownHookInstalled());
  EXPECT_FALSE(desk.mainWindow()->isVisible());
}

TEST_F(QtDesktopTest, WaitWindowIsSmallTitleLessAndShowsTheTrimmedText) {
  desk.showWaitWindow("  Wait, checking internet connection status...  ");
  QWidget* wait = nullptr;
  // The wait window is a top-level widget and not a child of the main window, so it is searched
  // for by object name among all windows of the application.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "frmNoWaitWinMessage" && w->isVisible()) wait = w;
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(wait->size(), QSize(310, 60));
  EXPECT_TRUE(wait->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(wait->findChild<QLabel*>()->text(), "Wait, checking internet connection status...");
  desk.closeWaitWindow();
  // This loop does not filter on visibility, so a wait window that was merely hidden would still
  // fail. It must be gone from the list when closeWaitWindow() returns.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "frmNoWaitWinMessage");
}

TEST_F(QtDesktopTest, EndWaitBeforeTheWaitReturnsAtOnce) {
  // An endWait() that comes first has to be remembered for the next wait. If it were lost, the
  // test would hang instead of failing a check.
  desk.endWait();
  desk.waitForEvents();  // would block otherwise
  SUCCEED();
}

}  // namespace

namespace {

TEST(QtDesktopHeldInput, KeysAndClicksReachNoFormWhileHeldButEscIsNotedForThePoll) {
  shell::qt::QtDesktop desk;
  QWidget window;
  auto* edit = new QLineEdit(&window);
  auto* button = new QPushButton("Exit", &window);
  // Both children start at the window's origin, so the button is moved down to keep it from
  // covering the edit box.
  button->move(0, 40);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  window.show();
  edit->setFocus();
  (void)desk.pollKeyboard();
  // The poll just above is made before the hold and its result dropped, so an earlier key cannot
  // be mistaken for the Escape sent below.
  desk.holdInput(true);
  QTest::keyClicks(edit, "abc");
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->text(), "");
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(desk.pollKeyboard(), shell::PolledKey::Escape);
  // Input that arrived during the hold is discarded, not queued: after the release the box holds
  // "x" and not "abcx", and the count is 1 and not 2.
  desk.holdInput(false);
  QTest::keyClicks(edit, "x");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(edit->text(), "x");
  EXPECT_EQ(clicks, 1);
}

TEST(QtDesktopHeldInput, ThePollTellsTheCharacterOfTheKey) {
  shell::qt::QtDesktop desk;
  QWidget window;
  auto* edit = new QLineEdit(&window);
  window.show();
  edit->setFocus();
  (void)desk.pollKeyboard();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    shell::PolledKey polled;
    const char* text;
  };
  const Case cases[] = {
      {Qt::Key_Y, Qt::NoModifier, shell::PolledKey::Other, "y"},
      {Qt::Key_Return, Qt::NoModifier, shell::PolledKey::Other, ""},
      {Qt::Key_F5, Qt::NoModifier, shell::PolledKey::Other, ""},
      {Qt::Key_Escape, Qt::NoModifier, shell::PolledKey::Escape, "\x1b"},
  };
  for (const Case& c : cases) {
    QTest::keyClick(edit, c.key, c.modifiers);
    EXPECT_EQ(desk.pollKeyboard(), c.polled) << c.text;
    EXPECT_EQ(desk.polledKeyText(), c.text);
  }
  QTest::keyClick(edit, 'Y');
  EXPECT_EQ(desk.pollKeyboard(), shell::PolledKey::Other);
  EXPECT_EQ(desk.polledKeyText(), "Y");
  EXPECT_EQ(desk.pollKeyboard(), shell::PolledKey::None);
  EXPECT_EQ(desk.polledKeyText(), "");
}

}  // namespace

namespace {

// The filter the open picker shows, read while it is open.
QStringList shownFilters(shell::qt::QtDesktop& desk, const shell::OpenFileSpec& spec) {
  QStringList filters;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dlg = qobject_cast<QFileDialog*>(w); dlg && dlg->isVisible()) {
        filters = dlg->nameFilters();
        dlg->reject();
      }
  });
  EXPECT_FALSE(desk.pickOpenFile(spec));
  return filters;
}

TEST_F(QtDesktopTest, AFilterThatNamesItsPatternsIsShownOnce) {
  struct Case {
    const char* description;
    const char* extensions;
    const char* shown;
  };
  for (const Case& c : {Case{"Report (*.tbr)", "tbr", "Report (*.tbr)"},
                        Case{"Table (*.dbf)", "dbf", "Table (*.dbf)"},
                        Case{"(*.txt)", "txt", "(*.txt)"},
                        Case{"Data files ( txt, dbf, xls, csv )", "txt,dbf,xls,csv",
                             "Data files ( txt, dbf, xls, csv ) (*.txt *.dbf *.xls *.csv)"},
                        Case{"All files", "", "All files (*)"}}) {
    shell::OpenFileSpec spec;
    spec.filter = c.description;
    spec.extensions = c.extensions;
    spec.title = "Open";
    EXPECT_EQ(shownFilters(desk, spec), QStringList{c.shown}) << c.description;
  }
}

}  // namespace
