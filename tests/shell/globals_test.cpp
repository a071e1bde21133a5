#include "shell/globals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "shell/environment_defaults.h"
#include "shell/shared_routines.h"
#include "tabula/core/environment.h"
#include "tabula/os/os.h"

namespace {

TEST(DeclarePublicVars, GivesEveryGlobalItsStartValue) {
  shell::Globals& g = shell::globals();
  // Spoils a sample of the globals, so that the checks prove a reset and not just the values from
  // construction.
  g.ggridlines = 0;
  g.gformshavemenus = true;
  g.gcommandhistory = "old";
  g.gcommandfont.size = 30;
  g.gsqlconnections = 2;
  g.gsqltransproc = 2;
  g._tabcommandpos = {5, 6, 7, 8};
  shell::declare_public_vars();

  std::string cwd = tabula::os::currentDirectory();
  EXPECT_EQ(g.gprogramdir, tabula::os::withTrailingSeparator(shell::properPath(cwd)));
  // The directories end in a separator, which lets a file name be appended directly.
  EXPECT_EQ(g.gprogramdir.back(), tabula::os::nativeSeparator());
  EXPECT_EQ(g.glastuseddir, g.gprogramdir);
  EXPECT_EQ(g.gtempdir, shell::defaultTempDirectory());
  EXPECT_EQ(g.gtempdir.back(), tabula::os::nativeSeparator());
  EXPECT_EQ(g.ggridlines, 3);
  EXPECT_EQ(g.gdesktopico, "Quillmoss.ico");
  EXPECT_EQ(g.gquillmosslogo, "QuillmossLogo.jpg");
  // Quillmoss has 9 characters, so 31 blanks fill the name up to 40.
  EXPECT_EQ(g.gselfappname, "Quillmoss" + std::string(31, ' '));
  EXPECT_FALSE(g.gusername.empty());
  EXPECT_NE(g.gusername.back(), ' ');
  EXPECT_TRUE(g.gmenusenabled);
  EXPECT_FALSE(g.gformshavemenus);
  EXPECT_FALSE(g.gshowmenubuttons);
  EXPECT_EQ(g.gaboutver, "");
  EXPECT_EQ(g.gcommandhistory, "");
  EXPECT_EQ(g.gtablealiasno, 0);
  for (const shell::FontSetting* f : {&g.gcommandfont, &g.gscratchfont, &g.gexecscrfont}) {
    EXPECT_EQ(f->name, "Courier New");
    EXPECT_EQ(f->size, 10);
    EXPECT_EQ(f->style, "N");
    EXPECT_FALSE(f->bold);
    EXPECT_FALSE(f->italic);
    EXPECT_EQ(f->color, 0);
  }
  EXPECT_EQ(g._tabscreenpos.top, -1);
  EXPECT_EQ(g._tabscreenpos.left, -1);
  for (const shell::WindowPos* p : {&g._tabcommandpos, &g._tabscratchpos}) {
    EXPECT_EQ(p->top, -1);
    EXPECT_EQ(p->left, -1);
    EXPECT_EQ(p->height, 320);
    EXPECT_EQ(p->width, 600);
  }
  EXPECT_EQ(g.gsqlhandle, 0);
  EXPECT_EQ(g.gsqlconnections, 0);
  EXPECT_EQ(g.gsqltransproc, 1);
  EXPECT_FALSE(g.gsqlhasupdatecmds);
  EXPECT_EQ(g.gsqlengine, "");
}

TEST(DeclarePublicVars, LeavesTheEntrysOwnGlobals) {
  shell::Globals& g = shell::globals();
  g.godbconly = true;
  g.activationParameter = "odbconly";
  g.gscreencaption = "caption";
  shell::declare_public_vars();
  EXPECT_TRUE(g.godbconly);
  EXPECT_EQ(g.activationParameter, "odbconly");
  EXPECT_EQ(g.gscreencaption, "caption");
  // Three byte values packed from the lowest byte up: 40 + 30976 + 10158080 = 10189096.
  EXPECT_EQ(g.gscreenbackcolor, 40 + 121 * 256 + 155 * 65536);
  // The globals set in this test are the very ones declare_public_vars leaves alone, so only a new
  // object clears them for later tests.
  g = shell::Globals{};
}

TEST(EnvironmentDefaults, DefaultsetsGivesTheCommonDefaults) {
  tabula::EnvironmentGuard guard;
  tabula::Environment& env = tabula::Environment::current();
  // Differs from the built-in 12, so that being left alone can be seen.
  env.hours = 24;  // not touched by defaultsets
  env.messageLine = "busy";
  shell::defaultsets();
  EXPECT_EQ(env.dateFormat, tabula::DateFormat::German);
  EXPECT_TRUE(env.century);
  EXPECT_EQ(env.point, ',');
  EXPECT_EQ(env.separator, '.');
  EXPECT_EQ(env.decimals, 9);
  EXPECT_FALSE(env.safety);
  EXPECT_TRUE(env.statusBar);
  EXPECT_EQ(env.messageLine, "");
  EXPECT_EQ(env.hours, 24);
  EXPECT_EQ(env.rolloverYear, 60);
  EXPECT_TRUE(env.deleted);
  EXPECT_TRUE(env.exact);
  EXPECT_FALSE(env.exclusive);
  EXPECT_EQ(env.reprocess, 0);
  EXPECT_EQ(env.refreshBrowse, 0);
  EXPECT_EQ(env.refreshBuffers, 1);
  EXPECT_EQ(env.device, "screen");
}

TEST(EnvironmentDefaults, OverridesAfterDefaultsetsGiveTheStartState) {
  tabula::EnvironmentGuard guard;
  tabula::Environment& env = tabula::Environment::current();
  env = tabula::Environment{};
  // defaultsets does not touch the hours, so only applyEntryOverrides can bring this 24 back to
  // 12.
  env.hours = 24;
  env.statusBar = true;
  shell::defaultsets();
  shell::applyEntryOverrides();
  // The overrides take back what defaultsets set differently: the date goes from German to
  // American, the decimals from 9 to 10 and safety from off to on.
  EXPECT_EQ(env, tabula::Environment{});
  EXPECT_EQ(env.dateFormat, tabula::DateFormat::American);
  EXPECT_FALSE(env.century);
  EXPECT_EQ(env.point, '.');
  EXPECT_EQ(env.separator, ',');
  EXPECT_EQ(env.decimals, 10);
  EXPECT_EQ(env.hours, 12);
  EXPECT_TRUE(env.safety);
  EXPECT_FALSE(env.statusBar);
}

// Preferences and saved connections live in the program directory: the
// working directory for a build tree, the user's configuration directory for
// an installed program (one whose bin directory has share/quillmoss beside it).
TEST(ProgramDirectory, InstalledProgramsUseTheConfigurationDirectory) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qm_programdir_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "usr" / "bin");
  fs::create_directories(root / "usr" / "share" / "quillmoss");
  fs::create_directories(root / "build" / "app");
  const std::string installed = (root / "usr" / "bin" / "quillmoss").string();
  const std::string buildTree = (root / "build" / "app" / "quillmoss").string();

  EXPECT_EQ(shell::installedDataDirectory(installed), (root / "usr" / "share" / "quillmoss").string() + "/");
  EXPECT_EQ(shell::installedDataDirectory(buildTree), "");
  EXPECT_EQ(shell::installedDataDirectory(""), "");

  struct Case {
    const std::string& executable;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {installed, "/cfg", "/home/u", "/cfg/quillmoss"},
      {installed, nullptr, "/home/u", "/home/u/.config/quillmoss"},
      {installed, "", "/home/u", "/home/u/.config/quillmoss"},         // empty counts as unset
      {installed, "relative/cfg", "/home/u", "/home/u/.config/quillmoss"},  // so does a relative one
      {installed, nullptr, nullptr, "/start/here"},                     // nowhere else to go
      {buildTree, "/cfg", "/home/u", "/start/here"},
      {std::string(), "/cfg", "/home/u", "/start/here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::programDirectoryFor(c.executable, "/start/here", c.xdg, c.home), c.expected)
        << c.executable << " XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)");
  }
  fs::remove_all(root);
}

}  // namespace
