#pragma once
// The script run driver and the menu entry "Execute SQL Script".
//
// executesqlscript() checks the files, compiles the whole script and, only
// when it compiled without any error, runs it; the error text goes to the
// error file. It saves and restores the overwrite safety and the date format
// around the run and leaves the environment's defaults in force afterwards.
// The desktop program, the command-line runner and the tests all run scripts
// through it, each with its own front end.
// Single-threaded.

#include <string>

#include "script/script_connections.h"
#include "script/script_interpreter.h"
#include "script/script_model.h"

namespace script {

// What one call of executesqlscript() leaves for its caller to look at.
struct ScriptRunOutcome {
  bool started = false;   // both files were usable and the compile ran
  bool compiled = false;  // the compile wrote no error
  std::string errorText;  // the whole error text of the run
};

// `executesqlscript`: true when the run did not start or any compile or run
// error was written. `outcome`, when given, receives the details.
bool executesqlscript(const std::string& pscriptname, const std::string& pscripterror,
                      ScriptConnections& connections, ScriptFrontEnd& frontEnd,
                      ScriptRunOutcome* outcome = nullptr);

// `saveerrorfile`: writes the run's error text to its error file (nothing for
// an empty text); a failure shows its message box.
void saveerrorfile(const ScriptRun& run);

// A new error file name in the temporary directory: nine letters and digits
// from the clock, then ".err".
std::string newErrorFileName();

// `executescriptcall`: the menu entry. Asks for the script, runs it with the
// desktop's front end and shows the error file or the success message.
void executescriptcall(ScriptConnections& connections, ScriptFrontEnd& frontEnd);

}  // namespace script
