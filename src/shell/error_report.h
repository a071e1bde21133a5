#pragma once
// The fatal error reports. The program does not try to recover from an
// unexpected error: the report closes every window, tells the user in a
// message box, writes a dump file and ends the program.
//
// The dump file is gtempdir + "SystemError_" + getdatetimestripstr(today) +
// ".txt" and holds, in order: the message block (lines "Label: (value) "
// joined by CR alone), CR LF twice, the start marker, CR LF twice, every stored
// trace entry with CR LF, CR LF, the end marker with CR LF, and the listing of
// all named live state (shell/variable_listing.h; passwords masked).
//
// The report runs in three stages (message box, trace text, dump file); a stage
// that fails goes straight to the end, so a failed message box leaves no dump
// file. A report never starts a second one: the hooks are removed first and a
// nested call returns at once.
//
// The side effects on the user interface and the process go through the
// FatalReportHost the shell installs at start-up. Single-threaded.
// REQUIRES: shell::Desktop::setCurrent() was called (the message box uses it).

#include <string>
#include <string_view>

#include "tabula/core/value.h"

namespace shell {

// What the report needs from the running program.
class FatalReportHost {
 public:
  virtual ~FatalReportHost() = default;

  // The default implementations go through shell::Desktop::current().
  virtual void clearStatusMessage();  // remove the status message window
  virtual void showMainWindow();
  virtual void releaseAllForms();     // every open form, last created first
  virtual void endMenuWait();         // end the menu loop's wait for events

  virtual void removeShutdownHook() = 0;
  virtual void removeErrorHook() = 0;
  // Close every table, database and open file: shell::closeAllData() by default.
  virtual void closeAllData();
  // Stop all running code, which ends the program. Must not return in the
  // program; a test host may record the call and return.
  virtual void endProgram() = 0;
};

// Installs the host (nullptr removes it). The host is not owned.
void setFatalReportHost(FatalReportHost* host);
FatalReportHost* fatalReportHost();

// The report's settings.
struct FatalReportSettings {
  // The contact address named in the message box's last line.
  std::string supportAddress = "support@quillmoss.example";
};
FatalReportSettings& fatalReportSettings();

inline constexpr const char* kTraceStartMarker =
    "==================== Start Of Trace ====================";
inline constexpr const char* kTraceEndMarker =
    "===================== End Of Trace =====================";

// `date` in year-month-day order and the current time hh:mm:ss (24-hour),
// blanks turned into hyphens and slashes, colons and dots removed:
// "yymmdd-hhmmss", or "yyyymmdd-hhmmss" while the century display is on. The
// date format is switched for the call and restored afterwards.
std::string getdatetimestripstr(tabula::Date date);

// The global fatal report: the error `message` raised at `line` of the
// procedure `program`. `sourceLine` (the failing source text) is not used.
// Ends the program through the host (without a host the process exits with
// status 1); returns only when the host's endProgram() returns or when a
// report is already running.
void errorhand(std::string_view program, int line, int errorNumber, std::string_view message,
               std::string_view sourceLine = {});

// The fatal report for an error raised in a form's code: the outermost
// program, the calling routine, the form's name, the failing method, line,
// error number, message and the form's caption. Ends the program as errorhand.
void formserrorhandler(std::string_view program, std::string_view procedure,
                       std::string_view formName, std::string_view method, int line,
                       int errorNumber, std::string_view message, std::string_view caption);

}  // namespace shell
