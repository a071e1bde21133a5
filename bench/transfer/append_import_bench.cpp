// APPEND FROM 1,000,000-row files into an empty table beside a peer reading
// the same file, in the same run. Each side runs as a process of its own
// (ours forked, the peer started), so that the peak memory getrusage gives
// is the side's own. Prints seconds, peak resident memory and the ratio of
// the times.
//   csv    beside the sqlite3 shell's .import into an empty table
//   xml    beside python3's ElementTree.iterparse (each row element cleared)
//   json   beside python3's json.load (the whole array at once)
//   jsonl  beside python3's json.loads of each line
//   xlsx   beside python3's openpyxl reading the sheet (read-only mode)
//   xls    no peer: no reader of the older workbook format is installed
//          (python3 has no xlrd here)
// The files are written by our own copy (of a table appended from the CSV)
// before the timing. QM_BENCH_ROWS overrides the row count.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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

table::FieldList fields();

// The rows of the CSV as a file of `type`, written by our copy in a process
// of its own.
const std::string& fileOf(transfer::FileType type) {
  static std::map<transfer::FileType, std::string> made;
  auto it = made.find(type);
  if (it != made.end()) return it->second;
  if (type == transfer::FileType::Csv) return made[type] = csvFile();
  const std::string p = (dir() / ("rows." + transfer::extensionOf(type))).string();
  const std::string source = (dir() / "source.dbf").string();
  pid_t pid = fork();
  if (pid == 0) {
    if (!fs::exists(source)) {
      auto t = table::Table::create(source, fields());
      if (!t || !transfer::appendToTable(**t, csvFile(), transfer::FileType::Csv) || !(*t)->close()) _exit(2);
    }
    auto t = table::Table::open(source);
    if (!t) _exit(3);
    auto r = transfer::copyTable(**t, p, type);
    if (!r) std::fprintf(stderr, "%s\n", r.status().message().c_str());
    _exit(r ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return made[type] = p;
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

Run ours(transfer::FileType type = transfer::FileType::Csv) {
  const std::string target = (dir() / "ours.dbf").string();
  const std::string& file = fileOf(type);
  fs::remove(target);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    auto t = table::Table::create(target, fields());
    if (!t) _exit(2);
    auto r = transfer::appendToTable(**t, file, type);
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

// python3 running `script` on the file (argv[1]); it prints the rows it read.
Run python(const std::string& script, const std::string& file) {
  const char* argv[] = {"/usr/bin/python3", "-c", script.c_str(), file.c_str(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {};
  return waitFor(pid, start);
}

struct Format {
  const char* name;
  transfer::FileType type;
  const char* peer;    // its label, or nullptr
  const char* script;  // python3
};
const Format kFormats[] = {
    {"xml", transfer::FileType::Xml, "python3 ElementTree.iterparse",
     "import sys, xml.etree.ElementTree as E\n"
     "n = 0\n"
     "for ev, el in E.iterparse(sys.argv[1]):\n"
     "    if el.tag == 'row':\n"
     "        n += 1; [c.text for c in el]; el.clear()\n"
     "sys.exit(0 if n else 1)\n"},
    {"json", transfer::FileType::Json, "python3 json.load",
     "import sys, json\nrows = json.load(open(sys.argv[1], encoding='utf-8'))\nsys.exit(0 if rows else 1)\n"},
    {"jsonl", transfer::FileType::Jsonl, "python3 json.loads a line",
     "import sys, json\nn = 0\n"
     "for line in open(sys.argv[1], encoding='utf-8'):\n    json.loads(line); n += 1\n"
     "sys.exit(0 if n else 1)\n"},
    {"xlsx", transfer::FileType::Xlsx, "python3 openpyxl (read-only)",
     "import sys, openpyxl\n"
     "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
     "n = 0\n"
     "for ws in wb.worksheets:\n"
     "    for row in ws.iter_rows(values_only=True): n += 1\n"
     "sys.exit(0 if n else 1)\n"},
    {"xls", transfer::FileType::Xls, nullptr, nullptr},
};

void BM_AppendFileBesideItsPeer(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  const std::string& file = fileOf(f.type);
  for (auto _ : state) {
    const Run a = ours(f.type);
    if (a.seconds < 0) {
      state.SkipWithError("our append failed");
      return;
    }
    std::printf("APPEND FROM %s (%zu rows, %.0f MB file): ours %.3f s, peak %ld MB", f.name, rows(),
                static_cast<double>(fs::file_size(file)) / 1048576.0, a.seconds, a.peakKb / 1024);
    state.counters["ours_s"] = a.seconds;
    state.counters["ours_peak_mb"] = a.peakKb / 1024.0;
    if (f.peer) {
      const Run b = python(f.script, file);
      if (b.seconds < 0) {
        std::printf("; %s failed\n", f.peer);
      } else {
        std::printf("; %s %.3f s, peak %ld MB; time ratio %.2f\n", f.peer, b.seconds, b.peakKb / 1024,
                    a.seconds / b.seconds);
        state.counters["peer_s"] = b.seconds;
        state.counters["peer_peak_mb"] = b.peakKb / 1024.0;
        state.counters["ratio"] = a.seconds / b.seconds;
      }
    } else {
      std::printf("; no peer (no reader of the format is installed)\n");
    }
    std::fflush(stdout);
  }
}
BENCHMARK(BM_AppendFileBesideItsPeer)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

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
