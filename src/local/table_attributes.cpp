/*
 * Describes an open table, found by its alias, as rows of column data and as text, and shows both
 * in dialogs. showtableattributes turns the field list into ColumnRow values, which then feed the
 * grid, the generated CREATE TABLE text and the export to a file. Index text is built straight
 * from the structural index tags and goes either into its own window or below the CREATE TABLE
 * command. The forms hold a reference to the caller's work areas, which must outlive them.
 */
#include "local/table_attributes.h"

#include <algorithm>

#include "local/browse_and_modify.h"
#include "local/export_to_file.h"
#include "local/field_types.h"
#include "local/tables_list.h"
#include "local/transfer_dialogs.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"

namespace local {

using tabula::table::Table;
using tabula::table::WorkAreaSet;

namespace {

// Turns a missing alias into an exception, so the callers can use the reference without a null
// check.
Table& tableOf(WorkAreaSet& areas, const std::string& alias) {
  Table* t = areas.table(alias);
  if (!t) throw std::runtime_error("Alias " + alias + " is not found.");
  return *t;
}

// Text already at or over the width comes back whole, so a long value shifts its line rather than
// losing characters.
std::string padRight(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string padLeft(const std::string& s, std::size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

shell::MenuItem item(const char* prompt, std::function<void()> action) {
  shell::MenuItem m;
  m.prompt = prompt;
  m.action = std::move(action);
  return m;
}

shell::MenuItem actionsPad(shell::MenuBarItems popup) {
  shell::MenuItem pad;
  pad.name = "actions";
  pad.prompt = "Actions";
  pad.popup = std::move(popup);
  return pad;
}

}  // namespace

// Null-flag fields are left out and do not use up an order number: with such a field in third
// place, the fourth field gets order 3.
std::vector<ColumnRow> buildCurColumns(const Table& table) {
  std::vector<ColumnRow> rows;
  int order = 0;
  for (std::size_t i = 0; i < table.fields().size(); ++i) {
    const auto& f = table.fields()[i];
    if (f.type == tabula::table::FieldType::NullFlags) continue;
    // The long name is looked up by the raw position i, not by order, since skipped fields still
    // count there. The name in the field record serves when there is no long one.
    std::string name = table.longFieldName(static_cast<tabula::table::FieldIndex>(i));
    if (name.empty()) name = f.name;
    // The enum value is itself the character code, which fieldtypestr turns into the type name.
    const std::string code(1, static_cast<char>(f.type));
    rows.push_back({++order, shell::xproper(name), fieldtypestr(code), f.width, f.decimals,
                    f.nullable() ? "yes" : "no", code});
  }
  return rows;
}

std::string indexDefinitions(const Table& table) {
  auto* index = table.structuralIndex();
  if (!index) return {};
  const auto tags = index->tags();
  // A first pass finds the longest key, so that the TAG words line up: beside a key of 4
  // characters, ID is filled with two blanks.
  std::size_t keyWidth = 0;
  for (const auto& tag : tags) keyWidth = std::max(keyWidth, shell::alltrim(tag.key).size());
  std::string out;
  for (const auto& tag : tags) {
    out += "INDEX ON " + shell::xproperExpression(padRight(shell::alltrim(tag.key), keyWidth));
    out += " TAG " + shell::xproper(tag.name);
    if (!tag.forExpr.empty()) out += " For " + shell::xproperExpression(tag.forExpr);
    if (tag.descending) out += " Descending";
    out += '\r';
  }
  return out;
}

// The table is found by alias alone. An unknown alias throws from tableOf, while a table without a
// structural index gives an empty text.
std::string buildindexesstringtbx(WorkAreaSet& areas, const std::string& tableName,
                                  const std::string& alias) {
  QM_TRACE();
  (void)tableName;
  return indexDefinitions(tableOf(areas, alias));
}

std::string createTableText(const std::string& tableName, const std::vector<ColumnRow>& columns,
                            const std::string& indexes) {
  // The widths are measured over all rows before the first line is written, as each line is filled
  // to them.
  std::size_t nameWidth = 0, widthDigits = 0, decimalDigits = 0;
  for (const auto& c : columns) {
    nameWidth = std::max(nameWidth, shell::alltrim(c.fieldname).size());
    widthDigits = std::max(widthDigits, std::to_string(c.width).size());
    decimalDigits = std::max(decimalDigits, std::to_string(c.decplaces).size());
  }
  // Together with the two blanks added on each line, this leaves seven blanks between the longest
  // name and its type.
  nameWidth += 5;
  // The semicolon before a carriage return continues the command on the next line. The closing
  // bracket has none, which ends the command before the index lines.
  std::string out = "Create Table  " + shell::xproper(tableName) + " ;\r";
  out += std::string(12, ' ') + "( ;\r";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnRow& c = columns[i];
    std::string type = c.type;
    // toupper needs a value in the unsigned char range; passing a negative char would be
    // undefined.
    for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    out += std::string(14, ' ') + padRight(shell::alltrim(c.fieldname), nameWidth) + "  " + type +
           "  (" + padLeft(std::to_string(c.width), widthDigits);
    // Both branches give decimalDigits + 3 characters, which keeps the line ends aligned. With one
    // digit, a column without decimals gets a bracket and three blanks, one with 2 decimals gets
    // ", 2)".
    if (c.decplaces == 0)
      out += ")" + std::string(decimalDigits + 2, ' ');
    else
      out += ", " + padLeft(std::to_string(c.decplaces), decimalDigits) + ")";
    // The last column gets a blank in place of the comma, so the semicolons stay in one column.
    out += i + 1 < columns.size() ? "," : " ";
    out += " ;\r";
  }
  out += std::string(12, ' ') + ")";
  if (!indexes.empty()) out += "\r\r" + indexes;
  return out;
}

// ---- attributes dialog ---------------------------------------------------------

ShowTableAttributes::ShowTableAttributes(bool menuVariant, WorkAreaSet& areas)
    : FormModel("frmShowTableAttributes", menuVariant), m_areas(areas) {}

// The actions capture this, so the menu may be used only while the form exists.
shell::MenuBarItems ShowTableAttributes::dialogPads() {
  return {actionsPad({item("Browse", [this] { cmdbrowse(); }),
                      item("Gen SQL", [this] { cmdgensql(); }),
                      item("Copy To", [this] { cmdcopyto(); }), shell::MenuItem::separatorBar(),
                      item("Exit", [this] { cmdcancel(); })})};
}

// Any tag but "fieldname" falls back to table order. Names are compared by character value, and
// the stable sort keeps equal names in their former order. Order numbers are unique, so a plain
// sort does for them.
void ShowTableAttributes::headerclick(const std::string& tag) {
  QM_TRACE_AS("header.click");
  corder = tag == "fieldname" ? "fieldname" : "order";
  if (corder == "fieldname")
    std::stable_sort(curcolumns.begin(), curcolumns.end(),
                     [](const ColumnRow& a, const ColumnRow& b) { return a.fieldname < b.fieldname; });
  else
    std::sort(curcolumns.begin(), curcolumns.end(),
              [](const ColumnRow& a, const ColumnRow& b) { return a.order < b.order; });
  // The old position would point at another column after sorting.
  current = 0;
}

void ShowTableAttributes::cmdbrowse() {
  QM_TRACE_AS("cmdbrowse.click");
  browseandmodify(m_areas, ctablename, calias, copenmode);
}

// The columns go in as the grid shows them, so a list sorted by field name gives a command with
// its columns in that order.
void ShowTableAttributes::gensqlcreatetable() {
  QM_TRACE();
  TextViewForm form("frmGenSQLCreateTable", menuVariant(), m_areas);
  form.ccaption = "Generated Create Table SQL Command for Table " + ctablename;
  form.ctablename = ctablename;
  form.calias = calias;
  form.copenmode = copenmode;
  form.edttext = createTableText(ctablename, curcolumns, buildindexesstringtbx(m_areas, ctablename, calias));
  shell::Desktop::current().showForm(form);
}

// Copies the column rows into a temporary cursor, hands it to the work areas as CurTableAttr for
// the export and closes it again.
void ShowTableAttributes::tablecopyattr() {
  QM_TRACE();
  using tabula::table::FieldType;
  using tabula::table::makeField;
  auto cursor = Table::cursor({makeField("TABLENAME", FieldType::Character, 100),
                               makeField("FIELDNAME", FieldType::Character, 100),
                               makeField("FIELDTYPE", FieldType::Character, 30),
                               makeField("WIDTH", FieldType::Integer, 4),
                               makeField("DECPLACES", FieldType::Integer, 4),
                               makeField("NULLS", FieldType::Character, 3)});
  if (!cursor) {
    shell::messageBox(ccaption, cursor.status().message(), shell::MessageIcon::Stop);
    return;
  }
  // A copy is sorted, so the export comes in table order while the grid keeps the order the user
  // chose.
  std::vector<ColumnRow> rows = curcolumns;
  std::sort(rows.begin(), rows.end(),
            [](const ColumnRow& a, const ColumnRow& b) { return a.order < b.order; });
  // The table name stands in the first row only; the rows below leave it blank.
  bool first = true;
  for (const auto& r : rows) {
    using tabula::Value;
    (void)(*cursor)->appendRow({Value::character(first ? ctablename : std::string()),
                                Value::character(r.fieldname), Value::character(r.fieldtype),
                                Value::number(r.width), Value::number(r.decplaces),
                                Value::character(r.nulls)});
    first = false;
  }
  // Read before adopt, because the cursor gets a work area of its own and the user's selection has
  // to be found again afterwards.
  const int previous = m_areas.currentArea();
  // Ownership of the cursor moves into the work areas here. If that fails, nothing is exported.
  if (!m_areas.adopt(std::move(*cursor), "CurTableAttr")) return;
  exporttofile(m_areas, "CurTableAttr",
               shell::properPath(shell::globals().gprogramdir + ctablename + "_Row_Attributes.xls"),
               " Copy List of Row Attributes To a File");
  (void)m_areas.close("CurTableAttr");
  if (previous > 0) (void)m_areas.selectArea(previous);
}

// ---- text views --------------------------------------------------------------

TextViewForm::TextViewForm(std::string className, bool menuVariant, WorkAreaSet& areas)
    : FormModel(std::move(className), menuVariant), m_areas(areas) {}

// Serves both text windows. The \< marks the letter after it as the access key of the bar.
shell::MenuBarItems TextViewForm::dialogPads() {
  return {actionsPad({item("\\<Browse", [this] { cmdbrowse(); }), shell::MenuItem::separatorBar(),
                      item("\\<Exit", [this] { cmdcancel(); })})};
}

void TextViewForm::cmdbrowse() {
  QM_TRACE_AS("cmdbrowse.click");
  browseandmodify(m_areas, ctablename, calias, copenmode);
}

// ---- procedures ----------------------------------------------------------------

void showtableattributes(WorkAreaSet& areas, const std::string& tableName, const std::string& alias,
                         const std::string& openMode, const std::string& functionCode,
                         std::vector<ColumnRow>* target) {
  QM_TRACE();
  // Built before the mode is looked at, so an unknown alias throws in both modes.
  std::vector<ColumnRow> columns = buildCurColumns(tableOf(areas, alias));
  // Mode C hands the rows back without a window. It needs a target; without one the call goes on
  // to the dialog.
  if (functionCode == "C" && target) {
    *target = std::move(columns);
    return;
  }
  ShowTableAttributes form(shell::globals().gformshavemenus, areas);
  form.ctablename = tableName;
  form.calias = alias;
  form.copenmode = openMode;
  form.curcolumns = std::move(columns);
  // The count comes from the form's list, as columns has been moved from by now.
  form.ccaption = "Row Attributes for Table " + tableName + " (" +
                  shell::groupedCount(form.curcolumns.size()) + " columns listed)";
  shell::Desktop::current().showForm(form);
}

void showtableindexes(WorkAreaSet& areas, const std::string& tableName, const std::string& alias,
                      const std::string& openMode) {
  QM_TRACE();
  const std::string caption = "Indexes of Table " + tableName;
  std::string text = buildindexesstringtbx(areas, tableName, alias);
  // An empty text stands for no index or no tags, and the user gets a message in place of an empty
  // window.
  if (text.empty()) {
    shell::messageBox(caption, "Table " + shell::xproper(tableName) + " has no indexes",
                      shell::MessageIcon::Stop);
    return;
  }
  TextViewForm form("frmShowTableIndexes", shell::globals().gformshavemenus, areas);
  form.ccaption = caption;
  form.ctablename = tableName;
  form.calias = alias;
  form.copenmode = openMode;
  form.edttext = std::move(text);
  shell::Desktop::current().showForm(form);
}

}  // namespace local
