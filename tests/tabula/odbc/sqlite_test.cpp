// The layer on the SQLite ODBC driver through the real driver manager. The
// driver needs no server, so these tests always run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "live_support.h"
#include "tabula/odbc/environment.h"
#include "tabula/odbc/handles.h"
#include "tabula/odbc/type_map.h"

namespace tabula::odbc {
namespace {

using namespace tabula::odbc::testing;

// Exercises connections, statements, catalogue calls, transactions, time-outs and sinks against
// SQLite database files. SqliteTest gives each test its own new file and connection, and run()
// executes a statement, records a failure and returns the rows. Opening m_file a second time is
// how the tests tell committed rows from pending ones. The plain TEST cases open their own
// connections, to reach data sources, the prompt, handles, the demo data and CursorSink. The
// prompt and the ODBCINI variable belong to the whole process, so a change to either outlasts the
// test unless it is undone.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name holds the process id and a counter, and an old file of that name is removed, so
    // each test can create a table called t without a clash.
    m_file = freshSqliteFile("sq");
    m_conn = openOrFail(sqliteConnectString(m_file));
    ASSERT_TRUE(m_conn);
  }
  ResultSet run(const std::string& sql, const ParameterLookup& params = {}) {
    ResultSet rs;
    auto r = m_conn->execute(sql, rs, params);
    EXPECT_TRUE(r.isOk()) << sql << ": " << r.status().message();
    return rs;
  }
  std::string m_file;
  std::unique_ptr<Connection> m_conn;
};

TEST_F(SqliteTest, ConnectStringWithoutDriverIsReplacedByTheOneThatConnected) {
  // The driver's output string has no DRIVER= and would not connect again.
  EXPECT_EQ(m_conn->connectString(), sqliteConnectString(m_file));
  // The property gives the same text as the accessor, so a script reading it can also connect
  // again.
  EXPECT_EQ(m_conn->property("ConnectString")->text(), sqliteConnectString(m_file));
  EXPECT_EQ(m_conn->dbmsName(), "SQLite");
  EXPECT_EQ(m_conn->identifierQuote(), "\"");
}

TEST_F(SqliteTest, StatementWithoutResultSetReportsItsCount) {
  run("CREATE TABLE t (id INTEGER, name VARCHAR(5))");
  ResultSet rs;
  auto r = m_conn->execute("INSERT INTO t VALUES (1, 'a')", rs);
  ASSERT_TRUE(r.isOk());
  EXPECT_FALSE(r->hasResultSet);
  // No columns at all marks a statement without a result set. A query that found nothing still has
  // its columns, as the next test checks.
  EXPECT_FALSE(rs.hasColumns());
  EXPECT_EQ(r->rowsAffected, 1);
}

TEST_F(SqliteTest, EmptyResultSetKeepsItsColumns) {
  run("CREATE TABLE t (id INTEGER, name VARCHAR(5))");
  // The condition is never true, so the columns can only come from the statement's description and
  // not from a row.
  ResultSet rs = run("SELECT id, name FROM t WHERE 1 = 0");
  ASSERT_TRUE(rs.hasColumns());
  EXPECT_EQ(rs.rowCount(), 0u);
  ASSERT_EQ(rs.columns().size(), 2u);
  EXPECT_EQ(rs.columns()[1].name, "name");
  EXPECT_EQ(rs.columns()[1].fieldType, 'C');
  EXPECT_EQ(rs.columns()[1].width, 5);
}

TEST_F(SqliteTest, ValueLongerThanTheDeclaredSizeIsReadWhole) {
  run("CREATE TABLE t (name VARCHAR(5), note TEXT)");
  std::string longText(20000, 'x');
  // Multi-byte characters at the very end reveal both a lost tail and a character split between
  // two reads.
  longText += "Grüße 日本 \xF0\x9F\x98\x80";
  // SQLite does not enforce the length of VARCHAR(5) and stores all 300 characters. A read buffer
  // sized from the declared width would cut them.
  run("INSERT INTO t VALUES ('" + std::string(300, 'n') + "', '" + longText + "')");
  ResultSet rs = run("SELECT name, note FROM t");
  ASSERT_EQ(rs.rowCount(), 1u);
  EXPECT_EQ(rs.value(0, 0).text(), std::string(300, 'n'));
  EXPECT_EQ(rs.columns()[1].fieldType, 'M');
  EXPECT_EQ(rs.value(0, 1).text(), longText);
}

TEST_F(SqliteTest, LongTextsAndBlobsOfMegabytesAreReadWhole) {
  // 6 MB of text once took five seconds (the driver converts the whole rest
  // of a value at every piece read); the sizes straddle the first piece.
  run("CREATE TABLE t (id INTEGER, note TEXT, raw BLOB)");
  std::string big;
  for (int i = 0; big.size() < (6u << 20); ++i) big += "line " + std::to_string(i) + " Grüße\n";
  const std::string sizes[] = {std::string(4095, 'a'), std::string(4096, 'b'), std::string(4097, 'c') + "é", big};
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    run(fmt::format("INSERT INTO t VALUES ({}, '{}', CAST('{}' AS BLOB))", i, sizes[i], sizes[i]));
  ResultSet rs = run("SELECT note, raw FROM t ORDER BY id");
  ASSERT_EQ(rs.rowCount(), std::size(sizes));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(rs.value(i, 0).text().size(), sizes[i].size()) << i;
    EXPECT_TRUE(rs.value(i, 0).text() == sizes[i]) << i;
    EXPECT_TRUE(rs.value(i, 1).bytes() == sizes[i]) << i;
  }
}

TEST_F(SqliteTest, TypesNullsAndManyBlocks) {
  run("CREATE TABLE t (id INTEGER, amount NUMERIC(12,2), born DATE, seen TIMESTAMP, "
      "flag BIT, raw BLOB, name VARCHAR(10))");
  run("INSERT INTO t VALUES (1, 12.5, '2024-02-29', '2024-02-29 13:14:15', 1, x'00ff', 'a')");
  run("INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  ResultSet rs = run("SELECT * FROM t");
  ASSERT_EQ(rs.rowCount(), 2u);
  EXPECT_EQ(rs.value(0, 0).num(), 1);
  EXPECT_DOUBLE_EQ(rs.value(0, 1).num(), 12.5);
  EXPECT_EQ(rs.value(0, 2).dateValue().jdn, julianDay(2024, 2, 29));
  // Milliseconds from midnight: 13:14:15 is 47655 seconds, so 47655000.
  EXPECT_EQ(rs.value(0, 3).dateTimeValue().msec, (13 * 3600 + 14 * 60 + 15) * 1000);
  EXPECT_TRUE(rs.value(0, 4).boolean());
  // Both bytes must come back although the first is zero; the explicit length keeps the expected
  // string from ending there.
  EXPECT_EQ(rs.value(0, 5).bytes(), std::string("\x00\xff", 2));
  for (std::size_t c = 0; c < rs.columns().size(); ++c) EXPECT_TRUE(rs.value(1, c).isNull()) << c;
  // A NULL still knows the type of its column, so an empty date can be told from an empty number.
  EXPECT_EQ(rs.value(1, 2).nullType(), ValueType::Date);

  run("CREATE TABLE many (n INTEGER)");
  // The recursion adds one while x is below 2345, so the last step turns 2344 into 2345 and the
  // table holds exactly 1 to 2345.
  run("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2345) "
      "INSERT INTO many SELECT x FROM c");
  ResultSet all = run("SELECT n FROM many ORDER BY n");
  // 2345 is no multiple of 10 or of a power of two above 1, so with such a block size the last
  // block is only partly filled and must not be lost or padded.
  ASSERT_EQ(all.rowCount(), 2345u);
  EXPECT_EQ(all.value(2344, 0).num(), 2345);
}

TEST_F(SqliteTest, NamedParametersAreBound) {
  run("CREATE TABLE t (id INTEGER, name VARCHAR(20))");
  // The doubled quote is SQL's way to write one quote, so the third name is stored as it's.
  run("INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'it''s')");
  auto lookup = [](const std::string& name) -> std::optional<Value> {
    // The bound value has a single quote and needs no doubling. Pasted into the statement text it
    // would end the literal early.
    if (name == "cname") return Value::character("it's");
    if (name == "nid") return Value::integer(2);
    return std::nullopt;
  };
  ResultSet rs = run("SELECT id FROM t WHERE name = ?cname OR id = ?nid ORDER BY id", lookup);
  // ?cname finds id 3 and ?nid finds id 2. Both rows are needed: if the two values were bound in
  // the wrong order, neither condition would match.
  ASSERT_EQ(rs.rowCount(), 2u);
  EXPECT_EQ(rs.value(0, 0).num(), 2);
  EXPECT_EQ(rs.value(1, 0).num(), 3);

  ResultSet none;
  // Called directly because run() would count the expected error as a test failure.
  auto r = m_conn->execute("SELECT id FROM t WHERE id = ?missing", none, lookup);
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.status().message(), "Variable 'missing' is not found");
}

TEST_F(SqliteTest, ErrorsCarryTheDriversNumberAndText) {
  ResultSet rs;
  auto r = m_conn->execute("SELEC 1", rs);
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.status().number(), 1);
  // Searches for the driver's words inside the message, so a prefix put before them does no harm.
  EXPECT_NE(r.status().message().find("near \"SELEC\": syntax error"), std::string::npos)
      << r.status().message();
  EXPECT_EQ(m_conn->lastError().native, 1);
  // The connection goes on working.
  EXPECT_EQ(run("SELECT 1 AS one").rowCount(), 1u);
}

TEST_F(SqliteTest, CatalogueUsesTheOlderColumnNames) {
  run("CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40), balance NUMERIC(12,2))");
  // The view is there to be filtered out: asking for 'TABLE' must give one row, although the file
  // holds two objects that can be queried.
  run("CREATE VIEW v AS SELECT * FROM customers");
  ResultSet tables;
  ASSERT_TRUE(m_conn->tables("'TABLE'", tables).isOk());
  ASSERT_GE(tables.columns().size(), 4u);
  // TABLE_QUALIFIER and TABLE_OWNER are the ODBC 2 names; ODBC 3 calls the same columns TABLE_CAT
  // and TABLE_SCHEM.
  EXPECT_EQ(tables.columns()[0].name, "TABLE_QUALIFIER");
  EXPECT_EQ(tables.columns()[1].name, "TABLE_OWNER");
  ASSERT_EQ(tables.rowCount(), 1u);
  EXPECT_EQ(tables.value(0, tables.columnIndex("table_name")).text(), "customers");

  ResultSet cols;
  ASSERT_TRUE(m_conn->columns("customers", Connection::ColumnFormat::Driver, cols).isOk());
  EXPECT_EQ(cols.columns()[6].name, "PRECISION");
  EXPECT_EQ(cols.rowCount(), 3u);

  ResultSet native;
  ASSERT_TRUE(m_conn->columns("customers", Connection::ColumnFormat::Native, native).isOk());
  // The native format is reduced to four columns: name, type letter, width and decimals. Row 1 is
  // the second table column, VARCHAR(40), so it reads name, C, 40.
  ASSERT_EQ(native.columns().size(), 4u);
  EXPECT_EQ(native.columns()[0].name, "field_name");
  EXPECT_EQ(native.columns()[3].name, "field_dec");
  ASSERT_EQ(native.rowCount(), 3u);
  EXPECT_EQ(native.value(1, 0).text(), "name");
  EXPECT_EQ(native.value(1, 1).text(), "C");
  EXPECT_EQ(native.value(1, 2).num(), 40);
}

TEST_F(SqliteTest, CatalogueFindsATableWhoseNameIsNotAscii) {
  run("CREATE TABLE \"Größe\" (\"Maß\" INTEGER)");
  ResultSet native;
  // The name travels to the driver as a catalogue argument here and the column name comes back as
  // data, so both directions of the text conversion are covered.
  ASSERT_TRUE(m_conn->columns("Größe", Connection::ColumnFormat::Native, native).isOk());
  ASSERT_EQ(native.rowCount(), 1u);
  EXPECT_EQ(native.value(0, 0).text(), "Maß");
  ResultSet rs = run("SELECT \"Maß\" FROM \"Größe\"");
  // Column headings are fetched separately from row values, so they need a check of their own.
  EXPECT_EQ(rs.columns()[0].name, "Maß");
}

TEST_F(SqliteTest, ManualTransactionsRollBackAndCommit) {
  run("CREATE TABLE t (id INTEGER)");
  ASSERT_TRUE(m_conn->setProperty("Transactions", 2).isOk());
  // Property names are matched without regard to case: it was set as "Transactions".
  EXPECT_EQ(m_conn->property("transactions")->num(), 2);
  run("INSERT INTO t VALUES (1)");
  ASSERT_TRUE(m_conn->rollback().isOk());
  EXPECT_EQ(run("SELECT * FROM t").rowCount(), 0u);
  // No call is needed to begin again after the rollback; manual mode simply goes on with a new
  // transaction.
  run("INSERT INTO t VALUES (2)");
  ASSERT_TRUE(m_conn->commit().isOk());
  // A second connection sees only what was committed. Counting on m_conn would not prove that,
  // since a connection also sees its own pending rows.
  auto other = openOrFail(sqliteConnectString(m_file));
  ResultSet rs;
  ASSERT_TRUE(other->execute("SELECT * FROM t", rs).isOk());
  EXPECT_EQ(rs.rowCount(), 1u);
}

TEST_F(SqliteTest, DisconnectCommitsOrRollsBackAsTold) {
  run("CREATE TABLE t (id INTEGER)");
  ASSERT_TRUE(m_conn->setProperty("Transactions", 0).isOk());
  // Switches off the default, which is to roll back on disconnect.
  ASSERT_TRUE(m_conn->setProperty("DisconnectRollBack", 0).isOk());
  run("INSERT INTO t VALUES (1)");
  ASSERT_TRUE(m_conn->disconnect().isOk());
  m_conn = openOrFail(sqliteConnectString(m_file));
  EXPECT_EQ(run("SELECT * FROM t").rowCount(), 1u);

  // The properties were set on the connection that is now gone, so the new one has to be told
  // again.
  ASSERT_TRUE(m_conn->setProperty("Transactions", 2).isOk());
  ASSERT_TRUE(m_conn->setProperty("DisconnectRollBack", 1).isOk());
  run("INSERT INTO t VALUES (2)");
  ASSERT_TRUE(m_conn->disconnect().isOk());
  m_conn = openOrFail(sqliteConnectString(m_file));
  // Still one row: the first was committed by the earlier disconnect, and the second was rolled
  // back by this one.
  EXPECT_EQ(run("SELECT * FROM t").rowCount(), 1u);
}

// A connection dropped in manual mode without a word about its pending work
// used to commit it on the way out.
TEST_F(SqliteTest, UnconfirmedWorkIsRolledBackWhenTheConnectionGoes) {
  run("CREATE TABLE t (id INTEGER)");
  EXPECT_TRUE(m_conn->property("DisconnectRollBack")->boolean());
  ASSERT_TRUE(m_conn->setProperty("Transactions", 2).isOk());
  run("INSERT INTO t VALUES (1)");
  // Destroyed before the file is opened again. A plain assignment would open the new connection
  // first, while the old one still held its pending insert.
  m_conn.reset();
  m_conn = openOrFail(sqliteConnectString(m_file));
  EXPECT_EQ(run("SELECT * FROM t").rowCount(), 0u);
}

TEST_F(SqliteTest, PropertiesByThePlatformNames) {
  for (const char* name : {"Asynchronous", "QueryTimeOut", "ConnectTimeOut", "IdleTimeOut",
                           "PacketSize", "WaitTime", "DisconnectRollBack"})
    EXPECT_TRUE(m_conn->setProperty(name, 1).isOk()) << name;
  EXPECT_TRUE(m_conn->property("Asynchronous")->boolean());
  // The script defaults: all accepted on an open connection.
  EXPECT_TRUE(m_conn->setProperty("ConnectTimeOut", 15).isOk());
  EXPECT_TRUE(m_conn->setProperty("IdleTimeOut", 0).isOk());
  EXPECT_TRUE(m_conn->setProperty("PacketSize", 4096).isOk());
  EXPECT_TRUE(m_conn->setProperty("WaitTime", 0).isOk());
  EXPECT_TRUE(m_conn->setProperty("WaitTime", 100).isOk());
  // Zero and 100 are accepted above, a negative wait is not.
  EXPECT_FALSE(m_conn->setProperty("WaitTime", -1).isOk());
  // Cut to 32 bits this would become 5 and look valid. It has to be refused, and the next line
  // shows that the 1 set in the loop was left as it was.
  EXPECT_FALSE(m_conn->setProperty("QueryTimeOut", (1LL << 32) + 5).isOk());
  EXPECT_EQ(m_conn->property("QueryTimeOut")->num(), 1);
  ASSERT_TRUE(m_conn->setProperty("PacketSize", 1).isOk());
  EXPECT_EQ(m_conn->property("PacketSize")->num(), 1);  // kept for the next connect
  auto s = m_conn->setProperty("NoSuchThing", 1);
  EXPECT_FALSE(s.isOk());
  // ConnectString can be read but not set.
  EXPECT_FALSE(m_conn->setProperty("ConnectString", 1).isOk());
  EXPECT_FALSE(m_conn->property("NoSuchThing").isOk());
}

TEST_F(SqliteTest, IdleTimeOutLeavesAConnectionInUseAlone) {
  ASSERT_TRUE(m_conn->setProperty("IdleTimeOut", 1).isOk());
  EXPECT_EQ(run("SELECT 1").rowCount(), 1u);  // not idle yet
}

// A statement that runs for minutes unless cancelled.
constexpr const char* kSlowSqlite =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 2000000000) "
    "SELECT count(*) FROM c";

TEST_F(SqliteTest, AsynchronousStatementIsPolledAndCancelled) {
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 1).isOk());
  auto q = m_conn->prepare(kSlowSqlite);
  ASSERT_TRUE(q.isOk()) << q.status().message();
  ResultSet rs;
  ASSERT_TRUE((*q)->start(rs).isOk());
  // start() returns while the statement is still at work; the second check after 200 ms shows that
  // it goes on without being waited for.
  EXPECT_TRUE((*q)->running());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE((*q)->running());
  (*q)->cancel();
  auto outcome = (*q)->wait();
  ASSERT_TRUE(outcome.isOk()) << outcome.status().message();
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_FALSE((*q)->running());
  // Frees the query before the property is changed and the connection takes its next statement.
  q->reset();
  // The connection is still usable.
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 0).isOk());
  EXPECT_EQ(run("SELECT 2").rowCount(), 1u);
}

TEST_F(SqliteTest, QueryTimeOutIsEnforcedByTheLayer) {
  ASSERT_TRUE(m_conn->setProperty("QueryTimeOut", 1).isOk());
  ResultSet rs;
  auto r = m_conn->execute(kSlowSqlite, rs);
  // A time-out is reported like a cancel: execute succeeds, and the outcome says that the
  // statement was cut short and why.
  ASSERT_TRUE(r.isOk()) << r.status().message();
  EXPECT_TRUE(r->cancelled);
  EXPECT_TRUE(r->timedOut);
  // HYT00 is ODBC's state for an expired time-out. It is kept on the connection even though the
  // call itself did not fail.
  EXPECT_EQ(m_conn->lastError().sqlState, "HYT00");
}

TEST_F(SqliteTest, FreeingARunningQueryCancelsIt) {
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 1).isOk());
  // Declared outside the block so that it outlives the query that may still be writing to it.
  ResultSet rs;
  {
    auto q = m_conn->prepare(kSlowSqlite);
    ASSERT_TRUE(q.isOk());
    // The block ends here without cancel() or wait(), so stopping the statement is left to the
    // destructor of the query.
    ASSERT_TRUE((*q)->start(rs).isOk());
  }
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 0).isOk());
  EXPECT_EQ(run("SELECT 3").rowCount(), 1u);
}

TEST(SqliteConnect, ByDataSourceName) {
  auto dir = std::filesystem::path(::testing::TempDir());
  auto ini = dir / ("qm_odbc_" + std::to_string(::getpid()) + ".ini");
  auto file = freshSqliteFile("dsn");
  {
    // The inner block closes the stream, which writes the file out before the driver manager reads
    // it.
    std::ofstream out(ini);
    out << "[qm_dsn_test]\nDriver=" << sqliteDriver() << "\nDatabase=" << file << "\n";
  }
  ::setenv("ODBCINI", ini.c_str(), 1);
  // The driver manager finds the data source through ODBCINI, so the variable has to be set before
  // this call. User and password are empty because SQLite has no accounts.
  auto c = Connection::openDataSource("qm_dsn_test", "", "");
  ASSERT_TRUE(c.isOk()) << c.status().message();
  ResultSet rs;
  EXPECT_TRUE((*c)->execute("SELECT 1", rs).isOk());
  EXPECT_NE((*c)->connectString().find("qm_dsn_test"), std::string::npos);

  bool listed = false;
  // Goes through the whole list, since the machine may have other data sources configured.
  for (const auto& ds : Environment::instance().dataSources()) listed |= ds.name == "qm_dsn_test";
  EXPECT_TRUE(listed);
}

TEST(SqliteConnect, FailuresGiveTheDriverManagersText) {
  auto unknownDriver = Connection::openConnectString("DRIVER={No Such Driver};Database=x");
  ASSERT_FALSE(unknownDriver.isOk());
  EXPECT_NE(unknownDriver.status().message().find("Can't open lib 'No Such Driver'"),
            std::string::npos)
      << unknownDriver.status().message();
  auto unknownDsn = Connection::openDataSource("qm_no_such_dsn", "u", "p");
  ASSERT_FALSE(unknownDsn.isOk());
  EXPECT_NE(unknownDsn.status().message().find("Data source name not found"), std::string::npos);
  // A bare "p" would be found in ordinary words, so the search is for the password as it would
  // stand before a separator in a connection string.
  EXPECT_EQ(unknownDsn.status().message().find("p;"), std::string::npos);
}

TEST(SqliteConnect, PromptCancelledOrMissingIsAFailedConnection) {
  // With no prompt installed there is nobody to ask, and the connection must fail with a clear
  // text instead of waiting.
  Environment::instance().setDataSourcePrompt(nullptr);
  auto headless = Connection::openWithPrompt();
  ASSERT_FALSE(headless.isOk());
  EXPECT_EQ(headless.status().message(), "Connection cancelled: no data source was chosen");

  std::size_t driversSeen = 0;
  Environment::instance().setDataSourcePrompt(
      [&](const std::vector<DataSourceInfo>&, const std::vector<DriverInfo>& drivers)
          -> std::optional<std::string> {
        driversSeen = drivers.size();
        // No value means that the user closed the prompt without choosing, which counts as a
        // failed connection.
        return std::nullopt;
      });
  EXPECT_FALSE(Connection::openWithPrompt().isOk());
  // Shows that the callback really ran and was given the installed drivers to offer.
  EXPECT_GT(driversSeen, 0u);

  auto file = freshSqliteFile("prompt");
  // The string a prompt returns is what the connection is then opened with.
  Environment::instance().setDataSourcePrompt(
      [&](const std::vector<DataSourceInfo>&, const std::vector<DriverInfo>&)
          -> std::optional<std::string> { return sqliteConnectString(file); });
  auto chosen = Connection::openWithPrompt();
  EXPECT_TRUE(chosen.isOk()) << chosen.status().message();
  // Must be cleared before the test ends: the callback holds "file" by reference, and that
  // variable is gone afterwards.
  Environment::instance().setDataSourcePrompt(nullptr);
}

TEST(Handles, RegisterFindAndDisconnect) {
  auto c = openOrFail(sqliteConnectString(freshSqliteFile("h")));
  ASSERT_TRUE(c);
  // The registry takes over the connection, so c is empty from here on and the handle is the way
  // to reach it.
  int h = registerConnection(std::move(c));
  EXPECT_GT(h, 0);
  ASSERT_NE(connectionOf(h), nullptr);
  EXPECT_TRUE(disconnectHandle(h).isOk());
  // Disconnecting also removes the handle. A second attempt therefore reports NotFound instead of
  // touching a connection that is gone.
  EXPECT_EQ(connectionOf(h), nullptr);
  EXPECT_EQ(disconnectHandle(h).code(), ErrorCode::NotFound);
}

}  // namespace
}  // namespace tabula::odbc

namespace tabula::odbc {
namespace {

using namespace tabula::odbc::testing;

TEST(DemoData, BuildsAndIsReachedThroughTheDriver) {
  std::string source = envOr("QM_SOURCE_DIR");
  if (source.empty()) GTEST_SKIP() << "QM_SOURCE_DIR is not set (run the test through CTest)";
  std::string file = freshSqliteFile("demo");
  // With -bail the sqlite3 shell stops at the first failing statement and returns a non-zero code,
  // which the next line checks. The single quotes allow spaces in both paths.
  std::string command = "sqlite3 -bail '" + file + "' < '" + source + "/scripts/demo-data.sql'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto c = openOrFail(sqliteConnectString(file));
  ASSERT_TRUE(c);
  ResultSet tables;
  ASSERT_TRUE(c->tables("'TABLE'", tables).isOk());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < tables.rowCount(); ++i)
    names.push_back(tables.value(i, static_cast<std::size_t>(tables.columnIndex("table_name"))).text());
  // Sorted so that the comparison does not depend on the order in which the driver lists the
  // tables.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"customers", "order lines", "orders"}));
  ResultSet lines;
  ASSERT_TRUE(c->execute("SELECT * FROM \"order lines\"", lines).isOk());
  EXPECT_EQ(lines.rowCount(), 12u);
  ResultSet customer;
  ASSERT_TRUE(c->execute("SELECT notes FROM customers WHERE id = 6", customer).isOk());
  EXPECT_EQ(customer.value(0, 0).text(), "佐藤様 — VIP customer.");
}

}  // namespace
}  // namespace tabula::odbc

#include "tabula/odbc/cursor_sink.h"

namespace tabula::odbc {
namespace {

using namespace tabula::odbc::testing;

TEST(CursorSink, ResultLandsInATableCursorWithoutCuttingValues) {
  auto c = openOrFail(sqliteConnectString(freshSqliteFile("cursor")));
  ASSERT_TRUE(c);
  ResultSet ignored;
  ASSERT_TRUE(c->execute("CREATE TABLE t (id INTEGER, name VARCHAR(5), born DATE, \"long column name\" "
                         "NUMERIC(8,2), Name2 VARCHAR(3))",
                         ignored)
                  .isOk());
  // The second row carries the hard cases: a name longer than its VARCHAR(5), two NULLs and a text
  // of 300 characters in a VARCHAR(3).
  ASSERT_TRUE(c->execute("INSERT INTO t VALUES (1, 'abc', '2001-02-03', 1.5, 'x'), "
                         "(2, 'a much longer name', NULL, NULL, '" + std::string(300, 'y') + "')",
                         ignored)
                  .isOk());
  CursorSink sink;
  auto r = c->execute("SELECT * FROM t ORDER BY id", sink);
  ASSERT_TRUE(r.isOk()) << r.status().message();
  table::Table* cursor = sink.cursor();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->recordCount(), 2u);
  // Spaces in a column name become underscores, since they cannot stand in a field name; the mixed
  // case of Name2 is kept.
  EXPECT_EQ(sink.fieldNames(),
            (std::vector<std::string>{"id", "name", "born", "long_column_name", "Name2"}));
  EXPECT_EQ(cursor->fieldIndex("long_column_name"), 3);
  const auto& f = cursor->fields();
  EXPECT_EQ(f[1].type, table::FieldType::Character);
  EXPECT_EQ(f[1].width, 18);  // widened from 5 for the longer value
  EXPECT_EQ(f[4].type, table::FieldType::Memo);  // 300 characters: a memo
  // Records in a cursor count from 1 and fields from 0, whereas ResultSet counts both from 0. Only
  // the first 18 characters are compared, so any padding after them does not matter.
  EXPECT_EQ(cursor->value(2, 1)->text().substr(0, 18), "a much longer name");
  EXPECT_EQ(cursor->value(2, 4)->text(), std::string(300, 'y'));
  EXPECT_TRUE(cursor->value(2, 2)->isNull());
  EXPECT_EQ(cursor->value(1, 2)->dateValue().jdn, julianDay(2001, 2, 3));
}

// The engine rules tell the catalogue naming styles apart by the full
// column names; they used to arrive cut to ten characters ("table_qual").
TEST(CursorSink, CatalogueColumnsKeepTheirFullNames) {
  auto c = openOrFail(sqliteConnectString(freshSqliteFile("cursorcat")));
  ASSERT_TRUE(c);
  ResultSet ignored;
  ASSERT_TRUE(c->execute("CREATE TABLE customers (id INTEGER)", ignored).isOk());
  CursorSink sink;
  ASSERT_TRUE(c->tables("'TABLE'", sink).isOk());
  table::Table* cursor = sink.cursor();
  ASSERT_NE(cursor, nullptr);
  ASSERT_GE(sink.fieldNames().size(), 4u);
  EXPECT_EQ(sink.fieldNames()[0], "TABLE_QUALIFIER");
  EXPECT_EQ(sink.fieldNames()[1], "TABLE_OWNER");
  EXPECT_EQ(cursor->fields()[0].name, "TABLE_QUALIFIER");
  int name = cursor->fieldIndex("table_name");
  ASSERT_GE(name, 0);
  ASSERT_EQ(cursor->recordCount(), 1u);
  EXPECT_EQ(cursor->value(1, name)->text().substr(0, 9), "customers");
}

// Field names are compared case-insensitively: "a" and "A" used to give the
// cursor two fields of one name, and the statement failed.
TEST(CursorSink, NamesDifferingInCaseOnlyAreMadeUnique) {
  auto c = openOrFail(sqliteConnectString(freshSqliteFile("cursorcase")));
  ASSERT_TRUE(c);
  CursorSink sink;
  auto r = c->execute("SELECT 1 AS a, 2 AS A, 3 AS \"" + std::string(140, 'x') + "\"", sink);
  ASSERT_TRUE(r.isOk()) << r.status().message();
  // The second name gets a number because it equals the first apart from case, and the 140
  // characters of the third are cut to 128.
  EXPECT_EQ(sink.fieldNames(), (std::vector<std::string>{"a", "A1", std::string(128, 'x')}));
  ASSERT_NE(sink.cursor(), nullptr);
  // The renamed field still holds its own column's value, 2, and not that of "a".
  EXPECT_EQ(sink.cursor()->value(1, 1)->num(), 2);
}

// Character widths come from the data: the first block narrows the field,
// a later block with longer values widens it again (never past what the
// driver declared while the values fit it), and every value reads back whole.
TEST(CursorSink, CharacterWidthsHoldTheLongestValueFetched) {
  auto c = openOrFail(sqliteConnectString(freshSqliteFile("cursorwidth")));
  ASSERT_TRUE(c);
  ResultSet ignored;
  ASSERT_TRUE(c->execute("CREATE TABLE t (id INTEGER, name VARCHAR(40), code CHAR(8))", ignored).isOk());
  // Names have 2 characters up to row 699, 15 from row 700 ("longer name 700") and 16 from row
  // 1000, so the longest values arrive late in the fetch.
  ASSERT_TRUE(c->execute("WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 1200) "
                         "INSERT INTO t SELECT g, CASE WHEN g < 700 THEN 'ab' ELSE 'longer name ' || g END, "
                         "'' FROM s",
                         ignored)
                  .isOk());
  CursorSink sink;
  ASSERT_TRUE(c->execute("SELECT * FROM t ORDER BY id", sink).isOk());
  table::Table* cursor = sink.cursor();
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(cursor->recordCount(), 1200u);
  // The sink keeps the declared widths apart from the widths in use, so that a field can be
  // widened to them later.
  EXPECT_EQ(sink.declaredWidths(), (std::vector<int>{4, 40, 8}));
  const auto& f = cursor->fields();
  EXPECT_GE(f[1].width, 16);  // "longer name 1200"
  EXPECT_LE(f[1].width, 40);
  // A field cannot have width zero, so a column of empty texts ends up with 1.
  EXPECT_EQ(f[2].width, 1);   // only empty texts
  EXPECT_EQ(cursor->value(1, 1)->text().substr(0, 2), "ab");
  EXPECT_EQ(cursor->value(1200, 1)->text().substr(0, 16), "longer name 1200");
  // The right side is 54, the declared widths 4, 40 and 8 plus two bytes; the narrowed record has
  // to be shorter.
  EXPECT_LT(cursor->recordLength(), 1 + 4 + 40 + 8 + 1);

  // A longer text does not fit the narrowed field and changes nothing; after
  // widening to the declared width it does.
  const std::string wide(30, 'w');
  auto refused = cursor->replace(5, 1, Value::character(wide));
  ASSERT_FALSE(refused.isOk());
  // The width in the message is the narrowed one that is in force, not the declared 40, and the
  // field name is given in capitals.
  EXPECT_EQ(refused.message(), fmt::format("The value does not fit field NAME (width {}).", f[1].width));
  EXPECT_EQ(cursor->value(5, 1)->text().substr(0, 2), "ab");
  table::FieldChange change;
  change.type = table::FieldType::Character;
  // 40 comes from the sink, because the field itself no longer knows its declared width.
  change.width = sink.declaredWidths()[1];
  change.nullable = true;
  ASSERT_TRUE(cursor->changeField("name", change).isOk());
  ASSERT_TRUE(cursor->replace(5, 1, Value::character(wide)).isOk());
  EXPECT_EQ(cursor->value(5, 1)->text().substr(0, 30), wide);
  // Changing the width rewrites the layout of the records, so a record that was not edited is
  // checked as well.
  EXPECT_EQ(cursor->value(1200, 1)->text().substr(0, 16), "longer name 1200");
}

TEST(CursorSink, EmptyResultGivesACursorWithItsFields) {
  auto c = openOrFail(sqliteConnectString(freshSqliteFile("cursor0")));
  ASSERT_TRUE(c);
  CursorSink sink;
  ASSERT_TRUE(c->execute("SELECT 1 AS one WHERE 1 = 0", sink).isOk());
  ASSERT_NE(sink.cursor(), nullptr);
  EXPECT_EQ(sink.cursor()->recordCount(), 0u);
  EXPECT_EQ(sink.cursor()->fieldCount(), 1);
  CursorSink texts;
  ASSERT_TRUE(c->execute("SELECT CAST('x' AS VARCHAR(12)) AS t WHERE 1 = 0", texts).isOk());
  ASSERT_NE(texts.cursor(), nullptr);
  // With no rows there is nothing to measure, so the field keeps its declared width and is not
  // narrowed to 1.
  EXPECT_EQ(texts.cursor()->fields()[0].width, texts.declaredWidths()[0]);
}

}  // namespace
}  // namespace tabula::odbc

namespace tabula::odbc {
namespace {

using namespace tabula::odbc::testing;

// A sink that takes its time over the first block.
class SlowSink final : public RowSink {
 public:
  Status begin(const std::vector<ResultColumn>&) override { return Status::ok(); }
  Status append(std::vector<Value>&, std::size_t rowCount) override {
    // rows is still 0 only for the first block, so the delay happens once. At 1600 ms it is longer
    // than the one-second limit the test sets.
    if (rows == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    rows += rowCount;
    return Status::ok();
  }
  // The test reads this after wait() has returned, when no more blocks can arrive.
  std::size_t rows = 0;
};

TEST(SqliteTimeOut, BoundsTheStatementNotTheFetchOfItsRows) {
  auto conn = openOrFail(sqliteConnectString(freshSqliteFile("timeout")));
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->setProperty("QueryTimeOut", 1));
  // Ten rows to a block make 50 blocks of the 500 rows, so most of the fetch still lies ahead when
  // the sink pauses.
  ASSERT_TRUE(conn->setProperty("FetchSize", 10));
  ASSERT_TRUE(conn->setProperty("Asynchronous", 1));
  auto q = conn->prepare(
      "with recursive c(x) as (select 1 union all select x + 1 from c where x < 500) select x from c");
  ASSERT_TRUE(q) << q.status().message();
  SlowSink sink;
  ASSERT_TRUE((*q)->start(sink));
  while ((*q)->running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto outcome = (*q)->wait();
  ASSERT_TRUE(outcome) << outcome.status().message();
  // The limit ends once the statement has delivered its result. Time spent by the sink is not
  // counted, or the 1.6-second pause would have cut the rows short.
  EXPECT_FALSE(outcome->timedOut);
  EXPECT_FALSE(outcome->cancelled);
  EXPECT_EQ(sink.rows, 500u);
}

}  // namespace
}  // namespace tabula::odbc
