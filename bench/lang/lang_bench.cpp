// A loop of 10,000,000 passes with an assignment and an IF, as a program of
// the command language and, beside it in the same run, as the same loop in
// python3 on this machine. Prints the time of each (ms) and ns per pass.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/runner.h"
#include "tabula/table/work_areas.h"

namespace {

constexpr long kPasses = 10000000;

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

const char* kPython =
    "i = 0\n"
    "x = 0\n"
    "while i < 10000000:\n"
    "    i = i + 1\n"
    "    if i % 2 == 0:\n"
    "        x = x + 1\n"
    "print(x)\n";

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
    if (out != "   5000000\n") state.SkipWithError(("wrong output: " + out).c_str());
  }
  state.counters["ns/pass"] = benchmark::Counter(static_cast<double>(kPasses) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LangLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    int rc = pclose(p);
    auto end = std::chrono::steady_clock::now();
    if (rc != 0 || std::string(buf, n) != "5000000\n") {
      state.SkipWithError("python3 failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::remove(path.c_str());
  state.counters["ns/pass"] = benchmark::Counter(static_cast<double>(kPasses) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Python3Loop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
