#include "console/session.h"

#include "tabula/expr/memory_variables.h"
#include "tabula/lang/runner.h"
#include "tabula/table/work_areas.h"

namespace console {

tabula::Status runInSession(const tabula::lang::CompiledProgram& program, const SessionErrorHook& onError) {
  tabula::lang::Runner runner(tabula::table::defaultWorkAreas(), tabula::expr::MemoryVariables::current());
  runner.setErrorHook([&](int line, const std::string& message) {
    if (onError) onError(line, 0, message);
  });
  return runner.run(program);
}

}  // namespace console
