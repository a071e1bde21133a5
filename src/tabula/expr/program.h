#pragma once
// Internals of compiled expressions: the evaluation slot, the frame and the
// node tree. Not part of the public interface (see expression.h).
//
// A compiled expression is a tree of Nodes. Each node evaluates into a Slot,
// a small value whose text is a string_view: into the field's row buffer, a
// constant, a variable's value or the node's own buffer, which it reuses from
// one evaluation to the next. So evaluation copies no text unless a function
// builds new text, and even then allocates only until its buffer has grown.
// A Slot's text stays valid until its node is evaluated again.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/environment.h"
#include "tabula/core/result.h"
#include "tabula/core/value.h"
#include "tabula/expr/expression.h"
#include "tabula/expr/record_window.h"

namespace tabula::expr::detail {

// Longest text the language builds, in bytes.
constexpr std::size_t kMaxString = 16777184;
// Deepest nesting of the tree and of EVALUATE() within EVALUATE().
constexpr int kMaxTreeDepth = 1000;
constexpr int kMaxParseDepth = 200;
constexpr int kMaxEvaluateDepth = 16;
// Most text one evaluation may build, all functions and operators together,
// so that no expression holds more memory than this (its buffers persist).
constexpr std::size_t kTextBudget = 64u << 20;
// Constant parts are folded when compiling only up to this size of text.
constexpr std::size_t kMaxFoldedText = 65536;

struct Slot {
  ValueType type = ValueType::Logical;    // Null: a .NULL. standing for nullOf
  ValueType nullOf = ValueType::Logical;
  NumericKind kind = NumericKind::Float;
  std::int16_t width = -1;
  std::int16_t decimals = -1;
  bool b = false;
  bool blank = false;  // N, L read from a field of only blanks (see Value::blank)
  double num = 0;
  Date date;
  DateTime dt;
  std::string_view str;  // C and Q

  bool isNull() const { return type == ValueType::Null; }
  // The type a null stands for, else the type.
  ValueType effectiveType() const { return type == ValueType::Null ? nullOf : type; }

  static Slot logical(bool v) {
    Slot s;
    s.type = ValueType::Logical;
    s.b = v;
    return s;
  }
  static Slot number(double v, int decimals = -1, NumericKind kind = NumericKind::Float) {
    Slot s;
    s.type = ValueType::Numeric;
    s.num = v;
    s.decimals = static_cast<std::int16_t>(decimals);
    s.kind = kind;
    return s;
  }
  static Slot character(std::string_view v) {
    Slot s;
    s.type = ValueType::Character;
    s.str = v;
    return s;
  }
  static Slot ofDate(Date d) {
    Slot s;
    s.type = ValueType::Date;
    s.date = d;
    return s;
  }
  static Slot ofDateTime(DateTime t) {
    Slot s;
    s.type = ValueType::DateTime;
    s.dt = t;
    return s;
  }
  static Slot null(ValueType of) {
    Slot s;
    s.type = ValueType::Null;
    s.nullOf = of;
    return s;
  }
};

// Environment::current(), looked up once: the object lives for the run.
inline const Environment& environment() {
  static const Environment* env = &Environment::current();
  return *env;
}

Slot slotOf(const Value& v);   // str views into v
Value valueOf(const Slot& s);  // copies the text

// The state of one evaluation. Trivial to set up: the error goes to storage
// the caller provides, touched only when something fails.
struct Frame {
  EvalContext* ctx = nullptr;
  const Environment* env = nullptr;
  Status* error = nullptr;  // REQUIRES: set before evaluating
  bool sql = false;         // string comparison under ANSI rather than EXACT
  int depth = 0;            // EVALUATE() nesting
  std::size_t textBudget = kTextBudget;  // bytes of text still allowed

  bool fail(Status s) {
    *error = std::move(s);
    return false;
  }
  // Counts `bytes` of built text against the budget; false (with the error
  // set) once it is spent.
  bool spend(std::size_t bytes);
};

// The static shape of a node's result, known at compile time.
struct Shape {
  bool known = false;
  ValueType type = ValueType::Logical;
  int width = -1;     // characters for C; -1 = varies
  int decimals = -1;
};

// A field read's reference and the window it reads through (bound by
// bindWindows()).
struct WindowSlot {
  const FieldRef* ref = nullptr;
  const RecordWindow** window = nullptr;
};

class Node {
 public:
  virtual ~Node() = default;
  // Nodes that read a field: the slot of their window.
  virtual bool windowSlot(WindowSlot& out) {
    (void)out;
    return false;
  }
  // Evaluates into `out`; on failure sets f.error and returns false.
  virtual bool eval(Frame& f, Slot& out) = 0;
  // True for nodes whose value may change between evaluations without any
  // input changing (RAND(), DATE(), ...), or that read fields or variables.
  virtual bool varies() const { return false; }
  // True when the node's value follows from the fields it adds to `fields`
  // (and the switches of the environment) alone: evaluated twice over rows
  // whose bytes of those fields are equal, it gives the same value. False
  // for anything else it may read (variables, other rows, the clock, the
  // record number, the deletion flag, host functions, text it evaluates);
  // the default, so that a node kind added later counts as unknown.
  virtual bool readsOnlyFields(std::vector<FieldRef>& fields) const {
    (void)fields;
    return false;
  }

  // For conditions: evaluates as a logical without building a Slot where the
  // node can. Returns kTrue, kFalse, kNull, kNotLogical (any other type), or
  // kFailed with f.error set.
  enum Cond { kFailed = -1, kFalse = 0, kTrue = 1, kNull = 2, kNotLogical = 3 };
  virtual int cond(Frame& f) {
    Slot s;
    if (!eval(f, s)) return kFailed;
    if (s.type == ValueType::Logical) return s.b ? kTrue : kFalse;
    if (s.isNull()) return kNull;
    return kNotLogical;
  }

  Shape shape;
  int depth = 1;
  std::vector<std::unique_ptr<Node>> kids;
};

using NodePtr = std::unique_ptr<Node>;

// readsOnlyFields() of every child of `node`.
inline bool kidsReadOnlyFields(const Node& node, std::vector<FieldRef>& fields) {
  for (const auto& kid : node.kids)
    if (kid && !kid->readsOnlyFields(fields)) return false;
  return true;
}

class Program {
 public:
  std::string text;
  NodePtr root;
  Shape shape;          // after the probe
  int keyWidth = 0;
  bool keyWidthFromRow = false;  // the probe gave the width of a character result
  bool constant = false;
  bool sql = false;
  Status lastError;     // where a failed evaluation leaves its error
  // When the whole expression is fields compared with constants joined by
  // .AND. (the usual filter): those comparisons, left to right, evaluated in
  // one loop by CompiledExpression::evaluateCondition().
  std::vector<Node*> conjunction;
  // The field reads of the tree and the areas (and their generation) whose
  // windows they were given.
  std::vector<WindowSlot> windowReads;
  WorkAreas* windowAreas = nullptr;
  std::uint64_t windowGeneration = 0;
  bool windowsBound = false;
};

// Gives the field reads of `p` the windows of `areas`, unless they have them
// under its present generation: one call into the areas per evaluation, none
// per field.
inline void bindWindows(Program& p, WorkAreas* areas) {
  if (p.windowReads.empty()) return;
  const std::uint64_t generation = areas != nullptr ? areas->generation() : 0;
  if (p.windowsBound && areas == p.windowAreas && generation == p.windowGeneration) [[likely]] return;
  for (WindowSlot& w : p.windowReads) *w.window = areas != nullptr ? areas->recordWindow(w.ref->area) : nullptr;
  p.windowAreas = areas;
  p.windowGeneration = generation;
  p.windowsBound = true;
}

// Fills `out` with the comparisons when `root` is such a conjunction.
bool collectConjunction(Node* root, std::vector<Node*>& out);

// --- comparison of numbers: values that differ only in the last bits of a
// double (0.1 + 0.2 against 0.3) count as equal, as decimal figures the user
// typed would be.
inline int compareNumbers(double a, double b) {
  if (a == b) return 0;
  double scale = std::max(std::fabs(a), std::fabs(b));
  if (std::fabs(a - b) <= scale * 1e-13) return 0;
  return a < b ? -1 : 1;
}

// --- comparison of texts by the environment's rules
// Returns <0, 0, >0. `exactOp` for ==.
int compareText(std::string_view a, std::string_view b, bool exactOp, const Frame& f);
// Ordering of two slots of comparable types (both non-null); false with a type
// mismatch error when they cannot be compared.
bool compareSlots(Frame& f, const Slot& a, const Slot& b, bool exactOp, int& result);

// --- functions
struct FunctionInfo;
const FunctionInfo* findFunction(std::string_view upperName);
// Builds a call node; fails with argument count errors etc.
// With `checkTypes` off the arguments' types are checked when evaluated only.
Result<NodePtr> makeCall(const FunctionInfo* fn, std::vector<NodePtr> args, EvalContext& ctx,
                         bool sql, bool checkTypes = true);

// Compiles `text` for EVALUATE() and TYPE() and evaluates it one level deeper
// than `f`, so that evaluated text that evaluates text cannot nest without
// bound. `keep` holds the compiled program while the text stays the same.
bool evaluateNested(Frame& f, std::string_view text, std::shared_ptr<Program>& keep,
                    std::string& keptText, Slot& out);

Result<NodePtr> parseProgram(std::string_view text, EvalContext& ctx,
                             const CompileOptions& options, std::size_t* errorOffset);

// Evaluates a node once at compile time (constant folding, probes).
// `budget`, when given, is the text budget to evaluate with and is left with
// what remains (compiling folds many parts under one budget).
bool evalOnce(Node& node, EvalContext& ctx, bool sql, Slot& out, Status* error,
              std::size_t* budget = nullptr);

// The strict date or datetime after the caret of {^...}, also read by CTOD()
// and CTOT(): yyyy-mm-dd (or / .), then optionally a comma, blank or T and
// hh[:mm[:ss]] [AM|PM]. False, leaving `out` alone, when it is not one.
bool parseStrictDate(std::string_view s, Slot& out);

// Text a slot shows as (for PADx(), TRANSFORM() of non-text, the listing).
void slotToText(const Slot& s, const Environment& env, std::string& out);

}  // namespace tabula::expr::detail
