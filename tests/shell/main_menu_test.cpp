/*
 * Tests the main menu model, the loop that shows it and the report for an exception that escapes
 * from a dialog. A model is a list of pads whose items look up a procedure by name in the dialog
 * table; recorders registered under those names write down each call with its argument. Prompts
 * and pads follow the globals at the time the model is built. In the loop tests one scripted
 * action answers each wait, a finished wait makes the loop define the menu again, and the loop
 * ends on Exit or when the script is used up.
 */
#include <gtest/gtest.h>

#include "shell/main_menu.h"
#include "shell/menu_loop.h"
#include "shell_fixture.h"

namespace {

using shell::MainMenuModel;
using shell::MenuItem;
using shell::MenuLanguage;

std::vector<std::string> padPrompts(const MainMenuModel& m) {
  std::vector<std::string> out;
  for (const auto& p : m.pads) out.push_back(p.prompt);
  return out;
}

// Separators are kept as entries of their own, so positions in the result equal the indexes into
// popup that the tests use.
std::vector<std::string> barPrompts(const MenuItem& pad) {
  std::vector<std::string> out;
  for (const auto& b : pad.popup) out.push_back(b.separator ? "---" : b.prompt);
  return out;
}

// Searches by the internal name, since two prompts, Program with one and with two trailing blanks,
// are easily confused. The result refers into the model, which therefore has to outlive it. A
// missing pad throws, which fails the test at once instead of returning something unusable.
const MenuItem& padNamed(const MainMenuModel& m, const std::string& name) {
  for (const auto& p : m.pads)
    if (p.name == name) return p;
  throw std::runtime_error("no pad " + name);
}

class MainMenuTest : public shelltest::ShellFixture {};

TEST_F(MainMenuTest, FullMenuHasSevenPadsInOrderWithTheirNames) {
  const MainMenuModel m = shell::buildMainMenuModel(MenuLanguage::English);
  EXPECT_EQ(padPrompts(m), (std::vector<std::string>{" Program ", " ScratchPad (F7) ", " Command Window ",
                                                      " Program  ", " Report ", " Tabula Tables ",
                                                      " ODBC Connection "}));
  std::vector<std::string> names;
  for (const auto& p : m.pads) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"quillmoss", "scratchpad", "command", "program", "report",
                                              "tabelastbx", "odbcandsql"}));
}

TEST_F(MainMenuTest, ProgramPadBarsExactlyAsPrompted) {
  const MainMenuModel m = shell::buildMainMenuModel(MenuLanguage::English);
  // The padding belongs to the prompt: the loop tests choose their items by this exact text,
  // blanks included.
  EXPECT_EQ(barPrompts(m.pads[0]),
            (std::vector<std::string>{
                "  About...                        ", "---", "  Settings                        ",
                "  Desktop BackGround Color        ", "  Editing Windows Font Properties ", "---",
                "  Hide Tabula Menus ", "  Show Menus in Windows    ", "  Hide GridLines           ", "---",
                "  Save Preferences         ", "  Load Preferences         ", "---",
                "  Check For Newer Version  ", "---", "  Exit                     "}));
  EXPECT_EQ(barPrompts(padNamed(m, "program")),
            (std::vector<std::string>{"  Create / Modify ", "---", "  Do...           ", "  Compile         ",
                                      "---", "  Exec Script     "}));
  EXPECT_EQ(barPrompts(padNamed(m, "report")),
            (std::vector<std::string>{"  Create / Modify ", "---", "  Report Form...  "}));
  EXPECT_EQ(barPrompts(padNamed(m, "odbcandsql")),
            (std::vector<std::string>{"  Connections Manager        ", "---", "  List of Available Tables   ",
                                      "  Execute SQL Commands       ", "---", "  Create / Modify SQL Script ",
                                      "  Execute SQL Script         ", "  Show Script Syntax         "}));
  // A pad without a popup carries the action itself, as the call on tabelastbx further down shows.
  EXPECT_TRUE(padNamed(m, "scratchpad").popup.empty());
  EXPECT_TRUE(padNamed(m, "command").popup.empty());
  EXPECT_TRUE(padNamed(m, "tabelastbx").popup.empty());
}

TEST_F(MainMenuTest, OdbcOnlyDropsTheFourTabulaPadsAndOffersToShowThem) {
  // Set before the model is built, because the mode decides which pads it gets.
  shell::globals().godbconly = true;
  const MainMenuModel m = shell::buildMainMenuModel(MenuLanguage::English);
  EXPECT_EQ(padPrompts(m), (std::vector<std::string>{" Program ", " ScratchPad (F7) ", " ODBC Connection "}));
  // The item stays at index 6 and only its wording turns from Hide to Show, so the other indexes
  // of the popup hold in both modes.
  EXPECT_EQ(m.pads[0].popup[6].prompt, "  Show Tabula Menus ");
}

TEST_F(MainMenuTest, FinnishEntryChangesFivePromptsOfPadOneOnly) {
  const MainMenuModel fi = shell::buildMainMenuModel(MenuLanguage::Finnish);
  const MainMenuModel en = shell::buildMainMenuModel(MenuLanguage::English);
  const auto fiBars = barPrompts(fi.pads[0]);
  EXPECT_EQ(fiBars[0], "  Tietoa...                        ");
  EXPECT_EQ(fiBars[2], "  ASetukset                        ");
  EXPECT_EQ(fiBars[3], "  Työpöydän taustavärit            ");
  EXPECT_EQ(fiBars[4], "  Muokkaa ikkunan fontteja ");
  EXPECT_EQ(fiBars[15], "  Poistu                     ");
  auto enBars = barPrompts(en.pads[0]);
  // Puts the five Finnish prompts into the English list; if the lists are equal afterwards, the
  // other eleven entries were the same in both languages.
  for (int i : {0, 2, 3, 4, 15}) enBars[i] = fiBars[i];
  EXPECT_EQ(fiBars, enBars);
  EXPECT_EQ(padPrompts(fi), padPrompts(en));
  for (std::size_t i = 1; i < fi.pads.size(); ++i) EXPECT_EQ(barPrompts(fi.pads[i]), barPrompts(en.pads[i]));
}

TEST_F(MainMenuTest, TogglePromptsFollowTheGlobals) {
  auto& g = shell::globals();
  g.gformshavemenus = true;
  // Zero means that grid lines are off, so the item offers to show them; with the start value 3 it
  // offers to hide them.
  g.ggridlines = 0;
  const MainMenuModel m = shell::buildMainMenuModel(MenuLanguage::English);
  EXPECT_EQ(m.pads[0].popup[7].prompt, "  Hide Menus in Windows    ");
  EXPECT_EQ(m.pads[0].popup[8].prompt, "  Show GridLines           ");
}

TEST_F(MainMenuTest, UnregisteredProceduresAreDisabledRegisteredOnesRunWithTheirArgument) {
  MainMenuModel m = shell::buildMainMenuModel(MenuLanguage::English);
  EXPECT_TRUE(m.pads[0].popup[2].isEnabled());           // generalsettings is the shell's own
  EXPECT_FALSE(padNamed(m, "program").popup[0].isEnabled());  // modify_command not there yet
  EXPECT_FALSE(padNamed(m, "scratchpad").isEnabled());   // scratchpad not there yet
  EXPECT_TRUE(m.pads[0].popup[0].isEnabled());           // showaboutprog is the shell's own
  EXPECT_FALSE(m.pads[0].popup[1].isEnabled());          // separators never are

  // Also takes the place of the shell's own generalsettings, so that the action below is written
  // down and no dialog opens.
  registerRecorder("generalsettings");
  registerRecorder("modify_command");
  registerRecorder("loadpreferences");
  registerRecorder(shell::kLocalShowTableList);
  m = shell::buildMainMenuModel(MenuLanguage::English);
  m.pads[0].popup[2].action();
  padNamed(m, "program").popup[0].action();
  // Shares modify_command with the program pad; only the argument, sql here and prg there, tells
  // what kind of file is meant.
  padNamed(m, "odbcandsql").popup[5].action();
  m.pads[0].popup[11].action();
  padNamed(m, "tabelastbx").action();
  shell::globals().godbconly = true;
  // Built again in the other mode, where the same item passes O instead of V.
  m = shell::buildMainMenuModel(MenuLanguage::English);
  m.pads[0].popup[2].action();
  EXPECT_EQ(calls, (std::vector<std::string>{"generalsettings(V)", "modify_command(prg)", "modify_command(sql)",
                                             "loadpreferences(true)", "quillmoss_tbx_tables_list.showtablelist()",
                                             "generalsettings(O)"}));
}

TEST_F(MainMenuTest, TableBarsAreEnabledOnlyWhileAConnectionIsOpenEvaluatedWhenShown) {
  // All the procedures behind the tested bars are registered, so a disabled bar below can only be
  // due to the number of connections.
  registerRecorder(shell::kRemoteShowTableList);
  registerRecorder("sqlexeccommand");
  registerRecorder("connectionmanager");
  const MainMenuModel m = shell::buildMainMenuModel(MenuLanguage::English);
  // The reference and the model stay the same throughout. The bars change state without a rebuild
  // because isEnabled reads the connection count at each call.
  const MenuItem& odbc = padNamed(m, "odbcandsql");
  EXPECT_TRUE(odbc.popup[0].isEnabled());
  EXPECT_FALSE(odbc.popup[2].isEnabled());
  EXPECT_FALSE(odbc.popup[3].isEnabled());
  shell::globals().gsqlconnections = 2;  // same menu, later shown
  EXPECT_TRUE(odbc.popup[2].isEnabled());
  EXPECT_TRUE(odbc.popup[3].isEnabled());
}

TEST_F(MainMenuTest, EveryPadIsDisabledWhileMenusAreDisabled) {
  // Without a procedure the scratchpad pad would be disabled anyway and would show nothing about
  // disablemenus and enablemenus.
  registerRecorder("scratchpad");
  const MainMenuModel m = shell::buildMainMenuModel(MenuLanguage::English);
  shell::disablemenus();
  for (const auto& pad : m.pads) EXPECT_FALSE(pad.isEnabled()) << pad.prompt;
  shell::enablemenus();
  for (const auto& pad : m.pads) {
    // Pads that act by themselves need their procedure, while a pad with a popup is enabled even
    // if procedures of its items are missing, as the program pad shows.
    if (pad.name == "command" || pad.name == "tabelastbx") continue;  // not registered
    EXPECT_TRUE(pad.isEnabled()) << pad.prompt;
  }
}

// ---- the loop -------------------------------------------------------------

class MenuLoopTest : public shelltest::ShellFixture {};

TEST_F(MenuLoopTest, HideTabulaMenusRedefinesTheMenuAtOnceAndShowRestoresThePadsInPlace) {
  // Each wait of the loop uses up one of these, in the order given. The second choice finds its
  // prompt only if the first has already led to a new menu.
  desk.onWait([&] { desk.choose(" Program ", "  Hide Tabula Menus "); });
  desk.onWait([&] { desk.choose(" Program ", "  Show Tabula Menus "); });
  desk.onWait([&] { desk.choose(" Program ", "  Exit                     "); });
  // Installed so that the last check means something: leaving by Exit has to remove it.
  shell::installShutdownHook();
  shell::build_menu();
  ASSERT_EQ(desk.menus.size(), 3u);
  EXPECT_EQ(desk.menus[0].pads.size(), 7u);
  // The three menus are the full one, the reduced one and the full one again.
  EXPECT_EQ(padPrompts(desk.menus[1]),
            (std::vector<std::string>{" Program ", " ScratchPad (F7) ", " ODBC Connection "}));
  EXPECT_EQ(padPrompts(desk.menus[2]), padPrompts(desk.menus[0]));
  // An old menu is cleared before the next is defined, so three definitions need two clears.
  EXPECT_EQ(desk.menuClears, 2);
  EXPECT_TRUE(shell::globals().bendofjob);
  EXPECT_FALSE(shell::shutdownHookInstalled());
}

TEST_F(MenuLoopTest, MenusInWindowsToggleStartsWithButtonsHiddenAndGridLinesToggleBetweenZeroAndThree) {
  auto& g = shell::globals();
  shell::showhidemenusonforms();
  EXPECT_TRUE(g.gformshavemenus);
  // True goes with hidden buttons: the settings form then offers Show Buttons in its menu, and the
  // preferences store NO for it. Read it as the offer to show them.
  EXPECT_TRUE(g.gshowmenubuttons);
  shell::showhidemenusonforms();
  EXPECT_FALSE(g.gformshavemenus);
  EXPECT_FALSE(g.gshowmenubuttons);
  shell::showhidegridlines();
  EXPECT_EQ(g.ggridlines, 0);
  shell::showhidegridlines();
  EXPECT_EQ(g.ggridlines, 3);
  // Each of the four toggles clears the menu and ends the wait once, which lets the loop define it
  // again with the changed prompts.
  EXPECT_EQ(desk.endWaits, 4);
  EXPECT_EQ(desk.menuClears, 4);
}

TEST_F(MenuLoopTest, ConnectionOpenedInADialogEnablesTheTableBarsWhenTheMenuIsDefinedAgain) {
  registerRecorder(shell::kRemoteShowTableList);
  // Stands in for a dialog in which a connection is opened. Ending the wait is what brings the
  // loop to define the menu again.
  shell::dialogTable().add("connectionmanager", [](const std::string&) {
    shell::globals().gsqlconnections = 1;
    shell::endMenuWait();
  });
  desk.onWait([&] { desk.choose(" ODBC Connection ", "  Connections Manager        "); });
  desk.onWait([&] { desk.choose(" ODBC Connection ", "  List of Available Tables   "); });
  shell::build_menu();
  // The table list is reached only through a bar that was disabled when the loop began, so this
  // entry proves that the new count took effect.
  EXPECT_EQ(calls, (std::vector<std::string>{"quillmoss_sql_tables_list.showtablelist()"}));
  // One menu at the start and one after each of the two choices; the third finds no scripted
  // action and the loop ends.
  EXPECT_EQ(desk.menus.size(), 3u);
}

TEST_F(MenuLoopTest, EndquillmossHidesTheWindowReleasesFormsAndRemovesTheShutdownHook) {
  // Shown first, so that finding it hidden afterwards is a result of the hook.
  desk.showMainWindow();
  shell::installShutdownHook();
  EXPECT_TRUE(shell::runShutdownHook());
  EXPECT_FALSE(desk.mainWindowVisible);
  EXPECT_EQ(desk.releaseAllCalls, 1);
  EXPECT_TRUE(shell::globals().bendofjob);
  // The hook removes itself during the first run, so the closing steps are not repeated when a
  // second ending follows.
  EXPECT_FALSE(shell::runShutdownHook());  // cannot run twice
}

TEST_F(MenuLoopTest, F7RunsTheScratchpadOnlyWhileTheHotKeyIsAssigned) {
  registerRecorder("scratchpad");
  shell::setScratchpadHotKey(true);
  shell::runScratchpadHotKey();
  shell::setScratchpadHotKey(false);
  // Runs with the key no longer assigned and must add nothing, which leaves one entry in the
  // record.
  shell::runScratchpadHotKey();
  EXPECT_EQ(calls, (std::vector<std::string>{"scratchpad()"}));
}

}  // namespace

#include <filesystem>
#include <unistd.h>

#include "shell/error_report.h"

namespace {

// Takes over the steps with which a fatal report would end the process. It only notes that the end
// was asked for, so the test can go on and look at what the report left behind.
class RecordingHost : public shell::FatalReportHost {
 public:
  void removeShutdownHook() override {}
  void removeErrorHook() override {}
  void endProgram() override { ended = true; }
  bool ended = false;
};

class EscapingExceptionTest : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    m_cwd = std::filesystem::current_path();  // the report makes gtempdir the working directory
    m_dir = std::filesystem::temp_directory_path() / ("qm_escape_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    shell::globals().gtempdir = m_dir.string() + "/";
    // Registered by address, so the host is a member that lives through the test, and the pointer
    // is cleared in TearDown before the host is destroyed.
    shell::setFatalReportHost(&host);
  }
  void TearDown() override {
    shell::setFatalReportHost(nullptr);
    // The report has moved the working directory into m_dir, so it is left before the directory is
    // deleted.
    std::filesystem::current_path(m_cwd);
    std::filesystem::remove_all(m_dir);
    ShellFixture::TearDown();
  }
  RecordingHost host;
  std::filesystem::path m_cwd, m_dir;
};

// The exception passes through the menu loop and ends in one message, which names both its text
// and the procedure it came from, and one dump file in the temporary directory.
TEST_F(EscapingExceptionTest, ExceptionOutOfADialogProcedureReachesTheGlobalReport) {
  shell::dialogTable().add("connectionmanager", [](const std::string&) {
    throw std::runtime_error("Connection handle is invalid.");
  });
  desk.onWait([&] { desk.choose(" ODBC Connection ", "  Connections Manager        "); });
  shell::build_menu();
  EXPECT_TRUE(host.ended);
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_NE(desk.messages[0].text.find("Connection handle is invalid."), std::string::npos) << desk.messages[0].text;
  EXPECT_NE(desk.messages[0].text.find("connectionmanager"), std::string::npos) << desk.messages[0].text;
  int dumps = 0;
  // Searching backwards from position 0 can only match at the start of the name, so each file with
  // that prefix adds 1 and others add 0.
  for (const auto& e : std::filesystem::directory_iterator(m_dir))
    dumps += e.path().filename().string().rfind("SystemError_", 0) == 0;
  EXPECT_EQ(dumps, 1);
}

}  // namespace
