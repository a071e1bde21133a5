// The local browser and the table designer on a 1,000,000-row table file,
// each beside its peer in the same run:
//   browser open   a fresh browser (its grid, the caption's count, the row
//                  count and the last 40 rows painted), in record order and
//                  under an index order, against a bare loop reading the
//                  same 40 records from the engine
//   manager open   the Tables Manager opening the table file (its row in the
//                  list with the active and deleted counts) and then its
//                  browser (grid, caption, the last 40 rows painted), from
//                  the file, against the 0.2 s it must stay under and a bare
//                  open of the file reading the same 40 records
//   add field      the designer's rewrite of the table with one field more
//                  (Table::restructure), against the engine's plain copy of
//                  the same table (Table::copyTo)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "browse/qt/browse_grid_view.h"
#include "local/browse_and_modify.h"
#include "local/tables_list.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace tabula;
using namespace tabula::table;
namespace fs = std::filesystem;

const int kRows = [] {
  const char* e = std::getenv("QM_BENCH_ROWS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 1000000;
}();
constexpr int kPageRows = 40;

const fs::path& benchDir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "qm_bench_local";
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// The base table: ID N(8), NAME C(20), AMOUNT N(10,2).
std::string baseTable() {
  static std::string path = [] {
    std::string p = (benchDir() / "base.dbf").string();
    CreateOptions o;
    auto t = Table::create(p, {makeField("ID", FieldType::Numeric, 8), makeField("NAME", FieldType::Character, 20),
                               makeField("AMOUNT", FieldType::Numeric, 10, 2)}, o);
    for (int i = 1; i <= kRows; ++i)
      (void)(*t)->appendRow({Value::number(i), Value::character("name " + std::to_string(kRows - i)),
                             Value::number(i * 0.5)});
    (void)(*t)->close();
    return p;
  }();
  return path;
}

WorkAreaSet& areas(bool ordered) {
  // Left open to the end of the process, as the program's own work areas.
  static WorkAreaSet* plain = new WorkAreaSet;
  static WorkAreaSet* indexed = new WorkAreaSet;
  WorkAreaSet& a = ordered ? *indexed : *plain;
  if (!a.table("Table1")) {
    cdx::registerCompoundIndex();
    std::string p = (benchDir() / (ordered ? "ordered.dbf" : "plain.dbf")).string();
    fs::copy_file(baseTable(), p, fs::copy_options::overwrite_existing);
    OpenOptions o;
    o.exclusive = true;
    (void)a.use(p, "Table1", o);
    if (ordered) (void)cdx::indexOn(*a.table("Table1"), {"NAME", "NAME", "", false, false, false});
  }
  return a;
}

void browserOpen(benchmark::State& state, bool ordered) {
  WorkAreaSet& a = areas(ordered);
  Table& t = *a.table("Table1");
  for (auto _ : state) {
    // Opened afresh: the table's visible-row map is dropped first (a filter
    // set and cleared), as a table just opened has none.
    t.setFilter(std::nullopt, expr::EvalContext{});
    browse::BrowseState s;
    s.tableName = "million";
    s.alias = "Table1";
    s.baseCaption = "million";
    local::BrowseAndModify form(false, a, s, true);
    form.updatecaption();
    browse::qt::BrowseGridModel model(*form.grid());
    const int rows = model.rowCount();
    model.setCurrentRow(rows - 1);
    for (int r = rows - kPageRows; r < rows; ++r)
      for (int c = 0; c < model.columnCount(); ++c)
        benchmark::DoNotOptimize(model.data(model.index(r, c), Qt::DisplayRole));
  }
}
void BM_BrowserOpenToLastRow(benchmark::State& state) { browserOpen(state, false); }
void BM_BrowserOpenToLastRowOrdered(benchmark::State& state) { browserOpen(state, true); }

void BM_BareLastRows(benchmark::State& state) {
  Table& t = *areas(false).table("Table1");
  for (auto _ : state)
    for (RecordNumber r = static_cast<RecordNumber>(kRows - kPageRows + 1); r <= static_cast<RecordNumber>(kRows); ++r)
      for (int c = 0; c < 3; ++c) benchmark::DoNotOptimize(t.value(r, c));
}

// From the file: the Tables Manager's open, then the browser over it.
void BM_ManagerOpenToLastRow(benchmark::State& state) {
  const std::string p = (benchDir() / "managed.dbf").string();
  fs::copy_file(baseTable(), p, fs::copy_options::overwrite_existing);
  double worst = 0, bare = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    WorkAreaSet a;
    local::TableList list;
    local::OpenTableManager manager(false, a, list);
    if (manager.opensingletable(p, "Shared") != 1 || !list.currentRow()) {
      state.SkipWithError("the Tables Manager did not open the table");
      return;
    }
    browse::BrowseState s;
    s.tableName = "managed";
    s.alias = list.currentRow()->tablealias;
    s.baseCaption = "managed";
    local::BrowseAndModify form(false, a, s, true);
    form.updatecaption();
    browse::qt::BrowseGridModel model(*form.grid());
    const int rows = model.rowCount();
    model.setCurrentRow(rows - 1);
    for (int r = rows - kPageRows; r < rows; ++r)
      for (int c = 0; c < model.columnCount(); ++c)
        benchmark::DoNotOptimize(model.data(model.index(r, c), Qt::DisplayRole));
    worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    (void)a.closeAll();
    state.PauseTiming();
    // The bare peer: open the file and read the same records.
    auto bareStart = std::chrono::steady_clock::now();
    {
      auto t = Table::open(p);
      for (RecordNumber r = static_cast<RecordNumber>(kRows - kPageRows + 1); r <= static_cast<RecordNumber>(kRows); ++r)
        for (int c = 0; c < 3; ++c) benchmark::DoNotOptimize((*t)->value(r, c));
    }
    bare = std::min(bare, std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count());
    state.ResumeTiming();
  }
  std::printf("Tables Manager open of %d rows to the last row painted: worst %.3f s (must stay under 0.200 s: %s); "
              "bare open and read %.4f s\n",
              kRows, worst, worst < 0.2 ? "met" : "NOT MET", bare);
  state.counters["worst_s"] = worst;
  state.counters["bare_s"] = bare;
}

void BM_DesignerAddField(benchmark::State& state) {
  const std::string p = (benchDir() / "design.dbf").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(baseTable(), p, fs::copy_options::overwrite_existing);
    OpenOptions o;
    o.exclusive = true;
    auto t = Table::open(p, o);
    FieldList next((*t)->fields().begin(), (*t)->fields().end());
    std::vector<int> source{0, 1, 2, -1};
    next.push_back(makeField("NOTE", FieldType::Character, 10));
    state.ResumeTiming();
    if (auto s = (*t)->restructure(next, source); !s) state.SkipWithError(s.message().c_str());
    state.PauseTiming();
    (void)(*t)->close();
    state.ResumeTiming();
  }
}

void BM_EngineCopy(benchmark::State& state) {
  OpenOptions o;
  auto t = Table::open(baseTable(), o);
  const std::string p = (benchDir() / "copy.dbf").string();
  for (auto _ : state) {
    CreateOptions c;
    c.replace = true;
    if (auto s = (*t)->copyTo(p, c, false); !s) state.SkipWithError(s.message().c_str());
  }
}

BENCHMARK(BM_BrowserOpenToLastRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserOpenToLastRowOrdered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLastRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerOpenToLastRow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DesignerAddField)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
