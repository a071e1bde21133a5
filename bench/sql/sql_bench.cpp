// SQL over local tables beside sqlite3 on the same rows loaded natively, in
// the same run. Tables: FACTS of 1,000,000 rows (ID, DKEY into DIMS, GRP of
// 1,000 groups, NAME, AMOUNT; tags on ID and DKEY) and DIMS of 100,000 rows
// (ID with a tag, CAT of 50 categories). Printed:
//   lookup      SELECT * FROM facts WHERE id = ?            (per query; the tag's plan shown)
//   group by    SELECT grp, COUNT(*), SUM(amount) FROM facts GROUP BY grp
//   join        dims JOIN facts ON facts.dkey = dims.id GROUP BY dims.cat
//   update      UPDATE facts SET amount = amount + 1 WHERE grp < 100   (10 % of the rows;
//               "update x" with the table open exclusively, without record locks)
//   driver      1,000,000 rows through the ODBC driver with bare calls (block
//               fetch), beside the engine's own scan of them to a CSV file
// QM_SQL_BENCH_ROWS changes the row count (default 1,000,000);
// QM_SQL_BENCH_ONLY=name[,name...] runs only those (for a profiler).
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "tabula/cdx/compound_index.h"
#include "tabula/sql/engine.h"
#include "tabula/sql/result_cursor.h"
#include "tabula/table/table.h"
#include "tabula/transfer/table_transfer.h"

namespace {

using namespace tabula;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void makeTables(const fs::path& dir, int rows, sqlite3* native) {
  using table::FieldType;
  using table::makeField;
  sqlite3_exec(native,
               "CREATE TABLE facts(ID INTEGER, DKEY INTEGER, GRP INTEGER, NAME TEXT, AMOUNT REAL);"
               "CREATE TABLE dims(ID INTEGER, CAT TEXT);",
               nullptr, nullptr, nullptr);
  sqlite3_exec(native, "BEGIN", nullptr, nullptr, nullptr);
  table::CreateOptions o;
  o.replace = true;
  auto facts = table::Table::create((dir / "facts.dbf").string(),
                                    {makeField("ID", FieldType::Numeric, 8), makeField("DKEY", FieldType::Numeric, 8),
                                     makeField("GRP", FieldType::Numeric, 4), makeField("NAME", FieldType::Character, 20),
                                     makeField("AMOUNT", FieldType::Numeric, 10, 2)},
                                    o);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(native, "INSERT INTO facts VALUES (?, ?, ?, ?, ?)", -1, &ins, nullptr);
  const int dimRows = std::max(1, rows / 10);
  for (int i = 1; i <= rows; ++i) {
    int dkey = 1 + (i * 7919) % dimRows, grp = i % 1000;
    double amount = (i % 10000) / 100.0;
    std::string name = fmt::format("name {}", i % 5000);
    (void)(*facts)->appendRow({Value::number(i), Value::number(dkey), Value::number(grp), Value::character(name),
                               Value::number(amount)});
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_int(ins, 2, dkey);
    sqlite3_bind_int(ins, 3, grp);
    sqlite3_bind_text(ins, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 5, amount);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  for (const char* t : {"ID", "DKEY"}) {
    cdx::IndexOnOptions io;
    io.tag = t;
    io.key = t;
    (void)cdx::indexOn(**facts, io);
  }
  (void)(*facts)->close();
  auto dims = table::Table::create((dir / "dims.dbf").string(),
                                   {makeField("ID", FieldType::Numeric, 8), makeField("CAT", FieldType::Character, 10)}, o);
  sqlite3_prepare_v2(native, "INSERT INTO dims VALUES (?, ?)", -1, &ins, nullptr);
  for (int i = 1; i <= dimRows; ++i) {
    std::string cat = fmt::format("cat {}", i % 50);
    (void)(*dims)->appendRow({Value::number(i), Value::character(cat)});
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_text(ins, 2, cat.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  cdx::IndexOnOptions io;
  io.tag = "ID";
  io.key = "ID";
  (void)cdx::indexOn(**dims, io);
  (void)(*dims)->close();
  sqlite3_exec(native, "COMMIT; CREATE INDEX f_id ON facts(ID); CREATE INDEX f_dkey ON facts(DKEY); CREATE INDEX d_id ON dims(ID);",
               nullptr, nullptr, nullptr);
}

// Runs `sql` to its end on our engine; the seconds it took.
double ours(sql::Engine& e, const std::string& text, int param = -1) {
  auto start = Clock::now();
  auto st = e.prepare(text);
  if (!st) {
    std::printf("  failed: %s\n", st.status().message().c_str());
    return 0;
  }
  if (param >= 0) (void)(*st)->bind(1, Value::number(param));
  while (true) {
    auto more = (*st)->step();
    if (!more || !*more) break;
  }
  return seconds(start);
}

double theirs(sqlite3* db, const std::string& text, int param = -1) {
  auto start = Clock::now();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
  if (param >= 0) sqlite3_bind_int(st, 1, param);
  while (sqlite3_step(st) == SQLITE_ROW) {
  }
  sqlite3_finalize(st);
  return seconds(start);
}

void line(const char* what, double a, double b, const char* target) {
  std::printf("%-10s  quillmoss %10.3f ms   sqlite3 %10.3f ms   ratio %5.2f   (target: %s)\n", what, a * 1000, b * 1000,
              b > 0 ? a / b : 0.0, target);
}

double driverFetch(const fs::path& dir, int rows) {
#ifdef QM_TABLES_DRIVER
  std::ofstream(dir / "odbcinst.ini") << "[Quillmoss Tables]\nDriver=" << QM_TABLES_DRIVER << "\n";
  std::ofstream(dir / "odbc.ini") << "";
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string cs = "Driver={Quillmoss Tables};Database=" + dir.string();
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT))) {
    std::printf("  the driver did not connect\n");
    return 0;
  }
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  constexpr SQLULEN kBlock = 1000;
  SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  auto start = Clock::now();
  SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT id, dkey, grp, name, amount FROM facts")), SQL_NTS);
  std::vector<SQLINTEGER> id(kBlock), dkey(kBlock), grp(kBlock);
  std::vector<char> name(kBlock * 21);
  std::vector<double> amount(kBlock);
  std::vector<SQLLEN> ind(kBlock * 5);
  SQLBindCol(st, 1, SQL_C_SLONG, id.data(), 0, &ind[0]);
  SQLBindCol(st, 2, SQL_C_SLONG, dkey.data(), 0, &ind[kBlock]);
  SQLBindCol(st, 3, SQL_C_SLONG, grp.data(), 0, &ind[2 * kBlock]);
  SQLBindCol(st, 4, SQL_C_CHAR, name.data(), 21, &ind[3 * kBlock]);
  SQLBindCol(st, 5, SQL_C_DOUBLE, amount.data(), 0, &ind[4 * kBlock]);
  std::size_t total = 0;
  while (SQL_SUCCEEDED(SQLFetch(st))) total += fetched;
  double t = seconds(start);
  if (total != static_cast<std::size_t>(rows)) std::printf("  the driver gave %zu rows\n", total);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return t;
#else
  (void)dir;
  (void)rows;
  return 0;
#endif
}

bool wanted(const char* name) {
  const char* only = std::getenv("QM_SQL_BENCH_ONLY");
  if (!only || !*only) return true;
  const std::string list = std::string(",") + only + ",";
  return list.find(std::string(",") + name + ",") != std::string::npos;
}

void SqlBesideSqlite3(benchmark::State& state) {
  const int rows = std::getenv("QM_SQL_BENCH_ROWS") ? std::atoi(std::getenv("QM_SQL_BENCH_ROWS")) : 1000000;
  const fs::path dir = fs::temp_directory_path() / ("qm_sql_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  cdx::registerCompoundIndex();
  sqlite3* native = nullptr;
  sqlite3_open((dir / "native.db").c_str(), &native);
  auto built = Clock::now();
  makeTables(dir, rows, native);
  std::printf("%d rows written to both in %.1f s\n", rows, seconds(built));
  sql::EngineOptions o;
  o.directories = {dir.string()};
  auto engine = sql::Engine::open(o);
  sql::Engine& e = **engine;
  for (auto _ : state) {
    // lookup: 200 queries, the average
    if (wanted("lookup")) {
      auto plan = e.prepare("EXPLAIN QUERY PLAN SELECT * FROM facts WHERE id = ?");
      std::string detail;
      if (plan && *(*plan)->step()) detail = (*plan)->text(3);
      double a = 0, b = 0;
      for (int k = 0; k < 200; ++k) {
        a += ours(e, "SELECT * FROM facts WHERE id = ?", 1 + (k * 4999) % rows);
        b += theirs(native, "SELECT * FROM facts WHERE id = ?", 1 + (k * 4999) % rows);
      }
      line("lookup", a / 200, b / 200, "under 1 ms and the tag used");
      std::printf("            plan: %s\n", detail.c_str());
    }
    const std::string group = "SELECT grp, COUNT(*), SUM(amount) FROM facts GROUP BY grp";
    if (wanted("group")) line("group by", ours(e, group), theirs(native, group), "within 1.5 times");
    const std::string join =
        "SELECT d.cat, COUNT(*), SUM(f.amount) FROM dims d JOIN facts f ON f.dkey = d.id GROUP BY d.cat";
    if (wanted("join")) line("join", ours(e, join), theirs(native, join), "within 1.5 times");
    const std::string update = "UPDATE facts SET amount = amount + 1 WHERE grp < 100";
    if (wanted("update")) line("update", ours(e, update), theirs(native, update), "within 1.5 times");
    e.releaseTables();
    // The same with the table open exclusively: no record locks to take.
    if (wanted("updatex")) {
      sql::EngineOptions xo = o;
      xo.exclusive = true;
      auto xe = sql::Engine::open(xo);
      line("update x", ours(**xe, update), theirs(native, update), "within 1.5 times");
    }
    // the engine's own scan to CSV, and the driver's fetch
    if (!wanted("driver")) continue;
    auto start = Clock::now();
    {
      auto st = e.prepare("SELECT id, dkey, grp, name, amount FROM facts");
      auto cursor = sql::fetchCursor(**st);
      if (cursor) (void)transfer::copyTable(**cursor, (dir / "facts.csv").string(), transfer::FileType::Csv);
    }
    double csv = seconds(start);
    e.releaseTables();
    double drv = driverFetch(dir, rows);
    std::printf("%-10s  driver    %10.3f ms   engine to CSV %10.3f ms   ratio %5.2f   (target: within 1.3 times)\n",
                "driver", drv * 1000, csv * 1000, csv > 0 ? drv / csv : 0.0);
  }
  sqlite3_close(native);
  engine->reset();
  fs::remove_all(dir);
}

BENCHMARK(SqlBesideSqlite3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
