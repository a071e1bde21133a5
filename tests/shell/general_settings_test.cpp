/*
 * Drives the settings dialog the way a user would. A lambda is queued as the user's actions, the
 * dialog is opened with a layout letter, V or O, and the test then compares the process-wide
 * Environment with what the lambda did. The form holds one 1-based button number per row plus the
 * text of the refresh box, and these reach the Environment only through apply. The result of a run
 * says whether apply changed something, so leaving without apply, or applying what was already in
 * force, gives false.
 */
#include "shell/general_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "shell/preferences.h"
#include "shell/shared_routines.h"
#include "shell_fixture.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/table/table.h"

namespace {

namespace fs = std::filesystem;
using shell::GeneralSettings;
using tabula::DateFormat;
using tabula::Environment;

class GeneralSettingsTest : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Comes after the base set-up so that the tests start from the built-in settings whatever the
    // base has done; many expectations below count on those, such as the American date.
    Environment::current() = Environment{};
  }
  void TearDown() override {
    // The Environment is shared by the whole process, so settings left here would leak into the
    // tests that follow.
    Environment::current() = Environment{};
    ShellFixture::TearDown();
  }
  // Runs the dialog with what the user does in it.
  bool run(const std::string& showWhat, std::function<void(GeneralSettings&)> user) {
    // Has to be queued before the call below, because generalsettings opens the form itself and
    // gives back the result of the finished dialog. A lambda that only reads the form is enough;
    // the run still returns.
    desk.onForm<GeneralSettings>(std::move(user));
    return shell::generalsettings(showWhat);
  }
};

TEST_F(GeneralSettingsTest, OpensWithTheCurrentSettingsAsChoicesAndApplyAsTheFocus) {
  Environment& env = Environment::current();
  // These five values all differ from the built-in ones, so a form filled with fixed defaults
  // would fail the checks.
  env.ansi = true;
  env.hours = 24;
  env.point = ',';
  env.separator = '.';
  env.refreshBrowse = 7;
  std::array<int, GeneralSettings::kOptionRows> seen{};
  std::string refresh, caption;
  run("V", [&](GeneralSettings& f) {
    // Copied out by value, so the checks after the run do not depend on the form still existing.
    seen = f.choice;
    refresh = f.txtrefresh;
    caption = f.ccaption;
  });
  // date MDY... American is 9; ANSI on; century off; 24 hours; comma; point; safety on;
  // seconds on; deleted on; exact on; exclusive off.
  EXPECT_EQ(seen, (std::array<int, 11>{9, 1, 2, 2, 1, 2, 1, 1, 1, 1, 2}));
  EXPECT_EQ(refresh, "7");
  EXPECT_EQ(caption, " Settings");
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].className, "frmGeneralSettings");
  EXPECT_EQ(desk.forms[0].caption, " Settings");
  EXPECT_GE(desk.endWaits, 1);
}

TEST_F(GeneralSettingsTest, EveryDateFormatHasItsButtonAndEveryButtonItsFormat) {
  // The position plus one is the button number: German at index 9 is button 10, the number the
  // other tests choose.
  const DateFormat order[] = {DateFormat::Ansi,   DateFormat::Dmy,    DateFormat::Mdy,     DateFormat::Ymd,
                              DateFormat::British, DateFormat::French, DateFormat::Japan,   DateFormat::Usa,
                              DateFormat::American, DateFormat::German, DateFormat::Italian};
  // Several formats share a tip, for instance Dmy, British and French, so a tip alone does not
  // identify its button.
  const char* tips[] = {" yy.mm.dd ", " dd/mm/yy ", " mm/dd/yy ", " yy/mm/dd ", " dd/mm/yy ", " dd/mm/yy ",
                        " yy/mm/dd ", " mm-dd-yy ", " mm/dd/yy ", " dd.mm.yy ", " dd-mm-yy "};
  const auto captions = GeneralSettings::rowCaptions(GeneralSettings::Date);
  ASSERT_EQ(captions.size(), 11u);
  for (int i = 0; i < 11; ++i) {
    // A fresh Environment for each direction: the first turns a format into a button number, the
    // second turns the number back into the format.
    Environment env;
    env.dateFormat = order[i];
    EXPECT_EQ(shell::choiceOf(env, GeneralSettings::Date), i + 1);
    Environment other;
    shell::applyChoice(other, GeneralSettings::Date, i + 1);
    EXPECT_EQ(other.dateFormat, order[i]);
    EXPECT_EQ(GeneralSettings::dateToolTip(i + 1), std::string(tips[i]));
    // The caption names the format.
    std::string name = tabula::dateFormatName(order[i]);
    std::string caption = shell::alltrim(captions[i]);
    // Captions are padded and in mixed case while format names are in capitals, so both
    // differences are removed first. The cast to unsigned char is needed because toupper is
    // undefined for negative char values.
    for (char& c : caption) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(caption, name);
  }
  EXPECT_EQ(captions[8], " American ");
  EXPECT_EQ(GeneralSettings::rowCaptions(GeneralSettings::Point),
            (std::vector<std::string>{" Comma  ", " Point "}));
  EXPECT_EQ(GeneralSettings::rowCaptions(GeneralSettings::Hours), (std::vector<std::string>{" 12 ", " 24 "}));
  EXPECT_EQ(GeneralSettings::rowCaptions(GeneralSettings::Exact), (std::vector<std::string>{" ON  ", " OFF "}));
}

TEST_F(GeneralSettingsTest, ExitReturnsFalseAndChangesNothingEvenAfterChoicesWereChanged) {
  const Environment before = Environment::current();
  EXPECT_FALSE(run("V", [](GeneralSettings& f) {
    // Date 10, exact 2 and the interval 30 each differ from the settings in force, so a leak of a
    // single one would break the comparison below.
    f.choice[GeneralSettings::Date] = 10;
    f.choice[GeneralSettings::Exact] = 2;
    f.setRefreshText("30");
    f.cmdcancel();
  }));
  EXPECT_TRUE(Environment::current() == before);
}

TEST_F(GeneralSettingsTest, ApplyWithoutAChangeIsFalseAndOnlyTheRefreshIntervalChangesWhenOnlyItWasEdited) {
  const Environment before = Environment::current();
  // False although apply was pressed: the result reports a change of settings, not the button that
  // closed the dialog.
  EXPECT_FALSE(run("V", [](GeneralSettings& f) { f.cmdapply(); }));
  EXPECT_TRUE(Environment::current() == before);

  EXPECT_TRUE(run("V", [](GeneralSettings& f) {
    f.setRefreshText("5");
    f.cmdapply();
  }));
  // Takes the old state and replaces one member, so that the comparison of whole objects also
  // proves that the other settings stood still.
  Environment expected = before;
  expected.refreshBrowse = 5;
  EXPECT_TRUE(Environment::current() == expected);
}

TEST_F(GeneralSettingsTest, TheRefreshBoxTakesDigitsOnlyAndAValuePastTheLimitKeepsTheOldOne) {
  GeneralSettings f(false, "V");
  // Other characters are dropped and do not spoil the rest: the digits 1, 2 and 3 remain. Of a
  // longer number the first four digits are kept, so 123456 becomes 1234.
  f.setRefreshText("1a2-3.");
  EXPECT_EQ(f.txtrefresh, "123");
  f.setRefreshText("123456");
  EXPECT_EQ(f.txtrefresh, "1234");

  Environment::current().refreshBrowse = 10;
  EXPECT_FALSE(run("V", [](GeneralSettings& g) {
    // Has four digits, so the length of the box does not stop it, but it is one above the largest
    // accepted interval, 3600. The old 10 stays, and as nothing else changed the result is false.
    g.setRefreshText("3601");
    g.cmdapply();
  }));
  EXPECT_EQ(Environment::current().refreshBrowse, 10);
  EXPECT_TRUE(run("V", [](GeneralSettings& g) {
    g.setRefreshText("3600");
    g.cmdapply();
  }));
  EXPECT_EQ(Environment::current().refreshBrowse, 3600);
  EXPECT_TRUE(run("V", [](GeneralSettings& g) {
    // An empty box counts as 0, which differs from the 3600 set just before and so is reported as
    // a change.
    g.setRefreshText("");
    g.cmdapply();
  }));
  EXPECT_EQ(Environment::current().refreshBrowse, 0);
}

TEST_F(GeneralSettingsTest, EveryRowAppliesItsChoice) {
  EXPECT_TRUE(run("V", [](GeneralSettings& f) {
    // In row order: German, ANSI on, century on, 24 hours, comma, point, then safety, seconds,
    // deleted and exact off, and exclusive on. Each differs from the built-in setting, so a row
    // that is not applied shows up.
    f.choice = {10, 1, 1, 2, 1, 2, 2, 2, 2, 2, 1};
    f.cmdapply();
  }));
  const Environment& env = Environment::current();
  EXPECT_EQ(env.dateFormat, DateFormat::German);
  EXPECT_TRUE(env.ansi);
  EXPECT_TRUE(env.century);
  EXPECT_EQ(env.hours, 24);
  EXPECT_EQ(env.point, ',');
  EXPECT_EQ(env.separator, '.');
  EXPECT_FALSE(env.safety);
  EXPECT_FALSE(env.seconds);
  EXPECT_FALSE(env.deleted);
  EXPECT_FALSE(env.exact);
  EXPECT_TRUE(env.exclusive);
}

TEST_F(GeneralSettingsTest, TheSettingsShowInTheDatesAndNumbersOfLaterDialogs) {
  const tabula::Date d = tabula::dateFromYmd(2026, 12, 24);
  EXPECT_EQ(tabula::formatDate(d), "12/24/26");
  EXPECT_TRUE(run("V", [](GeneralSettings& f) {
    f.choice[GeneralSettings::Date] = 10;     // German
    f.choice[GeneralSettings::Century] = 1;   // on
    // Point and separator are swapped together; with only one of them changed both would be the
    // same character.
    f.choice[GeneralSettings::Point] = 1;     // comma
    f.choice[GeneralSettings::Separator] = 2; // point
    f.cmdapply();
  }));
  EXPECT_EQ(tabula::formatDate(d), "24.12.2026");
  // The mask keeps its own notation, comma for groups and point for decimals. The settings only
  // decide which characters are written, so 1234567.5 comes out with points between groups and a
  // decimal comma.
  EXPECT_EQ(tabula::formatMask(1234567.5, "9,999,999.99"), "1.234.567,50");
  // A later dialog opens with them as its choices.
  std::array<int, GeneralSettings::kOptionRows> seen{};
  run("V", [&](GeneralSettings& f) { seen = f.choice; });
  EXPECT_EQ(seen[GeneralSettings::Date], 10);
  EXPECT_EQ(seen[GeneralSettings::Century], 1);
}

TEST_F(GeneralSettingsTest, TheOdbcOnlyLayoutAppliesOnlyTheGeneralGroup) {
  const Environment before = Environment::current();
  int full = 0, reduced = 0;
  EXPECT_TRUE(run("O", [&](GeneralSettings& f) {
    EXPECT_TRUE(f.odbcOnly());
    full = f.heights().full;
    reduced = f.heights().reduced;
    // All rows and the refresh text are changed, but in this layout deleted, exact, exclusive and
    // the refresh interval must keep the values remembered in before.
    f.choice = {10, 1, 1, 2, 1, 2, 2, 2, 2, 2, 1};
    f.setRefreshText("99");
    f.cmdapply();
  }));
  EXPECT_EQ(full, 345);
  EXPECT_EQ(reduced, 300);
  const Environment& env = Environment::current();
  EXPECT_EQ(env.dateFormat, DateFormat::German);
  EXPECT_FALSE(env.seconds);
  EXPECT_EQ(env.deleted, before.deleted);
  EXPECT_EQ(env.exact, before.exact);
  EXPECT_EQ(env.exclusive, before.exclusive);
  EXPECT_EQ(env.refreshBrowse, before.refreshBrowse);

  // Only platform rows changed: nothing applied, so no change reported.
  EXPECT_FALSE(run("O", [](GeneralSettings& f) {
    // Deleted is on, button 1, so 2 is a real change in the form and false can only mean that the
    // row was passed over.
    f.choice[GeneralSettings::Deleted] = 2;
    f.setRefreshText("5");
    f.cmdapply();
  }));
  EXPECT_EQ(Environment::current().deleted, before.deleted);
  GeneralSettings v(false, "V");
  EXPECT_EQ(v.heights().full, 480);
  EXPECT_EQ(v.heights().reduced, 440);
}

TEST_F(GeneralSettingsTest, TheMenuVariantHasTheActionsPadWithSaveApplyAndExit) {
  // Set before the run because the form is created inside it. With them the dialog opens as its
  // menu variant, seen below by the class name ending in M.
  shell::globals().gformshavemenus = true;
  shell::globals().gshowmenubuttons = true;
  std::vector<std::string> pads, bars;
  run("V", [&](GeneralSettings& f) {
    const shell::MenuBarItems menu = f.formMenu();
    for (const auto& p : menu) pads.push_back(p.prompt);
    for (const auto& b : menu[1].popup) bars.push_back(b.separator ? "-" : b.prompt);
    menu[1].popup[2].action();  // Apply
  });
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].className, "frmGeneralSettingsM");
  EXPECT_EQ(pads, (std::vector<std::string>{"Show Buttons", "Actions", "Exit"}));
  EXPECT_EQ(bars, (std::vector<std::string>{" \\<Save ", "-", " \\<Apply", " \\<Exit "}));
}

TEST_F(GeneralSettingsTest, SaveStoresTheSettingsInEffectNotTheUnappliedChoicesAndTheDialogStaysOpen) {
  // The preferences table carries an index, so the index support must be registered before the
  // table is written and reopened.
  tabula::cdx::registerCompoundIndex();
  const fs::path dir = fs::temp_directory_path() / ("qm_settings_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A save makes the picked directory the working directory, so the old one is remembered here and
  // restored before the picked one is deleted.
  const fs::path previous = fs::current_path();
  desk.answerPicker(dir.string() + "/");
  bool openAfterSave = false;
  EXPECT_FALSE(run("V", [&](GeneralSettings& f) {
    f.choice[GeneralSettings::Date] = 10;
    f.cmdsave();
    // Read between save and cancel, since cancel ends the dialog.
    openAfterSave = !f.released();
    f.cmdcancel();
  }));
  EXPECT_TRUE(openAfterSave);
  EXPECT_EQ(desk.lastMessage(), "Preferences successfully saved.");
  auto t = tabula::table::Table::open((dir / shell::kPreferencesFile).string());
  ASSERT_TRUE(t);
  // Records count from 1 and fields from 0, so this is the short text of the date row. The choice
  // of button 10 was never applied; had it been stored, the text would be GERMAN.
  EXPECT_EQ(shell::alltrim((*t)->value(1, 1)->text()), "AMERICAN");
  (void)(*t)->close();
  fs::current_path(previous);
  fs::remove_all(dir);
}

TEST_F(GeneralSettingsTest, TheMainMenuBarRunsTheDialogInTheLayoutOfTheMode) {
  for (bool odbcOnly : {false, true}) {
    shell::globals().godbconly = odbcOnly;
    const shell::MainMenuModel m = shell::buildMainMenuModel(shell::MenuLanguage::English);
    ASSERT_TRUE(m.pads[0].popup[2].isEnabled());
    std::string shown;
    // Item 2 of the first pad is Settings, as separators count in the index. Its action passes the
    // layout letter of the mode, which the form keeps in cshowwhat.
    desk.onForm<GeneralSettings>([&](GeneralSettings& f) { shown = f.cshowwhat; });
    m.pads[0].popup[2].action();
    EXPECT_EQ(shown, odbcOnly ? "O" : "V");
    EXPECT_TRUE(m.pads[0].popup[10].isEnabled());  // Save Preferences
    EXPECT_TRUE(m.pads[0].popup[11].isEnabled());  // Load Preferences
  }
}

}  // namespace
