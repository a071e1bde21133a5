// APPEND FROM a 1,000,000-row CSV file into an empty table beside the sqlite3
// shell's .import of the same file into an empty table, in the same run.
// Each side runs as a process of its own (ours forked, sqlite3 started), so
// that the peak memory getrusage gives is the side's own. Prints seconds,
// peak resident memory and the ratio of the times. QM_BENCH_ROWS overrides
// the row count.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "tabula/table/table.h"
#include "tabula/transfer/table_transfer.h"

extern char** environ;

namespace {

using namespace tabula;
namespace fs = std::filesystem;

std::size_t rows() {
  const char* env = std::getenv("QM_BENCH_ROWS");
  return env ? std::strtoul(env, nullptr, 10) : 1000000;
}

fs::path dir() {
  static fs::path d = [] {
    fs::path p = fs::temp_directory_path() / ("qm_bench_import_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return d;
}

struct RemoveDir {
  ~RemoveDir() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("qm_bench_import_" + std::to_string(::getpid())), ec);
  }
} removeDir;

// ID, NAME, AMOUNT, BORN, FLAG as the CSV writer writes them.
const std::string& csvFile() {
  static std::string path = [] {
    std::string p = (dir() / "rows.csv").string();
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    std::fputs("ID,NAME,AMOUNT,BORN,FLAG\r\n", f);
    for (std::size_t i = 1; i <= rows(); ++i)
      std::fprintf(f, "%zu,Customer %zu,%zu.%02zu,19%02zu-%02zu-%02zu,%c\r\n", i, i, i % 100000, i % 100, 50 + i % 50,
                   1 + i % 12, 1 + i % 28, i % 2 ? 'T' : 'F');
    std::fclose(f);
    return p;
  }();
  return path;
}

table::FieldList fields() {
  using table::FieldType;
  using table::makeField;
  return {makeField("ID", FieldType::Integer, 4), makeField("NAME", FieldType::Character, 20),
          makeField("AMOUNT", FieldType::Numeric, 12, 2), makeField("BORN", FieldType::Date, 8),
          makeField("FLAG", FieldType::Logical, 1)};
}

struct Run {
  double seconds = -1;
  long peakKb = 0;
};

Run waitFor(pid_t pid, std::chrono::steady_clock::time_point start) {
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.seconds = -1;
  return r;
}

Run ours() {
  const std::string target = (dir() / "ours.dbf").string();
  fs::remove(target);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    auto t = table::Table::create(target, fields());
    if (!t) _exit(2);
    auto r = transfer::appendToTable(**t, csvFile(), transfer::FileType::Csv);
    if (!r || static_cast<std::size_t>(r->rows) != rows()) {
      std::fprintf(stderr, "%s\n", r ? "wrong row count" : r.status().message().c_str());
      _exit(3);
    }
    _exit((*t)->close() ? 0 : 4);
  }
  return waitFor(pid, start);
}

Run sqlite() {
  const std::string db = (dir() / "theirs.db").string();
  fs::remove(db);
  const std::string make = fmt::format(
      "sqlite3 '{}' 'CREATE TABLE t(id INTEGER, name TEXT, amount REAL, born TEXT, flag TEXT)'", db);
  if (std::system(make.c_str()) != 0) return {};
  const std::string import = fmt::format(".import --csv --skip 1 {} t", csvFile());
  const char* argv[] = {"sqlite3", db.c_str(), import.c_str(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sqlite3", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {};
  return waitFor(pid, start);
}

void BM_AppendCsvBesideSqliteImport(benchmark::State& state) {
  (void)csvFile();
  for (auto _ : state) {
    const Run a = ours();
    const Run b = sqlite();
    if (a.seconds < 0 || b.seconds < 0) {
      state.SkipWithError("a side failed (is the sqlite3 shell installed?)");
      return;
    }
    std::printf("APPEND FROM csv (%zu rows): ours %.3f s, peak %ld MB; sqlite3 .import %.3f s, peak %ld MB; "
                "time ratio %.2f\n",
                rows(), a.seconds, a.peakKb / 1024, b.seconds, b.peakKb / 1024, a.seconds / b.seconds);
    std::fflush(stdout);
    state.counters["ours_s"] = a.seconds;
    state.counters["ours_peak_mb"] = a.peakKb / 1024.0;
    state.counters["sqlite3_s"] = b.seconds;
    state.counters["sqlite3_peak_mb"] = b.peakKb / 1024.0;
    state.counters["ratio"] = a.seconds / b.seconds;
  }
}
BENCHMARK(BM_AppendCsvBesideSqliteImport)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
