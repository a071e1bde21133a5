// The run driver and the menu entry: files, the error file, what runs after
// a compile error (nothing), and the settings around a run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "script/script_run.h"
#include "script_test_support.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/core/environment.h"

namespace {

namespace fs = std::filesystem;
using scripttest::FakeConnections;
using scripttest::RecordingFrontEnd;

// Binary mode keeps the bare '\r' that ends each error line, so texts compare exactly. A file that
// cannot be opened reads as an empty string, not as a failure.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test a fresh directory that serves as program and last used directory, with "tmp"
// under it for error files. The process-wide environment and globals are copied first and put back
// afterwards.
class RunDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both copies must be taken before the lines below overwrite the globals.
    m_savedEnv = tabula::Environment::current();
    m_savedGlobals = shell::globals();
    // The process id keeps test processes that run at the same time out of each other's directory.
    m_dir = fs::temp_directory_path() / ("qm_script_run_" + std::to_string(::getpid()));
    fs::create_directories(m_dir / "tmp");
    shell::globals().gprogramdir = (m_dir.string() + "/");
    shell::globals().gtempdir = ((m_dir / "tmp").string() + "/");
    shell::globals().glastuseddir = (m_dir.string() + "/");
  }
  void TearDown() override {
    // A run can leave a directory under m_dir current. Stepping out before the tree is deleted
    // keeps the next test from starting in a directory that no longer exists.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(m_dir);
    tabula::Environment::current() = m_savedEnv;
    shell::globals() = m_savedGlobals;
  }
  fs::path script(const std::string& name, const std::string& text) {
    const fs::path p = m_dir / name;
    // Binary mode keeps "\r\n" as written. A failed write is not reported here, so a subdirectory
    // in the name must already exist.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  testsupport::ScriptedDesktop desk;
  FakeConnections db;
  RecordingFrontEnd ui;
  fs::path m_dir;

 private:
  tabula::Environment m_savedEnv;
  shell::Globals m_savedGlobals;
};

TEST_F(RunDriverTest, CompileErrorsRunNothingAndFillTheErrorFile) {
  const fs::path s = script("bad.sql",
                            "@OPEN a DSN=one;\r\n@SQLEXEC select 1\r\n@SLEEP forever\r\n"
                            "@MESSAGEBOX hi\r\nstray\r\n@COPY TO XLS\r\n");
  const fs::path e = m_dir / "tmp" / "abc.err";
  script::ScriptRunOutcome outcome;
  // True means that errors were found, not that the script succeeded.
  EXPECT_TRUE(script::executesqlscript(s.string(), e.string(), db, ui, &outcome));
  EXPECT_TRUE(db.calls.empty());
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_EQ(readAll(e),
            "Error in line 3: Invalid <Wait Time> in @Sleep command: forever\r"
            "Error in line 6: Missing <File Type> in @Copy To command.\r");
  EXPECT_FALSE(outcome.compiled);
}

TEST_F(RunDriverTest, RunErrorsGoToTheErrorFileInOrder) {
  const fs::path s = script("run.sql", "@SELECT a\r\n@OPEN a DSN=one;\r\n@CLOSE b\r\n");
  const fs::path e = m_dir / "tmp" / "run.err";
  EXPECT_TRUE(script::executesqlscript(s.string(), e.string(), db, ui));
  EXPECT_EQ(readAll(e),
            "Execution error in line 1: Executing @SELECT Command: Connection A is not an active connection.\r"
            "Execution error in line 3: Connection B is not an active connection.\r");
  EXPECT_TRUE(db.open.empty());
}

TEST_F(RunDriverTest, SuccessWritesNoErrorFileAndRestoresSettings) {
  auto& env = tabula::Environment::current();
  env.safety = true;
  env.dateFormat = tabula::DateFormat::Japan;
  env.point = ',';
  env.separator = '.';
  const fs::path s = script("ok.sql", "@SET DATE GERMAN\r\n@SET SAFETY OFF\r\n@SET POINT COMMA\r\n");
  const fs::path e = m_dir / "tmp" / "ok.err";
  EXPECT_FALSE(script::executesqlscript(s.string(), e.string(), db, ui));
  EXPECT_FALSE(fs::exists(e));
  EXPECT_TRUE(env.safety);
  EXPECT_EQ(env.dateFormat, tabula::DateFormat::Japan);
  // Unlike safety and the date format, point and separator do not return to the ',' and '.' set
  // above: they end as '.' and ',', with decimals at 10.
  EXPECT_EQ(env.point, '.');
  EXPECT_EQ(env.separator, ',');
  EXPECT_EQ(env.decimals, 10);
}

// Relative names resolve against the program directory, not the script's,
// until @DEFAULTDIR changes it.
TEST_F(RunDriverTest, RelativeNamesResolveAgainstTheProgramDirectory) {
  // Must come before script(), which does not create the "scripts" directory it writes into.
  fs::create_directories(m_dir / "scripts" / "out");
  db.results["rows"] = [](auto& r) {
    scripttest::fillResult(r, {"name"}, {{tabula::Value::character("ann")}});
  };
  const fs::path s = script("scripts/copy.sql",
                            "@OPEN a DSN=one;\r\n@SQLEXEC rows\r\n@COPY TO CSV first.csv\r\n"
                            "@DEFAULTDIR " + (m_dir / "scripts" / "out").string() +
                                "\r\n@SQLEXEC rows\r\n@COPY TO CSV second.csv\r\n");
  EXPECT_FALSE(script::executesqlscript(s.string(), (m_dir / "tmp" / "c.err").string(), db, ui));
  EXPECT_TRUE(fs::exists(m_dir / "first.csv"));
  EXPECT_FALSE(fs::exists(m_dir / "scripts" / "first.csv"));
  EXPECT_TRUE(fs::exists(m_dir / "scripts" / "out" / "second.csv"));
}

TEST_F(RunDriverTest, MissingScriptAndUnwritableErrorFile) {
  EXPECT_TRUE(script::executesqlscript((m_dir / "none.sql").string(), (m_dir / "x.err").string(), db, ui));
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "SQL Script Execution");
  EXPECT_EQ(desk.messages[0].text, "Script " + (m_dir / "none.sql").string() + " not found.");

  const fs::path s = script("ok.sql", "@SQLCOMMIT\r\n");
  // The parent directory does not exist, so the file cannot be created. The empty db.calls below
  // shows that this stops the run before @SQLCOMMIT reaches the connections.
  const std::string badErr = (m_dir / "no" / "such" / "dir" / "x.err").string();
  EXPECT_TRUE(script::executesqlscript(s.string(), badErr, db, ui));
  EXPECT_EQ(desk.messages.back().text, "Error File " + badErr + " could not be created.");
  EXPECT_TRUE(db.calls.empty());
}

// The desk keeps its records across the three calls, so the counts are running totals: messages
// reach 1 on success and stay there when errors open a form and when the picker is cancelled.
TEST_F(RunDriverTest, MenuEntryShowsSuccessOrTheErrorFile) {
  script("good.sql", "* nothing but a commit\r\n@ENDRUN\r\n");
  desk.answerPicker((m_dir / "good").string());  // typed without its extension
  script::executescriptcall(db, ui);
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].title, "Execute Script");
  EXPECT_EQ(desk.pickers[0].filter, "Script (*.sql)");
  EXPECT_EQ(desk.pickers[0].buttonText, "OK");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Execute Script");
  EXPECT_EQ(desk.messages[0].text, (m_dir / "good.sql").string() + " Succsessfullly Executed.");

  script("bad.sql", "@FOO\r\n");
  desk.answerPicker((m_dir / "bad.sql").string());
  script::executescriptcall(db, ui);
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].caption, "Script Compilation/Execution Errors");
  EXPECT_EQ(desk.messages.size(), 1u);
  EXPECT_TRUE(fs::is_empty(m_dir / "tmp"));  // the error file is gone after the viewer

  desk.cancelPicker();
  script::executescriptcall(db, ui);
  EXPECT_EQ(desk.messages.size(), 1u);
}

// "/tmp/" has 5 characters, the name 9 and ".err" 4, so 18 in all.
TEST(ErrorFileName, NineCharactersInTheTempDirectory) {
  shell::globals().gtempdir = "/tmp/";
  const std::string a = script::newErrorFileName();
  const std::string b = script::newErrorFileName();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), std::string("/tmp/").size() + 9 + 4);
  EXPECT_EQ(a.substr(a.size() - 4), ".err");
}

}  // namespace
