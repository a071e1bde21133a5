#pragma once
// Globals: the program's global state, created once at start-up by
// declare_public_vars() and alive until the program ends.
// Names are the program's own (g..., _tab...). Single-threaded.

#include <array>
#include <string>

namespace shell {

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
  std::string activationParameter;  // lower-cased and trimmed
  bool godbconly = false;
  std::string gscreencaption;
  int gscreenbackcolor = 0;
  int gscreenbgcolorsave = 0;
  bool bendofjob = false;

  std::string gprogramdir;
  std::string gtempdir;
  std::string glastuseddir;
  int ggridlines = 3;
  std::string gdesktopico = "Quillmoss.ico";
  std::string gquillmosslogo = "QuillmossLogo.jpg";
  std::string gselfappname;
  std::string gusername;
  bool gmenusenabled = true;
  bool gformshavemenus = false;
  bool gshowmenubuttons = false;
  std::string gaboutver;
  std::string gaboutmessage2;
  std::string gaboutmessage3;
  std::string gcommandhistory;
  std::string gscratchhistory;
  int gtablealiasno = 0;
  FontSetting gcommandfont;
  FontSetting gscratchfont;
  FontSetting gexecscrfont;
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
  int gsqlengine = 0;
  std::string gsqlenginename;
  int gsqlhandle = 0;
  int gsqlstatus = 0;
  bool gsqlhasupdatecmds = false;
  std::string gsqlconnectstring;
  std::string gsqlpassword;
  int gsqlconnections = 0;
  int gsqltransproc = 1;
};

// The run's globals.
Globals& globals();

}  // namespace shell
