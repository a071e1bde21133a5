#pragma once
// The runner's own parts that its source files share (not for other code).

#include <cstdint>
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

struct Runner::Frame {
  std::vector<LoopState> loops;
  std::vector<Value> args;
  std::vector<std::string> params;  // the names PARAMETERS bound
  Value result = Value::logical(true);
  bool called = false;
};

struct Runner::ScopeParts {
  table::Scope scope;
  bool any = false;  // a scope, FOR or WHILE was given
};

}  // namespace tabula::lang
