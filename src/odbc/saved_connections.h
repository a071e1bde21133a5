#pragma once
// Saved connections: the saved list CurSaveConnect that the connection
// manager keeps while it is open, the file it is kept in between runs
// ("Quillmoss_Connections.Dbf", six character fields), the "Saved
// Connections Manager" dialog and the connection-string editor.
//
// Passwords never reach the file: every row is stripped of its password
// (the password field written empty, PWD and PASSWORD parts taken out of the
// connection string) before it is merged and written, and duplicates are
// compared in that form. A password found in a file written elsewhere is
// kept in memory and used to connect, never written back.
// Saving writes the new file beside the old one and swaps it in through the
// table engine's commit marker; a file that is not a saved-connections table
// is never overwritten.
// Single-threaded (the user-interface thread).

#include <string>
#include <vector>

#include "shell/form_model.h"
#include "tabula/core/result.h"

namespace odbc {

struct ConnectionParameters;

struct SavedConnection {
  std::string datasource;  // 50
  std::string userid;      // 30
  std::string enginename;  // 20
  std::string connstring;  // 250
  std::string engine;      // 1
  std::string password;    // 30; written empty
  bool operator==(const SavedConnection&) const = default;
};

struct SavedList {
  std::vector<SavedConnection> rows;
  std::size_t current = 0;
};

inline constexpr const char* kSavedConnectionsFile = "Quillmoss_Connections.Dbf";
inline constexpr const char* kDemoDataSource = "QuillmossDemo";
// The demo tables as native tables, through the Quillmoss Tables driver.
inline constexpr const char* kDemoTablesDataSource = "QuillmossTables";

// The row as it is written: no password anywhere.
SavedConnection strippedconnection(const SavedConnection& row);
// Appends `row` unless a row equal to it after stripping is there; true when appended.
bool mergeconnection(std::vector<SavedConnection>& rows, const SavedConnection& row);

// Reads a saved-connections file (its six fields by name and type; other
// fields are passed over). A file that is no such table is an error.
tabula::Result<std::vector<SavedConnection>> readconnectionsfile(const std::string& path);
// Writes `rows` (already stripped and fitting) to `path` through a staged
// file and the commit marker. An existing file that is not a saved-connections
// table (other fields, a memo or an index beside it) is refused.
tabula::Status writeconnectionsfile(const std::string& path, const std::vector<SavedConnection>& rows);

// The demo database built by scripts/demo-data.sh, when it is there (empty otherwise).
std::string demodatabasepath();
// Tests point it elsewhere; empty restores the default search.
void setdemodatabasepath(const std::string& path);

// Fills the list from the default file in gprogramdir (a file that cannot
// be read leaves it empty, without a message); without the file, from the
// demo database when it is there.
void loaddefaultconnections(SavedList& saved);

// ---- frmManageSavedConnections / M: "Saved Connections Manager"
class frmManageSavedConnections : public shell::FormModel {
 public:
  frmManageSavedConnections(SavedList& saved, ConnectionParameters& parameters, bool menuVariant);

  // The grid's rows as shown (connection strings masked) and the current one.
  std::vector<SavedConnection> gridRows() const;
  int gridCurrent() const;
  void setGridCurrent(int row);

  bool connectEnabled() const { return !m_saved.rows.empty(); }
  bool loadEnabled() const { return true; }
  bool editEnabled() const { return !m_saved.rows.empty(); }
  bool deleteEnabled() const { return !m_saved.rows.empty(); }
  bool saveEnabled() const { return true; }

  void cmdconnect();
  void cmdload();
  void cmdedit();
  void cmddelete();
  void cmdsave();

  bool connected() const { return m_connected; }

  shell::MenuBarItems shortcutMenu();
  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  shell::FormHeights heights() const override { return {330, 295}; }

 private:
  SavedList& m_saved;
  ConnectionParameters& m_parameters;
  bool m_connected = false;
};

// True when at least one connection was opened from the dialog.
bool managesavedconnections(SavedList& saved, ConnectionParameters& parameters);
// Asks for a file and merges it into the list; false after a read failure.
bool loadconnections(SavedList& saved);
// Asks for a file, merges the open connections into the list and writes it;
// true after a successful write. A failed save changes nothing.
bool saveconnections(SavedList& saved);

// ---- frmEditConnectionString / M: "Edit Connection String"
class frmEditConnectionString : public shell::FormModel {
 public:
  explicit frmEditConnectionString(bool menuVariant)
      : FormModel("frmEditConnectionString", menuVariant) {}
  std::string edtconnstring;  // reformatted, masked
  void typed();  // any typing enables Apply
  bool applyEnabled() const { return m_applyEnabled; }
  void cmdapply();
  const std::string& result() const { return m_result; }

  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  shell::FormHeights heights() const override { return {300, 265}; }

 private:
  bool m_applyEnabled = false;
  std::string m_result;
};

// The edited string, or an empty text when the user left without applying.
// The string is shown masked; a password still holding the mask keeps its value.
std::string editconnectionstring(const std::string& connectString);

}  // namespace odbc
