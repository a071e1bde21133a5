// The remote table browse of a 1,000,000-row PostgreSQL table (count, the
// question answered Yes, the interruptible fetch into CurSQLbrowse, the form
// shown and closed) beside the layer's bare fetch of the same rows (each
// block dropped), and the browse's growth of the peak resident memory beside
// the table's size on the server. Needs the test servers: scripts/test-servers.sh
// start, then source build/test-servers.env. QM_BENCH_ROWS overrides the row count.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int g_handle = 0;
double g_bareSeconds = 0;
double g_tableBytes = 0;

bool connect(benchmark::State& state) {
  if (g_handle) return true;
  const char* cs = std::getenv("QM_TEST_PG_CONNSTR");
  if (!cs || !*cs) {
    state.SkipWithError("QM_TEST_PG_CONNSTR is not set: start scripts/test-servers.sh and source build/test-servers.env");
    return false;
  }
  auto c = odbc::Connection::openConnectString(cs);
  if (!c) {
    state.SkipWithError(c.status().message().c_str());
    return false;
  }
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
  g_handle = odbc::registerConnection(std::move(c).value());
  return true;
}

void BM_PostgresBareFetch(benchmark::State& state) {
  if (!connect(state)) return;
  auto* c = odbc::connectionOf(g_handle);
  for (auto _ : state) {
    CountingSink sink;
    auto start = std::chrono::steady_clock::now();
    auto r = c->execute(std::string("Select * From ") + kTable, sink);
    g_bareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) {
      state.SkipWithError(r.status().message().c_str());
      return;
    }
    std::printf("bare fetch: %zu rows in %.3f s\n", sink.rows(), g_bareSeconds);
    state.counters["seconds"] = g_bareSeconds;
  }
}

void BM_PostgresRemoteTableBrowse(benchmark::State& state) {
  if (!connect(state)) return;
  cdx::registerCompoundIndex();
  auto& g = shell::globals();
  g.gsqlhandle = g_handle;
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
    const long before = peakKb();
    auto start = std::chrono::steady_clock::now();
    explorer::browsetablesql(areas, t);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double grownMb = (peakKb() - before) / 1024.0;
    std::printf("remote browse: %llu rows in %.3f s", static_cast<unsigned long long>(rows), seconds);
    if (g_bareSeconds > 0) std::printf(", %.2f times the bare fetch", seconds / g_bareSeconds);
    std::printf("; peak memory grew %.1f MB, table on the server %.1f MB (%.2f times)\n", grownMb,
                g_tableBytes / 1048576.0, g_tableBytes > 0 ? grownMb * 1048576.0 / g_tableBytes : 0.0);
    state.counters["seconds"] = seconds;
    if (g_bareSeconds > 0) state.counters["ratio_to_bare"] = seconds / g_bareSeconds;
    if (!desk.messages.empty()) std::printf("message: %s\n", desk.lastMessage().c_str());
  }
}

BENCHMARK(BM_PostgresBareFetch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresRemoteTableBrowse)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
