#pragma once
// Environment: the platform's process-wide switches (date format, century,
// clock, decimal point, exact comparison, deleted rows, safety...).
//
// One object for the run, reached through Environment::current(). Code that
// changes a switch for its own purpose remembers it first and puts it back
// afterwards; EnvironmentGuard does that for the whole environment, SwitchGuard
// for one switch.
//
// The default member values are the state after start-up (the common defaults
// and the entry's overrides). Dates, datetimes and numbers are written and read
// by these switches in tabula/core/format.h.
// Thread-safety: single-threaded, as is the whole program.

#include <string>
#include <utility>

#include "tabula/core/value.h"

namespace tabula {

// The date format names (SET DATE TO), by their platform names.
enum class DateFormat {
  American,  // mm/dd/yy
  Ansi,      // yy.mm.dd
  British,   // dd/mm/yy
  French,    // dd/mm/yy
  German,    // dd.mm.yy
  Italian,   // dd-mm-yy
  Japan,     // yy/mm/dd
  Usa,       // mm-dd-yy
  Mdy,       // mm/dd/yy
  Dmy,       // dd/mm/yy
  Ymd,       // yy/mm/dd
};

struct Environment {
  // Table header validation on open and close (0 = off).
  int tableValidate = 0;
  bool talk = false;            // echo of command results
  bool notify = false;          // progress and system notices
  bool console = true;          // output to the main window
  bool textStatus = false;      // character-mode status line
  bool statusBar = false;       // graphical status bar
  bool clock = false;           // clock in the status bar
  std::string messageLine;      // the message line's text

  DateFormat dateFormat = DateFormat::American;
  bool century = false;         // four-digit years
  int rolloverYear = 60;        // two-digit years >= this are 19xx, else 20xx (SET CENTURY ROLLOVER)
  bool bell = false;
  bool blink = true;
  bool confirm = false;         // Enter needed to leave a full field
  bool cursorWhileWaiting = false;
  bool deleted = true;          // rows flagged as deleted hidden from commands
  bool escape = false;          // Esc interrupts a running program
  bool exact = true;            // exact string comparison
  std::string collate = "MACHINE";  // SET COLLATE: the order of the indexes built from now on
  bool nearSeek = false;        // SET NEAR: a SEEK that fails stops at the next key
  std::string nullText = ".NULL.";  // SET NULLDISPLAY TO: how a null value shows
  bool ansi = false;            // ANSI padding in SQL comparisons
  bool exclusive = false;       // tables opened exclusively by default
  bool headings = false;        // column headings in listings
  bool compatible = false;      // SET COMPATIBLE: FSIZE() of a file gives its size
  bool fields = false;          // SET FIELDS: listings and copies take the areas' field lists
  bool nullDisplay = true;      // the further switch set on by defaultsets (NULL handling)
  bool multiLocks = true;
  int reprocess = 0;            // SET REPROCESS: lock attempts (or seconds); 0, -1, -2 (AUTOMATIC): until had
  bool reprocessSeconds = false;  // SET REPROCESS TO n SECONDS
  int refreshBrowse = 0;        // seconds; 0 = never
  int refreshBuffers = 1;       // seconds
  bool resource = false;
  bool safety = true;           // confirm before overwriting files
  bool codePagePrompt = false;
  char point = '.';             // decimal point
  char separator = ',';         // thousands separator
  int decimals = 10;            // decimal places in calculations
  bool fixed = false;           // SET FIXED: every number shows `decimals` places
  int memoWidth = 50;           // SET MEMOWIDTH: the line width of MLINE() and memo listings
  bool seconds = true;          // seconds in datetime values
  int hours = 12;               // 12 or 24
  std::string device = "screen";
  std::string printer;          // empty = the system default printer
  std::string defaultDirectory; // SET DEFAULT TO; empty = the process's working directory
  std::string path;             // SET PATH TO: further directories searched for files

  static Environment& current();

  friend bool operator==(const Environment&, const Environment&) = default;
};

// Remembers the whole environment and puts it back when it goes out of scope.
class EnvironmentGuard {
 public:
  EnvironmentGuard() : m_saved(Environment::current()) {}
  ~EnvironmentGuard() { Environment::current() = m_saved; }
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

 private:
  Environment m_saved;
};

// Remembers one switch, optionally sets it, and puts the remembered value back
// when it goes out of scope; other switches keep whatever was done to them.
//   SwitchGuard safety(Environment::current().safety, false);
template <typename T>
class SwitchGuard {
 public:
  explicit SwitchGuard(T& sw) : m_switch(sw), m_saved(sw) {}
  SwitchGuard(T& sw, T value) : m_switch(sw), m_saved(sw) { sw = std::move(value); }
  ~SwitchGuard() { m_switch = std::move(m_saved); }
  SwitchGuard(const SwitchGuard&) = delete;
  SwitchGuard& operator=(const SwitchGuard&) = delete;

  // The value the switch had before.
  const T& saved() const { return m_saved; }

 private:
  T& m_switch;
  T m_saved;
};

}  // namespace tabula
