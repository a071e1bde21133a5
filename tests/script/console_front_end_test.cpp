// The command-line runner's console: message boxes printed and answered by
// their default button, result sets as text tables, CR line ends made
// readable, Ctrl+C ending the run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "script/console_front_end.h"
#include "script_test_support.h"

namespace {

using shell::MessageAnswer;
using shell::MessageButtons;

TEST(ConsoleLines, CrLineEndsBecomeNewlines) {
  EXPECT_EQ(script::consoleLines("a\rb\r\nc\r"), "a\nb\nc\n");
  EXPECT_EQ(script::consoleLines(""), "");
}

struct BoxCase {
  MessageButtons buttons;
  int defaultButton;
  MessageAnswer expected;
};

class ConsoleBox : public testing::TestWithParam<BoxCase> {};

TEST_P(ConsoleBox, PrintsCaptionAndTextAndTakesTheDefault) {
  std::ostringstream out;
  script::ConsoleDesktop desk(out);
  const auto answer = desk.messageBox({"Error Event Trapped", "first\rsecond", shell::MessageIcon::Stop,
                                       GetParam().buttons, GetParam().defaultButton});
  EXPECT_EQ(answer, GetParam().expected);
  EXPECT_EQ(out.str(), "[Error Event Trapped] first\nsecond\n");
}

INSTANTIATE_TEST_SUITE_P(
    Script, ConsoleBox,
    testing::Values(BoxCase{MessageButtons::Ok, 1, MessageAnswer::Ok},
                    BoxCase{MessageButtons::OkCancel, 1, MessageAnswer::Ok},
                    BoxCase{MessageButtons::OkCancel, 2, MessageAnswer::Cancel},
                    BoxCase{MessageButtons::YesNo, 2, MessageAnswer::No},
                    BoxCase{MessageButtons::YesNoCancel, 3, MessageAnswer::Cancel},
                    BoxCase{MessageButtons::AbortRetryIgnore, 2, MessageAnswer::Retry}));

TEST(ConsoleFrontEnd, BrowsePrintsATable) {
  std::ostringstream data;
  std::ostringstream messages;
  script::ConsoleFrontEnd ui(data, messages);
  tabula::odbc::ResultSet result;
  scripttest::fillResult(result, {"name", "city"},
                         {{tabula::Value::character("Ann"), tabula::Value::character("Oslo")},
                          {tabula::Value::character("Bob"), tabula::Value()}});
  ui.browse(result, "People (2 records)");
  EXPECT_EQ(data.str(),
            "People (2 records)\n"
            "name | city\n"
            "-----+-------\n"
            "Ann  | Oslo\n"
            "Bob  | .NULL.\n"
            "\n");
  EXPECT_TRUE(ui.exportPrompt(result, "Executing @COPY PROMPT at line 3").isOk());
  EXPECT_NE(messages.str().find("Executing @COPY PROMPT at line 3"), std::string::npos);
}

// Ctrl+C during @SLEEP ends the whole run; every connection is closed.
TEST(ConsoleFrontEnd, InterruptEndsSleepAndRun) {
  std::ostringstream data;
  std::ostringstream messages;
  script::ConsoleDesktop desk(messages);
  shell::Desktop* previous = shell::Desktop::currentOrNull();
  shell::Desktop::setCurrent(&desk);
  script::ConsoleFrontEnd ui(data, messages);
  scripttest::FakeConnections db;
  script::ScriptRun run;
  script::compileScriptText(run, "@OPEN a DSN=x;\r@SLEEP 7200\r@MESSAGEBOX never\r");
  script::ConsoleFrontEnd::requestInterrupt();
  {
    script::Interpreter interpreter(run, db, ui);
    interpreter.interpreter();
  }
  shell::Desktop::setCurrent(previous);
  script::ConsoleFrontEnd::clearInterrupt();
  EXPECT_TRUE(db.calls.empty());  // the interruption came before the first row
  EXPECT_EQ(messages.str(), "");
}

}  // namespace

namespace {

// @EXECUTE hands its parameter text to the program the way a command line
// would: blanks part the arguments, double quotes keep one together.
TEST(ScriptExecute, ParameterTextIsSplitLikeACommandLine) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qm_execute_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "args.txt";
  std::ostringstream console;
  script::ConsoleFrontEnd frontEnd(console, console);
  std::ofstream(dir / "args.sh") << "printf '%s|' \"$@\" > args.tmp && mv args.tmp args.txt\n";
  // In the directory it is given, so the relative names are found there.
  frontEnd.execute("sh", "args.sh one \"two words\"", dir.string());
  // The program runs on its own; its file appears when it has finished.
  for (int i = 0; i < 500 && !fs::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "one|two words|");
  fs::remove_all(dir);
}

}  // namespace
