/*
 * Runs the two entry points of the shell, quillmoss() and mossling(), from start to end against a
 * scripted desktop, then checks the exit code, the globals and what the desktop recorded. An
 * accepted argument list gives 0 with a menu built; a wrong activation parameter gives 1 after a
 * single stop message. Each test works in its own current directory, because the runs look for or
 * create files there. The globals, the dialog table and the search path are process-wide, so the
 * fixture resets them around each test.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "shell/close_all.h"
#include "shell/desktop.h"
#include "shell/work_areas.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "shell_fixture.h"
#include "tabula/core/environment.h"
#include "tabula/table/table.h"

namespace {

namespace fs = std::filesystem;

// Runs each entry in a directory of its own (the localized entry creates TempWork there).
class StartupTest : public shelltest::ShellFixture {
 protected:
  // The old directory is saved before the change so that TearDown can return to it. The process id
  // in the name keeps test processes that run at the same time out of each other's directory.
  void SetUp() override {
    ShellFixture::SetUp();
    m_previous = fs::current_path();
    m_dir = fs::temp_directory_path() / ("qm_startup_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    fs::current_path(m_dir);
  }
  // The test leaves the directory before deleting it, since some systems refuse to remove the
  // current one. The search path is cleared here because mossling() sets it and the base fixture
  // does not reset it.
  void TearDown() override {
    fs::current_path(m_previous);
    fs::remove_all(m_dir);
    tabula::Environment::current().path.clear();
    ShellFixture::TearDown();
  }
  fs::path m_previous, m_dir;
};

struct WrongParameter {
  std::string argument;
  std::string text;
};

// StartupTest is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class WrongActivationParameter : public StartupTest, public ::testing::WithParamInterface<WrongParameter> {};

TEST_P(WrongActivationParameter, ShowsTheStopMessageAndEndsBeforeAnythingIsShown) {
  EXPECT_EQ(shell::quillmoss({GetParam().argument}), 1);
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, " Quillmoss SetUp");
  EXPECT_EQ(desk.messages[0].text, GetParam().text);
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Stop);
  EXPECT_EQ(desk.messages[0].buttons, shell::MessageButtons::Ok);
  EXPECT_FALSE(desk.mainWindowVisible);
  EXPECT_TRUE(desk.menus.empty());
}

// The message quotes the argument without its outer blanks but in its own case. The blank inside
// "Odbc Only" keeps it from matching. An empty argument is wrong as well, unlike an empty argument
// list, which starts normally.
INSTANTIATE_TEST_SUITE_P(Arguments, WrongActivationParameter,
                         ::testing::Values(WrongParameter{"foo", "Wrong activation parameter: 'foo'."},
                                           WrongParameter{"  Odbc Only ", "Wrong activation parameter: 'Odbc Only'."},
                                           WrongParameter{"", "Wrong activation parameter: ''."}));

class OdbcOnlyParameter : public StartupTest, public ::testing::WithParamInterface<std::string> {};

// The parameter is trimmed and lowered before it is compared and stored, so each spelling ends up
// as "odbconly" in the globals.
TEST_P(OdbcOnlyParameter, AnyCaseAndBlanksStartInOdbcOnlyMode) {
  EXPECT_EQ(shell::quillmoss({GetParam()}), 0);
  EXPECT_TRUE(desk.messages.empty());
  ASSERT_FALSE(desk.menus.empty());
  EXPECT_EQ(desk.menus[0].pads.size(), 3u);
  EXPECT_TRUE(shell::globals().godbconly);
  EXPECT_EQ(shell::globals().activationParameter, "odbconly");
}

INSTANTIATE_TEST_SUITE_P(Spellings, OdbcOnlyParameter, ::testing::Values("odbconly", "ODBCONLY", "  OdbcOnly  "));

TEST_F(StartupTest, NoArgumentShowsTheMainWindowWithCaptionColourAndSevenPads) {
  EXPECT_EQ(shell::quillmoss({}), 0);
  const auto& g = shell::globals();
  EXPECT_FALSE(g.godbconly);
  ASSERT_FALSE(desk.menus.empty());
  EXPECT_EQ(desk.menus[0].pads.size(), 7u);
  // No version text: two blanks between the name and the hyphen.
  EXPECT_EQ(desk.mainWindowCaption, "Quillmoss  - With a Quill in the Moss (" + g.gusername + ")");
  EXPECT_EQ(g.gscreencaption, desk.mainWindowCaption);
  // Red is in the lowest byte, then green, then blue: 40 + 30976 + 10158080 = 10189096.
  EXPECT_EQ(desk.mainWindowBackColor(), 40 + 121 * 256 + 155 * 65536);
  EXPECT_EQ(g.gscreenbgcolorsave, g.gscreenbackcolor);
  EXPECT_EQ(desk.mainWindowIcon, "Quillmoss.ico");
  EXPECT_TRUE(desk.mainWindowVisible);
  EXPECT_TRUE(fs::is_directory(g.gtempdir));
  // quillmoss() keeps its temporary files elsewhere; only mossling() creates TempWork in the
  // current directory.
  EXPECT_FALSE(fs::exists(m_dir / "TempWork"));
}

TEST_F(StartupTest, RemembredMainWindowPositionIsAppliedBeforeShowing) {
  bool loaded = false;
  // In place of the shell's own loader, registered by then.
  shell::setStartupHook([&] {
    // The startup hook runs inside quillmoss(), so this entry is in the table by the time the
    // preferences are loaded. The flag turns true only if the argument is the text "false".
    shell::dialogTable().add("loadpreferences", [&](const std::string& arg) {
      loaded = arg == "false";
      shell::globals()._tabscreenpos = {20, 30, 500, 800};
    });
  });
  // The unnamed stream closes at the end of the statement, so the file is on disk before the run
  // starts. One byte will do, because the loader registered above never reads it.
  std::ofstream("Quillmoss_Preferences.Dbf") << "x";
  EXPECT_EQ(shell::quillmoss({}), 0);
  // The hook refers to the local variable loaded, so it is taken out before that goes out of
  // scope.
  shell::setStartupHook(nullptr);
  EXPECT_TRUE(loaded);
  const shell::WindowRect r = desk.mainWindowRect();
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.height, 500);
  EXPECT_EQ(r.width, 800);
}

TEST_F(StartupTest, MosslingTakesASearchPathFirstAndUsesFinnishPromptsAndCaption) {
  // The search path comes first here, which moves the activation parameter to second place;
  // quillmoss() takes it as its first argument.
  EXPECT_EQ(shell::mossling({"/opt/data", "odbconly", "", "", "", "", "", "", ""}), 0);
  const auto& g = shell::globals();
  EXPECT_TRUE(g.godbconly);
  EXPECT_EQ(tabula::Environment::current().path, "/opt/data");
  EXPECT_EQ(desk.mainWindowCaption, "Quillmoss  - Tabulaa mosslingilla (" + g.gusername + ")");
  ASSERT_FALSE(desk.menus.empty());
  EXPECT_EQ(desk.menus[0].pads[0].popup[0].prompt, "  Tietoa...                        ");
  EXPECT_TRUE(fs::is_directory(m_dir / "TempWork"));
}

// Ending a run closes the open data once, after the menu loop (which built the menu).
TEST_F(StartupTest, EndOfTheRunClosesEveryTableAndDatabaseAfterTheMenuLoop) {
  std::vector<std::size_t> menusAtClose;
  // The hook notes how many menus had been built when it was called. One entry in the list means
  // the data was closed once, and a value of at least 1 means the menu was there before.
  const int id = shell::addCloseAllHook([&] { menusAtClose.push_back(desk.menus.size()); });
  EXPECT_EQ(shell::quillmoss({}), 0);
  shell::removeCloseAllHook(id);
  ASSERT_EQ(menusAtClose.size(), 1u);
  EXPECT_GE(menusAtClose[0], 1u);
  // A wrong activation parameter ends before anything was opened.
  EXPECT_EQ(shell::quillmoss({"nonsense"}), 1);
  EXPECT_EQ(menusAtClose.size(), 1u);
}

TEST_F(StartupTest, EndOfTheRunClosesTheTablesOfTheWorkAreas) {
  using namespace tabula::table;
  auto cursor = Table::cursor({makeField("NAME", FieldType::Character, 10)});
  ASSERT_TRUE(cursor) << cursor.status().message();
  // The cursor is moved into the work areas, which own it from then on; the test keeps only the
  // area's handle.
  auto area = shell::workAreas().adopt(std::move(cursor).value(), "CurNames");
  ASSERT_TRUE(area) << area.status().message();
  // Checking that the area is in use before the run shows that it was the run that closed it.
  ASSERT_TRUE(shell::workAreas().used(area.value()));
  EXPECT_EQ(shell::quillmoss({}), 0);
  EXPECT_FALSE(shell::workAreas().used(area.value()));
}

TEST_F(StartupTest, MosslingWithASingleArgumentDoesNotExamineTheActivationParameter) {
  // A single argument is the search path, even if it reads like an activation parameter, so the
  // mode stays off and no message appears.
  EXPECT_EQ(shell::mossling({"odbconly"}), 0);
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_FALSE(shell::globals().godbconly);
  EXPECT_EQ(shell::mossling({"", "nonsense"}), 1);
  // The desktop keeps its messages across both runs, so a count of one means that only the second
  // run showed any.
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Wrong activation parameter: 'nonsense'.");
}

}  // namespace
