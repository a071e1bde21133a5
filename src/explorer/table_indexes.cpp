/*
 * Builds a text that lists the indexes of a remote table, one per line, and shows it in a dialog.
 * For most engines a statement builder supplies the catalogue query and a matching formatter turns
 * its rows into lines ending in a carriage return; engine code "V" is instead asked for one tag at
 * a time. The engine code in the shell globals picks the pair, so a builder and its formatter must
 * agree on column names and row order. The text then goes to the form, unless it is empty, the
 * not-available mark, or the result of a reported failure.
 */
#include "explorer/table_indexes.h"

#include <algorithm>
#include <map>

#include "explorer/table_list.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/odbc/handles.h"

namespace explorer {

using shell::MessageIcon;

namespace {

constexpr const char* kCR = "\r";

// Changes only a to z, so the bytes of other characters in a name pass through untouched and the
// result does not depend on the locale.
std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Pads on the right and never cuts: a text already at or over the width comes back unchanged.
std::string filled(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// A text for a string literal: single quotes doubled.
std::string literal(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// A missing column gives an empty text instead of an error, which lets the formatters ask for
// columns by name without checking first. Numbers lose their fraction, so 2.0 reads "2"; types
// other than character and numeric also come back empty.
std::string text(const tabula::odbc::ResultSet& rs, std::size_t row, const char* column) {
  const int col = rs.columnIndex(column);
  if (col < 0) return {};
  const tabula::Value v = rs.value(row, static_cast<std::size_t>(col));
  if (v.type() == tabula::ValueType::Character) return v.text();
  if (v.type() == tabula::ValueType::Numeric) return std::to_string(static_cast<long long>(v.num()));
  return {};
}

// A column the result does not have counts as null, so callers need no separate check for it.
bool isNull(const tabula::odbc::ResultSet& rs, std::size_t row, const char* column) {
  const int col = rs.columnIndex(column);
  return col < 0 || rs.value(row, static_cast<std::size_t>(col)).isNull();
}

// 0 only for a value that is there and reads 0.
bool notZero(const tabula::odbc::ResultSet& rs, std::size_t row, const char* column) {
  if (isNull(rs, row, column)) return true;
  return std::atoll(shell::alltrim(text(rs, row, column)).c_str()) != 0;
}

shell::MenuItem bar(const char* name, const char* prompt, std::function<void()> action,
                    std::function<bool()> enabled = {}) {
  shell::MenuItem m;
  m.name = name;
  m.prompt = prompt;
  m.action = std::move(action);
  m.enabledWhen = std::move(enabled);
  return m;
}

}  // namespace

// Both sides of the comparison are upper-cased, which makes the table name match in any case. The
// name is placed in the statement itself, so its quotes must be doubled: o'brien is searched as
// 'O''BRIEN'.
IndexStatement sqliteIndexStatement(const CatalogueTable& table) {
  return {"Select * From sqlite_master where type = 'index' and Upper (Tbl_Name) = '" +
              literal(upperAscii(table.catalogueName)) + "'",
          {}};
}

// The two dialects differ only in the case of the words As and On. The query starts from the index
// segments, one row per indexed field, and the left join keeps indexes that belong to no
// constraint. Each piece ends in a blank, which keeps it apart from the next one.
IndexStatement firebirdIndexStatement(const CatalogueTable& table, bool interbase) {
  const std::string as = interbase ? "As" : "as";
  const std::string on = interbase ? "On" : "on";
  std::string sql = "Select  RDB$Index_Segments.RDB$Index_Name       " + as + " Index_Name    , ";
  sql += "RDB$Index_Segments.RDB$Field_Name       " + as + " Field_Name    , ";
  sql += "RDB$Index_Segments.RDB$Field_Position   " + as + " Field_Position, ";
  sql += "RDB$Unique_Flag                         " + as + " Unique_Flag   , ";
  sql += "RDB$Index_Type                          " + as + " Index_Type      ";
  sql += "From        RDB$Index_Segments                             ";
  sql += "Left Join   RDB$Indices                 " + on +
         " RDB$Indices.RDB$Index_Name              = RDB$Index_Segments.RDB$Index_Name ";
  sql += "Left Join   RDB$Relation_Constraints    " + on +
         " RDB$Relation_Constraints.RDB$Index_Name = RDB$Index_Segments.RDB$Index_Name ";
  sql += "Where Upper(RDB$Indices.RDB$Relation_Name)='" + literal(upperAscii(table.catalogueName)) + "' ";
  sql += "Order By    RDB$Index_Segments.RDB$Field_Position";
  return {sql, {}};
}

IndexStatement mysqlIndexStatement(const std::string& reference) { return {"Show Indexes From " + reference, {}}; }

// The padding does real work: it supplies the blanks between the clauses, which are joined without
// any separator. The names travel as parameters here, so they need no quote doubling; the names in
// the list must match the ?names in the text.
IndexStatement postgresqlIndexStatement(const CatalogueTable& table) {
  std::string sql = filled("Select IndexDef", 36) + std::string(36, ' ') + filled("From   pg_indexes", 36) +
                    std::string(36, ' ') + filled("Where  TableName  = ?cTableName and", 36) +
                    filled("       SchemaName = ?cTableOwner", 36);
  return {sql, {{"cTableName", table.catalogueName}, {"cTableOwner", table.catalogueOwner}}};
}

IndexStatement sqlserverIndexStatement(const CatalogueTable& table) {
  return {"Exec sp_helpindex ?cTableName", {{"cTableName", table.catalogueName}}};
}

// Padding each piece to 53 characters separates it from the next; without it "Descend" and "From"
// would run together. The order by index and column position is required by oracleIndexLines,
// which starts a new statement whenever the index name changes.
IndexStatement oracleIndexStatement(const CatalogueTable& table) {
  const char* pieces[] = {"Select Table_Name     ,",
                          "       Table_Owner    ,",
                          "       Index_Name     ,",
                          "       Column_Position,",
                          "       Column_Name    ,",
                          "       Descend",
                          "",
                          "From   All_Ind_Columns",
                          "",
                          "Where  Table_Name  = ?wTableName        and",
                          "       Table_Owner = ?wTableOwner",
                          "",
                          "Order  By Index_Name, Column_Position"};
  std::string sql;
  for (const char* p : pieces) sql += filled(p, 53);
  return {sql,
          {{"wTableName", shell::alltrim(table.catalogueName)}, {"wTableOwner", shell::alltrim(table.catalogueOwner)}}};
}

// Asks for the tag name and key of tag number `n`, limited to the first record so that at most one
// row comes back. For `n` = 2 the list begins "Select Tag (2) as MyTag" and goes on to Key (2) as
// MyKey.
std::string tabulaTagProbe(int n, const std::string& reference) {
  const std::string k = std::to_string(n);
  return "Select Tag (" + k + ") as MyTag, " + "       Key (" + k + ") as MyKey  " + std::string(52, ' ') + "From " +
         reference + std::string(52, ' ') + filled("Where RecNo () = 1", 52);
}

std::string sqliteIndexLines(const tabula::odbc::ResultSet& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.rowCount(); ++i) {
    // SQLite stores no SQL text for the indexes it creates itself for UNIQUE and PRIMARY KEY
    // constraints, so those rows have nothing to print.
    if (isNull(rows, i, "sql")) continue;
    out += shell::alltrim(text(rows, i, "sql")) + kCR;
  }
  return out;
}

std::string firebirdIndexLines(const tabula::odbc::ResultSet& rows, const std::string& tableName) {
  // Indexes in the order their first segment arrives; segments by position.
  std::vector<std::string> order;
  // The map sorts by name, so it cannot give the arrival order; the separate `order` list keeps
  // that. The lookup must come before the push into the map, because indexing the map creates the
  // entry and the name would never reach the list.
  std::map<std::string, std::vector<std::size_t>> segments;
  for (std::size_t i = 0; i < rows.rowCount(); ++i) {
    const std::string name = shell::alltrim(text(rows, i, "index_name"));
    if (!segments.count(name)) order.push_back(name);
    segments[name].push_back(i);
  }
  std::string out;
  for (const auto& name : order) {
    auto& rowsOf = segments[name];
    // Rows with equal positions keep their arrival order. Segments arriving with positions 1 and 0
    // are listed 0 first.
    std::stable_sort(rowsOf.begin(), rowsOf.end(), [&](std::size_t a, std::size_t b) {
      return std::atoll(text(rows, a, "field_position").c_str()) < std::atoll(text(rows, b, "field_position").c_str());
    });
    // Every name in `order` has at least one row, so front() is valid. The unique flag and the
    // direction belong to the whole index and are therefore read from one row only.
    const std::size_t first = rowsOf.front();
    std::string line = std::string("CREATE ") + (notZero(rows, first, "unique_flag") ? "UNIQUE " : "") + "INDEX " +
                       name + " ON " + shell::xproper(shell::alltrim(tableName)) + " (";
    for (std::size_t k = 0; k < rowsOf.size(); ++k) {
      if (k) line += ", ";
      line += shell::xproper(shell::alltrim(text(rows, rowsOf[k], "field_name")));
    }
    line += std::string(") ") + (notZero(rows, first, "index_type") ? "DESC" : "ASC") + kCR;
    out += line;
  }
  return out;
}

// Works in one pass and relies on the rows of an index being adjacent and starting with sequence
// number 1. Such a row closes the statement before it and opens a new one; other rows add a
// column. Rows numbered 1, 2, 1 give two statements, the first with two columns.
std::string mysqlIndexLines(const tabula::odbc::ResultSet& rows) {
  std::string out;
  bool open = false;
  std::string direction;
  for (std::size_t i = 0; i < rows.rowCount(); ++i) {
    const long long seq = std::atoll(shell::alltrim(text(rows, i, "seq_in_index")).c_str());
    const std::string column = shell::xproper(shell::alltrim(text(rows, i, "column_name")));
    if (seq == 1) {
      if (open) out += ") " + direction + kCR;
      out += std::string("CREATE ") + (shell::alltrim(text(rows, i, "non_unique")) == "1" ? "" : "UNIQUE ") +
             "INDEX " + shell::alltrim(text(rows, i, "key_name")) + " USING " +
             shell::alltrim(text(rows, i, "index_type")) + " ON " +
             shell::xproper(shell::alltrim(text(rows, i, "table"))) + " (" + column;
      // Kept until the statement is closed, so the direction printed after the bracket is that of
      // the index's first column.
      direction = shell::alltrim(text(rows, i, "collation")) == "A" ? "ASC" : "DESC";
      open = true;
    } else {
      out += ", " + column;
    }
  }
  // The last index has no following row to close it. With no rows at all nothing was opened and
  // the text stays empty.
  if (open) out += ") " + direction + kCR;
  return out;
}

// The server returns each definition as a complete CREATE INDEX statement, so only the line end is
// added.
std::string postgresqlIndexLines(const tabula::odbc::ResultSet& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.rowCount(); ++i) out += text(rows, i, "indexdef") + kCR;
  return out;
}

std::string sqlserverIndexLines(const tabula::odbc::ResultSet& rows, const std::string& tableName) {
  std::string out;
  for (std::size_t i = 0; i < rows.rowCount(); ++i) {
    std::string keys;
    for (char c : text(rows, i, "index_keys")) {
      // Keeps name characters and commas, drops everything else including blanks, and puts one
      // blank back after each comma. "City,   Zip" becomes "City, Zip" whatever spacing the server
      // used.
      const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == ',' || c == '@' || c == '$';
      if (!keep) continue;
      keys += c;
      if (c == ',') keys += ' ';
    }
    out += "CREATE INDEX " + shell::xproper(shell::alltrim(text(rows, i, "index_description"))) + " " +
           shell::xproper(shell::alltrim(text(rows, i, "index_name"))) + " " + "On " + shell::xproper(tableName) + " " +
           "(" + shell::xproper(keys) + ")" + kCR;
  }
  return out;
}

std::string oracleIndexLines(const tabula::odbc::ResultSet& rows, const std::string& tableName) {
  std::string out;
  std::string previous;
  bool open = false;
  bool firstColumn = true;
  for (std::size_t i = 0; i < rows.rowCount(); ++i) {
    const std::string index = upperAscii(shell::alltrim(text(rows, i, "index_name")));
    // The test of `open` makes the first row start a statement even if its name is empty and so
    // equals the initial `previous`. Rows IX1/A, IX1/B with DESC and IX2/C give "(A, B desc)" for
    // IX1 and "(C)" for IX2; the direction is kept per column here.
    if (!open || index != previous) {
      if (open) out += std::string(")") + kCR;
      out += "CREATE INDEX " + index + " " + "ON " + upperAscii(tableName) + " (";
      previous = index;
      open = true;
      firstColumn = true;
    }
    if (!firstColumn) out += ", ";
    firstColumn = false;
    out += upperAscii(shell::alltrim(text(rows, i, "column_name")));
    if (upperAscii(shell::alltrim(text(rows, i, "descend"))) == "DESC") out += " desc";
  }
  if (open) out += std::string(")") + kCR;
  return out;
}

// Returns the not-available mark for an engine without support. An empty text can mean either no
// indexes or a failed statement, and `failed` is what tells these two apart, so a caller that
// reacts to an empty text should pass it.
std::string buildindexesstringsql(const CatalogueTable& table, bool showMessage, bool* failed) {
  QM_TRACE();
  if (failed) *failed = false;
  auto& g = shell::globals();
  const std::string code = g.gsqlengine;
  const std::string caption = "Indexes of Table " + table.table_name +
                              (table.table_owner.empty() ? std::string() : " (" + table.table_owner + ")");
  static const std::string kWith = "OSVPMDFIL";
  // The length test is needed because find() also accepts an empty code and runs of letters such
  // as "OS".
  if (code.size() != 1 || kWith.find(code) == std::string::npos) {
    if (showMessage)
      shell::messageBox(caption, "Sorry, this feature is not availabled for " + g.gsqlenginename + " tables.",
                        MessageIcon::Stop);
    return kNotAvailable;
  }
  tabula::odbc::Connection* connection = tabula::odbc::connectionOf(g.gsqlhandle);
  if (!connection) return {};
  shell::sendmessage("Retrieving Indexes for Table " + table.table_name +
                     (table.table_owner.empty() ? std::string() : " (" + table.table_owner + ")") + "...");
  // Runs one statement and reports its failure itself, clearing the progress message first.
  // Callers only need the result to decide whether there are rows to format.
  auto run = [&](const IndexStatement& st, tabula::odbc::ResultSet& into) -> bool {
    tabula::odbc::ParameterLookup lookup;
    if (!st.parameters.empty()) {
      // Matches names regardless of case and gives no value for an unknown one. It holds a
      // reference to the statement, which must therefore stay alive while execute uses the lookup.
      lookup = [&st](const std::string& name) -> std::optional<tabula::Value> {
        for (const auto& [n, v] : st.parameters)
          if (shell::lowerAscii(n) == shell::lowerAscii(name)) return tabula::Value::character(v);
        return std::nullopt;
      };
    }
    auto r = connection->execute(st.sql, into, lookup);
    if (r) return true;
    shell::clearmessage();
    const SqlFailure f = sqlFailure(r.status(), connection);
    shell::messageBox(caption,
                      "SQL error (" + std::to_string(f.number) + ") issuing SqlExec (" + g.gsqlenginename +
                          "), procedure ShowTableIndexes." + kCR + kCR + f.text,
                      MessageIcon::Stop);
    if (failed) *failed = true;
    return false;
  };
  std::string out;
  tabula::odbc::ResultSet rows("CurBuildIndexSQL");
  const std::string reference = tableReference(*connection, table);
  if (code == "V") {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t longest = 0;
    // The number of tags is not known beforehand, so numbers are tried upwards until one fails,
    // returns no row or has an empty name. 254 is the upper bound of the search.
    for (int n = 1; n <= 254; ++n) {
      tabula::odbc::ResultSet probe("CurBuildIndexSQL");
      auto r = connection->execute(tabulaTagProbe(n, reference), probe);
      if (!r) {
        // A failure on the first tag is a real error, so the probe is issued again through `run`,
        // which reports it and sets `failed`. A failure on a later number is taken as the end of
        // the tags and ends the loop quietly.
        if (n == 1) run({tabulaTagProbe(n, reference), {}}, probe);
        break;
      }
      if (!probe.hasColumns() || probe.rowCount() == 0) break;
      const std::string tag = shell::alltrim(text(probe, 0, "mytag"));
      if (tag.empty()) break;
      const std::string key = text(probe, 0, "mykey");
      longest = std::max(longest, key.size());
      pairs.emplace_back(shell::xproper(shell::alltrim(key)), shell::xproper(tag));
    }
    // A second pass is needed because the width is known only after the last tag. With keys of 4
    // and 11 characters the short one gets 7 blanks, so the Tag words line up.
    for (const auto& [key, tag] : pairs) out += "Index On " + filled(key, longest) + " Tag " + tag + kCR;
  } else {
    IndexStatement st;
    // This chain and the one that formats the rows must treat the same codes alike. The final else
    // serves "L", the one supported code not named before it; a letter added to `kWith` would land
    // there too unless both chains get a branch for it.
    if (code == "O") st = oracleIndexStatement(table);
    else if (code == "S") st = sqlserverIndexStatement(table);
    else if (code == "P") st = postgresqlIndexStatement(table);
    else if (code == "M" || code == "D") st = mysqlIndexStatement(reference);
    else if (code == "F" || code == "I") st = firebirdIndexStatement(table, code == "I");
    else st = sqliteIndexStatement(table);
    // On failure the message has already been shown and `out` stays empty. The Oracle lines use
    // the catalogue's spelling of the table name, the SQL Server and Firebird ones the display
    // name.
    if (run(st, rows)) {
      if (code == "O") out = oracleIndexLines(rows, table.catalogueName);
      else if (code == "S") out = sqlserverIndexLines(rows, table.table_name);
      else if (code == "P") out = postgresqlIndexLines(rows);
      else if (code == "M" || code == "D") out = mysqlIndexLines(rows);
      else if (code == "F" || code == "I") out = firebirdIndexLines(rows, table.table_name);
      else out = sqliteIndexLines(rows);
    }
  }
  shell::clearmessage();
  return out;
}

void TableIndexes::cmdexecsql() {
  QM_TRACE_AS("cmdexecsql.click");
  // The command is looked up first, so the button does nothing when it is not registered.
  if (shell::dialogTable().has("sqlexeccommand")) shell::dialogTable().run("sqlexeccommand");
  changed();
}

void TableIndexes::cmdbrowse() {
  QM_TRACE_AS("cmdbrowse.click");
  // The action is a replaceable function that may be unset, and calling an empty one would throw.
  // The menu bar for Browse tests the same function to decide whether it is enabled.
  if (tableActions().browse) tableActions().browse(table);
  changed();
}

shell::MenuBarItems TableIndexes::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  // The actions capture `this`, so the returned items must not be used after the form is gone.
  actions.popup = {bar("execsql", "Exec SQL", [this] { cmdexecsql(); }),
                   bar("browse", "Browse", [this] { cmdbrowse(); }, [] { return static_cast<bool>(tableActions().browse); }),
                   shell::MenuItem::separatorBar(), bar("exit", "Exit", [this] { cmdcancel(); })};
  return {actions};
}

void showtableindexes(const CatalogueTable& table) {
  QM_TRACE();
  const std::string caption = "Indexes of Table " + table.table_name +
                              (table.table_owner.empty() ? std::string() : " (" + table.table_owner + ")");
  bool failed = false;
  const std::string text = buildindexesstringsql(table, true, &failed);
  // Both cases have already shown their message. They must be ruled out before the empty test,
  // since a failed statement also gives an empty text and would otherwise be announced as a table
  // without indexes.
  if (text == kNotAvailable || failed) return;
  if (text.empty()) {
    shell::messageBox(caption, tableTitle(table.table_name, table.table_owner) + " has no indexes.",
                      MessageIcon::Information);
    return;
  }
  TableIndexes form(shell::globals().gformshavemenus, table, text);
  form.ccaption = caption;
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
}

}  // namespace explorer
