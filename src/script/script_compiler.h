#pragma once
// The script compiler: turns a script text into `CurExecCommands`, or into
// compile error entries in the run's error text.
//
// First pass: physical lines (ended by CR, CR LF or LF; read whole whatever
// their length) are trimmed, "&&" comments cut, "*" comment lines dropped,
// continuation lines joined to the pending command; each command becomes one
// `CurLoadCommands` row. @ALTCMDPREFIX and @ENDCOMPILE are handled here.
// Second pass: each loaded row goes to the parser of its command word, which
// writes at most one compiled row or exactly one error entry.
//
// The compile never stops at an error; it lists every error it finds. Any
// bytes at all may arrive: the compiler treats them as text and never fails
// otherwise.
// Single-threaded.

#include <string>
#include <string_view>

#include "script/script_model.h"

namespace script {

// Compiles a script held in memory. REQUIRES: the run's tables were reset.
// Afterwards run.bscriptonerror tells whether any error entry was written.
void compileScriptText(ScriptRun& run, std::string_view text);

// `compiler`: reads run.cscriptname and compiles it. When the file cannot be
// read, shows "Script File <name> could not be acessed." (stop icon, run
// caption) through the desktop, sets the error flag and writes no entry.
void compiler(ScriptRun& run);

// `writecompilemessage`: appends one whole entry to the error text.
void writecompilemessage(ScriptRun& run, const std::string& pmessage);

// The number convention: `validnumber` decides whether the text is a number;
// its value is the optional sign and the digits that follow it, up to the
// first other character (0 when no digit follows). Values saturate far
// beyond any range a command accepts.
long long scriptNumberValue(std::string_view text);

}  // namespace script
