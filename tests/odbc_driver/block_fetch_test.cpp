// The Quillmoss Tables driver through the driver manager with bare ODBC
// calls: block cursors bound by column and by row, SQLGetData in pieces,
// prepared statements run again with new parameters, SQLCancel, the
// catalogue as office suites read it, calls from several threads.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qm_odbcdrv_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "data");
    const std::string fx = std::string(std::getenv("QM_FIXTURES")) + "/xbase/indexed/";
    for (const char* n : {"TEST10K.DBF", "TEST10K.CDX", "rooms.dbf", "rooms.cdx"}) {
      fs::copy_file(fx + n, m_dir / "data" / n);
      fs::permissions(m_dir / "data" / n, fs::perms::owner_write, fs::perm_options::add);
    }
    std::ofstream(m_dir / "odbcinst.ini") << "[Quillmoss Tables]\nDriver=" << std::getenv("QM_TABLES_DRIVER") << "\n";
    std::ofstream(m_dir / "odbc.ini") << "";
    setenv("ODBCSYSINI", m_dir.c_str(), 1);
    setenv("ODBCINI", (m_dir / "odbc.ini").c_str(), 1);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)));
    SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)));
    std::string cs = "Driver={Quillmoss Tables};Database=" + (m_dir / "data").string();
    SQLRETURN rc = SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag(SQL_HANDLE_DBC, m_dbc);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt)));
  }
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    fs::remove_all(m_dir);
  }
  static std::string diag(SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len))) return "";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(msg);
  }
  SQLRETURN exec(const std::string& sql) {
    return SQLExecDirect(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  }

  fs::path m_dir;
  SQLHENV m_env = SQL_NULL_HENV;
  SQLHDBC m_dbc = SQL_NULL_HDBC;
  SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

TEST_F(Driver, BlockCursorBoundByColumn) {
  constexpr SQLULEN kBlock = 256;
  SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
  SQLULEN fetched = 0;
  std::vector<SQLUSMALLINT> status(kBlock);
  SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT rowid, first, age FROM TEST10K ORDER BY rowid"))) << diag(SQL_HANDLE_STMT, m_stmt);
  std::vector<SQLINTEGER> ids(kBlock), ages(kBlock);
  std::vector<char> names(kBlock * 21);
  std::vector<SQLLEN> idInd(kBlock), nameInd(kBlock), ageInd(kBlock);
  SQLBindCol(m_stmt, 1, SQL_C_SLONG, ids.data(), 0, idInd.data());
  SQLBindCol(m_stmt, 2, SQL_C_CHAR, names.data(), 21, nameInd.data());
  SQLBindCol(m_stmt, 3, SQL_C_SLONG, ages.data(), 0, ageInd.data());
  std::size_t total = 0, blocks = 0;
  SQLINTEGER expect = 1;
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetchScroll(m_stmt, SQL_FETCH_NEXT, 0))) {
    ++blocks;
    for (SQLULEN i = 0; i < fetched; ++i) {
      ASSERT_EQ(status[i], SQL_ROW_SUCCESS);
      ASSERT_EQ(ids[i], expect++);
    }
    if (blocks == 1) {
      EXPECT_STREQ(&names[0], "Homer");
      EXPECT_EQ(nameInd[0], 5);
      EXPECT_EQ(ages[0], 56);
    }
    total += fetched;
  }
  EXPECT_EQ(rc, SQL_NO_DATA);
  EXPECT_EQ(total, 10000u);
  EXPECT_EQ(blocks, (10000 + kBlock - 1) / kBlock);
  EXPECT_EQ(status[fetched], SQL_ROW_NOROW);
}

TEST_F(Driver, BlockCursorBoundByRow) {
  struct Row {
    SQLINTEGER id;
    SQLLEN idInd;
    SQL_DATE_STRUCT hired;
    SQLLEN hiredInd;
    double salary;
    SQLLEN salaryInd;
  };
  constexpr SQLULEN kBlock = 10;
  std::vector<Row> rows(kBlock);
  SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0);
  SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT rowid, hiredate, salary FROM TEST10K WHERE rowid <= 15")));
  SQLBindCol(m_stmt, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idInd);
  SQLBindCol(m_stmt, 2, SQL_C_TYPE_DATE, &rows[0].hired, 0, &rows[0].hiredInd);
  SQLBindCol(m_stmt, 3, SQL_C_DOUBLE, &rows[0].salary, 0, &rows[0].salaryInd);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt)));
  EXPECT_EQ(fetched, 10u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].hired.year, 1987);
  EXPECT_EQ(rows[0].hired.month, 2);
  EXPECT_EQ(rows[0].hired.day, 14);
  EXPECT_EQ(rows[0].salary, 299.0);
  EXPECT_EQ(rows[9].id, 10);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt)));
  EXPECT_EQ(fetched, 5u);
  EXPECT_EQ(rows[4].id, 15);
  EXPECT_EQ(SQLFetch(m_stmt), SQL_NO_DATA);
}

TEST_F(Driver, GetDataInPiecesAndPreparedParameters) {
  SQLCHAR sql[] = "SELECT notes, age FROM TEST10K WHERE rowid = ?";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(m_stmt, sql, SQL_NTS)));
  SQLSMALLINT params = 0;
  SQLNumParams(m_stmt, &params);
  EXPECT_EQ(params, 1);
  SQLINTEGER rec = 77;
  SQLLEN recInd = 0;
  SQLBindParameter(m_stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rec, 0, &recInd);
  for (SQLINTEGER want : {77, 9999}) {
    rec = want;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(m_stmt))) << diag(SQL_HANDLE_STMT, m_stmt);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt)));
    std::string text;
    char piece[8];
    SQLLEN ind = 0;
    SQLRETURN rc;
    int pieces = 0;
    while ((rc = SQLGetData(m_stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind)) != SQL_NO_DATA) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc));
      text += piece;
      ++pieces;
    }
    EXPECT_EQ(text, "This is a test for record " + std::to_string(want));
    EXPECT_GT(pieces, 3);
    SQLCloseCursor(m_stmt);
  }
  // A length of data at execution (not taken) is refused, never read as a size.
  SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
  char name[] = "x";
  for (SQLLEN badInd : {static_cast<SQLLEN>(SQL_DATA_AT_EXEC), static_cast<SQLLEN>(SQL_LEN_DATA_AT_EXEC(10)),
                        static_cast<SQLLEN>(-7)}) {
    SQLLEN ind = badInd;
    SQLBindParameter(m_stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, name, sizeof name, &ind);
    EXPECT_EQ(SQLExecute(m_stmt), SQL_ERROR) << badInd;
    EXPECT_EQ(diag(SQL_HANDLE_STMT, m_stmt).substr(0, 5), "HY090") << badInd;
  }
  // Too few parameters bound: 07002.
  SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(SQLExecute(m_stmt), SQL_ERROR);
  EXPECT_EQ(diag(SQL_HANDLE_STMT, m_stmt).substr(0, 5), "07002");
}

// Text with a second statement after the first is refused whole: running
// only the first and reporting success would lose the rest unseen.
TEST_F(Driver, SecondStatementRefusedNotDropped) {
  EXPECT_EQ(exec("UPDATE rooms SET facility = 'One' WHERE rowid = 1; UPDATE rooms SET facility = 'Two' WHERE rowid = 2"),
            SQL_ERROR);
  EXPECT_EQ(diag(SQL_HANDLE_STMT, m_stmt).substr(0, 5), "42000");
  SQLCHAR sql[] = "SELECT 1; SELECT 2";
  EXPECT_EQ(SQLPrepare(m_stmt, sql, SQL_NTS), SQL_ERROR);
  // Nothing was changed; a trailing semicolon or comment is no statement.
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT COUNT(*) FROM rooms WHERE facility IN ('One', 'Two'); -- done\n")))
      << diag(SQL_HANDLE_STMT, m_stmt);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt)));
  SQLINTEGER n = -1;
  SQLLEN ind = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(m_stmt, 1, SQL_C_SLONG, &n, 0, &ind)));
  EXPECT_EQ(n, 0);
}

TEST_F(Driver, CancelFromAnotherThread) {
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SQLCancel(m_stmt);
  });
  auto start = std::chrono::steady_clock::now();
  SQLRETURN rc = exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) FROM n, rooms");
  canceller.join();
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(diag(SQL_HANDLE_STMT, m_stmt).substr(0, 5), "HY008");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The connection goes on.
  ASSERT_TRUE(SQL_SUCCEEDED(exec("SELECT COUNT(*) FROM rooms")));
  SQLINTEGER n = 0;
  SQLLEN ind = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt)));
  SQLGetData(m_stmt, 1, SQL_C_SLONG, &n, 0, &ind);
  EXPECT_EQ(n, 42);
}

// What office suites ask before they show a table: the row identifier, table
// type lists as they send them, the older conformance questions.
TEST_F(Driver, CatalogueAsOfficeSuitesAskIt) {
  auto firstColumn = [this] {
    std::vector<std::string> out;
    SQLCHAR text[256];
    SQLLEN ind = 0;
    while (SQL_SUCCEEDED(SQLFetch(m_stmt)))
      out.push_back(SQL_SUCCEEDED(SQLGetData(m_stmt, 1, SQL_C_CHAR, text, sizeof text, &ind)) && ind >= 0
                        ? reinterpret_cast<char*>(text) : "NULL");
    SQLFreeStmt(m_stmt, SQL_CLOSE);
    return out;
  };
  const struct {
    const char* types;
    std::vector<std::string> tables;
  } lists[] = {{"%,", {"rooms", "TEST10K"}}, {"'TABLE','VIEW'", {"rooms", "TEST10K"}}, {" TABLE ", {"rooms", "TEST10K"}},
               {"VIEW,", {}}, {"", {"rooms", "TEST10K"}}};
  for (const auto& l : lists) {
    SQLCHAR pattern[] = "%";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(m_stmt, nullptr, 0, nullptr, 0, pattern, SQL_NTS,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(l.types)), SQL_NTS)));
    // TABLE_NAME is the third column.
    std::vector<std::string> names;
    SQLCHAR text[256];
    SQLLEN ind = 0;
    while (SQL_SUCCEEDED(SQLFetch(m_stmt)))
      if (SQL_SUCCEEDED(SQLGetData(m_stmt, 3, SQL_C_CHAR, text, sizeof text, &ind))) names.push_back(reinterpret_cast<char*>(text));
    SQLFreeStmt(m_stmt, SQL_CLOSE);
    EXPECT_EQ(names, l.tables) << "types " << l.types;
  }
  // No candidate tag in TEST10K: the record number identifies a row.
  SQLCHAR name[] = "TEST10K";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSpecialColumns(m_stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name, SQL_NTS,
                                              SQL_SCOPE_TRANSACTION, SQL_NULLABLE)))
      << diag(SQL_HANDLE_STMT, m_stmt);
  SQLSMALLINT count = 0;
  SQLNumResultCols(m_stmt, &count);
  EXPECT_EQ(count, 8);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(m_stmt)));
  SQLCHAR column[64];
  SQLSMALLINT type = 0, pseudo = 0;
  SQLLEN ind = 0;
  SQLGetData(m_stmt, 2, SQL_C_CHAR, column, sizeof column, &ind);
  SQLGetData(m_stmt, 3, SQL_C_SSHORT, &type, 0, &ind);
  SQLGetData(m_stmt, 8, SQL_C_SSHORT, &pseudo, 0, &ind);
  EXPECT_STREQ(reinterpret_cast<char*>(column), "ROWID");
  EXPECT_EQ(type, SQL_INTEGER);
  EXPECT_EQ(pseudo, SQL_PC_PSEUDO);
  EXPECT_EQ(SQLFetch(m_stmt), SQL_NO_DATA);
  SQLFreeStmt(m_stmt, SQL_CLOSE);
  ASSERT_TRUE(exec("SELECT ROWID, first FROM TEST10K WHERE ROWID = 3") == SQL_SUCCESS) << diag(SQL_HANDLE_STMT, m_stmt);
  EXPECT_EQ(firstColumn(), std::vector<std::string>{"3"});
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSpecialColumns(m_stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, name, SQL_NTS,
                                              SQL_SCOPE_TRANSACTION, SQL_NULLABLE)));
  EXPECT_EQ(firstColumn(), std::vector<std::string>{});

  SQLUSMALLINT level = 99;
  EXPECT_EQ(SQLGetInfo(m_dbc, SQL_ODBC_SQL_CONFORMANCE, &level, sizeof level, nullptr), SQL_SUCCESS);
  EXPECT_EQ(level, SQL_OSC_CORE);
  EXPECT_EQ(SQLGetInfo(m_dbc, SQL_MAX_TABLES_IN_SELECT, &level, sizeof level, nullptr), SQL_SUCCESS);
  EXPECT_EQ(level, 0);
  // A refused question leaves its own diagnostic only, not those of earlier calls.
  EXPECT_EQ(SQLGetInfo(m_dbc, 9999, &level, sizeof level, nullptr), SQL_ERROR);
  EXPECT_EQ(SQLGetInfo(m_dbc, SQL_ODBC_SQL_CONFORMANCE, &level, sizeof level, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLGetInfo(m_dbc, 9998, &level, sizeof level, nullptr), SQL_ERROR);
  EXPECT_NE(diag(SQL_HANDLE_DBC, m_dbc).find("9998"), std::string::npos) << diag(SQL_HANDLE_DBC, m_dbc);
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR msg[256];
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, m_dbc, 2, state, &native, msg, sizeof msg, &len), SQL_NO_DATA);
}

// Clients free a statement on one thread while another reads the catalogue:
// freeing one must not close the tables under the other.
TEST_F(Driver, StatementFreedWhileAnotherReadsTheCatalogue) {
  std::atomic<bool> stop{false};
  std::thread freer([&] {
    while (!stop) {
      SQLHSTMT other = SQL_NULL_HSTMT;
      if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &other))) break;
      SQLFreeHandle(SQL_HANDLE_STMT, other);
    }
  });
  int rows = 0;
  for (int i = 0; i < 200; ++i) {
    SQLCHAR name[] = "TEST10K";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLStatistics(m_stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK)));
    while (SQL_SUCCEEDED(SQLFetch(m_stmt))) ++rows;
    SQLFreeStmt(m_stmt, SQL_CLOSE);
  }
  stop = true;
  freer.join();
  // Every round saw the table's seven tags.
  EXPECT_EQ(rows, 200 * 7);
}

}  // namespace
