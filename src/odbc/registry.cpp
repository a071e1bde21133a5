/*
 * Keeps the open connections in step across three places: the working list, the registry and the
 * active values in shell::globals(). Adding, selecting and removing all work on the list's entries
 * first, then copy a row to the active values when the active connection changes, and end in
 * rebuildtabconnections. That function takes its row count from gsqlconnections, so the count has
 * to be adjusted before it is called. The status "Selected" marks the active row and decides where
 * its pending-updates flag is read from.
 */
#include "odbc/registry.h"

#include "shell/globals.h"
#include "tabula/odbc/connection_string.h"

namespace odbc {

namespace {

// The codes are all distinct, so a lookup by code finds at most one engine, as a lookup by name
// does.
constexpr std::array<SqlEngine, 13> kEngines = {{
    {"Generic", "G"},
    {"MS Access", "A"},
    {"FireBird", "F"},
    {"Informix", "X"},
    {"InterBase", "I"},
    {"MariaDB", "D"},
    {"MySQL", "M"},
    {"Oracle", "O"},
    {"PostgreSQL", "P"},
    {"SQLite", "L"},
    {"SQL Server", "S"},
    {"Sybase ADS", "Y"},
    {"Tabula", "V"},
}};

// The uncut values pass through whole, because r starts as a copy of the full row and only the
// columns are shortened.
ConnectionRow cutRow(const ConnectionRow& in) {
  ConnectionRow r = in;
  r.sqldatasource = cutToWidth(in.sqldatasource, kDataSourceWidth);
  r.sqluserid = cutToWidth(in.sqluserid, kUserIdWidth);
  r.sqlpassword = cutToWidth(in.sqlpassword, kPasswordWidth);
  r.sqlenginename = cutToWidth(in.sqlenginename, kEngineNameWidth);
  // "Selected" is exactly 8 characters, so it survives the cut and later comparisons with it still
  // match.
  r.sqlstatus = cutToWidth(in.sqlstatus, kStatusWidth);
  r.sqlengine = cutToWidth(in.sqlengine, kEngineWidth);
  if (r.sqlhandle > kHandleMax) r.sqlhandle = kHandleMax;
  r.sqlconnectstring = cutToWidth(in.sqlconnectstring, kConnectStringWidth);
  return r;
}

// Overwrites the live pending-updates flag with the row's own, so keepActiveFlag must run first if
// the previously active row stays in the list.
void copyToActive(const ConnectionRow& row) {
  auto& g = shell::globals();
  g.gsqldatasource = row.sqldatasource;
  g.gsqluserid = row.sqluserid;
  g.gsqlpassword = row.sqlpassword;
  g.gsqlenginename = row.sqlenginename;
  g.gsqlengine = row.sqlengine;
  g.gsqlhandle = row.sqlhandle;
  g.gsqlconnectstring = row.sqlconnectstring;
  // Set as a literal because selecttabconnection calls this before it marks the chosen row.
  g.gsqlstatus = "Selected";
  g.gsqlhasupdatecmds = row.sqlhasupdatecmds;
}

// The active row keeps the live pending-updates flag before another row
// becomes active.
void keepActiveFlag(WorkingList& list) {
  for (auto& e : list.entries)
    if (!e.removed && e.row.sqlstatus == "Selected") e.row.sqlhasupdatecmds = shell::globals().gsqlhasupdatecmds;
}

}  // namespace

const std::array<SqlEngine, 13>& gsqltabengines() { return kEngines; }

// The match is exact, including case: "MySQL" gives "M", "mysql" gives an empty string.
std::string sqlEngineCode(const std::string& name) {
  for (const auto& e : kEngines)
    if (name == e.name) return e.code;
  return {};
}

std::string sqlEngineName(const std::string& code) {
  for (const auto& e : kEngines)
    if (code == e.code) return e.name;
  return {};
}

std::string cutToWidth(const std::string& text, std::size_t width) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes do not count as characters, so a cut never falls inside one. For
    // "aéb" (4 bytes) and width 2, the cut comes at index 3, where "b" starts, and leaves "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == width) return text.substr(0, i);
    ++chars;
  }
  return text;
}

std::vector<ConnectionRow>& gsqltabconnectds() {
  static std::vector<ConnectionRow> registry(1);
  return registry;
}

std::optional<WorkingList>& CurConnectDS() {
  static std::optional<WorkingList> list;
  return list;
}

void WorkingList::append(const ConnectionRow& row) {
  entries.push_back({cutRow(row), false});
  current = entries.size() - 1;
}

std::vector<ConnectionRow> WorkingList::visibleRows() const {
  std::vector<ConnectionRow> rows;
  for (const auto& e : entries)
    if (!e.removed) rows.push_back(e.row);
  return rows;
}

std::size_t WorkingList::visibleCount() const {
  std::size_t n = 0;
  for (const auto& e : entries) n += e.removed ? 0 : 1;
  return n;
}

WorkingList::Entry* WorkingList::currentEntry() {
  // The first test also covers an empty list, where current is 0 and there is no entry 0.
  if (current >= entries.size() || entries[current].removed) return nullptr;
  return &entries[current];
}

void openworkinglist() {
  auto& list = CurConnectDS();
  list.emplace();
  int n = shell::globals().gsqlconnections;
  const auto& reg = gsqltabconnectds();
  for (int i = 0; i < n && i < static_cast<int>(reg.size()); ++i) list->append(reg[static_cast<std::size_t>(i)]);
  // Each append moved current to the row just added, so it is set back to the first.
  list->current = 0;
}

void closeworkinglist() { CurConnectDS().reset(); }

void initconnectionregistry() {
  auto& g = shell::globals();
  g.gsqldatasource.clear();
  g.gsqluserid.clear();
  g.gsqlpassword.clear();
  g.gsqlengine.clear();
  g.gsqlenginename.clear();
  g.gsqlhandle = 0;
  g.gsqlstatus.clear();
  g.gsqlhasupdatecmds = false;
  g.gsqlconnectstring.clear();
  g.gsqlconnections = 0;
  g.gsqltransproc = 1;
  gsqltabconnectds().assign(1, ConnectionRow{});
}

void rebuildtabconnections() {
  auto& reg = gsqltabconnectds();
  int n = shell::globals().gsqlconnections;
  auto& list = CurConnectDS();
  if (n <= 0) {
    reg.assign(1, ConnectionRow{});
    return;
  }
  // Without the working list there is nothing to rebuild from: the registry
  // stands as it is.
  if (!list) return;
  reg.clear();
  for (const auto& e : list->entries) {
    if (e.removed) continue;
    // With a count of 2 and three remaining entries, the third is left out; with one entry, the
    // resize below adds an empty row.
    if (static_cast<int>(reg.size()) == n) break;
    reg.push_back(e.row);
  }
  // The count and the list agree as long as only these operations change
  // them; should they not, the registry still has gsqlconnections rows.
  reg.resize(static_cast<std::size_t>(n));
}

void addtabconnection(const NewConnection& c) {
  // A connection opened while the manager is closed joins the registry's rows
  // through a working list of the moment.
  const bool transient = !CurConnectDS();
  if (transient) openworkinglist();
  auto& list = CurConnectDS();
  ConnectionRow row;
  row.sqldatasource = c.datasource.empty() ? kUnnamedDataSource : c.datasource;
  row.sqluserid = c.userid;
  row.sqlpassword = c.password;
  row.sqlenginename = c.enginename;
  row.sqlstatus = "Selected";
  row.sqlengine = c.engine;
  row.sqlhandle = c.handle;
  row.sqlconnectstring = tabula::odbc::maskPassword(c.connectstring);
  // Taken here because append cuts the columns; the connection string is already masked at this
  // point.
  row.uncut = {row.sqldatasource, row.sqluserid, row.sqlconnectstring, c.bydatasource};
  // The active values keep their full length; the list's row is cut.
  keepActiveFlag(*list);
  copyToActive(row);
  // Clearing every entry before the append leaves the new row as the only one marked "Selected".
  for (auto& e : list->entries) e.row.sqlstatus.clear();
  list->append(row);
  // Raised before the rebuild, which would otherwise stop at the old count and leave the new last
  // row out of the registry.
  shell::globals().gsqlconnections += 1;
  rebuildtabconnections();
  if (transient) closeworkinglist();
}

void selecttabconnection() {
  auto& list = CurConnectDS();
  if (!list) return;
  WorkingList::Entry* chosen = list->currentEntry();
  if (!chosen) return;
  // Also makes choosing the already active row harmless: its live flag is stored in the row here
  // and copied back unchanged below.
  keepActiveFlag(*list);
  for (auto& e : list->entries) e.row.sqlstatus.clear();
  copyToActive(chosen->row);
  chosen->row.sqlstatus = "Selected";
  rebuildtabconnections();
}

void removetabconnection() {
  auto& list = CurConnectDS();
  if (!list) return;
  WorkingList::Entry* chosen = list->currentEntry();
  if (!chosen) return;
  auto& g = shell::globals();
  bool wasActive = chosen->row.sqlstatus == "Selected";
  // The entry is flagged rather than erased, so the indexes of the other entries stay valid.
  chosen->removed = true;
  g.gsqlconnections -= 1;
  // keepActiveFlag is not needed here, since the live flag belonged to the removed row;
  // copyToActive loads the flag of the row that takes over. When the count reaches 0, neither
  // branch runs and the rebuild leaves the single empty row.
  if (g.gsqlconnections > 0 && wasActive) {
    for (std::size_t i = 0; i < list->entries.size(); ++i) {
      if (list->entries[i].removed) continue;
      list->current = i;
      list->entries[i].row.sqlstatus = "Selected";
      copyToActive(list->entries[i].row);
      break;
    }
  } else if (g.gsqlconnections > 0) {
    // The list's current row moves to a remaining row, as a table's record
    // pointer would after a deleted row is hidden.
    for (std::size_t i = list->current; i < list->entries.size(); ++i)
      if (!list->entries[i].removed) { list->current = i; break; }
    // Reached with a removed row when nothing remains after it. With entries A, B, C and C
    // removed, the forward search finds none and this one settles on A.
    if (list->entries[list->current].removed)
      for (std::size_t i = 0; i < list->entries.size(); ++i)
        if (!list->entries[i].removed) { list->current = i; break; }
  }
  rebuildtabconnections();
}

bool haspendingupdates(const ConnectionRow& row) {
  return row.sqlstatus == "Selected" ? shell::globals().gsqlhasupdatecmds : row.sqlhasupdatecmds;
}

}  // namespace odbc
