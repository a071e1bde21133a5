#pragma once
// The trace stack: a running record of the routines the program has passed,
// written at the head of the fatal report's dump file.
//
// Each entry reads "Passed " + routine + " in " + library + " at line " + line,
// routine and library proper-cased, e.g.
//   Passed Setdesktopbackgroundcolor in Quillmoss_Utility_Procs at line 174
// The first _tracestacksize (5000) entries of a run are kept; later calls only
// count. Lives for the whole run; declare_public_vars() resets it and the fatal
// report discards it as its last use. Single-threaded.
//
// Call sites:
//   QM_TRACE();                        // routine from __func__, library from the file
//   QM_TRACE_AS("cmdcancel.click");    // an event method: class or control and method

#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct TraceStack {
  static constexpr int kCapacity = 5000;

  int _tracestacksize = kCapacity;  // capacity
  int _curtracestackind = 0;        // calls made so far; goes on counting past the capacity
  std::vector<std::string> _tracestack = std::vector<std::string>(kCapacity);  // oldest first
  bool discarded = false;           // removed by the fatal report

  // The stored entries, 1 to min(_curtracestackind, _tracestacksize).
  int storedCount() const;
};

// The run's trace stack.
TraceStack& tracestack();
// Back to capacity 5000, count 0, all entries empty.
void resetTraceStack();
// Removes the three trace globals (the fatal report's last use of them):
// entries and count are gone and the listing of variables leaves them out.
void discardTraceStack();

// The entry text for a routine and a library. `library` may be a path or carry
// an extension; only its base name is used. The line is written in four
// positions and trimmed; above 9999 (or below -999) it is "****".
std::string traceEntry(std::string_view routine, std::string_view library, int line);

// Appends one entry (see traceEntry). A full stack drops it silently but
// counts the call.
void puttracestack(std::string_view routine, std::string_view library, int line);

// The same from the platform's description of the running routine:
// "procedure " + routine + " " + library path with a four-character extension,
// e.g. "PROCEDURE EXEC_SCRIPT C:\QUILLMOSS\QUILLMOSS_UTILITY_PROCS.FXP".
void puttracestack(std::string_view description, int line);
// The entry text puttracestack(description, line) would store.
std::string traceEntryFromDescription(std::string_view description, int line);

namespace detail {
// "src/shell/quillmoss_utility_procs.cpp" -> "quillmoss_utility_procs".
constexpr std::string_view fileBaseName(std::string_view file) {
  std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::size_t dot = file.find('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return file;
}
}  // namespace detail

}  // namespace shell

#define QM_TRACE() \
  ::shell::puttracestack(__func__, ::shell::detail::fileBaseName(__FILE__), __LINE__)
#define QM_TRACE_AS(routine) \
  ::shell::puttracestack((routine), ::shell::detail::fileBaseName(__FILE__), __LINE__)
