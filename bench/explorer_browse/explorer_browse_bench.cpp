// The remote table browse of a 1,000,000-row PostgreSQL table (count, the
// question answered Yes, the interruptible fetch into CurSQLbrowse, the form
// shown and closed) beside the layer's bare fetch of the same rows (each
// block dropped), and the growth of the peak resident memory of each beside
// the table's size on the server. Both run twice: on the connection string as
// given (the layer adds its streaming options, UseDeclareFetch=1;Fetch=1000,
// when it connects) and with the driver's cursor option written out
// (UseDeclareFetch=1;Fetch=10000). The peak is measured per case: the
// resident high-water mark is reset before each (Linux clear_refs). Needs the
// test servers: scripts/test-servers.sh start, then source
// build/test-servers.env. QM_BENCH_ROWS overrides the row count: with
// 10000000 (the table takes about half a minute to make) the browse cursor
// moves to its temporary file part way, and the program's peak (/usr/bin/time
// -v) stays near the cursor's 512 MB threshold.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "explorer/table_browse.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/handles.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace tabula;

long rowCount() {
  const char* e = std::getenv("QM_BENCH_ROWS");
  return e && std::atol(e) > 0 ? std::atol(e) : 1000000;
}

const char* kTable = "qm_explorer_bench";

class CountingSink final : public odbc::RowSink {
 public:
  Status begin(const std::vector<odbc::ResultColumn>&) override { return Status::ok(); }
  Status append(std::vector<Value>& cells, std::size_t rows) override {
    m_rows += rows;
    benchmark::DoNotOptimize(cells.data());
    return Status::ok();
  }
  std::size_t rows() const { return m_rows; }

 private:
  std::size_t m_rows = 0;
};

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, k.size(), k) == 0) return std::atol(line.c_str() + k.size());
  return 0;
}
// Resets the resident high-water mark to what is resident now, after giving
// freed memory back, and returns that.
long resetPeakKb() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusKb("VmRSS");
}
long peakKb() { return statusKb("VmHWM"); }

struct Case {
  const char* label;
  const char* option;  // appended to the connection string
  int handle = 0;
  double bareSeconds = 0;
  double bareMb = 0;
};
Case g_cases[] = {{"as given", ""}, {"cursor option", ";UseDeclareFetch=1;Fetch=10000"}};
double g_tableBytes = 0;
bool g_made = false;

bool connect(benchmark::State& state, Case& k) {
  if (k.handle) return true;
  const char* cs = std::getenv("QM_TEST_PG_CONNSTR");
  if (!cs || !*cs) {
    state.SkipWithError("QM_TEST_PG_CONNSTR is not set: start scripts/test-servers.sh and source build/test-servers.env");
    return false;
  }
  auto c = odbc::Connection::openConnectString(std::string(cs) + k.option);
  if (!c) {
    state.SkipWithError(c.status().message().c_str());
    return false;
  }
  if (!g_made) {
    CountingSink none;
    const std::string make = std::string("DROP TABLE IF EXISTS ") + kTable + "; CREATE TABLE " + kTable +
                             " AS SELECT g AS id, 'customer name ' || g AS name, (g % 100000) / 100.0 AS amount, "
                             "TIMESTAMP '2020-01-01' + g * INTERVAL '1 second' AS seen FROM generate_series(1, " +
                             std::to_string(rowCount()) + ") g";
    if (auto r = (*c)->execute(make, none); !r) {
      state.SkipWithError(r.status().message().c_str());
      return false;
    }
    odbc::ResultSet size;
    if ((*c)->execute(std::string("select pg_relation_size('") + kTable + "')", size) && size.rowCount())
      g_tableBytes = size.value(0, 0).num();
    g_made = true;
  }
  k.handle = odbc::registerConnection(std::move(c).value());
  return true;
}

void BM_PostgresBareFetch(benchmark::State& state) {
  Case& k = g_cases[state.range(0)];
  if (!connect(state, k)) return;
  auto* c = odbc::connectionOf(k.handle);
  for (auto _ : state) {
    CountingSink sink;
    const long before = resetPeakKb();
    auto start = std::chrono::steady_clock::now();
    auto r = c->execute(std::string("Select * From ") + kTable, sink);
    k.bareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    k.bareMb = (peakKb() - before) / 1024.0;
    if (!r) {
      state.SkipWithError(r.status().message().c_str());
      return;
    }
    std::printf("bare fetch (%s): %zu rows in %.3f s; peak memory grew %.1f MB\n", k.label, sink.rows(),
                k.bareSeconds, k.bareMb);
    state.counters["seconds"] = k.bareSeconds;
  }
}

void BM_PostgresRemoteTableBrowse(benchmark::State& state) {
  Case& k = g_cases[state.range(0)];
  if (!connect(state, k)) return;
  cdx::registerCompoundIndex();
  auto& g = shell::globals();
  g.gsqlhandle = k.handle;
  g.gsqlengine = "P";
  g.gsqlenginename = "PostgreSQL";
  testsupport::ScriptedDesktop desk;
  table::WorkAreaSet areas;
  for (auto _ : state) {
    explorer::CatalogueTable t;
    t.table_name = t.catalogueName = kTable;
    std::uint64_t rows = 0;
    desk.answer(shell::MessageAnswer::Yes);  // above 30,000 rows
    desk.onForm<explorer::TableBrowse>([&](explorer::TableBrowse&) {
      if (auto* c = areas.table(explorer::kRemoteBrowseAlias)) rows = c->recordCount();
    });
    const long before = resetPeakKb();
    auto start = std::chrono::steady_clock::now();
    explorer::browsetablesql(areas, t);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double grownMb = (peakKb() - before) / 1024.0;
    std::printf("remote browse (%s): %llu rows in %.3f s", k.label, static_cast<unsigned long long>(rows), seconds);
    if (k.bareSeconds > 0) std::printf(", %.2f times the bare fetch", seconds / k.bareSeconds);
    std::printf("; peak memory grew %.1f MB (bare fetch %.1f MB), table on the server %.1f MB (%.2f times)\n",
                grownMb, k.bareMb, g_tableBytes / 1048576.0,
                g_tableBytes > 0 ? grownMb * 1048576.0 / g_tableBytes : 0.0);
    state.counters["seconds"] = seconds;
    if (k.bareSeconds > 0) state.counters["ratio_to_bare"] = seconds / k.bareSeconds;
    if (!desk.messages.empty() && desk.lastMessage().find("continue processing") == std::string::npos)
      std::printf("message: %s\n", desk.lastMessage().c_str());
  }
}

BENCHMARK(BM_PostgresBareFetch)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresRemoteTableBrowse)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresBareFetch)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresRemoteTableBrowse)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
