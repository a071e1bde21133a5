/*
 * Turns an unexpected error into a message box, a dump file and the end of the program.
 * errorhand() and formserrorhandler() format their arguments twice, as a block for the dump and as
 * tabbed lines for the box, and hand both to runReport(), which does the rest. Window, hook and
 * shutdown steps go through the installed host; without one, runReport() skips the window and hook
 * steps, closes the data itself and exits. The flag g_reportRunning keeps an error raised during a
 * report from starting another.
 */
#include "shell/error_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "shell/close_all.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "shell/variable_listing.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/os/os.h"

namespace shell {

namespace {

constexpr const char* kCaption = " Program Error";

FatalReportHost* g_host = nullptr;
bool g_reportRunning = false;

// A number in `positions` digit positions, left-trimmed ("*" each when too wide).
std::string numberText(int n, int positions) {
  std::string s = tabula::formatMask(n, std::string(static_cast<std::size_t>(positions), '9'));
  // For a text of blanks alone the search gives npos, which min() cuts to the size; substr() then
  // returns an empty string instead of throwing.
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

std::string join(const std::vector<std::string>& lines, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += sep;
    out += lines[i];
  }
  return out;
}

struct BlockLine {
  const char* label;  // with the opening parenthesis
  std::string value;
};

// Closes the parenthesis that each label opens: "Line Number: (" with 42 becomes "Line Number:
// (42) ". The CR stands between lines, not after the last.
std::string messageBlock(const std::vector<BlockLine>& lines) {
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.label + l.value + ") ");
  return join(texts, "\r");
}

// The message box text around the detail lines.
std::string boxText(const std::vector<std::string>& details, const std::string& dumpPath) {
  std::vector<std::string> lines = {
      "Sorry, but it seems we are facing a program error...",
      "",
      "It should be great if this occurrence could be reported to the ",
      "development team so we can try to solve the problem.",
      "",
  };
  lines.insert(lines.end(), details.begin(), details.end());
  lines.insert(lines.end(), {
                                "",
                                "Please, be so kind and try to forward us the generated dump file (see ",
                                "below) to help us detect the problem.",
                                "",
                                dumpPath,
                                "",
                                "(You can send us by email to " +
                                    fatalReportSettings().supportAddress + ")",
                            });
  return join(lines, "\r");
}

// The directory the dump goes to: gtempdir, created when missing; the
// system's temporary directory when gtempdir cannot be made.
std::string dumpDirectory() {
  std::string dir = globals().gtempdir;
  // The test for an empty name comes first, so makeDirectories() is not called with an empty path.
  if (dir.empty() || !tabula::os::makeDirectories(dir)) dir = tabula::os::systemTempDirectory();
  (void)tabula::os::changeDirectory(dir);
  return tabula::os::withTrailingSeparator(dir);
}

std::string traceText(const std::string& block) {
  std::string text = block + "\r\n\r\n" + kTraceStartMarker + "\r\n\r\n";
  const TraceStack& t = tracestack();
  int stored = t.storedCount();
  for (int i = 0; i < stored; ++i) text += t._tracestack[static_cast<std::size_t>(i)] + "\r\n";
  text += "\r\n";
  text += kTraceEndMarker;
  text += "\r\n";
  return text;
}

void writeFile(const std::string& path, const std::string& content) {
  // The content already holds CR LF, which text mode on Windows would turn into CR CR LF. An
  // existing file of this name is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a full disk may show only now; the check has to follow it.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Steps 1 to 9 of both reports; they differ in the block and the box lines.
void runReport(const std::string& block, const std::vector<std::string>& details) {
  if (g_reportRunning) return;
  g_reportRunning = true;
  // Read once, so a setFatalReportHost() call made by a step below does not split the report
  // between two hosts.
  FatalReportHost* host = g_host;
  tabula::Environment& env = tabula::Environment::current();

  // The host's steps must not stop the report: each is tried on its own.
  auto step = [](auto&& fn) {
    try {
      fn();
    } catch (...) {
    }
  };

  env.safety = false;
  if (host) {
    step([&] { host->clearStatusMessage(); });
    step([&] { host->showMainWindow(); });
    step([&] { host->releaseAllForms(); });
    step([&] { host->removeShutdownHook(); });
    step([&] { host->removeErrorHook(); });
  }

  std::string dumpPath;
  bool ok = true;
  try {
    // The name is fixed before the box opens because the box shows the path; its time is therefore
    // that of the report's start, not of the writing.
    dumpPath = dumpDirectory() + "SystemError_" + getdatetimestripstr(tabula::today()) + ".txt";
    // Stage 1: tell the user.
    env.dateFormat = tabula::DateFormat::Ymd;
    // Returns once the user has answered, so the trace and the variables are read after that. The
    // Ymd format set above stays in force, also for variablelisting().
    messageBox(kCaption, boxText(details, dumpPath), MessageIcon::Stop);
  } catch (...) {
    ok = false;
  }

  std::string trace;
  if (ok) {
    try {
      // Stage 2: the trace text; the trace globals are gone afterwards.
      trace = traceText(block);
      // Must follow traceText(), which reads the stack; variablelisting() then runs without the
      // trace.
      discardTraceStack();
    } catch (...) {
      ok = false;
    }
  }

  if (ok) {
    // A failure here is dropped: the user has already been told, and the closing steps below must
    // still run.
    try {
      // Stage 3: the dump file.
      writeFile(dumpPath, trace + variablelisting());
    } catch (...) {
    }
  }

  if (host) {
    step([&] { host->endMenuWait(); });
    // Runs after the dump is written, so a failing hook cannot cost the file. closeAllData()
    // rethrows its first failure, and step() drops it so that endProgram() is still reached.
    step([&] { host->closeAllData(); });
  } else {
    step([] { closeAllData(); });
  }
  // Cleared first because endProgram() may return, as in a test host, and a later report would
  // otherwise be ignored.
  g_reportRunning = false;
  if (host) {
    host->endProgram();
  } else {
    // _Exit() runs no static destructors or atexit handlers and may leave C streams unflushed,
    // hence the flush before it.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
}

}  // namespace

void FatalReportHost::clearStatusMessage() { Desktop::current().clearMessage(); }
void FatalReportHost::showMainWindow() { Desktop::current().showMainWindow(); }
void FatalReportHost::releaseAllForms() { Desktop::current().releaseAllForms(); }
void FatalReportHost::endMenuWait() { Desktop::current().endWait(); }
// The qualifier is needed: a plain closeAllData() would find this method and call itself without
// end.
void FatalReportHost::closeAllData() { shell::closeAllData(); }

void setFatalReportHost(FatalReportHost* host) { g_host = host; }
FatalReportHost* fatalReportHost() { return g_host; }

FatalReportSettings& fatalReportSettings() {
  static FatalReportSettings settings;
  return settings;
}

std::string getdatetimestripstr(tabula::Date date) {
  tabula::Environment& env = tabula::Environment::current();
  tabula::DateFormat saved = env.dateFormat;
  env.dateFormat = tabula::DateFormat::Ymd;
  tabula::DateTime t = tabula::now();
  // The time counts milliseconds from midnight: 50709000 gives 50709 seconds, which prints as
  // 14:05:09.
  int secs = t.msec / 1000;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
  std::string text = tabula::formatDate(date, env) + " " + clock;
  env.dateFormat = saved;
  std::string out;
  // The blank between date and time becomes the hyphen: 24/12/31 14:05:09 ends as 241231-140509.
  for (char c : text) {
    if (c == ' ') {
      out += '-';
    } else if (c != '/' && c != ':' && c != '.') {
      out += c;
    }
  }
  return out;
}

void errorhand(std::string_view program, int line, int errorNumber, std::string_view message,
               std::string_view /*sourceLine*/) {
  if (g_reportRunning) return;
  std::string msg = alltrim(message);
  // Lower-cased for the block and the box alike, whereas formserrorhandler() lower-cases names for
  // the box alone.
  std::string procedure = lowerAscii(alltrim(program));
  // Five digits fit here, so 123456 shows as *****; formserrorhandler() allows four, where 12345
  // shows as ****.
  std::string lineText = numberText(line, 5);
  std::string numberTxt = numberText(errorNumber, 5);
  std::string block = messageBlock({
      {"Error Message: (", msg},
      {"Procedure: (", procedure},
      {"Line Number: (", lineText},
      {"Error Number: (", numberTxt},
  });
  runReport(block, {
                       "Error Message:\t" + msg,
                       "Procedure:    \t" + procedure,
                       "Line Number:  \t" + lineText,
                       "Error Number: \t" + numberTxt,
                   });
}

void formserrorhandler(std::string_view program, std::string_view procedure,
                       std::string_view formName, std::string_view method, int line,
                       int errorNumber, std::string_view message, std::string_view caption) {
  if (g_reportRunning) return;
  std::string prog = alltrim(program), proc = alltrim(procedure), form = alltrim(formName),
              meth = alltrim(method), msg = alltrim(message), capt = alltrim(caption);
  std::string lineText = numberText(line, 4);
  std::string numberTxt = numberText(errorNumber, 4);
  std::string block = messageBlock({
      {"Error Message: (", msg},
      {"Program: (", prog},
      {"Procedure: (", proc},
      {"Form Name: (", form},
      {"Caption: (", capt},
      {"Method: (", meth},
      {"Line Number: (", lineText},
      {"Error Number: (", numberTxt},
  });
  // The box's Procedure line shows the program; the calling routine and the caption appear only in
  // the block, and so only in the dump file.
  runReport(block, {
                       "Error Message:\t" + msg,
                       "Procedure:    \t" + lowerAscii(prog),
                       "Form Name:    \t" + lowerAscii(form),
                       "Method:       \t" + lowerAscii(meth),
                       "Line Number:  \t" + lineText,
                       "Error Number: \t" + numberTxt,
                   });
}

}  // namespace shell
