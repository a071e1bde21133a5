#include "odbc/saved_connections.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "odbc/connection_manager.h"
#include "odbc/registry.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/odbc/connection_string.h"
#include "tabula/table/file_commit.h"
#include "tabula/table/table.h"

namespace odbc {

namespace fs = std::filesystem;
using tabula::ErrorCode;
using tabula::Status;
namespace table = tabula::table;

namespace {

struct FileField {
  const char* name;
  std::size_t width;
};
// The file's six fields, in their order.
constexpr FileField kFields[] = {{"DATASOURCE", 50}, {"USERID", 30}, {"ENGINENAME", 20},
                                 {"CONNSTRING", 250}, {"ENGINE", 1},  {"PASSWORD", 30}};

// The numbers follow kFields, so a change of order in one must be made in the other or values land
// in the wrong column. A number outside 0 to 4 gives the password, so callers stay within 0 to 5.
std::string* member(SavedConnection& row, int field) {
  switch (field) {
    case 0: return &row.datasource;
    case 1: return &row.userid;
    case 2: return &row.enginename;
    case 3: return &row.connstring;
    case 4: return &row.engine;
    default: return &row.password;
  }
}

// The cast only lets both overloads share one switch: the other overload forms an address and
// writes nothing, and the result is const again.
const std::string& member(const SavedConnection& row, int field) {
  return *member(const_cast<SavedConnection&>(row), field);
}

// Takes the padding off a fixed-width field: "demo" followed by 46 blanks comes back as "demo".
// Leading blanks stay, but blanks that were really part of the end of a value are lost too.
std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the bit form 10xxxxxx and are not counted, so a two-byte "é"
  // adds one.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The limits are in characters and inclusive: a data source of 50 characters passes even if it
// takes more than 50 bytes, and one of 51 fails.
bool fits(const SavedConnection& row) {
  for (int i = 0; i < 6; ++i)
    if (characters(member(row, i)) > kFields[i].width) return false;
  return true;
}

// A whole count grouped in thousands ("1,234"), however large.
std::string groupedCount(std::size_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: "1234" gets one at i
    // = 1 with three left. The test on i keeps "123" from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The file's name without its directory, in proper case.
std::string shownName(const std::string& path) { return shell::xproper(fs::path(path).filename().string()); }

// Stricter than readconnectionsfile, which finds fields by name in whatever order: here the order,
// type and width must match too, since the answer decides whether a file may be replaced. Only the
// case of the names is ignored, and system fields are skipped.
bool isSavedConnectionsLayout(const table::Table& t) {
  const auto& fields = t.fields();
  std::size_t n = 0;
  for (const auto& f : fields) {
    if (f.system()) continue;
    // A seventh field rejects the table, and the test also keeps kFields[n] inside the array.
    if (n >= 6) return false;
    if (shell::lowerAscii(f.name) != shell::lowerAscii(kFields[n].name) ||
        f.type != table::FieldType::Character || static_cast<std::size_t>(f.width) != kFields[n].width)
      return false;
    ++n;
  }
  return n == 6;
}

std::string& demoPathOverride() {
  static std::string path;
  return path;
}
bool& demoPathOverridden() {
  static bool set = false;
  return set;
}

// The saved-list row of an open connection: its uncut values, no password.
// A connection opened by data source name whose string does not fit its
// field is kept without the string: it reconnects by the name.
SavedConnection rowOfConnection(const ConnectionRow& r) {
  SavedConnection row;
  // An empty uncut data source switches the data source, user ID and connection string together to
  // the sql fields, so the three values come from the same set.
  row.datasource = r.uncut.datasource.empty() ? r.sqldatasource : r.uncut.datasource;
  row.userid = r.uncut.datasource.empty() ? r.sqluserid : r.uncut.userid;
  row.enginename = r.sqlenginename;
  row.connstring = r.uncut.datasource.empty() ? r.sqlconnectstring : r.uncut.connectstring;
  row.engine = r.sqlengine;
  // Stripping comes before the length test, so a password does not count towards the 250
  // characters. A string that is still too long on a connection not opened by data source name is
  // kept here; saveconnections then leaves that row out and reports it.
  row = strippedconnection(row);
  if (r.uncut.bydatasource && characters(row.connstring) > kFields[3].width) row.connstring.clear();
  return row;
}

}  // namespace

// Works on a copy, so the caller's row keeps its password for connecting.
SavedConnection strippedconnection(const SavedConnection& row) {
  SavedConnection r = row;
  r.password.clear();
  r.connstring = tabula::odbc::stripPassword(row.connstring);
  return r;
}

// The comparison uses stripped rows but the row is appended as given. Two rows that differ only in
// their password are therefore duplicates, and the one already in the list stays with its own
// password.
bool mergeconnection(std::vector<SavedConnection>& rows, const SavedConnection& row) {
  const SavedConnection wanted = strippedconnection(row);
  for (const auto& r : rows)
    if (strippedconnection(r) == wanted) return false;
  rows.push_back(row);
  return true;
}

tabula::Result<std::vector<SavedConnection>> readconnectionsfile(const std::string& path) {
  table::OpenOptions options;
  options.readOnly = true;
  options.openIndex = false;
  auto opened = table::Table::open(path, options);
  if (!opened) return opened.status();
  table::Table& t = **opened;
  // Reported damage refuses the whole file, so a caller does not get a list with rows silently
  // lost.
  if (!t.damage().empty()) return Status::error(ErrorCode::Corrupt, t.damage().front());
  table::FieldIndex index[6];
  for (int i = 0; i < 6; ++i) {
    // All six fields are located before a record is read; the stored positions let the file hold
    // them in another order.
    index[i] = t.fieldIndex(kFields[i].name);
    if (index[i] < 0 || t.fields()[static_cast<std::size_t>(index[i])].type != table::FieldType::Character)
      return Status::error(ErrorCode::Corrupt, std::string("No character field ") + kFields[i].name);
  }
  std::vector<SavedConnection> rows;
  // Record numbers start at 1. Deleted records still occupy a number, so each is tested and
  // skipped. A failed read ends the whole call with its status, not with the rows gathered so far.
  for (table::RecordNumber rec = 1; rec <= t.recordCount(); ++rec) {
    auto deleted = t.isDeleted(rec);
    if (!deleted) return deleted.status();
    if (*deleted) continue;
    SavedConnection row;
    for (int i = 0; i < 6; ++i) {
      auto v = t.value(rec, index[i]);
      if (!v) return v.status();
      *member(row, i) = v->isNull() ? std::string() : rtrim(v->text());
    }
    rows.push_back(std::move(row));
  }
  (void)t.close();
  return rows;
}

Status writeconnectionsfile(const std::string& path, const std::vector<SavedConnection>& rows) {
  std::error_code ec;
  table::recoverCommit(path);  // a save cut short earlier ends first
  if (fs::exists(path, ec)) {
    // Only a saved-connections table is replaced: anything else (a table of
    // other fields, one with a memo or an index) stays as it is.
    table::OpenOptions options;
    options.readOnly = true;
    options.openIndex = false;
    auto old = table::Table::open(path, options);
    // An existing file that cannot be opened as a table is left alone, since nothing shows that it
    // may be replaced.
    if (!old) return old.status();
    const bool ours = isSavedConnectionsLayout(**old) && (*old)->memoPath().empty();
    (void)(*old)->close();
    // The table was opened without its index, so index and memo companions are looked for by path
    // as well. Replacing the table alone would leave them beside records they do not belong to.
    bool index = false;
    (void)table::companionPath(path, "cdx", &index);
    bool memo = false;
    (void)table::companionPath(path, "fpt", &memo);
    if (!ours || index || memo)
      return Status::error(ErrorCode::InvalidArgument, path + " is not a saved connections table");
  }
  table::FieldList fields;
  for (const auto& f : kFields)
    fields.push_back(table::makeField(f.name, table::FieldType::Character, static_cast<int>(f.width)));
  const std::string staged = table::stagedName(path);
  // A staged file left by an earlier attempt is cleared first; its absence is no error here.
  fs::remove(staged, ec);
  table::CreateOptions options;
  options.replace = true;
  auto created = table::Table::create(staged, fields, options);
  if (!created) return created.status();
  for (const auto& row : rows) {
    std::vector<tabula::Value> values;
    for (int i = 0; i < 6; ++i) values.push_back(tabula::Value::character(member(row, i)));
    if (auto r = (*created)->appendRow(values); !r) {
      (void)(*created)->close();
      // The table object is let go before its staged file is removed. The target has not been
      // touched at this point, so a failed append leaves the old file as it was.
      created->reset();
      fs::remove(staged, ec);
      return r.status();
    }
  }
  // Closing can fail as well, so its status is checked before the commit; otherwise an incomplete
  // staged file could replace a good one.
  if (Status s = (*created)->close(); !s) {
    created->reset();
    fs::remove(staged, ec);
    return s;
  }
  created->reset();
  return table::commitFiles(path, {table::FileMove{staged, path}});
}

std::string demodatabasepath() {
  // An override that names a missing file gives an empty text; the default places are not tried.
  if (demoPathOverridden()) {
    std::error_code ec;
    return fs::exists(demoPathOverride(), ec) ? demoPathOverride() : std::string();
  }
  std::vector<fs::path> candidates;
  candidates.push_back(fs::path(shell::globals().gprogramdir) / "build" / "demo" / "quillmoss-demo.sqlite");
  std::error_code ec;
  // On Linux this link names the running program. Going up twice from /x/build/bin/app gives
  // /x/build, so the database is looked for in /x/build/demo. If the link cannot be read, only the
  // program directory is tried.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(exe.parent_path().parent_path() / "demo" / "quillmoss-demo.sqlite");
  for (const auto& c : candidates)
    if (fs::exists(c, ec)) return fs::absolute(c, ec).lexically_normal().string();
  return {};
}

void setdemodatabasepath(const std::string& path) {
  demoPathOverride() = path;
  demoPathOverridden() = !path.empty();
}

void loaddefaultconnections(SavedList& saved) {
  saved.rows.clear();
  saved.current = 0;
  const std::string dir = shell::globals().gprogramdir;
  std::error_code ec;
  if (!dir.empty()) fs::current_path(dir, ec);
  const std::string path = (fs::path(dir) / kSavedConnectionsFile).string();
  table::recoverCommit(path);  // a save cut short ends before the file is looked for
  if (fs::exists(path, ec)) {
    auto rows = readconnectionsfile(path);
    if (rows)
      for (const auto& r : *rows) mergeconnection(saved.rows, r);
    return;
  }
  // A first start: the demo database as a saved row, written only when the
  // user saves.
  const std::string demo = demodatabasepath();
  if (demo.empty()) return;
  SavedConnection row;
  row.datasource = kDemoDataSource;
  row.enginename = sqlEngineName("L");
  row.engine = "L";
  row.connstring = "DRIVER={SQLite3};Database=" + demo;
  saved.rows.push_back(row);
  // The same tables as native tables beside it (scripts/demo-data.sh), read
  // through the Quillmoss Tables ODBC driver.
  const fs::path tables = fs::path(demo).parent_path() / "tables";
  if (fs::is_directory(tables, ec)) {
    SavedConnection native;
    native.datasource = kDemoTablesDataSource;
    native.enginename = sqlEngineName("V");
    native.engine = "V";
    native.connstring = "DRIVER={Quillmoss Tables};Database=" + tables.string();
    saved.rows.push_back(native);
  }
}

// ---------------------------------------------------------------------------
// Saved Connections Manager

frmManageSavedConnections::frmManageSavedConnections(SavedList& saved, ConnectionParameters& parameters,
                                                     bool menuVariant)
    : FormModel("frmManageSavedConnections", menuVariant), m_saved(saved), m_parameters(parameters) {
  ccaption = "Saved Connections Manager";
}

std::vector<SavedConnection> frmManageSavedConnections::gridRows() const {
  std::vector<SavedConnection> rows;
  // Each row is copied, so masking the string and clearing the password change only what the grid
  // shows.
  for (auto r : m_saved.rows) {
    r.connstring = maskedconnectionstring(r.connstring);
    r.password.clear();
    rows.push_back(std::move(r));
  }
  return rows;
}

// The stored position is limited to the last row: with 3 rows and current at 5 the answer is 2. An
// empty list gives -1, so callers that index with it check for rows first.
int frmManageSavedConnections::gridCurrent() const {
  return m_saved.rows.empty() ? -1 : static_cast<int>(std::min(m_saved.current, m_saved.rows.size() - 1));
}

void frmManageSavedConnections::setGridCurrent(int row) {
  if (row < 0 || row >= static_cast<int>(m_saved.rows.size())) return;
  m_saved.current = static_cast<std::size_t>(row);
  changed();
}

void frmManageSavedConnections::cmdconnect() {
  QM_TRACE_AS("cmdconnect.click");
  if (!connectEnabled()) return;
  const SavedConnection& row = m_saved.rows[static_cast<std::size_t>(gridCurrent())];
  // Starting from a fresh object keeps values of an earlier attempt from mixing with this row's.
  m_parameters = ConnectionParameters{};
  m_parameters.datasource = row.datasource;
  m_parameters.userid = row.userid;
  m_parameters.password = row.password;
  // A code outside the engine table chooses no engine: the user picks one.
  if (!sqlEngineName(row.engine).empty()) {
    m_parameters.enginename = row.enginename;
    m_parameters.engine = row.engine;
  }
  m_parameters.connectstring = row.connstring;
  // The separate user ID and password are flagged as present only when the row has no connection
  // string; both values are copied either way.
  m_parameters.hasuserid = m_parameters.haspassword = row.connstring.empty();
  // A true result ends the action without adding a connection. m_connected is left as it is, so an
  // earlier success in the same dialog still counts.
  if (opennewconnection(m_parameters)) return;
  addtabconnection(newconnectionof(m_parameters));
  m_connected = true;
  changed();
}

void frmManageSavedConnections::cmdload() {
  QM_TRACE_AS("cmdload.click");
  loadconnections(m_saved);
  changed();
}

void frmManageSavedConnections::cmdedit() {
  QM_TRACE_AS("cmdedit.click");
  if (!editEnabled()) return;
  SavedConnection& row = m_saved.rows[static_cast<std::size_t>(gridCurrent())];
  if (row.connstring.empty()) {
    shell::messageBox(ccaption, "There is no connection string to be edited.", shell::MessageIcon::Stop);
    return;
  }
  const std::string edited = editconnectionstring(row.connstring);
  // An empty result keeps the old string, so a connection string cannot be blanked from here.
  if (!edited.empty()) row.connstring = edited;
  changed();
}

void frmManageSavedConnections::cmddelete() {
  QM_TRACE_AS("cmddelete.click");
  if (!deleteEnabled()) return;
  m_saved.rows.erase(m_saved.rows.begin() + gridCurrent());
  // Deleting the last of 3 rows leaves current at 2 with size 2, so it steps back to 1. When the
  // only row goes, it stays at 0.
  if (m_saved.current >= m_saved.rows.size() && m_saved.current > 0) --m_saved.current;
  changed();
}

void frmManageSavedConnections::cmdsave() {
  QM_TRACE_AS("cmdsave.click");
  saveconnections(m_saved);
  changed();
}

// Conditions are passed as functions, so they read the list when called, not when the menu is
// built. The actions capture this form, so the items must not be used after it is gone.
shell::MenuBarItems frmManageSavedConnections::shortcutMenu() {
  auto item = [](const char* name, const char* prompt, std::function<void()> action,
                 std::function<bool()> enabled) {
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(action);
    m.enabledWhen = std::move(enabled);
    return m;
  };
  shell::MenuBarItems items;
  items.push_back(item("connect", "Connect", [this] { cmdconnect(); }, [this] { return connectEnabled(); }));
  items.push_back(shell::MenuItem::separatorBar());
  items.push_back(item("load", "Load", [this] { cmdload(); }, [this] { return loadEnabled(); }));
  items.push_back(item("edit", "Edit", [this] { cmdedit(); }, [this] { return editEnabled(); }));
  items.push_back(item("delete", "Delete", [this] { cmddelete(); }, [this] { return deleteEnabled(); }));
  items.push_back(item("save", "Save", [this] { cmdsave(); }, [this] { return saveEnabled(); }));
  items.push_back(shell::MenuItem::separatorBar());
  items.push_back(item("exit", "Exit", [this] { cmdcancel(); }, {}));
  return items;
}

shell::MenuBarItems frmManageSavedConnections::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  // The shortcut menu is reused as the popup, so both offer the same actions under the same
  // conditions.
  actions.popup = shortcutMenu();
  shell::MenuItem connect;
  connect.name = "connect";
  connect.prompt = "Connect";
  connect.action = [this] { cmdconnect(); };
  connect.enabledWhen = [this] { return connectEnabled(); };
  return {actions, connect};
}

bool managesavedconnections(SavedList& saved, ConnectionParameters& parameters) {
  QM_TRACE();
  frmManageSavedConnections form(saved, parameters, shell::globals().gformshavemenus);
  shell::Desktop::current().showForm(form);
  return form.connected();
}

bool loadconnections(SavedList& saved) {
  QM_TRACE();
  const std::string dir = shell::globals().gprogramdir;
  std::error_code ec;
  if (!dir.empty()) fs::current_path(dir, ec);
  shell::OpenFileSpec spec;
  spec.filter = "Table (*.dbf)";
  spec.extensions = "dbf";
  spec.buttonText = "OK";
  spec.title = "Load Connections";
  spec.startDir = dir;
  auto chosen = shell::Desktop::current().pickOpenFile(spec);
  // Leaving the picker counts as success, because false is kept for a file that could not be read.
  if (!chosen) return true;
  auto rows = readconnectionsfile(*chosen);
  if (!rows) {
    shell::messageBox("Load Connections",
                      "Unable to load Connections Parameters from file " + shownName(*chosen) + ".",
                      shell::MessageIcon::Stop);
    return false;
  }
  // Rows already in the list win over equal ones from the file, so a password held in memory is
  // not replaced.
  for (const auto& r : *rows) mergeconnection(saved.rows, r);
  saved.current = 0;
  return true;
}

bool saveconnections(SavedList& saved) {
  QM_TRACE();
  const std::string dir = shell::globals().gprogramdir;
  std::error_code ec;
  if (!dir.empty()) fs::current_path(dir, ec);
  shell::SaveFileSpec spec;
  spec.prompt = "Name";
  spec.defaultName = kSavedConnectionsFile;
  spec.extension = "dbf";
  spec.startDir = dir;
  auto chosen = shell::Desktop::current().pickSaveFile(spec);
  // Unlike in loadconnections, leaving the picker gives false here, since nothing was written.
  if (!chosen) return false;
  // The list as it will be, built aside: a failed save changes nothing.
  std::vector<SavedConnection> merged = saved.rows;
  // Open connections are added after the saved rows, so an equal saved row stays in place and
  // keeps its password.
  if (const auto& list = CurConnectDS())
    for (const auto& r : list->visibleRows()) mergeconnection(merged, rowOfConnection(r));
  std::vector<SavedConnection> written;
  std::vector<std::string> leftOut;
  for (const auto& r : merged) {
    const SavedConnection row = strippedconnection(r);
    if (!fits(row)) {
      leftOut.push_back(row.datasource);
      continue;
    }
    // The second merge is needed because editing can make two rows equal after they were added;
    // the file then gets just one of them.
    mergeconnection(written, row);
  }
  if (Status s = writeconnectionsfile(*chosen, written); !s) {
    shell::messageBox("Save Connections Parameters",
                      "Unable to Save Connectionsto file " + shownName(*chosen) + ".", shell::MessageIcon::Stop);
    return false;
  }
  // The list takes over the unstripped rows, including those too long for the file, so they can
  // still be used until the program ends.
  saved.rows = std::move(merged);
  saved.current = 0;
  if (auto& list = CurConnectDS()) {
    // The first entry not marked removed becomes current; if all are removed, the position does
    // not change.
    for (std::size_t i = 0; i < list->entries.size(); ++i)
      if (!list->entries[i].removed) { list->current = i; break; }
  }
  // Counts the rows in the file, not those in memory: of 12 different rows with one too long, it
  // reports 11.
  std::string text = "Parameters of " + groupedCount(written.size()) + " connections saved.";
  if (!leftOut.empty()) {
    text += "\r\rNot saved, a value too long for its field: ";
    for (std::size_t i = 0; i < leftOut.size(); ++i) text += (i ? ", " : "") + leftOut[i];
    text += ".";
  }
  shell::messageBox("Save Connections", text, shell::MessageIcon::Information);
  return true;
}

// ---------------------------------------------------------------------------
// Edit Connection String

void frmEditConnectionString::typed() {
  m_applyEnabled = true;
  changed();
}

void frmEditConnectionString::cmdapply() {
  QM_TRACE_AS("cmdapply.click");
  if (!m_applyEnabled) return;
  std::string out;
  // Line breaks are dropped with nothing put in their place, so "DSN=a;" and "UID=b" on two lines
  // become "DSN=a;UID=b". The result stays empty unless this method runs to its end.
  for (char c : edtconnstring)
    if (c != '\r' && c != '\n') out += c;
  m_result = shell::alltrim(out);
  release();
}

shell::MenuBarItems frmEditConnectionString::dialogPads() {
  shell::MenuItem apply;
  apply.name = "apply";
  apply.prompt = "Apply";
  apply.action = [this] { cmdapply(); };
  apply.enabledWhen = [this] { return applyEnabled(); };
  return {apply};
}

std::string editconnectionstring(const std::string& connectString) {
  QM_TRACE();
  frmEditConnectionString form(shell::globals().gformshavemenus);
  form.ccaption = "Edit Connection String";
  form.edtconnstring = reformatconnectionstring(maskedconnectionstring(connectString));
  shell::Desktop::current().showForm(form);
  // Empty both when the user left without applying and when the applied text was blank; callers
  // cannot tell the two apart.
  if (form.result().empty()) return {};
  // The original string is passed along because the edited one may still hold the mask where the
  // password was.
  return unmaskedconnectionstring(form.result(), connectString);
}

}  // namespace odbc
