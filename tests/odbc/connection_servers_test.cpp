// The connection manager on the real drivers: SQLite on files, PostgreSQL and
// MariaDB on the servers of scripts/test-servers.sh (skipped when its
// build/test-servers.env was not sourced).
#include <gtest/gtest.h>

#include "manager_support.h"
#include "odbc/connection_manager.h"
#include "odbc/data_source_chooser.h"
#include "odbc/saved_connections.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/handles.h"
#include "tabula/odbc/result_sink.h"

#ifdef QM_ODBC_TEST_DRIVER

namespace odbc {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;

class RealDrivers : public testing::ManagerTest {
 protected:
  // The driver name goes in braces as it may contain blanks. NoCreat is deliberately absent from
  // the string, so a test that expects no new file relies on the manager for it.
  std::string liteString(const fs::path& file) const {
    return "DRIVER={" + sqliteDriver() + "};Database=" + file.string();
  }
  // A SQLite database with table t(n), made outside the manager.
  bool makeDatabase(const fs::path& file) {
    // Opens the connection directly, bypassing the manager, which would refuse a file that does
    // not exist. False means either that the driver is missing or that the table could not be
    // created, for instance because it is already there.
    auto c = tabula::odbc::Connection::openConnectString(liteString(file));
    if (!c) return false;
    tabula::odbc::ResultSet rs;
    return (*c)->execute("create table t (n integer)", rs).isOk();
  }
  // Returns -1 when the query fails or does not give exactly one row, so that a missing table
  // cannot pass for an empty one. The handle must belong to an open connection, since the lookup
  // result is used unchecked.
  long long count(int handle, const std::string& table) {
    tabula::odbc::ResultSet rs;
    auto r = tabula::odbc::connectionOf(handle)->execute("select count(*) from " + table, rs);
    if (!r || rs.rowCount() != 1) return -1;
    return static_cast<long long>(rs.value(0, 0).num());
  }
  // Leaves the data source, user id and password at their defaults; the engine's display name is
  // derived from its code.
  ConnectionParameters byString(const std::string& cs, const char* engine) {
    ConnectionParameters p;
    p.connectstring = cs;
    p.engine = engine;
    p.enginename = sqlEngineName(engine);
    return p;
  }
};

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in and
// has to end the test itself. The probe uses its own file, so the databases of the tests are not
// touched.
#define REQUIRE_SQLITE()                                                        \
  if (!makeDatabase(m_dir / "probe.db")) GTEST_SKIP() << "no SQLite ODBC driver " << sqliteDriver()

TEST_F(RealDrivers, SqliteByStringByNameAndThroughTheChooser) {
  REQUIRE_SQLITE();
  const fs::path db = m_dir / "data.db";
  ASSERT_TRUE(makeDatabase(db));
  ConnectionParameters p = byString(liteString(db), "L");
  ASSERT_FALSE(connecttoconnectstr(p)) << desk.lastMessage();
  // The caller gets back the string as given, without the NoCreat pair.
  EXPECT_EQ(p.connectstring, liteString(db));
  EXPECT_EQ(count(p.handle, "t"), 0);
  addtabconnection(newconnectionof(p));

  // This directory is shared between tests, so the file may already exist. Creating the table then
  // fails, and the presence of the file is accepted instead.
  ASSERT_TRUE(makeDatabase(sharedDir() / "lite.db") || fs::exists(sharedDir() / "lite.db"));
  ConnectionParameters n;
  n.datasource = "qm_lite";
  n.enginename = "SQLite";
  n.engine = "L";
  ASSERT_FALSE(connecttodsn(n)) << desk.lastMessage();
  EXPECT_EQ(count(n.handle, "t"), 0);
  addtabconnection(newconnectionof(n));

  installdatasourcechooser();
  desk.onForm<frmSelectDataSource>([&](frmSelectDataSource& f) {
    // Picks the entry for the bare driver, not a data source. It carries no database, which is why
    // attributes have to be supplied.
    for (std::size_t i = 0; i < f.entries.size(); ++i)
      if (f.entries[i].label == "Driver: " + sqliteDriver()) f.current = static_cast<int>(i);
    f.cmdok();  // no attributes: refused, the chooser stays
    EXPECT_FALSE(f.released());
    f.attributes = "Database=" + db.string();
    f.cmdok();
  });
  // Starts from an empty string: what to connect to comes from the chooser.
  ConnectionParameters c = byString("", "L");
  ASSERT_FALSE(connecttoselectdsn(c)) << desk.lastMessage();
  // Removes the chooser from the shared environment before the remaining checks, so later tests do
  // not inherit it.
  tabula::odbc::Environment::instance().setDataSourcePrompt(nullptr);
  EXPECT_EQ(count(c.handle, "t"), 0);
  addtabconnection(newconnectionof(c));
  EXPECT_EQ(shell::globals().gsqlconnections, 3);
  // A file of this name in the working directory would mean that a piece of the connection string
  // had been used as a database path.
  EXPECT_FALSE(fs::exists(fs::current_path() / ("DRIVER={" + sqliteDriver() + "}")));
}

TEST_F(RealDrivers, SqliteAMissingDatabaseIsNotCreated) {
  REQUIRE_SQLITE();
  const fs::path missing = m_dir / "missing.db";
  ConnectionParameters p = byString(liteString(missing), "L");
  EXPECT_TRUE(connecttoconnectstr(p));
  // rfind with position 0 tests for a prefix. The rest of the text is the driver's own wording and
  // is not pinned down.
  EXPECT_EQ(desk.lastMessage().rfind("Error 0014 trying use supplyed Connection String.\r\rMessage: ", 0), 0u)
      << desk.lastMessage();
  // The refusal alone would not be enough: the attempt must not leave an empty file behind either.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(RealDrivers, SqliteClosingInManualModeRollsBackAfterAsking) {
  REQUIRE_SQLITE();
  const fs::path db = m_dir / "manual.db";
  ASSERT_TRUE(makeDatabase(db));
  // The mode is read when the connection is opened, so it has to be set before
  // connecttoconnectstr.
  shell::globals().gsqltransproc = 2;
  // The form is constructed directly below instead of through connectionmanager(), so the working
  // list is opened by hand.
  openworkinglist();
  ConnectionParameters p = byString(liteString(db), "L");
  ASSERT_FALSE(connecttoconnectstr(p)) << desk.lastMessage();
  addtabconnection(newconnectionof(p));
  tabula::odbc::ResultSet rs;
  ASSERT_TRUE(tabula::odbc::connectionOf(p.handle)->execute("insert into t values (1)", rs).isOk());
  // The insert went straight to the connection, past the program's own commands, so the pending
  // work flag is raised here to make the close ask.
  shell::globals().gsqlhasupdatecmds = true;
  SavedList saved;
  frmConnectionManager m(saved, false);
  desk.answer(shell::MessageAnswer::Yes);
  m.cmdclose();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, " Close Connection");
  EXPECT_EQ(shell::globals().gsqlconnections, 0);
  // Back to the other mode for the second connection, which merely reads.
  shell::globals().gsqltransproc = 1;
  ConnectionParameters again = byString(liteString(db), "L");
  ASSERT_FALSE(connecttoconnectstr(again));
  // The table exists but is empty on a fresh connection, which shows that the inserted row was
  // rolled back and not committed by closing.
  EXPECT_EQ(count(again.handle, "t"), 0);
  tabula::odbc::releaseHandle(again.handle);
}

// First start: Manage, Connect, Connect opens the demo database, and nothing
// is written until the user saves.
TEST_F(RealDrivers, TheDemoDatabaseOpensWithManageConnectConnect) {
  REQUIRE_SQLITE();
  const fs::path demo = m_dir / "quillmoss-demo.sqlite";
  ASSERT_TRUE(makeDatabase(demo));
  setdemodatabasepath(demo.string());
  // Three dialogs nest here: the manager opens the saved list, which opens the new connection
  // dialog. Each script is registered inside the one before it, just ahead of the click that needs
  // it.
  desk.onForm<frmConnectionManager>([&](frmConnectionManager& m) {
    desk.onForm<frmManageSavedConnections>([&](frmManageSavedConnections& s) {
      ASSERT_EQ(s.gridRows().size(), 1u);
      // Connect is pressed without typing anything, so the saved entry must have filled the dialog
      // well enough to enable the button.
      desk.onForm<frmOpenNewConnection>([](frmOpenNewConnection& n) { n.cmdconnect(); });
      s.cmdconnect();
    });
    m.cmdmanage();
    ASSERT_EQ(m.gridRows().size(), 1u);
    EXPECT_EQ(m.gridRows()[0].sqldatasource, "QuillmossDemo");
    EXPECT_EQ(m.gridRows()[0].sqlenginename, "SQLite");
    EXPECT_EQ(m.gridCurrent(), 0);
  });
  connectionmanager();
  EXPECT_EQ(shell::globals().gsqlconnections, 1);
  EXPECT_EQ(shell::globals().gsqlengine, "L");
  // Goes through the global handle, which shows that the demo connection is the active one, on the
  // database made above.
  EXPECT_EQ(count(shell::globals().gsqlhandle, "t"), 0);
  EXPECT_FALSE(fs::exists(m_dir / "Quillmoss_Connections.Dbf"));
}

struct Server {
  const char* name;
  // Name of the environment variable that holds the server's connection string.
  const char* env;
  const char* dsn;
  const char* engine;
  const char* wrongPasswordNumber;  // as the message shows it
};
class Servers : public RealDrivers, public ::testing::WithParamInterface<Server> {
 protected:
  // An unset variable gives an empty string, which the tests take as the sign to skip.
  std::string connstr() const {
    const char* cs = std::getenv(GetParam().env);
    return cs ? cs : "";
  }
  // Reads one key from that string; a missing key gives an empty text.
  std::string value(const char* key) const {
    return tabula::odbc::connectionStringValue(connstr(), key).value_or("");
  }
};

TEST_P(Servers, ConnectSwitchCloseAndSaveWithoutThePassword) {
  if (connstr().empty()) GTEST_SKIP() << GetParam().env << " is not set";
  // The connection string needs a password that is not empty: searching for an empty string finds
  // it at position 0, and the checks for its absence below would fail.
  const std::string password = value("PWD");
  openworkinglist();

  // By name: the driver's string (PostgreSQL's holds the password in the clear).
  ConnectionParameters n;
  n.datasource = GetParam().dsn;
  n.userid = value("UID");
  n.password = password;
  n.engine = GetParam().engine;
  n.enginename = sqlEngineName(n.engine);
  n.hasuserid = n.haspassword = true;
  ASSERT_FALSE(connecttodsn(n)) << desk.lastMessage();
  addtabconnection(newconnectionof(n));

  // By string, in manual mode: work left pending on it.
  shell::globals().gsqltransproc = 2;
  ConnectionParameters s = byString(connstr(), GetParam().engine);
  ASSERT_FALSE(connecttoconnectstr(s)) << desk.lastMessage();
  addtabconnection(newconnectionof(s));
  shell::globals().gsqltransproc = 1;
  // The process id keeps runs that share a server from using the same table.
  const std::string table = std::string("qm_connmgr_") + std::to_string(::getpid());
  tabula::odbc::ResultSet rs;
  auto* first = tabula::odbc::connectionOf(n.handle);
  (void)first->execute("drop table " + table, rs);
  ASSERT_TRUE(first->execute("create table " + table + " (n integer)", rs).isOk());
  ASSERT_TRUE(tabula::odbc::connectionOf(s.handle)->execute("insert into " + table + " values (1)", rs).isOk());
  // The second connection was added last and is therefore active, so the flag counts as its
  // pending work.
  shell::globals().gsqlhasupdatecmds = true;

  // Both the string shown in the row and the uncut one kept beside it must be free of the
  // password.
  for (const auto& r : CurConnectDS()->visibleRows()) {
    EXPECT_EQ(r.sqlconnectstring.find(password), std::string::npos) << r.sqlconnectstring;
    EXPECT_EQ(r.uncut.connectstring.find(password), std::string::npos);
  }
  SavedList saved;
  // The file name is queued first, because saveconnections asks for it.
  desk.answerPicker((m_dir / "servers.dbf").string());
  ASSERT_TRUE(saveconnections(saved));
  EXPECT_EQ(desk.lastMessage(), "Parameters of 2 connections saved.");
  const std::string bytes = readBytes(m_dir / "servers.dbf");
  EXPECT_EQ(bytes.find(password), std::string::npos);
  // The mask must not be saved either; read back, it would look like a password made of asterisks.
  EXPECT_EQ(bytes.find("********"), std::string::npos);

  // Switch to the first, then close the second: its own pending work asks.
  frmConnectionManager m(saved, false);
  m.setGridCurrent(0);
  m.cmdselect();
  EXPECT_EQ(shell::globals().gsqlhandle, n.handle);
  // The first connection has no pending work. The second's true is put away with its row and comes
  // into play when that row is closed, although it is no longer active.
  EXPECT_FALSE(shell::globals().gsqlhasupdatecmds);
  m.setGridCurrent(1);
  desk.answer(shell::MessageAnswer::Yes);
  m.cmdclose();
  EXPECT_EQ(desk.messages.back().caption, " Close Connection");
  ASSERT_EQ(m.gridRows().size(), 1u);
  EXPECT_EQ(count(n.handle, table), 0);  // the uncommitted row went with it
  (void)first->execute("drop table " + table, rs);
  m.setGridCurrent(0);
  m.cmdclose();
  EXPECT_EQ(shell::globals().gsqlconnections, 0);
}

TEST_P(Servers, WrongPasswordByStringAndByNameShowTheGivenTextsWithoutIt) {
  if (connstr().empty()) GTEST_SKIP() << GetParam().env << " is not set";
  const std::string wrong = "Wr0ng_Secret";
  // Replaces the password alone, so the server, database and user stay valid and the failure can
  // be put down to the password.
  std::string cs = tabula::odbc::withValue(connstr(), "PWD", wrong);
  ConnectionParameters s = byString(cs, GetParam().engine);
  s.password = wrong;
  EXPECT_TRUE(connecttoconnectstr(s));
  // The number differs between the engines, so it comes from the parameter; the driver's text
  // after the prefix is left open.
  const std::string prefix = std::string("Error ") + GetParam().wrongPasswordNumber +
                             " trying use supplyed Connection String.\r\rMessage: ";
  EXPECT_EQ(desk.lastMessage().rfind(prefix, 0), 0u) << desk.lastMessage();
  EXPECT_EQ(desk.lastMessage().find(wrong), std::string::npos);

  ConnectionParameters n;
  n.datasource = GetParam().dsn;
  n.userid = value("UID");
  n.password = wrong;
  n.engine = GetParam().engine;
  n.hasuserid = n.haspassword = true;
  // The same refusal by name: another text with the data source in brackets, the same number, and
  // again no trace of the password.
  EXPECT_TRUE(connecttodsn(n));
  EXPECT_EQ(desk.lastMessage().rfind(std::string("Error ") + GetParam().wrongPasswordNumber + " trying to connect to [" +
                                         GetParam().dsn + "].\r\rMessage: ",
                                     0),
            0u)
      << desk.lastMessage();
  EXPECT_EQ(desk.lastMessage().find(wrong), std::string::npos);
}

// Each engine runs both tests, and is skipped by itself when its variable is not set, so one
// server is enough to run half of them.
INSTANTIATE_TEST_SUITE_P(Engines, Servers,
                         ::testing::Values(Server{"PostgreSQL", "QM_TEST_PG_CONNSTR", "qm_pg", "P", "0101"},
                                           Server{"MariaDB", "QM_TEST_MARIADB_CONNSTR", "qm_maria", "D", "1045"}),
                         [](const ::testing::TestParamInfo<Server>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace odbc

#endif  // QM_ODBC_TEST_DRIVER
