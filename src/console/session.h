#pragma once
// Running the user's code in the desktop's session: the shared work areas,
// memory variables and environment, with output to the main window, the
// stop key polled, REPORT FORM handed to the report runner and QUIT to the
// program's normal end. Every window of the console and the program
// procedures run code through here.

#include <functional>
#include <string>

#include "tabula/core/result.h"

namespace tabula::lang {
struct CompiledProgram;
}

namespace console {

// A run-time error: the statement's line and the message; the run then goes
// on with the next statement.
using SessionErrorHook = std::function<void(int line, int number, const std::string& message)>;

// Runs `program` (compiled without errors) and returns when it has ended:
// OK, or Cancelled when the user stopped it. The hook, the menu state and
// the settings it changes for the run are put back however the run ends.
tabula::Status runInSession(const tabula::lang::CompiledProgram& program, const SessionErrorHook& onError);

}  // namespace console
