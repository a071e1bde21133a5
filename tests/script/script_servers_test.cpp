// Scripts against the real servers: SQLite, PostgreSQL and MariaDB through
// their ODBC drivers. Each test skips with its reason when the server's
// variable (written by scripts/test-servers.sh) is missing.
// After every run, the server is asked whether the script's sessions are gone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "script/script_connections.h"
#include "script/script_run.h"
#include "script_test_support.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/core/environment.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/connection_string.h"
#include "tabula/report/definition.h"
#include "tabula/table/work_areas.h"

namespace {

namespace fs = std::filesystem;
using scripttest::RecordingFrontEnd;

// One database under test. The two queries belong together: both are filled or both are empty, and
// sessionCheck ends in "= " because the id is appended to it as text.
struct Engine {
  const char* name;
  const char* variable;
  // The session id the script browses first ("" where the server has none).
  const char* sessionQuery;
  // Counts the sessions of that id still on the server.
  const char* sessionCheck;
};

// The session ids are cast to character types so that the first cell browsed can be appended to
// sessionCheck as it is.
const Engine kEngines[] = {
    {"SQLite", "QM_TEST_SQLITE_DRIVER", "", ""},
    {"PostgreSQL", "QM_TEST_PG_CONNSTR", "select cast(pg_backend_pid() as varchar(20))",
     "select count(*) from pg_stat_activity where pid = "},
    {"MariaDB", "QM_TEST_MARIADB_CONNSTR", "select cast(connection_id() as char(20))",
     "select count(*) from information_schema.processlist where id = "},
};

// Each test runs a script through runLines() on m_connections, then may ask the server through a
// separate connection whether the script's session has gone.
class ServerScript : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    const char* value = std::getenv(GetParam().variable);
    // An empty variable counts as missing. The skip leaves SetUp() at once, with m_dir still
    // empty, and TearDown() runs all the same.
    if (!value || !*value) {
      GTEST_SKIP() << GetParam().variable << " is not set (run scripts/test-servers.sh start and "
                   << "source build/test-servers.env)";
    }
    m_savedEnv = tabula::Environment::current();
    m_dir = fs::temp_directory_path() /
            ("qm_script_srv_" + std::string(GetParam().name) + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    // The process id lets several test processes share one server. Tests in the same process reuse
    // the name, so TearDown() has to drop the table before the next test creates it again.
    m_table = "qm_script_" + std::to_string(::getpid());
    // For SQLite the variable holds only the driver, and the database is a file in m_dir that goes
    // away with the directory. For the others it is the whole connection string.
    if (std::string(GetParam().name) == "SQLite") {
      m_connect = "DRIVER=" + std::string(value) + ";Database=" + (m_dir / "lite.db").string();
    } else {
      m_connect = value;
    }
    tabula::Environment::current().safety = false;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failure in ec instead of throwing, so the clean-up below
    // still runs.
    fs::current_path(fs::temp_directory_path(), ec);  // the run made m_dir current
    // An empty m_dir means that SetUp() skipped: nothing was created and m_savedEnv was never
    // filled, so restoring it would replace the real environment with a default one.
    if (!m_dir.empty()) {
      // Leave no table behind on the servers.
      if (std::string(GetParam().name) != "SQLite") {
        // The script's own connections are closed by now, so the drop needs a new one. Its result
        // is ignored because a test may not have created the table.
        auto c = tabula::odbc::Connection::openConnectString(m_connect);
        if (c) {
          tabula::odbc::ResultSet ignored;
          (void)c.value()->execute("drop table " + m_table, ignored);
          (void)c.value()->disconnect();
        }
      }
      fs::remove_all(m_dir);
      tabula::Environment::current() = m_savedEnv;
    }
  }

  // Runs the lines; "$CONN" stands for the connection string, "$T" for the table, "$D" for the directory.
  std::string runLines(std::initializer_list<std::string> ls) {
    std::string text;
    // Taken by value because the elements of an initializer list are const and the line is edited
    // in place.
    for (std::string l : ls) {
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"$CONN", m_connect}, {"$T", m_table}, {"$D", m_dir.string()}}) {
        // The search resumes behind the inserted text, so a value that contains its own key cannot
        // loop for ever. In "@COPY TO CSV $D/out.csv" the key is at 13; with "/tmp/x" put in, the
        // search goes on from 19.
        for (auto pos = l.find(key); pos != std::string::npos; pos = l.find(key, pos + value.size())) {
          l.replace(pos, key.size(), value);
        }
      }
      // Each entry becomes one script line, so the line number in an error is the entry's
      // position, counted from 1.
      text += l + "\r\n";
    }
    script::ScriptRun run;
    run.cscriptname = "server.sql";
    run.cscriptdefaultdir = m_dir.string();
    script::compileScriptText(run, text);
    // ASSERT_EQ cannot be used in a function that returns a value, so after a compile error the
    // run goes on and the text is returned with the rest.
    EXPECT_EQ(run.cerrorstring, "");
    {
      // The block destroys the interpreter before the connections are counted, so the count is
      // taken when the run is completely over.
      script::Interpreter interpreter(run, m_connections, ui);
      interpreter.interpreter();
    }
    EXPECT_EQ(m_connections.openCount(), 0u);
    return run.cerrorstring;
  }

  // True when the server no longer has the session `id`.
  void expectSessionGone(const std::string& id) {
    // SQLite has no sessions to ask about, so the check passes without a query.
    if (!*GetParam().sessionCheck) return;
    ASSERT_FALSE(id.empty());
    auto c = tabula::odbc::Connection::openConnectString(m_connect);
    ASSERT_TRUE(c.isOk()) << c.status().message();
    // A server drops a disconnected session on its own time (MariaDB's list of
    // sessions keeps one for a few milliseconds after the client has gone), so
    // the check is repeated for up to two seconds before it counts as open.
    double n = -1;
    // 40 tries with 50 ms after each make up the two seconds; the first count of 0 ends the wait
    // early.
    for (int attempt = 0; attempt < 40; ++attempt) {
      tabula::odbc::ResultSet count;
      ASSERT_TRUE(c.value()->execute(GetParam().sessionCheck + id, count).isOk());
      ASSERT_EQ(count.rowCount(), 1u);
      const tabula::Value v = count.value(0, 0);
      // A driver may deliver count(*) as a number or as text, and both are accepted.
      n = v.type() == tabula::ValueType::Numeric ? v.num() : std::stod(v.text());
      if (n == 0) break;
      usleep(50 * 1000);
    }
    EXPECT_EQ(n, 0) << "session " << id << " is still open";
    (void)c.value()->disconnect();
  }

  testsupport::ScriptedDesktop desk;
  RecordingFrontEnd ui;
  script::OdbcScriptConnections m_connections;
  std::string m_connect;
  std::string m_table;
  fs::path m_dir;

 private:
  tabula::Environment m_savedEnv;
};

TEST_P(ServerScript, OpenExecCopyTablesAndCloseEverything) {
  // Where there is no session query, a constant is selected instead, so the first browse exists
  // for each engine and the indexes below hold.
  const std::string session = GetParam().sessionQuery;
  const std::string errors = runLines({
      "@OPEN main STR=$CONN",
      "@OPEN second STR=$CONN",
      session.empty() ? "@SQLEXEC select 'none'" : "@SQLEXEC " + session,
      "@BROWSE",
      "@SELECT main",
      "@SQLEXEC create table $T (id integer, name varchar(20))",
      "@SQLEXEC insert into $T (id, name) values (1, 'Ann')",
      "@SQLEXEC insert into $T (id, name)",
      "   values (2, 'Bob')",
      "@SQLEXEC select id, name from $T order by id",
      "@BROWSE",
      "@COPY TO CSV $D/out.csv",
      "@COPY TO TXT $D/out.txt",
      "@COPY TO XML $D/out.xml",
      "@COPY TO XLS $D/out.xls",
      "@COPY TO DBF $D/out.dbf",
      "@SQLTABLES",
      "@SQLTABLES ROWS",
      "@BROWSE",
      "@SQLEXEC select * from qm_no_such_table",
      "@SELECT second",
      "@SQLEXEC select count(*) from $T",
  });
  // One error: the missing table, with the driver's number and text.
  const std::string prefix = "Execution error in line 20: SQL error (";
  // The error number differs between drivers, so only the fixed text before and after it is
  // compared.
  ASSERT_EQ(errors.compare(0, prefix.size(), prefix), 0) << errors;
  EXPECT_NE(errors.find(") executing @SQLEXEC Command.\r"), std::string::npos);
  // A single SQL error contributes two '\r', one after "Command." and one after the text that
  // follows, so a count of 2 rules out a second error.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\r'), 2);

  ASSERT_EQ(ui.browsed.size(), 3u) << errors;
  // Index 0 is the session id, 1 the rows of the table and 2 the table list. Two rows show that
  // the insert split over two lines arrived whole.
  EXPECT_EQ(ui.browsedRows[1], 2u);
  EXPECT_EQ(ui.firstCells[1], "1");
  for (const char* f : {"out.csv", "out.txt", "out.xml", "out.xls", "out.dbf"}) {
    EXPECT_TRUE(fs::exists(m_dir / f)) << f;
    EXPECT_GT(fs::file_size(m_dir / f), 0u) << f;
  }
  std::ifstream csv(m_dir / "out.csv", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Bob"), std::string::npos);
  expectSessionGone(ui.firstCells[0]);
}

// The table is created before manual mode starts, so the rollback cannot take it away. Row 1 is
// rolled back and row 2 committed, which leaves a count of 1; a rollback without effect would give
// 2.
TEST_P(ServerScript, ManualTransactionsCommitAndRollBack) {
  runLines({"@OPEN db STR=$CONN", "@SQLEXEC create table $T (id integer)",
            "@SQLSETPROP transactions manual", "@SQLEXEC insert into $T values (1)", "@SQLROLLBACK",
            "@SQLEXEC insert into $T values (2)", "@SQLCOMMIT",
            "@SQLSETPROP transactions automatic", "@SQLEXEC select count(*), max(id) from $T",
            "@BROWSE"});
  ASSERT_EQ(ui.firstCells.size(), 1u) << m_connect.substr(0, 20);
  EXPECT_EQ(ui.firstCells[0], "1");
}

TEST_P(ServerScript, TrapEndRunStillClosesTheConnections) {
  const std::string session = GetParam().sessionQuery;
  const std::string errors =
      runLines({"@OPEN db STR=$CONN", session.empty() ? "@SQLEXEC select 'none'" : "@SQLEXEC " + session,
                "@BROWSE", "@ONERROR failed ENDRUN", "@SQLEXEC select * from qm_no_such_table",
                "@MESSAGEBOX never"});
  // The trap itself shows one message. A second one would mean that the script went on to
  // @MESSAGEBOX after ENDRUN.
  ASSERT_EQ(desk.messages.size(), 1u) << errors;
  EXPECT_EQ(desk.messages[0].caption, "Error Event Trapped");
  ASSERT_EQ(ui.firstCells.size(), 1u) << errors;
  expectSessionGone(ui.firstCells[0]);
}

TEST_P(ServerScript, KeyDuringSleepClosesTheConnections) {
  ui.keyAtWait = 0;
  const std::string session = GetParam().sessionQuery;
  const std::string errors =
      runLines({"@OPEN db STR=$CONN", session.empty() ? "@SQLEXEC select 'none'" : "@SQLEXEC " + session,
                "@BROWSE", "@SLEEP 30", "@MESSAGEBOX never"});
  // No message means that the script ended at @SLEEP and never reached the @MESSAGEBOX behind it.
  EXPECT_TRUE(desk.messages.empty());
  ASSERT_EQ(ui.firstCells.size(), 1u) << errors;
  expectSessionGone(ui.firstCells[0]);
}

// @REPORT over the result set: the command-line runner writes the PDF beside
// the definition; a definition with a bad field is a run error and writes none;
// the user's work areas never see the copy the report ran over.
TEST_P(ServerScript, ReportOverTheResultSetWritesItsPdfBesideTheDefinition) {
  namespace tr = tabula::report;
  tr::ReportDefinition def;
  tr::Item name;
  name.kind = tr::ItemKind::Field;
  name.expression = "name";
  name.width = 100;
  name.height = 12;
  // The copy takes over width and height; only the kind, the expression and the total are changed.
  tr::Item count = name;
  count.kind = tr::ItemKind::Total;
  count.expression = "id";
  count.total = tr::TotalKind::Sum;
  def.bands.push_back({tr::BandKind::Detail, -1, 14, "", {name}});
  def.bands.push_back({tr::BandKind::Summary, -1, 14, "", {count}});
  ASSERT_TRUE(tr::saveReport(def, (m_dir / "names.tbr").string()));
  // The band holds its own copy of the item, so the change is made there and not in name. The two
  // saved definitions differ in this expression alone.
  def.bands[0].items[0].expression = "no_such_column";
  ASSERT_TRUE(tr::saveReport(def, (m_dir / "bad.tbr").string()));
  // The next free work area is noted before the run. The same number afterwards shows that the
  // report left no area in use.
  const int areasInUse = tabula::table::defaultWorkAreas().unusedArea();
  const std::string errors = runLines({
      "@OPEN db STR=$CONN",
      "@SQLEXEC create table $T (id integer, name varchar(20))",
      "@SQLEXEC insert into $T (id, name) values (1, 'Ann')",
      "@SQLEXEC insert into $T (id, name) values (2, 'Bob')",
      "@SQLEXEC select id, name from $T order by id",
      "@REPORT $D/names.tbr",
      "@REPORT PREVIEW $D/bad.tbr",
  });
  EXPECT_EQ(errors, "Execution error in line 7: Error trying to run report: Error in the report's field "
                    "\"no_such_column\": Variable 'NO_SUCH_COLUMN' is not found.\r");
  EXPECT_TRUE(fs::exists(m_dir / "names.pdf"));
  EXPECT_GT(fs::file_size(m_dir / "names.pdf"), 0u);
  EXPECT_FALSE(fs::exists(m_dir / "bad.pdf"));
  EXPECT_EQ(tabula::table::defaultWorkAreas().unusedArea(), areasInUse);
}

INSTANTIATE_TEST_SUITE_P(Script, ServerScript, testing::ValuesIn(kEngines),
                         [](const testing::TestParamInfo<Engine>& info) {
                           // The name becomes part of the test's name, where googletest accepts
                           // only letters, digits and underscores, so engine names must keep to
                           // these.
                           return std::string(info.param.name);
                         });

// Open by data source name with a user id and password, through a data
// source of our own (SQLite ignores the user id and password).
TEST(ServerScriptDsn, OpenByDataSourceName) {
  const char* driver = std::getenv("QM_TEST_SQLITE_DRIVER");
  if (!driver || !*driver) GTEST_SKIP() << "QM_TEST_SQLITE_DRIVER is not set";
  const fs::path dir = fs::temp_directory_path() / ("qm_script_dsn_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path ini = dir / "odbc.ini";
  // The temporary stream is destroyed at the end of the statement, which writes out and closes the
  // file before the driver manager reads it.
  std::ofstream(ini) << "[QmScriptLite]\nDriver=" << driver << "\nDatabase=" << (dir / "dsn.db").string()
                     << "\n";
  const char* old = std::getenv("ODBCINI");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards old only
  // tells whether the variable was set at all.
  const std::string saved = old ? old : "";
  ::setenv("ODBCINI", ini.string().c_str(), 1);

  testsupport::ScriptedDesktop desk;
  RecordingFrontEnd ui;
  script::OdbcScriptConnections connections;
  script::ScriptRun run;
  run.cscriptdefaultdir = dir.string();
  script::compileScriptText(run,
                            "@OPEN lite DSN=QmScriptLite;UID=someone;PWD=not used;\r\n"
                            "@SQLEXEC select 'dsn works'\r\n@BROWSE\r\n@OPEN nope DSN=QmNoSuchSource;\r\n");
  ASSERT_EQ(run.cerrorstring, "");
  {
    script::Interpreter interpreter(run, connections, ui);
    interpreter.interpreter();
  }
  // Restored before the assertions below, since a failing ASSERT_EQ leaves the test at once and
  // later tests would inherit the temporary file.
  if (old) ::setenv("ODBCINI", saved.c_str(), 1); else ::unsetenv("ODBCINI");
  fs::current_path(fs::temp_directory_path());
  ASSERT_EQ(ui.firstCells.size(), 1u);
  EXPECT_EQ(ui.firstCells[0], "dsn works");
  EXPECT_EQ(run.cerrorstring.rfind("Execution error in line 4: SQL error (", 0), 0u) << run.cerrorstring;
  EXPECT_EQ(run.cerrorstring.find("not used"), std::string::npos);
  EXPECT_EQ(connections.openCount(), 0u);
  fs::remove_all(dir);
}

}  // namespace
