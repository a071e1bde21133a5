/*
 * Reads the columns of a remote table and shows them, sorts them, copies them or turns them into a
 * Create Table statement. showtableattributes finds the current connection, calls readColumns and
 * either shows a TableAttributes form or appends the rows to the caller's list. readColumns brings
 * the different engines' answers into one ColumnRow form, which the rest of the code works on.
 * From the form, cmdgensql builds the statement and opens a GenSqlCreateTable form over it. Model
 * methods that change or may change what is shown end with changed().
 */
#include "explorer/table_attributes.h"

#include <algorithm>
#include <cmath>

#include "explorer/copy_lists.h"
#include "explorer/table_list.h"
#include "tabula/table/work_areas.h"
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

// Line end of the message boxes and the generated text; the Qt forms turn it into a line feed for
// display.
constexpr const char* kCR = "\r";

// Changes the letters a to z and no others, so the result doesn't depend on the locale; bytes of
// accented letters pass through.
std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Reads a cell as text whatever its type: numbers lose their fraction (12.7 gives 12), and a
// negative column, a null number or another type gives an empty text.
std::string textAt(const tabula::odbc::ResultSet& rs, std::size_t row, int col) {
  if (col < 0) return {};
  const tabula::Value v = rs.value(row, static_cast<std::size_t>(col));
  if (v.type() == tabula::ValueType::Character) return v.text();
  if (v.type() == tabula::ValueType::Numeric && !v.isNull()) {
    return std::to_string(static_cast<long long>(v.num()));
  }
  return {};
}

// Counterpart of textAt for numbers. Some drivers deliver numbers as text, so that is parsed too:
// " 50 " gives 50, and a text that doesn't start with a number gives 0.
long long numberAt(const tabula::odbc::ResultSet& rs, std::size_t row, int col) {
  if (col < 0) return 0;
  const tabula::Value v = rs.value(row, static_cast<std::size_t>(col));
  if (v.isNull()) return 0;
  if (v.type() == tabula::ValueType::Numeric) return static_cast<long long>(v.num());
  if (v.type() == tabula::ValueType::Character) return std::atoll(shell::alltrim(v.text()).c_str());
  return 0;
}

// Lengths past five digits, and the drivers' "no total" (negative), show as 0.
long long boundedLength(long long n) { return n < 0 || n > 99999 ? 0 : n; }

// The ODBC data_type codes treated as character types; readColumns uses this to choose between two
// length columns.
bool characterType(long long sqlType) {
  return sqlType == 1 || sqlType == 12 || sqlType == -1 || sqlType == -8 || sqlType == -9 || sqlType == -10;
}

// A sink that takes the result's description and stops before any row.
class DescriptionSink final : public tabula::odbc::RowSink {
 public:
  tabula::Status begin(const std::vector<tabula::odbc::ResultColumn>& columns) override {
    this->columns = columns;
    described = true;
    // Returning an error here is what stops the fetch. The statement then ends with a failure
    // status even though it worked, so callers must test `described` instead of the status.
    return tabula::Status::error(tabula::ErrorCode::Cancelled, "described");
  }
  tabula::Status append(std::vector<tabula::Value>&, std::size_t) override { return tabula::Status::ok(); }
  std::vector<tabula::odbc::ResultColumn> columns;
  bool described = false;
};

// Turns the one-letter field type of a result description into a readable name. C and M share a
// name, as do N and B, so the letter can't be recovered from it; an unlisted letter is returned as
// it is.
std::string sqliteTypeName(char letter) {
  switch (letter) {
    case 'C': case 'M': return "NVarChar";
    case 'N': case 'B': return "Numeric";
    case 'D': return "Date";
    case 'T': return "DateTime";
    case 'I': return "Integer";
    case 'F': return "Float";
    case 'G': return "General";
    case 'L': return "Logical";
    case 'Y': return "Currency";
    default: return std::string(1, letter);
  }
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

// Does nothing when no SQL window has been registered in the dialog table.
void openSqlWindow() {
  if (shell::dialogTable().has("sqlexeccommand")) shell::dialogTable().run("sqlexeccommand");
}

}  // namespace

// Spells out one-letter type codes for engine V: "C" becomes Character. Longer names, and the
// types of other engines, just come back trimmed and in proper case. gensqlcreatetableText
// compares against these words, so a changed spelling here must be changed there too.
std::string fieldtypestr(const std::string& type, const std::string& code) {
  const std::string proper = shell::xproper(shell::alltrim(type));
  if (code != "V" || proper.size() != 1) return proper;
  switch (proper[0]) {
    case 'C': return "Character";
    case 'N': return "Numeric";
    case 'D': return "Date";
    case 'T': return "DateTime";
    case 'I': return "Integer";
    case 'F': return "Float";
    case 'M': return "Memo";
    case 'G': return "General";
    case 'L': return "Logical";
    case 'Y': return "Currency";
    default: return proper;
  }
}

std::string attributesCaption(const CatalogueTable& table) {
  return "Row Attributes for Table " + table.table_name +
         (table.table_owner.empty() ? std::string() : " (" + table.table_owner + ")");
}

// Gives the table's columns in ColumnRow form, or nothing after a failure that has already been
// reported in a message box under `caption`. An empty list is not a failure: it means no returned
// row belonged to the table's owner. Engine L is probed with a Select; the others go through the
// catalogue call.
std::optional<std::vector<ColumnRow>> readColumns(tabula::odbc::Connection& connection, const CatalogueTable& table,
                                                  const std::string& code, const std::string& engineName,
                                                  const std::string& caption) {
  std::vector<ColumnRow> rows;
  auto failed = [&](const tabula::Status& status) {
    const SqlFailure f = sqlFailure(status, &connection);
    shell::messageBox(caption,
                      std::string("Unexpected SqlExec () error. Show Row Attributes will not be executed. Sorry.") +
                          kCR + kCR + "SQL error (" + std::to_string(f.number) + ") issuing " +
                          (code == "L" ? "SqlExec (" : "SqlColumns (") + engineName +
                          ") , procedure ShowTableAttributes." + kCR + kCR + f.text,
                      MessageIcon::Stop);
  };
  if (code == "L") {
    // Only the description is read: the condition is true right after a
    // statement changed one row, and the probe must not fetch the table.
    DescriptionSink probe;
    auto r = connection.execute("Select * From " + tableReference(connection, table) + " Where Changes() = 1", probe);
    // The sink cancels on purpose, so a failed status is normal here; having no description is the
    // sign of a real error.
    if (!probe.described) {
      // If the call succeeded without describing anything, there is no status to report, so one is
      // made up for the message.
      failed(r ? tabula::Status::error(tabula::ErrorCode::Remote, "") : r.status());
      return std::nullopt;
    }
    int order = 0;
    for (const auto& c : probe.columns) {
      // `nulls` stays empty on this path, since it is not taken from the description.
      ColumnRow row;
      row.order = ++order;
      row.column = shell::xproper(c.name);
      row.type = sqliteTypeName(c.fieldType);
      row.length = boundedLength(c.width);
      row.scale = c.decimals;
      rows.push_back(std::move(row));
    }
    return rows;
  }
  const bool native = code == "V";
  tabula::odbc::ResultSet flds("CurTabFlds");
  // PostgreSQL lists the same table name in every schema: ask for the owner's.
  const std::string owner = code == "P" ? table.catalogueOwner : std::string();
  auto r = connection.columns(table.catalogueName,
                              native ? tabula::odbc::Connection::ColumnFormat::Native
                                     : tabula::odbc::Connection::ColumnFormat::Driver,
                              flds, owner);
  if (!r) {
    failed(r.status());
    return std::nullopt;
  }
  // The first column's name tells which naming the driver uses: ODBC 2 calls it table_qualifier,
  // ODBC 3 table_cat. Several other columns are named differently too, so this decides the lookups
  // below.
  const bool older =
      !flds.columns().empty() && shell::lowerAscii(flds.columns()[0].name) == "table_qualifier";
  // -1 marks a column that is not looked up; textAt and numberAt then answer with an empty text or
  // 0.
  int nameCol, typeCol, lenCol, scaleCol, nullCol = -1, ownerCol = -1, dataTypeCol = -1, precisionCol = -1;
  if (native) {
    nameCol = flds.columnIndex("field_name");
    typeCol = flds.columnIndex("field_type");
    lenCol = flds.columnIndex("field_len");
    scaleCol = flds.columnIndex("field_dec");
  } else if (code == "Y") {
    nameCol = flds.columnIndex("columnname");
    typeCol = flds.columnIndex("typename");
    lenCol = flds.columnIndex("length");
    scaleCol = flds.columnIndex("scale");
    nullCol = flds.columnIndex("nullable");
    ownerCol = flds.columnIndex("ownername");
  } else {
    nameCol = flds.columnIndex("column_name");
    typeCol = flds.columnIndex("type_name");
    lenCol = flds.columnIndex(older ? "length" : "column_size");
    scaleCol = flds.columnIndex(older ? "scale" : "decimal_digits");
    nullCol = flds.columnIndex("nullable");
    ownerCol = flds.columnIndex(older ? "table_owner" : "table_schem");
    dataTypeCol = flds.columnIndex("data_type");
    // The older naming's LENGTH is in octets; characters are in PRECISION.
    if (older) precisionCol = flds.columnIndex("precision");
  }
  int order = 0;
  for (std::size_t i = 0; i < flds.rowCount(); ++i) {
    // The owner is brought to the trimmed, lower case form of table_owner before comparing. The
    // native format has no owner column here, so its rows count as having an empty owner and pass
    // only for a table without one.
    const std::string rowOwner = shell::lowerAscii(shell::alltrim(textAt(flds, i, ownerCol)));
    if (rowOwner != table.table_owner) continue;
    ColumnRow row;
    // Counts the accepted rows, so the numbers run from 1 without gaps even when rows of other
    // owners were skipped.
    row.order = ++order;
    row.column = shell::xproper(shell::alltrim(textAt(flds, i, nameCol)));
    row.type = native ? fieldtypestr(textAt(flds, i, typeCol), code) : shell::xproper(shell::alltrim(textAt(flds, i, typeCol)));
    long long length = numberAt(flds, i, lenCol);
    // For a column of 50 two-byte characters, the older naming gives length 100 and precision 50;
    // 50 is what should be shown.
    if (precisionCol >= 0 && characterType(numberAt(flds, i, dataTypeCol))) length = numberAt(flds, i, precisionCol);
    row.length = boundedLength(length);
    row.scale = std::max(0LL, numberAt(flds, i, scaleCol));
    // numberAt also gives 0 for a null, so the null test is needed to tell "not nullable" from
    // "not known"; the latter shows as yes.
    if (nullCol >= 0) row.nulls = numberAt(flds, i, nullCol) == 0 && !flds.value(i, nullCol).isNull() ? "no" : "yes";
    rows.push_back(std::move(row));
  }
  return rows;
}

// The first loop measures the widest name, type, length and scale, and the second writes one
// padded line per column, so the parts line up. Each line except the closing bracket ends with "
// ;" and a CR. Columns appear in the order given, and an empty list still yields the heading and
// both brackets.
std::string gensqlcreatetableText(const std::string& tableName, const std::vector<ColumnRow>& columns,
                                  const std::string& code) {
  std::size_t wName = 0, wType = 0, wLen = 0, wScale = 0;
  for (const auto& c : columns) {
    wName = std::max(wName, shell::alltrim(c.column).size());
    wType = std::max(wType, shell::alltrim(c.type).size());
    wLen = std::max(wLen, std::to_string(c.length).size());
    wScale = std::max(wScale, std::to_string(c.scale).size());
  }
  if (code == "V") wName += 5;
  auto padRight = [](std::string s, std::size_t w) {
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
  };
  auto padLeft = [](std::string s, std::size_t w) {
    if (s.size() < w) s.insert(0, w - s.size(), ' ');
    return s;
  };
  std::string text = "Create Table  " + shell::xproper(shell::alltrim(tableName)) + " ;" + kCR;
  text += std::string(12, ' ') + "( ;" + kCR;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnRow& c = columns[i];
    std::string line(14, ' ');
    line += padRight(shell::alltrim(c.column), wName);
    line += "  ";
    const std::string filled = padRight(shell::alltrim(c.type), wType);
    // Engine V gets one-letter types: Character becomes C and Integer becomes I. A type with no
    // letter in this list is written out in upper case.
    if (code == "V") {
      const std::string t = shell::lowerAscii(shell::alltrim(filled));
      std::string letter;
      if (t == "character" || t == "char") letter = "C";
      else if (t == "memo" || t == "varchar") letter = "M";
      else if (t == "number" || t == "numeric" || t == "decimal") letter = "N";
      else if (t == "integer" || t == "smallint") letter = "I";
      else if (t == "money") letter = "Y";
      else if (t == "date") letter = "D";
      else if (t == "datetime") letter = "T";
      line += letter.empty() ? upperAscii(filled) : letter;
    } else {
      line += shell::lowerAscii(filled);
    }
    line += " (" + padLeft(std::to_string(c.length), wLen);
    // Blanks stand in for a missing scale. With wScale 1, ", 2)" and ")" plus three blanks are
    // both four characters, so the commas after them line up.
    if (c.scale == 0) line += ")" + std::string(wScale + 2, ' ');
    else line += ", " + padLeft(std::to_string(c.scale), wScale) + ")";
    // The last column gets a blank instead of a comma, which keeps its line as long as the others.
    line += i + 1 < columns.size() ? "," : " ";
    line += std::string(" ;") + kCR;
    text += line;
  }
  text += std::string(12, ' ') + ")";
  return text;
}

// Holds the hook in a local static and returns it by reference, so registerProcedures can assign
// it. It is empty until then, which is why cmdgensql tests it before calling.
std::function<std::string(const CatalogueTable&)>& indexTextForCreateTable() {
  static std::function<std::string(const CatalogueTable&)> fn;
  return fn;
}

TableAttributes::TableAttributes(bool menuVariant, tabula::odbc::Connection* connection, CatalogueTable t,
                                 std::vector<ColumnRow> columns)
    : FormModel("frmShowTableAttributes", menuVariant),
      CurColumns(std::move(columns)),
      table(std::move(t)),
      m_connection(connection) {
  // Reads the members, not the parameters, because `t` and `columns` have been moved from by now.
  ccaption = attributesCaption(table) + " (" + shell::groupedCount(CurColumns.size()) + " columns listed)";
}

// Undoes sortByName: the numbers given by readColumns are unique, so the first order comes back
// exactly.
void TableAttributes::sortByOrder() {
  std::stable_sort(CurColumns.begin(), CurColumns.end(),
                   [](const ColumnRow& a, const ColumnRow& b) { return a.order < b.order; });
  sortedByName = false;
  changed();
}

// Sorts without regard to ASCII case; names equal in that sense keep their present order.
// CurColumns itself is rearranged, so later readers of it see the new order, while tablecopyattr
// sorts a copy of its own by number.
void TableAttributes::sortByName() {
  std::stable_sort(CurColumns.begin(), CurColumns.end(), [](const ColumnRow& a, const ColumnRow& b) {
    return upperAscii(a.column) < upperAscii(b.column);
  });
  sortedByName = true;
  changed();
}

void TableAttributes::cmdexecsql() {
  QM_TRACE_AS("cmdexecsql.click");
  openSqlWindow();
  changed();
}

void TableAttributes::cmdbrowse() {
  QM_TRACE_AS("cmdbrowse.click");
  if (tableActions().browse) tableActions().browse(table);
  changed();
}

void TableAttributes::cmdgensql() {
  QM_TRACE_AS("cmdgensql.click");
  // The engine code is read at the click, not kept from when the columns were read.
  const std::string code = shell::globals().gsqlengine;
  std::string text = gensqlcreatetableText(table.table_name, CurColumns, code);
  if (indexTextForCreateTable()) {
    const std::string indexes = indexTextForCreateTable()(table);
    // The one-byte text "\xff" is the hook's sign that there is nothing to add. Any other text
    // follows the statement after an empty line.
    if (indexes != "\xff") text += std::string(kCR) + kCR + indexes;
  }
  // The form is a local object, so showForm must be done with it by the time it returns.
  GenSqlCreateTable form(menuVariant(), table, std::move(text));
  form.ccaption = "Generated Create Table SQL Command for Table " + table.table_name;
  shell::Desktop::current().showForm(form);
  changed();
}

void TableAttributes::cmdcopyto() {
  QM_TRACE_AS("cmdcopyto.click");
  tablecopyattr(tabula::table::defaultWorkAreas(), table, CurColumns);
  changed();
}

// The menu calls the same methods as the form's buttons. The items hold `this`, so they must not
// outlive the model, and Browse asks for its action each time the condition is checked.
shell::MenuBarItems TableAttributes::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  actions.popup = {bar("execsql", "Execute SQL", [this] { cmdexecsql(); }),
                   bar("browse", "Browse", [this] { cmdbrowse(); }, [] { return static_cast<bool>(tableActions().browse); }),
                   bar("gensql", "Gen SQL", [this] { cmdgensql(); }),
                   bar("copyto", "Copy To", [this] { cmdcopyto(); }),
                   shell::MenuItem::separatorBar(),
                   bar("exit", "Exit", [this] { cmdcancel(); })};
  return {actions};
}

void GenSqlCreateTable::cmdexecsql() {
  QM_TRACE_AS("cmdexecsql.click");
  openSqlWindow();
  changed();
}

// Browses the table the statement was generated for, which the form received from cmdgensql.
void GenSqlCreateTable::cmdbrowse() {
  QM_TRACE_AS("cmdbrowse.click");
  if (tableActions().browse) tableActions().browse(table);
  changed();
}

// Offers the form's buttons as menu items, with the same condition on Browse as in
// TableAttributes.
shell::MenuBarItems GenSqlCreateTable::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  actions.popup = {bar("execsql", "Exec SQL", [this] { cmdexecsql(); }),
                   bar("browse", "Browse", [this] { cmdbrowse(); }, [] { return static_cast<bool>(tableActions().browse); }),
                   shell::MenuItem::separatorBar(), bar("exit", "Exit", [this] { cmdcancel(); })};
  return {actions};
}

// Mode "C" fetches without showing progress or a form and appends the columns to `target`; any
// other mode shows the dialog and leaves `target` alone. Without a current connection it returns
// silently.
void showtableattributes(const CatalogueTable& table, const std::string& mode, std::vector<ColumnRow>* target) {
  QM_TRACE();
  auto& g = shell::globals();
  tabula::odbc::Connection* connection = tabula::odbc::connectionOf(g.gsqlhandle);
  if (!connection) return;
  const bool show = mode != "C";
  const std::string caption = attributesCaption(table);
  if (show) shell::sendmessage("Retrieving Row Attributes for Table " + table.table_name + "...");
  auto columns = readColumns(*connection, table, g.gsqlengine, g.gsqlenginename, caption);
  // Cleared before the result is tested, so the progress message also goes away after a failed
  // read.
  if (show) shell::clearmessage();
  if (!columns) return;
  if (!show) {
    // Rows already in `target` are kept, so a caller can gather several tables in one list; a null
    // target is ignored.
    if (target) target->insert(target->end(), columns->begin(), columns->end());
    return;
  }
  TableAttributes form(g.gformshavemenus, connection, table, std::move(*columns));
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
}

}  // namespace explorer
