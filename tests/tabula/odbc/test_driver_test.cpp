// The layer on the project's own fixture-driven ODBC driver, loaded by the
// real driver manager: the stand-in for engines that cannot run here.
#include <gtest/gtest.h>

#include <fstream>

#include "live_support.h"
#include "tabula/odbc/type_map.h"

#ifdef QM_ODBC_TEST_DRIVER

namespace tabula::odbc {
namespace {

using namespace tabula::odbc::testing;

// The name is joined to the QM_ODBC_TEST_FIXTURES directory with a slash, so it must be relative
// to that directory.
std::string fixture(const std::string& name) {
  return std::string(QM_ODBC_TEST_FIXTURES) + "/" + name;
}

// The default password is the one that logs in; passing another provokes the refusal tested below.
// Equal arguments must give equal strings, because a test compares connectString() with a second
// call of this function.
std::string oracleString(const std::string& password = "tiger") {
  return std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" + fixture("oracle.fixture") +
         ";UID=scott;PWD=" + password;
}

class TestDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_conn = openOrFail(oracleString());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use m_conn
    // without checking it again.
    ASSERT_TRUE(m_conn);
  }
  // Each test gets a fresh connection, so a property set by one, such as Asynchronous, does not
  // carry over to the next.
  std::unique_ptr<Connection> m_conn;
};

TEST_F(TestDriverTest, ConnectsThroughTheDriverManager) {
  EXPECT_EQ(m_conn->dbmsName(), "Oracle");
  // The string comes back exactly as given, with the password neither masked nor removed.
  EXPECT_EQ(m_conn->connectString(), oracleString());
}

TEST(TestDriverConnect, WrongPasswordGivesTheFixturesError) {
  auto c = Connection::openConnectString(oracleString("scott"));
  ASSERT_FALSE(c.isOk());
  EXPECT_EQ(c.status().number(), 1017);
  EXPECT_EQ(c.status().message(),
            "[Oracle][ODBC][Ora]ORA-01017: invalid username/password; logon denied");
}

// A damaged fixture is a failed connection that says where it is damaged; a
// bad number in it used to throw out of the driver and end the program.
struct BadFixture {
  // A null pointer differs from an empty string: with null no file is written at all, which
  // selects the other expected message in the test.
  const char* text;       // the fixture's content; nullptr: no such file
  const char* expected;   // the message after the file's path
};
class TestDriverBadFixture : public ::testing::TestWithParam<BadFixture> {};

TEST_P(TestDriverBadFixture, IsAFailedConnectionWithTheLine) {
  // The process id keeps test programs running at the same time apart. The cases within one
  // program share the name, so each must clear it away.
  auto path = std::filesystem::path(::testing::TempDir()) /
              ("qm_bad_" + std::to_string(::getpid()) + ".fixture");
  // A file left under this name would give the nullptr case a fixture to open, and its error would
  // not come.
  std::filesystem::remove(path);
  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the driver opens the file.
  if (GetParam().text) std::ofstream(path) << GetParam().text;
  auto c = Connection::openConnectString(std::string("DRIVER=") + QM_ODBC_TEST_DRIVER +
                                         ";FIXTURE=" + path.string());
  // The removal comes before the assertions because a failing ASSERT returns from the test at
  // once.
  std::filesystem::remove(path);
  ASSERT_FALSE(c.isOk());
  // The path stands between the prefix and the expected tail, as in "[Quillmoss Test]<path>:2: bad
  // number in sleep: soon".
  EXPECT_EQ(c.status().message(), GetParam().text
                                      ? "[Quillmoss Test]" + path.string() + GetParam().expected
                                      : "[Quillmoss Test]Cannot open fixture file " + path.string());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TestDriverBadFixture,
    ::testing::Values(BadFixture{nullptr, ""},
                      BadFixture{"[sql SELECT 1]\nsleep: soon\n", ":2: bad number in sleep: soon"},
                      BadFixture{"[sql SELECT 1]\ncolumns: X VARCHAR(wide)\n",
                                 ":2: bad number in columns: X VARCHAR(wide)"},
                      BadFixture{"[sql SELECT 1]\nrowcount: 99999999999999999999999\n",
                                 ":2: bad number in rowcount: 99999999999999999999999"},
                      BadFixture{"[nonsense]\n", ":1: unknown section nonsense"}));

// The quote character comes from the driver, not from its product name.
struct QuoteCase {
  const char* fixtureLine;  // in [connect]; empty: the driver's default
  const char* expected;
};
class TestDriverIdentifierQuote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(TestDriverIdentifierQuote, IsTheDriversAnswer) {
  auto path = std::filesystem::path(::testing::TempDir()) /
              ("qm_quote_" + std::to_string(::getpid()) + ".fixture");
  // The product name is the same in all cases while the expected quote differs, so an answer
  // derived from the name could not pass them all.
  std::ofstream(path) << "[connect]\ndbms: MariaDB\n" << GetParam().fixtureLine << "\n";
  auto c = Connection::openConnectString(std::string("DRIVER=") + QM_ODBC_TEST_DRIVER +
                                         ";FIXTURE=" + path.string());
  std::filesystem::remove(path);
  ASSERT_TRUE(c.isOk()) << c.status().message();
  EXPECT_EQ((*c)->identifierQuote(), GetParam().expected);
}

// In ODBC a single space as the quote character means that quoted identifiers are not supported,
// which is what "quote: none" must turn into.
INSTANTIATE_TEST_SUITE_P(Fixtures, TestDriverIdentifierQuote,
                         ::testing::Values(QuoteCase{"", "\""}, QuoteCase{"quote: `", "`"},
                                           QuoteCase{"quote: none", " "}));

TEST(TestDriverConnect, ByDataSourceNameWithItsFixtureEntry) {
  auto ini = std::filesystem::path(::testing::TempDir()) /
             ("qm_testdriver_" + std::to_string(::getpid()) + ".ini");
  {
    // The inner block closes the stream, so the entry is complete before the driver manager reads
    // it. ODBCINI must also be set before the connection is opened.
    std::ofstream out(ini);
    out << "[qm_oracle]\nDriver=" << QM_ODBC_TEST_DRIVER << "\nFixture=" << fixture("oracle.fixture")
        << "\n";
  }
  ::setenv("ODBCINI", ini.c_str(), 1);
  auto c = Connection::openDataSource("qm_oracle", "scott", "tiger");
  ASSERT_TRUE(c.isOk()) << c.status().message();
  EXPECT_EQ((*c)->dbmsName(), "Oracle");
}

TEST_F(TestDriverTest, ResultSetWithMemoNullsAndAnUnknownType) {
  ResultSet rs;
  auto r = m_conn->execute("select *   from emp", rs);
  ASSERT_TRUE(r.isOk()) << r.status().message();
  // The row and column counts are asserted fatally because the checks below index into both.
  ASSERT_EQ(rs.rowCount(), 2u);
  const auto& c = rs.columns();
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[2].fieldType, 'N');
  EXPECT_EQ(c[2].width, 9);
  EXPECT_EQ(c[4].fieldType, 'M');
  EXPECT_EQ(c[5].fieldType, 'M');  // a type code the layer never saw: its text
  EXPECT_EQ(rs.value(0, 1).text(), "SMITH");
  EXPECT_DOUBLE_EQ(rs.value(0, 2).num(), 800);
  EXPECT_EQ(rs.value(0, 3).dateTimeValue().jdn, julianDay(1980, 12, 17));
  EXPECT_EQ(rs.value(0, 4).text(), "first");
  EXPECT_EQ(rs.value(0, 5).text(), "POINT(1 2)");
  // A null stays a null for a number and for a memo alike; it does not become 0 or empty text.
  EXPECT_TRUE(rs.value(1, 2).isNull());
  EXPECT_TRUE(rs.value(1, 4).isNull());
  // The time part is milliseconds since midnight: 10:30 is 36000 + 1800 seconds, or 37800000.
  EXPECT_EQ(rs.value(1, 3).dateTimeValue().msec, (10 * 3600 + 30 * 60) * 1000);
}

TEST_F(TestDriverTest, ParameterMarkersReachTheDriverAsPlainMarkers) {
  ResultSet rs;
  // The marker ?nEmp is sent as a bare "?" and the callback supplies its value. This callback
  // ignores the name it is given, so the test does not check the name.
  auto r = m_conn->execute("select * from emp where empno = ?nEmp", rs,
                           [](const std::string&) { return Value::integer(7369); });
  ASSERT_TRUE(r.isOk()) << r.status().message();
  EXPECT_EQ(rs.rowCount(), 1u);
}

TEST_F(TestDriverTest, StatementWithoutResultSetGivesItsCount) {
  ResultSet rs;
  auto r = m_conn->execute("UPDATE EMP SET SAL = SAL * 2", rs);
  ASSERT_TRUE(r.isOk());
  // Success alone does not mean there are rows: hasResultSet tells the two kinds of outcome apart,
  // and the count is in rowsAffected.
  EXPECT_FALSE(r->hasResultSet);
  EXPECT_EQ(r->rowsAffected, 2);
}

TEST_F(TestDriverTest, ErrorsCarryTheGivenNumberAndText) {
  ResultSet rs;
  auto r = m_conn->execute("SELECT * FROM NO_SUCH", rs);
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.status().number(), 942);
  EXPECT_EQ(r.status().message(), "[Oracle][ODBC][Ora]ORA-00942: table or view does not exist");
  // The environment is ODBC 2: the driver manager gives the state its older spelling.
  EXPECT_EQ(m_conn->lastError().sqlState, "S0002");
}

TEST_F(TestDriverTest, SlowStatementIsCancelled) {
  // The property is set before the statement is prepared and started, so that start() can return
  // while the driver is still working.
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 1).isOk());
  auto q = m_conn->prepare("SELECT slow FROM DUAL");
  ASSERT_TRUE(q.isOk());
  ResultSet rs;
  ASSERT_TRUE((*q)->start(rs).isOk());
  EXPECT_TRUE((*q)->running());
  (*q)->cancel();
  // A cancelled statement is a successful outcome with its cancelled flag set, not an error
  // status, and it leaves the result set without columns.
  auto outcome = (*q)->wait();
  ASSERT_TRUE(outcome.isOk());
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_FALSE(rs.hasColumns());
}

TEST_F(TestDriverTest, CatalogueKeepsTheDriversColumnNames) {
  ResultSet tables;
  // The list of types is accepted quoted and separated by commas, or as one bare name in lower
  // case as below. An empty list means every type: two tables and one system table make three
  // rows.
  ASSERT_TRUE(m_conn->tables("'TABLE', 'SYSTEM TABLE'", tables).isOk());
  EXPECT_EQ(tables.columns()[0].name, "TABLE_CAT");
  EXPECT_EQ(tables.columns()[1].name, "TABLE_SCHEM");
  EXPECT_EQ(tables.rowCount(), 3u);
  EXPECT_TRUE(tables.value(0, 0).isNull());
  // The types asked for are the types listed, as a real driver does it.
  ResultSet base;
  ASSERT_TRUE(m_conn->tables("'TABLE'", base).isOk());
  ASSERT_EQ(base.rowCount(), 2u);
  EXPECT_EQ(base.value(1, 2).text(), "DEPT");
  ResultSet system;
  ASSERT_TRUE(m_conn->tables("system table", system).isOk());
  ASSERT_EQ(system.rowCount(), 1u);
  EXPECT_EQ(system.value(0, 2).text(), "DUAL");
  ResultSet every;
  ASSERT_TRUE(m_conn->tables("", every).isOk());
  EXPECT_EQ(every.rowCount(), 3u);

  ResultSet native;
  // In the native format the columns are name, type letter, width and decimals, so SAL reads as N,
  // 9, 2.
  ASSERT_TRUE(m_conn->columns("EMP", Connection::ColumnFormat::Native, native).isOk());
  ASSERT_EQ(native.rowCount(), 4u);
  EXPECT_EQ(native.value(2, 0).text(), "SAL");
  EXPECT_EQ(native.value(2, 1).text(), "N");
  EXPECT_EQ(native.value(2, 2).num(), 9);
  EXPECT_EQ(native.value(2, 3).num(), 2);
  EXPECT_EQ(native.value(3, 1).text(), "T");
}

}  // namespace
}  // namespace tabula::odbc

#endif
