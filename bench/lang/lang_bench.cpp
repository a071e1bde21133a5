// A loop of 10,000,000 passes with an assignment and an IF, as a program of
// the command language and, beside it in the same run, as the same loop in
// python3 on this machine. Prints the time of each (ms) and ns per pass.
// Then SCAN ... REPLACE amount WITH amount * 1.1 ... ENDSCAN over 1,000,000
// rows beside the engine's own replaceRows over the same rows. Then a SCAN
// of a parent of 100,000 rows related to a child of 1,000,000 by an indexed
// key, with a field of the child in the FOR.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tabula/core/environment.h"
#include "tabula/expr/expression.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/runner.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace {

// Used only to scale the per-pass counters. The limit is written out again in kProgram and
// kPython, so all three must change together, along with the expected output of 5000000.
constexpr long kPasses = 10000000;

// Half of the passes have an even i, so x ends at 5000000. Printing it lets the benchmark check
// that the loop really ran.
const char* kProgram =
    "i = 0\n"
    "x = 0\n"
    "DO WHILE i < 10000000\n"
    "  i = i + 1\n"
    "  IF i % 2 = 0\n"
    "    x = x + 1\n"
    "  ENDIF\n"
    "ENDDO\n"
    "? x\n";

// Statement for statement the same loop. As no function wraps it, i and x are module globals,
// which CPython accesses more slowly than locals.
const char* kPython =
    "i = 0\n"
    "x = 0\n"
    "while i < 10000000:\n"
    "    i = i + 1\n"
    "    if i % 2 == 0:\n"
    "        x = x + 1\n"
    "print(x)\n";

// Compilation happens once, before the loop, so the timing covers running the program. Each
// iteration gets new work areas and variables, so no state carries over.
void BM_LangLoop(benchmark::State& state) {
  using namespace tabula;
  auto program = lang::compileProgram(kProgram);
  if (!program->errors.empty()) {
    state.SkipWithError("the program does not compile");
    return;
  }
  for (auto _ : state) {
    table::WorkAreaSet areas;
    expr::MemoryVariables variables;
    lang::Runner runner(areas, variables);
    std::string out;
    runner.setOutput([&](std::string_view s) { out.append(s); });
    runner.setPoll([] { return false; });
    (void)runner.run(*program);
    // The number is expected right-aligned in ten columns: three blanks and seven digits, then the
    // newline.
    if (out != "   5000000\n") state.SkipWithError(("wrong output: " + out).c_str());
  }
  // A rate is passes per second, and inverting it gives seconds per pass. Three iterations taking
  // 6 s in all make 30,000,000 passes, or 2e-7 s, shown as 200n.
  state.counters["ns/pass"] = benchmark::Counter(static_cast<double>(kPasses) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LangLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

// The measured time includes starting the shell and the interpreter as well as the loop.
void BM_Python3Loop(benchmark::State& state) {
  std::string path = "/tmp/qm_bench_lang_loop.py";
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(kPython, f);
    std::fclose(f);
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    FILE* p = popen(("python3 " + path).c_str(), "r");
    if (p == nullptr) {
      state.SkipWithError("python3 cannot be started");
      return;
    }
    char buf[64] = {};
    // fread waits until the buffer is full or the pipe closes, so it lasts as long as the script.
    // The expected output is 8 bytes, well within the 63 allowed.
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    int rc = pclose(p);
    auto end = std::chrono::steady_clock::now();
    // popen can succeed even when python3 is not installed; the shell then exits with a non-zero
    // status, which is caught here.
    if (rc != 0 || std::string(buf, n) != "5000000\n") {
      state.SkipWithError("python3 failed");
      return;
    }
    // The work is done in a child process, whose CPU time is not counted as this one's, so
    // wall-clock time is supplied by hand. The ns/pass rate is based on it too.
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::remove(path.c_str());
  state.counters["ns/pass"] = benchmark::Counter(static_cast<double>(kPasses) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Python3Loop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// QM_BENCH_ROWS overrides the row count of the tables (for profiling under
// slow tools).
const int kRows = [] {
  const char* e = std::getenv("QM_BENCH_ROWS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 1000000;
}();

// A table of kRows rows (ID N(8), AMOUNT N(14, 2)) in a fresh directory.
std::string makeAmounts() {
  using namespace tabula;
  // With the process id, this counter gives each call its own directory, so iterations and
  // parallel runs do not share a table.
  static int n = 0;
  auto dir = std::filesystem::temp_directory_path() /
             ("qm_bench_lang_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "amounts.dbf").string();
  table::FieldList fields = {table::makeField("ID", table::FieldType::Numeric, 8),
                             table::makeField("AMOUNT", table::FieldType::Numeric, 14, 2)};
  auto t = table::Table::create(path, fields);
  if (!t) return {};
  // Amounts cycle through 0 to 999, so the largest after the update is 999 * 1.1 = 1098.90, which
  // fits N(14, 2).
  for (int i = 1; i <= kRows; ++i)
    if (!(*t)->appendRow({Value::number(i), Value::number(i % 1000)})) return {};
  (void)(*t)->close();
  return path;
}

void BM_LangScanReplace(benchmark::State& state) {
  using namespace tabula;
  // The closing USE without a name closes the table, so that is part of the timed run and comes
  // before the directory is removed.
  auto program = lang::compileProgram(
      "USE amounts EXCLUSIVE\nSCAN\n  REPLACE amount WITH amount * 1.1\nENDSCAN\nUSE\n");
  if (!program->errors.empty()) {
    state.SkipWithError("the program does not compile");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = makeAmounts();
    EnvironmentGuard env;
    // The program names the table without a path, so the default directory must point to the new
    // one before it runs.
    Environment::current().defaultDirectory = std::filesystem::path(path).parent_path().string();
    table::WorkAreaSet areas;
    expr::MemoryVariables variables;
    lang::Runner runner(areas, variables);
    int errors = 0;
    // The result of run is discarded, so this count is what tells a failed program from a good
    // one.
    runner.setErrorHook([&](int, const std::string&) { ++errors; });
    runner.setPoll([] { return false; });
    state.ResumeTiming();
    (void)runner.run(*program);
    state.PauseTiming();
    if (errors) state.SkipWithError("the program failed");
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    state.ResumeTiming();
  }
  state.counters["ns/row"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LangScanReplace)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening, compiling the expression, replacing and closing are all timed; building and deleting
// the table are not.
void BM_EngineReplaceRows(benchmark::State& state) {
  using namespace tabula;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = makeAmounts();
    table::WorkAreaSet areas;
    expr::MemoryVariables variables;
    table::OpenOptions options;
    options.exclusive = true;
    state.ResumeTiming();
    auto area = areas.use(path, "", options);
    table::Table* t = areas.table(*area);
    // The expression is compiled after the table is opened, because amount has to be resolved
    // against an open work area.
    expr::EvalContext ctx{&areas, &variables, nullptr};
    auto value = expr::compileExpression("amount * 1.1", ctx);
    table::Scope all;
    all.kind = table::Scope::Kind::All;
    auto r = t->replaceRows(all, ctx, t->fieldIndex("AMOUNT"), *value);
    (void)areas.closeAll();
    state.PauseTiming();
    // The returned count must equal the full table, so a partial update is not reported as a fast
    // one.
    if (!r || *r != static_cast<std::uint64_t>(kRows)) state.SkipWithError("replaceRows failed");
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    state.ResumeTiming();
  }
  state.counters["ns/row"] = benchmark::Counter(static_cast<double>(kRows) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineReplaceRows)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kParents = 100000;
constexpr int kChildren = 1000000;

// PARENT (ID N(8)) of kParents rows and CHILD (PID N(8), QTY N(6)) of
// kChildren rows, ten per parent, indexed on PID, in a fresh directory.
std::string makeRelated() {
  using namespace tabula;
  static int n = 0;
  auto dir = std::filesystem::temp_directory_path() /
             ("qm_bench_rel_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
  std::filesystem::create_directories(dir);
  auto parent = table::Table::create((dir / "parent.dbf").string(),
                                     {table::makeField("ID", table::FieldType::Numeric, 8)});
  if (!parent) return {};
  for (int i = 1; i <= kParents; ++i)
    if (!(*parent)->appendRow({Value::number(i)})) return {};
  (void)(*parent)->close();
  auto child = table::Table::create((dir / "child.dbf").string(),
                                    {table::makeField("PID", table::FieldType::Numeric, 8),
                                     table::makeField("QTY", table::FieldType::Numeric, 6)});
  if (!child) return {};
  for (int i = 0; i < kChildren; ++i)
    if (!(*child)->appendRow({Value::number(i % kParents + 1), Value::number(i % 97)})) return {};
  (void)(*child)->close();
  return dir.string();
}

// SCAN over the parent with a field of the related child in the FOR: one
// seek in the child per parent row.
void BM_LangRelationScan(benchmark::State& state) {
  using namespace tabula;
  std::string dir = makeRelated();
  if (dir.empty()) {
    state.SkipWithError("the tables could not be made");
    return;
  }
  EnvironmentGuard env;
  Environment::current().defaultDirectory = dir;
  {
    table::WorkAreaSet areas;
    expr::MemoryVariables variables;
    lang::Runner runner(areas, variables);
    auto index = lang::compileProgram("USE child EXCLUSIVE\nINDEX ON pid TAG pid\nUSE\n");
    (void)runner.run(*index);
  }
  auto program = lang::compileProgram(
      "USE child IN 2 ORDER TAG pid\nUSE parent IN 1\nSELECT parent\nSET RELATION TO id INTO child\n"
      "n = 0\nSCAN FOR child.qty > 50\n  n = n + 1\nENDSCAN\n? n\n");
  if (!program->errors.empty()) {
    state.SkipWithError("the program does not compile");
    return;
  }
  for (auto _ : state) {
    table::WorkAreaSet areas;
    expr::MemoryVariables variables;
    lang::Runner runner(areas, variables);
    std::string out;
    int errors = 0;
    runner.setOutput([&](std::string_view s) { out.append(s); });
    runner.setErrorHook([&](int, const std::string& m) {
      ++errors;
      out += m;
    });
    runner.setPoll([] { return false; });
    (void)runner.run(*program);
    if (errors) state.SkipWithError(("the program failed: " + out).c_str());
  }
  std::filesystem::remove_all(dir);
  state.counters["ns/parent"] = benchmark::Counter(static_cast<double>(kParents) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LangRelationScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
