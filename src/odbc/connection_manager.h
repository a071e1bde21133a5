#pragma once
// The connection manager: the one place where ODBC connections are opened,
// made active and closed.
//
// connectionmanager() shows frmConnectionManager over the working list
// CurConnectDS (registry.h) and the saved list (saved_connections.h);
// opennewconnection() shows frmOpenNewConnection, which connects by data
// source name, through the data-source chooser or by connection string;
// showconnectionstring() shows frmShowConnectionString.
//
// Passwords: every connection string shown (grid, viewer, boxes, messages)
// is masked, and a driver's error text is masked too with the typed password
// taken out of it. The password itself lives only in the connection
// parameters and the registry's password column.
// Single-threaded (the user-interface thread).

#include <string>
#include <vector>

#include "odbc/registry.h"
#include "shell/form_model.h"

namespace odbc {

struct SavedList;

// What "Create a New Connection" reads and fills.
struct ConnectionParameters {
  std::string datasource;
  std::string userid;
  std::string password;
  std::string enginename;
  std::string engine;
  std::string connectstring;  // in the clear: the one that connects
  int handle = 0;
  bool hasuserid = false;
  bool haspassword = false;
  bool hasupdatecmds = false;
  bool bydatasource = false;  // opened by data source name
};

// ---- connection strings

// The value of the DSN key (the key itself, not FILEDSN or SAVEDSN), trimmed;
// empty when there is none.
std::string dataSourceOf(const std::string& connectString);
// Trimmed, one part per line: outside braced values a ";" that follows a
// kept ";" is dropped and a line break ("\r\n") follows each kept ";".
std::string reformatconnectionstring(const std::string& connectString);
// The masked string as shown.
std::string maskedconnectionstring(const std::string& connectString);
// The string the user applied from a masked one: a password part still
// holding the mask takes the original's value back.
std::string unmaskedconnectionstring(const std::string& edited, const std::string& original);
// A driver's error text as shown: passwords masked, `password` taken out.
std::string maskederrortext(const std::string& text, const std::string& password);
// A SQLite driver's string gets NoCreat=1 unless it says otherwise, so that a
// connection attempt never creates a database that is not there.
std::string withoutcreatingdatabase(const std::string& connectString);

// ---- connecting and closing (each true on failure, after its message)
bool connecttodsn(ConnectionParameters& p);
bool connecttoselectdsn(ConnectionParameters& p);
bool connecttoconnectstr(ConnectionParameters& p);
// Rolls back, then disconnects (also after a failed roll back); true on
// success, false after the message when the disconnect fails.
bool closeconnection(int handle, const std::string& datasource);
// The connection parameters as addtabconnection takes them.
NewConnection newconnectionof(const ConnectionParameters& p);

// ---- frmOpenNewConnection / M: "Create a New Connection"
class frmOpenNewConnection : public shell::FormModel {
 public:
  frmOpenNewConnection(ConnectionParameters& p, bool menuVariant);

  // The controls' values and states.
  std::string txtengine;      // the chosen engine's name (read only)
  std::string txtdatasource;  // at most 40 characters
  std::string txtuserid;
  std::string txtpassword;
  std::string edtconnstring;  // shown masked
  bool chkuserid = true;
  bool chkpassword = true;
  bool chkconnstring = false;
  std::string focus;  // the control that gets the focus

  bool useridEnabled() const { return !chkconnstring && chkuserid; }
  bool passwordEnabled() const { return !chkconnstring && chkpassword; }
  bool checkboxesEnabled() const { return !chkconnstring; }
  bool datasourceEnabled() const { return !chkconnstring; }
  bool connstringEnabled() const { return chkconnstring; }
  bool selectdsnEnabled() const { return !chkconnstring; }
  bool connectEnabled() const { return m_connectEnabled; }

  // Choosing a name of the engine list (0-based row of gsqltabengines).
  void chooseEngine(int row);
  // The check boxes.
  void setUserIdChecked(bool on);
  void setPasswordChecked(bool on);
  void setConnStringMode(bool on);
  // Typing in the data source or the connection string box.
  void typed();

  void cmdconnect();
  void cmdselectdsn();
  void cmdcancel() override;

  bool connected() const { return m_connected; }

  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  shell::FormHeights heights() const override { return {355, 320}; }

 private:
  void readParameters();
  void updateConnectEnabled();
  ConnectionParameters& m_p;
  std::string m_originalConnString;  // in the clear
  bool m_connected = false;
  bool m_connectEnabled = false;
};

// Shows "Create a New Connection" on `p`; true when the user left it without
// a connection, false when one was opened (its values then in `p`).
bool opennewconnection(ConnectionParameters& p);

// ---- frmShowConnectionString / M: "Connection String"
class frmShowConnectionString : public shell::FormModel {
 public:
  explicit frmShowConnectionString(bool menuVariant)
      : FormModel("frmShowConnectionString", menuVariant) {}
  std::string edtconnstring;  // reformatted, masked
  bool hasFormMenu() const override { return true; }
  shell::FormHeights heights() const override { return {300, 265}; }
};

void showconnectionstring(const std::string& enginename, const std::string& datasource,
                          const std::string& connectString);

// ---- frmConnectionManager / M: "Connections Manager"
class frmConnectionManager : public shell::FormModel {
 public:
  frmConnectionManager(SavedList& saved, bool menuVariant);

  // The grid: the visible rows and the current one (0-based, -1 when none).
  std::vector<ConnectionRow> gridRows() const;
  int gridCurrent() const;
  void setGridCurrent(int row);

  bool newEnabled() const { return true; }
  bool closeEnabled() const;
  bool manageEnabled() const { return true; }
  bool selectEnabled() const;
  bool connstringEnabled() const;
  bool tablesEnabled() const;
  bool execsqlEnabled() const;

  void cmdnew();
  void cmdclose();
  void cmdmanage();
  void cmdselect();
  void cmdconnstring();
  void cmdtables();
  void cmdexecsql();

  // The grid's shortcut menu (also the "Actions" pad's popup).
  shell::MenuBarItems shortcutMenu();
  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  shell::FormHeights heights() const override { return {330, 295}; }

  ConnectionParameters parameters;

 private:
  SavedList& m_saved;
};

void connectionmanager();

}  // namespace odbc
