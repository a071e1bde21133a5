// Compiled filters and index keys over 1,000,000 in-memory rows, against a
// hand-written loop doing the same comparison on the same rows.
// Prints ns per row (counter ns/row) and, for the filter, the hand loop's
// ns per row and the ratio of the two.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/expr/expression.h"

namespace {

using namespace tabula;
using namespace tabula::expr;

// The strings are kept at the fixed widths that RowAreas declares for these fields, 10 and 8
// bytes, so a change of width here must be made in kFields too.
struct Row {
  std::string name;  // 10 characters, blank-padded as a table stores it
  std::string city;  // 8 characters
  double amount;
  Date born;
};

constexpr std::size_t kRows = 1000000;

// The rows are built on the first call and shared by all later ones. The fixed seed 7 makes the
// generator give the same sequence in each run, so hit counts can be compared between runs.
const std::vector<Row>& rows() {
  static const std::vector<Row> data = [] {
    const char* names[] = {"Smith", "Jones", "Hansen", "Olsen", "Berg", "Nilsen", "Dahl"};
    const char* cities[] = {"Oslo", "Bergen", "Trondheim", "Tromsø", "Stavanger", "Bodø"};
    std::vector<Row> v;
    v.reserve(kRows);
    std::mt19937 next(7);
    for (std::size_t i = 0; i < kRows; ++i) {
      Row r;
      r.name = names[next() % 7];
      r.name.resize(10, ' ');
      r.city = cities[next() % 6];
      // resize counts bytes and cuts as well as pads: "Oslo" gains four blanks, while "Trondheim"
      // loses its last letter to fit 8.
      r.city.resize(8, ' ');
      // Amounts run from 0.00 to 999.99 in steps of a cent. A draw of 50001 gives 500.01 and
      // passes the filter's test; 50000 gives 500.00 and does not.
      r.amount = static_cast<double>(next() % 100000) / 100.0;
      // Days stop at 28, so each combination is a valid date in any month, February included.
      r.born = dateFromYmd(1950 + static_cast<int>(next() % 50), 1 + static_cast<int>(next() % 12),
                           1 + static_cast<int>(next() % 28));
      v.push_back(std::move(r));
    }
    return v;
  }();
  return data;
}

// One work area over rows(): name, city, amount, born.
class RowAreas : public WorkAreas {
 public:
  // Zero-based row that readField, recno and eof refer to. The benchmark loops set it before each
  // evaluation and keep it below kRows, since readField does no range check.
  std::size_t current = 0;
  // Holding the pointer spares each field read a call to rows(). It stays valid because the vector
  // is never changed once built.
  const Row* data = rows().data();

  int areaOf(std::string_view alias) const override { return alias == "people" ? 1 : 0; }
  int currentArea() const override { return 1; }
  // The match is case-sensitive, so expressions here must spell field names in lower case. The
  // position in kFields becomes FieldRef::field, which readField switches on, so the two orders
  // must agree.
  std::optional<FieldRef> resolveField(int area, std::string_view name) const override {
    static const struct {
      const char* name;
      ValueType type;
      int width;
    } kFields[] = {{"name", ValueType::Character, 10},
                   {"city", ValueType::Character, 8},
                   {"amount", ValueType::Numeric, 10},
                   {"born", ValueType::Date, 8}};
    for (int i = 0; i < 4; ++i) {
      if (name == kFields[i].name) {
        FieldRef r;
        r.area = 1;
        r.field = i;
        r.type = kFields[i].type;
        r.width = kFields[i].width;
        r.decimals = i == 2 ? 2 : 0;
        return r;
      }
    }
    return std::nullopt;
  }
  // Only the member of out that fits the field's type is set. Index 3, like any index not listed,
  // reads the date.
  Status readField(const FieldRef& ref, FieldView& out) override {
    const Row& r = data[current];
    switch (ref.field) {
      case 0: out.text = r.name; break;
      case 1: out.text = r.city; break;
      case 2: out.number = r.amount; break;
      default: out.date = r.born; break;
    }
    return Status::ok();
  }
  // Record numbers start at 1, so row 0 is record 1.
  std::int64_t recno(int) const override { return static_cast<std::int64_t>(current + 1); }
  std::int64_t reccount(int) const override { return kRows; }
  bool deleted(int) const override { return false; }
  bool eof(int) const override { return current >= kRows; }
  bool bof(int) const override { return false; }
  bool found(int) const override { return false; }
  std::string alias(int) const override { return "PEOPLE"; }
  std::string dbf(int) const override { return ""; }
  std::string field(int, int) const override { return ""; }
  int fcount(int) const override { return 4; }
  int fsize(std::string_view, int) const override { return 0; }
  std::string tag(int, int) const override { return ""; }
  std::string key(int, int) const override { return ""; }
  std::string order(int) const override { return ""; }
  int tagCount(int) const override { return 0; }
  int select(int) const override { return 1; }
  int unusedArea() const override { return 2; }
  bool used(int area) const override { return area <= 1; }
  std::string filter(int) const override { return ""; }
};

// The same test written by hand: exact off, so "Oslo" matches a city that
// begins with it.
std::size_t handFilter() {
  std::size_t hits = 0;
  for (const Row& r : rows()) {
    // The length test must come first, as memcmp reads four bytes. About one row in six is Oslo
    // and half of those exceed 500, so roughly 83,000 hits are expected.
    if (r.city.size() >= 4 && std::memcmp(r.city.data(), "Oslo", 4) == 0 && r.amount > 500) {
      ++hits;
    }
  }
  return hits;
}

double secondsOf(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_Filter(benchmark::State& state) {
  EnvironmentGuard guard;
  // This gives the compiled filter the prefix rule that handFilter has built in; the two counts
  // are compared below.
  Environment::current().exact = false;
  rows();
  RowAreas areas;
  EvalContext ctx{&areas, nullptr};
  auto filter = compileExpression("city = \"Oslo\" .AND. amount > 500", ctx);
  if (!filter) {
    state.SkipWithError(filter.status().message().c_str());
    return;
  }
  double compiledSeconds = 0;
  double handSeconds = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Reset on each pass, so that hits covers one scan and can be compared with handHits; a
    // running total would differ from the second pass on.
    hits = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
      areas.current = i;
      auto r = filter->evaluateCondition(ctx);
      // A row whose evaluation fails counts as a miss.
      hits += r.isOk() && r.value() ? 1 : 0;
    }
    auto t1 = std::chrono::steady_clock::now();
    std::size_t handHits = handFilter();
    benchmark::DoNotOptimize(handHits);
    auto t2 = std::chrono::steady_clock::now();
    if (handHits != hits) state.SkipWithError("the compiled filter and the hand loop disagree");
    compiledSeconds += secondsOf(t1 - t0);
    handSeconds += secondsOf(t2 - t1);
    // Only the compiled scan is reported as the iteration's time. The hand loop runs in the same
    // iteration but is left out, which works because the benchmark is registered with
    // UseManualTime.
    state.SetIterationTime(secondsOf(t1 - t0));
  }
  double n = static_cast<double>(state.iterations()) * kRows;
  // Total seconds over total rows: 0.05 s for one pass of 1,000,000 rows gives 50 ns.
  state.counters["ns/row"] = compiledSeconds * 1e9 / n;
  state.counters["hand ns/row"] = handSeconds * 1e9 / n;
  state.counters["ratio"] = compiledSeconds / handSeconds;
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_Filter)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Key(benchmark::State& state) {
  rows();
  RowAreas areas;
  EvalContext ctx{&areas, nullptr};
  auto key = compileExpression("UPPER(name) + DTOS(born)", ctx);
  if (!key) {
    state.SkipWithError(key.status().message().c_str());
    return;
  }
  // One string serves all rows, so its storage can be reused instead of being allocated for each
  // key.
  std::string out;
  std::size_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kRows; ++i) {
      areas.current = i;
      (void)key->evaluateText(ctx, out);
      // Summing the lengths gives each key a visible use, and DoNotOptimize after the loop keeps
      // the sum alive.
      bytes += out.size();
    }
    seconds += secondsOf(std::chrono::steady_clock::now() - t0);
  }
  benchmark::DoNotOptimize(bytes);
  state.counters["ns/row"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * kRows);
  state.counters["key width"] = key->keyWidth();
}
BENCHMARK(BM_Key)->Unit(benchmark::kMillisecond);

// Measures compilation alone: no row is evaluated. The work area is there so that city, amount and
// name can be resolved to fields, and creating it before the loop keeps row generation out of the
// timing.
void BM_Compile(benchmark::State& state) {
  RowAreas areas;
  EvalContext ctx{&areas, nullptr};
  for (auto _ : state) {
    auto e = compileExpression("city = \"Oslo\" .AND. amount > 500 .OR. UPPER(name) = \"SMITH\"",
                               ctx);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_Compile);

}  // namespace
