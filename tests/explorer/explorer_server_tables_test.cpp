// The remote explorer on SQLite and on the PostgreSQL and MariaDB test servers
// (scripts/test-servers.sh; a server whose variable is not set is skipped) with
// tables of this program's own, made once per server for the whole program:
// 100,000 rows, a table of known columns and an empty one. Their names sort
// before those other programs use, so that they lead the table list.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include "explorer/table_attributes.h"
#include "explorer/table_browse.h"
#include "explorer/table_list.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/odbc/handles.h"
#include "tabula/table/work_areas.h"

namespace {

namespace fs = std::filesystem;
using explorer::CatalogueTable;
using explorer::TableList;
using shell::MessageAnswer;

// What differs between the servers, so that the same tests can run on them all. The kill text is
// the beginning of a statement, to be completed with the session's number and a closing
// parenthesis.
struct Server {
  const char* name;
  const char* variable;  // its connection string; nullptr: a SQLite file of the program's own
  const char* engine;
  // What makes its driver hand rows over as they come, and the session's id
  // and the statement that ends it (nullptr: no sessions).
  const char* streaming;
  const char* sessionId;
  const char* kill;
};

// The engine letter goes into the globals and is also the key of the expected CREATE TABLE texts.
// SQLite's null streaming option is not used, because the test that needs it skips servers without
// a kill statement.
const Server kServers[] = {
    {"SQLite", nullptr, "L", nullptr, nullptr, nullptr},
    {"PostgreSQL", "QM_TEST_PG_CONNSTR", "P", ";UseDeclareFetch=1;Fetch=100", "select pg_backend_pid()",
     "select pg_terminate_backend("},
    {"MariaDB", "QM_TEST_MARIADB_CONNSTR", "D", ";NO_CACHE=1", "select connection_id()", "kill connection ("},
};

// Must stay above the names built from it: objects in one source file are initialised from top to
// bottom. The process id keeps two programs on one server apart.
const std::string kPid = std::to_string(::getpid());
// Lower case throughout, because PostgreSQL folds unquoted names to lower case and the tests
// compare with the catalogue's spelling.
const std::string kBig = "aa_qm_big_" + kPid;
const std::string kKnown = "aa_qm_known_" + kPid;
const std::string kEmpty = "aa_qm_none_" + kPid;

fs::path sqliteFile() { return fs::temp_directory_path() / ("qm_explorer_tables_" + kPid + ".sqlite"); }

// Returns an empty string when the server's variable is not set, which SetUp takes as the sign to
// skip. SQLite needs no variable: its driver name falls back to SQLite3, also when the setting is
// present but empty.
std::string connectString(const Server& s) {
  if (s.variable) {
    const char* v = std::getenv(s.variable);
    return v ? v : "";
  }
  const char* d = std::getenv("QM_TEST_SQLITE_DRIVER");
  return "DRIVER={" + std::string(d && *d ? d : "SQLite3") + "};Database=" + sqliteFile().string();
}

tabula::Status run(tabula::odbc::Connection& c, const std::string& sql) {
  tabula::odbc::ResultSet ignored;
  auto r = c.execute(sql, ignored);
  return r ? tabula::Status::ok() : r.status();
}

// The tables of each server, made on first use; dropped at the end of the program.
std::map<std::string, std::string> g_made;  // server name -> "" when made, else why not

// Returns an empty string on success, or else the reason, led by the failing statement if one was
// reached. It stops at the first failure, since the inserts need the tables created before them.
std::string makeTables(const Server& s) {
  auto c = tabula::odbc::Connection::openConnectString(connectString(s));
  if (!c) return c.status().message();
  // Ten rows holding the digits 0 to 9, written as a union so that the same SQL works on all three
  // servers.
  const std::string digits = "(select 0 as d union all select 1 union all select 2 union all select 3 union all "
                             "select 4 union all select 5 union all select 6 union all select 7 union all select 8 "
                             "union all select 9)";
  // Five copies of the digits joined without a condition give 10 to the fifth, or 100,000, rows.
  // The digits add up to a number from 0 to 99,999 and the 1 makes it an id from 1 to 100,000: a =
  // 4, b = 2 and the rest 0 give 25.
  const std::string statements[] = {
      "create table " + kBig + " (id integer primary key, name varchar(20))",
      "insert into " + kBig + " select a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d + 1, 'row' from " +
          digits + " a, " + digits + " b, " + digits + " c, " + digits + " e, " + digits + " f",
      "create table " + kKnown + " (id integer not null, name varchar(40), amount numeric(10,2), born date)",
      "insert into " + kKnown + " values (1, 'a', 1.5, null)",
      "create table " + kEmpty + " (id integer)",
  };
  for (const auto& sql : statements)
    if (auto r = run(**c, sql); !r) return sql + ": " + r.message();
  return "";
}

// Runs after the last test. Servers without an entry in g_made were not used and are not
// contacted. One whose tables were only partly made has an entry too, so what did get created is
// dropped, and errors about the other tables are ignored.
class DropTables : public testing::Environment {
 public:
  void TearDown() override {
    for (const auto& s : kServers) {
      if (!g_made.count(s.name)) continue;
      if (auto c = tabula::odbc::Connection::openConnectString(connectString(s)))
        for (const auto& t : {kBig, kKnown, kEmpty}) (void)run(**c, "drop table " + t);
    }
    std::error_code ec;
    fs::remove(sqliteFile(), ec);
  }
};
// Registered while the program's globals are initialised, which is before the tests start.
// GoogleTest owns the object from then on, so it must not be deleted here; the variable is just a
// way to make the call at this level.
const auto* g_drop = testing::AddGlobalTestEnvironment(new DropTables);

class ExplorerTables : public testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    const Server& s = GetParam();
    // A skip ends SetUp and the test body is not run, but TearDown still is. It finds m_handle at
    // 0 and has nothing to disconnect.
    if (s.variable && !*connectString(s).c_str()) GTEST_SKIP() << s.variable << " is not set";
    // The result is kept whether it is good or bad, so after a failure the server's remaining
    // tests skip with the same reason and do not try to create the tables again.
    if (!g_made.count(s.name)) g_made[s.name] = makeTables(s);
    if (!g_made[s.name].empty()) GTEST_SKIP() << s.name << ": " << g_made[s.name];
    tabula::cdx::registerCompoundIndex();
    shell::globals() = shell::Globals{};
    m_handle = open("");
    ASSERT_NE(m_handle, 0);
  }
  // The work areas are closed before the connection goes. After the killed session, m_handle is
  // the handle of the connection opened in its place.
  void TearDown() override {
    (void)areas.closeAll();
    if (m_handle) (void)tabula::odbc::disconnectHandle(m_handle);
  }
  // A connection of its own made the current one; `option` is added to its string.
  int open(const std::string& option) {
    auto c = tabula::odbc::Connection::openConnectString(connectString(GetParam()) + option);
    // A fatal assertion cannot be used in a function that returns a value. The failure is noted, 0
    // is returned, and the callers assert on that.
    EXPECT_TRUE(c) << c.status().message();
    if (!c) return 0;
    const int handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = handle;
    g.gsqlconnections = 1;
    g.gsqldatasource = "qm";
    g.gsqlengine = GetParam().engine;
    g.gsqlenginename = GetParam().name;
    return handle;
  }
  // Our tables as the list shows them (the first rows of the list).
  std::vector<CatalogueTable> listed() {
    // Filled from the handler, while the form is open, and kept as a copy for use after it has
    // closed.
    std::vector<CatalogueTable> out;
    desk.onForm<TableList>([&](TableList& f) { out = f.CurOTables; });
    explorer::showtablelist();
    return out;
  }
  // Opens the whole list again to look the table up, which adds a form to the desktop's record. If
  // the name is not there, the failure is noted and the test goes on with an empty entry.
  CatalogueTable named(const std::string& name) {
    for (const auto& t : listed())
      if (t.catalogueName == name) return t;
    ADD_FAILURE() << name << " is not listed";
    return {};
  }
  testsupport::ScriptedDesktop desk;
  tabula::table::WorkAreaSet areas;
  int m_handle = 0;
};

TEST_P(ExplorerTables, AHundredThousandRowsAreListedCountedAndBrowsed) {
  bool found = false;
  desk.onForm<TableList>([&](TableList& f) {
    EXPECT_EQ(f.ccaption, "List of ODBC Available Tables (" + shell::groupedCount(f.CurOTables.size()) +
                              " tables listed)  [qm]");
    for (std::size_t i = 0; i < f.CurOTables.size(); ++i)
      if (f.CurOTables[i].catalogueName == kBig) {
        // The row count works on the current row, so that is moved to the big table first.
        f.current = i;
        f.cmdrowcount();
        EXPECT_EQ(f.CurOTables[i].reccount, 100000u);
        found = true;
      }
  });
  explorer::showtablelist();
  ASSERT_TRUE(found) << desk.lastMessage();
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();

  const CatalogueTable big = named(kBig);
  const std::string title = explorer::tableTitle(big.table_name, big.table_owner);
  std::string caption;
  std::uint64_t rows = 0;
  // Queued ahead for the warning about many rows that the browse shows before it fetches.
  desk.answer(MessageAnswer::Yes);
  desk.onForm<explorer::TableBrowse>([&](explorer::TableBrowse& f) {
    caption = f.ccaption;
    // Read while the browse form is open and its table is in the work area.
    rows = areas.table(explorer::kRemoteBrowseAlias)->recordCount();
  });
  explorer::browsetablesql(areas, big);
  ASSERT_EQ(desk.messages.size(), 1u) << desk.lastMessage();
  EXPECT_EQ(desk.messages[0].text, title + " has 100,000 rows. It may take a while to process it, depending on your "
                                           "database server.\r\rDo you want to continue processing ?");
  EXPECT_EQ(rows, 100000u);
  // The time taken varies, so both forms are accepted. The extra blank before "less" belongs to
  // that form alone, which gives two blanks after "in" there.
  EXPECT_TRUE(std::regex_match(caption, std::regex("Browse of table " + kBig +
                                                   " \\(100,000 records in ( less than 1 second|[0-9]+ seconds)\\)")))
      << caption;
}

TEST_P(ExplorerTables, EscapeDuringAllRowsKeepsTheCountsDone) {
  std::vector<CatalogueTable> shown;
  desk.onForm<TableList>([&](TableList& f) {
    // Two polls are scripted: nothing at the first, so the big table is counted, then Escape. The
    // queued Yes confirms the question that Escape brings up.
    desk.pressKey(shell::PolledKey::None);    // the first table is counted
    desk.pressKey(shell::PolledKey::Escape);  // before the second
    desk.answer(MessageAnswer::Yes);
    f.cmdallrows();
    shown = f.CurOTables;
  });
  explorer::showtablelist();
  // The checks rely on this program's tables leading the list. The known table holds one row, so a
  // 0 in second place means that it was not counted, while the 100,000 already found stays.
  ASSERT_GE(shown.size(), 3u);
  ASSERT_EQ(shown[0].catalogueName, kBig);
  EXPECT_EQ(shown[0].reccount, 100000u);
  EXPECT_EQ(shown[1].reccount, 0u);
  ASSERT_EQ(desk.messages.size(), 1u) << desk.lastMessage();
  EXPECT_EQ(desk.messages[0].text, "Do you want to stop retrieving number of rows ?");
}

TEST_P(ExplorerTables, TheCreateTableTextOfAKnownTable) {
  // Each driver's own type names and lengths (PostgreSQL's older catalogue
  // naming gives octets: numeric (10,2) has the length 12, a date 6).
  const auto text = [](const char* id, const char* name, const char* amount, const char* born) {
    // A carriage return and 14 blanks begin each column line.
    const std::string lead = "\r" + std::string(14, ' ');
    return "Create Table  Aa_Qm_Known_" + kPid + " ;\r" + std::string(12, ' ') + "( ;" + lead + id + "   , ;" + lead +
           name + "   , ;" + lead + amount + lead + born + "     ;\r" + std::string(12, ' ') + ")";
  };
  const std::map<std::string, std::string> expected = {
      {"L", text("Id      integer  ( 4)", "Name    nvarchar (40)", "Amount  numeric  ( 8)   , ;", "Born    date     ( 8)")},
      {"P", text("Id      int4    ( 4)", "Name    varchar (40)", "Amount  numeric (12, 2), ;", "Born    date    ( 6)")},
      {"D", text("Id      int     (10)", "Name    varchar (40)", "Amount  decimal (10, 2), ;", "Born    date    (10)")},
  };
  const CatalogueTable known = named(kKnown);
  std::string generated;
  // The inner handler is registered from the outer one, before the command that opens the second
  // form, so that it is ready when that form appears.
  desk.onForm<explorer::TableAttributes>([&](explorer::TableAttributes& f) {
    desk.onForm<explorer::GenSqlCreateTable>([&](explorer::GenSqlCreateTable& g) { generated = g.edtsql; });
    f.cmdgensql();
  });
  explorer::showtableattributes(known);
  EXPECT_EQ(generated, expected.at(GetParam().engine)) << desk.lastMessage();
}

TEST_P(ExplorerTables, CopyToOfAnEmptyTableFetchesNothing) {
  if (std::string(GetParam().engine) == "L") GTEST_SKIP() << "SQLite's is tested with the browse";
  CatalogueTable empty = named(kEmpty);
  // Taken after named(), which opened a form itself. An equal number at the end shows that no copy
  // dialog came up.
  const std::size_t forms = desk.forms.size();
  explorer::copyTableTo(areas, empty);
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Copy To");
  EXPECT_EQ(desk.messages[0].text, explorer::tableTitle(empty.table_name, empty.table_owner) + " has no rows to copy.");
  EXPECT_EQ(desk.forms.size(), forms);
  // No cursor may be left behind in the work areas either.
  EXPECT_EQ(areas.table("SQLcurCopyTo"), nullptr);
}

TEST_P(ExplorerTables, ASessionKilledMidFetchIsAnErrorAndNoTable) {
  const Server& s = GetParam();
  if (!s.kill) GTEST_SKIP() << s.name << " has no sessions";
  // Looked up over the first connection, before it is replaced by the streaming one. Without
  // streaming the driver could hold all the rows before there was a moment to end the session.
  const CatalogueTable big = named(kBig);
  (void)tabula::odbc::disconnectHandle(m_handle);
  m_handle = open(s.streaming);
  ASSERT_NE(m_handle, 0);
  tabula::odbc::ResultSet id;
  // Must be asked on the very connection that will fetch, since it returns the number of the
  // session asking.
  ASSERT_TRUE(tabula::odbc::connectionOf(m_handle)->execute(s.sessionId, id));
  // For session 4711 on MariaDB this gives "kill connection (4711)".
  const std::string kill = s.kill + std::to_string(static_cast<long long>(id.value(0, 0).num())) + ")";
  // A second connection is needed, because the first one is busy with the fetch when the kill is
  // sent.
  auto killer = tabula::odbc::Connection::openConnectString(connectString(s));
  ASSERT_TRUE(killer);
  bool killed = false;
  // Waits until the message line reports fetched records, so that the session ends in the middle
  // of the fetch and not before it. The flag is set before the statement is sent, so it goes out
  // once.
  desk.onPoll = [&] {
    if (killed || desk.messageLines.empty() ||
        desk.messageLines.back().find("records already fetched") == std::string::npos)
      return;
    killed = true;
    EXPECT_TRUE(run(**killer, kill)) << kill;
  };
  const std::size_t forms = desk.forms.size();
  std::uint64_t rows = 0;
  desk.onForm<explorer::TableBrowse>([&](explorer::TableBrowse&) {
    rows = areas.table(explorer::kRemoteBrowseAlias)->recordCount();
  });
  desk.answer(MessageAnswer::Yes);
  explorer::browsetablesql(areas, big);
  // The callback refers to locals of this test, while the desktop lives on into TearDown, so it is
  // taken off here.
  desk.onPoll = nullptr;
  ASSERT_TRUE(killed) << "the fetch ended before a poll saw rows";
  // MariaDB's driver may have had every row before the session ended: then
  // the table is whole. Never a part of it.
  if (rows > 0 && std::string(s.engine) == "D") {
    EXPECT_EQ(rows, 100000u) << "a short table";
    return;
  }
  // The handler above sets rows only if a browse opens, so 0 means that no form showed a partial
  // table.
  EXPECT_EQ(rows, 0u) << "a table was shown";
  // The first message is the warning about the number of rows, answered with Yes, and the second
  // is the error.
  ASSERT_EQ(desk.messages.size(), 2u) << desk.lastMessage();
  EXPECT_EQ(desk.messages[1].caption, "Browse Table");
  // rfind with position 0 looks at the start alone, so this checks that the text begins with these
  // words. The error number varies and is left out.
  EXPECT_EQ(desk.messages[1].text.rfind("SQL error (", 0), 0u) << desk.messages[1].text;
  EXPECT_NE(desk.messages[1].text.find(") issuing Select * From, procedure BrowseTableSQL.\r\r"), std::string::npos)
      << desk.messages[1].text;
  EXPECT_EQ(desk.forms.size(), forms);
  EXPECT_EQ(areas.table(explorer::kRemoteBrowseAlias), nullptr);
}

// The server's name becomes the end of the test's name, so it may hold only letters, digits and
// underscores, and no two servers may share one.
INSTANTIATE_TEST_SUITE_P(Servers, ExplorerTables, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<Server>& info) { return std::string(info.param.name); });

}  // namespace
