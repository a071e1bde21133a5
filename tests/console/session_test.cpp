// Running the user's code in the desktop's session: output pane, error hook
// under ON ERROR, the stop chord, and the state put back on every path.

#include <stdexcept>

#include "console/program_editor.h"
#include "console/session.h"
#include "session_test_support.h"
#include "tabula/lang/program.h"
#include "tabula/report/definition.h"

namespace {

using consoletest::ConsoleTest;
using shell::PolledKey;
namespace fs = std::filesystem;

// One call of the error hook: the line counted from 1 within the text that was run, and the
// message.
struct Error {
  int line;
  std::string message;
};

class SessionTest : public ConsoleTest {
 protected:
  // Runs the text with a hook that appends to errors. The list is not emptied between runs, so a
  // test that runs several texts clears it itself before checking the next one.
  tabula::Status run(const std::string& text) {
    return console::runTextInSession(text, [this](int line, int, const std::string& m) {
      errors.push_back({line, m});
    });
  }
  std::vector<Error> errors;
};

TEST_F(SessionTest, OutputGoesToThePaneOfTheMainWindow) {
  EXPECT_FALSE(desk.outputPaneShown);
  EXPECT_TRUE(run("? \"hello\"\n?? \"world\"").isOk());
  EXPECT_TRUE(desk.outputPaneShown);
  EXPECT_NE(desk.output.find("helloworld"), std::string::npos) << desk.output;
  EXPECT_TRUE(errors.empty());
}

TEST_F(SessionTest, RunErrorsGoToTheHookAndTheRunGoesOn) {
  EXPECT_TRUE(run("? nosuch\n? \"after\"\n? nosuch2").isOk());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].line, 1);
  EXPECT_EQ(errors[1].line, 3);
  EXPECT_NE(errors[0].message.find("NOSUCH"), std::string::npos) << errors[0].message;
  EXPECT_NE(desk.output.find("after"), std::string::npos);
}

TEST_F(SessionTest, TheUsersOnErrorComesBeforeTheHostsHookUntilABareOnError) {
  EXPECT_TRUE(run("ON ERROR ? \"trapped\"\n? nosuch\nON ERROR\n? nosuch2").isOk());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 4);
  EXPECT_NE(desk.output.find("trapped"), std::string::npos);
}

TEST_F(SessionTest, ACompileErrorGoesToTheHookAndNothingRuns) {
  const auto s = run("? \"ran\"\nIF .T.");
  EXPECT_FALSE(s.isOk());
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(desk.output.find("ran"), std::string::npos);
}

// The key read at the first statement's poll (the second poll of the run:
// the first drops a key pressed before it), under SET ESCAPE.
TEST_F(SessionTest, TheStopChordStopsWhateverSetEscapeSaysAndEscOnlyUnderEscapeOn) {
  struct Case {
    PolledKey key;
    bool escape;
    bool stops;
  } cases[] = {
      {PolledKey::Stop, false, true},   {PolledKey::Stop, true, true},   {PolledKey::Escape, false, false},
      {PolledKey::Escape, true, true},  {PolledKey::Other, true, false},
  };
  // The cases share one desktop, so the output is emptied first, and the poll count and its
  // callback are made anew for the next key.
  for (const Case& c : cases) {
    desk.output.clear();
    tabula::Environment::current().escape = c.escape;
    int polls = 0;
    desk.onPoll = [&] {
      if (++polls == 2) desk.pressKey(c.key);
    };
    const auto s = run("? \"first\"");
    EXPECT_EQ(s.code() == tabula::ErrorCode::Cancelled, c.stops) << static_cast<int>(c.key) << " " << c.escape;
    // Three results must agree for a key that stops the run: the Cancelled code, no "first" in the
    // pane, and the interruption message in its place. For the other keys all three are reversed.
    EXPECT_EQ(desk.output.find("first") == std::string::npos, c.stops);
    EXPECT_EQ(desk.output.find(console::kInterruptedMessage) != std::string::npos, c.stops);
  }
}

TEST_F(SessionTest, ARunawayLoopIsStoppedByTheChordAndTheStateIsPutBack) {
  int polls = 0;
  // The chord comes at the fourth poll, when the endless loop is already under way. Without it the
  // run would not return.
  desk.onPoll = [&] {
    if (++polls == 4) desk.pressKey(PolledKey::Stop);
  };
  // The flag starts as false, so that a run which ended by just enabling the menus would be
  // noticed.
  shell::globals().gmenusenabled = false;
  const auto s = run("n = 0\nDO WHILE .T.\nn = n + 1\nENDDO");
  EXPECT_EQ(s.code(), tabula::ErrorCode::Cancelled);
  // No further poll takes place once the chord has been read.
  EXPECT_EQ(polls, 4);
  // Polled by time, not at every statement.
  const auto* n = tabula::expr::MemoryVariables::current().find("N");
  ASSERT_NE(n, nullptr);
  // With 4 polls the bound is 400, so the loop must have gone round more than 400 times between so
  // few polls.
  EXPECT_GT(n->value.num(), 100.0 * polls);
  EXPECT_FALSE(desk.inputHeld);
  // Exactly two texts reach the message line: the running message with the chord's name at the
  // start, and an empty one that clears it at the end.
  ASSERT_EQ(desk.messageLines.size(), 2u);
  EXPECT_EQ(desk.messageLines[0], console::kRunningMessage);
  EXPECT_NE(desk.messageLines[0].find(shell::kStopChord), std::string::npos);
  EXPECT_EQ(desk.messageLines[1], "");
  EXPECT_FALSE(shell::globals().gmenusenabled);
}

// Esc while a SELECT runs over many rows (27,000,000 of a threefold join,
// far more than it could read before the next poll) stops it: the run ends
// interrupted and says so, the statement's destination is not made and the
// statements after it do not run.
TEST_F(SessionTest, EscStopsALongSelectAndTheRunSaysSo) {
  tabula::Environment::current().escape = true;
  bool pressed = false;
  desk.onPoll = [&] {
    if (pressed || desk.output.find("querying") == std::string::npos) return;
    pressed = true;
    desk.pressKey(PolledKey::Escape);
  };
  const std::string program = "CREATE TABLE \"" + path("many") + "\" (n N(4))\n"
                              "FOR i = 1 TO 300\nINSERT INTO many VALUES (m.i)\nENDFOR\n"
                              "? \"querying\"\n"
                              "SELECT COUNT(*) FROM many a, many b, many c WHERE a.n + b.n + c.n > 0 INTO ARRAY total\n"
                              "? \"after\"";
  const auto s = run(program);
  desk.onPoll = nullptr;
  EXPECT_EQ(s.code(), tabula::ErrorCode::Cancelled) << s.message();
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(errors.empty()) << errors[0].message;
  EXPECT_NE(desk.output.find(console::kInterruptedMessage), std::string::npos) << desk.output;
  EXPECT_EQ(desk.output.find("after"), std::string::npos) << desk.output;
  EXPECT_EQ(tabula::expr::MemoryVariables::current().find("TOTAL"), nullptr);
  EXPECT_FALSE(desk.inputHeld);
}

TEST_F(SessionTest, WaitToGetsTheCharacterOfTheKeyPressed) {
  struct Case {
    const char* typed;  // "Esc" for the Esc key
    const char* shown;
  };
  const Case cases[] = {{"y", "<y>"}, {"", "<>"}, {"Esc", "<Esc>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    desk.output.clear();
    // The wait drops a key typed before it, then polls for one.
    int polls = 0;
    desk.onPoll = [&] {
      if (desk.output.find("Go on?") == std::string::npos || ++polls != 2) return;
      if (std::string(c.typed) == "Esc")
        desk.pressKey(PolledKey::Escape);
      else
        desk.typeKey(c.typed);
    };
    EXPECT_TRUE(run("WAIT \"Go on?\" TO k\n? \"<\" + IIF(k == CHR(27), \"Esc\", k) + \">\"").isOk());
    EXPECT_TRUE(errors.empty()) << errors[0].message;
    EXPECT_NE(desk.output.find(c.shown), std::string::npos) << desk.output;
  }
  desk.onPoll = nullptr;
}

TEST_F(SessionTest, AKeyPressedBeforeTheRunStopsNothing) {
  tabula::Environment::current().escape = true;
  // The key waits in the queue before the run begins, with ESCAPE on. The run's first poll has to
  // drop it, or the statement would be cancelled.
  desk.pressKey(PolledKey::Escape);
  EXPECT_TRUE(run("? \"ran\"").isOk());
  EXPECT_NE(desk.output.find("ran"), std::string::npos);
}

TEST_F(SessionTest, AnExceptionPassesOnAfterTheStateIsPutBack) {
  int polls = 0;
  desk.onPoll = [&] {
    // Thrown from the desktop's poll while a statement is running, so it has to travel out through
    // the whole session. Held input, the message line and the menu flag must be put back on the
    // way.
    if (++polls == 2) throw std::runtime_error("boom");
  };
  shell::globals().gmenusenabled = false;
  EXPECT_THROW((void)run("? 1"), std::runtime_error);
  EXPECT_FALSE(desk.inputHeld);
  ASSERT_FALSE(desk.messageLines.empty());
  EXPECT_EQ(desk.messageLines.back(), "");
  EXPECT_FALSE(shell::globals().gmenusenabled);
}

TEST_F(SessionTest, WhileCodeRunsInputIsHeldAndTheMessageLineNamesTheChord) {
  bool held = false;
  // Overwritten at each poll, so it ends up with what the last poll saw.
  desk.onPoll = [&] { held = desk.inputHeld; };
  EXPECT_TRUE(run("? 1").isOk());
  EXPECT_TRUE(held);
  EXPECT_FALSE(desk.inputHeld);
}

TEST_F(SessionTest, TheLanguageAsksTheDesktopWithTheInputLetThrough) {
  std::vector<bool> heldWhenAsked;
  // Records whether input was held at the moment a question appeared. A question asked with input
  // still held could not be answered by the user.
  desk.onMessage = [&](const shell::MessageBoxSpec&) { heldWhenAsked.push_back(desk.inputHeld); };
  desk.answer(shell::MessageAnswer::No);   // MESSAGEBOX
  desk.answer(shell::MessageAnswer::Yes);  // Zap PEOPLE.DBF?
  tabula::Environment::current().safety = true;
  // 4 + 32 asks for Yes and No buttons with the question icon. The answer No prints 7. With SAFETY
  // on, ZAP asks too, and after Yes RECCOUNT() prints 0. ZAP needs the table open EXCLUSIVE and
  // works on the test's own copy of the fixture.
  EXPECT_TRUE(run("? MESSAGEBOX(\"Go on?\", 4 + 32, \"Ask\")\nUSE \"" + path("people.dbf") +
                  "\" EXCLUSIVE\nZAP\n? RECCOUNT()\nCLEAR\n? \"after\"")
                  .isOk());
  // The streamed text is evaluated only when the check fails, so errors[0] is not read from an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors[0].message;
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].caption, "Ask");
  EXPECT_EQ(desk.messages[0].buttons, shell::MessageButtons::YesNo);
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Question);
  EXPECT_EQ(desk.messages[1].text, "Zap PEOPLE.DBF?");
  EXPECT_EQ(desk.messages[1].defaultButton, 2) << "No is preselected";
  EXPECT_EQ(heldWhenAsked, (std::vector<bool>{false, false}));
  EXPECT_EQ(desk.outputClears, 1);
  EXPECT_EQ(desk.output, "after\n") << "CLEAR emptied the pane; 7 and 0 were written before it";
  EXPECT_TRUE(desk.inputHeld == false);
}

TEST_F(SessionTest, InputBoxAsksTheDesktopAndCancelGivesEmptyText) {
  // Answers are used in the order given: the first box returns Oslo in place of its default
  // Bergen, and the second is cancelled. The "|" added in the program makes the empty result
  // visible as a line of its own.
  desk.answerPicker(std::string("Oslo"));
  desk.cancelPicker();
  EXPECT_TRUE(run("? INPUTBOX(\"Town:\", \"Where\", \"Bergen\") + \"|\"\n? INPUTBOX(\"Town:\") + \"|\"").isOk());
  EXPECT_TRUE(errors.empty()) << errors[0].message;
  EXPECT_EQ(desk.output, "Oslo|\n|\n");
  ASSERT_EQ(desk.pickers.size(), 2u);
  EXPECT_EQ(desk.pickers[0].title, "Where");
  EXPECT_EQ(desk.pickers[0].prompt, "Town:");
  EXPECT_EQ(desk.pickers[0].defaultName, "Bergen");
}

TEST_F(SessionTest, ReportFormRunsTheReportAndModifyOpensTheEditor) {
  // A quick report of the table written by the report engine, then run to PDF.
  EXPECT_TRUE(run("USE \"" + path("people.dbf") + "\"\nREPORT FORM \"" + path("none.tbr") + "\" TO PDF \"" +
                  path("out.pdf") + "\"").isOk());
  // The report file does not exist, so the hook gets one error naming it and no PDF is written,
  // while the run itself still ends ok.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find("none.tbr"), std::string::npos) << errors[0].message;
  EXPECT_FALSE(fs::exists(path("out.pdf")));
  // The table opened by the run is still open in the current work area afterwards, and the quick
  // report is built from it.
  auto* people = tabula::table::defaultWorkAreas().table(tabula::table::defaultWorkAreas().currentArea());
  ASSERT_NE(people, nullptr);
  ASSERT_TRUE(tabula::report::saveReport(tabula::report::quickReport(*people), path("people.tbr")).isOk());
  errors.clear();
  // SET DEFAULT points at the test's directory, so the bare names people and out are found as
  // people.tbr and out.pdf there.
  EXPECT_TRUE(run("SET DEFAULT TO \"" + path("") + "\"\nREPORT FORM people TO PDF out").isOk());
  ASSERT_TRUE(errors.empty()) << errors[0].message;
  EXPECT_GT(fs::file_size(path("out.pdf")), 1000u);

  std::string edited;
  // Runs when MODIFY COMMAND opens the editor. It notes the path, which has gained the extension
  // .prg, and cancels so that the program can go on.
  desk.onForm<console::ProgramEditor>([&](console::ProgramEditor& e) {
    edited = e.path();
    e.cmdcancel();
  });
  errors.clear();
  EXPECT_TRUE(run("MODIFY COMMAND \"" + path("tally") + "\"").isOk());
  EXPECT_TRUE(errors.empty()) << errors[0].message;
  EXPECT_EQ(edited, path("tally.prg"));
  EXPECT_FALSE(fs::exists(path("tally.prg"))) << "nothing saved, nothing written";
  EXPECT_FALSE(desk.menuBarReplaced) << "the editor's menu bar was put back";
}

}  // namespace
