#pragma once
// The runner's own parts that its source files share (not for other code).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tabula/lang/runner.h"
#include "tabula/table/table.h"

namespace tabula::lang {

struct Runner::LoopState {
  double limit = 0;
  double stepBy = 1;
  int area = 0;
  std::uint64_t remaining = 0;  // NEXT n of a SCAN; the next element of FOR EACH
  bool counted = false;
};

// An array passed by reference: its shape and elements, bound to the
// parameter and copied back to the caller's array when the call returns.
struct ArrayArgument {
  int rows = 0;
  int cols = 0;
  std::vector<Value> elements;
};

struct Runner::Frame {
  std::vector<LoopState> loops;
  std::vector<Value> args;
  std::vector<std::optional<ArrayArgument>> arrays;  // per argument
  std::vector<std::string> params;  // the names PARAMETERS bound
  Value result = Value::logical(true);
  bool called = false;
};

// The locks a statement took by itself on shared tables: released when it
// ends (locks the program held before are not among them).
class Runner::AutoLocks {
 public:
  AutoLocks() = default;
  AutoLocks(const AutoLocks&) = delete;
  AutoLocks& operator=(const AutoLocks&) = delete;
  ~AutoLocks() { release(); }
  enum class Kind { Record, File, Appends };
  void add(table::Table* table, Kind kind, table::RecordNumber rec = 0) { m_held.push_back({table, kind, rec}); }
  void release() {
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
      switch (it->kind) {
        case Kind::Record: it->table->unlockRecord(it->rec); break;
        case Kind::File: it->table->unlockFile(); break;
        case Kind::Appends: it->table->unlockAppends(); break;
      }
    }
    m_held.clear();
  }

 private:
  struct Held {
    table::Table* table;
    Kind kind;
    table::RecordNumber rec;
  };
  std::vector<Held> m_held;
};

// A value as the language stores it in field `f` of `t` (REPLACE, APPEND
// FROM ARRAY): long text cut to the width; a number too wide is error 39.
Status fitForField(const table::Table& t, const table::Field& f, Value& v);

// REPLACE: the fields its names found, good while the runner's epoch and
// the areas' generation stay those noted (epoch 0: names given by
// expressions or macros, found again each time).
struct StatementCache {
  struct Field {
    table::Table* table;
    table::FieldIndex field;
    bool additive;
  };
  std::uint64_t epoch = 0;
  std::uint64_t generation = 0;
  table::Table* table = nullptr;
  bool keep = true;
  std::vector<Field> fields;
  // What a run of the statement fills, kept to be filled again.
  struct Buffers {
    std::vector<const expr::CompiledExpression*> values;
    std::vector<std::pair<table::FieldIndex, Value>> row;
    std::vector<std::pair<std::size_t, Value>> others;
  };
  Buffers buffers;
  bool busy = false;  // the buffers are in use
  std::uint64_t valuesEpoch = 0;  // buffers.values hold the compiled values of this epoch
};

// CALCULATE: what it gathers row by row, alone or in the pass of the
// aggregate statements around it.
struct Runner::Calculation {
  const Statement* st = nullptr;
  std::vector<const expr::CompiledExpression*> exprs;
  std::vector<double> sums;
  std::vector<std::uint64_t> counts;
  std::vector<std::optional<Value>> best;
  std::vector<int> decimals;
};

struct Runner::ScopeParts {
  table::Scope scope;
  bool any = false;  // a scope, FOR or WHILE was given
};

}  // namespace tabula::lang
