#include "local/tables_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "local/append_from_file_tbx.h"
#include "local/browse_and_modify.h"
#include "local/export_to_file.h"
#include "local/export_to_file_tbx.h"
#include "local/field_types.h"
#include "local/table_attributes.h"
#include "local/table_designer.h"
#include "local/transfer_dialogs.h"
#include "shell/desktop.h"
#include "shell/file_pickers.h"
#include "shell/general_settings.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"

namespace local {

namespace fs = std::filesystem;
using tabula::Environment;
using tabula::table::Table;
using tabula::table::WorkAreaSet;

namespace {

constexpr const char* kOpenCaption = "Open Table";
constexpr const char* kManagerCaption = "Tables Manager";

// Asks the file system whether both paths lead to the same file, so different spellings or links
// still match. A path that cannot be examined, for example one that is gone, counts as different.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

// The table name shown: the file name without directory and extension, lowered.
std::string shownName(const std::string& path) {
  // Orders.DBF gives orders. lookup relies on the lower case.
  return shell::lowerAscii(fs::path(path).stem().string());
}

// The first letter decides, in either case; an empty mode is not exclusive.
bool exclusiveMode(const std::string& mode) {
  return !mode.empty() && (mode[0] == 'E' || mode[0] == 'e');
}

struct Counts {
  // Includes the rows marked as deleted.
  std::int64_t all = 0;
  std::int64_t flagged = 0;
};

// Reads the deletion mark of every row, so the time grows with the table. A row whose mark cannot
// be read is not counted as flagged but stays in all.
Counts countRows(Table& t) {
  Counts c;
  c.all = t.recordCount();
  for (tabula::table::RecordNumber r = 1; r <= t.recordCount(); ++r) {
    auto d = t.isDeleted(r);
    if (d && *d) ++c.flagged;
  }
  return c;
}

// Whether a table of `areas` is the file at `path`.
bool openInRun(WorkAreaSet& areas, const std::string& path) {
  // Goes through the area numbers and not the list, because the file may be open under an alias
  // the list does not hold. Cursors are passed over.
  for (int area = 1; area <= 32767; ++area) {
    if (!areas.used(area)) continue;
    Table* t = areas.table(area);
    if (t && !t->isCursor() && sameFile(t->tablePath(), path)) return true;
  }
  return false;
}

}  // namespace

// ---- CurTBXTables ------------------------------------------------------------

void TableList::add(TableListRow row) {
  // upper_bound puts a row behind others of the same name: adding b to a, b, c gives position 2.
  // current is worked out before insert, which makes the iterator invalid.
  auto at = std::upper_bound(rows.begin(), rows.end(), row.tablename,
                             [](const std::string& n, const TableListRow& r) { return n < r.tablename; });
  current = static_cast<int>(at - rows.begin());
  rows.insert(at, std::move(row));
}

void TableList::removeCurrent() {
  if (current < 0 || current >= static_cast<int>(rows.size())) return;
  rows.erase(rows.begin() + current);
  // When the last row goes, the one above becomes current: removing position 2 of three leaves 1.
  // An emptied list ends at 0, which currentRow answers with null.
  if (current >= static_cast<int>(rows.size())) current = std::max(0, static_cast<int>(rows.size()) - 1);
}

const TableListRow* TableList::currentRow() const {
  if (current < 0 || current >= static_cast<int>(rows.size())) return nullptr;
  // The pointer leads into rows and is valid only until rows are added or removed.
  return &rows[static_cast<std::size_t>(current)];
}

// A row goes when its alias is closed or now belongs to another file. Positions shift, so current
// starts again at the first row.
void TableList::dropStale(WorkAreaSet& areas) {
  std::erase_if(rows, [&areas](const TableListRow& r) {
    Table* t = areas.table(r.tablealias);
    return t == nullptr || !sameFile(t->tablePath(), r.fullpath);
  });
  current = 0;
}

// One list for the whole run, made at the first call. The code below takes its list as a parameter
// instead of calling this.
TableList& TableList::run() {
  static TableList list;
  return list;
}

// ---- aliases -------------------------------------------------------------------

std::string aliasOf(int number) { return "Table" + std::to_string(number); }

// Steps the shared counter until the alias is free in the work areas: from 4, with Table5 in use,
// the result is 6. The number counts as taken at once, before a table is opened under it.
int takeAliasNumber(const WorkAreaSet& areas) {
  int& counter = shell::globals().gtablealiasno;
  do ++counter;
  while (areas.areaOf(aliasOf(counter)) > 0);
  return counter;
}

// Only the number taken last can go back. If the counter has moved on, an older number just stays
// unused.
void giveBackAlias(int number) {
  int& counter = shell::globals().gtablealiasno;
  if (counter == number) --counter;
}

// An extension in the path is replaced, so orders and orders.txt both look for orders.dbf.
std::string findTableFile(const std::string& path) {
  fs::path p(path);
  p.replace_extension(".dbf");
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return p.string();
  // On a case-sensitive file system the extension may be written .DBF, so the directory is
  // searched as a second step, with the stem matched exactly. A bare name is searched in the
  // current directory and comes back bare.
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  const std::string wanted = p.stem().string();
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const fs::path& f = entry.path();
    if (f.stem().string() == wanted && shell::lowerAscii(f.extension().string()) == ".dbf" &&
        entry.is_regular_file(ec))
      return (p.parent_path().empty() ? f.filename() : p.parent_path() / f.filename()).string();
  }
  return {};
}

// ---- Open Table --------------------------------------------------------------

OpenTableManager::OpenTableManager(bool menuVariant, WorkAreaSet& areas, TableList& list)
    : FormModel("frmOpenTableManager", menuVariant), m_areas(areas), m_list(list) {
  ccaption = kOpenCaption;
}

// Anything but 2 counts as the single table. Both fields are cleared, so no value of the other
// choice is left behind.
void OpenTableManager::opgsourcechange(int option) {
  QM_TRACE_AS("opgsource.interactivechange");
  opgsource = option == 2 ? 2 : 1;
  txttablename.clear();
  txtdirectory.clear();
  focus = opgsource == 1 ? "txttablename" : "txtdirectory";
}

void OpenTableManager::cmdfindtable() {
  QM_TRACE_AS("cmdfindtable.click");
  shell::OpenFileSpec spec;
  spec.filter = "Table (*.dbf)";
  spec.extensions = "dbf";
  spec.buttonText = "OK";
  spec.title = kOpenCaption;
  auto chosen = shell::pickOpenFileInLastUsedDir(spec);
  // Cancelling leaves the typed name and the focus alone.
  if (!chosen) return;
  txttablename = shell::properPath(fs::absolute(*chosen).string());
  shell::rememberDirectoryOf(*chosen);
  focus = "cmdopen";
}

void OpenTableManager::cmdfinddir() {
  QM_TRACE_AS("cmdfinddir.click");
  std::error_code ec;
  // An error goes into ec and is ignored, so a last directory that no longer exists does not stop
  // the picker.
  if (!shell::globals().glastuseddir.empty()) fs::current_path(shell::globals().glastuseddir, ec);
  shell::DirectorySpec spec;
  spec.startDir = shell::globals().glastuseddir;
  spec.prompt = "Select Tables Directory";
  spec.title = "Open All Tables In";
  auto chosen = shell::Desktop::current().pickDirectory(spec);
  if (!chosen) return;
  // The directory is kept as the file system names it.
  txtdirectory = shell::properPath(*chosen);
  std::string dir = txtdirectory;
  // The remembered directory ends in a separator, so a file name can be joined on directly;
  // txtdirectory stays without the added one.
  if (dir.empty() || dir.back() != fs::path::preferred_separator) dir += fs::path::preferred_separator;
  shell::globals().glastuseddir = dir;
  focus = "txtdirectory";
}

// Checks the input of the chosen source, then opens one table or a whole directory. The form
// closes only when at least one table was opened; otherwise it stays for another try.
void OpenTableManager::cmdopen() {
  QM_TRACE_AS("cmdopen.click");
  const std::string path = shell::properPath(shell::alltrim(txttablename));
  const std::string mode = opgopenmode == 2 ? "Exclusive" : "";
  const std::string directory = shell::alltrim(txtdirectory);
  std::error_code ec;
  int n = 0;
  if (opgsource == 1) {
    if (path.empty()) {
      focus = "txttablename";
      shell::messageBox(kOpenCaption, "Table name not specified.", shell::MessageIcon::Stop);
      return;
    }
    // The file found may differ from the typed name in its extension, so found is opened and not
    // path.
    std::string found = findTableFile(path);
    if (found.empty()) {
      focus = "txttablename";
      shell::messageBox(kOpenCaption, "Table not found.", shell::MessageIcon::Stop);
      return;
    }
    n = opensingletable(found, mode);
  } else {
    if (directory.empty()) {
      focus = "txtdirectory";
      shell::messageBox(kOpenCaption, "Directory name not specified.", shell::MessageIcon::Stop);
      return;
    }
    if (!fs::is_directory(directory, ec)) {
      focus = "txtdirectory";
      shell::messageBox(kOpenCaption, "Directory not found.", shell::MessageIcon::Stop);
      return;
    }
    n = openmultipletables(directory, mode);
  }
  if (n > 0) {
    opened = n;
    release();
  }
}

// Opens one file under a fresh alias and lists it. On failure the selected area and the alias
// number are put back. report is false for a whole directory, where files that cannot be opened
// are passed over without a message for each.
bool OpenTableManager::openOne(const std::string& path, const std::string& mode, bool report) {
  const int number = takeAliasNumber(m_areas);
  const std::string alias = aliasOf(number);
  tabula::table::OpenOptions options;
  options.exclusive = exclusiveMode(mode);
  // Read before use, which may select another area.
  const int previous = m_areas.currentArea();
  auto area = m_areas.use(path, alias, options);
  if (!area) {
    if (previous > 0) (void)m_areas.selectArea(previous);
    if (report)
      shell::messageBox(kOpenCaption, shell::alltrim(area.status().message()), shell::MessageIcon::Stop);
    giveBackAlias(number);
    return false;
  }
  Counts c = countRows(*m_areas.table(*area));
  // The path is stored beside the alias, as dropStale and cmdclose later test whether the alias
  // still stands for this file.
  m_list.add({shownName(path), alias, exclusiveMode(mode) ? "Exclusive" : "", c.all, c.flagged,
              shell::properPath(path)});
  return true;
}

int OpenTableManager::opensingletable(const std::string& path, const std::string& mode) {
  QM_TRACE();
  return openOne(path, mode, true) ? 1 : 0;
}

int OpenTableManager::openmultipletables(const std::string& directory, const std::string& mode) {
  QM_TRACE();
  // The files are collected and sorted before the first is opened, so alias numbers follow the
  // path order and not the order in which the directory lists them.
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec))
    if (shell::lowerAscii(entry.path().extension().string()) == ".dbf" && entry.is_regular_file(ec))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int n = 0;
  for (const auto& f : files)
    if (openOne(f.string(), mode, false)) ++n;
  // add makes its new row current. After several, the list starts at the top instead, while a
  // single new table stays selected.
  if (n > 1) m_list.current = 0;
  return n;
}

// The dialog adds the rows to list itself; the result is how many tables it opened.
int opentablemanager(WorkAreaSet& areas, TableList& list) {
  QM_TRACE();
  OpenTableManager form(shell::globals().gformshavemenus, areas, list);
  shell::Desktop::current().showForm(form);
  return form.opened;
}

// ---- Tables Manager ----------------------------------------------------------

GetShowTableList::GetShowTableList(bool menuVariant, WorkAreaSet& areas, TableList& list)
    : FormModel("frmGetShowTableList", menuVariant), m_areas(areas), m_list(list) {
  ccaption = kManagerCaption;
}

// Stale rows must go before the count is taken, as the caption follows from it.
void GetShowTableList::refreshcursor() {
  QM_TRACE();
  m_list.dropStale(m_areas);
  ntables = static_cast<int>(m_list.rows.size());
  m_list.current = 0;
  enabledisablebuttons();
}

// Called after the list has changed. With 3 rows the caption becomes Tables Manager (3 tables
// listed); without rows it stays plain. changed() comes last, when the new values are in place.
void GetShowTableList::enabledisablebuttons() {
  ntables = static_cast<int>(m_list.rows.size());
  ccaption = kManagerCaption;
  if (ntables > 0)
    ccaption += " (" + shell::groupedCount(static_cast<std::uint64_t>(ntables)) + " tables listed)";
  changed();
}

void GetShowTableList::lookup(const std::string& text) {
  txtlookup = text;
  // Listed names are in lower case, so the text is lowered to match. It is compared as a prefix:
  // ord stops at a name such as orders, an empty text at the first row, and no match leaves the
  // current row.
  const std::string wanted = shell::lowerAscii(shell::alltrim(text));
  for (std::size_t i = 0; i < m_list.rows.size(); ++i)
    if (m_list.rows[i].tablename.compare(0, wanted.size(), wanted) == 0) {
      m_list.current = static_cast<int>(i);
      break;
    }
  Environment::current().exact = true;
}

shell::MenuBarItems GetShowTableList::actionBars() {
  // Passed on as a function and not as a value, so the menu can test it again as the list grows
  // and shrinks. Bars without it, such as Open and New, make sense on an empty list.
  auto listed = [this] { return tablesListed(); };
  auto bar = [](const char* prompt, std::function<void()> action, std::function<bool()> when = {}) {
    shell::MenuItem m;
    m.prompt = prompt;
    m.action = std::move(action);
    m.enabledWhen = std::move(when);
    return m;
  };
  using shell::MenuItem;
  return {bar("Copy List ", [this] { cmdcopylist(); }, listed),
          MenuItem::separatorBar(),
          bar("Open      ", [this] { cmdopen(); }),
          bar("Close     ", [this] { cmdclose(); }, listed),
          bar("New       ", [this] { cmdnew(); }),
          bar("Settings  ", [this] { cmdsettings(); }),
          MenuItem::separatorBar(),
          bar("Copy To   ", [this] { cmdcopyto(); }, listed),
          bar("Append    ", [this] { cmdappend(); }, listed),
          MenuItem::separatorBar(),
          bar("Browse    ", [this] { cmdbrowse(); }, listed),
          bar("All Rows  ", [this] { cmdallrows(); }, listed),
          MenuItem::separatorBar(),
          bar("Fields    ", [this] { cmdfields(); }, listed),
          bar("Indexes   ", [this] { cmdindexes(); }, listed),
          MenuItem::separatorBar(),
          bar("Exit      ", [this] { cmdcancel(); })};
}

shell::MenuBarItems GetShowTableList::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  actions.popup = actionBars();
  // This pad has an action and no popup, so it opens the dialog directly.
  shell::MenuItem open;
  open.name = "open";
  open.prompt = "Open";
  open.action = [this] { cmdopen(); };
  return {actions, open};
}

// Copies the texts out of the current row, so the commands hold no pointer into a list that may
// change while their dialog is open. On false the three strings are left as they were.
bool GetShowTableList::pickRow(std::string& name, std::string& alias, std::string& mode) {
  const TableListRow* row = m_list.currentRow();
  if (!row) return false;
  name = shell::alltrim(row->tablename);
  alias = shell::alltrim(row->tablealias);
  mode = shell::alltrim(row->openmode);
  return true;
}

void GetShowTableList::cmdopen() {
  QM_TRACE_AS("cmdopen.click");
  (void)opentablemanager(m_areas, m_list);
  // The dialog may have added rows, so the count is taken again whatever its result was.
  enabledisablebuttons();
  focus = "grdtables";
}

void GetShowTableList::cmdclose() {
  QM_TRACE_AS("cmdclose.click");
  // Points into the list, so it must not be used after removeCurrent.
  const TableListRow* row = m_list.currentRow();
  if (!row) return;
  // Only a table still open under its alias as this row's file is closed.
  if (Table* t = m_areas.table(row->tablealias); t && sameFile(t->tablePath(), row->fullpath))
    (void)m_areas.close(row->tablealias);
  // The row goes even when its alias was already closed or stands for another file, as it then
  // describes nothing that is open.
  m_list.removeCurrent();
  enabledisablebuttons();
  focus = "grdtables";
}

void GetShowTableList::cmdsettings() {
  QM_TRACE_AS("cmdsettings.click");
  runGeneralSettings();
}

void GetShowTableList::cmdnew() {
  QM_TRACE_AS("cmdnew.click");
  // A cancelled or failed creation leaves the list and the focus alone.
  if (createnewfile(m_areas, m_list)) {
    enabledisablebuttons();
    focus = "grdtables";
  }
}

void GetShowTableList::cmdcopyto() {
  QM_TRACE_AS("cmdcopyto.click");
  std::string name, alias, mode;
  if (pickRow(name, alias, mode))
    exporttofiletbx(m_areas, name, alias, "Copy Table Records To File");
}

void GetShowTableList::cmdappend() {
  QM_TRACE_AS("cmdappend.click");
  std::string name, alias, mode;
  if (pickRow(name, alias, mode))
    appendfromfiletbx(m_areas, name, alias, "Append Table Records From File");
}

void GetShowTableList::cmdbrowse() {
  QM_TRACE_AS("cmdbrowse.click");
  std::string name, alias, mode;
  if (pickRow(name, alias, mode)) browseandmodify(m_areas, name, alias, mode);
}

void GetShowTableList::cmdfields() {
  QM_TRACE_AS("cmdfields.click");
  std::string name, alias, mode;
  if (pickRow(name, alias, mode)) showtableattributes(m_areas, name, alias, mode, "S");
}

void GetShowTableList::cmdindexes() {
  QM_TRACE_AS("cmdindexes.click");
  std::string name, alias, mode;
  if (pickRow(name, alias, mode)) showtableindexes(m_areas, name, alias, mode);
}

// Counts anew, as the tables may have changed since they were opened. Rows whose alias is no
// longer open are passed over and do not add to the number of tables reported.
void GetShowTableList::cmdallrows() {
  QM_TRACE_AS("cmdallrows.click");
  std::uint64_t total = 0;
  std::uint64_t tables = 0;
  for (auto& row : m_list.rows) {
    Table* t = m_areas.table(row.tablealias);
    if (!t) continue;
    (void)m_areas.select(row.tablealias);
    Counts c = countRows(*t);
    // With 10 rows of which 3 are flagged, this gives 7 and 3, while total goes up by the full 10.
    row.activerows = c.all - c.flagged;
    row.deleterows = c.flagged;
    total += static_cast<std::uint64_t>(c.all);
    ++tables;
  }
  shell::messageBox(kManagerCaption,
                    shell::groupedCount(total) + " total number of rows for all " +
                        shell::groupedCount(tables) + " tables listed.",
                    shell::MessageIcon::Information);
  m_list.current = 0;
  changed();
}

void GetShowTableList::cmdcopylist() {
  QM_TRACE_AS("cmdcopylist.click");
  listoftablescopyattr(m_areas, m_list);
}

void showtablelist(WorkAreaSet& areas, TableList& list) {
  QM_TRACE();
  shell::disablemenus();
  {
    shell::TemporarySwitch safety(&Environment::safety, false);
    GetShowTableList form(shell::globals().gformshavemenus, areas, list);
    shell::Desktop::current().showForm(form);
  }
  // The table the person left the list on is the session's current one:
  // reports and the command window work on it.
  if (const TableListRow* row = list.currentRow(); row && areas.table(row->tablealias))
    (void)areas.select(row->tablealias);
  shell::enablemenus();
  shell::endMenuWait();
}

// Asks for a path, creates a table with a single field, hands it to the work areas, opens the
// designer on it and lists it. The result is true once the table is listed.
bool createnewfile(WorkAreaSet& areas, TableList& list) {
  QM_TRACE();
  const int number = takeAliasNumber(areas);
  const std::string alias = aliasOf(number);
  shell::SaveFileSpec spec;
  spec.prompt = "Table Name:";
  // The free alias also serves as the suggested file name, such as Table7.
  spec.defaultName = alias;
  spec.extension = "dbf";
  auto chosen = shell::Desktop::current().pickSaveFile(spec);
  if (!chosen) return false;
  std::string path = shell::alltrim(*chosen);
  if (path.empty()) return false;
  // Only a name without an extension gets .dbf; an extension typed by the user is kept.
  if (fs::path(path).extension().empty()) path += ".dbf";
  path = shell::properPath(fs::absolute(path).string());
  std::error_code ec;
  bool replace = false;
  if (fs::exists(path, ec)) {
    // Tested before the question, and over all work areas, so a file in use is refused even when
    // the list does not show it.
    if (openInRun(areas, path)) {
      shell::messageBox(kManagerCaption, "Table " + path + " is open and cannot be replaced.",
                        shell::MessageIcon::Stop);
      return false;
    }
    if (shell::messageBox(kManagerCaption, "Table " + path + " already exists.\rReplace it?",
                          shell::MessageIcon::Question, shell::MessageButtons::YesNo, 2) !=
        shell::MessageAnswer::Yes)
      return false;
    // Stays false for a path that did not exist, so replacing is allowed only after a Yes.
    replace = true;
  }
  tabula::table::CreateOptions options;
  options.replace = replace;
  options.exclusive = true;
  // Starts with one character field of width 10, which the designer then lets the user change.
  auto created = Table::create(
      path, {tabula::table::makeField("FIELD1", tabula::table::FieldType::Character, 10)}, options);
  if (!created) {
    shell::messageBox(kManagerCaption, shell::alltrim(created.status().message()),
                      shell::MessageIcon::Stop);
    return false;
  }
  // The table must be in the work areas before the designer runs, as that finds it by alias.
  auto area = areas.adopt(std::move(*created), alias);
  if (!area) {
    shell::messageBox(kManagerCaption, shell::alltrim(area.status().message()),
                      shell::MessageIcon::Stop);
    return false;
  }
  (void)tabledesigner(areas, alias);
  // The designer's result does not matter here: after a cancel the table still exists, with FIELD1
  // alone. A new table has no rows, hence the two zeros.
  list.add({shownName(path), alias, "Exclusive", 0, 0, path});
  return true;
}

// Writes the columns of the listed tables that are open into one cursor and exports it. The lines
// are gathered first, because the cursor's field widths depend on the longest names.
void listoftablescopyattr(WorkAreaSet& areas, TableList& list) {
  QM_TRACE();
  using tabula::table::FieldType;
  using tabula::table::makeField;
  struct Line {
    std::string table, field, type, width, decimals, nulls;
    bool blank = false;
  };
  std::vector<Line> lines;
  std::size_t wName = 0, wField = 0;
  std::string previous;
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const TableListRow& row = list.rows[i];
    Table* t = areas.table(row.tablealias);
    if (!t) continue;
    // An empty line parts one table from the next; neighbours with the same name get none between
    // them.
    if (i > 0 && row.tablename != previous) lines.push_back({{}, {}, {}, {}, {}, {}, true});
    previous = row.tablename;
    bool first = true;
    wName = std::max(wName, shell::alltrim(row.tablename).size());
    std::vector<ColumnRow> curattributes;
    // Mode C fills curattributes and opens no window. The alias was found above, so the lookup
    // inside does not throw.
    showtableattributes(areas, row.tablename, row.tablealias, row.openmode, "C", &curattributes);
    for (const auto& c : curattributes) {
      // Right-aligns a number in w characters and leaves blanks for 0: 12 in 4 gives two blanks
      // and 12. A longer number is not cut here.
      auto pad = [](int v, std::size_t w) {
        std::string s = v == 0 ? std::string() : std::to_string(v);
        return std::string(w > s.size() ? w - s.size() : 0, ' ') + s;
      };
      wField = std::max(wField, shell::alltrim(c.fieldname).size());
      lines.push_back({first ? shell::xproper(row.tablename) : std::string(), shell::xproper(c.fieldname),
                       fieldtypechar(c.fieldtype), pad(c.width, 4), pad(c.decplaces, 3),
                       std::string("   ") + (c.nulls == "yes" ? "yes" : "no ")});
      first = false;
    }
  }
  // The last three widths match the texts built above: 4, 3, and three blanks plus three letters
  // making 6. The name fields get 2 and 4 characters extra, so a longest table name of 6 gives a
  // width of 8.
  auto cursor = Table::cursor({makeField("TABLENAME", FieldType::Character, static_cast<int>(wName + 2)),
                               makeField("FIELDNAME", FieldType::Character, static_cast<int>(wField + 4)),
                               makeField("TYPE", FieldType::Character, 1),
                               makeField("LENGTH", FieldType::Character, 4),
                               makeField("SCALE", FieldType::Character, 3),
                               makeField("NULLS", FieldType::Character, 6)});
  if (!cursor) {
    shell::messageBox(kManagerCaption, cursor.status().message(), shell::MessageIcon::Stop);
    return;
  }
  for (const auto& l : lines) {
    auto v = [](const std::string& s) { return tabula::Value::character(s); };
    (void)(*cursor)->appendRow({v(l.table), v(l.field), v(l.type), v(l.width), v(l.decimals), v(l.nulls)});
  }
  // The export may move the current row and the selected area, so both are noted here and put back
  // at the end.
  const int remembered = list.current;
  const int previousArea = areas.currentArea();
  // From here the work areas own the cursor, until it is closed under this alias after the export.
  if (!areas.adopt(std::move(*cursor), "CurTableFit")) return;
  exporttofile(areas, "CurTableFit", shell::globals().gprogramdir + "Table_List.xls",
               "Copy List of Tables To a File");
  (void)areas.close("CurTableFit");
  if (previousArea > 0) (void)areas.selectArea(previousArea);
  list.current = remembered;
}

}  // namespace local
