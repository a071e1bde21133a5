// Changes over a whole 1,000,000-row table of 92-byte records (92 MB), as a
// program runs them, beside the sqlite3 shell doing the same to the same rows
// in the same run:
//   REPLACE ALL amount WITH amount * 1.1    beside  UPDATE t SET amount = amount * 1.1
//     (also with tags / indexes on ID, NAME and CITY, which the change leaves alone)
//   DELETE ALL FOR city = "Oslo"            beside  UPDATE t SET gone = 1 WHERE city = 'Oslo'
//   COUNT FOR ... TO n + SUM amount FOR ... beside  SELECT COUNT(*), SUM(amount) ... WHERE ...
//   the same with CALCULATE MAX(), AVG()    beside  SELECT COUNT(*), SUM(), MAX(), AVG() ...
// and the first two again on the table open shared.
// Our side runs in this process (the program's USE included), sqlite3 as a
// whole process. Prints the seconds of each, their ratio, and our side's
// write system calls (from /proc/self/io). QM_BENCH_ROWS overrides the row count.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/runner.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace tabula;
namespace fs = std::filesystem;

int rows() {
  const char* e = std::getenv("QM_BENCH_ROWS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 1000000;
}

const char* kCities[] = {"Oslo", "Bergen", "Tromso", "Stavanger", "Bodo"};

fs::path workDir() {
  static fs::path d = [] {
    fs::path p = fs::temp_directory_path() / ("qm_bench_bulk_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return d;
}

// ID N(8), NAME C(40), CITY C(29), AMOUNT N(14, 2): 92 bytes a record.
// Made once and copied for each run.
const std::string& pristine() {
  static std::string path = [] {
    std::string p = (workDir() / "pristine.dbf").string();
    auto t = table::Table::create(p, {table::makeField("ID", table::FieldType::Numeric, 8),
                                      table::makeField("NAME", table::FieldType::Character, 40),
                                      table::makeField("CITY", table::FieldType::Character, 29),
                                      table::makeField("AMOUNT", table::FieldType::Numeric, 14, 2)});
    if (!t) std::abort();
    for (int i = 1; i <= rows(); ++i)
      if (!(*t)->appendRow({Value::number(i), Value::character(fmt::format("Customer {}", i)),
                            Value::character(kCities[i % 5]), Value::number((i * 37) % 1000 + 0.25)}))
        std::abort();
    (void)(*t)->close();
    return p;
  }();
  return path;
}

// The same rows in an sqlite3 database, made once and copied for each run.
const std::string& pristineDb() {
  static std::string path = [] {
    std::string p = (workDir() / "pristine.db").string();
    std::string make = fmt::format(
        "sqlite3 '{}' \"CREATE TABLE t(id INTEGER, name TEXT, city TEXT, amount REAL, gone INTEGER DEFAULT 0);"
        " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{})"
        " INSERT INTO t(id, name, city, amount) SELECT i, 'Customer '||i,"
        " CASE i%5 WHEN 0 THEN 'Oslo' WHEN 1 THEN 'Bergen' WHEN 2 THEN 'Tromso' WHEN 3 THEN 'Stavanger'"
        " ELSE 'Bodo' END, (i*37)%1000 + 0.25 FROM n;\"",
        p, rows());
    if (std::system(make.c_str()) != 0) return std::string();
    return p;
  }();
  return path;
}

// The same two tables with indexes on the fields the changes leave alone:
// tags ID, NAME and CITY beside sqlite3 indexes on id, name and city.
const std::string& pristineIndexed() {
  static std::string path = [] {
    cdx::registerCompoundIndex();
    std::string p = (workDir() / "pristine_ix.dbf").string();
    fs::copy_file(pristine(), p, fs::copy_options::overwrite_existing);
    auto t = table::Table::open(p, {.exclusive = true});
    if (!t) std::abort();
    for (const char* field : {"ID", "NAME", "CITY"}) {
      cdx::IndexOnOptions o;
      o.tag = field;
      o.key = field;
      if (!cdx::indexOn(**t, o)) std::abort();
    }
    (void)(*t)->close();
    return p;
  }();
  return path;
}

const std::string& pristineDbIndexed() {
  static std::string path = [] {
    if (pristineDb().empty()) return std::string();
    std::string p = (workDir() / "pristine_ix.db").string();
    fs::copy_file(pristineDb(), p, fs::copy_options::overwrite_existing);
    std::string make = fmt::format(
        "sqlite3 '{}' \"CREATE INDEX t_id ON t(id); CREATE INDEX t_name ON t(name); CREATE INDEX t_city ON t(city);\"", p);
    if (std::system(make.c_str()) != 0) return std::string();
    return p;
  }();
  return path;
}

// The files go with the run.
struct RemoveWorkDir {
  ~RemoveWorkDir() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("qm_bench_bulk_" + std::to_string(::getpid())), ec);
  }
} removeWorkDir;

long writeCalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long value = 0;
  while (in >> key >> value)
    if (key == "syscw:") return value;
  return -1;
}

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Runs `program` over a fresh copy of the table; returns seconds, or -1.
double runProgram(const std::string& program, long& writes, std::string* output = nullptr, bool indexed = false) {
  fs::copy_file(indexed ? pristineIndexed() : pristine(), workDir() / "t.dbf", fs::copy_options::overwrite_existing);
  std::error_code gone;
  fs::remove(workDir() / "t.cdx", gone);
  if (indexed)
    fs::copy_file(fs::path(pristineIndexed()).replace_extension(".cdx"), workDir() / "t.cdx",
                  fs::copy_options::overwrite_existing);
  auto compiled = lang::compileProgram(program);
  if (!compiled->errors.empty()) return -1;
  EnvironmentGuard env;
  Environment::current().defaultDirectory = workDir().string();
  Environment::current().talk = false;
  table::WorkAreaSet areas;
  expr::MemoryVariables variables;
  lang::Runner runner(areas, variables);
  int errors = 0;
  std::string out;
  runner.setErrorHook([&](int, const std::string& m) {
    std::fprintf(stderr, "%s\n", m.c_str());
    ++errors;
  });
  runner.setOutput([&](std::string_view s) { out.append(s); });
  const long before = writeCalls();
  auto start = std::chrono::steady_clock::now();
  (void)runner.run(*compiled);
  (void)areas.closeAll();
  double s = seconds(start);
  writes = writeCalls() - before;
  if (output) *output = out;
  return errors ? -1 : s;
}

double runSqlite(const std::string& sql, std::string* output = nullptr, bool indexed = false) {
  const std::string& source = indexed ? pristineDbIndexed() : pristineDb();
  if (source.empty()) return -1;
  const fs::path db = workDir() / "t.db";
  fs::copy_file(source, db, fs::copy_options::overwrite_existing);
  const std::string command = fmt::format("sqlite3 '{}' \"{}\"", db.string(), sql);
  auto start = std::chrono::steady_clock::now();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int rc = pclose(p);
  double s = seconds(start);
  if (output) *output = out;
  return rc == 0 ? s : -1;
}

void beside(benchmark::State& state, const char* what, const std::string& program, const std::string& sql,
            bool indexed = false) {
  (void)(indexed ? pristineIndexed() : pristine());
  (void)(indexed ? pristineDbIndexed() : pristineDb());
  for (auto _ : state) {
    long writes = 0;
    std::string ours, theirs;
    const double us = runProgram(program, writes, &ours, indexed);
    const double them = runSqlite(sql, &theirs, indexed);
    if (us < 0 || them < 0) {
      state.SkipWithError("a side failed (is the sqlite3 shell installed?)");
      return;
    }
    std::printf("%-34s ours %.3f s  sqlite3 %.3f s  ratio %.2f  our write calls %ld\n", what, us, them, us / them,
                writes);
    if (!ours.empty() || !theirs.empty()) std::printf("  ours: %s  sqlite3: %s", ours.c_str(), theirs.c_str());
    std::fflush(stdout);
    state.counters["ours_s"] = us;
    state.counters["sqlite3_s"] = them;
    state.counters["ratio"] = us / them;
    state.counters["write_calls"] = static_cast<double>(writes);
  }
}

void BM_ReplaceAllBesideSqliteUpdate(benchmark::State& state) {
  beside(state, "REPLACE ALL / UPDATE",
         "USE t EXCLUSIVE\nREPLACE ALL amount WITH amount * 1.1\nUSE\n",
         "UPDATE t SET amount = amount * 1.1;");
}
BENCHMARK(BM_ReplaceAllBesideSqliteUpdate)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same over the table with tags on the other fields (and sqlite3 with
// indexes on them): the tags' keys do not change, nor are they worked out.
void BM_IndexedReplaceAllBesideSqliteUpdate(benchmark::State& state) {
  beside(state, "REPLACE ALL indexed / UPDATE",
         "USE t EXCLUSIVE\nREPLACE ALL amount WITH amount * 1.1\nUSE\n",
         "UPDATE t SET amount = amount * 1.1;", true);
}
BENCHMARK(BM_IndexedReplaceAllBesideSqliteUpdate)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DeleteForBesideSqliteUpdate(benchmark::State& state) {
  beside(state, "DELETE ALL FOR / UPDATE WHERE",
         "SET DELETED OFF\nUSE t EXCLUSIVE\nDELETE ALL FOR city = \"Oslo\"\nUSE\n",
         "UPDATE t SET gone = 1 WHERE city = 'Oslo';");
}
BENCHMARK(BM_DeleteForBesideSqliteUpdate)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same changes on the table open shared: the runs go out under locks
// taken once for each stretch of records.
void BM_SharedReplaceAllBesideSqliteUpdate(benchmark::State& state) {
  beside(state, "REPLACE ALL shared / UPDATE",
         "USE t SHARED\nREPLACE ALL amount WITH amount * 1.1\nUSE\n",
         "UPDATE t SET amount = amount * 1.1;");
}
BENCHMARK(BM_SharedReplaceAllBesideSqliteUpdate)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SharedDeleteForBesideSqliteUpdate(benchmark::State& state) {
  beside(state, "DELETE ALL FOR shared / UPDATE WHERE",
         "SET DELETED OFF\nUSE t SHARED\nDELETE ALL FOR city = \"Oslo\"\nUSE\n",
         "UPDATE t SET gone = 1 WHERE city = 'Oslo';");
}
BENCHMARK(BM_SharedDeleteForBesideSqliteUpdate)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CountSumBesideSqliteSelect(benchmark::State& state) {
  beside(state, "COUNT FOR + SUM FOR / one SELECT",
         "USE t\nCOUNT FOR city = \"Oslo\" .AND. amount > 500 TO n\n"
         "SUM amount FOR city = \"Oslo\" .AND. amount > 500 TO s\n? n, s\nUSE\n",
         "SELECT COUNT(*), SUM(amount) FROM t WHERE city = 'Oslo' AND amount > 500;");
}
BENCHMARK(BM_CountSumBesideSqliteSelect)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CountSumCalculateBesideSqliteSelect(benchmark::State& state) {
  beside(state, "COUNT + SUM + CALCULATE / SELECT",
         "USE t\nCOUNT FOR city = \"Oslo\" .AND. amount > 500 TO n\n"
         "SUM amount FOR city = \"Oslo\" .AND. amount > 500 TO s\n"
         "CALCULATE MAX(amount), AVG(amount) FOR city = \"Oslo\" .AND. amount > 500 TO mx, av\n? n, s, mx\nUSE\n",
         "SELECT COUNT(*), SUM(amount), MAX(amount), AVG(amount) FROM t WHERE city = 'Oslo' AND amount > 500;");
}
BENCHMARK(BM_CountSumCalculateBesideSqliteSelect)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
