/*
 * Checks that three views of the open connections stay in step: the registry rows from
 * gsqltabconnectds, the manager's working list CurConnectDS, and the active connection's values in
 * shell::globals(). Adding appends a row and makes it active, while selecting and removing act on
 * the working list's current row, which the tests set with choose. The working list exists only
 * between openworkinglist and closeworkinglist, but the registry outlasts it. Handles are plain
 * numbers here, so no database is needed.
 */
#include "odbc/registry.h"

#include <gtest/gtest.h>

#include "shell/globals.h"

namespace odbc {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initconnectionregistry();
    openworkinglist();
  }
  void TearDown() override { closeworkinglist(); }

  // The string carries a password of its own, which lets the masking test compare it with the
  // separate password field.
  static NewConnection connection(const std::string& dsn, int handle,
                                  const std::string& engine = "PostgreSQL") {
    return {dsn, "user", "secret", engine, sqlEngineCode(engine), handle, "DSN=" + dsn + ";PWD=secret"};
  }
  // Moves the working list's current row to the n-th visible row (0-based).
  static void choose(std::size_t n) {
    // A removed entry keeps its index in the list, so visible rows and indexes can differ: with
    // entry 0 removed, choose(0) sets current to 1.
    auto& list = *CurConnectDS();
    for (std::size_t i = 0, seen = 0; i < list.entries.size(); ++i) {
      if (list.entries[i].removed) continue;
      if (seen++ == n) {
        list.current = i;
        return;
      }
    }
    FAIL() << "no visible row " << n;
  }
  static std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& r : gsqltabconnectds()) out.push_back(r.sqlstatus);
    return out;
  }
};

// The order matters as well as the content, since engines are also chosen by index.
TEST(SqlEngineTable, ThirteenRowsInOrder) {
  const auto& t = gsqltabengines();
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Generic", "G"},    {"MS Access", "A"}, {"FireBird", "F"},   {"Informix", "X"},
      {"InterBase", "I"},  {"MariaDB", "D"},   {"MySQL", "M"},      {"Oracle", "O"},
      {"PostgreSQL", "P"}, {"SQLite", "L"},    {"SQL Server", "S"}, {"Sybase ADS", "Y"},
      {"Tabula", "V"}};
  ASSERT_EQ(t.size(), expected.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].name, expected[i].first);
    EXPECT_EQ(t[i].code, expected[i].second);
  }
  EXPECT_EQ(sqlEngineCode("MySQL"), "M");
  EXPECT_EQ(sqlEngineName("V"), "Tabula");
  EXPECT_EQ(sqlEngineCode("Nope"), "");
}

TEST_F(RegistryTest, StartsWithOneEmptyRow) {
  auto& g = shell::globals();
  EXPECT_EQ(g.gsqlconnections, 0);
  EXPECT_EQ(g.gsqlhandle, 0);
  EXPECT_EQ(g.gsqltransproc, 1);
  EXPECT_FALSE(g.gsqlhasupdatecmds);
  ASSERT_EQ(gsqltabconnectds().size(), 1u);
  EXPECT_EQ(gsqltabconnectds()[0].sqldatasource, "");
}

// The second add must take "Selected" away from the first row, so that one row at most carries it.
// The current row counts from zero, hence 1.
TEST_F(RegistryTest, AddMakesTheNewConnectionActiveAndLast) {
  addtabconnection(connection("first", 1));
  addtabconnection(connection("second", 2, "MySQL"));
  auto& g = shell::globals();
  EXPECT_EQ(g.gsqlconnections, 2);
  EXPECT_EQ(g.gsqldatasource, "second");
  EXPECT_EQ(g.gsqlengine, "M");
  EXPECT_EQ(g.gsqlenginename, "MySQL");
  EXPECT_EQ(g.gsqlhandle, 2);
  EXPECT_EQ(g.gsqlstatus, "Selected");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"", "Selected"}));
  EXPECT_EQ(CurConnectDS()->current, 1u);
}

// Rows are not merged by name: two connections without a data source stay two rows, told apart by
// their handles.
TEST_F(RegistryTest, ConnectionWithoutDataSourceIsUnnamedEachTime) {
  addtabconnection(connection("", 1));
  addtabconnection(connection("", 2));
  ASSERT_EQ(gsqltabconnectds().size(), 2u);
  EXPECT_EQ(gsqltabconnectds()[0].sqldatasource, "U N N A M E D");
  EXPECT_EQ(gsqltabconnectds()[1].sqldatasource, "U N N A M E D");
}

// Only the strings are masked. The active password stays readable in its own global.
TEST_F(RegistryTest, PasswordIsMaskedInTheHeldConnectionString) {
  addtabconnection(connection("pg", 1));
  EXPECT_EQ(shell::globals().gsqlconnectstring, "DSN=pg;PWD=********");
  EXPECT_EQ(gsqltabconnectds()[0].sqlconnectstring, "DSN=pg;PWD=********");
  EXPECT_EQ(shell::globals().gsqlpassword, "secret");
}

TEST_F(RegistryTest, LongValuesAreCutInTheListButKeptInTheActiveValues) {
  NewConnection c = connection(std::string(60, 'd'), 1);
  // 11 + 300 characters make 311. The active values keep them all at first, but selecting the row
  // again later reloads them from the list, where only 250 were stored.
  c.connectstring = "DRIVER={X};" + std::string(300, 'x');
  addtabconnection(c);
  EXPECT_EQ(gsqltabconnectds()[0].sqlconnectstring.size(), 250u);
  EXPECT_EQ(gsqltabconnectds()[0].sqldatasource.size(), 50u);
  EXPECT_EQ(shell::globals().gsqlconnectstring.size(), c.connectstring.size());
  addtabconnection(connection("other", 2));
  choose(0);
  selecttabconnection();
  EXPECT_EQ(shell::globals().gsqlconnectstring.size(), 250u);
  EXPECT_EQ(shell::globals().gsqldatasource.size(), 50u);
}

TEST_F(RegistryTest, SelectMarksTheChosenRowAndSurvivesReopeningTheManager) {
  addtabconnection(connection("a", 1));
  addtabconnection(connection("b", 2));
  addtabconnection(connection("c", 3));
  choose(1);
  // Set beforehand so that the reset done by the selection can be seen.
  shell::globals().gsqlhasupdatecmds = true;
  selecttabconnection();
  EXPECT_EQ(shell::globals().gsqldatasource, "b");
  EXPECT_FALSE(shell::globals().gsqlhasupdatecmds);
  // Reopening fills a new working list from the registry, so the mark survives only if selecting
  // wrote it there too.
  closeworkinglist();
  openworkinglist();
  auto rows = CurConnectDS()->visibleRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].sqlstatus, "Selected");
  EXPECT_EQ(rows[0].sqlstatus, "");
}

TEST_F(RegistryTest, ClosingAnInactiveRowKeepsTheActiveConnection) {
  addtabconnection(connection("a", 1));
  addtabconnection(connection("b", 2));
  addtabconnection(connection("c", 3));
  // The last one added, "c", is active, so removing "a" must leave the globals alone and only move
  // the rows up.
  choose(0);
  removetabconnection();
  EXPECT_EQ(shell::globals().gsqlconnections, 2);
  EXPECT_EQ(shell::globals().gsqldatasource, "c");
  ASSERT_EQ(gsqltabconnectds().size(), 2u);
  EXPECT_EQ(gsqltabconnectds()[0].sqldatasource, "b");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"", "Selected"}));
}

TEST_F(RegistryTest, ClosingTheActiveRowMakesTheFirstRemainingActive) {
  addtabconnection(connection("a", 1));
  addtabconnection(connection("b", 2));
  addtabconnection(connection("c", 3));
  choose(2);
  removetabconnection();
  // The first row takes over, not the neighbour "b" of the closed one.
  EXPECT_EQ(shell::globals().gsqldatasource, "a");
  EXPECT_EQ(shell::globals().gsqlhandle, 1);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Selected", ""}));
}

TEST_F(RegistryTest, ClosingTheLastRowLeavesTheEmptyRow) {
  addtabconnection(connection("a", 1));
  removetabconnection();
  EXPECT_EQ(shell::globals().gsqlconnections, 0);
  // The blank row returns with handle 0, so code that reads the first row still finds one.
  ASSERT_EQ(gsqltabconnectds().size(), 1u);
  EXPECT_EQ(gsqltabconnectds()[0].sqlhandle, 0);
}

TEST_F(RegistryTest, RebuildKeepsTheCurrentRow) {
  addtabconnection(connection("a", 1));
  addtabconnection(connection("b", 2));
  // Adding "b" had moved the current row to 1; a rebuild that jumped to the active connection
  // would show up here.
  choose(0);
  rebuildtabconnections();
  EXPECT_EQ(CurConnectDS()->current, 0u);
}

// Adding with the manager closed used to start from an empty working list
// and rewrite the registry from it, losing every connection already open.
TEST_F(RegistryTest, AddingWithTheManagerClosedKeepsTheOpenConnections) {
  addtabconnection(connection("a", 1));
  closeworkinglist();
  addtabconnection(connection("b", 2));
  // The add must not leave a working list open behind it, and the rebuild below must not empty the
  // registry when there is none.
  EXPECT_FALSE(CurConnectDS().has_value());
  ASSERT_EQ(gsqltabconnectds().size(), 2u);
  EXPECT_EQ(gsqltabconnectds()[0].sqldatasource, "a");
  EXPECT_EQ(gsqltabconnectds()[1].sqldatasource, "b");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"", "Selected"}));
  EXPECT_EQ(shell::globals().gsqldatasource, "b");
  rebuildtabconnections();
  EXPECT_EQ(gsqltabconnectds().size(), 2u);
}

// Each umlaut takes two bytes in UTF-8, so a cut by bytes would keep only "ä". A text shorter than
// the width comes back unpadded.
TEST(CutToWidth, CountsCharactersNotBytes) {
  EXPECT_EQ(cutToWidth("äöüß", 2), "äö");
  EXPECT_EQ(cutToWidth("abc", 5), "abc");
}

}  // namespace
}  // namespace odbc
