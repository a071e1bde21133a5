// The index statements of each engine and the lines made of their rows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "explorer/table_indexes.h"
#include "result_rows.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "support/scripted_desktop.h"
#include "tabula/odbc/handles.h"

namespace {

using explorer::CatalogueTable;
using explorertest::rowsOf;
namespace fs = std::filesystem;

// Checks the path from a table to its index listing in two halves: the statement each engine is
// asked, compared as text, and the CREATE INDEX lines made from rows built by hand with rowsOf.
// Further tests run both halves together through showtableindexes and buildindexesstringsql, on a
// test driver fixture and on a real SQLite database. The engine is chosen by the letter in the
// shell globals, so those are set before the call. The helper here keeps the catalogue spelling of
// name and owner beside their lower-case forms.
CatalogueTable named(const std::string& name, const std::string& owner = {}) {
  CatalogueTable t;
  t.catalogueName = name;
  t.catalogueOwner = owner;
  t.table_name = shell::lowerAscii(name);
  t.table_owner = shell::lowerAscii(owner);
  return t;
}

TEST(IndexStatements, ArePlainTextsForAPlainName) {
  // Both sides of the comparison are in upper case, so the case in which the table was created
  // does not matter.
  EXPECT_EQ(explorer::sqliteIndexStatement(named("customers")).sql,
            "Select * From sqlite_master where type = 'index' and Upper (Tbl_Name) = 'CUSTOMERS'");
  // A quote inside the name is doubled: o'neil becomes 'O''NEIL' and stays one SQL text.
  EXPECT_EQ(explorer::sqliteIndexStatement(named("o'neil")).sql,
            "Select * From sqlite_master where type = 'index' and Upper (Tbl_Name) = 'O''NEIL'");
  EXPECT_EQ(explorer::mysqlIndexStatement("customers").sql, "Show Indexes From customers");
  // PostgreSQL compares names exactly, so the parameter carries MixedCase from the catalogue and
  // not the lower-case display name. Name and owner travel as parameters and need no quoting in
  // the text.
  const auto pg = explorer::postgresqlIndexStatement(named("MixedCase", "public"));
  // The runs of blanks are part of the statement; comparing the whole text pins them down as well.
  EXPECT_EQ(pg.sql, "Select IndexDef                     " + std::string(36, ' ') +
                        "From   pg_indexes                   " + std::string(36, ' ') +
                        "Where  TableName  = ?cTableName and " + "       SchemaName = ?cTableOwner    ");
  ASSERT_EQ(pg.parameters.size(), 2u);
  EXPECT_EQ(pg.parameters[0].second, "MixedCase");
  EXPECT_EQ(explorer::sqlserverIndexStatement(named("Orders")).sql, "Exec sp_helpindex ?cTableName");
  // The second argument selects between two layouts of the query: the aliases and joins searched
  // for below differ between false and true.
  const std::string fb = explorer::firebirdIndexStatement(named("emp"), false).sql;
  EXPECT_NE(fb.find("RDB$Index_Segments.RDB$Index_Name       as Index_Name    , "), std::string::npos);
  EXPECT_NE(fb.find("Where Upper(RDB$Indices.RDB$Relation_Name)='EMP' Order By    RDB$Index_Segments.RDB$Field_Position"),
            std::string::npos);
  const std::string ib = explorer::firebirdIndexStatement(named("emp"), true).sql;
  EXPECT_NE(ib.find("RDB$Unique_Flag                         As Unique_Flag   , "), std::string::npos);
  EXPECT_NE(ib.find("Left Join   RDB$Indices                 On RDB$Indices"), std::string::npos);
  // Only the length is checked: 13 pieces of 53 characters, 689 in all.
  EXPECT_EQ(explorer::oracleIndexStatement(named("T", "SCOTT")).sql.size(), 13u * 53u);
  // The tag number goes into both Tag and Key, so one row brings the name and the expression of
  // tag 2.
  EXPECT_EQ(explorer::tabulaTagProbe(2, "items"),
            "Select Tag (2) as MyTag,        Key (2) as MyKey  " + std::string(52, ' ') + "From items" +
                std::string(52, ' ') + "Where RecNo () = 1" + std::string(34, ' '));
}

TEST(IndexLines, EachEngineMakesItsLines) {
  // The two PK rows are separated by one of IX_C on purpose. Columns are gathered by index name,
  // not by neighbouring rows, giving PK (A, B), and indexes keep the order of their first row. A
  // unique flag of 1 adds UNIQUE, and an index type of 1 turns ASC into DESC.
  auto fb = rowsOf({"INDEX_NAME", "FIELD_NAME", "FIELD_POSITION", "UNIQUE_FLAG", "INDEX_TYPE"},
                   {{"PK", "A", "0", "1", "0"}, {"IX_C", "C", "0", "0", "1"}, {"PK", "B", "1", "1", "0"}});
  EXPECT_EQ(explorer::firebirdIndexLines(fb, "items"),
            "CREATE UNIQUE INDEX PK ON Items (A, B) ASC\rCREATE INDEX IX_C ON Items (C) DESC\r");
  // The flag is the other way round here: Non_unique 0 gives UNIQUE. The rows of by_city with
  // sequence 1 and 2 become one line with Country before City.
  auto my = rowsOf({"Table", "Non_unique", "Key_name", "Seq_in_index", "Column_name", "Collation", "Index_type"},
                   {{"customers", "0", "PRIMARY", "1", "id", "A", "BTREE"},
                    {"customers", "1", "by_city", "1", "country", "A", "BTREE"},
                    {"customers", "1", "by_city", "2", "city", "A", "BTREE"}});
  EXPECT_EQ(explorer::mysqlIndexLines(my),
            "CREATE UNIQUE INDEX PRIMARY USING BTREE ON Customers (Id) ASC\r"
            "CREATE INDEX by_city USING BTREE ON Customers (Country, City) ASC\r");
  // The description is placed in the line as it comes, capitalised with the names, and the "(-)"
  // behind Line is dropped.
  auto ms = rowsOf({"index_name", "index_description", "index_keys"},
                   {{"PK_Orders", "clustered, unique", "OrderID, Line(-)"}});
  EXPECT_EQ(explorer::sqlserverIndexLines(ms, "orders"),
            "CREATE INDEX Clustered, Unique Pk_Orders On Orders (Orderid, Line)\r");
  // rowsOf turns the empty text into a null. SQLite keeps no statement for an index it made
  // itself, and such a row yields no line.
  auto sq = rowsOf({"type", "name", "sql"}, {{"index", "sqlite_autoindex_t_1", ""}, {"index", "ix", "CREATE INDEX ix ON t(a)"}});
  EXPECT_EQ(explorer::sqliteIndexLines(sq), "CREATE INDEX ix ON t(a)\r");
}

#ifdef QM_ODBC_TEST_DRIVER
// Starts as an Oracle connection whose answers come from a fixture file. Tests for other engines
// change the letter and the name in the globals afterwards, on the same connection.
class IndexesTestDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::globals() = shell::Globals{};
    auto c = tabula::odbc::Connection::openConnectString(std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" +
                                                         QM_EXPLORER_FIXTURES + "/oracle_indexes.fixture");
    ASSERT_TRUE(c) << c.status().message();
    m_handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = m_handle;
    g.gsqlengine = "O";
    g.gsqlenginename = "Oracle";
  }
  void TearDown() override {
    if (m_handle) (void)tabula::odbc::disconnectHandle(m_handle);
  }
  testsupport::ScriptedDesktop desk;
  int m_handle = 0;
};

TEST_F(IndexesTestDriver, OracleIndexesShowInTheirDialog) {
  std::string text;
  desk.onForm<explorer::TableIndexes>([&](explorer::TableIndexes& f) {
    text = f.edtindexes;
    // The caption uses the lower-case names with the owner in brackets, while the statements keep
    // the T of the catalogue.
    EXPECT_EQ(f.ccaption, "Indexes of Table t (scott)");
  });
  explorer::showtableindexes(named("T", "SCOTT"));
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  EXPECT_EQ(text, "CREATE INDEX IX ON T (A, B desc)\rCREATE INDEX PK_T ON T (ID)\r");
}

TEST_F(IndexesTestDriver, AFailingStatementIsAnErrorAndNotAnEmptyList) {
  // Takes effect at once, because the explorer reads the engine from the globals when it is
  // called.
  shell::globals().gsqlengine = "S";
  shell::globals().gsqlenginename = "SQL Server";
  explorer::showtableindexes(named("nothing"));
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text,
            "SQL error (15009) issuing SqlExec (SQL Server), procedure ShowTableIndexes.\r\r"
            "[Test]The object 'nothing' does not exist in database 'x'.");
  // A failed query must not look like a table without indexes, so it shows a stop icon with the
  // driver's text and opens no form.
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Stop);
  EXPECT_TRUE(desk.forms.empty());
}

TEST_F(IndexesTestDriver, EnginesWithoutAListingSayIt) {
  shell::globals().gsqlengine = "G";
  shell::globals().gsqlenginename = "Generic";
  // The string builder reports a missing feature by its return value alone, without a message;
  // showtableindexes turns that value into the message expected below.
  EXPECT_EQ(explorer::buildindexesstringsql(named("t"), false), explorer::kNotAvailable);
  EXPECT_TRUE(desk.messages.empty());
  explorer::showtableindexes(named("t"));
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Sorry, this feature is not availabled for Generic tables.");
  EXPECT_TRUE(desk.forms.empty());
}
#endif

// The variable replaces the default driver name only if it is set and not empty.
std::string sqliteDriver() {
  const char* v = std::getenv("QM_TEST_SQLITE_DRIVER");
  return v && *v ? v : "SQLite3";
}

TEST(IndexesSqlite, IndexLinesAndTheNoIndexesMessage) {
  shell::globals() = shell::Globals{};
  const fs::path dir = fs::temp_directory_path() / ("qm_explorer_idx_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path db = dir / "x.sqlite";
  // An integer primary key is SQLite's own row number and creates no index, so ix_b is the only
  // one on this table; the table plain has none.
  if (std::system(("sqlite3 -bail '" + db.string() +
                   "' 'create table \"order details\" (a integer primary key, b text); create index ix_b on "
                   "\"order details\"(b); create table plain (x integer);'")
                      .c_str()) != 0)
    GTEST_SKIP() << "sqlite3 could not build the database";
  auto c = tabula::odbc::Connection::openConnectString("DRIVER={" + sqliteDriver() + "};Database=" + db.string());
  if (!c) GTEST_SKIP() << "no SQLite driver";
  const int handle = tabula::odbc::registerConnection(std::move(c).value());
  auto& g = shell::globals();
  g.gsqlhandle = handle;
  g.gsqlengine = "L";
  g.gsqlenginename = "SQLite";
  testsupport::ScriptedDesktop desk;
  // SQLite stores the words CREATE INDEX in capitals and the rest as it was typed, hence the small
  // "on".
  EXPECT_EQ(explorer::buildindexesstringsql(named("order details"), false),
            "CREATE INDEX ix_b on \"order details\"(b)\r");
  // Finding no indexes is an ordinary result and gets its own message, unlike the SQL error of a
  // failing statement.
  explorer::showtableindexes(named("plain"));
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Table plain has no indexes.");
  (void)tabula::odbc::disconnectHandle(handle);
  // Comes after the disconnect, when the connection no longer holds the database file open.
  fs::remove_all(dir);
}

}  // namespace
