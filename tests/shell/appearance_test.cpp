/*
 * Checks how colours and fonts picked by the user reach the shell's globals. A test queues picker
 * answers on `desk`, runs the command or works the font form directly, then compares the globals
 * and the recorded pickers. The font form edits working copies, which Apply copies to the globals
 * for ticked rows; leaving by Exit drops them. The background colour takes effect at once and is
 * then saved from the window itself.
 */
#include "shell/appearance.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using shell::WindowsFontProperties;

class BackgroundColorTest : public shelltest::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    desk.setMainWindowBackColor(shell::globals().gscreenbackcolor);
  }
};

TEST_F(BackgroundColorTest, ChosenColourBecomesTheBackgroundAndIsSavedFromThere) {
  desk.answerColor(0x00FF00);
  shell::setdesktopbackgroundcolor();
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].kind, testsupport::PickerKind::Color);
  EXPECT_EQ(desk.pickers[0].initialColor, 0);  // black preselected
  EXPECT_EQ(desk.mainWindowBackColor(), 0x00FF00);
  EXPECT_EQ(shell::globals().gscreenbgcolorsave, 0x00FF00);
}

TEST_F(BackgroundColorTest, BlackRestoresTheDefaultBlueGreen) {
  // A colour other than the default is shown first, so the test can see it being replaced.
  desk.setMainWindowBackColor(0x123456);
  desk.answerColor(0);
  shell::setdesktopbackgroundcolor();
  // Red is the low byte, then green, then blue: 40, 121 and 155 give 0x9B7928. Black is thus an
  // answer that asks for the default and cannot itself become the background.
  EXPECT_EQ(desk.mainWindowBackColor(), 40 + 121 * 256 + 155 * 65536);
  EXPECT_EQ(shell::globals().gscreenbgcolorsave, desk.mainWindowBackColor());
}

TEST_F(BackgroundColorTest, CancelKeepsTheColourShownAndSavesThat) {
  desk.setMainWindowBackColor(0x123456);
  // The value 1 differs from the colour shown, so the match below proves that the save also
  // happens after a cancel.
  shell::globals().gscreenbgcolorsave = 1;
  desk.cancelPicker();
  shell::setdesktopbackgroundcolor();
  EXPECT_EQ(desk.mainWindowBackColor(), 0x123456);
  EXPECT_EQ(shell::globals().gscreenbgcolorsave, 0x123456);
}

class FontPropertiesTest : public shelltest::ShellFixture {};

TEST_F(FontPropertiesTest, ApplyWithOnlyScratchPadTickedChangesOnlyTheScratchPadFont) {
  // A font answer is one string of name, size and style letters; the colour comes from a second
  // picker.
  desk.answerPicker("Arial,14,BI");
  desk.answerColor(255);
  desk.onForm<WindowsFontProperties>([](WindowsFontProperties& f) {
    // Apply stays disabled until a row is ticked, and a row's own buttons follow that row's tick.
    EXPECT_FALSE(f.applyEnabled());
    f.setTicked(WindowsFontProperties::Scratch, true);
    EXPECT_TRUE(f.applyEnabled());
    EXPECT_TRUE(f.rowButtonsEnabled(WindowsFontProperties::Scratch));
    EXPECT_FALSE(f.rowButtonsEnabled(WindowsFontProperties::Command));
    f.cmdStyle(WindowsFontProperties::Scratch);
    f.cmdColor(WindowsFontProperties::Scratch);
    f.cmdApply();
  });
  shell::windowsfontproperties();
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].className, "frmWindowsFontProperties");
  EXPECT_EQ(desk.forms[0].caption, "Font Atributes For Editing Windows Text");
  const auto& g = shell::globals();
  EXPECT_EQ(g.gscratchfont.name, "Arial");
  EXPECT_EQ(g.gscratchfont.size, 14);
  EXPECT_EQ(g.gscratchfont.style, "BI");
  EXPECT_TRUE(g.gscratchfont.bold);
  EXPECT_TRUE(g.gscratchfont.italic);
  EXPECT_EQ(g.gscratchfont.color, 255);
  EXPECT_EQ(g.gcommandfont.name, "Courier New");
  EXPECT_EQ(g.gexecscrfont.name, "Courier New");
  ASSERT_EQ(desk.pickers.size(), 2u);
  // The picker opens with the row's current font, here Courier New, 10, N.
  EXPECT_EQ(desk.pickers[0].initialFont.name, "Courier New");
  EXPECT_EQ(desk.pickers[0].initialFont.size, 10);
  EXPECT_EQ(desk.pickers[0].initialFont.style, "N");
  EXPECT_EQ(desk.pickers[1].initialColor, 0);
}

TEST_F(FontPropertiesTest, RowUntickedBeforeApplyKeepsItsFonts) {
  desk.answerPicker("Arial,14,B");
  desk.onForm<WindowsFontProperties>([](WindowsFontProperties& f) {
    f.setTicked(WindowsFontProperties::Command, true);
    // The second row stays ticked, so Apply still has a row to work on after Command is unticked.
    // The Arial chosen for Command stays behind in its working copy.
    f.setTicked(WindowsFontProperties::ExecScr, true);
    f.cmdStyle(WindowsFontProperties::Command);
    f.setTicked(WindowsFontProperties::Command, false);
    f.cmdApply();
  });
  shell::windowsfontproperties();
  EXPECT_EQ(shell::globals().gcommandfont.name, "Courier New");
}

TEST_F(FontPropertiesTest, ExitAppliesNothing) {
  desk.answerPicker("Arial,14,B");
  desk.onForm<WindowsFontProperties>([](WindowsFontProperties& f) {
    f.setTicked(WindowsFontProperties::Command, true);
    // Choosing a style changes the working copy alone, so leaving without Apply has nothing to
    // undo in the globals.
    f.cmdStyle(WindowsFontProperties::Command);
    f.cmdcancel();
  });
  shell::windowsfontproperties();
  EXPECT_EQ(shell::globals().gcommandfont.name, "Courier New");
  EXPECT_EQ(shell::globals().gcommandfont.size, 10);
}

// One raw picker answer and the values the scratch row must hold after parsing it; for a rejected
// answer these are the starting values.
struct FontAnswer {
  std::string answer;
  std::string name;
  int size;
  std::string style;
  bool bold, italic;
};

class ParseFontProperties : public shelltest::ShellFixture, public ::testing::WithParamInterface<FontAnswer> {};

TEST_P(ParseFontProperties, StoresNameSizeStyleBoldItalicAndKeepsTheColour) {
  WindowsFontProperties f(false);
  // Index 1 is the row that "SCRATCH" selects. The arbitrary 77 shows that a font answer, which
  // carries no colour, leaves the colour as it was.
  f.working[1].color = 77;
  desk.answerPicker(GetParam().answer);
  f.parsefontproperties("SCRATCH");
  const auto& w = f.working[1];
  EXPECT_EQ(w.name, GetParam().name);
  EXPECT_EQ(w.size, GetParam().size);
  EXPECT_EQ(w.style, GetParam().style);
  EXPECT_EQ(w.bold, GetParam().bold);
  EXPECT_EQ(w.italic, GetParam().italic);
  EXPECT_EQ(w.color, 77);
}

// A lower-case style is stored in capitals: "i" becomes "I" with italic set and bold clear. A size
// that is not a number rejects the whole answer, so "Arial,big,B" does not even change the name.
INSTANTIATE_TEST_SUITE_P(
    Answers, ParseFontProperties,
    ::testing::Values(FontAnswer{"Courier New,10,BI", "Courier New", 10, "BI", true, true},
                      FontAnswer{"Arial,12,i", "Arial", 12, "I", false, true},
                      FontAnswer{"Times New Roman,9,N", "Times New Roman", 9, "N", false, false},
                      // cancelled, or not a font answer: unchanged
                      FontAnswer{"", "Courier New", 10, "N", false, false},
                      FontAnswer{"Arial,big,B", "Courier New", 10, "N", false, false}));

TEST_F(FontPropertiesTest, UnknownRowOpensNoPicker) {
  WindowsFontProperties f(false);
  f.parsefontproperties("Console");
  EXPECT_TRUE(desk.pickers.empty());
}

TEST_F(FontPropertiesTest, MenuVariantPadsFollowTheButtonsAndApply) {
  auto& g = shell::globals();
  g.gformshavemenus = true;
  WindowsFontProperties f(true);
  EXPECT_EQ(f.className(), "frmWindowsFontPropertiesM");
  // The pads are fetched once, before the row is ticked, yet isEnabled() reflects the tick: it
  // asks for the state at the time of the call.
  auto pads = f.formMenu();
  ASSERT_EQ(pads.size(), 3u);
  EXPECT_EQ(pads[0].prompt, "Hide Buttons");
  EXPECT_EQ(pads[1].prompt, "Apply");
  EXPECT_EQ(pads[2].prompt, "Exit");
  EXPECT_FALSE(pads[1].isEnabled());
  f.setTicked(0, true);
  EXPECT_TRUE(pads[1].isEnabled());
  EXPECT_EQ(f.formHeight(), 165);
  pads[0].action();  // showhidebuttons
  // The flag turns true when the buttons are hidden, not when they are shown: the height falls by
  // 45 from 165 to 120 and the pad now offers to show them.
  EXPECT_TRUE(g.gshowmenubuttons);
  EXPECT_EQ(f.formHeight(), 120);
  EXPECT_EQ(f.formMenu()[0].prompt, "Show Buttons");
  // The button variant always has its full height.
  WindowsFontProperties b(false);
  EXPECT_EQ(b.formHeight(), 165);
  EXPECT_TRUE(b.formMenu().empty());
}

}  // namespace
