// The browse grid on a 1,000,000-row cursor with flagged rows hidden (the
// default), each beside a bare loop over the same cursor's records:
//   first paint   a fresh model: its row count and the cells of the first
//                 40 rows, as the first paint of the grid reads them
//   jump to end   a fresh model: the row count and the last 40 rows
//   delete all    Delete with the scope All while the grid is shown (its
//                 visible-row map built), against flagging every record by hand
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browse/browse_grid.h"
#include "browse/qt/browse_grid_view.h"
#include "tabula/core/environment.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace tabula;
using namespace tabula::table;

const int kRows = [] {
  const char* e = std::getenv("QM_BENCH_ROWS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 1000000;
}();
constexpr int kPageRows = 40;

Table& cursor() {
  static std::unique_ptr<Table> t = [] {
    Environment::current().deleted = true;
    auto c = Table::cursor({makeField("ID", FieldType::Integer), makeField("NAME", FieldType::Character, 20),
                            makeField("AMOUNT", FieldType::Numeric, 10, 2), makeField("PRICE", FieldType::Double, 8)});
    for (int i = 1; i <= kRows; ++i)
      (void)(*c)->appendRow({Value::integer(i), Value::character("name " + std::to_string(i)),
                             Value::number(i * 0.5), Value::number(i + 0.25)});
    return std::move(c).value();
  }();
  return *t;
}

void paint(browse::qt::BrowseGridModel& model, int first) {
  for (int r = first; r < first + kPageRows; ++r)
    for (int c = 0; c < model.columnCount(); ++c) benchmark::DoNotOptimize(model.data(model.index(r, c), Qt::DisplayRole));
}

// A fresh grid each time: the table's visible-row map is dropped first
// (a filter set and cleared), as after opening the browse.
void dropVisibleMap(Table& t) { t.setFilter(std::nullopt, expr::EvalContext{}); }

void BM_GridFirstPaint(benchmark::State& state) {
  Table& t = cursor();
  for (auto _ : state) {
    dropVisibleMap(t);
    browse::BrowseGrid grid(t, false);
    browse::qt::BrowseGridModel model(grid);
    benchmark::DoNotOptimize(model.rowCount());
    paint(model, 0);
  }
}
BENCHMARK(BM_GridFirstPaint)->Unit(benchmark::kMillisecond);

void BM_GridJumpToLastRow(benchmark::State& state) {
  Table& t = cursor();
  for (auto _ : state) {
    dropVisibleMap(t);
    browse::BrowseGrid grid(t, false);
    browse::qt::BrowseGridModel model(grid);
    const int rows = model.rowCount();
    paint(model, rows - kPageRows);
    grid.setCurrentRow(static_cast<std::uint64_t>(rows - 1));
  }
}
BENCHMARK(BM_GridJumpToLastRow)->Unit(benchmark::kMillisecond);

// Peer of both: the bytes of 40 records read by hand.
void BM_PeerReadFortyRecords(benchmark::State& state) {
  Table& t = cursor();
  for (auto _ : state)
    for (RecordNumber r = static_cast<RecordNumber>(kRows - kPageRows + 1); r <= static_cast<RecordNumber>(kRows); ++r)
      benchmark::DoNotOptimize(t.record(r));
}
BENCHMARK(BM_PeerReadFortyRecords)->Unit(benchmark::kMillisecond);

void BM_DeleteAllWithGridShown(benchmark::State& state) {
  Table& t = cursor();
  WorkAreaSet areas;
  for (auto _ : state) {
    state.PauseTiming();
    Environment::current().deleted = false;
    for (RecordNumber r = 1; r <= static_cast<RecordNumber>(kRows); ++r) (void)t.setDeleted(r, false);
    Environment::current().deleted = true;
    browse::BrowseGrid grid(t, false);
    benchmark::DoNotOptimize(grid.rowCount());  // the grid is shown: its map is built
    benchmark::DoNotOptimize(grid.text(static_cast<std::uint64_t>(kRows - 1), 1));
    auto ctx = areas.context();
    state.ResumeTiming();
    Scope all;
    auto n = t.deleteRows(all, ctx);
    benchmark::DoNotOptimize(n);
    grid.refresh();
    benchmark::DoNotOptimize(grid.rowCount());
  }
  Environment::current().deleted = false;
  for (RecordNumber r = 1; r <= static_cast<RecordNumber>(kRows); ++r) (void)t.setDeleted(r, false);
  Environment::current().deleted = true;
}
BENCHMARK(BM_DeleteAllWithGridShown)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peer: the deletion byte of every record of a plain buffer of the same size.
void BM_PeerFlagEveryRecord(benchmark::State& state) {
  Table& t = cursor();
  std::vector<char> bytes(static_cast<std::size_t>(kRows) * static_cast<std::size_t>(t.recordLength()), ' ');
  for (auto _ : state) {
    for (std::size_t i = 0; i < bytes.size(); i += static_cast<std::size_t>(t.recordLength())) bytes[i] = '*';
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PeerFlagEveryRecord)->Unit(benchmark::kMillisecond);

}  // namespace
