// Copies a 1,000,000-row native table to every file type and appends each
// file back into a new table, printing seconds and rows per second. The CSV
// copy runs beside the sqlite3 shell's CSV export of the same rows (made in
// the same run) and prints the ratio of the two times; the XLS append runs
// beside the CSV append of the same rows. CsvInKeyOrderBesideSqlite3
// copies a table in the order of a tag on a field whose keys are in no
// physical order (each record read out of place) beside the sqlite3 shell's
// SELECT ... ORDER BY over its index on the same rows.
// XlsxJsonBesideCsv prints the workbook and JSON times beside the CSV times
// of the same rows. QM_BENCH_ROWS overrides the row count.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "tabula/cdx/compound_index.h"
#include "tabula/table/work_areas.h"
#include "tabula/transfer/table_transfer.h"

namespace {

using namespace tabula;
using namespace tabula::transfer;
using table::FieldType;
using table::makeField;
namespace fs = std::filesystem;

// Measures how fast tables are copied to files and appended back, with the sqlite3 shell or
// another file type as the yardstick. Two source tables are generated on first use in a shared
// work directory: one stays open for the plain copies, the other is closed after indexing and
// reopened by path in each timed pass. Each benchmark takes its own clock readings around the
// calls of interest, prints them and stores them as counters, since the library's own time also
// covers the untimed steps inside the loop. Registration happens during static initialisation.
std::size_t rowCount() {
  const char* env = std::getenv("QM_BENCH_ROWS");
  return env ? std::strtoul(env, nullptr, 10) : 1000000;
}

fs::path workDir() {
  // The directory name is fixed, so the first call clears what an earlier run left behind. Later
  // calls return the same path and delete nothing.
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "qm_transfer_bench";
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Used for the source table and for the tables that files are appended to, so the columns match in
// both directions.
table::FieldList benchFields() {
  return {makeField("ID", FieldType::Integer, 4), makeField("NAME", FieldType::Character, 20),
          makeField("AMOUNT", FieldType::Numeric, 12, 2), makeField("BORN", FieldType::Date, 8),
          makeField("FLAG", FieldType::Logical, 1)};
}

constexpr std::int32_t kJdn1950 = 2433283;  // 1950-01-01

// The source table, made once: row i holds ID i, NAME "Customer i",
// AMOUNT (i mod 100000)/100, BORN 1950-01-01 + (i mod 20000) days, FLAG i odd.
table::Table& source() {
  static std::unique_ptr<table::Table> t = [] {
    table::CreateOptions options;
    auto made = table::Table::create((workDir() / "source.dbf").string(), benchFields(), options);
    if (!made) {
      std::fprintf(stderr, "%s\n", made.status().message().c_str());
      std::exit(1);
    }
    for (std::size_t i = 1; i <= rowCount(); ++i) {
      // Row 123457, for example, gets AMOUNT 234.57, BORN 3457 days after the base date and FLAG
      // true. The SQL in csvBesideSqlite repeats these formulas, so a change here must be made
      // there too.
      auto r = (*made)->appendRow({Value::integer(static_cast<std::int64_t>(i)),
                                   Value::character(fmt::format("Customer {}", i)),
                                   Value::number(static_cast<double>(i % 100000) / 100.0),
                                   Value::date(Date{kJdn1950 + static_cast<std::int32_t>(i % 20000)}),
                                   Value::logical(i % 2 == 1)});
      if (!r) std::exit(1);
    }
    (void)(*made)->flush();
    // The table is handed over still open, and the static pointer keeps it so for all later
    // benchmarks.
    return std::move(*made);
  }();
  return *t;
}

double seconds(std::chrono::steady_clock::time_point from) {
  // The steady clock is used because it does not jump when the system time is adjusted.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void report(const char* what, std::size_t rows, double s) {
  std::printf("%-28s %10zu rows %8.3f s %12.0f rows/s\n", what, rows, s, rows / s);
  // Flushed so that each line appears as soon as its step is done.
  std::fflush(stdout);
}

void copyAndAppend(benchmark::State& state, FileType type, const char* name) {
  table::Table& t = source();
  // The name is part of the file name as well as the extension, so types that share an extension
  // would still get separate files.
  std::string file = (workDir() / fmt::format("copy_{}.{}", name, extensionOf(type))).string();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto copied = copyTable(t, file, type);
    // Read before the status check, so that the elapsed time covers the copy alone.
    double copySeconds = seconds(start);
    if (!copied) {
      state.SkipWithError(copied.status().message().c_str());
      return;
    }
    report(fmt::format("copy to {}", name).c_str(), copied->rows, copySeconds);
    state.counters["copy_s"] = copySeconds;
    state.counters["copy_rows_per_s"] = copied->rows / copySeconds;

    std::string targetPath = (workDir() / fmt::format("back_{}.dbf", name)).string();
    // A table left by a previous iteration is removed first, because the create options do not ask
    // for replacement.
    fs::remove(targetPath);
    table::CreateOptions options;
    auto target = table::Table::create(targetPath, benchFields(), options);
    if (!target) {
      state.SkipWithError(target.status().message().c_str());
      return;
    }
    // The clock restarts after the empty target exists, so creating it is not counted as append
    // time.
    start = std::chrono::steady_clock::now();
    auto appended = appendToTable(**target, file, type);
    double appendSeconds = seconds(start);
    if (!appended) {
      state.SkipWithError(appended.status().message().c_str());
      return;
    }
    report(fmt::format("append from {}", name).c_str(), appended->rows, appendSeconds);
    state.counters["append_s"] = appendSeconds;
    state.counters["append_rows_per_s"] = appended->rows / appendSeconds;
  }
}

// CSV beside the sqlite3 shell's export of the same rows.
void csvBesideSqlite(benchmark::State& state) {
  table::Table& t = source();
  fs::path db = workDir() / "same.db";
  // CREATE TABLE would fail if the database still held a table t.
  fs::remove(db);
  // The recursive query counts from 1 to the row count and computes the same columns as source():
  // dates as text and the flag as T or F. It runs before the timed loop.
  std::string make = fmt::format(
      "sqlite3 '{}' \"CREATE TABLE t(id INTEGER, name TEXT, amount REAL, born TEXT, flag TEXT);"
      " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{})"
      " INSERT INTO t SELECT i, 'Customer '||i, (i%100000)/100.0,"
      " date('1950-01-01', '+'||(i%20000)||' days'), CASE i%2 WHEN 1 THEN 'T' ELSE 'F' END FROM n;\"",
      db.string(), rowCount());
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("the sqlite3 shell is not installed (scripts/install-deps.sh)");
    return;
  }
  std::string ours = (workDir() / "ours.csv").string();
  std::string theirs = (workDir() / "sqlite.csv").string();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto copied = copyTable(t, ours, FileType::Csv);
    double oursSeconds = seconds(start);
    if (!copied) {
      state.SkipWithError(copied.status().message().c_str());
      return;
    }
    std::string dump = fmt::format(
        "sqlite3 -csv -header '{}' \"SELECT * FROM t\" > '{}'", db.string(), theirs);
    start = std::chrono::steady_clock::now();
    // This time includes starting a shell and sqlite3 and opening the database, whereas the source
    // table on our side is already open.
    int rc = std::system(dump.c_str());
    double sqliteSeconds = seconds(start);
    if (rc != 0) {
      state.SkipWithError("sqlite3 export failed");
      return;
    }
    report("csv (ours)", copied->rows, oursSeconds);
    report("csv (sqlite3 shell)", rowCount(), sqliteSeconds);
    // Below 1, copyTable was the faster; 0.50 means it took half the time.
    std::printf("csv time ours / sqlite3: %.2f\n", oursSeconds / sqliteSeconds);
    state.counters["ours_s"] = oursSeconds;
    state.counters["sqlite3_s"] = sqliteSeconds;
    state.counters["ratio"] = oursSeconds / sqliteSeconds;
  }
}

// Appending the same rows from an XLS workbook and from a CSV file. A sheet
// holds 65,535 rows under its header, so the workbook spreads the rows over
// as many sheets as they need; the reader appends every sheet.
void xlsAppendBesideCsv(benchmark::State& state) {
  table::Table& t = source();
  // The order matters: index 0 is CSV and index 1 XLS, and the ratio below divides the second time
  // by the first.
  const std::pair<FileType, const char*> kinds[] = {{FileType::Csv, "csv"}, {FileType::Xls, "xls"}};
  for (auto _ : state) {
    double appendSeconds[2] = {};
    for (int k = 0; k < 2; ++k) {
      auto [type, name] = kinds[k];
      std::string file = (workDir() / fmt::format("same_rows.{}", extensionOf(type))).string();
      auto copied = copyTable(t, file, type);
      if (!copied) {
        state.SkipWithError(copied.status().message().c_str());
        return;
      }
      // At 65,535 rows a sheet, 1,000,000 rows need 16 sheets.
      if (type == FileType::Xls) std::printf("xls workbook: %d sheets\n", copied->sheets);
      std::string targetPath = (workDir() / fmt::format("same_rows_{}.dbf", name)).string();
      fs::remove(targetPath);
      auto target = table::Table::create(targetPath, benchFields(), table::CreateOptions{});
      if (!target) {
        state.SkipWithError(target.status().message().c_str());
        return;
      }
      // Writing the file and creating the target come before this point, so only the append is
      // measured.
      auto start = std::chrono::steady_clock::now();
      auto appended = appendToTable(**target, file, type);
      appendSeconds[k] = seconds(start);
      if (!appended) {
        state.SkipWithError(appended.status().message().c_str());
        return;
      }
      report(fmt::format("append from {} (same rows)", name).c_str(), appended->rows,
             appendSeconds[k]);
    }
    std::printf("append time xls / csv: %.2f\n", appendSeconds[1] / appendSeconds[0]);
    state.counters["csv_append_s"] = appendSeconds[0];
    state.counters["xls_append_s"] = appendSeconds[1];
    state.counters["ratio"] = appendSeconds[1] / appendSeconds[0];
  }
}

// Row i: ID i, NAME "Name nnnnnnn" with nnnnnnn = i * 104729 mod 1000003
// (so key order is far from physical order), CITY, AMOUNT, BORN, NOTE.
std::string keyOrderTable() {
  static const std::string path = [] {
    const std::string p = (workDir() / "keyorder.dbf").string();
    auto made = table::Table::create(
        p, {makeField("ID", FieldType::Integer, 4), makeField("NAME", FieldType::Character, 30),
            makeField("CITY", FieldType::Character, 20), makeField("AMOUNT", FieldType::Numeric, 12, 2),
            makeField("BORN", FieldType::Date, 8), makeField("NOTE", FieldType::Character, 17)});
    if (!made) std::exit(1);
    for (std::size_t i = 1; i <= rowCount(); ++i) {
      // Row 1 gets "Name 0104729", while row 10 wraps past 1000003 to "Name 0047287" and so sorts
      // ahead of it. Padding to seven digits makes text order equal numeric order. As 1000003 is
      // prime, the keys stay distinct up to 1,000,002 rows. BORN is 14610 days after the base
      // date, 1990-01-01, the constant used in the sqlite3 table.
      auto r = (*made)->appendRow({Value::integer(static_cast<std::int64_t>(i)),
                                   Value::character(fmt::format("Name {:07}", i * 104729 % 1000003)),
                                   Value::character(i % 2 ? "Oslo" : "Bergen"),
                                   Value::number(static_cast<double>(i % 100000) / 100.0),
                                   Value::date(Date{kJdn1950 + 14610}), Value::character("note")});
      if (!r) std::exit(1);
    }
    // The tag is built after all rows are in, in one step rather than row by row.
    cdx::IndexOnOptions on;
    on.tag = "NAME";
    on.key = "NAME";
    // The index is made before the close, and failure of either ends the program. The benchmark
    // then opens the finished table by path.
    if (!cdx::indexOn(**made, on) || !(*made)->close()) std::exit(1);
    return p;
  }();
  return path;
}

void csvInKeyOrderBesideSqlite(benchmark::State& state) {
  // Called ahead of keyOrderTable, which builds the tag, and of setOrder, which selects it.
  cdx::registerCompoundIndex();
  const std::string path = keyOrderTable();
  fs::path db = workDir() / "keyorder.db";
  fs::remove(db);
  // Uses the same NAME formula as keyOrderTable and indexes that column, so both sides have an
  // index to follow.
  std::string make = fmt::format(
      "sqlite3 '{}' \"CREATE TABLE t(id INTEGER, name TEXT, city TEXT, amount REAL, born TEXT, note TEXT);"
      " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{})"
      " INSERT INTO t SELECT i, printf('Name %07d', (i*104729) % 1000003),"
      " CASE i%2 WHEN 1 THEN 'Oslo' ELSE 'Bergen' END, (i%100000)/100.0, '1990-01-01', 'note' FROM n;"
      " CREATE INDEX iname ON t(name);\"",
      db.string(), rowCount());
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("the sqlite3 shell is not installed (scripts/install-deps.sh)");
    return;
  }
  std::string ours = (workDir() / "ours_keyorder.csv").string();
  std::string theirs = (workDir() / "sqlite_keyorder.csv").string();
  for (auto _ : state) {
    // As the command line's copy --order does: open read-only, set the order, copy.
    auto start = std::chrono::steady_clock::now();
    // Declared outside the block below because it is still needed after the work areas are gone.
    std::int64_t rows = 0;
    {
      // The inner block ends before the clock is read, so closing the table counts towards our
      // time, just as the shell's time covers its whole run.
      table::WorkAreaSet areas;
      table::OpenOptions options;
      options.readOnly = true;
      auto area = areas.use(path, "", options);
      if (!area) {
        state.SkipWithError(area.status().message().c_str());
        return;
      }
      table::Table* t = areas.table(*area);
      if (Status s = t->setOrder("NAME"); !s) {
        state.SkipWithError(s.message().c_str());
        return;
      }
      auto copied = copyTable(*t, ours, FileType::Csv);
      if (!copied) {
        state.SkipWithError(copied.status().message().c_str());
        return;
      }
      rows = copied->rows;
    }
    double oursSeconds = seconds(start);
    // The sort is on name alone, the field behind the NAME tag, so both files come out in the same
    // order when the keys are distinct.
    std::string dump = fmt::format("sqlite3 -csv -header '{}' \"SELECT * FROM t ORDER BY name\" > '{}'",
                                   db.string(), theirs);
    start = std::chrono::steady_clock::now();
    int rc = std::system(dump.c_str());
    double sqliteSeconds = seconds(start);
    if (rc != 0) {
      state.SkipWithError("sqlite3 export failed");
      return;
    }
    report("csv in key order (ours)", static_cast<std::size_t>(rows), oursSeconds);
    report("csv ORDER BY (sqlite3 shell)", rowCount(), sqliteSeconds);
    std::printf("csv in key order time ours / sqlite3: %.2f\n", oursSeconds / sqliteSeconds);
    state.counters["ours_s"] = oursSeconds;
    state.counters["sqlite3_s"] = sqliteSeconds;
    state.counters["ratio"] = oursSeconds / sqliteSeconds;
  }
}

// The same rows out to CSV, XLSX and JSON, and back in from CSV and XLSX:
// the ratios of the workbook and JSON times to the CSV times.
void xlsxJsonBesideCsv(benchmark::State& state) {
  table::Table& t = source();
  const std::pair<FileType, const char*> kinds[] = {
      {FileType::Csv, "csv"}, {FileType::Xlsx, "xlsx"}, {FileType::Json, "json"}};
  for (auto _ : state) {
    double out[3] = {}, in[2] = {};
    for (int k = 0; k < 3; ++k) {
      auto [type, name] = kinds[k];
      std::string file = (workDir() / fmt::format("sheets.{}", extensionOf(type))).string();
      auto start = std::chrono::steady_clock::now();
      auto copied = copyTable(t, file, type);
      out[k] = seconds(start);
      if (!copied) {
        state.SkipWithError(copied.status().message().c_str());
        return;
      }
      report(fmt::format("copy to {} (same rows)", name).c_str(), copied->rows, out[k]);
      if (k == 2) break;
      std::string targetPath = (workDir() / fmt::format("sheets_{}.dbf", name)).string();
      fs::remove(targetPath);
      auto target = table::Table::create(targetPath, benchFields(), table::CreateOptions{});
      if (!target) {
        state.SkipWithError(target.status().message().c_str());
        return;
      }
      start = std::chrono::steady_clock::now();
      auto appended = appendToTable(**target, file, type);
      in[k] = seconds(start);
      if (!appended) {
        state.SkipWithError(appended.status().message().c_str());
        return;
      }
      report(fmt::format("append from {} (same rows)", name).c_str(), appended->rows, in[k]);
    }
    std::printf("xlsx out / csv out: %.2f (target 2.5)\n", out[1] / out[0]);
    std::printf("xlsx in / csv in: %.2f (target 3)\n", in[1] / in[0]);
    std::printf("json out / csv out: %.2f (target 1.5)\n", out[2] / out[0]);
    state.counters["xlsx_out_ratio"] = out[1] / out[0];
    state.counters["xlsx_in_ratio"] = in[1] / in[0];
    state.counters["json_out_ratio"] = out[2] / out[0];
  }
}

void registerAll() {
  const std::pair<FileType, const char*> types[] = {
      {FileType::Csv, "csv"}, {FileType::Txt, "txt"}, {FileType::Xml, "xml"},
      {FileType::XmlXsd, "xml+xsd"}, {FileType::Xls, "xls"}, {FileType::Dbf, "dbf"},
      {FileType::Xlsx, "xlsx"}, {FileType::Json, "json"}, {FileType::Jsonl, "jsonl"}};
  benchmark::RegisterBenchmark("CsvBesideSqlite3", csvBesideSqlite)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("CsvInKeyOrderBesideSqlite3", csvInKeyOrderBesideSqlite)
      ->Iterations(3)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("XlsxJsonBesideCsv", xlsxJsonBesideCsv)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("XlsAppendBesideCsv", xlsAppendBesideCsv)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  for (auto [type, name] : types)
    benchmark::RegisterBenchmark(fmt::format("CopyAndAppend/{}", name).c_str(),
                                 [type = type, name = name](benchmark::State& s) {
                                   copyAndAppend(s, type, name);
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
}

// Initialising this constant runs the registration before main starts, so the benchmarks are known
// when the library begins its run. The comma expression discards the void call and yields true.
const bool kRegistered = (registerAll(), true);

}  // namespace
