// The layer on the PostgreSQL and MariaDB drivers against the servers that
// scripts/test-servers.sh starts. A test skips, saying why, only when its
// server's connection string is not in the environment.
#include <gtest/gtest.h>

#include "live_support.h"
#include "tabula/odbc/connection_string.h"
#include "tabula/odbc/type_map.h"

namespace tabula::odbc {
namespace {

using namespace tabula::odbc::testing;

// Runs one set of tests over live PostgreSQL and MariaDB connections; what differs between the
// engines comes from a Server record or from an isPostgres() branch. SetUp opens a new connection
// for each test and names a scratch table after the process id, which is dropped before and after
// the test, so a test body can simply leave it behind. exec hands the outcome back for the test to
// judge, while query records a failure itself and returns the rows. Tests that change a property
// and go on using the connection put it back first. The instantiations at the end give both
// servers to ServerTest but only PostgreSQL to StreamingServerTest.
struct Server {
  const char* name;
  const char* variable;
  const char* slowStatement;     // runs for half a minute unless cancelled
  const char* trickleStatement;  // many rows, each a little slow
  const char* blobType;
  const char* boolType;
  const char* catalogueFirstColumn;
  int syntaxErrorNumber;
  int wrongPasswordNumber;
  const char* sessionIdStatement;
  const char* killStatement;  // + the session id
};

// The values are positional and must follow the member order of Server. The trickle statement
// sleeps 2 ms in each of 20000 rows, so it needs at least 40 seconds. The kill statement is left
// with an open parenthesis; the test appends the session id and ")".
const Server kPostgres{"PostgreSQL", "QM_TEST_PG_CONNSTR", "SELECT pg_sleep(30)",
                       "SELECT g, pg_sleep(0.002) FROM generate_series(1, 20000) g",
                       "bytea", "boolean", "TABLE_QUALIFIER", 1, 101,
                       "SELECT pg_backend_pid()", "SELECT pg_terminate_backend("};
// KILL CONNECTION takes a bare id, so nothing has to be closed after it. The seq_1_to_20000 table
// comes from MariaDB's Sequence engine, which the server must have available.
const Server kMariaDb{"MariaDB", "QM_TEST_MARIADB_CONNSTR", "SELECT SLEEP(30)",
                      "SELECT seq, SLEEP(0.002) FROM seq_1_to_20000",
                      "blob", "boolean", "TABLE_CAT", 1064, 1045,
                      "SELECT CONNECTION_ID()", "KILL CONNECTION "};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Server. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const Server& s, std::ostream* os) { *os << s.name; }

class ServerTest : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    // envOr treats an empty variable like an unset one, so both lead to the skip.
    m_connectString = envOr(GetParam().variable);
    if (m_connectString.empty())
      GTEST_SKIP() << GetParam().variable << " is not set: the " << GetParam().name
                   << " test server is not running (scripts/test-servers.sh start)";
    m_conn = openOrFail(m_connectString);
    // openOrFail has already recorded why the connect failed; this leaves SetUp before the DROP
    // below would use a null m_conn.
    ASSERT_TRUE(m_conn);
    // The process id keeps two runs against the same server from sharing a table. The DROP clears
    // what an earlier process with the same id may have left.
    m_table = std::string("qm_t_") + std::to_string(::getpid());
    (void)exec("DROP TABLE IF EXISTS " + m_table);
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped or failed, so m_conn may be null, and a test may have
    // had its session killed. The result of the DROP is ignored for the same reason.
    if (m_conn && m_conn->connected()) (void)exec("DROP TABLE IF EXISTS " + m_table);
  }
  // Rows go to a local set that is thrown away unless the caller passes its own, since execute
  // needs somewhere to put them.
  Result<ExecOutcome> exec(const std::string& sql, ResultSet* rs = nullptr) {
    ResultSet local;
    return m_conn->execute(sql, rs ? *rs : local);
  }
  // Uses EXPECT because a fatal assertion can only return from a void function. After a failure
  // the caller still gets a set, so tests check rowCount() before they read values.
  ResultSet query(const std::string& sql) {
    ResultSet rs;
    auto r = m_conn->execute(sql, rs);
    EXPECT_TRUE(r.isOk()) << sql << ": " << r.status().message();
    return rs;
  }
  bool isPostgres() const { return std::string(GetParam().name) == "PostgreSQL"; }

  std::string m_connectString;
  std::unique_ptr<Connection> m_conn;
  std::string m_table;
};

TEST_P(ServerTest, ConnectStringCanConnectAgain) {
  const std::string& cs = m_conn->connectString();
  EXPECT_TRUE(connectionStringValue(cs, "DRIVER").has_value()) << maskPassword(cs);
  if (isPostgres()) {
    EXPECT_GT(cs.size(), 300u);  // every default spelled out, not cut
  }
  // The first connection is still open here, so this is a second session made purely from the
  // string the first one reports.
  auto again = Connection::openConnectString(cs);
  EXPECT_TRUE(again.isOk()) << again.status().message();
}

TEST_P(ServerTest, WrongPasswordGivesTheServersNumberAndText) {
  // Only PWD is changed, so the refusal can be put down to the password and not to the server
  // address or driver.
  auto c = Connection::openConnectString(withValue(m_connectString, "PWD", "wrong_pw"));
  ASSERT_FALSE(c.isOk());
  EXPECT_EQ(c.status().number(), GetParam().wrongPasswordNumber) << c.status().message();
  // Error texts end up in front of users and in logs, so the password that was tried must not be
  // repeated in them.
  EXPECT_EQ(c.status().message().find("wrong_pw"), std::string::npos);
}

TEST_P(ServerTest, ValuesArriveWithTheirClosestTypes) {
  ASSERT_TRUE(exec("CREATE TABLE " + m_table +
                   " (id INT, name VARCHAR(40), amount NUMERIC(12,2), born DATE, seen TIMESTAMP, "
                   "ok " + GetParam().boolType + ", raw " + GetParam().blobType + ", note TEXT)")
                  .isOk());
  // Each engine has its own binary literal; both give the three bytes 00 ff 41. The leading zero
  // byte shows up any step that treats the value as a C string.
  std::string raw = isPostgres() ? "'\\x00ff41'::bytea" : "x'00ff41'";
  // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16, so a conversion
  // that handles only single 16-bit units would damage it.
  std::string unicode = "Grüße 日本 \xF0\x9F\x98\x80";
  std::string longNote(60000, 'n');  // MariaDB's TEXT holds 65535 bytes
  auto ins = exec("INSERT INTO " + m_table + " VALUES (7, '" + unicode +
                  "', 1234.56, '2024-02-29', '2024-02-29 23:59:58', TRUE, " + raw + ", '" +
                  longNote + "')");
  ASSERT_TRUE(ins.isOk()) << ins.status().message();
  // Only id is named, so the other seven columns are filled with their default, NULL.
  ASSERT_TRUE(exec("INSERT INTO " + m_table + " (id) VALUES (NULL)").isOk());
  ResultSet rs = query("SELECT * FROM " + m_table + " ORDER BY id");
  ASSERT_EQ(rs.rowCount(), 2u);
  const auto& cols = rs.columns();
  ASSERT_EQ(cols.size(), 8u);
  EXPECT_EQ(cols[0].fieldType, 'I');
  EXPECT_EQ(cols[1].fieldType, 'C');
  EXPECT_EQ(cols[1].width, 40);
  EXPECT_EQ(cols[2].fieldType, 'N');
  // NUMERIC(12,2) has 12 digits; 14 leaves two more positions, enough for a sign and a decimal
  // point.
  EXPECT_EQ(cols[2].width, 14);
  EXPECT_EQ(cols[2].decimals, 2);
  EXPECT_EQ(cols[3].fieldType, 'D');
  EXPECT_EQ(cols[4].fieldType, 'T');
  EXPECT_EQ(cols[5].fieldType, isPostgres() ? 'L' : 'I');  // MariaDB's boolean is tinyint(1)
  EXPECT_EQ(cols[6].fieldType, 'W');
  EXPECT_EQ(cols[7].fieldType, 'M');
  // NULLs sort first on MariaDB, last on PostgreSQL.
  std::size_t full = isPostgres() ? 0 : 1, empty = 1 - full;
  // The filled row is row 0 on PostgreSQL and row 1 on MariaDB; "empty" is the other one.
  EXPECT_EQ(rs.value(full, 0).num(), 7);
  EXPECT_EQ(rs.value(full, 1).text(), unicode);
  EXPECT_DOUBLE_EQ(rs.value(full, 2).num(), 1234.56);
  EXPECT_EQ(rs.value(full, 3).dateValue().jdn, julianDay(2024, 2, 29));
  // msec counts from midnight and leaves the date out: 23:59:58 is 86398 seconds, so 86398000.
  EXPECT_EQ(rs.value(full, 4).dateTimeValue().msec, (23 * 3600 + 59 * 60 + 58) * 1000);
  if (isPostgres()) {
    EXPECT_TRUE(rs.value(full, 5).boolean());
  }
  // The length is given because a std::string built from the bare literal would end at the first
  // zero byte and be empty.
  EXPECT_EQ(rs.value(full, 6).bytes(), std::string("\x00\xff\x41", 3));
  EXPECT_EQ(rs.value(full, 7).text(), longNote);
  for (std::size_t c = 0; c < cols.size(); ++c) EXPECT_TRUE(rs.value(empty, c).isNull()) << c;
}

TEST_P(ServerTest, NamedParametersAndFloatingTypesOnTheServer) {
  ASSERT_TRUE(exec("CREATE TABLE " + m_table + " (id INT, name VARCHAR(40), ratio " +
                   (isPostgres() ? "DOUBLE PRECISION, price MONEY)" : "DOUBLE, price DECIMAL(19,4))"))
                  .isOk());
  std::string unicode = "Größe 日本";
  // Returning nullopt tells execute that the name has no value. The lambda holds "unicode" by
  // reference, so it may only be used while this test runs.
  auto lookup = [&](const std::string& name) -> std::optional<Value> {
    if (name == "id") return Value::integer(3);
    if (name == "name") return Value::character(unicode);
    // 0.125 is a power of two and exact in binary, so a difference after the round trip cannot be
    // blamed on rounding.
    if (name == "ratio") return Value::number(0.125, NumericKind::Double, 20, 3);
    return std::nullopt;
  };
  ResultSet none;
  auto ins = m_conn->execute("INSERT INTO " + m_table + " VALUES (?id, ?name, ?ratio, 12.5)", none,
                             lookup);
  ASSERT_TRUE(ins.isOk()) << ins.status().message();
  EXPECT_EQ(ins->rowsAffected, 1);
  ResultSet rs;
  // The same lookup serves a statement with fewer markers; it is asked by name, so the values not
  // mentioned do no harm.
  auto sel = m_conn->execute("SELECT name, ratio, price FROM " + m_table + " WHERE id = ?id", rs,
                             lookup);
  ASSERT_TRUE(sel.isOk()) << sel.status().message();
  ASSERT_EQ(rs.rowCount(), 1u);
  EXPECT_EQ(rs.value(0, 0).text(), unicode);
  EXPECT_EQ(rs.columns()[1].fieldType, 'B');
  EXPECT_DOUBLE_EQ(rs.value(0, 1).num(), 0.125);
  EXPECT_EQ(rs.columns()[2].fieldType, isPostgres() ? 'Y' : 'N');
  EXPECT_DOUBLE_EQ(rs.value(0, 2).num(), 12.5);
  // A marker nobody gave a value for stops the statement before it is sent.
  ResultSet unsent;
  auto missing = m_conn->execute("SELECT ?nobody", unsent, lookup);
  ASSERT_FALSE(missing.isOk());
  EXPECT_EQ(missing.status().message(), "Variable 'nobody' is not found");
}

TEST_P(ServerTest, CatalogueNamingMatchesTheEngineRules) {
  ASSERT_TRUE(exec("CREATE TABLE " + m_table + " (id INT, amount NUMERIC(12,2))").isOk());
  ResultSet tables;
  // A non-empty owner is passed only to drivers that take one.
  auto r = m_conn->tables("'TABLE'", tables, isPostgres() ? "public" : "ignored");
  ASSERT_TRUE(r.isOk()) << r.status().message();
  EXPECT_EQ(tables.columns()[0].name, GetParam().catalogueFirstColumn);
  EXPECT_EQ(m_conn->identifierQuote(), isPostgres() ? "\"" : "`");
  bool found = false;
  int nameColumn = tables.columnIndex("table_name");
  // The schema may hold tables of other runs, so the test looks for its own name instead of
  // expecting a row count.
  for (std::size_t i = 0; i < tables.rowCount(); ++i)
    found |= tables.value(i, static_cast<std::size_t>(nameColumn)).text() == m_table;
  EXPECT_TRUE(found);

  ResultSet native;
  ASSERT_TRUE(m_conn->columns(m_table, Connection::ColumnFormat::Native, native).isOk());
  ASSERT_EQ(native.rowCount(), 2u);
  // The native format has one row per table column. Row 1 is "amount", and NUMERIC(12,2) gives N,
  // 14 and 2, the same as in the metadata of a query result.
  EXPECT_EQ(native.value(1, 1).text(), "N");
  EXPECT_EQ(native.value(1, 2).num(), 14);
  EXPECT_EQ(native.value(1, 3).num(), 2);
}

TEST_P(ServerTest, SyntaxErrorKeepsTheConnectionUsable) {
  auto r = exec("SELEC 1");
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.status().number(), GetParam().syntaxErrorNumber);
  EXPECT_NE(r.status().message().find("SELEC"), std::string::npos) << r.status().message();
  EXPECT_EQ(query("SELECT 1").rowCount(), 1u);
}

TEST_P(ServerTest, ServerSessionGoneGivesAnErrorOnTheNextStatement) {
  // The id has to be read on the connection that will be killed, and before the kill.
  ResultSet id = query(GetParam().sessionIdStatement);
  ASSERT_EQ(id.rowCount(), 1u);
  auto killer = openOrFail(m_connectString);
  ASSERT_TRUE(killer);
  // num() is a floating value; without the cast to an integer, 1234 would be written as
  // "1234.000000". The results are "SELECT pg_terminate_backend(1234)" and "KILL CONNECTION 1234".
  std::string kill = std::string(GetParam().killStatement) +
                     std::to_string(static_cast<long long>(id.value(0, 0).num())) +
                     (isPostgres() ? ")" : "");
  ResultSet ignored;
  ASSERT_TRUE(killer->execute(kill, ignored).isOk()) << kill;
  // The kill statement can return before the server has finished ending the other session, hence
  // the short pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto r = exec("SELECT 1");
  ASSERT_FALSE(r.isOk());
  EXPECT_FALSE(r.status().message().empty());
  EXPECT_FALSE(m_conn->lastError().sqlState.empty());
}

TEST_P(ServerTest, BlockingStatementIsCancelledFromThePollingThread) {
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 1).isOk());
  auto q = m_conn->prepare(GetParam().slowStatement);
  ASSERT_TRUE(q.isOk()) << q.status().message();
  ResultSet rs;
  ASSERT_TRUE((*q)->start(rs).isOk());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Makes sure the cancel below meets a statement that is still at work and not one that has
  // already ended.
  ASSERT_TRUE((*q)->running());
  (*q)->cancel();
  auto outcome = (*q)->wait();
  // A cancel the caller asked for is a successful outcome with a flag set, not an error.
  ASSERT_TRUE(outcome.isOk()) << outcome.status().message();
  EXPECT_TRUE(outcome->cancelled);
  // q is a Result around an owning pointer, so this frees the query itself. That happens before
  // the connection is switched back and used for another statement.
  q->reset();
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 0).isOk());
  EXPECT_EQ(query("SELECT 1").rowCount(), 1u);
}

// Results stream by default: with the connection string as a person types
// it, the first rows of a slow result arrive long before its end (both
// drivers would otherwise hold the whole result before the first fetch
// returns), and the string the connection keeps has none of the options the
// layer added for it.
class StreamingServerTest : public ServerTest {};
#define SKIP_UNLESS_STREAMING()                                                                              \
  if (!isPostgres())                                                                                         \
  GTEST_SKIP() << "MariaDB's driver 3.1 cannot stream: it knows no NO_CACHE key, and its no-cache flag "     \
                  "(OPTION=1048576) changes nothing either; its results arrive whole whatever the string says"

TEST_P(StreamingServerTest, APlainStringStreamsAndCancelHalfWayKeepsTheRowsSoFar) {
  SKIP_UNLESS_STREAMING();
  const std::string& kept = m_conn->connectString();
  EXPECT_FALSE(connectionStringValue(kept, isPostgres() ? "UseDeclareFetch" : "FORWARDONLY").has_value())
      << maskPassword(kept);
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 1).isOk());
  ASSERT_TRUE(m_conn->setProperty("FetchSize", 20).isOk());
  auto q = m_conn->prepare(GetParam().trickleStatement);
  ASSERT_TRUE(q.isOk()) << q.status().message();
  ResultSet rs;
  ASSERT_TRUE((*q)->start(rs).isOk());
  // 20,000 rows of 2 ms each: buffered, the first would come after 40 s.
  ASSERT_TRUE(eventually([&] { return (*q)->rowsFetched() >= 40; }, std::chrono::seconds(15)));
  (*q)->cancel();
  auto outcome = (*q)->wait();
  ASSERT_TRUE(outcome.isOk()) << outcome.status().message();
  EXPECT_TRUE(outcome->cancelled);
  EXPECT_GE(rs.rowCount(), 40u);
  EXPECT_LT(rs.rowCount(), 20000u);
  EXPECT_EQ(rs.value(0, 0).num(), 1);
  // The connection goes on.
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 0).isOk());
  EXPECT_EQ(query("SELECT 1").rowCount(), 1u);
}

TEST_P(StreamingServerTest, OptionsTheStringSetsAreKept) {
  // The user's own choice wins: a buffered PostgreSQL result, MariaDB's cache.
  auto c = openOrFail(m_connectString + (isPostgres() ? ";UseDeclareFetch=0" : ";NO_CACHE=0"));
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->setProperty("Asynchronous", 1).isOk());
  auto q = c->prepare(isPostgres() ? "SELECT g, pg_sleep(0.001) FROM generate_series(1, 400) g"
                                   : "SELECT seq, SLEEP(0.001) FROM seq_1_to_400");
  ASSERT_TRUE(q.isOk());
  ResultSet rs;
  ASSERT_TRUE((*q)->start(rs).isOk());
  // Held whole: no row is handed over before the last one was made.
  std::size_t firstSeen = 0;
  ASSERT_TRUE(eventually([&] { return (firstSeen = (*q)->rowsFetched()) > 0 || !(*q)->running(); }));
  EXPECT_GE(firstSeen, 200u);
  auto outcome = (*q)->wait();
  ASSERT_TRUE(outcome.isOk());
  EXPECT_EQ(rs.rowCount(), 400u);
}

TEST_P(StreamingServerTest, LongTextsAmongShortOnesArriveWholeInABlockFetch) {
  ASSERT_TRUE(exec("CREATE TABLE " + m_table + " (id INT, note TEXT)").isOk());
  std::string values;
  for (int i = 1; i <= 1500; ++i) {
    if (!values.empty()) values += ",";
    values += "(" + std::to_string(i) + ", " +
              (i % 97 == 0 ? "'" + std::string(5000 + i, static_cast<char>('a' + i % 26)) + "'"
                           : i % 50 == 0 ? "NULL" : "'short " + std::to_string(i) + "'") +
              ")";
  }
  ASSERT_TRUE(exec("INSERT INTO " + m_table + " VALUES " + values).isOk());
  ResultSet rs = query("SELECT id, note FROM " + m_table + " ORDER BY id");
  ASSERT_EQ(rs.rowCount(), 1500u);
  for (std::size_t r = 0; r < 1500; ++r) {
    const int i = static_cast<int>(r + 1);
    ASSERT_EQ(rs.value(r, 0).num(), i);
    if (i % 97 == 0) {
      EXPECT_EQ(rs.value(r, 1).text(), std::string(5000 + i, static_cast<char>('a' + i % 26))) << i;
    } else if (i % 50 == 0) {
      EXPECT_TRUE(rs.value(r, 1).isNull()) << i;
    } else {
      EXPECT_EQ(rs.value(r, 1).text(), "short " + std::to_string(i));
    }
  }
}

TEST_P(StreamingServerTest, ServerGoingAwayMidFetchIsAnErrorAndKeepsTheRows) {
  SKIP_UNLESS_STREAMING();
  ResultSet pid = query(GetParam().sessionIdStatement);
  ASSERT_EQ(pid.rowCount(), 1u);
  auto killer = openOrFail(m_connectString);
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 1).isOk());
  ASSERT_TRUE(m_conn->setProperty("FetchSize", 20).isOk());
  auto q = m_conn->prepare(GetParam().trickleStatement);
  ASSERT_TRUE(q.isOk());
  ResultSet rs;
  ASSERT_TRUE((*q)->start(rs).isOk());
  ASSERT_TRUE(eventually([&] { return (*q)->rowsFetched() >= 40; }, std::chrono::seconds(15)));
  ResultSet ignored;
  ASSERT_TRUE(killer
                  ->execute(std::string(GetParam().killStatement) +
                                std::to_string(static_cast<long long>(pid.value(0, 0).num())) +
                                (isPostgres() ? ")" : ""),
                            ignored)
                  .isOk());
  auto outcome = (*q)->wait();
  ASSERT_FALSE(outcome.isOk());
  EXPECT_FALSE(outcome.status().message().empty());
  EXPECT_GE(rs.rowCount(), 40u);
  q->reset();
  // Later calls fail with a message too, and nothing crashes.
  ASSERT_TRUE(m_conn->setProperty("Asynchronous", 0).isOk());
  EXPECT_FALSE(exec("SELECT 1").isOk());
}

TEST_P(ServerTest, QueryTimeOutStopsTheStatement) {
  ASSERT_TRUE(m_conn->setProperty("QueryTimeOut", 1).isOk());
  auto r = exec(GetParam().slowStatement);
  // PostgreSQL's driver honours the time-out itself (an error); for MariaDB's,
  // which ignores it, the layer cancels.
  if (r.isOk()) {
    // The statement would take 30 seconds against a limit of one, so it cannot end by itself
    // first; either outcome means that it was stopped.
    EXPECT_TRUE(r->timedOut);
  } else {
    EXPECT_NE(r.status().message().find("statement timeout"), std::string::npos)
        << r.status().message();
  }
  ASSERT_TRUE(m_conn->setProperty("QueryTimeOut", 0).isOk());
  EXPECT_EQ(query("SELECT 1").rowCount(), 1u);
}

TEST_P(ServerTest, ManualTransactionsAreSeenByOthersOnlyAfterCommit) {
  // Created before manual mode is switched on, so that the second connection can see the table
  // while the inserts are still pending.
  ASSERT_TRUE(exec("CREATE TABLE " + m_table + " (id INT)").isOk());
  auto other = openOrFail(m_connectString);
  ASSERT_TRUE(m_conn->setProperty("Transactions", 2).isOk());
  ASSERT_TRUE(exec("INSERT INTO " + m_table + " VALUES (1)").isOk());
  ResultSet before;
  ASSERT_TRUE(other->execute("SELECT * FROM " + m_table, before).isOk());
  EXPECT_EQ(before.rowCount(), 0u);
  ASSERT_TRUE(m_conn->rollback().isOk());
  ASSERT_TRUE(exec("INSERT INTO " + m_table + " VALUES (2)").isOk());
  ASSERT_TRUE(m_conn->commit().isOk());
  ResultSet after;
  ASSERT_TRUE(other->execute("SELECT * FROM " + m_table, after).isOk());
  ASSERT_EQ(after.rowCount(), 1u);
  // The value 2 shows that the row rolled back earlier did not come along with this commit.
  EXPECT_EQ(after.value(0, 0).num(), 2);
  // Back to automatic mode, so the DROP in TearDown is not left waiting for a commit.
  ASSERT_TRUE(m_conn->setProperty("Transactions", 1).isOk());
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerTest, ::testing::Values(kPostgres, kMariaDb),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Servers, StreamingServerTest, ::testing::Values(kPostgres, kMariaDb),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabula::odbc
