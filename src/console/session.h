#pragma once
// Running the user's code in the desktop's session: the shared work areas,
// memory variables and environment, with output to the main window, the
// stop key polled, REPORT FORM handed to the report runner and QUIT to the
// program's normal end. Every window of the console and the program
// procedures run code through here.
//
// While the code runs, the main window's message line names the stop chord
// (shell::kStopChord, Ctrl+Shift+Q), which stops the run whatever SET
// ESCAPE says; Esc stops it too while SET ESCAPE is ON. Keys and clicks do
// not reach the windows meanwhile (message boxes shown by the code take
// their input as usual).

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

// The message line while the user's code runs.
inline constexpr const char* kRunningMessage = " Running. Press Ctrl+Shift+Q to stop.";
// Written to the output pane when the user stopped the run.
inline constexpr const char* kInterruptedMessage = "Program interrupted.";
// The keyboard is asked at most this often (asking lets the window system
// work, which costs more than a statement).
inline constexpr int kPollIntervalMs = 50;

// Runs `program` (compiled without errors) and returns when it has ended:
// OK, or Cancelled when the user stopped it. The hook, the menu state and
// the settings it changes for the run are put back however the run ends
// (an exception passes on after that).
tabula::Status runInSession(const tabula::lang::CompiledProgram& program, const SessionErrorHook& onError);

// Compiles `text` (statements of the language) and runs it as above. A
// compile error goes to the hook (its line, number and message) and nothing
// runs; the result is then the first error.
tabula::Status runTextInSession(const std::string& text, const SessionErrorHook& onError);

}  // namespace console
