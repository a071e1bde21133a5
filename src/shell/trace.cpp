/*
 * Keeps one process-wide record of passed routines as ready-made text lines. Both puttracestack()
 * overloads raise the shared call count first and build the line only if it will be stored, so a
 * dropped call costs no formatting. resetTraceStack() and discardTraceStack() act on the same
 * object, and after a discard further calls do nothing until a reset clears the flag.
 */
#include "shell/trace.h"

#include <algorithm>
#include <cctype>

#include "shell/shared_routines.h"
#include "tabula/core/format.h"

namespace shell {

namespace {

std::string lineText(int line) {
  return alltrim(tabula::formatMask(line, "9999"));
}

}  // namespace

int TraceStack::storedCount() const {
  if (discarded) return 0;
  // The count goes on rising past the capacity, so it has to be capped: after 5003 calls with room
  // for 5000 the result is 5000.
  return std::min(_curtracestackind, std::min(_tracestacksize, static_cast<int>(_tracestack.size())));
}

TraceStack& tracestack() {
  static TraceStack stack;
  return stack;
}

void resetTraceStack() { tracestack() = TraceStack{}; }

void discardTraceStack() {
  TraceStack& t = tracestack();
  t._tracestack.clear();
  t._tracestack.shrink_to_fit();
  t._curtracestackind = 0;
  t._tracestacksize = 0;
  t.discarded = true;
}

std::string traceEntry(std::string_view routine, std::string_view library, int line) {
  return "Passed " + xproper(routine) + " in " + xproper(detail::fileBaseName(library)) +
         " at line " + lineText(line);
}

void puttracestack(std::string_view routine, std::string_view library, int line) {
  TraceStack& t = tracestack();
  if (t.discarded) return;
  ++t._curtracestackind;
  if (t._curtracestackind > t._tracestacksize) return;
  t._tracestack[static_cast<std::size_t>(t._curtracestackind - 1)] =
      traceEntry(routine, library, line);
}

std::string traceEntryFromDescription(std::string_view description, int line) {
  std::string text = lowerAscii(description);
  // Cuts the 10 characters of "procedure " and the 4 of the extension; a text of 14 characters or
  // fewer leaves routine and library empty.
  text = text.size() > 14 ? text.substr(10, text.size() - 14) : std::string();
  // Only the first blank separates, so later blanks stay in the path.
  std::size_t blank = text.find(' ');
  std::string routine = text.substr(0, blank);
  std::string library = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  // Only the file-name part of the path; its extension was cut off above.
  std::size_t slash = library.find_last_of("/\\");
  if (slash != std::string::npos) library.erase(0, slash + 1);
  return "Passed " + xproper(routine) + " in " + xproper(library) + " at line " + lineText(line);
}

void puttracestack(std::string_view description, int line) {
  TraceStack& t = tracestack();
  if (t.discarded) return;
  ++t._curtracestackind;
  if (t._curtracestackind > t._tracestacksize) return;
  t._tracestack[static_cast<std::size_t>(t._curtracestackind - 1)] =
      traceEntryFromDescription(description, line);
}

}  // namespace shell
