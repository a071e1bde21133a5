#pragma once
// MemoryVariables: the store of the language's memory variables.
//
// Three scopes, as the platform knows them:
//   public   visible everywhere until released
//   private  created at a procedure level, visible there and in everything that
//            level calls, released when the level ends; hides outer variables
//            of the same name
//   local    visible only at the level that declared it, released with it
// A variable holds one Value or is an array of rows x columns Values (a
// one-dimensional array has cols == 0). Names are case-insensitive.
// Assigning to a name that is not visible creates a private variable at the
// current level, as the platform does.
//
// Expressions look variables up by name on each evaluation; generation()
// changes whenever a variable is created or released, so that a compiled
// expression can keep a looked-up pointer until then.
// Thread-safety: single-threaded.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/core/value.h"

namespace tabula::expr {

enum class VariableScope { Public, Private, Local };

struct Variable {
  std::string name;  // upper case
  VariableScope scope = VariableScope::Private;
  int level = 0;     // the procedure level that created it
  Value value = Value::logical(false);
  bool isArray = false;
  int rows = 0;
  int cols = 0;      // 0: one-dimensional
  std::vector<Value> elements;  // row-major, rows * max(cols, 1)
};

// One line of the variable listing: a variable, or one element of the array
// listed just before it (then `name` and `scope` are empty and `element` reads
// "(   1)" or "(   1,   2)"). An array's own line has type 'A' and no value.
struct VariableListingRow {
  std::string name;
  std::string element;
  std::string scope;  // "Pub", "Priv", "Local"; empty for an element
  char type = 'L';    // the TYPE() letter; 'A' for the array's own line
  std::string value;  // the value as shown
};

class MemoryVariables {
 public:
  // Largest array a declaration may ask for, in elements.
  static constexpr std::int64_t kMaxElements = 65000;

  MemoryVariables();
  ~MemoryVariables();
  // The store of the run: the variables the user's own code (command window,
  // programs) makes, which the variable listing of the fatal report shows.
  static MemoryVariables& current();
  MemoryVariables(const MemoryVariables&) = delete;
  MemoryVariables& operator=(const MemoryVariables&) = delete;

  // --- procedure levels
  // Enters a called procedure's level; popLevel() ends it and releases the
  // privates and locals it created. The outermost level (0) is never ended.
  void pushLevel();
  void popLevel();
  int level() const { return m_level; }

  // --- declarations: each creates the variable with .F. (or an array of .F.)
  // An invalid name fails with a syntax error; declaring what the same level
  // already has keeps its value.
  Status declarePublic(std::string_view name);
  Status declarePrivate(std::string_view name);
  Status declareLocal(std::string_view name);
  // DIMENSION: rows >= 1, cols >= 0; re-dimensioning keeps existing elements
  // in row-major order. Fails with "Invalid subscript reference." past the limit.
  Status declareArray(std::string_view name, int rows, int cols, VariableScope scope);

  // --- values
  // Assigns to the visible variable (to all elements of an array), or creates
  // a private at the current level.
  Status assign(std::string_view name, Value value);
  // Assigns one element; row and col are 1-based, col 0 for one dimension.
  Status assignElement(std::string_view name, int row, int col, Value value);
  // The visible variable of that name, or nullptr.
  const Variable* find(std::string_view name) const;
  Variable* find(std::string_view name);
  // Releases the visible variable of that name; NotFound when there is none.
  Status release(std::string_view name);
  // Releases everything (the publics too).
  void clear();

  // --- listing: every variable, innermost first, arrays element by element
  std::vector<VariableListingRow> listing() const;

  // Unique in the process: a store made where another was never repeats
  // the other's generations, so pointers cached under them stay apart.
  std::uint64_t generation() const { return m_generation; }

  // The element index of (row, col) in `v`, or -1 when out of range.
  static std::int64_t elementIndex(const Variable& v, std::int64_t row, std::int64_t col);

 private:
  Status declare(std::string_view name, VariableScope scope, Variable** made);
  std::unordered_map<std::string, std::vector<std::unique_ptr<Variable>>> m_byName;
  std::vector<Variable*> m_order;  // in creation order, for the listing
  int m_level = 0;
  void bumpGeneration();
  std::uint64_t m_generation = 0;
};

// The value as the variable listing shows it (text in quotes, numbers with
// their decimals, dates under the environment's date format).
std::string displayValue(const Value& value);

}  // namespace tabula::expr
