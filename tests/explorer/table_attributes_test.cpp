// The columns of a remote table and their CREATE TABLE text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "explorer/table_attributes.h"
#include "explorer/table_list.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/odbc/handles.h"

namespace {

using explorer::CatalogueTable;
using explorer::ColumnRow;
namespace fs = std::filesystem;

// Checks the columns of a remote table on three levels: the generated CREATE TABLE text from
// hand-made rows, the listing from a real SQLite database, and the listing from a fixture of the
// ODBC test driver where that is built in. showtableattributes works in two ways: given "C" and a
// vector it fills the vector and opens no form, otherwise it opens a dialog that can generate the
// text. Errors arrive as messages on the scripted desktop. The helper here spells out the indents
// of the expected texts and needs a count of zero or more.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(CreateTableText, IsLaidOutToTheCharacter) {
  // Names are padded to the longest plus two: Balance has 7 letters, so types start after 9
  // places, with 7 blanks behind Id and 5 behind Name. A scale of 0 is left out, giving (10),
  // while 12 and 2 give (12, 2). The last column has no comma.
  const std::vector<ColumnRow> columns = {{1, "Id", "Integer", 10, 0, "no"},
                                          {2, "Name", "Varchar", 40, 0, "yes"},
                                          {3, "Balance", "Numeric", 12, 2, "yes"}};
  EXPECT_EQ(explorer::gensqlcreatetableText("customers", columns, "P"),
            "Create Table  Customers ;\r" + blanks(12) + "( ;\r" + blanks(14) + "Id       integer (10)   , ;\r" +
                blanks(14) + "Name     varchar (40)   , ;\r" + blanks(14) + "Balance  numeric (12, 2)  ;\r" +
                blanks(12) + ")");
}

TEST(CreateTableText, TheTabulaEngineWritesTypeLetters) {
  // For engine V a Date becomes the letter D and its length 8 is padded to two places, "( 8)". The
  // name column is wider too, 12 places for Born and Ratio alike.
  const std::vector<ColumnRow> columns = {{1, "Born", "Date", 8, 0, ""}, {2, "Ratio", "Float", 10, 3, ""}};
  EXPECT_EQ(explorer::gensqlcreatetableText("t", columns, "V"),
            "Create Table  T ;\r" + blanks(12) + "( ;\r" + blanks(14) + "Born        D ( 8)   , ;\r" + blanks(14) +
                "Ratio       FLOAT (10, 3)  ;\r" + blanks(12) + ")");
  // A table without columns still gets both brackets, with nothing between them.
  EXPECT_EQ(explorer::gensqlcreatetableText("empty", {}, "P"),
            "Create Table  Empty ;\r" + blanks(12) + "( ;\r" + blanks(12) + ")");
}

// D means Date only for engine V and stays D for P. An unknown letter such as Q comes back
// unchanged, and a longer name is capitalised, VARCHAR2 to Varchar2.
TEST(FieldTypeStr, LettersAreNamedOnlyForTheTabulaEngine) {
  EXPECT_EQ(explorer::fieldtypestr("D", "V"), "Date");
  EXPECT_EQ(explorer::fieldtypestr("Y", "V"), "Currency");
  EXPECT_EQ(explorer::fieldtypestr("Q", "V"), "Q");
  EXPECT_EQ(explorer::fieldtypestr("D", "P"), "D");
  EXPECT_EQ(explorer::fieldtypestr("VARCHAR2", "O"), "Varchar2");
}

// An empty variable counts as unset, so the usual driver name is used in both cases.
std::string sqliteDriver() {
  const char* v = std::getenv("QM_TEST_SQLITE_DRIVER");
  return v && *v ? v : "SQLite3";
}

// Without the sqlite3 program or its ODBC driver these tests are skipped. TearDown then finds
// m_handle at 0 and only removes the directory.
class AttributesSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::globals() = shell::Globals{};
    m_dir = fs::temp_directory_path() / ("qm_explorer_attr_" + std::to_string(::getpid()));
    // A directory left by an earlier process with the same id would still hold the tables, and
    // creating them again would fail.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    const fs::path db = m_dir / "x.sqlite";
    // The shell command puts this text in double quotes, so the SQL may contain only single ones.
    // SQLite accepts a single-quoted text as a name where a name is expected.
    const std::string sql =
        "create table 'order details' (id integer, label varchar(40), qty numeric(12,2));"
        "insert into 'order details' values (1,'a',2),(2,'b',3);";
    // With -bail sqlite3 stops at the first error and returns a non-zero code, so a half-built
    // database is not tested.
    if (std::system(("sqlite3 -bail '" + db.string() + "' \"" + sql + "\"").c_str()) != 0)
      GTEST_SKIP() << "sqlite3 could not build the database";
    auto c = tabula::odbc::Connection::openConnectString("DRIVER={" + sqliteDriver() + "};Database=" + db.string());
    if (!c) GTEST_SKIP() << "no SQLite driver: " << c.status().message();
    m_handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = m_handle;
    g.gsqlconnections = 1;
    g.gsqldatasource = "x";
    g.gsqlengine = "L";
    g.gsqlenginename = "SQLite";
    table.table_name = table.catalogueName = "order details";
  }
  void TearDown() override {
    // The connection is closed before its database file is deleted. The error_code form of
    // remove_all does not throw, so a failed clean-up cannot end the test run.
    if (m_handle) (void)tabula::odbc::disconnectHandle(m_handle);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  testsupport::ScriptedDesktop desk;
  CatalogueTable table;
  fs::path m_dir;
  int m_handle = 0;
};

TEST_F(AttributesSqlite, TheProbeListsColumnsEvenRightAfterAChangeOfOneRow) {
  // SQLite counts changes for each connection separately, so the update has to go through the same
  // handle that the explorer uses.
  auto& c = *tabula::odbc::connectionOf(m_handle);
  tabula::odbc::ResultSet none;
  // Changes() is 1 now: the probe's condition is true for every row.
  ASSERT_TRUE(c.execute("update \"order details\" set qty = 5 where id = 1", none));
  std::vector<ColumnRow> collected;
  explorer::showtableattributes(table, "C", &collected);
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  // Three columns are expected although the table has two rows, so the rows the probe returns must
  // not be taken for columns.
  ASSERT_EQ(collected.size(), 3u);
  EXPECT_EQ(collected[0].column, "Id");
  EXPECT_EQ(collected[1].column, "Label");
  // The driver reports varchar(40) as a wide type, hence the N. The nulls text stays empty for
  // this engine, unlike the "no" from the PostgreSQL fixture.
  EXPECT_EQ(collected[1].type, "NVarChar");
  EXPECT_EQ(collected[1].nulls, "");
  // Collecting must leave no trace on the desktop, neither a form nor a status text.
  EXPECT_TRUE(desk.forms.empty());
  EXPECT_TRUE(desk.status.empty());
}

TEST_F(AttributesSqlite, TheDialogShowsTheColumnsAndGeneratesTheirText) {
  std::string text;
  desk.onForm<explorer::TableAttributes>([&](explorer::TableAttributes& f) {
    EXPECT_EQ(f.ccaption, "Row Attributes for Table order details (3 columns listed)");
    f.sortByName();
    EXPECT_EQ(f.CurColumns[0].column, "Id");
    EXPECT_EQ(f.CurColumns[1].column, "Label");
    EXPECT_EQ(f.CurColumns[2].column, "Qty");
    // The second form opens from within the first, so its handler is registered here, before
    // cmdgensql. The text is kept outside both handlers because g cannot be used after its form
    // has closed.
    desk.onForm<explorer::GenSqlCreateTable>([&](explorer::GenSqlCreateTable& g) {
      text = g.edtsql;
      EXPECT_EQ(g.ccaption, "Generated Create Table SQL Command for Table order details");
    });
    f.cmdgensql();
  });
  explorer::showtableattributes(table);
  // rfind with position 0 matches only at the start, which makes this a test of the prefix.
  EXPECT_EQ(text.rfind("Create Table  Order Details ;\r", 0), 0u) << text;
  EXPECT_NE(text.find("Label  nvarchar"), std::string::npos) << text;
}

TEST_F(AttributesSqlite, AMissingTableIsReportedInBothModes) {
  // Both names are changed, so neither the message nor the query refers to the table that exists.
  table.table_name = table.catalogueName = "no_such";
  std::vector<ColumnRow> collected;
  explorer::showtableattributes(table, "C", &collected);
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Row Attributes for Table no_such");
  // Only the fixed opening is compared; the driver's own wording follows it and may differ between
  // installations.
  EXPECT_EQ(desk.messages[0].text.rfind("Unexpected SqlExec () error. Show Row Attributes will not be executed. "
                                        "Sorry.\r\rSQL error (1) issuing SqlExec (SQLite) , procedure "
                                        "ShowTableAttributes.\r\r",
                                        0),
            0u)
      << desk.messages[0].text;
  EXPECT_TRUE(collected.empty());
}

#ifdef QM_ODBC_TEST_DRIVER
TEST(AttributesTestDriver, CharacterColumnsShowCharactersAndOnlyTheOwnersRowsStay) {
  shell::globals() = shell::Globals{};
  // The driver's answers come from the fixture file, so no PostgreSQL server is needed. The engine
  // letter P set below makes the explorer treat the connection as one.
  auto c = tabula::odbc::Connection::openConnectString(std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" +
                                                       QM_EXPLORER_FIXTURES + "/postgres.fixture");
  ASSERT_TRUE(c) << c.status().message();
  const int handle = tabula::odbc::registerConnection(std::move(c).value());
  auto& g = shell::globals();
  g.gsqlhandle = handle;
  g.gsqlengine = "P";
  g.gsqlenginename = "PostgreSQL";
  testsupport::ScriptedDesktop desk;
  // The owner is set along with the name, since rows of other owners are to be left out of the
  // four columns expected.
  CatalogueTable t;
  t.table_name = t.catalogueName = "customers";
  t.table_owner = t.catalogueOwner = "public";
  std::vector<ColumnRow> collected;
  explorer::showtableattributes(t, "C", &collected);
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  ASSERT_EQ(collected.size(), 4u);
  EXPECT_EQ(collected[0].nulls, "no");
  EXPECT_EQ(collected[1].type, "Varchar");
  EXPECT_EQ(collected[1].length, 40);
  EXPECT_EQ(collected[2].length, 14);  // numbers keep the catalogue's LENGTH
  EXPECT_EQ(collected[2].scale, 2);
  EXPECT_EQ(collected[3].length, 8190);
  (void)tabula::odbc::disconnectHandle(handle);
}
#endif

}  // namespace
