// The scratch pad headless: its text between openings, F7 while open, the
// Finnish bars, and the menu state found at opening.

#include "console/scratchpad.h"
#include "session_test_support.h"
#include "shell/menu_loop.h"

namespace {

using console::ScratchWindow;
using consoletest::ConsoleTest;

// The base fixture's SetUp must run first, since it gives the test its directory and fresh
// globals. The hot key is then turned on here, so a test starts with F7 working whatever an
// earlier one left.
class ScratchpadTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    shell::setScratchpadHotKey(true);
  }
};

TEST_F(ScratchpadTest, TextIsKeptTrimmedOfBlanksBetweenOpenings) {
  desk.onForm<ScratchWindow>([](ScratchWindow& w) {
    EXPECT_EQ(w.edtscratch, "");
    EXPECT_EQ(w.ccaption, "Scratch Pad");
    // Blanks at both ends, and a tab before the last two, show where the trimming stops. The two
    // leading and two trailing spaces go, while the tab ends the trim from the right and so keeps
    // itself and the space before it.
    w.edtscratch = "  notes\r\nmore \t  ";
  });
  console::scratchpad();
  EXPECT_EQ(shell::globals().gscratchhistory, "notes\r\nmore \t");
  // The second opening has to start from the stored text, not from an empty box.
  desk.onForm<ScratchWindow>([](ScratchWindow& w) { EXPECT_EQ(w.edtscratch, "notes\r\nmore \t"); });
  console::scratchpad();
  ASSERT_EQ(desk.forms.size(), 2u);
  EXPECT_EQ(desk.forms[0].className, "frmScratchWindow");
}

TEST_F(ScratchpadTest, F7DoesNothingWhileItIsOpenAndWorksAgainAfterwards) {
  int opened = 0;
  // The hot key opens the pad through the dialog table's "scratchpad" entry. The entry captures
  // the local counter by reference, so it is removed again before the test returns.
  shell::dialogTable().add("scratchpad", [&](const std::string&) {
    ++opened;
    console::scratchpad();
  });
  // F7 is pressed from inside the open pad. If the key still worked there, the counter would reach
  // 2 and a second form would be recorded.
  desk.onForm<ScratchWindow>([](ScratchWindow&) {
    EXPECT_FALSE(shell::scratchpadHotKey());
    shell::runScratchpadHotKey();
  });
  shell::runScratchpadHotKey();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(desk.forms.size(), 1u);
  EXPECT_TRUE(shell::scratchpadHotKey());
  shell::dialogTable().remove("scratchpad");
}

TEST_F(ScratchpadTest, ClearingEmptiesTheTextThatIsThenStored) {
  shell::globals().gscratchhistory = "old notes";
  desk.onForm<ScratchWindow>([](ScratchWindow& w) {
    const auto& bars = console::scratchContextBars();
    // A failed ASSERT leaves just this lambda, which is enough to keep bars[6] from being read out
    // of range.
    ASSERT_EQ(bars.size(), 9u);
    EXPECT_EQ(bars[6].prompt, "Tyhjennä ScratchPad ");
    w.editCommand(bars[6].command);
    EXPECT_EQ(w.edtscratch, "");
  });
  console::scratchpad();
  EXPECT_EQ(shell::globals().gscratchhistory, "");
}

TEST_F(ScratchpadTest, ClosingPutsBackTheMenuStateFoundAtOpeningAndKeepsThePlace) {
  for (bool enabled : {false, true}) {
    shell::globals().gmenusenabled = enabled;
    desk.onForm<ScratchWindow>([](ScratchWindow& w) {
      EXPECT_FALSE(shell::globals().gmenusenabled);
      w.place = {30, 20, 150, 300};
    });
    console::scratchpad();
    EXPECT_EQ(shell::globals().gmenusenabled, enabled);
  }
  const auto& p = shell::globals()._tabscratchpos;
  EXPECT_EQ(p.top, 30);
  EXPECT_EQ(p.left, 20);
  EXPECT_EQ(p.height, 150);
  EXPECT_EQ(p.width, 300);
  // A remembered place above the main window or over its menu bar goes to
  // the default one, below the menu bar at the right of the output area.
  for (int top : {-5, 0, testsupport::ScriptedDesktop::kMenuBarHeight - 1}) {
    shell::globals()._tabscratchpos = {top, 20, 150, 300};
    desk.onForm<ScratchWindow>([](ScratchWindow& w) {
      EXPECT_EQ(w.place.top, testsupport::ScriptedDesktop::kMenuBarHeight + 10);
      EXPECT_EQ(w.place.left, 1010 - 300 - 10);
      EXPECT_EQ(w.place.height, 150);
    });
    console::scratchpad();
  }
}

TEST_F(ScratchpadTest, TheMenuVariantHasMuokkaaAndPoistuOnly) {
  shell::globals().gformshavemenus = true;
  ScratchWindow w(true);
  const auto bar = w.formMenu();
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0].prompt, "Muokkaa");
  std::vector<std::string> prompts;
  // Prompts are compared with their padding blanks, and a separator is written as "-" so that its
  // place in the popup is checked too.
  for (const auto& b : bar[0].popup) prompts.push_back(b.separator ? "-" : b.prompt);
  EXPECT_EQ(prompts, (std::vector<std::string>{"Cut             ", "Copy            ", "Paste           ", "-",
                                               "Undo            ", "-", "Clear ScratchPad ", "-",
                                               "Select All      "}));
  EXPECT_EQ(bar[1].prompt, "Poistu");
  // Poistu releases the window. The window built with false has an empty menu even though
  // gformshavemenus is set.
  bar[1].action();
  EXPECT_TRUE(w.released());
  EXPECT_TRUE(ScratchWindow(false).formMenu().empty());
}

}  // namespace
