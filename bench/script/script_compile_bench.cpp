// Compile time of a long script: 10,000 lines of every kind of command,
// continuation lines and comments. Should stay far below one second.

#include <benchmark/benchmark.h>

#include <string>

#include "script/script_compiler.h"

namespace {

// Builds a script in memory and times compileScriptText on it, then does the same with text made
// only of unrecognised lines. Both texts are built before timing starts, and every iteration
// compiles into a fresh ScriptRun, so entries from one pass do not pile up in the next.
std::string makeScript(int lineCount) {
  static const char* kLines[] = {
      "@OPEN sales DSN=Sales;UID=report;PWD=secret;",
      "* refresh the summary",
      "@SQLEXEC select c.name, sum(o.total) as total",
      "   from customers c join orders o on o.customer = c.id",
      "   group by c.name   && per customer",
      "@SQLSETPROP querytimeout 30",
      "@COPY TO CSV out\\summary.csv",
      "@SET DATE TO GERMAN",
      "@ONERROR Summary failed ENDRUN PLAY alarm.wav",
      "@MESSAGEBOX Summary written PLAY done.wav",
      "@SLEEP 5",
      "@SQLTABLES ROWS",
      "@EXECUTE notepad.exe USING out\\summary.csv",
      "@CLOSE ALL",
  };
  std::string text;
  for (int i = 0; i < lineCount; ++i) {
    // The 14 lines repeat in order: 10,000 lines make 714 full rounds and 4 more, so the text ends
    // inside the @SQLEXEC statement.
    text += kLines[i % (sizeof(kLines) / sizeof(kLines[0]))];
    text += "\r\n";
  }
  return text;
}

void BM_Compile10000Lines(benchmark::State& state) {
  const std::string text = makeScript(static_cast<int>(state.range(0)));
  std::size_t rows = 0;
  for (auto _ : state) {
    script::ScriptRun run;
    script::compileScriptText(run, text);
    rows = run.CurExecCommands.size();
    benchmark::DoNotOptimize(run.cerrorstring);
  }
  // The rate multiplies the line count by the iterations and divides by time: 10,000 lines in 20
  // ms show as 500,000.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Compile10000Lines)->Arg(10000)->Unit(benchmark::kMillisecond);

// The worst case for the error text: every line an error entry.
void BM_Compile10000ErrorLines(benchmark::State& state) {
  std::string text;
  // Lines end in a bare carriage return here, not the CR LF pair of makeScript.
  for (int i = 0; i < state.range(0); ++i) text += "this is not a command\r";
  for (auto _ : state) {
    script::ScriptRun run;
    script::compileScriptText(run, text);
    benchmark::DoNotOptimize(run.cerrorstring);
  }
}
BENCHMARK(BM_Compile10000ErrorLines)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
