// The remote table list: the catalogue rules of each engine, the names
// statements use, and the dialog on SQLite and on the test driver, headless.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "explorer/catalogue.h"
#include "explorer/copy_lists.h"
#include "tabula/table/work_areas.h"
#include "explorer/table_list.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/odbc/handles.h"
#include "tabula/odbc/identifier_text.h"

namespace {

using explorer::CatalogueTable;
using explorer::TableList;
using shell::MessageAnswer;
using shell::MessageIcon;
using tabula::odbc::IdentifierFold;
namespace fs = std::filesystem;

// Checks the remote table list at two levels. Hand-built result sets go straight through
// readCatalogue, and literal names through qualifiedTableName, with no connection. The fixtures
// then open a real ODBC connection, register it and put its handle and engine code into
// shell::globals(), which showtablelist, having no parameters, depends on. A script handed to
// ScriptedDesktop beforehand runs on the form, and the recorded messages, forms and status texts
// are compared afterwards. The globals outlive a test, so each fixture resets them before filling
// them in.
tabula::odbc::ResultColumn textColumn(const std::string& name) {
  tabula::odbc::ResultColumn c;
  c.name = name;
  c.fieldType = 'C';
  c.width = 128;
  c.size = 128;
  return c;
}

// A catalogue result of the given column names and rows ("" stands for null).
tabula::odbc::ResultSet catalogue(const std::vector<std::string>& names,
                                  const std::vector<std::vector<std::string>>& rows) {
  tabula::odbc::ResultSet rs;
  std::vector<tabula::odbc::ResultColumn> columns;
  for (const auto& n : names) columns.push_back(textColumn(n));
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not compile
  // in a function that returns a ResultSet. The columns are declared here before the first append,
  // and end() closes the set after the last.
  EXPECT_TRUE(rs.begin(columns));
  for (const auto& row : rows) {
    std::vector<tabula::Value> cells;
    for (const auto& v : row) cells.push_back(v.empty() ? tabula::Value::null(tabula::ValueType::Character) : tabula::Value::character(v));
    EXPECT_TRUE(rs.append(cells, 1));
  }
  rs.end();
  return rs;
}

// Flattens each row to owner, name and catalogue name joined by bars, so that one vector
// comparison checks the content and the order together. A row without an owner starts with the
// bar, as in "|customers|Customers".
std::vector<std::string> shown(const std::vector<CatalogueTable>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.table_owner + "|" + r.table_name + "|" + r.catalogueName);
  return out;
}

// ODBC 3 calls the first two columns TABLE_CAT and TABLE_SCHEM, ODBC 2 called them TABLE_QUALIFIER
// and TABLE_OWNER. The rows in the tests below give their cells in this same order.
const std::vector<std::string> kNewer = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE"};
const std::vector<std::string> kOlder = {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE"};

TEST(CatalogueRules, EachEngineKeepsItsRowsAndOwners) {
  // One row per rule: a name with a trailing blank to be trimmed, a system table, and a view with
  // no owner and a blank inside its name.
  const std::vector<std::vector<std::string>> rows = {
      {"", "Sales", "Customers ", "TABLE"},
      {"", "SYS", "MSysObjects", "SYSTEM TABLE"},
      {"", "", "Order Details", "VIEW"},
  };
  // S, P and L keep the TABLE row alone. A also keeps the view, but drops the owners and puts
  // brackets round the name with a blank. V, G and O keep all three rows. The owner and table_name
  // come back in lower case while the catalogue name keeps its spelling.
  struct Case {
    std::string code;
    std::vector<std::string> columns;
    std::vector<std::string> expected;
  } cases[] = {
      {"S", kNewer, {"sales|customers|Customers"}},
      {"P", kOlder, {"sales|customers|Customers"}},
      {"L", kOlder, {"sales|customers|Customers"}},
      {"A", kNewer, {"|customers|Customers", "|[order details]|[Order Details]"}},
      {"V", kOlder, {"sales|customers|Customers", "sys|msysobjects|MSysObjects", "|order details|Order Details"}},
      {"G", kNewer, {"sales|customers|Customers", "sys|msysobjects|MSysObjects", "|order details|Order Details"}},
      {"O", kOlder, {"sales|customers|Customers", "sys|msysobjects|MSysObjects", "|order details|Order Details"}},
  };
  for (const auto& c : cases) {
    auto rs = catalogue(c.columns, rows);
    auto read = explorer::readCatalogue(c.code, rs);
    ASSERT_TRUE(read) << c.code;
    EXPECT_EQ(shown(*read), c.expected) << c.code;
  }
}

TEST(CatalogueRules, MissingColumnsAreIncompatibleButAnEmptyCatalogueIsNot) {
  const std::vector<std::vector<std::string>> rows = {{"", "SCOTT", "EMP", "TABLE"}};
  auto standard = catalogue(kNewer, rows);
  // The result has rows, but its owner column is TABLE_SCHEM. A rule set that cannot find its
  // columns gives a failure and not a shorter list.
  EXPECT_FALSE(explorer::readCatalogue("Y", standard));
  EXPECT_FALSE(explorer::readCatalogue("P", standard));
  auto older = catalogue(kOlder, rows);
  EXPECT_FALSE(explorer::readCatalogue("S", older));
  // With no rows the read succeeds and gives an empty list, so a data source that merely has no
  // tables is not mistaken for an incompatible one.
  auto empty = catalogue(kOlder, {});
  ASSERT_TRUE(explorer::readCatalogue("Y", empty));
  EXPECT_TRUE(explorer::readCatalogue("Y", empty)->empty());
  auto sybase = catalogue({"QUALIFIERNAME", "OWNERNAME", "TABLENAME", "TYPENAME"},
                          {{"", "DBA", "Items", "TABLE"}, {"", "DBA", "sysx", "SYSTEM TABLE"}});
  ASSERT_TRUE(explorer::readCatalogue("Y", sybase));
  // The same set is read a second time and still yields its row, so readCatalogue must start from
  // the first row on each call and not from where the last read stopped.
  EXPECT_EQ(shown(*explorer::readCatalogue("Y", sybase)), std::vector<std::string>{"dba|items|Items"});
}

TEST(CatalogueRules, RowsOfAnotherDatabaseAreLeftOut) {
  auto rs = catalogue(kNewer, {{"sales", "", "customers", "TABLE"}, {"other", "", "secret", "TABLE"}});
  // The third argument is the current database. The "other" row differs from "sales" in TABLE_CAT
  // and is dropped, although its type alone would let it through.
  auto read = explorer::readCatalogue("D", rs, "sales");
  ASSERT_TRUE(read);
  EXPECT_EQ(shown(*read), std::vector<std::string>{"|customers|customers"});
}

// A part stays bare when the server would read it back unchanged. Under Upper, EMP is bare but
// scott needs quotes; under Lower, public is bare but MixedCase needs them; under None, case does
// not matter. A blank, a "?" or a leading digit forces quotes, and a quote character inside the
// name is doubled, so a`b becomes `a``b`.
TEST(IdentifierText, PartsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    // The quote string is what the driver reports. A single blank is ODBC's way of saying that
    // quoting is not supported, so the name goes out bare even with a blank inside. An empty
    // string falls back to the double quote, which gives "1st" its quotes.
    std::string owner, name, quote;
    IdentifierFold fold;
    std::string expected;
  } cases[] = {
      {"", "customers", "\"", IdentifierFold::None, "customers"},
      {"scott", "EMP", "\"", IdentifierFold::Upper, "scott.EMP"},  // owner not upper: quoted below
      {"SCOTT", "EMP", "\"", IdentifierFold::Upper, "SCOTT.EMP"},
      {"public", "MixedCase", "\"", IdentifierFold::Lower, "public.\"MixedCase\""},
      {"", "Customers2", "`", IdentifierFold::None, "Customers2"},
      {"", "order details", "\"", IdentifierFold::None, "\"order details\""},
      {"", "a`b", "`", IdentifierFold::None, "`a``b`"},
      {"sales", "what?", "\"", IdentifierFold::Lower, "sales.\"what?\""},
      {"", "order details", " ", IdentifierFold::None, "order details"},
      {"", "1st", "", IdentifierFold::None, "\"1st\""},
  };
  // Replaces the text given in the table for this case: scott is not in upper case, so under the
  // Upper fold it is quoted while EMP is not.
  cases[1].expected = "\"scott\".EMP";
  for (const auto& c : cases)
    EXPECT_EQ(tabula::odbc::qualifiedTableName(c.owner, c.name, c.quote, c.fold), c.expected) << c.name;
  // A name holding "?" is quoted, so the layer does not take it for a marker.
  std::vector<std::string> markers;
  (void)tabula::odbc::rewriteParameterMarkers(
      explorer::rowCountStatement(tabula::odbc::qualifiedTableName("", "what?x", "\"", IdentifierFold::None)), markers);
  EXPECT_TRUE(markers.empty());
  EXPECT_EQ(tabula::odbc::identifierFold("PostgreSQL"), IdentifierFold::Lower);
  EXPECT_EQ(tabula::odbc::identifierFold("Oracle"), IdentifierFold::Upper);
  EXPECT_EQ(tabula::odbc::identifierFold("MariaDB"), IdentifierFold::None);
}

std::string sqliteDriver() {
  // An unset variable and an empty one are treated alike: both fall back to the name SQLite3.
  const char* v = std::getenv("QM_TEST_SQLITE_DRIVER");
  return v && *v ? v : "SQLite3";
}

// A small SQLite database: a plain table, one with a blank, one in mixed
// case and an empty one.
class TableListSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::globals() = shell::Globals{};
    // The process id keeps test processes running at the same time out of each other's directory.
    // A leftover of the same name is removed first, since the create table statements would fail
    // on an existing database.
    m_dir = fs::temp_directory_path() / ("qm_explorer_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    const fs::path db = m_dir / "x.sqlite";
    const std::string sql =
        "create table customers (id integer primary key, name varchar(40));"
        "insert into customers values (1,'a'),(2,'b'),(3,'c');"
        "create table \"order details\" (id integer, qty numeric(12,2));"
        "insert into \"order details\" values (1,2),(2,3);"
        "create table \"MixedCase\" (id integer); insert into \"MixedCase\" values (7);"
        "create table empty_one (id integer);";
    // -bail makes sqlite3 stop at the first failing statement with a non-zero exit code, so a
    // half-built database is not tested. A machine without the tool skips the test.
    if (std::system(("sqlite3 -bail '" + db.string() + "' \"" + escaped(sql) + "\"").c_str()) != 0)
      GTEST_SKIP() << "sqlite3 could not build the database";
    auto c = tabula::odbc::Connection::openConnectString("DRIVER={" + sqliteDriver() + "};Database=" + db.string());
    // GTEST_SKIP returns from SetUp at once, but TearDown still runs. m_handle is then still 0,
    // which is why TearDown tests it before disconnecting.
    if (!c) GTEST_SKIP() << "no SQLite driver: " << c.status().message();
    m_handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = m_handle;
    g.gsqlconnections = 1;
    g.gsqldatasource = "x";
    // This code picks the catalogue rules. The same connection under "Y" is refused in a test
    // further down.
    g.gsqlengine = "L";
    g.gsqlenginename = "SQLite";
  }
  void TearDown() override {
    if (m_handle) (void)tabula::odbc::disconnectHandle(m_handle);
    // The overload with an error code does not throw, so a file still in use cannot turn the
    // cleanup into a test failure.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  // The SQL stands between double quotes on the shell's command line. Only that character is
  // escaped here, so the statements must not contain a dollar sign, a backquote or a backslash.
  static std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '"') out += '\\';
      out += c;
    }
    return out;
  }
  // The script must be registered before the call, as it runs while showtablelist has the form
  // open. Everything a script captures by reference is therefore filled in when this returns.
  void inList(const std::function<void(TableList&)>& script) {
    desk.onForm<TableList>(script);
    explorer::showtablelist();
  }
  testsupport::ScriptedDesktop desk;
  fs::path m_dir;
  int m_handle = 0;
};

TEST_F(TableListSqlite, ListsTablesInNameOrderAndCountsEveryName) {
  std::vector<std::string> names;
  inList([&](TableList& f) {
    EXPECT_EQ(f.ccaption, "List of ODBC Available Tables (4 tables listed)  [x]");
    for (const auto& t : f.CurOTables) names.push_back(t.table_name);
    f.cmdallrows();
    std::vector<std::uint64_t> counts;
    for (const auto& t : f.CurOTables) counts.push_back(t.reccount);
    // In the order of the names below: customers 3, empty_one 0, mixedcase 1 and order details 2,
    // which add up to the 6 of the closing message.
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{3, 0, 1, 2}));
  });
  EXPECT_EQ(names, (std::vector<std::string>{"customers", "empty_one", "mixedcase", "order details"}));
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "6 total number of rows for all 4 tables listed.");
  EXPECT_EQ(desk.messages[0].caption, "List of ODBC Available Tables");
  ASSERT_FALSE(desk.status.empty());
  EXPECT_EQ(desk.status[0].text, "Retrieving available tables...");
  EXPECT_TRUE(desk.status.back().clear);
}

TEST_F(TableListSqlite, RowsCountsTheCurrentTable) {
  inList([&](TableList& f) {
    f.lookupChanged("ord");
    // A failed ASSERT inside a script leaves the lambda only. The checks after inList still run.
    ASSERT_EQ(f.CurOTables[f.current].table_name, "order details");
    f.cmdrowcount();
    EXPECT_EQ(f.CurOTables[f.current].reccount, 2u);
    f.lookupChanged("zz");  // no table begins so: the row stays
    EXPECT_EQ(f.CurOTables[f.current].table_name, "order details");
  });
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  // The status list also holds the text shown while the tables were retrieved, so the whole list
  // is searched and not just its last entry.
  bool sent = false;
  for (const auto& s : desk.status) sent |= s.text == "Retrieving number of rows for table order details...";
  EXPECT_TRUE(sent);
}

TEST_F(TableListSqlite, EscapeAnsweredYesStopsAllRowsWithoutTheTotal) {
  inList([&](TableList& f) {
    // The keys are polled in turn. The first poll finds None, so customers is counted; the next
    // finds Escape and brings up the question, which the queued Yes answers.
    desk.pressKey(shell::PolledKey::None);
    desk.pressKey(shell::PolledKey::Escape);
    desk.answer(MessageAnswer::Yes);
    f.cmdallrows();
    EXPECT_EQ(f.CurOTables[0].reccount, 3u);
    // This table holds one row, so a 0 proves that it was not counted. The empty table at index 1
    // would prove nothing.
    EXPECT_EQ(f.CurOTables[2].reccount, 0u);
  });
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Do you want to stop retrieving number of rows ?");
  EXPECT_EQ(desk.messages[0].defaultButton, 2);
}

TEST_F(TableListSqlite, OwnerAndLookupFilterTheShownList) {
  inList([&](TableList& f) {
    // Clicking a row copies its name into the lookup text, and choosing an owner then filters by
    // both, leaving one of the four tables.
    f.gridClick(1);
    EXPECT_EQ(f.txtlookup, "empty_one");
    f.ownerChosen(0);
    EXPECT_EQ(f.CurOTables.size(), 1u);
    EXPECT_EQ(f.ccaption, "List of ODBC Available Tables (1 tables listed)  [x]");
    // Setting the field alone does not refilter; ownerChosen does. All four tables return, so the
    // filter must work from the full list and not from the rows now shown.
    f.txtlookup = "";
    f.ownerChosen(0);
    EXPECT_EQ(f.CurOTables.size(), 4u);
  });
}

TEST_F(TableListSqlite, AnEngineThatDoesNotMatchTheCatalogueIsReported) {
  shell::globals().gsqlengine = "Y";
  shell::globals().gsqlenginename = "Sybase ADS";
  explorer::showtablelist();
  EXPECT_TRUE(desk.forms.empty());
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Connection Error");
  EXPECT_EQ(desk.messages[0].text, "SQL Engine [Sybase ADS], incompatible with Data Source selected [x].");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
}

TEST_F(TableListSqlite, CopyListWritesTheColumnsOfEveryShownTable) {
  tabula::table::WorkAreaSet areas;
  std::vector<CatalogueTable> tables;
  // The rows are copied out because the form is at hand only while the script runs.
  inList([&](TableList& f) { tables = f.CurOTables; });
  shell::globals().gprogramdir = m_dir.string() + "/";
  explorer::listoftablescopyattr(areas, tables);
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  // The first form is the table list opened above, the second the copy dialog.
  ASSERT_EQ(desk.forms.size(), 2u);
  EXPECT_EQ(desk.forms[1].caption, "Copy List of Tables To a File");
  // The work area of that name must not be left open in the caller's set.
  EXPECT_EQ(areas.table("CurTableFit"), nullptr);
}

TEST(CopyListFit, FieldsFitTheLongestValuesAndNumbersAlignRight) {
  // The leading empty entry becomes a row of blanks. A column has the same width in every row,
  // here 12, 8, 10, 4, 3 and 6. The length 10 becomes "  10", a zero is left blank, and names get
  // a capital first letter.
  const auto rows = explorer::fittedRows({{}, {"customers", "id", "Integer", 10, 0, "no"},
                                          {"", "name", "NVarChar", 40, 0, "yes"}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{std::string(12, ' '), std::string(8, ' '), std::string(10, ' '),
                                                "    ", "   ", "      "}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Customers   ", "Id      ", "Integer   ", "  10", "   ", "    no"}));
  EXPECT_EQ(rows[2][1], "Name    ");
}

#ifdef QM_ODBC_TEST_DRIVER
// Drives the same dialog over the test driver, whose answers come from a fixture file, so that a
// count sent as text and a failing statement can be had on demand.
class TableListTestDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::globals() = shell::Globals{};
    auto c = tabula::odbc::Connection::openConnectString(std::string("DRIVER=") + QM_ODBC_TEST_DRIVER +
                                                         ";FIXTURE=" + QM_EXPLORER_FIXTURES + "/standard_names.fixture");
    // A failed connection fails the test here, unlike the SQLite fixture, which skips.
    ASSERT_TRUE(c) << c.status().message();
    m_handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = m_handle;
    g.gsqlconnections = 1;
    g.gsqldatasource = "t";
    g.gsqlengine = "S";
    g.gsqlenginename = "SQL Server";
  }
  void TearDown() override {
    if (m_handle) (void)tabula::odbc::disconnectHandle(m_handle);
  }
  testsupport::ScriptedDesktop desk;
  int m_handle = 0;
};

TEST_F(TableListTestDriver, CountsAsTextAndFailuresCarryTheDriversNumberAndText) {
  desk.onForm<TableList>([&](TableList& f) {
    ASSERT_EQ(f.CurOTables.size(), 2u);  // the SYSTEM TABLE row is left out
    EXPECT_EQ(f.CurOTables[0].table_name, "emp");
    f.cmdrowcount();
    EXPECT_EQ(f.CurOTables[0].reccount, 120u);
    f.cmdallrows();
    EXPECT_EQ(f.CurOTables[0].reccount, 120u);
  });
  explorer::showtablelist();
  // The count of the second table fails, so the error box is the only message and the total is not
  // shown. The count already read for emp is kept.
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text,
            "Unexpected SqlExec () error. All Rows will stop. Sorry.\r\rSQL error (208) issuing Select Count, "
            "procedure ShowTableList.cmdAllRows.Click.\r\r[Test]Invalid object name 'Order Lines'.");
}
#endif

}  // namespace
