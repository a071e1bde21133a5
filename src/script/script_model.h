#pragma once
// The compiled script model: the run state shared by the compiler and the
// interpreter, the loaded and compiled command tables, and the connection
// alias rule.
//
// A run owns one ScriptRun. The compiler fills `CurLoadCommands` and
// `CurExecCommands`; both compiler and interpreter append entries to the error
// text `cerrorstring` (each line ended by a CR alone) and set `bscriptonerror`.
//
// Text fields of the command rows are held trimmed. Fields that the command
// tables declare with a fixed width never hold more than that width; the
// widths are the kWidth... constants below. Line numbers are plain ints, so a
// script longer than 9999 lines keeps exact line numbers.
// Single-threaded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// Field widths of the command tables.
inline constexpr std::size_t kWidthCommand = 20;
inline constexpr std::size_t kWidthAlias = 50;
inline constexpr std::size_t kWidthOpenOpt = 10;
inline constexpr std::size_t kWidthOpenDsn = 50;
inline constexpr std::size_t kWidthOpenUid = 50;
inline constexpr std::size_t kWidthOpenPwd = 50;
inline constexpr std::size_t kWidthSetPropSetting = 20;

// One row of `CurLoadCommands`: a command as the first pass read it.
struct LoadCommand {
  int loadlineno = 0;           // physical line the command begins on (first line is 1)
  std::string loadcommand;      // "@" + word in upper case, at most 20 characters
  std::string loadcomplement;   // argument text, leading blanks removed
};

// One row of `CurExecCommands`: a command that compiled without error.
// Only the fields of its command are filled; the others stay empty or zero.
struct ExecCommand {
  int execlineno = 0;
  std::string execcommand;         // command code, e.g. "@OPEN", "@COPYTO", "@SETDATE"
  std::string execstring;          // @SQLEXEC statement, @BROWSE caption, @SQLTABLES "ROWS"
  std::string execsqlaliasname;    // @OPEN, @SELECT, @CLOSE: alias in upper case
  std::string execopenopt;         // "PROMPT", "STR=" or "DSN="
  std::string execopenconstr;      // connection string (STR=)
  std::string execopendsn;         // data source name (DSN=)
  std::string execopenuid;         // user id (DSN=)
  std::string execopenpwd;         // password (DSN=); held for the run only, never shown
  std::string execsetpropsetting;  // @SQLSETPROP keyword in lower case
  std::int64_t execsetpropvalue = 0;
  std::string execcopytype;        // "PROMPT", "XLS", "TXT", "CSV", "DBF", "XML"
  std::string execcopyfile;
  std::string execreportname;
  std::string execreportprev;      // "PREVIEW" or empty
  std::string execreportprmt;      // "PROMPT" or empty
  std::string execsetdate;
  std::string execsethours;
  std::string execsetcentury;
  std::string execsetsafety;
  std::string execsetpoint;
  std::string execonerroropt;      // "ENDRUN" or empty
  std::string execonerrormsg;
  std::string execonerrorcall;
  std::string execendrunmsg;
  std::string execendruncall;
  std::string execmboxmsg;
  std::string execmboxcall;
  std::int64_t execsleepwait = 0;
  std::string execsleepcall;
  std::string execdefadiropt;      // "PROMPT" or empty
  std::string execdefadirdirect;
  std::string execskipcall;
  std::string execexecuteprogram;
  std::string execexecuteparmlist;
};

// The state of one script run.
struct ScriptRun {
  std::string cscriptname;        // full path of the script, lower case
  std::string cscripterror;       // full path of the error file, lower case
  std::string ccaption = "SQL Script Execution";
  std::string cerrorstring;       // every error entry, in the order written
  bool bscriptonerror = false;    // set once any entry was written
  std::string cscriptdefaultdir;  // starts as the program directory
  std::string clasterrormessage;  // the last compile error entry, trimmed

  std::vector<LoadCommand> CurLoadCommands;
  std::vector<ExecCommand> CurExecCommands;

  // Empties both command tables and the error text for a new run.
  void resetTables() {
    CurLoadCommands.clear();
    CurExecCommands.clear();
    cerrorstring.clear();
    bscriptonerror = false;
    clasterrormessage.clear();
  }
};

// The connection alias rule: after trimming and upper-casing, not empty, not
// beginning with a digit, only A-Z, 0-9 and "_".
bool validconnectionalias(std::string_view pconnalias);

// Text helpers shared by compiler and interpreter. "Blank" is the space.
std::string trimBlanks(std::string_view text);
std::string ltrimBlanks(std::string_view text);
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);

}  // namespace script
