#pragma once
// The SQL engine table and the connection registry.
//
// gsqltabengines: the 13 engines the user can tag a connection with, in the
// order of the connection manager's drop-down; the engine code selects the
// engine-specific catalogue rules of the remote explorer.
//
// gsqltabconnectds: one row per open connection, in the order of opening;
// with no connection open it holds a single empty row that nobody reads.
// CurConnectDS: the connection manager's working list of the same rows, alive
// only while the manager is open; every change is made on it and the registry
// is then rewritten from it (rebuildtabconnections). The active connection's
// values are copies of its row, in shell::globals() (gsqldatasource ...).
//
// Connection strings are held with the password masked: they are shown in
// the manager's grid, and the password lives only in sqlpassword/gsqlpassword.
// Single-threaded: changed only from modal dialogs on the user-interface thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace odbc {

struct SqlEngine {
  const char* name;  // display name, at most 20 characters
  const char* code;  // one upper-case letter
};
const std::array<SqlEngine, 13>& gsqltabengines();
// The engine code of a display name, or "" for a name not in the table.
std::string sqlEngineCode(const std::string& name);
// The display name of an engine code, or "".
std::string sqlEngineName(const std::string& code);

// One registry row / working-list row, columns in registry order.
struct ConnectionRow {
  std::string sqldatasource;     // 50
  std::string sqluserid;         // 30
  std::string sqlpassword;       // 30; never shown, never written to a file
  std::string sqlenginename;     // 20
  std::string sqlstatus;         // 8: "Selected" on the active row
  std::string sqlengine;         // 1
  int sqlhandle = 0;             // 6 digits
  bool sqlhasupdatecmds = false; // pending updates of a row that is not the active one
  std::string sqlconnectstring;  // 250

  // Not a registry column: the values as they were before the list cut
  // them, and whether the connection was opened by data source name. Saving
  // connections needs both to tell a value that fits from one that was cut.
  struct Uncut {
    std::string datasource;
    std::string userid;
    std::string connectstring;  // password masked
    bool bydatasource = false;
  } uncut;
};

// Field widths of the working list, in characters.
inline constexpr std::size_t kDataSourceWidth = 50;
inline constexpr std::size_t kUserIdWidth = 30;
inline constexpr std::size_t kPasswordWidth = 30;
inline constexpr std::size_t kEngineNameWidth = 20;
inline constexpr std::size_t kStatusWidth = 8;
inline constexpr std::size_t kEngineWidth = 1;
inline constexpr int kHandleMax = 999999;
inline constexpr std::size_t kConnectStringWidth = 250;

// The data source name of a connection without one.
inline constexpr const char* kUnnamedDataSource = "U N N A M E D";

// The registry (global for the run).
std::vector<ConnectionRow>& gsqltabconnectds();

// The working list: rows (removed ones stay, flagged, and are skipped), and
// the current row.
struct WorkingList {
  struct Entry {
    ConnectionRow row;
    bool removed = false;
  };
  std::vector<Entry> entries;
  std::size_t current = 0;  // index into entries

  // Appends a row, its values cut to the field widths; it becomes current.
  void append(const ConnectionRow& row);
  // Rows not removed, in list order.
  std::vector<ConnectionRow> visibleRows() const;
  std::size_t visibleCount() const;
  // The current entry, or nullptr when the list has no visible row.
  Entry* currentEntry();
};
// Exists only while the connection manager is open.
std::optional<WorkingList>& CurConnectDS();
// Builds the working list from the registry (rows 1 to gsqlconnections), the
// current row the first; used when the connection manager opens.
void openworkinglist();
void closeworkinglist();

// A connection just opened, as addtabconnection takes it.
struct NewConnection {
  std::string datasource;
  std::string userid;
  std::string password;
  std::string enginename;
  std::string engine;
  int handle = 0;
  std::string connectstring;
  bool bydatasource = false;  // opened by data source name
};

// Start values of the active connection and the registry's empty row.
void initconnectionregistry();
// Rewrites the registry from the working list (removed rows skipped); the
// working list's current row is kept. Without a working list the registry is
// left as it is (emptied only when no connection is open).
void rebuildtabconnections();
// Registers a new connection as the active one and the list's last row.
// Without an open working list, one is made from the registry for the call.
void addtabconnection(const NewConnection& connection);
// Makes the working list's current row the active connection.
void selecttabconnection();
// Removes the working list's current row (its connection has been closed);
// when it was the active one, the first remaining row becomes active.
void removetabconnection();

// Whether a row's connection has updates not yet committed: the live flag
// gsqlhasupdatecmds for the active row, the row's own flag for the others
// (each row keeps its flag while another one is active).
bool haspendingupdates(const ConnectionRow& row);

// Cuts `text` to `width` characters (UTF-8 aware).
std::string cutToWidth(const std::string& text, std::size_t width);

}  // namespace odbc
