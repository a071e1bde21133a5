#pragma once
// Globals: the program's global state, created once at start-up by
// declare_public_vars() and alive until the program ends.
// Names are the program's own (g..., _tab...). Single-threaded.
//
// The entry's own globals (activationParameter, godbconly, gscreencaption,
// gscreenbackcolor, gscreenbgcolorsave, bendofjob) are set by the start-up
// sequence; declare_public_vars() leaves them alone. The trace stack's three
// globals live in shell/trace.h.

#include <array>
#include <string>

namespace shell {

// The platform's colour number of red, green and blue (red + 256 * green + 65536 * blue).
constexpr int rgb(int red, int green, int blue) { return red + 256 * green + 65536 * blue; }

// Default background colour of the main window (red 40, green 121, blue 155).
inline constexpr int kScreenBackColor = rgb(40, 121, 155);

struct FontSetting {
  std::string name = "Courier New";
  int size = 10;
  std::string style = "N";
  bool bold = false;
  bool italic = false;
  int color = 0;
};

struct WindowPos {
  int top = -1;
  int left = -1;
  int height = 320;
  int width = 600;
};

struct Globals {
  // ---- created by the entry
  std::string activationParameter;  // lower-cased and trimmed
  bool godbconly = false;
  std::string gscreencaption;
  int gscreenbackcolor = kScreenBackColor;
  int gscreenbgcolorsave = kScreenBackColor;
  bool bendofjob = false;

  // ---- created by declare_public_vars()
  std::string gprogramdir;   // with a trailing separator
  std::string gtempdir;      // with a trailing separator
  std::string glastuseddir;  // with a trailing separator
  int ggridlines = 3;
  std::string gdesktopico = "Quillmoss.ico";
  std::string gquillmosslogo = "QuillmossLogo.jpg";
  std::string gselfappname;  // "Quillmoss" padded with blanks to 40 characters
  std::string gusername;
  bool gmenusenabled = true;
  bool gformshavemenus = false;
  bool gshowmenubuttons = false;
  std::string gaboutver;
  std::string gaboutmessage2;
  std::string gaboutmessage3;
  std::string gcommandhistory;
  std::string gscratchhistory;
  int gsqlhistorykeep = 1000;  // statements the SQL window's history keeps
  int gtablealiasno = 0;
  FontSetting gcommandfont;   // gcommandfontname ... gcommandfontcolor
  FontSetting gscratchfont;   // gscratchfontname ... gscratchfontcolor
  FontSetting gexecscrfont;   // gexecscrfontname ... gexecscrfontcolor
  WindowPos _tabscreenpos{-1, -1, 0, 0};
  WindowPos _tabcommandpos;
  WindowPos _tabscratchpos;
  std::string glasttbxscript;
  std::string gusertbxscript;
  std::string gusersqlcommand;
  std::string gobjtsqlcommand;
  std::string glastsqlcommand;

  // The active connection (filled in by the ODBC subsystem).
  std::string gsqldatasource;
  std::string gsqluserid;
  std::string gsqlengine;      // one-letter engine code
  std::string gsqlenginename;
  int gsqlhandle = 0;
  std::string gsqlstatus;      // "Selected" while a connection is active
  bool gsqlhasupdatecmds = false;
  std::string gsqlconnectstring;
  std::string gsqlpassword;    // never shown nor written anywhere
  int gsqlconnections = 0;
  int gsqltransproc = 1;       // 1 automatic, 2 manual
};

// The run's globals.
Globals& globals();

// The program's name as the globals hold it.
inline constexpr const char* kSelfAppName = "Quillmoss";

// Where an installed program keeps its data files (ScriptSyntax.txt): the
// directory share/quillmoss beside the bin directory of `executable`, with a
// trailing separator; empty when there is none, as for a program in its
// build tree.
std::string installedDataDirectory(const std::string& executable);

// The program directory, where the preferences and the saved connections are
// kept. A program started from its build tree (no installedDataDirectory)
// takes the working directory. An installed program on Linux takes the user's
// configuration directory: `xdgConfigHome`/quillmoss, or
// `home`/.config/quillmoss when XDG_CONFIG_HOME is unset, empty or relative.
// Without a trailing separator; the caller makes it.
std::string programDirectoryFor(const std::string& executable, const std::string& workingDirectory,
                                const char* xdgConfigHome, const char* home);

// Creates the globals of the program with their start values (and resets the
// trace stack): the program directory that of programDirectoryFor() (made
// when missing, proper-cased only where the file system ignores case), the
// temporary directory that of
// defaultTempDirectory(), the user name the trimmed, proper-cased login name.
void declare_public_vars();

// The directory for dump, temporary and error files: "C:\Temp\" on Windows,
// the system's temporary directory elsewhere; always with a trailing
// separator. The start-up sequence creates it when missing.
std::string defaultTempDirectory();

}  // namespace shell
