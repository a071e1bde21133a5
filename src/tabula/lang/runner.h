#pragma once
// Runner: carries out a compiled program over the session: the work areas,
// the memory variables and the environment's switches.
//
//   lang::Runner runner(table::defaultWorkAreas(), expr::MemoryVariables::current());
//   runner.setOutput([](std::string_view s) { std::cout << s; });
//   runner.setErrorHook([](int line, const std::string& m) { ... });
//   runner.run(*program);
//
// A run-time error goes to the ON ERROR command when one is set (ERROR(),
// MESSAGE() and LINENO() tell about it), else to the error hook; the run
// goes on with the next statement. An error in the header of a loop or
// branch leaves that structure. The poll is asked before each statement;
// when it answers true the run stops.
// Procedures are called by DO and, as user functions, from expressions;
// calls nest kMaxDepth deep at most ("DO nesting is too deep.").
// Thread-safety: single-threaded.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/expr/expression.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"

namespace tabula::table {
class WorkAreaSet;
class Table;
}

namespace tabula::lang {

class Runner final : private expr::HostFunctions {
 public:
  static constexpr int kMaxDepth = 128;

  using Output = std::function<void(std::string_view text)>;
  using ErrorHook = std::function<void(int line, const std::string& message)>;
  using Poll = std::function<bool()>;

  Runner(table::WorkAreaSet& areas, expr::MemoryVariables& variables);
  ~Runner() override;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  void setOutput(Output output) { m_output = std::move(output); }
  void setErrorHook(ErrorHook hook) { m_errorHook = std::move(hook); }
  void setPoll(Poll poll) { m_poll = std::move(poll); }

  // Runs `program` (which must have compiled without errors). Cancelled
  // when the poll stopped it; otherwise OK, errors or not.
  Status run(const CompiledProgram& program);
  // Run-time errors sent to the hook so far.
  int errorCount() const { return m_errorCount; }

 private:
  struct LoopState;
  struct Frame;

  // HostFunctions
  int findFunction(std::string_view upperName) const override;
  Result<Value> callFunction(int id, std::vector<Value>& args) override;

  void execute(const CompiledProgram& program, int start, Frame& frame);
  // Runs one statement; returns the index of the next, or -1 to return.
  Result<int> step(const CompiledProgram& program, int pc, Frame& frame);
  void fail(int line, const Status& s);

  Result<const expr::CompiledExpression*> compiled(const Expr& e);
  Result<Value> eval(const Expr& e);
  Result<bool> condition(const Expr& e);
  Result<double> number(const Expr& e);
  Result<std::string> expandMacros(std::string_view text);
  Result<std::string> nameOf(const NameArg& n);
  Status assign(const Target& t, Value v);

  Result<int> areaOf(const Statement& st);
  Result<table::Table*> tableOf(const Statement& st);
  Result<Value> call(const std::string& name, std::vector<Value> args, const std::vector<std::string>& refs);

  Status print(const Statement& st);
  Status declare(const Statement& st);
  Status use(const Statement& st);
  Status select(const Statement& st);
  Status go(const Statement& st);
  Status skip(const Statement& st);
  Status locate(const Statement& st);
  Status seek(const Statement& st);
  Status setFilter(const Statement& st);
  Status setOrder(const Statement& st);
  Status replace(const Statement& st);
  Status deleteOrRecall(const Statement& st, bool recall);
  Status countOrSum(const Statement& st, bool sum);
  Status list(const Statement& st);
  Status setSwitch(const Statement& st);
  Status indexOn(const Statement& st);
  Status onError(const Statement& st);
  Status doStatement(const Statement& st);
  Status parameters(const Statement& st, Frame& frame);
  Status macroStatement(const Statement& st, Frame& frame);
  // SCAN: moves to the first row from the current one that the scope takes;
  // false at the end of it.
  Result<bool> scanNext(const Statement& header, LoopState& loop, bool first);

  struct ScopeParts;
  Status scopeOf(const ScopeSpec& spec, ScopeParts& out, bool defaultAll);

  void write(std::string_view text);
  void endLine();

  table::WorkAreaSet& m_areas;
  expr::MemoryVariables& m_variables;
  expr::EvalContext m_context;
  Output m_output;
  ErrorHook m_errorHook;
  Poll m_poll;

  const CompiledProgram* m_root = nullptr;
  std::vector<std::string> m_procedureNames;  // host function ids 3...
  std::uint64_t m_epoch = 1;                   // bumped when names may bind elsewhere
  bool m_compiling = false;
  bool m_stopped = false;
  bool m_tooDeep = false;  // unwinding calls nested past kMaxDepth
  bool m_lineOpen = false;
  int m_depth = 0;
  int m_line = 0;
  int m_errorCount = 0;

  struct LastError {
    int number = 0;
    std::string message;
    int line = 0;
  } m_lastError;
  std::string m_onErrorText;
  std::unique_ptr<CompiledProgram> m_onError;
  bool m_inHandler = false;
  std::map<std::string, std::unique_ptr<CompiledProgram>, std::less<>> m_macroStatements;
  // LOCATE's condition per work area, for CONTINUE.
  std::map<int, Expr> m_locate;
};

// The text ? shows for a value: numbers right-aligned in ten places (more
// when they need them), dates by the date format, .T./.F., .NULL..
std::string printText(const Value& value);

}  // namespace tabula::lang
