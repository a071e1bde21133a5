// Scripts through the real driver manager against the test driver, for what
// the real servers cannot be made to do: catalogue names that are not plain
// identifiers, and drivers whose error texts repeat the password.

#include <gtest/gtest.h>

#include "script/script_connections.h"
#include "script_test_support.h"
#include "support/scripted_desktop.h"

#ifdef QM_ODBC_TEST_DRIVER

namespace {

std::string connectString(const std::string& password) {
  return std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" + QM_SCRIPT_FIXTURES +
         "/script.fixture;UID=scott;PWD=" + password;
}

struct Ran {
  std::string errors;
  scripttest::RecordingFrontEnd ui;
};

void runScript(const std::string& text, testsupport::ScriptedDesktop&, Ran& ran) {
  script::ScriptRun run;
  script::compileScriptText(run, text);
  ASSERT_EQ(run.cerrorstring, "");
  script::OdbcScriptConnections connections;
  {
    script::Interpreter interpreter(run, connections, ran.ui);
    interpreter.interpreter();
  }
  EXPECT_EQ(connections.openCount(), 0u);
  ran.errors = run.cerrorstring;
}

TEST(ScriptOnTestDriver, RowCountsQuoteNamesThatAreNotPlain) {
  testsupport::ScriptedDesktop desk;
  Ran ran;
  runScript("@OPEN t STR=" + connectString("tiger") + "\r@SQLTABLES ROWS\r@BROWSE\r", desk, ran);
  // Every count reached the driver exactly as its fixture expects it.
  EXPECT_EQ(ran.errors, "");
  ASSERT_EQ(ran.ui.browsedRows, std::vector<std::size_t>{3});
  EXPECT_EQ(ran.ui.firstCells[0], "EMP");
}

TEST(ScriptOnTestDriver, RowCountsQuoteWithTheDriversQuoteCharacter) {
  testsupport::ScriptedDesktop desk;
  Ran ran;
  runScript(std::string("@OPEN t STR=DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" +
                QM_SCRIPT_FIXTURES + "/backtick.fixture\r@SQLTABLES ROWS\r@BROWSE\r",
            desk, ran);
  // A statement the fixture does not know is an error: every count matched.
  EXPECT_EQ(ran.errors, "");
  EXPECT_EQ(ran.ui.browsedRows, std::vector<std::size_t>{3});
}

TEST(ScriptOnTestDriver, RowCountsQuoteNamesInAnotherCaseThanTheServerFolds) {
  testsupport::ScriptedDesktop desk;
  Ran ran;
  runScript(std::string("@OPEN t STR=DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" +
                QM_SCRIPT_FIXTURES + "/postgres_case.fixture\r@SQLTABLES ROWS\r@BROWSE\r",
            desk, ran);
  EXPECT_EQ(ran.errors, "");
  EXPECT_EQ(ran.ui.browsedRows, std::vector<std::size_t>{2});
}

TEST(ScriptOnTestDriver, PasswordsInDriverTextsAreMasked) {
  testsupport::ScriptedDesktop desk;
  Ran ran;
  runScript("@ONERROR report it\r@OPEN bad STR=" + connectString("wrong") + "\r@OPEN t STR=" +
                connectString("tiger") + "\r@SQLEXEC select broken\r",
            desk, ran);
  EXPECT_NE(ran.errors.find("Execution error in line 2: SQL error (1017) executing @OPEN Command.\r"),
            std::string::npos)
      << ran.errors;
  EXPECT_EQ(ran.errors.find("wrong"), std::string::npos) << ran.errors;
  EXPECT_EQ(ran.errors.find("tiger"), std::string::npos) << ran.errors;
  EXPECT_NE(ran.errors.find("PWD=********"), std::string::npos) << ran.errors;
  ASSERT_EQ(desk.messages.size(), 2u);
  for (const auto& m : desk.messages) {
    EXPECT_EQ(m.text.find("tiger"), std::string::npos);
    EXPECT_EQ(m.text.find("wrong"), std::string::npos);
  }
}

}  // namespace

#endif
