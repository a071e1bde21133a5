/*
 * Shows the tables of the active ODBC connection and runs row counts and other actions on them.
 * showtablelist reads the catalogue with the connection's Asynchronous property set to 0, hands
 * the rows to a TableList and restores the property once the form returns. The form keeps the full
 * catalogue beside a filtered copy; rebuild makes that copy, and current indexes into it, so
 * handlers check that the list has rows before using the index. Counts run on the same connection,
 * while browsing, copying, columns and indexes go to callbacks held in one shared TableActions
 * object.
 */
#include "explorer/table_list.h"

#include <algorithm>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "odbc/registry.h"
#include "tabula/odbc/handles.h"

namespace explorer {

using shell::MessageAnswer;
using shell::MessageButtons;
using shell::MessageIcon;

namespace {

constexpr const char* kCR = "\r";

std::string upperAscii(std::string s) {
  // Only a to z are changed, so the bytes of accented or multi-byte characters pass through as
  // they are, whatever the locale.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool mysqlFamily(const tabula::odbc::Connection& c) {
  const std::string dbms = shell::lowerAscii(c.dbmsName());
  return dbms.find("mysql") != std::string::npos || dbms.find("mariadb") != std::string::npos;
}

// The current database of a MariaDB/MySQL connection ("" when not known).
std::string currentDatabase(tabula::odbc::Connection& c) {
  if (!mysqlFamily(c)) return {};
  tabula::odbc::ResultSet current;
  // The row count is tested only after execute succeeds, which keeps value(0, 0) below from
  // reading an empty result.
  if (!c.execute("select database()", current) || current.rowCount() == 0) return {};
  const tabula::Value v = current.value(0, 0);
  // MySQL gives NULL for database() when no default database is chosen; a value that is not of
  // Character type becomes an empty string.
  return v.type() == tabula::ValueType::Character ? v.text() : std::string();
}

shell::MenuItem bar(const char* name, const char* prompt, std::function<void()> action,
                    std::function<bool()> enabled) {
  shell::MenuItem m;
  m.name = name;
  m.prompt = prompt;
  m.action = std::move(action);
  m.enabledWhen = std::move(enabled);
  return m;
}

}  // namespace

// The object is created on the first call and shared by every list. Handlers and menu conditions
// look it up on each use, so an action set later also reaches a form that is already open.
TableActions& tableActions() {
  static TableActions actions;
  return actions;
}

// Sorting comes first because std::unique drops only neighbouring duplicates: dbo, sales, dbo
// become blank, dbo, sales. The blank is added last, so tables without an owner give a second
// blank at entry 1, which selects just those tables, while entry 0 selects all.
std::vector<std::string> ownersOf(const std::vector<CatalogueTable>& all) {
  std::vector<std::string> owners;
  for (const auto& t : all) owners.push_back(t.table_owner);
  std::sort(owners.begin(), owners.end());
  owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
  owners.insert(owners.begin(), std::string());
  return owners;
}

// The parameter is moved into CurATables before the body runs, so the owners must be taken from
// the member.
TableList::TableList(bool menuVariant, tabula::odbc::Connection* connection, std::vector<CatalogueTable> all)
    : FormModel("frmGetShowTableList", menuVariant), CurATables(std::move(all)), m_connection(connection) {
  CurOwners = ownersOf(CurATables);
  rebuild();
}

// Gives the name used in the count statements; without a connection it falls back to the plain
// catalogue name.
std::string TableList::tableRef(const CatalogueTable& table) const {
  return m_connection ? tableReference(*m_connection, table) : table.catalogueName;
}

void TableList::rebuild() {
  const std::string prefix = upperAscii(shell::alltrim(txtlookup));
  // Entry 0 means no owner filter, and an index past the end counts as the same, which keeps
  // CurOwners[cboowner] in range below.
  const bool ownerChosen = cboowner > 0 && cboowner < CurOwners.size();
  CurOTables.clear();
  for (const auto& t : CurATables) {
    if (ownerChosen && t.table_owner != CurOwners[cboowner]) continue;
    // A search starting at 0 can match only at the beginning, so this is a prefix test: "ord"
    // keeps Orders and drops BackOrders.
    if (!prefix.empty() && upperAscii(t.table_name).rfind(prefix, 0) != 0) continue;
    CatalogueTable row = t;
    row.reccount = 0;
    CurOTables.push_back(std::move(row));
  }
  // Names compare by byte value, so uppercase letters sort before lowercase ones. Equal names
  // under different owners keep their catalogue order.
  std::stable_sort(CurOTables.begin(), CurOTables.end(),
                   [](const CatalogueTable& a, const CatalogueTable& b) { return a.table_name < b.table_name; });
  // The old index could lie past the end of the new list, so the selection returns to the first
  // row.
  current = 0;
  ccaption = std::string(kTableListCaption) + " (" + shell::groupedCount(CurOTables.size()) + " tables listed)" +
             "  [" + shell::globals().gsqldatasource + "]";
  changed();
}

// Moves the current row to the first match without filtering; the stored text acts as a filter at
// the next rebuild. Empty text matches the first row, and without a match the current row stays.
void TableList::lookupChanged(const std::string& text) {
  txtlookup = text;
  const std::string prefix = shell::lowerAscii(shell::alltrim(text));
  for (std::size_t i = 0; i < CurOTables.size(); ++i) {
    if (CurOTables[i].table_name.rfind(prefix, 0) == 0) {
      current = i;
      break;
    }
  }
  changed();
}

// The clicked name becomes the lookup text but the list is not rebuilt, so choosing an owner
// afterwards filters by that name too.
void TableList::gridClick(std::size_t row) {
  if (row >= CurOTables.size()) return;
  current = row;
  txtlookup = CurOTables[row].table_name;
  changed();
}

void TableList::ownerChosen(std::size_t entry) {
  cboowner = entry;
  rebuild();
}

void TableList::showError(const std::string& lead, const tabula::Status& status, const std::string& where) {
  const SqlFailure f = sqlFailure(status, m_connection);
  shell::messageBox(kTableListCaption,
                    lead + kCR + kCR + "SQL error (" + std::to_string(f.number) + ") issuing Select Count, procedure " +
                        where + "." + kCR + kCR + f.text,
                    MessageIcon::Stop);
}

void TableList::cmdrowcount() {
  QM_TRACE_AS("cmdrowcount.click");
  if (!rowsEnabled() || !m_connection) return;
  // This reference points into CurOTables, so the list must not be rebuilt before the count is
  // stored through it.
  CatalogueTable& t = CurOTables[current];
  shell::sendmessage("Retrieving number of rows for table " + t.table_name +
                     (t.table_owner.empty() ? std::string() : "." + t.table_owner) + "...");
  tabula::odbc::ResultSet counted("SQLcurCount");
  auto r = m_connection->execute(rowCountStatement(tableRef(t)), counted);
  shell::clearmessage();
  if (!r) {
    showError("Unexpected SqlExec () error. Row Count will not be executed. Sorry.", r.status(),
              "ShowTableList.cmdRowCount.Click");
    return;
  }
  t.reccount = countOf(counted);
  changed();
}

void TableList::cmdallrows() {
  QM_TRACE_AS("cmdallrows.click");
  if (!rowsEnabled() || !m_connection) return;
  // Old counts are cleared first, so after a stop or an error the tables not reached show 0
  // instead of an earlier figure.
  for (auto& t : CurOTables) t.reccount = 0;
  changed();
  const std::size_t n = CurOTables.size();
  std::uint64_t total = 0;
  std::size_t k = 0;
  bool interrupted = false;
  bool failed = false;
  for (std::size_t i = 0; i < n; ++i) {
    // The keyboard is polled once before each table, so Escape takes effect between statements.
    // Any answer but Yes goes on with this same table.
    if (shell::Desktop::current().pollKeyboard() == shell::PolledKey::Escape) {
      if (shell::messageBox(kTableListCaption, "Do you want to stop retrieving number of rows ?", MessageIcon::Exclamation,
                            MessageButtons::YesNo, 2) == MessageAnswer::Yes) {
        interrupted = true;
        break;
      }
    }
    k = i + 1;
    shell::sendmessage(" Retrieving number of rows for table - " + shell::groupedCount(k) + " of " +
                       shell::groupedCount(n) + " (press <Esc> to interrupt)");
    tabula::odbc::ResultSet counted("SQLcurCount");
    auto r = m_connection->execute(rowCountStatement(tableRef(CurOTables[i])), counted);
    if (!r) {
      shell::clearmessage();
      showError("Unexpected SqlExec () error. All Rows will stop. Sorry.", r.status(),
                "ShowTableList.cmdAllRows.Click");
      // One failing table ends the whole run; counts already stored stay in the list.
      failed = true;
      break;
    }
    CurOTables[i].reccount = countOf(counted);
    total += CurOTables[i].reccount;
  }
  shell::clearmessage();
  // The total is shown only after a full run, when k equals the number of listed tables; counts of
  // 10, 0 and 5 report 15 for 3 tables.
  if (!interrupted && !failed) {
    shell::messageBox(kTableListCaption,
                      shell::groupedCount(total) + " total number of rows for all " + shell::groupedCount(k) +
                          " tables listed.",
                      MessageIcon::Information);
  }
  current = 0;
  changed();
}

void TableList::cmdexecsql() {
  QM_TRACE_AS("cmdexecsql.click");
  if (!rowsEnabled()) return;
  // Unlike the other table actions, this one passes no table: it runs a registered dialog by name
  // and does nothing when there is none.
  if (shell::dialogTable().has("sqlexeccommand")) shell::dialogTable().run("sqlexeccommand");
  changed();
}

void TableList::cmdbrowse() {
  QM_TRACE_AS("cmdbrowse.click");
  if (actionEnabled(tableActions().browse)) tableActions().browse(CurOTables[current]);
  changed();
}

void TableList::cmdcopyto() {
  QM_TRACE_AS("cmdcopyto.click");
  // actionEnabled accepts only callbacks taking a const table, so the test is written out here;
  // this callback gets the shown row itself and can change its count.
  if (rowsEnabled() && tableActions().copyTo) tableActions().copyTo(CurOTables[current]);
  changed();
}

void TableList::cmdcolumns() {
  QM_TRACE_AS("cmdcolumns.click");
  if (actionEnabled(tableActions().columns)) tableActions().columns(CurOTables[current]);
  changed();
}

void TableList::cmdindexes() {
  QM_TRACE_AS("cmdindexes.click");
  if (actionEnabled(tableActions().indexes)) tableActions().indexes(CurOTables[current]);
  changed();
}

void TableList::cmdcopylist() {
  QM_TRACE_AS("cmdcopylist.click");
  if (rowsEnabled() && tableActions().copyList) tableActions().copyList(CurOTables);
  changed();
}

void TableList::cmdcancel() {
  QM_TRACE_AS("cmdcancel.click");
  FormModel::cmdcancel();
}

shell::MenuBarItems TableList::shortcutMenu() {
  auto rows = [this] { return rowsEnabled(); };
  // Captures which TableActions member to test, not its present value, so the condition is worked
  // out afresh each time it is called. The items hold this form's pointer and must not outlive it.
  auto has = [this](std::function<void(const CatalogueTable&)> TableActions::*member) {
    return [this, member] { return actionEnabled(tableActions().*member); };
  };
  shell::MenuBarItems items;
  items.push_back(bar("copylist", "Copy List", [this] { cmdcopylist(); },
                      [this] { return rowsEnabled() && static_cast<bool>(tableActions().copyList); }));
  items.push_back(shell::MenuItem::separatorBar());
  items.push_back(bar("execsql", "Exec SQL", [this] { cmdexecsql(); }, rows));
  items.push_back(bar("browse", "Browse", [this] { cmdbrowse(); }, has(&TableActions::browse)));
  items.push_back(bar("copyto", "Copy To", [this] { cmdcopyto(); }, [this] { return rowsEnabled() && static_cast<bool>(tableActions().copyTo); }));
  items.push_back(shell::MenuItem::separatorBar());
  items.push_back(bar("allrows", "All Rows", [this] { cmdallrows(); }, rows));
  items.push_back(bar("rows", "Rows", [this] { cmdrowcount(); }, rows));
  items.push_back(shell::MenuItem::separatorBar());
  items.push_back(bar("columns", "Columns", [this] { cmdcolumns(); }, has(&TableActions::columns)));
  items.push_back(bar("indexes", "Indexes", [this] { cmdindexes(); }, has(&TableActions::indexes)));
  items.push_back(shell::MenuItem::separatorBar());
  items.push_back(bar("exit", "Exit", [this] { cmdcancel(); }, {}));
  return items;
}

shell::MenuBarItems TableList::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  actions.popup = shortcutMenu();
  return {actions};
}

void showtablelist() {
  QM_TRACE();
  auto& g = shell::globals();
  tabula::odbc::Connection* connection = tabula::odbc::connectionOf(g.gsqlhandle);
  shell::disablemenus();
  // The destructor turns the menus back on at every return below, including the early ones.
  struct MenusBack {
    ~MenusBack() { shell::enablemenus(); }
  } menusBack;
  shell::sendmessage("Retrieving available tables...");
  if (!connection) {
    shell::clearmessage();
    return;
  }
  // The setting is remembered so that each later exit can put it back; a new return added below
  // must do the same.
  const bool wasAsync = connection->asynchronous();
  (void)connection->setProperty("Asynchronous", 0);
  tabula::odbc::ResultSet tmpTables("TmpTables");
  auto listed = connection->tables("'TABLE', 'SYSTEM TABLE'", tmpTables);
  if (!listed) {
    shell::clearmessage();
    const SqlFailure f = sqlFailure(listed.status(), connection);
    shell::messageBox(kTableListCaption,
                      "SQL error (" + std::to_string(f.number) + ") issuing SQLTables (), procedure ShowTableList." +
                          kCR + kCR + f.text,
                      MessageIcon::Stop);
    (void)connection->setProperty("Asynchronous", wasAsync ? 1 : 0);
    return;
  }
  // A result without columns ends the call with no message, unlike a failed one.
  if (!tmpTables.hasColumns()) {
    shell::clearmessage();
    (void)connection->setProperty("Asynchronous", wasAsync ? 1 : 0);
    return;
  }
  auto rows = readCatalogue(g.gsqlengine, tmpTables, currentDatabase(*connection));
  if (!rows) {
    shell::clearmessage();
    shell::messageBox("Connection Error",
                      "SQL Engine [" + g.gsqlenginename + "], incompatible with Data Source selected [" +
                          g.gsqldatasource + "].",
                      MessageIcon::Stop);
    (void)connection->setProperty("Asynchronous", wasAsync ? 1 : 0);
    return;
  }
  // The form takes over the rows and keeps the connection pointer, so the connection must stay
  // valid until showForm returns.
  TableList form(g.gformshavemenus, connection, std::move(*rows));
  shell::clearmessage();
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
  (void)connection->setProperty("Asynchronous", wasAsync ? 1 : 0);
}

}  // namespace explorer
