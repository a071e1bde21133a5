// Every engine that cannot run here, played by the test driver: the tables
// its catalogue rules keep, the statements sent (read back from the driver's
// log, exactly as sent, with their bound values) and the index lines.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "explorer/table_indexes.h"
#include "explorer/table_list.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/odbc/handles.h"

#ifdef QM_ODBC_TEST_DRIVER

namespace {

using explorer::TableList;
namespace fs = std::filesystem;

// One engine's expected results. In the log, the values bound to a statement follow it after " <-
// ", joined by "|".
struct EngineCase {
  const char* fixture;
  const char* code;
  const char* engine;
  std::vector<std::string> shown;      // owner|name of the listed tables
  std::vector<std::uint64_t> counts;   // All Rows
  std::string indexes;                 // of the first listed table
  std::vector<std::string> log;        // every statement, in order
};

// Splits the driver's log into statements, one to a line. A log that was not written gives an
// empty list, which then differs from the expected one.
std::vector<std::string> lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The runs of blanks belong to the statement as it is sent, so they must not be tidied: the log is
// compared character by character. The table name is in upper case although the list shows it as
// emp.
const std::string kFirebirdIndexes =
    "Select  RDB$Index_Segments.RDB$Index_Name       as Index_Name    , RDB$Index_Segments.RDB$Field_Name       as "
    "Field_Name    , RDB$Index_Segments.RDB$Field_Position   as Field_Position, RDB$Unique_Flag                         "
    "as Unique_Flag   , RDB$Index_Type                          as Index_Type      From        RDB$Index_Segments      "
    "                       Left Join   RDB$Indices                 on RDB$Indices.RDB$Index_Name              = "
    "RDB$Index_Segments.RDB$Index_Name Left Join   RDB$Relation_Constraints    on "
    "RDB$Relation_Constraints.RDB$Index_Name = RDB$Index_Segments.RDB$Index_Name Where "
    "Upper(RDB$Indices.RDB$Relation_Name)='EMP' Order By    RDB$Index_Segments.RDB$Field_Position";

// InterBase gets Firebird's statement with As and On capitalised. The replacement has the same
// length and differs in case, so the search can go on one character later without finding the same
// place again.
std::string interbaseIndexes() {
  std::string s = kFirebirdIndexes;
  for (const char* from : {" as ", " on "}) {
    const std::string f = from;
    const std::string t = f == " as " ? " As " : " On ";
    for (auto p = s.find(f); p != std::string::npos; p = s.find(f, p + 1)) s.replace(p, f.size(), t);
  }
  return s;
}

// Builds the expected statement from its lines, each filled with blanks and joined without line
// breaks. An empty piece becomes 53 blanks.
std::string oracleIndexes() {
  const char* pieces[] = {"Select Table_Name     ,", "       Table_Owner    ,", "       Index_Name     ,",
                          "       Column_Position,", "       Column_Name    ,", "       Descend",
                          "", "From   All_Ind_Columns", "", "Where  Table_Name  = ?        and",
                          "       Table_Owner = ?", "", "Order  By Index_Name, Column_Position"};
  // As sent: the markers rewritten to "?", each piece filled to 53 characters.
  std::string s;
  // How much shorter a piece ends up, because its parameter marker was longer than the "?" that
  // replaced it. The tenth piece has 33 characters and a shift of 10, so 53 - 33 - 10 = 10 blanks
  // are added and it ends at 43.
  const int shift[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 0, 0};
  int i = 0;
  for (const char* p : pieces) {
    std::string t = p;
    // The sum is unsigned, so a piece together with its shift must not exceed 53, or the count
    // wraps to a huge number.
    t.append(53 - t.size() - static_cast<std::size_t>(shift[i++]), ' ');
    s += t;
  }
  return s;
}

TEST(EnginesOnTestDriver, ListsCountsAndIndexesByEachEnginesRules) {
  // The count statements show how a table is named for its engine: brackets around a name with a
  // blank, upper case, or an owner in front. Access and Sybase ADS give kNotAvailable without
  // sending an index statement. Tabula is asked for its tags one at a time: tags 1 and 2 give the
  // two lines, and the third query adds none and is the last.
  const EngineCase cases[] = {
      {"access.fixture", "A", "MS Access", {"|[order details]", "|customers"}, {5, 91}, explorer::kNotAvailable,
       {"Select Count(*) as Records From [Order Details]", "Select Count(*) as Records From Customers"}},
      {"firebird.fixture", "F", "FireBird", {"|emp"}, {2},
       "CREATE UNIQUE INDEX RDB$PRIMARY1 ON Emp (A, B) ASC\rCREATE INDEX IX_C ON Emp (C) DESC\r",
       {"Select Count(*) as Records From EMP", kFirebirdIndexes}},
      {"interbase.fixture", "I", "InterBase", {"|emp"}, {2},
       "CREATE UNIQUE INDEX RDB$PRIMARY1 ON Emp (A, B) ASC\rCREATE INDEX IX_C ON Emp (C) DESC\r",
       {"Select Count(*) as Records From EMP", interbaseIndexes()}},
      {"oracle_list.fixture", "O", "Oracle", {"scott|emp"}, {14}, "CREATE INDEX PK_EMP ON EMP (EMPNO)\r",
       {"Select Count(*) as Records From SCOTT.EMP", oracleIndexes() + " <- EMP|SCOTT"}},
      {"sqlserver.fixture", "S", "SQL Server", {"dbo|orders"}, {830},
       "CREATE INDEX Clustered, Unique, Primary Key Located On Primary Pk_Orders On Orders (Orderid)\r"
       "CREATE INDEX Nonclustered Located On Primary Bydate On Orders (Orderdate, Shipvia)\r",
       {"Select Count(*) as Records From dbo.Orders", "Exec sp_helpindex ? <- Orders"}},
      {"sybase.fixture", "Y", "Sybase ADS", {"dba|items"}, {42}, explorer::kNotAvailable,
       {"Select Count(*) as Records From DBA.Items"}},
      {"tabula.fixture", "V", "Tabula", {"|items"}, {3}, "Index On Id          Tag Id\r"
                                                         "Index On Upper(Name) Tag Byname\r",
       {"Select Count(*) as Records From items",
        "Select Tag (1) as MyTag,        Key (1) as MyKey  " + std::string(52, ' ') + "From items" +
            std::string(52, ' ') + "Where RecNo () = 1" + std::string(34, ' '),
        "Select Tag (2) as MyTag,        Key (2) as MyKey  " + std::string(52, ' ') + "From items" +
            std::string(52, ' ') + "Where RecNo () = 1" + std::string(34, ' '),
        "Select Tag (3) as MyTag,        Key (3) as MyKey  " + std::string(52, ' ') + "From items" +
            std::string(52, ' ') + "Where RecNo () = 1" + std::string(34, ' ')}},
  };
  const fs::path log = fs::temp_directory_path() / ("qm_explorer_log_" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Removed before connecting, so that the log holds this case's statements and not those of the
    // engine before.
    fs::remove(log);
    shell::globals() = shell::Globals{};
    // The driver is told through the connection string which fixture to play and where to write
    // its log.
    auto conn = tabula::odbc::Connection::openConnectString(std::string("DRIVER=") + QM_ODBC_TEST_DRIVER +
                                                            ";FIXTURE=" + QM_EXPLORER_FIXTURES + "/" + c.fixture +
                                                            ";LOG=" + log.string());
    ASSERT_TRUE(conn) << conn.status().message();
    const int handle = tabula::odbc::registerConnection(std::move(conn).value());
    auto& g = shell::globals();
    // The explorer takes its connection and engine from the globals, so they must be filled in
    // before the list is opened. The code and the name are what select the engine's rules here.
    g.gsqlhandle = handle;
    g.gsqlengine = c.code;
    g.gsqlenginename = c.engine;
    g.gsqldatasource = "t";
    // A new desktop for each case, so that messages[0] below belongs to this engine.
    testsupport::ScriptedDesktop desk;
    std::vector<std::string> shown;
    std::vector<std::uint64_t> counts;
    std::string indexes;
    desk.onForm<TableList>([&](TableList& f) {
      // The counts come first, because reccount is filled in by this call. It also fixes the order
      // of the log: the counts of all tables, then the index statements of the first one.
      f.cmdallrows();
      for (const auto& t : f.CurOTables) {
        shown.push_back(t.table_owner + "|" + t.table_name);
        counts.push_back(t.reccount);
      }
      // at(0) throws if the list came up empty, where an index would read past the end.
      indexes = explorer::buildindexesstringsql(f.CurOTables.at(0), false);
    });
    explorer::showtablelist();
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(indexes, c.indexes);
    ASSERT_FALSE(desk.messages.empty());
    // Checks that the phrase starts right after the first blank, whatever the first word is. If
    // the text has neither, find gives npos on the left and npos + 1, which is 0, on the right, so
    // the check still fails.
    EXPECT_EQ(desk.messages[0].text.find("total number of rows"), desk.messages[0].text.find(' ') + 1)
        << desk.messages[0].text;
    // Read before the disconnect, so that the comparison covers just what the list and the index
    // text sent.
    std::vector<std::string> sent = lines(log);
    // "select database()" is asked of MySQL-family drivers only.
    EXPECT_EQ(sent, c.log);
    (void)tabula::odbc::disconnectHandle(handle);
  }
  fs::remove(log);
}

}  // namespace

#endif
