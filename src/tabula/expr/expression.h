#pragma once
// The platform's expression language: compile once, evaluate many times.
//
//   EvalContext ctx{&areas, &variables};
//   auto filter = compileExpression("city = \"Oslo\" .AND. amount > 500", ctx);
//   if (!filter) show(filter.status().message());   // "Syntax error." etc.
//   for (each row) { auto keep = filter->evaluateCondition(ctx); ... }
//
// Compiling resolves field names to FieldRefs of the work areas (bare names
// are fields of the current area first, then memory variables), folds
// constants, checks operand types where they are known and works out the
// result type and, for index keys, the key width. It reports the first error
// found; `errorOffset` then receives its byte offset in the text.
//
// Evaluating reads the current rows through the WorkAreas and the variables
// through the MemoryVariables of the context it is given. Comparing a field
// with a constant, and AND/OR/NOT of such, allocates nothing; functions that
// build text reuse buffers held by the compiled expression, so after the
// first row they do not allocate either.
//
// The switches of Environment::current() (exact, date format, century, point,
// decimals, ...) are read on each evaluation, so a compiled expression follows
// a change of them.
//
// Errors are Status values with the platform's error number (number()) and the
// text the user sees (message()); see errors.h.
// Thread-safety: a compiled expression is used from one thread at a time
// (its text buffers are shared by its copies).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/core/value.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/expr/work_areas.h"

namespace tabula::expr {

// Functions a host adds to the language (the command language's ERROR(),
// MESSAGE(), LINENO() and its user functions). Names are looked up when
// compiling, after the built-in functions; a call evaluates its arguments
// and hands them over. A host may refuse a call made while compiling (the
// type probe) by failing it.
class HostFunctions {
 public:
  virtual ~HostFunctions() = default;
  // An id >= 0 for the function of that upper-case name; -1 when none.
  virtual int findFunction(std::string_view upperName) const = 0;
  virtual Result<Value> callFunction(int id, std::vector<Value>& args) = 0;
  // A call with arguments passed by reference (@name): `refs` holds, per
  // argument, the variable's upper-case name or "". By default the values
  // are passed alone.
  virtual Result<Value> callWithRefs(int id, std::vector<Value>& args, const std::vector<std::string>& refs) {
    (void)refs;
    return callFunction(id, args);
  }
  // A call of a name unknown when compiled (see CompileOptions::
  // deferTypeErrors), made when evaluated: by default "File 'name.prg' does
  // not exist.".
  virtual Result<Value> callByName(std::string_view upperName, std::vector<Value>& args,
                                   const std::vector<std::string>& refs);
};

struct EvalContext {
  WorkAreas* areas = nullptr;           // nullptr: no tables open
  MemoryVariables* variables = nullptr; // nullptr: no memory variables
  HostFunctions* functions = nullptr;   // nullptr: the built-in functions only
};

struct CompileOptions {
  // Bare names that are neither fields nor variables when compiling are an
  // error ("Variable 'X' is not found."). Off for program text, whose
  // variables are made later; they are then looked up when evaluated.
  bool requireNames = true;
  // String comparison with = follows the ANSI switch (SQL rules: the shorter
  // side padded with blanks when on, compared to the shorter length when off)
  // instead of the EXACT switch.
  bool sqlComparison = false;
  // Type errors of operators and of function arguments are found when the
  // expression is evaluated, not when it is compiled (the command language:
  // `x = 1 / "a"` is a run-time error its ON ERROR handler sees). Calls of
  // unknown functions are then looked up when evaluated as well: an array
  // of that name, a host function (a procedure found by then), else "File
  // 'name.prg' does not exist.".
  bool deferTypeErrors = false;
};

namespace detail {
class Program;
class Node;
}

class CompiledExpression {
 public:
  // The type of the result: known from the fields, functions and literals,
  // or found by evaluating once at compile time where it depends on
  // variables. ValueType::Null when it could not be told.
  ValueType resultType() const;
  // The fixed length of the expression as an index key: for character results
  // the number of characters (field widths, LEFT(x, n), PADR(...), ...; where
  // the parts do not tell, as with ALLTRIM(), the length on the row current
  // when compiling), 8 for numeric, date and datetime, 1 for logical; 0 when
  // it could not be told.
  int keyWidth() const;
  // True when keyWidth() of a character result is the length on the row
  // current when compiling: the parts do not fix it.
  bool keyWidthFromRow() const;
  // Display decimals of a numeric result (-1 when not fixed).
  int decimals() const;
  const std::string& text() const;
  // True when the expression reads no field and no variable.
  bool isConstant() const;
  // The fields the expression reads, when its value follows from them (and
  // the switches) alone: evaluated over two rows whose bytes of those
  // fields are equal, it gives the same value. nullopt when it may read
  // anything else (variables, the record number or deletion flag, the
  // clock, other work areas' state, host functions, evaluated text). An
  // index uses it to leave a tag alone when a change touches none of them.
  // Worked out from the tree on each call.
  std::optional<std::vector<FieldRef>> fieldsRead() const;

  Result<Value> evaluate(EvalContext& context) const;
  // For filters and FOR/WHILE conditions: a logical result; .NULL. counts as
  // false; any other type fails with "Operator/operand type mismatch.".
  Result<bool> evaluateCondition(EvalContext& context) const;
  // The same test for a loop over many rows, without a Result per row: 1
  // when the condition holds, 0 when it does not (or is null), -1 when the
  // evaluation failed, with the failure in `error`.
  int testCondition(EvalContext& context, Status& error) const;
  // For character results (index keys): writes the text into `out`, reusing
  // its capacity. Fails with a type mismatch when the result is not text.
  Status evaluateText(EvalContext& context, std::string& out) const;

 private:
  friend Result<CompiledExpression> compileExpression(std::string_view, EvalContext&,
                                                      const CompileOptions&, std::size_t*);
  explicit CompiledExpression(std::shared_ptr<detail::Program> program);
  std::shared_ptr<detail::Program> m_program;
  detail::Node* m_root = nullptr;  // m_program's root, kept at hand for conditions
};

// Compiles `text`. On failure `*errorOffset` (when given) is the byte offset
// at which the error was found.
Result<CompiledExpression> compileExpression(std::string_view text, EvalContext& context,
                                             const CompileOptions& options = {},
                                             std::size_t* errorOffset = nullptr);

// Compiles and evaluates once (EVALUATE(), the command window's ?).
Result<Value> evaluateExpression(std::string_view text, EvalContext& context);

}  // namespace tabula::expr
