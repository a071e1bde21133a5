// A 1,000,000-row SELECT from PostgreSQL as the SQL command window runs it
// (the interruptible fetch into its result cursor, polled with the message
// line and the keyboard) beside the layer's bare fetch of the same rows (the
// statement executed, each block of rows dropped). Needs the test servers:
// scripts/test-servers.sh start, then source build/test-servers.env.
// QM_BENCH_ROWS overrides the row count: 10000000 gives the large-table
// figures (the table takes about half a minute to make).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "browse/interruptible_fetch.h"
#include "support/scripted_desktop.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/cursor_sink.h"

namespace {

using namespace tabula;
using tabula::odbc::Connection;

// atol gives 0 for text that is not a number, so an unset variable, "abc", "0" and "-5" all fall
// back to 1000000, while "250000" gives 250000.
long rowCount() {
  const char* e = std::getenv("QM_BENCH_ROWS");
  return e && std::atol(e) > 0 ? std::atol(e) : 1000000;
}

// An unset variable becomes an empty string, which lets connect test unset and empty together.
std::string pgString() {
  const char* cs = std::getenv("QM_TEST_PG_CONNSTR");
  return cs ? cs : "";
}

// Both benchmarks send this same text, so the server's sort is part of each and the ratio compares
// equal results.
const std::string kQuery = "SELECT id, name, amount, seen FROM qm_browse_bench ORDER BY id";

// Drops the rows: the cost of the fetch itself.
class CountingSink final : public odbc::RowSink {
 public:
  Status begin(const std::vector<odbc::ResultColumn>&) override { return Status::ok(); }
  // Called once per block; rows is the number of rows in it, not of cells, so the sum is the row
  // total. DoNotOptimize keeps the compiler from discarding the fetched cells.
  Status append(std::vector<Value>& cells, std::size_t rows) override {
    m_rows += rows;
    benchmark::DoNotOptimize(cells.data());
    return Status::ok();
  }
  std::size_t rows() const { return m_rows; }

 private:
  std::size_t m_rows = 0;
};

// Opens a new connection for the caller to own, and on first success builds the test table. A null
// return means the benchmark was already marked as skipped, so callers just leave.
std::unique_ptr<Connection> connect(benchmark::State& state) {
  const std::string cs = pgString();
  if (cs.empty()) {
    state.SkipWithError("QM_TEST_PG_CONNSTR is not set: start scripts/test-servers.sh and source build/test-servers.env");
    return nullptr;
  }
  auto c = Connection::openConnectString(cs);
  if (!c) {
    state.SkipWithError(c.status().message().c_str());
    return nullptr;
  }
  static bool made = false;
  if (!made) {
    CountingSink none;
    // Dropping the table first lets a changed row count take effect on the next run. Row g =
    // 123456 gets the amount 23456 / 100.0 = 234.56 and a time 123456 seconds after the start of
    // 2020.
    const std::string make =
        "DROP TABLE IF EXISTS qm_browse_bench; CREATE TABLE qm_browse_bench AS SELECT g AS id, "
        "'customer name ' || g AS name, (g % 100000) / 100.0 AS amount, "
        "TIMESTAMP '2020-01-01' + g * INTERVAL '1 second' AS seen FROM generate_series(1, " +
        std::to_string(rowCount()) + ") g";
    if (auto r = (*c)->execute(make, none); !r) {
      state.SkipWithError(r.status().message().c_str());
      return nullptr;
    }
    // Set only after the statement succeeded, so a failed attempt is repeated by the next
    // benchmark.
    made = true;
  }
  return std::move(c.value());
}

// Carries the bare time over to the second benchmark; it stays 0 if the bare fetch was not timed
// in this process, for example when a filter left it out.
double g_bareSeconds = 0;

void BM_PostgresBareFetch(benchmark::State& state) {
  auto c = connect(state);
  if (!c) return;
  for (auto _ : state) {
    CountingSink sink;
    // Connecting and building the table are already done, so the clock covers only the query and
    // its fetch.
    auto start = std::chrono::steady_clock::now();
    auto r = c->execute(kQuery, sink);
    g_bareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) {
      state.SkipWithError(r.status().message().c_str());
      return;
    }
    std::printf("bare fetch: %zu rows in %.3f s\n", sink.rows(), g_bareSeconds);
    state.counters["seconds"] = g_bareSeconds;
  }
}

void BM_PostgresSelectIntoBrowse(benchmark::State& state) {
  auto c = connect(state);
  if (!c) return;
  testsupport::ScriptedDesktop desk;
  for (auto _ : state) {
    // Prepared before the clock starts; the measured span is interruptibleFetch filling the sink.
    auto query = c->prepare(kQuery);
    if (!query) {
      state.SkipWithError(query.status().message().c_str());
      return;
    }
    odbc::CursorSink sink;
    browse::FetchOptions options;
    options.caption = "Execute SQL Command";
    auto start = std::chrono::steady_clock::now();
    browse::FetchOutcome fetched = browse::interruptibleFetch(*c, **query, sink, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!fetched.outcome) {
      state.SkipWithError(fetched.outcome.status().message().c_str());
      return;
    }
    // Taken after the time is recorded, so handing over the cursor and counting its rows cost
    // nothing in the result. A null cursor is reported as 0 rows.
    auto cursor = sink.takeCursor();
    const std::uint64_t rows = cursor ? cursor->recordCount() : 0;
    std::printf("into the browse cursor: %llu rows in %.3f s", static_cast<unsigned long long>(rows), seconds);
    // Without a bare time the ratio is left out, which avoids a division by zero; 3.0 s against
    // 2.0 s prints 1.50.
    if (g_bareSeconds > 0) std::printf(", %.2f times the bare fetch", seconds / g_bareSeconds);
    std::printf("\n");
    state.counters["seconds"] = seconds;
    if (g_bareSeconds > 0) state.counters["ratio_to_bare"] = seconds / g_bareSeconds;
  }
}

// Esc pressed during the fetch and the question answered Yes at once: the
// time from the answer to the fetch's return (the statement cancelled, the
// cursor closed), beside the rows fetched by then. Case 0 presses Esc while
// the rows arrive (1.5 s after the first), case 1 while the server is still
// sorting them (0.2 s after the start, before the first row), case 2 once
// 80 % of the rows are in (on 10,000,000 rows the cursor has moved to its
// temporary file by then).
void BM_PostgresEscStopsTheFetch(benchmark::State& state) {
  auto c = connect(state);
  if (!c) return;
  const int when = static_cast<int>(state.range(0));
  const auto late = static_cast<std::size_t>(rowCount()) / 10 * 8;
  for (auto _ : state) {
    testsupport::ScriptedDesktop desk;
    auto query = c->prepare(kQuery);
    if (!query) {
      state.SkipWithError(query.status().message().c_str());
      return;
    }
    odbc::Query* running = query->get();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::time_point firstRow{}, answered{};
    bool pressed = false;
    std::size_t rowsAtEsc = 0;
    desk.onPoll = [&] {
      const auto now = Clock::now();
      if (firstRow == Clock::time_point{} && running->rowsFetched() > 0) firstRow = now;
      const bool due = when == 0   ? firstRow != Clock::time_point{} && now - firstRow > std::chrono::milliseconds(1500)
                       : when == 1 ? now - start > std::chrono::milliseconds(200)
                                   : running->rowsFetched() >= late;
      if (!pressed && due) {
        pressed = true;
        desk.pressKey(shell::PolledKey::Escape);
      }
    };
    desk.onMessage = [&](const shell::MessageBoxSpec&) {
      rowsAtEsc = running->rowsFetched();
      answered = Clock::now();
    };
    desk.answer(shell::MessageAnswer::Yes);
    odbc::CursorSink sink;
    browse::FetchOptions options;
    options.caption = "Execute SQL Command";
    browse::FetchOutcome fetched = browse::interruptibleFetch(*c, **query, sink, options);
    const auto end = Clock::now();
    if (!fetched.interrupted) {
      state.SkipWithError("the fetch ended before Esc was pressed (use more rows)");
      return;
    }
    const double stop = std::chrono::duration<double>(end - answered).count();
    auto cursor = sink.takeCursor();
    const bool onDisk = cursor && (!cursor->tablePath().empty() || !cursor->memoPath().empty());
    std::printf("Esc %s: %zu rows fetched when it was answered%s; the fetch stopped %.3f s after the answer "
                "(target: within 1 s)\n",
                when == 0 ? "while the rows arrive" : when == 1 ? "while the server sorts" : "with 80 % of the rows in",
                rowsAtEsc, onDisk ? " (the cursor in its temporary file)" : "", stop);
    state.counters["stop_seconds"] = stop;
  }
}

// Registered first so that its time is ready for the ratio below. Real time is used because
// waiting for the server hardly shows in CPU time.
BENCHMARK(BM_PostgresBareFetch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresSelectIntoBrowse)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_PostgresEscStopsTheFetch)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
