// Compound index speed on a table of C(40) keys:
//   IndexOn/1000000        index on the key, sorting first and writing bottom up
//   SqliteCreateIndex      sqlite3's CREATE INDEX over the same rows, for comparison
//   StdSortKeys            std::sort of the same keys in memory: the floor
//   Seek                   100,000 random keys; us_per_seek
//   OrderedTraversal       every entry in key order (the tag itself, and the table's skip)
//   Replace/N              10,000 replaces of the indexed field; us_per_change at two sizes
//   IndexReplace/N         the tag's own share of those changes (erase + insert)
//   IndexBuildOfAFileBesideSqlite3  the command line's build on a 92-byte-row table file,
//                          printed beside sqlite3's CREATE INDEX on the same rows
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <unistd.h>

#include <fmt/format.h>

#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"

namespace {

using namespace tabula;
namespace fs = std::filesystem;

cdx::IndexOnOptions opts(std::string tag, std::string key, std::string forExpr = "",
                         bool descending = false, bool unique = false) {
  cdx::IndexOnOptions o;
  o.tag = std::move(tag);
  o.key = std::move(key);
  o.forExpr = std::move(forExpr);
  o.descending = descending;
  o.unique = unique;
  return o;
}

std::string keyFor(std::mt19937_64& rng) {
  std::string k(10 + rng() % 31, ' ');
  for (char& c : k) c = static_cast<char>('A' + rng() % 26);
  return k;
}

std::vector<std::string>& keys(std::size_t rows) {
  static std::map<std::size_t, std::vector<std::string>> all;
  auto& v = all[rows];
  if (v.empty()) {
    std::mt19937_64 rng(42);
    v.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) v.push_back(keyFor(rng));
  }
  return v;
}

const fs::path& dir() {
  static const fs::path* d = [] {
    auto* p = new fs::path(fs::temp_directory_path() / ("qm_bench_cdx_" + std::to_string(::getpid())));
    fs::create_directories(*p);
    return p;
  }();
  return *d;
}

struct Cleanup {
  ~Cleanup() { fs::remove_all(dir()); }
} cleanup;

// One table per size, with the index built once it is asked for. The tables
// live until the process ends (the engine's own registry of open files may
// be gone before static destructors would close them).
table::Table& tableOf(std::size_t rows, bool indexed) {
  static auto* tables = new std::map<std::size_t, std::unique_ptr<table::Table>>;
  auto& t = (*tables)[rows];
  if (!t) {
    cdx::registerCompoundIndex();
    const std::string path = (dir() / ("k" + std::to_string(rows) + ".dbf")).string();
    auto made = table::Table::create(path, {table::makeField("KEY", table::FieldType::Character, 40)});
    if (!made) throw std::runtime_error(made.status().message());
    t = std::move(made.value());
    for (const auto& k : keys(rows)) (void)t->appendRow({Value::character(k)});
  }
  if (indexed && !t->structuralIndex()) {
    Status s = cdx::indexOn(*t, opts("KEY", "KEY"));
    if (!s) throw std::runtime_error(s.message());
  }
  return *t;
}

void IndexOn(benchmark::State& state) {
  table::Table& t = tableOf(state.range(0), false);
  for (auto _ : state) {
    Status s = cdx::indexOn(t, opts("KEY", "KEY"));
    if (!s) state.SkipWithError(s.message().c_str());
  }
  state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(IndexOn)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void SqliteCreateIndex(benchmark::State& state) {
  const std::string path = (dir() / "bench.sqlite").string();
  fs::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE t(key TEXT);", nullptr,
               nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &ins, nullptr);
  for (const auto& k : keys(state.range(0))) {
    std::string padded = k;
    padded.resize(40, ' ');
    sqlite3_bind_text(ins, 1, padded.data(), 40, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "CREATE INDEX ik ON t(key)", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_exec(db, "DROP INDEX ik", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  sqlite3_close(db);
}
BENCHMARK(SqliteCreateIndex)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void StdSortKeys(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> v = keys(state.range(0));
    for (auto& k : v) k.resize(40, ' ');
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(StdSortKeys)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void Seek(benchmark::State& state) {
  table::Table& t = tableOf(1000000, true);
  auto& ks = keys(1000000);
  std::mt19937_64 rng(7);
  std::vector<Value> probes;
  for (int i = 0; i < 100000; ++i) probes.push_back(Value::character(ks[rng() % ks.size()]));
  std::size_t found = 0;
  for (auto _ : state) {
    for (const Value& v : probes) {
      auto r = t.seek(v, false);
      found += r && r->found;
    }
  }
  if (found != probes.size() * state.iterations()) state.SkipWithError("a key was not found");
  state.counters["us_per_seek"] = benchmark::Counter(
      static_cast<double>(probes.size()) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(Seek)->Unit(benchmark::kMillisecond)->Iterations(3);

void OrderedTraversalOfTheTag(benchmark::State& state) {
  table::Table& t = tableOf(1000000, true);
  auto& index = dynamic_cast<cdx::CompoundIndex&>(*t.structuralIndex());
  std::uint64_t n = 0;
  for (auto _ : state) {
    cdx::TagCursor c = index.file().cursor(0);
    for (Status s = c.first(); s && c.valid(); s = c.next()) ++n;
  }
  if (n != 1000000 * static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("wrong count");
  state.counters["ns_per_entry"] = benchmark::Counter(
      1e-9 * 1000000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(OrderedTraversalOfTheTag)->Unit(benchmark::kMillisecond)->Iterations(3);

// Through the table (skip 1 from the top): each step also reads the record,
// out of physical order. On 100,000 rows to keep the run short.
void OrderedTraversalOfTheTable(benchmark::State& state) {
  table::Table& t = tableOf(100000, true);
  (void)t.setOrder("KEY");
  std::uint64_t n = 0;
  for (auto _ : state) {
    for ((void)t.goTop(); !t.eof(); (void)t.skip(1)) ++n;
  }
  state.counters["ns_per_row"] = benchmark::Counter(
      1e-9 * 100000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(OrderedTraversalOfTheTable)->Unit(benchmark::kMillisecond)->Iterations(1);

void Replace(benchmark::State& state) {
  const std::size_t rows = state.range(0);
  table::Table& t = tableOf(rows, true);
  std::mt19937_64 rng(99);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      const auto rec = static_cast<table::RecordNumber>(1 + rng() % rows);
      Status s = t.replace(rec, 0, Value::character(keyFor(rng)));
      if (!s) state.SkipWithError(s.message().c_str());
    }
  }
  if (!t.indexProblem().empty()) state.SkipWithError(t.indexProblem().c_str());
  state.counters["us_per_change"] = benchmark::Counter(
      10000 * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(Replace)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// The tag's own share of a replace: erase the old key, insert the new one
// (run last: it leaves the tables' indexes out of step with their rows).
void IndexReplace(benchmark::State& state) {
  const std::size_t rows = state.range(0);
  table::Table& t = tableOf(rows, true);
  auto& index = dynamic_cast<cdx::CompoundIndex&>(*t.structuralIndex());
  std::vector<std::string> current(rows);
  for (std::size_t r = 1; r <= rows; ++r) {
    auto v = t.value(static_cast<table::RecordNumber>(r), 0);
    current[r - 1] = v ? v->text() : std::string();
    current[r - 1].resize(40, ' ');
  }
  std::mt19937_64 rng(5);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      const std::size_t r = 1 + rng() % rows;
      std::string key = keyFor(rng);
      key.resize(40, ' ');
      Status s = index.file().erase(0, current[r - 1], static_cast<std::uint32_t>(r));
      if (s) s = index.file().insert(0, key, static_cast<std::uint32_t>(r));
      if (!s) state.SkipWithError(s.message().c_str());
      current[r - 1] = key;
    }
  }
  state.counters["us_per_change"] = benchmark::Counter(
      10000 * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(IndexReplace)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// The command line's index build on a table file of 1,000,000 rows of 92
// bytes, keys in no physical order: open it exclusively, build the tag,
// count the visible rows in the new order and close; beside it sqlite3's
// CREATE INDEX over the same rows. Each iteration starts from a fresh copy
// of the table with no index.
constexpr int kFileRows = 1000000;

std::string fileName(int i) { return fmt::format("Name {:07}", (std::int64_t{i} * 104729) % 1000003); }

const std::string& pristineFile() {
  static const std::string path = [] {
    const std::string p = (dir() / "people.dbf").string();
    auto made = table::Table::create(
        p, {table::makeField("ID", table::FieldType::Integer), table::makeField("NAME", table::FieldType::Character, 30),
            table::makeField("CITY", table::FieldType::Character, 20),
            table::makeField("AMOUNT", table::FieldType::Numeric, 12, 2),
            table::makeField("BORN", table::FieldType::Date), table::makeField("NOTE", table::FieldType::Character, 17)});
    if (!made) throw std::runtime_error(made.status().message());
    for (int i = 1; i <= kFileRows; ++i) {
      auto r = (*made)->appendRow({Value::integer(i), Value::character(fileName(i)),
                                   Value::character(i % 2 ? "Oslo" : "Bergen"), Value::number(i % 100000 / 100.0),
                                   Value::date(Date{2433283 + i % 20000}), Value::character("note")});
      if (!r) throw std::runtime_error(r.status().message());
    }
    (void)(*made)->close();
    return p;
  }();
  return path;
}

double secondsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void IndexBuildOfAFileBesideSqlite3(benchmark::State& state) {
  const std::string& pristine = pristineFile();
  const std::string work = (dir() / "people_work.dbf").string();
  const std::string db = (dir() / "people.sqlite").string();
  fs::remove(db);
  sqlite3* sq = nullptr;
  sqlite3_open(db.c_str(), &sq);
  sqlite3_exec(sq,
               "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE t(id INTEGER, name TEXT, city TEXT, "
               "amount REAL, born TEXT, note TEXT); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(sq, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
  for (int i = 1; i <= kFileRows; ++i) {
    const std::string name = fileName(i);
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_text(ins, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, i % 2 ? "Oslo" : "Bergen", -1, SQLITE_STATIC);
    sqlite3_bind_double(ins, 4, i % 100000 / 100.0);
    sqlite3_bind_text(ins, 5, "1990-01-01", -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 6, "note", -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(sq, "COMMIT", nullptr, nullptr, nullptr);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    fs::copy_file(pristine, work, fs::copy_options::overwrite_existing);
    fs::remove(dir() / "people_work.cdx");
    auto start = std::chrono::steady_clock::now();
    {
      table::OpenOptions o;
      o.exclusive = true;
      auto t = table::Table::open(work, o);
      if (!t) {
        state.SkipWithError(t.status().message().c_str());
        return;
      }
      Status s = cdx::indexOn(**t, opts("NAME", "NAME"));
      auto n = (*t)->visibleCount();
      if (s) s = (*t)->close();
      if (!s || !n || *n != kFileRows) {
        state.SkipWithError(s ? "wrong count" : s.message().c_str());
        return;
      }
    }
    ours = secondsSince(start);
    start = std::chrono::steady_clock::now();
    sqlite3_exec(sq, "CREATE INDEX iname ON t(name)", nullptr, nullptr, nullptr);
    theirs = secondsSince(start);
    sqlite3_exec(sq, "DROP INDEX iname", nullptr, nullptr, nullptr);
    std::printf("index build of a file: ours %.3f s, sqlite3 CREATE INDEX %.3f s, ratio %.2f\n", ours, theirs,
                ours / theirs);
    std::fflush(stdout);
  }
  sqlite3_close(sq);
  state.counters["ours_s"] = ours;
  state.counters["sqlite3_s"] = theirs;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(IndexBuildOfAFileBesideSqlite3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
