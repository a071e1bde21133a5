// The interpreter over a fake connection layer: the run loop, connections,
// the error trap, skipped stretches, sleeping and the texts each shows.

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "script_test_support.h"
#include "support/scripted_desktop.h"
#include "tabula/core/environment.h"

namespace {

using scripttest::fail;
using scripttest::FakeConnections;
using scripttest::RecordingFrontEnd;
using shell::MessageAnswer;
using shell::MessageIcon;

// Shared fixture for the interpreter tests. GoogleTest builds a new object for each test, so the
// fake desktop, connections and front end start empty, and run() leaves its outcome in m_run and
// m_canceled for the test body to examine.
class InterpreterTest : public testing::Test {
 protected:
  // The environment is one shared object that @SET rows modify, so a copy is kept here and
  // TearDown puts it back. Without that, a test that switches the decimal point or safety would
  // change the results of tests run after it.
  void SetUp() override {
    m_saved = tabula::Environment::current();
    tabula::Environment::current().safety = false;  // as the run driver leaves it
  }
  void TearDown() override { tabula::Environment::current() = m_saved; }

  // Compiles (which must succeed) and runs the lines.
  void run(std::initializer_list<std::string> ls) {
    std::string text;
    for (const auto& l : ls) text += l + "\r\n";
    // A new ScriptRun drops the errors of an earlier run, which lets one test call run() twice.
    // The fakes are not reset, so their recorded calls, results and failures carry over from the
    // first call to the second.
    m_run = script::ScriptRun();
    m_run.cscriptname = "/tmp/test.sql";
    m_run.cscriptdefaultdir = std::filesystem::current_path().string();
    script::compileScriptText(m_run, text);
    // Compile and run errors share cerrorstring, so it must be empty here for later comparisons to
    // speak of the run alone. A failed ASSERT leaves only this helper: the interpreter does not
    // start, but the test body goes on.
    ASSERT_EQ(m_run.cerrorstring, "") << "the test script does not compile";
    script::Interpreter interpreter(m_run, db, ui);
    interpreter.interpreter();
    // Checked after every run, however it ended: no alias may still be current once the
    // interpreter returns.
    EXPECT_TRUE(interpreter.CurActiveConnect().empty());
    m_canceled = interpreter.canceled();
  }
  const std::string& errors() const { return m_run.cerrorstring; }
  static std::string err(int line, const std::string& m) {
    return "Execution error in line " + std::to_string(line) + ": " + m + "\r";
  }

  testsupport::ScriptedDesktop desk;
  FakeConnections db;
  RecordingFrontEnd ui;
  script::ScriptRun m_run;
  bool m_canceled = false;

 private:
  tabula::Environment m_saved;
};

TEST_F(InterpreterTest, StatementsGoToTheCurrentConnectionAndAllAreClosedAtTheEnd) {
  db.results["select 1"] = [](auto& r) { scripttest::fillResult(r, {"x"}, {}); };
  // Opening a connection makes it current, so "select 1" goes to b, which has handle 2. @SELECT a
  // switches back, and "select 2" goes to handle 1. Neither connection is closed by the script,
  // which leaves that to the end of the run.
  run({"@OPEN a DSN=one;", "@OPEN b STR=DSN=two;PWD=zz", "@SQLEXEC select 1", "@SELECT a",
       "@SQLEXEC select 2"});
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(db.statementsOn(2), std::vector<std::string>{"select 1"});
  EXPECT_EQ(db.statementsOn(1), std::vector<std::string>{"select 2"});
  EXPECT_TRUE(db.open.empty());
  // The default properties, in their order, on each new connection.
  std::vector<std::string> props;
  // Both connections get the same defaults, so only handle 1 is collected. Searching backwards
  // from position 0 makes rfind a test for the prefix "set ", which leaves out connects and
  // statements.
  for (const auto& c : db.calls) {
    if (c.handle == 1 && c.what.rfind("set ", 0) == 0) props.push_back(c.what);
  }
  EXPECT_EQ(props, (std::vector<std::string>{"set ConnectTimeOut=15", "set IdleTimeOut=0",
                                             "set PacketSize=4096", "set QueryTimeOut=0",
                                             "set WaitTime=100", "set Transactions=1",
                                             "set DisconnectRollBack=1"}));
  // The status window showed the STR= connect, not the DSN= one.
  std::vector<std::string> shown;
  for (const auto& st : desk.status) {
    if (!st.clear) shown.push_back(st.text);
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "Executing @OPEN at line 2");
}

TEST_F(InterpreterTest, DsnPassesUidAndPasswordOnlyWhenGiven) {
  run({"@OPEN a DSN=one;", "@OPEN b DSN=two;UID=me;", "@OPEN c DSN=three;UID=me;PWD=pw;"});
  // The fake logs a data source connect as name, user and password parted by bars, so absent
  // values appear as two bars with nothing between or after them.
  EXPECT_EQ(db.calls[0].what, "dsn one||");
  int seen = 0;
  // Property calls lie between the connects, so the log is searched instead of indexed. One match
  // each for b and c gives 2.
  for (const auto& c : db.calls) {
    if (c.what == "dsn two|me|" || c.what == "dsn three|me|pw") ++seen;
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(InterpreterTest, OpenOfAnOpenAliasLeavesTheCurrentConnection) {
  // The rejected third row must neither reopen a nor switch to it: b stays current, so the
  // statement goes to handle 2. The alias is written as a in the script but reported in upper
  // case.
  run({"@OPEN a DSN=one;", "@OPEN b DSN=two;", "@OPEN a DSN=three;", "@SQLEXEC go"});
  EXPECT_EQ(errors(), err(3, "Executing @OPEN Command: Connection A already active (open)."));
  EXPECT_EQ(db.statementsOn(2), std::vector<std::string>{"go"});
}

TEST_F(InterpreterTest, FailedOpenLeavesNoCurrentConnectionUntilSelect) {
  db.connectFailures["bad"] = fail(28000, "  login refused  ");
  run({"@OPEN a DSN=one;", "@OPEN b DSN=bad;", "@SQLEXEC x", "@SELECT a", "@SQLEXEC y"});
  // SQL errors put the driver's text on a line of its own, with the outer blanks trimmed, so this
  // entry is spelled out because it has a second CR in its middle.
  EXPECT_EQ(errors(), "Execution error in line 2: SQL error (28000) executing @OPEN Command.\r"
                      "login refused\r" +
                          err(3, "Executing @SQLEXEC: There is no valid connection open."));
  EXPECT_EQ(db.statementsOn(1), std::vector<std::string>{"y"});
}

// A connection opened after an earlier run error used to stay out of the
// list, so nothing closed it. Every opened connection is now closed.
TEST_F(InterpreterTest, ConnectionOpenedAfterAnErrorIsStillClosed) {
  db.propertyFailures["PacketSize"] = fail(1, "packet size not supported");
  run({"@SELECT nowhere", "@OPEN a DSN=one;", "@OPEN b DSN=two;", "@CLOSE b"});
  EXPECT_EQ(errors(),
            err(1, "Executing @SELECT Command: Connection NOWHERE is not an active connection.") +
                err(2, "Error processing default @OPEN SQLSetProp() Settings: packet size not supported") +
                err(3, "Error processing default @OPEN SQLSetProp() Settings: packet size not supported"));
  EXPECT_TRUE(db.open.empty());
  // The rejected property stops the rest: no QueryTimeOut after PacketSize.
  for (const auto& c : db.calls) EXPECT_NE(c.what, "set QueryTimeOut=0");
}

TEST_F(InterpreterTest, CloseAndCloseAll) {
  db.disconnectFailure = fail(8003, "gone");
  run({"@CLOSE all", "@CLOSE x", "@OPEN a DSN=one;", "@CLOSE a", "@SQLCOMMIT"});
  EXPECT_EQ(errors(), err(2, "Connection X is not an active connection.") +
                          "Execution error in line 4: SQL error (8003) executing @CLOSE Command (alias A" +
                          std::string(49, ' ') + ").\rgone\r" +
                          err(5, "Executing @SQLCOMMIT: There is no valid connection open."));
}

TEST_F(InterpreterTest, CommandsNeedingAConnectionWithoutOne) {
  // Without the trap an error does not stop the run, so six rows give six entries. The command
  // names in the texts are fixed spellings: "@Copy To" and "@Report" differ in case from the rows.
  run({"@SQLROLLBACK", "@SQLSETPROP querytimeout 5", "@SQLTABLES", "@BROWSE", "@COPY TO CSV x.csv",
       "@REPORT r.tbr"});
  EXPECT_EQ(errors(), err(1, "Executing @SQLROLLBACK: There is no valid connection open.") +
                          err(2, "Executing @SQLSETPROP: There is no valid connection open.") +
                          err(3, "Executing @SQLTABLES: There is no valid connection open.") +
                          err(4, "Executing @BROWSE: There is no valid connection open.") +
                          err(5, "Executing @Copy To: There is no valid connection open.") +
                          err(6, "Executing @Report: There is no valid connection open."));
}

TEST_F(InterpreterTest, SetPropFailureQuotesDisplayNameAndValue) {
  db.propertyFailures["QueryTimeOut"] = fail(0, "not supported");
  run({"@OPEN a STR=x", "@SQLSETPROP querytimeout 30"});
  // The default QueryTimeOut fails first, at the open.
  EXPECT_EQ(errors(), err(1, "Error processing default @OPEN SQLSetProp() Settings: not supported") +
                          err(2, "Executing @SQLSETPROP QueryTimeOut 30 - not supported"));
}

TEST_F(InterpreterTest, BrowseCaptionsAndNoData) {
  db.results["big"] = [](auto& r) {
    // Makes 1234 rows of one value each, enough for the caption to need a thousands separator.
    std::vector<std::vector<tabula::Value>> rows(1234, {tabula::Value::character("v")});
    scripttest::fillResult(r, {"c"}, rows);
  };
  db.results["empty"] = [](auto& r) { scripttest::fillResult(r, {"c"}, {}); };
  run({"@OPEN a DSN=one;", "@BROWSE", "@SQLEXEC big", "@BROWSE My list", "@SQLEXEC empty", "@BROWSE",
       "@SQLEXEC update t set x = 1", "@BROWSE", "@SQLEXEC big", "@SELECT a", "@BROWSE"});
  EXPECT_EQ(ui.browsed, (std::vector<std::string>{"My list (1,234 records)",
                                                  " Line 6 Connection A Result Set Browse ( records)"}));
  EXPECT_EQ(errors(), err(2, "No data available to Browse.") + err(8, "No data available to Browse.") +
                          err(11, "No data available to Browse."));
  // The captions used for browsing do not stay behind in the run's own caption.
  EXPECT_EQ(m_run.ccaption, "SQL Script Execution");
}

TEST_F(InterpreterTest, SqlExecFailureQuotesTheLayer) {
  db.execFailures["select * from nope"] = fail(1146, "Table 'nope' doesn't exist\n");
  // The failed statement leaves no result, so the @BROWSE after it adds its own entry. The newline
  // at the end of the driver's text is trimmed before the CR is added.
  run({"@OPEN a DSN=one;", "@SQLEXEC select * from nope", "@BROWSE"});
  EXPECT_EQ(errors(),
            "Execution error in line 2: SQL error (1146) executing @SQLEXEC Command.\r"
            "Table 'nope' doesn't exist\r" +
                err(3, "No data available to Browse."));
}

// A catalogue name that is not a plain identifier could change what the row
// count statement does; it is quoted, plain names stay as they are.
TEST_F(InterpreterTest, SqlTablesRowsQuotesNamesThatAreNotPlain) {
  // One plain name and three that are not: a blank, a quote with a semicolon, and a leading digit.
  // A quote inside a name is doubled, so we"ird becomes "we""ird within the quoted name.
  db.tableNames = {"orders", "my table", "we\"ird; drop table x", "9lives"};
  run({"@OPEN a DSN=one;", "@SQLTABLES ROWS", "@BROWSE"});
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(db.statementsOn(1),
            (std::vector<std::string>{"Select Count(*) as Records From orders",
                                      "Select Count(*) as Records From \"my table\"",
                                      "Select Count(*) as Records From \"we\"\"ird; drop table x\"",
                                      "Select Count(*) as Records From \"9lives\""}));
  // The list to browse has one row for each table, four in all.
  EXPECT_EQ(ui.browsedRows, std::vector<std::size_t>{4});
  std::vector<std::string> shares;
  for (const auto& s : desk.status) {
    if (!s.clear) shares.push_back(s.text);
  }
  // The first text comes without a share. Each counted table then adds a quarter, so the first of
  // four gives 25% and the last 100%.
  EXPECT_EQ(shares, (std::vector<std::string>{"Executing @SQLTABLES at line 2",
                                              "Executing @SQLTABLES at line 2: 25%",
                                              "Executing @SQLTABLES at line 2: 50%",
                                              "Executing @SQLTABLES at line 2: 75%",
                                              "Executing @SQLTABLES at line 2: 100%"}));
}

TEST_F(InterpreterTest, SqlTablesBacktickQuoteAndCountFailure) {
  db.quote = '`';
  db.tableNames = {"a`b"};
  // The fake matches the whole statement, so this failure fires only if the name is quoted with
  // the driver's backtick and the one inside it is doubled: a`b becomes `a``b`.
  db.execFailures["Select Count(*) as Records From `a``b`"] = fail(42, "denied");
  run({"@OPEN a DSN=one;", "@SQLTABLES ROWS", "@BROWSE"});
  // A failed count is told twice, in the error text and in a message box, and it leaves no table
  // list behind for @BROWSE.
  EXPECT_EQ(errors(), "Execution error in line 2: SQL error (42) executing @SQLTABLES ROWS Command.\r"
                      "denied\r" +
                          err(3, "No data available to Browse."));
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text,
            "Unexpected SqlExec () error. Row Count will not be executed. Sorry.\r\r"
            "SQL error (42) issuing Select Count, procedure ShowTableList.cmdRowCount.Click.\r\r"
            "denied");
}

// A driver that answers a blank quote character does not quote names.
TEST_F(InterpreterTest, SqlTablesRowsWithADriverThatDoesNotQuote) {
  db.quote = ' ';
  db.tableNames = {"orders", "my table"};
  run({"@OPEN a DSN=one;", "@SQLTABLES ROWS"});
  EXPECT_EQ(db.statementsOn(1), (std::vector<std::string>{"Select Count(*) as Records From orders",
                                                          "Select Count(*) as Records From my table"}));
}

TEST_F(InterpreterTest, SqlTablesWithoutTableNameField) {
  // The table names are found by the name of their field. A catalogue result that calls it NAME is
  // refused, although it holds the names.
  db.tableNameColumn = "NAME";
  run({"@OPEN a DSN=one;", "@SQLTABLES"});
  EXPECT_EQ(errors(), err(2, "Executing @SQLTABLES: Field identifying table name not recognized."));
}

// Passwords of @OPEN never reach a text, also when a driver echoes them.
TEST_F(InterpreterTest, PasswordsAreMaskedInEveryText) {
  // Covers both ways to give a password: as a separate PWD value of a data source, and inside a
  // connect string that the driver repeats whole. The trap is set so that message boxes are
  // checked as well as the error text.
  db.connectFailures["src"] = fail(1, "cannot log in as me with password s3cr3t!");
  db.connectFailures["Driver=x;UID=me;PWD=hunter22;"] =
      fail(2, "bad string Driver=x;UID=me;PWD=hunter22;");
  run({"@ONERROR check it", "@OPEN a DSN=src;UID=me;PWD=s3cr3t!;",
       "@OPEN b STR=Driver=x;UID=me;PWD=hunter22;"});
  EXPECT_EQ(errors().find("s3cr3t!"), std::string::npos);
  EXPECT_EQ(errors().find("hunter22"), std::string::npos);
  // Makes sure the password was replaced and that the driver's text did not simply go missing. The
  // mask has eight asterisks whatever the length: this password has seven characters.
  EXPECT_NE(errors().find("password ********"), std::string::npos);
  for (const auto& m : desk.messages) {
    EXPECT_EQ(m.text.find("s3cr3t!"), std::string::npos);
    EXPECT_EQ(m.text.find("hunter22"), std::string::npos);
  }
  for (const auto& s : desk.status) EXPECT_EQ(s.text.find("hunter22"), std::string::npos);
}

TEST_F(InterpreterTest, ShortPasswordsAreMaskedOnlyInTheDriverText) {
  db.connectFailures["Driver=x;PWD=1;"] = fail(2, "bad string Driver=x;PWD=1;");
  run({"@SQLCOMMIT", "", "", "", "", "", "", "", "", "", "@OPEN b STR=Driver=x;PWD=1;"});
  EXPECT_EQ(errors(), err(1, "Executing @SQLCOMMIT: There is no valid connection open.") +
                          err(11, "SQL error (2) executing @OPEN Command.") +
                          "bad string Driver=x;PWD=********;\r");
}

// ---- the error trap

TEST_F(InterpreterTest, TrapEndRunCancelsAfterFirstError) {
  // The sound file must exist while the script runs: with a missing file @ONERROR would report an
  // error and leave the trap unset.
  std::ofstream("trap_bell.wav") << "RIFF";
  run({"@OPEN a DSN=one;", "@ONERROR Nightly load failed ENDRUN PLAY trap_bell.wav", "@SELECT zz",
       "@MESSAGEBOX never shown"});
  std::filesystem::remove("trap_bell.wav");
  const std::string entry =
      err(3, "Executing @SELECT Command: Connection ZZ is not an active connection.");
  EXPECT_EQ(errors(), entry);
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Error Event Trapped");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  EXPECT_EQ(desk.messages[0].buttons, shell::MessageButtons::Ok);
  // With ENDRUN there is no choice, so the box has only an OK button and tells of the cancelling
  // itself. The entry already ends in a CR, so the one added here leaves a blank line before the
  // trap's message.
  EXPECT_EQ(desk.messages[0].text,
            entry + "\rNightly load failed\r\r\t* * *   Script Cancelled   * * *");
  EXPECT_EQ(ui.sounds, std::vector<std::string>{"trap_bell.wav"});
  EXPECT_TRUE(m_canceled);
  EXPECT_TRUE(db.open.empty());
}

// One answer to the trap's box, and whether the run goes on after it.
struct TrapAnswerCase {
  MessageAnswer answer;
  bool goesOn;
};

class TrapAnswer : public InterpreterTest, public testing::WithParamInterface<TrapAnswerCase> {};

TEST_P(TrapAnswer, OkGoesOnCancelStops) {
  // The answer is queued before the run because the box appears in the middle of it.
  desk.answer(GetParam().answer);
  run({"@ONERROR Call the DBA", "@SELECT zz", "@MESSAGEBOX after"});
  const std::string entry =
      err(2, "Executing @SELECT Command: Connection ZZ is not an active connection.");
  ASSERT_GE(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].caption, "Error Event Trapped");
  EXPECT_EQ(desk.messages[0].buttons, shell::MessageButtons::OkCancel);
  EXPECT_EQ(desk.messages[0].text, entry + "\rCall the DBA");
  if (GetParam().goesOn) {
    EXPECT_EQ(desk.messages[1].caption, " Line 3 Script Message");
    EXPECT_EQ(desk.messages[1].text, "after");
  } else {
    EXPECT_EQ(desk.messages[1].caption, "Script Canceled");
    EXPECT_EQ(desk.messages[1].text, "Script discontinued due to user intervention.");
    EXPECT_EQ(desk.messages.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Script, TrapAnswer,
                         testing::Values(TrapAnswerCase{MessageAnswer::Ok, true},
                                         TrapAnswerCase{MessageAnswer::Cancel, false}));

TEST_F(InterpreterTest, TrapSwitchedOffOnlyCollects) {
  // A bare @ONERROR takes back the earlier trap with its ENDRUN, so both later errors are
  // collected without a box and the run reaches its last row.
  run({"@ONERROR stop ENDRUN", "@ONERROR", "@SELECT zz", "@SELECT yy"});
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_EQ(errors(), err(3, "Executing @SELECT Command: Connection ZZ is not an active connection.") +
                          err(4, "Executing @SELECT Command: Connection YY is not an active connection."));
}

// ---- skipped stretches, ending, sleeping

TEST_F(InterpreterTest, SkippedStretchIsPassedOverEndRunIncluded) {
  // Inside a skipped stretch the bad alias gives no error and @ENDRUN does not end the run. The
  // second @SKIPRUN has no @RESUMERUN after it, so it lasts to the end of the script.
  run({"@SKIPRUN", "@SELECT zz", "@ENDRUN", "@RESUMERUN", "@MESSAGEBOX shown", "@SKIPRUN",
       "@MESSAGEBOX hidden"});
  EXPECT_EQ(errors(), "");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "shown");
}

TEST_F(InterpreterTest, MissingWakeUpFilesKeepCommandsFromRunning) {
  run({"@SKIPRUN", "@RESUMERUN PLAY gone.wav", "@MESSAGEBOX hidden", "@RESUMERUN",
       "@SLEEP 3 PLAY gone.wav", "@ENDRUN bye PLAY gone.wav", "@MESSAGEBOX x PLAY gone.wav",
       "@SENDMESSAGE x PLAY gone.wav", "@CLEARMESSAGE PLAY gone.wav", "@ONERROR x PLAY gone.wav",
       "@MESSAGEBOX still running"});
  EXPECT_EQ(errors(), err(2, "Executing @ResumeRun: <Wake Up Call File> (gone.wav) not found.") +
                          err(5, "Executing @Sleep: <Wake Up Call File> (gone.wav) not found.") +
                          err(6, "Executing @EndRun: <Wake Up Call File> (gone.wav) not found.") +
                          err(7, "Executing @MessageBox: <Wake Up Call File> (gone.wav) not found.") +
                          err(8, "Executing @SendMessage: <Wake Up Call File> (gone.wav) not found.") +
                          err(9, "Executing @ClearMessage: <Wake Up Call File> (gone.wav) not found.") +
                          err(10, "Executing @OnError: <Wake Up Call File> (gone.wav) not found."));
  EXPECT_EQ(ui.sleepShown, 0);
  // The trap went on with the missing file's row (and its old, empty message).
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].caption, "Error Event Trapped");
  EXPECT_EQ(desk.messages[1].text, "still running");
}

TEST_F(InterpreterTest, EndRunShowsItsMessageAndCloses) {
  run({"@OPEN a DSN=one;", "@ENDRUN All done", "@MESSAGEBOX never"});
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, " Line 2 EndRun Message");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Information);
  EXPECT_TRUE(db.open.empty());
}

TEST_F(InterpreterTest, SleepCountsUpEachSecond) {
  run({"@SLEEP 5"});
  // The count starts at 0 and includes the last second, so a sleep of 5 shows six lines.
  EXPECT_EQ(ui.sleepLines.size(), 6u);
  EXPECT_EQ(ui.sleepLines.front(), "Script is sleeping... (0 seconds of 5 elapsed)");
  EXPECT_EQ(ui.sleepLines.back(), "Script is sleeping... (5 seconds of 5 elapsed)");
  EXPECT_EQ(ui.sleepClosed, 1);
}

TEST_F(InterpreterTest, SleepLinesUseThousandsSeparator) {
  ui.keyAtWait = 1500;
  run({"@SLEEP 1500"});
  EXPECT_EQ(ui.sleepLines.back(), "Script is sleeping... (1,500 seconds of 1,500 elapsed)");
}

// A key during @SLEEP used to end the run with its connections left open.
TEST_F(InterpreterTest, KeyDuringSleepEndsTheRunAndClosesConnections) {
  ui.keyAtWait = 1;
  run({"@OPEN a DSN=one;", "@SLEEP 10", "@MESSAGEBOX never"});
  EXPECT_TRUE(desk.messages.empty());
  // The lines for 0 and 1 seconds are shown before the key at the first wait is noticed. The run
  // then counts as canceled, but no error is entered and no box appears.
  EXPECT_EQ(ui.sleepLines.size(), 2u);
  EXPECT_EQ(ui.sleepClosed, 1);
  EXPECT_EQ(errors(), "");
  EXPECT_TRUE(db.open.empty());
  EXPECT_TRUE(m_canceled);
}

TEST_F(InterpreterTest, InterruptionEndsTheRunBeforeTheNextRow) {
  ui.interruptNow = true;
  run({"@OPEN a DSN=one;", "@MESSAGEBOX never"});
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_TRUE(db.calls.empty());
}

TEST_F(InterpreterTest, NothingToExecute) {
  // Goes round run() because nothing is compiled here: the run has a name but no rows. That case
  // is told in a box and is not an error.
  m_run = script::ScriptRun();
  m_run.cscriptname = "/tmp/empty.sql";
  script::Interpreter interpreter(m_run, db, ui);
  interpreter.interpreter();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "SQL Script Execution");
  EXPECT_EQ(desk.messages[0].text, "Script /tmp/empty.sql has nothing to be executed.");
  EXPECT_EQ(m_run.cerrorstring, "");
}

// ---- settings, messages, programs, copies

TEST_F(InterpreterTest, SetCommandsChangeTheEnvironment) {
  // No row names the separator, yet it is expected to be the dot once the comma is the decimal
  // point. Safety was switched off in SetUp, so finding it on proves that the last row worked.
  run({"@SET POINT COMMA", "@SET DATE GERMAN", "@SET CENTURY ON", "@SET HOURS 24", "@SET SAFETY ON"});
  const auto& env = tabula::Environment::current();
  EXPECT_EQ(env.point, ',');
  EXPECT_EQ(env.separator, '.');
  EXPECT_EQ(env.dateFormat, tabula::DateFormat::German);
  EXPECT_TRUE(env.century);
  EXPECT_EQ(env.hours, 24);
  EXPECT_TRUE(env.safety);
}

TEST_F(InterpreterTest, SendAndClearMessage) {
  run({"@SENDMESSAGE Loading", "@CLEARMESSAGE"});
  ASSERT_GE(desk.status.size(), 2u);
  EXPECT_EQ(desk.status[0].text, "Loading");
  EXPECT_TRUE(desk.status[1].clear);
  // Clearing leaves a single blank in the message line, not an empty string.
  EXPECT_EQ(tabula::Environment::current().messageLine, " ");
}

TEST_F(InterpreterTest, ExecuteHandsProgramAndParameters) {
  // The parameters are parted by a comma in the script but handed to the program parted by a
  // blank.
  run({"@EXECUTE editor USING a.txt,b.txt"});
  EXPECT_EQ(ui.executed, std::vector<std::string>{"editor|a.txt b.txt"});
}

TEST_F(InterpreterTest, DefaultDirMissingKeepsThePreviousOne) {
  const std::string before = std::filesystem::current_path().string();
  // No folder is queued for the picker, so after both the missing directory and the prompt the
  // working directory must be the one noted before the run.
  run({"@DEFAULTDIR /no/such/dir/qm", "@DEFAULTDIR PROMPT"});
  EXPECT_EQ(errors(), err(1, "Executing @DefaultDir: Directory /no/such/dir/qm not found."));
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].title, "@DefaultDir in line 2");
  EXPECT_EQ(desk.pickers[0].prompt, "Select Default Directory");
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

TEST_F(InterpreterTest, CopyToWritesAndReportsFailures) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() / ("qm_script_copy_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string csv = (dir / "out.csv").string();
  db.results["rows"] = [](auto& r) {
    scripttest::fillResult(r, {"name"}, {{tabula::Value::character("ann")}, {tabula::Value::character("bob")}});
  };
  run({"@OPEN a DSN=one;", "@COPY TO CSV " + csv, "@SQLEXEC rows", "@COPY TO CSV " + csv,
       "@COPY PROMPT"});
  EXPECT_EQ(errors(), err(2, "No data available to Copy."));
  std::ifstream in(csv, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("ann"), std::string::npos);
  EXPECT_NE(written.find("bob"), std::string::npos);
  EXPECT_EQ(ui.prompts, std::vector<std::string>{"Executing @COPY PROMPT at line 5"});

  // The second run uses the same fakes with a copy that fails. The target exists from the first
  // run, and safety is off, so no question comes before the copy. The error names the file and
  // quotes the reason.
  ui.copyResult = tabula::Status::error(tabula::ErrorCode::Io, "disk full");
  run({"@OPEN a DSN=one;", "@SQLEXEC rows", "@COPY TO XLS " + csv});
  EXPECT_EQ(errors(), err(3, "Error copying to file " + csv + " - disk full"));
  std::filesystem::remove_all(dir);
}

TEST_F(InterpreterTest, CopyWithSafetyOnAsksBeforeOverwriting) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm_script_safety_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string txt = (dir / "out.txt").string();
  std::ofstream(txt) << "keep";
  db.results["rows"] = [](auto& r) { scripttest::fillResult(r, {"name"}, {{tabula::Value::character("ann")}}); };
  desk.answer(MessageAnswer::No);
  // Safety has to be switched on by the script, since SetUp turns it off. The file already exists,
  // so the user is asked, and after No nothing is handed to the front end for copying.
  run({"@OPEN a DSN=one;", "@SQLEXEC rows", "@SET SAFETY ON", "@COPY TO TXT " + txt});
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].buttons, shell::MessageButtons::YesNo);
  EXPECT_TRUE(ui.copies.empty());
  std::filesystem::remove_all(dir);
}

TEST_F(InterpreterTest, ReportFailuresOfTheEngineAreRunErrors) {
  std::ofstream("qm_report.tbr") << "x";
  db.results["rows"] = [](auto& r) { scripttest::fillResult(r, {"name"}, {}); };
  run({"@OPEN a DSN=one;", "@SQLEXEC rows", "@REPORT missing.tbr", "@REPORT qm_report.tbr"});
  std::filesystem::remove("qm_report.tbr");
  EXPECT_EQ(errors(), err(3, "Executing @Report: Report file (missing.tbr) not found.") +
                          err(4, "Error trying to run report: The file qm_report.tbr is not a report definition."));
}

}  // namespace
