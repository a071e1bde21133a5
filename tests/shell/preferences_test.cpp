#include "shell/preferences.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/startup.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/table/file_commit.h"
#include "tabula/table/table.h"

namespace {

namespace fs = std::filesystem;
using shell::PreferenceRow;

// A scripted desktop that knows its screens.
class ScreenDesktop : public testsupport::ScriptedDesktop {
 public:
  // Rectangles are top, left, height and width, so this is one screen 1080 high and 1920 wide,
  // against which saved window positions are judged.
  std::vector<shell::WindowRect> screens{{0, 0, 1080, 1920}};
  std::vector<shell::WindowRect> screenRects() override { return screens; }
};

// Reads in binary so that comparisons are exact. A file that cannot be opened gives an empty
// string, so a missing file and an empty one look alike to the callers.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const fs::path& p, const std::string& bytes) {
  // The stream is a temporary and closes at the end of the statement, so the bytes are in the file
  // when the function returns.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Puts two bytes together with the low one first: E8 03 gives 232 + 3 * 256 = 1000. The casts keep
// bytes above 7F from turning negative. The caller must make sure that at + 1 lies inside the
// string.
unsigned le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tabula::cdx::registerCompoundIndex();
    m_previous = fs::current_path();
    // The process number keeps test processes running at the same time apart; remains under the
    // same name are removed first.
    m_dir = fs::temp_directory_path() / ("qm_prefs_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "program");
    fs::create_directories(m_dir / "other");
    // Must come before declare_public_vars, which takes the program directory from the working
    // directory.
    fs::current_path(m_dir / "program");
    shell::globals() = shell::Globals{};
    shell::declare_public_vars();
    tabula::Environment::current() = tabula::Environment{};
    // A new table drops the procedures added by an earlier test, such as a recording endquillmoss;
    // the shell's own are then put back.
    shell::dialogTable() = shell::DialogTable{};
    shell::registerShellProcedures();
    // The background colour is one of the stored rows, so the window has to start with the colour
    // that the expected rows name.
    desk.setMainWindowBackColor(shell::kScreenBackColor);
  }
  void TearDown() override {
    // Loads and saves move the working directory into the tree that is deleted next, so it is left
    // first.
    fs::current_path(m_previous);
    fs::remove_all(m_dir);
    tabula::Environment::current() = tabula::Environment{};
    shell::dialogTable() = shell::DialogTable{};
  }

  // Directories end in a slash, as the globals hold them, which lets filePath append the file name
  // directly.
  std::string programDir() const { return (m_dir / "program").string() + "/"; }
  std::string otherDir() const { return (m_dir / "other").string() + "/"; }
  std::string filePath(const std::string& dir) const { return dir + shell::kPreferencesFile; }

  // Saves through the menu's procedure into `dir`.
  void save(const std::string& dir) {
    // Queued first because savepreferences opens the picker itself. The chosen directory also
    // becomes the last used one and the working directory.
    desk.answerPicker(dir);
    shell::savepreferences();
  }
  void load(const std::string& dir) {
    desk.answerPicker(dir);
    // True asks for the directory and reports success in a box. False, as used in many tests
    // below, reads from the program directory and stays silent when all goes well.
    shell::loadpreferences(true);
  }
  // The three files of the table at `path`, as bytes.
  std::vector<std::string> files(const std::string& path) {
    // Order is table, memo, index. A file that is missing counts as empty, so the comparison also
    // notices one that appears or disappears with content.
    return {readAll(path), readAll(tabula::table::companionPath(path, "fpt")),
            readAll(tabula::table::companionPath(path, "cdx"))};
  }
  // Every row of the file, in the order stored.
  std::vector<PreferenceRow> rowsOf(const std::string& path) {
    auto t = tabula::table::Table::open(path);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns rows; the caller gets an empty list and fails on its size.
    EXPECT_TRUE(t) << t.status().message();
    std::vector<PreferenceRow> rows;
    if (!t) return rows;
    // Records count from 1 and fields from 0. The texts keep their padding blanks, so callers trim
    // them or compare the full width.
    for (tabula::table::RecordNumber r = 1; r <= (*t)->recordCount(); ++r) {
      PreferenceRow row;
      row.varname = (*t)->value(r, 0)->text();
      row.charshort = (*t)->value(r, 1)->text();
      row.numeric = (*t)->value(r, 2)->num();
      row.charlong = (*t)->value(r, 3)->text();
      rows.push_back(row);
    }
    (void)(*t)->close();
    return rows;
  }

  ScreenDesktop desk;
  fs::path m_previous, m_dir;
};

// ---- the file written at the defaults

struct Expected {
  const char* key;
  const char* shortText;
  double number;
  const char* longText;  // "@" stands for the directory
};

const Expected kDefaults[] = {
    {"dateset", "AMERICAN", 0, ""},      {"ansiset", "OFF", 0, ""},
    {"centuryset", "OFF", 0, ""},        {"safetyset", "ON", 0, ""},
    {"secondsset", "ON", 0, ""},         {"deletedset", "ON", 0, ""},
    {"exactset", "ON", 0, ""},           {"exclusiveset", "OFF", 0, ""},
    {"pointset", ".", 0, ""},            {"separatorset", ",", 0, ""},
    {"hoursset", "", 12, ""},            {"refreshval", "", 0, ""},
    {"lastuseddir", "", 0, "@"},         {"lasttbxscript", "", 0, ""},
    {"sqltransproc", "", 1, ""},         {"lastsqlcommand", "", 0, ""},
    {"screenbgcolorsave", "", shell::kScreenBackColor, ""},
    {"odbconlymenus", "NO", 0, ""},      {"gridlines", "", 3, ""},
    {"formshavemenus", "NO", 0, ""},     {"showmenubuttons", "YES", 0, ""},
    {"commandhistory", "", 0, ""},       {"commandwindowtop", "", -1, ""},
    {"commandwindowleft", "", -1, ""},   {"commandwindowheight", "", 320, ""},
    {"commandwindowwidth", "", 600, ""}, {"scratchhistory", "", 0, ""},
    {"scratchwindowtop", "", -1, ""},    {"scratchwindowleft", "", -1, ""},
    {"scratchwindowheight", "", 320, ""}, {"scratchwindowwidth", "", 600, ""},
    {"_screentop", "", 100, ""},         {"_screenleft", "", 100, ""},
    {"_screenheight", "", 670, ""},      {"_screenwidth", "", 1010, ""},
    {"commandfontname", "Courier New", 0, ""}, {"commandfontsize", "", 10, ""},
    {"commandfontcolor", "", 0, ""},     {"commandfontstyle", "N", 0, ""},
    {"commandfontbold", "NO", 0, ""},    {"commandfontitalic", "NO", 0, ""},
    {"scratchfontname", "Courier New", 0, ""}, {"scratchfontsize", "", 10, ""},
    {"scratchfontcolor", "", 0, ""},     {"scratchfontstyle", "N", 0, ""},
    {"scratchfontbold", "NO", 0, ""},    {"scratchfontitalic", "NO", 0, ""},
    {"execscrfontname", "Courier New", 0, ""}, {"execscrfontsize", "", 10, ""},
    {"execscrfontcolor", "", 0, ""},     {"execscrfontstyle", "N", 0, ""},
    {"execscrfontbold", "NO", 0, ""},    {"execscrfontitalic", "NO", 0, ""},
    {"sqlhistorykeep", "", 1000, ""},
};

TEST_F(PreferencesTest, SavingAtTheDefaultsWritesTheTableMemoAndTagWithTheFiftyThreeRowsInOrder) {
  save(otherDir());
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, " Save Preferences");
  EXPECT_EQ(desk.messages[0].text, "Preferences successfully saved.");
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Information);
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].kind, testsupport::PickerKind::Directory);
  EXPECT_EQ(desk.pickers[0].prompt, "Select Directory");
  EXPECT_EQ(desk.pickers[0].title, "Save Preferences");
  EXPECT_EQ(desk.pickers[0].startDir, programDir());
  EXPECT_EQ(shell::globals().glastuseddir, otherDir());
  EXPECT_EQ(fs::current_path().string() + "/", otherDir());

  const std::string path = filePath(otherDir());
  const std::string b = readAll(path);
  ASSERT_GE(b.size(), 424u);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x30);
  EXPECT_EQ(b[4], 54);                              // record count
  EXPECT_EQ(le16(b, 8), 32u + 4 * 32 + 1 + 263);    // header length
  EXPECT_EQ(le16(b, 10), 1u + 30 + 30 + 15 + 4);    // record length
  EXPECT_EQ(static_cast<unsigned char>(b[28]), 0x03);  // index and memo
  EXPECT_EQ(static_cast<unsigned char>(b[29]), 0x03);  // code page 1252
  struct F {
    const char* name;
    char type;
    int width, decimals, flags;
  } fields[] = {{"VARNAME", 'C', 30, 0, 0}, {"CHARSHORT", 'C', 30, 0, 0}, {"NUMERIC", 'N', 15, 3, 0},
                {"CHARLONG", 'M', 4, 0, 0x04}};
  int offset = 1;
  for (int i = 0; i < 4; ++i) {
    const std::string d = b.substr(32 + 32 * i, 32);
    EXPECT_EQ(std::string(d.c_str()), fields[i].name);
    EXPECT_EQ(d[11], fields[i].type);
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(d[12])), offset);
    EXPECT_EQ(static_cast<unsigned char>(d[16]), fields[i].width);
    EXPECT_EQ(static_cast<unsigned char>(d[17]), fields[i].decimals);
    EXPECT_EQ(static_cast<unsigned char>(d[18]), fields[i].flags);
    offset += fields[i].width;
  }
  EXPECT_EQ(static_cast<unsigned char>(b[32 + 4 * 32]), 0x0D);
  EXPECT_TRUE(fs::exists(tabula::table::companionPath(path, "fpt")));
  EXPECT_TRUE(fs::exists(tabula::table::companionPath(path, "cdx")));

  auto t = tabula::table::Table::open(path);
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->structuralIndex());
  const auto tags = (*t)->structuralIndex()->tags();
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].name, "VARNAME");
  EXPECT_EQ(tags[0].key, "varname");
  (void)(*t)->close();

  const auto rows = rowsOf(path);
  ASSERT_EQ(rows.size(), std::size(kDefaults));
  ASSERT_EQ(shell::preferenceKeys().size(), 54u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Expected& e = kDefaults[i];
    SCOPED_TRACE(e.key);
    std::string key = e.key;
    EXPECT_EQ(rows[i].varname, key + std::string(30 - key.size(), ' '));
    EXPECT_EQ(shell::lowerAscii(shell::preferenceKeys()[i].key), key);
    std::string shortText = e.shortText;
    EXPECT_EQ(rows[i].charshort, shortText.empty() ? std::string(30, ' ') : shortText + std::string(30 - shortText.size(), ' '));
    EXPECT_EQ(rows[i].numeric, e.number);
    EXPECT_EQ(rows[i].charlong, std::string(e.longText) == "@" ? otherDir() : "");
  }

  // Saving again replaces the rows: never duplicates.
  save(otherDir());
  EXPECT_EQ(rowsOf(path).size(), 54u);
  EXPECT_EQ(desk.lastMessage(), "Preferences successfully saved.");
}

TEST_F(PreferencesTest, ACancelledPickerEndsSaveAndLoadWithoutAMessage) {
  desk.cancelPicker();
  shell::savepreferences();
  desk.cancelPicker();
  shell::loadpreferences(true);
  EXPECT_TRUE(desk.messages.empty());
  // The picker starts in the program directory; after a cancel nothing may be written there
  // either.
  EXPECT_FALSE(fs::exists(filePath(programDir())));
  ASSERT_EQ(desk.pickers.size(), 2u);
  EXPECT_EQ(desk.pickers[1].title, "Load Preferences");
}

// ---- round trip

TEST_F(PreferencesTest, EveryKeyRoundTripsThroughSaveAndLoadWhateverTextItHolds) {
  shell::Globals& g = shell::globals();
  tabula::Environment& env = tabula::Environment::current();
  // The values are chosen away from the defaults, so that a key lost in saving or loading comes
  // back as a default and shows.
  env.dateFormat = tabula::DateFormat::German;
  env.ansi = true;
  env.century = true;
  env.safety = false;
  env.seconds = false;
  env.deleted = false;
  env.exact = false;
  env.exclusive = true;
  env.point = ',';
  env.separator = '.';
  env.hours = 24;
  env.refreshBrowse = 3600;
  // Line breaks and characters outside the table's code page 1252 have to come back from the memo
  // unchanged.
  g.glasttbxscript = "USE 顧客\r\nBROWSE";
  g.gsqltransproc = 2;
  g.glastsqlcommand = "SELECT * FROM 社員 WHERE 名前 = '山田'";
  g.gscreenbgcolorsave = 0xFFFFFF;
  // The global and the window hold the colour separately, so both are set here and both are
  // checked after the load.
  desk.setMainWindowBackColor(0xFFFFFF);
  g.godbconly = true;
  g.ggridlines = 0;
  g.gformshavemenus = true;
  g.gshowmenubuttons = true;
  g.gcommandhistory = "? 1\r\n? 'Ünïcødé ✓'\r\n";
  g._tabcommandpos = {11, 12, 313, 614};
  g.gscratchhistory = "メモ\twith a tab";
  g._tabscratchpos = {21, 22, 323, 624};
  // The stored rectangle comes from the window itself; _tabscreenpos is not set here and gets its
  // value from the load.
  desk.setMainWindowRect({40, 50, 700, 1100});
  g.gcommandfont = {"DejaVu Sans Mono", 12, "BI", true, true, 255};
  // At 43 characters this name is longer than the 30 of the short text column, and the name after
  // it has characters that the code page lacks. Both need the memo to survive.
  g.gscratchfont = {"Noto Sans Mono CJK JP Regular Extended Long", 9, "B", true, false, 0x00FF00};
  g.gexecscrfont = {"ＭＳ ゴシック", 14, "I", false, true, 0xFF0000};
  save(otherDir());
  ASSERT_EQ(desk.lastMessage(), "Preferences successfully saved.");
  // Copies, because g and env refer to the live state, which is reset below.
  const shell::Globals saved = g;
  const tabula::Environment savedEnv = env;

  // Older readers see the name cut (or with "?") in charshort; the whole one is in the memo.
  const auto rows = rowsOf(filePath(otherDir()));
  // Rows 35, 41 and 47 are the three font names. The first 30 characters of this one end in a
  // blank, which trimming removes.
  EXPECT_EQ(shell::alltrim(rows[41].charshort), "Noto Sans Mono CJK JP Regular");
  EXPECT_EQ(rows[41].charlong, "Noto Sans Mono CJK JP Regular Extended Long");
  // Each character without a place in the code page becomes one question mark, while the blank in
  // between stays.
  EXPECT_EQ(shell::alltrim(rows[47].charshort), "?? ????");
  EXPECT_EQ(rows[47].charlong, "ＭＳ ゴシック");
  // A name that fits the short column in full leaves the memo empty.
  EXPECT_EQ(rows[35].charlong, "");

  // Brings everything back to the start values, so that what is found after the load can only come
  // from the file.
  g = shell::Globals{};
  shell::declare_public_vars();
  env = tabula::Environment{};
  desk.setMainWindowBackColor(shell::kScreenBackColor);
  desk.messages.clear();
  load(otherDir());
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, " Load Preferences");
  EXPECT_EQ(desk.messages[0].text, "Preferences successfully loaded.");
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Information);

  EXPECT_TRUE(env == savedEnv);
  EXPECT_EQ(g.glastuseddir, otherDir());
  EXPECT_EQ(g.glasttbxscript, saved.glasttbxscript);
  EXPECT_EQ(g.gsqltransproc, 2);
  EXPECT_EQ(g.glastsqlcommand, saved.glastsqlcommand);
  EXPECT_EQ(g.gscreenbgcolorsave, 0xFFFFFF);
  EXPECT_EQ(desk.mainWindowBackColor(), 0xFFFFFF);
  EXPECT_TRUE(g.godbconly);
  EXPECT_EQ(g.ggridlines, 0);
  EXPECT_TRUE(g.gformshavemenus);
  EXPECT_TRUE(g.gshowmenubuttons);
  // The command history is expected back trimmed, while the scratch text, with its tab inside,
  // must be unchanged.
  EXPECT_EQ(g.gcommandhistory, shell::alltrim(saved.gcommandhistory));
  EXPECT_EQ(g.gscratchhistory, saved.gscratchhistory);
  auto samePos = [](const shell::WindowPos& a, const shell::WindowPos& b) {
    return a.top == b.top && a.left == b.left && a.height == b.height && a.width == b.width;
  };
  EXPECT_TRUE(samePos(g._tabcommandpos, saved._tabcommandpos));
  EXPECT_TRUE(samePos(g._tabscratchpos, saved._tabscratchpos));
  // Compared with the rectangle given to the window above, because the saved copy of the globals
  // never held it.
  EXPECT_TRUE(samePos(g._tabscreenpos, shell::WindowPos{40, 50, 700, 1100}));
  auto sameFont = [](const shell::FontSetting& a, const shell::FontSetting& b) {
    return a.name == b.name && a.size == b.size && a.style == b.style && a.bold == b.bold &&
           a.italic == b.italic && a.color == b.color;
  };
  EXPECT_TRUE(sameFont(g.gcommandfont, saved.gcommandfont));
  EXPECT_TRUE(sameFont(g.gscratchfont, saved.gscratchfont)) << g.gscratchfont.name;
  EXPECT_TRUE(sameFont(g.gexecscrfont, saved.gexecscrfont)) << g.gexecscrfont.name;
}

TEST_F(PreferencesTest, TheMenuVariantWithHiddenButtonsIsStoredAsYesAndNo) {
  shell::globals().gformshavemenus = true;
  shell::globals().gshowmenubuttons = true;
  save(otherDir());
  const auto rows = rowsOf(filePath(otherDir()));
  EXPECT_EQ(shell::alltrim(rows[19].charshort), "YES");
  // Stored the other way round from the global: true is written as NO, and the default false gives
  // the YES in the table of defaults. Both directions have to turn it, or each round trip would
  // flip the buttons.
  EXPECT_EQ(shell::alltrim(rows[20].charshort), "NO");
}

// ---- values checked one by one

struct BadValue {
  // Written in mixed case; the test lowers it before matching, as the rows carry their names in
  // lower case.
  const char* key;
  std::string shortText;
  double number;
  std::string longText;
};

// Adds a spoiled row as the parameter to the same fixture, so each bad value gets its own
// directories and fresh globals.
class PreferencesBadValue : public PreferencesTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(PreferencesBadValue, LeavesItsSettingAsItWasAndTheLoadGoesOn) {
  auto rows = shell::currentPreferenceRows();
  // Everything else in the file differs from the run's state, so that the
  // load can be seen going on.
  for (auto& r : rows) {
    // Serves as the marker: 0 in the file against 3 in the globals. Finding 0 afterwards proves
    // that the load did not stop at the bad row.
    if (r.varname == "gridlines") r.numeric = 0;
    if (r.varname == shell::lowerAscii(GetParam().key)) {
      r.charshort = GetParam().shortText;
      r.numeric = GetParam().number;
      r.charlong = GetParam().longText;
    }
  }
  // Written directly from the rows, because a save takes its values from the running program and
  // would not produce these.
  ASSERT_TRUE(shell::writePreferencesFile(filePath(programDir()), rows));
  const shell::Globals before = shell::globals();
  const tabula::Environment envBefore = tabula::Environment::current();
  shell::globals().ggridlines = 3;
  bool ran = false;
  // Takes the place of the procedure that ends the program, so ran would show if loading a value
  // led to a call of it.
  shell::dialogTable().add("endquillmoss", [&](const std::string&) { ran = true; });
  shell::loadpreferences(false);
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  EXPECT_EQ(shell::globals().ggridlines, 0);  // the load went on
  EXPECT_FALSE(ran);
  const auto& g = shell::globals();
  EXPECT_TRUE(tabula::Environment::current() == envBefore);
  EXPECT_EQ(g.glasttbxscript, before.glasttbxscript);
  EXPECT_EQ(g.glastsqlcommand, before.glastsqlcommand);
  EXPECT_EQ(g.gsqltransproc, before.gsqltransproc);
  EXPECT_EQ(g.gscreenbgcolorsave, before.gscreenbgcolorsave);
  EXPECT_EQ(g.godbconly, before.godbconly);
  EXPECT_EQ(g.gformshavemenus, before.gformshavemenus);
  EXPECT_EQ(g.gshowmenubuttons, before.gshowmenubuttons);
  EXPECT_EQ(g._tabcommandpos.height, before._tabcommandpos.height);
  // The saved rectangle is used unless it is the one spoiled: then the centred default.
  EXPECT_EQ(g._tabscreenpos.top, std::string(GetParam().key).rfind("_Screen", 0) == 0 ? -1 : 100);
  EXPECT_EQ(g.gcommandfont.name, before.gcommandfont.name);
  EXPECT_EQ(g.gcommandfont.size, before.gcommandfont.size);
  EXPECT_EQ(g.gcommandfont.style, before.gcommandfont.style);
  EXPECT_EQ(g.gcommandfont.color, before.gcommandfont.color);
  // Holds for each bad value: the stored directory is the program directory itself or, where that
  // row is spoiled, one that does not exist, for which the load falls back to the program
  // directory.
  EXPECT_EQ(g.glastuseddir, programDir());
}

INSTANTIATE_TEST_SUITE_P(
    Values, PreferencesBadValue,
    ::testing::Values(BadValue{"DateSet", "GERMAN; QUIT", 0, ""}, BadValue{"DateSet", "&cmd", 0, ""},
                      BadValue{"DateSet", "GREEK", 0, ""}, BadValue{"ANSISet", "MAYBE", 0, ""},
                      BadValue{"CenturySet", "ON QUIT", 0, ""}, BadValue{"SafetySet", "", 0, ""},
                      BadValue{"DeletedSet", "1", 0, ""}, BadValue{"PointSet", ";", 0, ""},
                      BadValue{"PointSet", ",.", 0, ""}, BadValue{"SeparatorSet", "x", 0, ""},
                      BadValue{"HoursSet", "", 13, ""}, BadValue{"RefreshVal", "", 3601, ""},
                      BadValue{"RefreshVal", "", -1, ""}, BadValue{"RefreshVal", "", 2.5, ""},
                      BadValue{"SQLTransProc", "", 3, ""}, BadValue{"ScreenBGColorSave", "", 16777216, ""},
                      BadValue{"ScreenBGColorSave", "", -5, ""}, BadValue{"ODBConlyMenus", "QUIT", 0, ""},
                      BadValue{"FormsHaveMenus", "TRUE", 0, ""}, BadValue{"ShowMenuButtons", "Y", 0, ""},
                      BadValue{"CommandWindowHeight", "", 0, ""}, BadValue{"CommandFontSize", "", 0, ""},
                      BadValue{"CommandFontSize", "", -3, ""}, BadValue{"CommandFontStyle", "X", 0, ""},
                      BadValue{"CommandFontStyle", "", 0, ""}, BadValue{"CommandFontColor", "", 99999999, ""},
                      BadValue{"CommandFontName", "", 0, ""}, BadValue{"_ScreenWidth", "", 100, ""},
                      BadValue{"_ScreenTop", "", 5000, ""}, BadValue{"LastUsedDir", "", 0, "/no/such/dir"},
                      BadValue{"LastUsedDir", "", 0, "QUIT"}));

TEST_F(PreferencesTest, HistoriesAndStatementsThatLookLikeCodeAreRestoredIntoTheirEditorsNeverRun) {
  auto rows = shell::currentPreferenceRows();
  for (auto& r : rows) {
    // These three keys hold free text, so there is no wrong value to refuse. What matters is that
    // the text is only put back into its global, letter by letter.
    if (r.varname == "lastsqlcommand") r.charlong = "DROP TABLE x";
    if (r.varname == "commandhistory") r.charlong = "QUIT\r\nendquillmoss()";
    if (r.varname == "lasttbxscript") r.charlong = "ERASE *.*";
  }
  ASSERT_TRUE(shell::writePreferencesFile(filePath(programDir()), rows));
  bool ran = false;
  shell::dialogTable().add("endquillmoss", [&](const std::string&) { ran = true; });
  shell::loadpreferences(false);
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_FALSE(ran);
  EXPECT_EQ(shell::globals().glastsqlcommand, "DROP TABLE x");
  EXPECT_EQ(shell::globals().gcommandhistory, "QUIT\r\nendquillmoss()");
  EXPECT_EQ(shell::globals().glasttbxscript, "ERASE *.*");
}

TEST_F(PreferencesTest, AMainWindowRectangleOffEveryScreenIsNotUsed) {
  EXPECT_TRUE(shell::usableMainWindowRect({0, 0, 670, 1010}, desk.screens));
  // The part on the screen is 1080 - 1000 = 80 high and 1920 - 1800 = 120 wide, which is enough.
  EXPECT_TRUE(shell::usableMainWindowRect({1000, 1800, 670, 1010}, desk.screens));  // a corner shows
  EXPECT_FALSE(shell::usableMainWindowRect({1070, 1910, 670, 1010}, desk.screens));  // 10 by 10 pixels
  EXPECT_FALSE(shell::usableMainWindowRect({3000, 3000, 670, 1010}, desk.screens));
  // Starts 2000 above the screen and ends at -1330, so no part of it shows.
  EXPECT_FALSE(shell::usableMainWindowRect({-2000, 0, 670, 1010}, desk.screens));
  // Lies on the screen completely and is refused for its height alone, as the next one is for its
  // width: the size is judged apart from the position.
  EXPECT_FALSE(shell::usableMainWindowRect({0, 0, 199, 1010}, desk.screens));
  EXPECT_FALSE(shell::usableMainWindowRect({0, 0, 670, 599}, desk.screens));
  // A second screen to the right.
  EXPECT_TRUE(shell::usableMainWindowRect({100, 2000, 670, 1010}, {{0, 0, 1080, 1920}, {0, 1920, 1080, 1920}}));
  EXPECT_TRUE(shell::usableMainWindowRect({100, 2000, 670, 1010}, {}));  // screens unknown
}

TEST_F(PreferencesTest, ALoadedLastUsedDirectoryThatNoLongerExistsGivesTheProgramDirectory) {
  auto rows = shell::currentPreferenceRows();
  for (auto& r : rows)
    if (r.varname == "lastuseddir") r.charlong = otherDir();
  ASSERT_TRUE(shell::writePreferencesFile(filePath(programDir()), rows));
  shell::loadpreferences(false);
  // The directory exists, so it is taken over and also becomes the working directory.
  EXPECT_EQ(shell::globals().glastuseddir, otherDir());
  EXPECT_EQ(fs::current_path().string() + "/", otherDir());

  // Deletes the present working directory. The second load still works because it takes the file
  // from the program directory, not from the last used one.
  fs::remove_all(m_dir / "other");
  shell::loadpreferences(false);
  EXPECT_EQ(shell::globals().glastuseddir, programDir());
  EXPECT_TRUE(desk.messages.empty());
}

TEST_F(PreferencesTest, LoadedDirectoriesKeepTheirCaseOnACaseSensitiveFileSystem) {
  fs::create_directories(m_dir / "MiXeD case");
  const std::string dir = (m_dir / "MiXeD case").string() + "/";
  save(dir);
  EXPECT_EQ(shell::globals().glastuseddir, dir);
  // Cleared so that the value found below comes from the load and not from the save before it.
  shell::globals().glastuseddir.clear();
  load(dir);
  EXPECT_EQ(shell::globals().glastuseddir, dir);
  EXPECT_EQ(desk.lastMessage(), "Preferences successfully loaded.");
}

// ---- malformed files

struct Malformed {
  const char* name;
  // Spoils the saved file at `path`.
  std::function<void(const std::string& path)> spoil;
  bool refused;  // the "Unable to open" box, nothing applied; otherwise loaded by scanning
};

class PreferencesMalformed : public PreferencesTest, public ::testing::WithParamInterface<Malformed> {};

// Overwrites as many bytes as the new text has, so the length and all later offsets stay as they
// were. The place must lie inside the string. The caller's copy is not touched, because bytes is
// passed by value.
std::string patched(std::string bytes, std::size_t at, const std::string& with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

TEST_P(PreferencesMalformed, NeverReachesTheFatalReport) {
  tabula::Environment::current().dateFormat = tabula::DateFormat::German;
  shell::globals().ggridlines = 0;
  save(programDir());
  const std::string path = filePath(programDir());
  GetParam().spoil(path);
  // Taken after the spoiling, since it is the damaged file that has to stay as it is.
  const auto before = files(path);
  tabula::Environment::current() = tabula::Environment{};
  shell::globals().ggridlines = 3;
  desk.messages.clear();
  shell::loadpreferences(false);
  if (GetParam().refused) {
    ASSERT_EQ(desk.messages.size(), 1u);
    EXPECT_EQ(desk.messages[0].caption, " Load Preferences");
    EXPECT_EQ(desk.messages[0].text, "Unable to open Preferences file:\r\r" + path);
    EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Stop);
    EXPECT_EQ(tabula::Environment::current().dateFormat, tabula::DateFormat::American);
    EXPECT_EQ(shell::globals().ggridlines, 3);
  } else {
    // Without a usable index the rows are found by reading through the table, and the user is told
    // nothing, since all settings could be restored.
    EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
    EXPECT_EQ(tabula::Environment::current().dateFormat, tabula::DateFormat::German);
    EXPECT_EQ(shell::globals().ggridlines, 0);
  }
  if (GetParam().refused) {
    EXPECT_EQ(files(path), before);  // left untouched
    // A save there is refused too, and touches nothing.
    desk.messages.clear();
    // A save does not replace a file it cannot open as a preferences table; it shows the same box
    // as the load, and the user's file keeps every byte.
    save(programDir());
    ASSERT_EQ(desk.messages.size(), 1u);
    EXPECT_EQ(desk.messages[0].caption, " Save Preferences");
    EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Stop);
    EXPECT_EQ(desk.messages[0].text, "Unable to open Preferences file:\r\r" + path);
    EXPECT_EQ(files(path), before);
  }
}

// Puts a readable table with other fields in place of the saved one, so that only the structure is
// wrong. All three old files go first, so no memo or index of the old table is left beside the new
// one. A failed ASSERT in here leaves this helper only; the calling test goes on.
void withFields(const std::string& path, tabula::table::FieldList fields) {
  fs::remove(path);
  fs::remove(tabula::table::companionPath(path, "fpt"));
  fs::remove(tabula::table::companionPath(path, "cdx"));
  auto t = tabula::table::Table::create(path, fields);
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->appendRow({tabula::Value::character("dateset"), tabula::Value::character("GERMAN")}));
  ASSERT_TRUE((*t)->close());
}

using tabula::table::FieldType;
using tabula::table::makeField;

// Damage to the table or memo is refused as a whole; the two index cases load, because an index
// only helps to find rows. The patched row count E8 03 claims 1000 rows where the file holds 53.
// The cut at 100 bytes falls into the third field description, which begins at 96.
INSTANTIATE_TEST_SUITE_P(
    Files, PreferencesMalformed,
    ::testing::Values(
        Malformed{"not a table", [](const std::string& p) { writeAll(p, "no table at all\n"); }, true},
        Malformed{"empty file", [](const std::string& p) { writeAll(p, ""); }, true},
        Malformed{"structure: a fifth field",
                  [](const std::string& p) {
                    // The four expected fields are all correct and come first, so the additional
                    // one alone has to cause the refusal.
                    withFields(p, {makeField("VARNAME", FieldType::Character, 30),
                                   makeField("CHARSHORT", FieldType::Character, 30),
                                   makeField("NUMERIC", FieldType::Numeric, 15, 3),
                                   makeField("CHARLONG", FieldType::Memo), makeField("EXTRA", FieldType::Logical, 1)});
                  },
                  true},
        Malformed{"structure: charshort of width 40",
                  [](const std::string& p) {
                    withFields(p, {makeField("VARNAME", FieldType::Character, 30),
                                   makeField("CHARSHORT", FieldType::Character, 40),
                                   makeField("NUMERIC", FieldType::Numeric, 15, 3),
                                   makeField("CHARLONG", FieldType::Memo)});
                  },
                  true},
        Malformed{"structure: numeric of 2 decimals",
                  [](const std::string& p) {
                    withFields(p, {makeField("VARNAME", FieldType::Character, 30),
                                   makeField("CHARSHORT", FieldType::Character, 30),
                                   makeField("NUMERIC", FieldType::Numeric, 15, 2),
                                   makeField("CHARLONG", FieldType::Memo)});
                  },
                  true},
        Malformed{"damaged header: more rows than the file holds",
                  [](const std::string& p) { writeAll(p, patched(readAll(p), 4, std::string("\xE8\x03", 2))); }, true},
        Malformed{"damaged header: cut in the field list",
                  [](const std::string& p) { writeAll(p, readAll(p).substr(0, 100)); }, true},
        Malformed{"a number field holding letters",
                  [](const std::string& p) {
                    // With a header of 424 bytes the target is 424 + 800 + 61 = 1285. The 800
                    // skips ten records of 80 bytes and 61 is the offset of the number inside a
                    // record; the text below has exactly the 15 characters of the field.
                    const std::string b = readAll(p);
                    // record 11 (HoursSet): its numeric field
                    writeAll(p, patched(b, le16(b, 8) + 10 * 80 + 61, "   ABCDEFGH.XYZ"));
                  },
                  true},
        Malformed{"damaged memo: cut after its header",
                  [](const std::string& p) {
                    const std::string m = tabula::table::companionPath(p, "fpt");
                    // The table still points to texts behind these 512 bytes, the stored directory
                    // among them, so reading such a memo has to fail cleanly.
                    writeAll(m, readAll(m).substr(0, 512));
                  },
                  true},
        Malformed{"memo missing",
                  [](const std::string& p) { fs::remove(tabula::table::companionPath(p, "fpt")); }, true},
        Malformed{"index missing",
                  [](const std::string& p) { fs::remove(tabula::table::companionPath(p, "cdx")); }, false},
        Malformed{"index damaged",
                  [](const std::string& p) {
                    writeAll(tabula::table::companionPath(p, "cdx"), std::string(1024, '\x7F'));
                  },
                  false}),
    [](const ::testing::TestParamInfo<Malformed>& info) {
      // GoogleTest accepts only letters, digits and underscores here, so blanks and colons are
      // replaced. The names have to stay different from each other after that.
      std::string n;
      for (char c : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// ---- a save that fails half way

TEST_F(PreferencesTest, ASaveThatFailsHalfWayLeavesTheOldFilesByteForByte) {
  shell::globals().gcommandhistory = "old history";
  save(programDir());
  const std::string path = filePath(programDir());
  const auto before = files(path);
  // The old history lies in the memo, so an empty memo would make the comparison after the failed
  // save worthless.
  ASSERT_FALSE(before[1].empty());

  // The new table cannot grow past 2 KB: the rows fail part-way.
  shell::globals().gcommandhistory = std::string(4000, 'n');
  desk.messages.clear();
  {
    struct sigaction ignore {}, previous {};
    // Growing a file past the limit raises this signal, which by default ends the process. When it
    // is ignored, the write returns an error instead and the save can report it.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The table needs 424 + 53 * 80 = 4664 bytes, so the limit falls among the rows, after about
    // twenty of them. Only the soft limit is lowered, because it can be raised again without
    // special rights.
    small.rlim_cur = 2048;
    setrlimit(RLIMIT_FSIZE, &small);
    save(programDir());
    // Restored right after the save, as the limit holds for every file this process writes. The
    // limit goes back before the signal handling, so no write can meet it with the default action
    // in force.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
  }
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, " Save Preferences");
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Stop);
  EXPECT_EQ(desk.messages[0].text.rfind("Unable to save Preferences file:\r\r" + path + "\r\r", 0), 0u)
      << desk.messages[0].text;
  // Something has to follow the fixed part and the path, namely the reason; its wording is left
  // open because it depends on the failure.
  EXPECT_GT(desk.messages[0].text.size(), ("Unable to save Preferences file:\r\r" + path + "\r\r").size());
  EXPECT_EQ(files(path), before);
  // Nothing is left beside it, and the old settings still load.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(m_dir / "program"))
    names.push_back(shell::lowerAscii(e.path().filename().string()));
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"quillmoss_preferences.cdx", "quillmoss_preferences.dbf",
                                             "quillmoss_preferences.fpt"}));
  shell::globals().gcommandhistory.clear();
  desk.messages.clear();
  shell::loadpreferences(false);
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_EQ(shell::globals().gcommandhistory, "old history");
}

// A save killed at commit step `step`: the next load finds the old or the new
// settings whole.
class PreferencesKilledSave : public PreferencesTest, public ::testing::WithParamInterface<int> {};

TEST_P(PreferencesKilledSave, LeavesTheOldOrTheNewSettingsWhole) {
  shell::globals().gcommandhistory = "old";
  save(programDir());
  shell::globals().gcommandhistory = "new";
  // The save runs in a child process so that it can be broken off at a chosen point. The child
  // works on its own copy of the globals and of the scripted desktop, but on the same files.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child only, so the load in the parent runs its commit steps undisturbed.
    tabula::table::commitStepHookForTesting() = [](int step) {
      // Leaves at once without running destructors or exit handlers, so nothing staged is tidied
      // up, much as after a kill. The code 7 tells this from a save that ran to its end, which
      // exits with 0.
      if (step == GetParam()) ::_exit(7);
    };
    save(programDir());
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // Cleared because the parent still holds the new text in memory, which would otherwise pass for
  // a loaded one.
  shell::globals().gcommandhistory.clear();
  desk.messages.clear();
  shell::loadpreferences(false);
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  // Before the marker the old files stand; once it is written the commit completes.
  EXPECT_EQ(shell::globals().gcommandhistory, GetParam() == 0 ? "old" : "new");
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator(m_dir / "program")) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 3u);  // nothing staged is left beside the table
}

// One test for each step. A step added to the commit is covered only when its number is listed
// here.
INSTANTIATE_TEST_SUITE_P(Steps, PreferencesKilledSave, ::testing::Values(0, 1, 2, 3));

// ---- start-up

TEST_F(PreferencesTest, StartUpLoadsTheFileSilentlyAndWithoutOneRunsOnTheDefaults) {
  shell::setStartupHook(nullptr);
  // The first start finds no preferences file. That is no error: it returns 0, shows no box and
  // does not create one.
  EXPECT_EQ(shell::quillmoss({}), 0);
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_EQ(shell::globals().gprogramdir, programDir());
  EXPECT_FALSE(fs::exists(filePath(programDir())));

  auto rows = shell::currentPreferenceRows();
  for (auto& r : rows) {
    if (r.varname == "dateset") r.charshort = "GERMAN";
    // A position on the screen, so it passes the rectangle check and the second start places the
    // main window there.
    if (r.varname == "_screentop") r.numeric = 30;
    // A load makes this directory the working directory, so naming the program directory keeps the
    // second start where it began.
    if (r.varname == "lastuseddir") r.charlong = programDir();
  }
  ASSERT_TRUE(shell::writePreferencesFile(filePath(programDir()), rows));
  // Puts the date back to American, so that German can only have come from the file.
  tabula::Environment::current() = tabula::Environment{};
  EXPECT_EQ(shell::quillmoss({}), 0);
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  EXPECT_EQ(tabula::Environment::current().dateFormat, tabula::DateFormat::German);
  EXPECT_EQ(desk.mainWindowRect().top, 30);
}

}  // namespace
