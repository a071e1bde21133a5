// The statement-sequence window headless: Execute with compile and run
// errors, the temporary files, Last/Save/Load, the user's SAFETY.

#include <stdexcept>

#include "console/exec_script.h"
#include "session_test_support.h"
#include "shell/error_file_viewer.h"

namespace {

using console::ExecScript;
using consoletest::ConsoleTest;
namespace fs = std::filesystem;
using shell::MessageIcon;

// Adds to the session fixture the clean-up of the temporary name source and a one-call way to
// execute a text.
class ExecScriptTest : public ConsoleTest {
 protected:
  void TearDown() override {
    // The source is shared by the whole process, and a test's lambda may refer to that test's
    // local variables. It must be gone before the next test asks for a name.
    console::setTempNameSource({});
    ConsoleTest::TearDown();
  }
  // Executes `text` in a window of its own.
  void execute(const std::string& text) {
    ExecScript w(false);
    w.edttbxscript = text;
    w.cmdexecscript();
  }
};

TEST_F(ExecScriptTest, AnEmptySequenceIsRefused) {
  ExecScript w(false);
  // The initial single blank counts as empty, so both Execute and Save refuse it.
  EXPECT_EQ(w.edttbxscript, " ");
  w.cmdexecscript();
  w.cmdsavescript();
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].caption, " Execute Script");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  EXPECT_EQ(desk.messages[0].text, "There are no TBX Statements Sequence to be executed.");
  EXPECT_EQ(desk.messages[1].text, "There are no TBX Statements Sequence to be saved.");
  // The refusal comes before any file name is asked for.
  EXPECT_TRUE(desk.pickers.empty());
  EXPECT_FALSE(w.cmdlastscriptEnabled);
}

TEST_F(ExecScriptTest, ASyntaxErrorShowsTheListingAndLeavesNoFileOfTheRoot) {
  std::string shownText;
  // Runs while the error window is up, the one moment when the listing file can be seen on disk.
  // The text is copied out for the checks that follow after the window has gone.
  desk.onForm<shell::ErrorFile>([&](shell::ErrorFile& f) {
    shownText = f.text;
    EXPECT_FALSE(tempFiles().empty());  // the listing exists while it is shown
  });
  execute("? \"one\"\nIF .T.\n? \"two\"");
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].className, "frmErrorFile");
  EXPECT_EQ(desk.forms[0].caption, "Script Errors");
  EXPECT_NE(shownText.find("2"), std::string::npos) << shownText;
  EXPECT_TRUE(desk.output.empty());  // nothing ran
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(ExecScriptTest, ARunErrorShowsOneBoxAndTheNextStatementStillRuns) {
  execute("? \"first\"\nx = 1 / 0\n? \"third\"");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, " Execute Script");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  // Compared in full, including the two blanks before "script" and the carriage returns that break
  // the lines.
  EXPECT_EQ(desk.messages[0].text, "Error processing program  script.\r\rDivision by zero.");
  EXPECT_NE(desk.output.find("third"), std::string::npos);
  EXPECT_TRUE(tempFiles().empty());
  // A sequence is remembered even when one of its statements failed.
  EXPECT_EQ(shell::globals().glasttbxscript, "? \"first\"\nx = 1 / 0\n? \"third\"");
}

TEST_F(ExecScriptTest, LastScriptIsEnabledByTheFirstExecuteOrByARememberedSequence) {
  {
    ExecScript w(false);
    EXPECT_FALSE(w.cmdlastscriptEnabled);
    // Blanks at both ends are cut before the text is remembered: "  ? 1  " becomes "? 1".
    w.edttbxscript = "  ? 1  ";
    w.cmdexecscript();
    EXPECT_TRUE(w.cmdlastscriptEnabled);
    EXPECT_EQ(shell::globals().glasttbxscript, "? 1");
    // Clear empties the window and gusertbxscript but leaves glasttbxscript, which is what lets
    // Last Script bring the text back.
    w.cmdclear();
    EXPECT_EQ(w.edttbxscript, "");
    EXPECT_EQ(shell::globals().gusertbxscript, "");
    w.cmdlastscript();
    EXPECT_EQ(w.edttbxscript, "? 1");
  }
  // The first window is gone, so this one can know of the earlier run through glasttbxscript
  // alone.
  ExecScript later(false);
  EXPECT_TRUE(later.cmdlastscriptEnabled);
  later.ccaption.clear();
  shell::globals().gformshavemenus = true;
  ExecScript menu(true);
  const auto bar = menu.formMenu();
  ASSERT_EQ(bar.size(), 4u);
  EXPECT_EQ(bar[1].prompt, "Actions");
  std::vector<std::string> prompts;
  // The prompts are padded with blanks to twelve characters, and separators are written as "-".
  // Counting those, index 4 is Last Script.
  for (const auto& b : bar[1].popup) prompts.push_back(b.separator ? "-" : b.prompt);
  EXPECT_EQ(prompts, (std::vector<std::string>{"Execute     ", "-", "Load Script ", "Save Script ", "Last Script ",
                                               "Clear       ", "-", "Exit        "}));
  EXPECT_TRUE(bar[1].popup[4].isEnabled());
  // The bar was built before this change. Its entry still follows, because isEnabled looks at the
  // window's flag when it is asked.
  menu.cmdlastscriptEnabled = false;
  EXPECT_FALSE(bar[1].popup[4].isEnabled());
  EXPECT_EQ(bar[2].prompt, "Execute");
  EXPECT_EQ(bar[3].prompt, "Exit");
}

TEST_F(ExecScriptTest, SavingTwiceOffersTheFirstNameTheSecondTime) {
  ExecScript w(false);
  w.edttbxscript = "? 1\r\n? 2\r\n";
  desk.answerPicker(path("first.prg"));
  w.cmdsavescript();
  desk.answerPicker(path("second.prg"));
  w.cmdsavescript();
  ASSERT_EQ(desk.pickers.size(), 2u);
  EXPECT_EQ(desk.pickers[0].prompt, "Name");
  EXPECT_EQ(desk.pickers[0].extensions, "prg");
  EXPECT_EQ(desk.pickers[0].defaultName, "");
  // Each save leaves its name as the proposal for the next one in the same window.
  EXPECT_EQ(desk.pickers[1].defaultName, path("first.prg"));
  // Trimmed of blanks only: the line ends stay.
  w.edttbxscript = "  ? 1\r\n? 2\r\n  ";
  desk.answerPicker(path("third.prg"));
  w.cmdsavescript();
  EXPECT_EQ(desk.pickers[2].defaultName, path("second.prg"));
  EXPECT_EQ(readFile(path("first.prg")), "? 1\r\n? 2\r\n");
  EXPECT_EQ(readFile(path("third.prg")), "? 1\r\n? 2\r\n");

  desk.answerPicker(path("first.prg"));
  w.cmdclear();
  w.cmdloadscript();
  // Load keeps the line ends of the file and puts the text both in the window and in
  // gusertbxscript.
  EXPECT_EQ(w.edttbxscript, "? 1\r\n? 2\r\n");
  EXPECT_EQ(shell::globals().gusertbxscript, "? 1\r\n? 2\r\n");
  EXPECT_EQ(desk.pickers.back().title, "Load Script");
  EXPECT_EQ(desk.pickers.back().filter, "Script (*.prg)");
  EXPECT_EQ(desk.pickers.back().buttonText, "OK");
}

TEST_F(ExecScriptTest, ATakenNameIsPassedOverAndLeftAlone) {
  { std::ofstream(path("tmp/AAAAAAAAA.TMP")) << "someone else's"; }
  int calls = 0;
  // The first name offered exists already, so a second must be asked for. Two calls in all show
  // that one free name is enough for the whole run.
  console::setTempNameSource([&] { return ++calls == 1 ? std::string("AAAAAAAAA") : std::string("BBBBBBBBB"); });
  execute("? \"ran\"");
  EXPECT_EQ(calls, 2);
  EXPECT_NE(desk.output.find("ran"), std::string::npos);
  // The run's own files are gone, while the file that was there before is neither removed nor
  // overwritten.
  EXPECT_EQ(tempFiles(), std::vector<std::string>{"AAAAAAAAA.TMP"});
  EXPECT_EQ(readFile(path("tmp/AAAAAAAAA.TMP")), "someone else's");
}

TEST_F(ExecScriptTest, AFailedWriteIsReportedAndNothingRuns) {
  // A missing directory makes the write fail whatever rights the test process has.
  shell::globals().gtempdir = path("no/such/dir") + "/";
  execute("? \"ran\"");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, " Execute Script");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  // Tests for the beginning of the message; what follows it may vary.
  EXPECT_EQ(desk.messages[0].text.rfind("The TBX Statements Sequence could not be written to a temporary file.", 0), 0u)
      << desk.messages[0].text;
  EXPECT_TRUE(desk.output.empty());
}

TEST_F(ExecScriptTest, AnExceptionLeavesNoFileAndPutsTheStateBack) {
  int polls = 0;
  // The counter runs on over both halves of the test: polls 1 and 3 pass, 2 and 4 throw.
  desk.onPoll = [&] {
    if (++polls % 2 == 0) throw std::runtime_error("boom");  // inside the run
  };
  shell::globals().gusertbxscript = "? 1";
  // Set to false so that the check below can tell a flag left alone from one switched on.
  shell::globals().gmenusenabled = false;
  EXPECT_THROW(console::execuserscript(), std::runtime_error);
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_FALSE(desk.inputHeld);
  EXPECT_FALSE(shell::globals().gmenusenabled);

  // The window's procedure puts the menu back too.
  desk.onForm<ExecScript>([](ExecScript& w) {
    w.edttbxscript = "? 1";
    w.cmdexecscript();
  });
  EXPECT_THROW(console::exec_script(), std::runtime_error);
  // Unlike execuserscript, exec_script switches the menus on when it ends, even though they were
  // off before and an exception is passing through.
  EXPECT_TRUE(shell::globals().gmenusenabled);
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(ExecScriptTest, UserCodeRunsUnderTheUsersSafety) {
  tabula::Environment::current().safety = true;
  desk.onForm<ExecScript>([](ExecScript& w) {
    EXPECT_TRUE(tabula::Environment::current().safety);
    // The menus are off while the window is open.
    EXPECT_FALSE(shell::globals().gmenusenabled);
    // The user's own statement asks for the setting, so the output shows what holds during the run
    // and not just around it.
    w.edttbxscript = "? SET(\"SAFETY\")";
    w.cmdexecscript();
  });
  console::exec_script();
  EXPECT_NE(desk.output.find("ON"), std::string::npos) << desk.output;
  EXPECT_TRUE(tabula::Environment::current().safety);
  EXPECT_TRUE(shell::globals().gmenusenabled);
  // A single form means that no error listing was opened.
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].className, "frmExec_Script");
  EXPECT_EQ(desk.forms[0].caption, " Execute Script");
}

}  // namespace
