// The remote explorer on the PostgreSQL and MariaDB test servers
// (scripts/test-servers.sh; skipped when build/test-servers.env is not sourced):
// tables named in mixed case, with blanks and in a second schema.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "explorer/table_attributes.h"
#include "explorer/table_browse.h"
#include "explorer/table_indexes.h"
#include "explorer/table_list.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/odbc/handles.h"
#include "tabula/table/work_areas.h"

namespace {

using explorer::CatalogueTable;
using explorer::TableList;

// Runs the explorer's table list, browse, column and index calls against live PostgreSQL and
// MariaDB servers, once for each server whose environment variable holds a connection string. The
// fixture connects, points the shell globals at the connection and creates two awkwardly named
// tables, then drops them after the test. A handler given to desk.onForm plays the user's part
// while a form is open, so it has to be registered before the call that opens the form. The
// catalogue rows copied out of the table list there are the input of the later calls.
struct Server {
  const char* name;
  const char* variable;
  const char* engine;
  char quote;
};

// The engine letter ends up in gsqlengine. The quote encloses SQL names: PostgreSQL takes double
// quotes, while MariaDB by default reads those as string quotes and needs backticks.
const Server kServers[] = {
    {"PostgreSQL", "QM_TEST_PG_CONNSTR", "P", '"'},
    {"MariaDB", "QM_TEST_MARIADB_CONNSTR", "D", '`'},
};

// GoogleTest runs TearDown even when SetUp skips or fails, so m_handle stays 0 until a connection
// is registered and tells TearDown whether there is anything to undo.
class ExplorerServer : public testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    const char* value = std::getenv(GetParam().variable);
    if (!value || !*value) GTEST_SKIP() << GetParam().variable << " is not set";
    tabula::cdx::registerCompoundIndex();
    // The globals outlive a test, so they start afresh here and carry no handle or engine over
    // from the test before.
    shell::globals() = shell::Globals{};
    auto c = tabula::odbc::Connection::openConnectString(value);
    // A variable that is set but does not connect is a failure, not a skip.
    ASSERT_TRUE(c) << c.status().message();
    m_handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = m_handle;
    g.gsqlconnections = 1;
    g.gsqldatasource = GetParam().name;
    g.gsqlengine = GetParam().engine;
    g.gsqlenginename = GetParam().name;
    // The process id keeps two runs on the same server apart: process 4711 creates Qm_Mixed_4711
    // and "qm blanks 4711".
    const std::string pid = std::to_string(::getpid());
    m_mixed = "Qm_Mixed_" + pid;
    m_blanks = "qm blanks " + pid;
    const std::string q(1, GetParam().quote);
    // The quotes keep the capitals, since PostgreSQL folds an unquoted name to lower case.
    run("create table " + q + m_mixed + q + " (id integer primary key, name varchar(40))");
    run("insert into " + q + m_mixed + q + " values (1, 'a'), (2, 'b'), (3, 'c')");
    // This name needs no quotes, being in lower case already; the index test later looks for its
    // prefix qm_ix_.
    run("create index qm_ix_" + pid + " on " + q + m_mixed + q + " (name)");
    // Left without rows on purpose, for the message about a table with nothing to browse.
    run("create table " + q + m_blanks + q + " (id integer)");
  }
  void TearDown() override {
    if (!m_handle) return;
    (void)areas.closeAll();
    const std::string q(1, GetParam().quote);
    // The results of the drops are thrown away, so a table that was never created does not keep
    // the connection from being closed.
    tabula::odbc::ResultSet ignored;
    auto* c = tabula::odbc::connectionOf(m_handle);
    (void)c->execute("drop table " + q + m_mixed + q, ignored);
    (void)c->execute("drop table " + q + m_blanks + q, ignored);
    (void)tabula::odbc::disconnectHandle(m_handle);
  }
  // The assertion leaves only this function. A failed statement marks the test as failed, but the
  // caller goes on with its next line.
  void run(const std::string& sql) {
    tabula::odbc::ResultSet ignored;
    auto r = tabula::odbc::connectionOf(m_handle)->execute(sql, ignored);
    ASSERT_TRUE(r) << sql << ": " << r.status().message();
  }
  testsupport::ScriptedDesktop desk;
  tabula::table::WorkAreaSet areas;
  std::string m_mixed, m_blanks;
  int m_handle = 0;
};

TEST_P(ExplorerServer, NamesInMixedCaseAndWithBlanksWorkEverywhere) {
  CatalogueTable mixed, blanks;
  bool found = false;
  desk.onForm<TableList>([&](TableList& f) {
    // The loop goes through to the end because both tables are wanted and their order in the list
    // is not assumed.
    for (std::size_t i = 0; i < f.CurOTables.size(); ++i) {
      if (f.CurOTables[i].catalogueName == m_mixed) {
        // The row is made current before the count is asked for, and copied only afterwards, so
        // that the copy carries the 3 rows counted.
        f.current = i;
        f.cmdrowcount();
        mixed = f.CurOTables[i];
        found = true;
      }
      if (f.CurOTables[i].catalogueName == m_blanks) blanks = f.CurOTables[i];
    }
  });
  explorer::showtablelist();
  ASSERT_TRUE(found) << desk.lastMessage();
  // The row was found by catalogueName with its capitals intact, while table_name is the same name
  // in lower case.
  EXPECT_EQ(mixed.table_name, shell::lowerAscii(m_mixed));
  EXPECT_EQ(mixed.reccount, 3u);
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();

  std::string caption;
  desk.onForm<explorer::TableBrowse>([&](explorer::TableBrowse& f) { caption = f.ccaption; });
  explorer::browsetablesql(areas, mixed);
  // The two blanks before "less" belong to the text. The wording also requires the fetch of the
  // three rows to take less than a second.
  EXPECT_EQ(caption, "Browse of table " + mixed.table_name + " (3 records in  less than 1 second)") << desk.lastMessage();

  std::vector<explorer::ColumnRow> columns;
  // With "C" and a vector the columns are collected for the caller; the column created as name
  // comes back as "Name".
  explorer::showtableattributes(mixed, "C", &columns);
  ASSERT_EQ(columns.size(), 2u) << desk.lastMessage();
  EXPECT_EQ(columns[1].column, "Name");
  EXPECT_EQ(columns[1].length, 40);

  const std::string indexes = explorer::buildindexesstringsql(mixed, true);
  EXPECT_NE(indexes.find("qm_ix_"), std::string::npos) << indexes << desk.lastMessage();

  explorer::browsetablesql(areas, blanks);
  // The owner appears in brackets only if the catalogue gave one, so one expression serves both
  // servers.
  EXPECT_EQ(desk.lastMessage(), "Table " + blanks.table_name + (blanks.table_owner.empty() ? "" : " (" + blanks.table_owner + ")") +
                                    " has no rows to browse.");
}

TEST_P(ExplorerServer, ATableOfASecondSchemaKeepsItsOwnColumns) {
  // In MariaDB a schema is the same thing as a database, so this case is run for engine P alone.
  if (std::string(GetParam().engine) != "P") GTEST_SKIP() << "schemas are PostgreSQL's";
  const std::string schema = "qm_s_" + std::to_string(::getpid());
  const std::string name = "qm_twin_" + std::to_string(::getpid());
  run("create schema " + schema);
  // Two tables share one name but not their columns: a and b in public, c in the second schema.
  run("create table public." + name + " (a integer, b integer)");
  run("create table " + schema + "." + name + " (c integer)");
  run("insert into " + schema + "." + name + " values (1), (2)");
  std::vector<CatalogueTable> twins;
  desk.onForm<TableList>([&](TableList& f) {
    for (auto& t : f.CurOTables)
      if (t.catalogueName == name) twins.push_back(t);
  });
  explorer::showtablelist();
  tabula::odbc::ResultSet ignored;
  auto* c = tabula::odbc::connectionOf(m_handle);
  (void)c->execute("drop table public." + name, ignored);
  ASSERT_EQ(twins.size(), 2u) << desk.lastMessage();
  // The order of the twins is not assumed: the first is taken if the second schema owns it,
  // otherwise the other one.
  const CatalogueTable& other = twins[0].table_owner == schema ? twins[0] : twins[1];
  std::vector<explorer::ColumnRow> columns;
  explorer::showtableattributes(other, "C", &columns);
  (void)c->execute("drop schema " + schema + " cascade", ignored);
  ASSERT_EQ(columns.size(), 1u) << desk.lastMessage();
  EXPECT_EQ(columns[0].column, "C");
}

// The server name becomes the last part of the test name, which GoogleTest limits to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, ExplorerServer, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<Server>& info) { return std::string(info.param.name); });

}  // namespace
