// Fetching 1,000,000 rows (id int, name varchar(40), amount numeric(12,2),
// created timestamp) through the layer into a ResultSet and into a table
// engine cursor (CursorSink), beside a bare
// block-fetch loop over the same driver that binds the same C types and only
// touches the values. Prints seconds, rows per second, the ratio to the bare
// loop, the peak resident memory of the run, the result's own memory and the
// size of the fetched data: the values' own bytes (4 for the integer, 8 each
// for the number and the timestamp as the bare loop binds them, and the
// name's UTF-8 bytes). A table cursor's memory is its record bytes (record
// length times count), printed beside the same cursor made with the declared
// character widths, memory and fill time, in the same run.
//
// Needs the test servers for PostgreSQL (scripts/test-servers.sh start, then
// source build/test-servers.env); the SQLite cases need only the driver.
// The PostgreSQL and SQLite drivers buffer a whole result in client memory
// unless told otherwise (UseDeclareFetch=1 / StepAPI=1 in the connection
// string). The layer adds UseDeclareFetch=1;Fetch=1000 to a PostgreSQL
// string that does not say (the bare loop does not): PostgresPlainTableCursor
// measures the browse's path (a table cursor) with the string as a person
// types it, its peak memory against the data and its time against the bare
// declare-fetch loop. SqliteLongText reads one text of 2, 6 and 20 MB through
// the layer beside the same bytes as a blob, printing the seconds of each.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tabula/odbc/connection.h"
#include "tabula/odbc/cursor_sink.h"

namespace {

using tabula::odbc::Connection;
using tabula::odbc::ResultSet;

constexpr long kRows = 1000000;
constexpr const char* kQuery = "SELECT id, name, amount, created FROM qm_bench_rows";

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return 0;
}
void resetPeak() {
  malloc_trim(0);
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

std::string pgString() {
  const char* v = std::getenv("QM_TEST_PG_CONNSTR");
  return v ? v : "";
}
std::string sqliteFile() {
  return (std::filesystem::temp_directory_path() / "qm_odbc_bench_rows.sqlite").string();
}
std::string sqliteString() {
  const char* d = std::getenv("QM_TEST_SQLITE_DRIVER");
  return std::string("DRIVER={") + (d ? d : "SQLite3") + "};Database=" + sqliteFile();
}

// Creates the table once per data source.
bool prepareData(const std::string& cs, bool postgres, std::string& error) {
  auto c = Connection::openConnectString(cs);
  if (!c) {
    error = c.status().message();
    return false;
  }
  ResultSet count;
  if ((*c)->execute("SELECT COUNT(*) FROM qm_bench_rows", count).isOk() && count.rowCount() == 1 &&
      count.value(0, 0).num() == kRows)
    return true;
  ResultSet ignored;
  (void)(*c)->execute("DROP TABLE IF EXISTS qm_bench_rows", ignored);
  auto r = (*c)->execute(
      "CREATE TABLE qm_bench_rows (id INTEGER, name VARCHAR(40), amount NUMERIC(12,2), created TIMESTAMP)",
      ignored);
  if (!r) {
    error = r.status().message();
    return false;
  }
  std::string fill =
      postgres ? "INSERT INTO qm_bench_rows SELECT g, 'customer name ' || g, (g % 100000) / 100.0, "
                 "timestamp '2024-01-01' + g * interval '1 second' FROM generate_series(1, 1000000) g"
               : "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 1000000) "
                 "INSERT INTO qm_bench_rows SELECT g, 'customer name ' || g, (g % 100000) / 100.0, "
                 "datetime('2024-01-01', '+' || g || ' seconds') FROM s";
  r = (*c)->execute(fill, ignored);
  if (!r) {
    error = r.status().message();
    return false;
  }
  return true;
}

std::map<std::string, double> g_bareSeconds;

// The bare loop: block fetch with bound columns, touching every value.
bool bareLoop(const std::string& cs, long& rows, double& checksum, std::string& error) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT))) {
    error = "connect failed";
    return false;
  }
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  constexpr SQLULEN kBlock = 500;
  SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  std::vector<SQLINTEGER> ids(kBlock);
  std::vector<SQLWCHAR> names(kBlock * 81);
  std::vector<double> amounts(kBlock);
  std::vector<SQL_TIMESTAMP_STRUCT> created(kBlock);
  std::vector<SQLLEN> ind(kBlock * 4);
  if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)kQuery, SQL_NTS))) {
    error = "execute failed";
    return false;
  }
  SQLBindCol(st, 1, SQL_C_SLONG, ids.data(), sizeof(SQLINTEGER), &ind[0]);
  SQLBindCol(st, 2, SQL_C_WCHAR, names.data(), 81 * sizeof(SQLWCHAR), &ind[kBlock]);
  SQLBindCol(st, 3, SQL_C_DOUBLE, amounts.data(), sizeof(double), &ind[2 * kBlock]);
  SQLBindCol(st, 4, SQL_C_TIMESTAMP, created.data(), sizeof(SQL_TIMESTAMP_STRUCT), &ind[3 * kBlock]);
  rows = 0;
  checksum = 0;
  while (SQL_SUCCEEDED(SQLFetchScroll(st, SQL_FETCH_NEXT, 0))) {
    for (SQLULEN r = 0; r < fetched; ++r) {
      checksum += ids[r] + amounts[r] + created[r].second + names[r * 81] + static_cast<double>(ind[kBlock + r]);
    }
    rows += static_cast<long>(fetched);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return true;
}

void report(benchmark::State& state, const std::string& key, double seconds, long rows, long peakKb,
            double resultBytes, double dataBytes, bool bare) {
  state.counters["seconds"] = seconds;
  state.counters["rows_per_s"] = rows / seconds;
  state.counters["peak_MB"] = peakKb / 1024.0;
  if (bare) {
    g_bareSeconds[key] = seconds;
  } else {
    if (g_bareSeconds.count(key)) state.counters["ratio_to_bare"] = seconds / g_bareSeconds[key];
    state.counters["result_MB"] = resultBytes / 1048576.0;
    state.counters["data_MB"] = dataBytes / 1048576.0;
    state.counters["result_to_data"] = resultBytes / dataBytes;
  }
}

// TableCursorDeclared: the cursor with every character field at its declared
// width (the layout before widths were taken from the data), measured in the
// same run as TableCursor for its memory and fill time.
enum class Target { Bare, ResultSet, TableCursor, TableCursorDeclared };

std::map<std::string, double> g_declaredSeconds, g_declaredBytes;

void run(benchmark::State& state, bool postgres, const std::string& options, Target target) {
  const bool bare = target == Target::Bare;
  std::string base = postgres ? pgString() : sqliteString();
  if (base.empty()) {
    state.SkipWithError("QM_TEST_PG_CONNSTR is not set: start scripts/test-servers.sh and source build/test-servers.env");
    return;
  }
  std::string error;
  if (!prepareData(base, postgres, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::string cs = base + options;
  std::string key = std::string(postgres ? "pg" : "sqlite") + options;
  for (auto _ : state) {
    resetPeak();
    long baseline = statusKb("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    long rows = 0;
    double resultBytes = 0, dataBytes = 0;
    if (bare) {
      double checksum = 0;
      if (!bareLoop(cs, rows, checksum, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      benchmark::DoNotOptimize(checksum);
    } else {
      auto c = Connection::openConnectString(cs);
      if (!c) {
        state.SkipWithError(c.status().message().c_str());
        return;
      }
      // The values' own size: 4 (int) + the name's bytes + 8 + 8 per row.
      auto nameBytes = [](long id) { return std::string("customer name ").size() + std::to_string(id).size(); };
      if (target == Target::ResultSet) {
        ResultSet rs("CurBench");
        auto r = (*c)->execute(kQuery, rs);
        if (!r) {
          state.SkipWithError(r.status().message().c_str());
          return;
        }
        rows = static_cast<long>(rs.rowCount());
        resultBytes = static_cast<double>(rs.memoryBytes());
      } else {
        tabula::odbc::CursorSink sink({}, target == Target::TableCursor);
        auto r = (*c)->execute(kQuery, sink);
        if (!r) {
          state.SkipWithError(r.status().message().c_str());
          return;
        }
        rows = static_cast<long>(sink.cursor()->recordCount());
        resultBytes = static_cast<double>(sink.cursor()->recordCount()) * sink.cursor()->recordLength();
      }
      for (long id = 1; id <= rows; ++id) dataBytes += 20 + static_cast<double>(nameBytes(id));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long peak = statusKb("VmHWM:") - baseline;
    report(state, key, seconds, rows, peak, resultBytes, dataBytes, bare);
    if (target == Target::TableCursorDeclared) {
      g_declaredSeconds[key] = seconds;
      g_declaredBytes[key] = resultBytes;
    }
    if (target == Target::TableCursor || target == Target::TableCursorDeclared)
      std::printf("%-34s cursor %7.2f MB, data %7.2f MB, cursor / data %.2f, fill %.3f s\n",
                  (key + (target == Target::TableCursor ? " widths from data" : " declared widths")).c_str(),
                  resultBytes / 1048576.0, dataBytes / 1048576.0, resultBytes / dataBytes, seconds);
    if (target == Target::TableCursor && g_declaredSeconds.count(key)) {
      std::printf("%-34s fill time / declared widths %.2f, memory / declared widths %.2f\n",
                  key.c_str(), seconds / g_declaredSeconds[key], resultBytes / g_declaredBytes[key]);
      state.counters["fill_to_declared"] = seconds / g_declaredSeconds[key];
    }
  }
}

void BM_PostgresBare(benchmark::State& s) { run(s, true, "", Target::Bare); }
void BM_PostgresCursor(benchmark::State& s) { run(s, true, "", Target::ResultSet); }
void BM_PostgresDeclareFetchBare(benchmark::State& s) { run(s, true, ";UseDeclareFetch=1;Fetch=10000", Target::Bare); }
void BM_PostgresDeclareFetchCursor(benchmark::State& s) { run(s, true, ";UseDeclareFetch=1;Fetch=10000", Target::ResultSet); }
void BM_PostgresDeclareFetchTableCursor(benchmark::State& s) { run(s, true, ";UseDeclareFetch=1;Fetch=10000", Target::TableCursor); }
void BM_SqliteBare(benchmark::State& s) { run(s, false, "", Target::Bare); }
void BM_SqliteCursor(benchmark::State& s) { run(s, false, "", Target::ResultSet); }
void BM_SqliteStepApiBare(benchmark::State& s) { run(s, false, ";StepAPI=1", Target::Bare); }
void BM_SqliteStepApiCursor(benchmark::State& s) { run(s, false, ";StepAPI=1", Target::ResultSet); }
void BM_SqliteStepApiTableCursorDeclared(benchmark::State& s) { run(s, false, ";StepAPI=1", Target::TableCursorDeclared); }
void BM_SqliteStepApiTableCursor(benchmark::State& s) { run(s, false, ";StepAPI=1", Target::TableCursor); }
void BM_PostgresDeclareFetchTableCursorDeclared(benchmark::State& s) { run(s, true, ";UseDeclareFetch=1;Fetch=10000", Target::TableCursorDeclared); }

void BM_PostgresPlainTableCursor(benchmark::State& s) {
  run(s, true, "", Target::TableCursor);
  if (s.counters.count("peak_MB") && s.counters.count("data_MB") && g_bareSeconds.count("pg;UseDeclareFetch=1;Fetch=10000")) {
    const double peak = s.counters["peak_MB"], data = s.counters["data_MB"];
    const double ratio = s.counters["seconds"] / g_bareSeconds["pg;UseDeclareFetch=1;Fetch=10000"];
    std::printf("pg plain string, table cursor: peak %.1f MB for %.1f MB of data (%.2f x); time / bare declare-fetch loop %.2f\n",
                peak, data, peak / data, ratio);
  }
}

// One long text (and the same bytes as a blob) read through the layer.
void BM_SqliteLongText(benchmark::State& state) {
  const std::string file = (std::filesystem::temp_directory_path() / "qm_odbc_bench_long.sqlite").string();
  std::filesystem::remove(file);
  const char* d = std::getenv("QM_TEST_SQLITE_DRIVER");
  const std::string cs = std::string("DRIVER={") + (d ? d : "SQLite3") + "};Database=" + file;
  auto c = Connection::openConnectString(cs);
  if (!c) {
    state.SkipWithError(c.status().message().c_str());
    return;
  }
  for (auto _ : state) {
    for (int mb : {2, 6, 20}) {
      ResultSet ignored;
      (void)(*c)->execute("DROP TABLE IF EXISTS t", ignored);
      (void)(*c)->execute("CREATE TABLE t (note TEXT, raw BLOB)", ignored);
      (void)(*c)->execute("INSERT INTO t VALUES (replace(hex(zeroblob(" + std::to_string(mb << 19) +
                              ")), '00', 'ab'), CAST(replace(hex(zeroblob(" + std::to_string(mb << 19) +
                              ")), '00', 'ab') AS BLOB))",
                          ignored);
      double seconds[2] = {};
      for (int k = 0; k < 2; ++k) {
        ResultSet rs;
        auto start = std::chrono::steady_clock::now();
        auto r = (*c)->execute(k ? "SELECT raw FROM t" : "SELECT note FROM t", rs);
        seconds[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::size_t size = !r || rs.rowCount() != 1 ? 0
                                 : k ? rs.value(0, 0).bytes().size() : rs.value(0, 0).text().size();
        if (size != std::size_t(mb) << 20) {
          state.SkipWithError("the long value did not arrive whole");
          return;
        }
      }
      std::printf("sqlite long value %2d MB: text %.3f s, blob %.3f s\n", mb, seconds[0], seconds[1]);
      state.counters["text_" + std::to_string(mb) + "MB_s"] = seconds[0];
    }
  }
  std::filesystem::remove(file);
}

BENCHMARK(BM_PostgresBare)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresCursor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresDeclareFetchBare)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresDeclareFetchCursor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresDeclareFetchTableCursorDeclared)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresDeclareFetchTableCursor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBare)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteCursor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepApiBare)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepApiCursor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepApiTableCursorDeclared)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteStepApiTableCursor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresPlainTableCursor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLongText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
