/*
 * Turns column descriptions of remote tables into cursors and hands them to the result-set export
 * dialog. The list path reads the columns of each table through readColumns, collects them as text
 * rows, fits them to common widths and writes them as character fields. The single-table path
 * takes columns already read and keeps length and scale numeric. Both build their cursor under an
 * alias through makeCursor, export it by that alias and close the alias afterwards.
 */
#include "explorer/copy_lists.h"

#include <algorithm>

#include "explorer/table_browse.h"
#include "script/export_to_file_sql.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/odbc/handles.h"
#include "tabula/table/table.h"

namespace explorer {

using shell::MessageAnswer;
using shell::MessageButtons;
using shell::MessageIcon;

namespace {

// Zero gives an empty text, so the cell stays blank. The result has at most `most` characters,
// which keeps it inside its column.
std::string digits(long long n, std::size_t most) {
  if (n == 0) return {};
  std::string s = std::to_string(n);
  return s.size() > most ? s.substr(s.size() - most) : s;
}

std::string padLeft(std::string s, std::size_t w) {
  if (s.size() < w) s.insert(0, w - s.size(), ' ');
  return s;
}

std::string padRight(std::string s, std::size_t w) {
  if (s.size() < w) s.append(w - s.size(), ' ');
  return s;
}

tabula::table::Field textField(const char* name, int width) {
  tabula::table::Field f;
  f.name = name;
  f.type = tabula::table::FieldType::Character;
  f.width = std::max(1, width);
  return f;
}

tabula::table::Field numberField(const char* name, int width) {
  tabula::table::Field f;
  f.name = name;
  f.type = tabula::table::FieldType::Numeric;
  f.width = width;
  return f;
}

// Makes a cursor of `fields` with `rows` (texts or numbers by field type)
// under `alias`; false after a failure (reported).
bool makeCursor(tabula::table::WorkAreaSet& areas, const std::string& alias, const tabula::table::FieldList& fields,
                const std::vector<std::vector<tabula::Value>>& rows, const std::string& caption) {
  // The cursor is filled before the alias is touched, so a failure on the way leaves a table
  // already open under that alias as it was.
  auto cursor = tabula::table::Table::cursor(fields);
  if (!cursor) {
    shell::messageBox(caption, cursor.status().message(), MessageIcon::Stop);
    return false;
  }
  auto& t = **cursor;
  for (const auto& row : rows) {
    auto rec = t.appendBlank();
    if (!rec) {
      shell::messageBox(caption, rec.status().message(), MessageIcon::Stop);
      return false;
    }
    std::vector<std::pair<tabula::table::FieldIndex, tabula::Value>> values;
    // Values are matched to fields by position, so a row must list its cells in the order of
    // `fields`.
    for (std::size_t i = 0; i < row.size(); ++i)
      values.emplace_back(static_cast<tabula::table::FieldIndex>(i), row[i]);
    if (auto s = t.replaceFields(*rec, values); !s) {
      shell::messageBox(caption, s.message(), MessageIcon::Stop);
      return false;
    }
  }
  // A table still open under the alias is closed first, to free the name for the new cursor.
  if (areas.table(alias)) (void)areas.close(alias);
  return static_cast<bool>(areas.adopt(std::move(*cursor), alias));
}

}  // namespace

// Works in two passes: the first finds the longest trimmed table name, column name and type, the
// second pads the cells to those widths plus two spaces. The starting values 10, 6 and 4 are
// minimums: with `customers` (9 characters) as the longest table name, the column is 10 + 2 = 12
// wide. The padding gives the rows equal cell widths, and listoftablescopyattr relies on that when
// it sizes its fields from the first row.
std::vector<std::vector<std::string>> fittedRows(const std::vector<TableAttrRow>& rows) {
  std::size_t wTable = 10, wColumn = 6, wType = 4;
  for (const auto& r : rows) {
    wTable = std::max(wTable, shell::alltrim(r.tablename).size());
    wColumn = std::max(wColumn, shell::alltrim(r.columnname).size());
    wType = std::max(wType, shell::alltrim(r.type).size());
  }
  wTable += 2;
  wColumn += 2;
  wType += 2;
  std::vector<std::vector<std::string>> out;
  for (const auto& r : rows) {
    out.push_back({padRight(shell::xproper(shell::alltrim(r.tablename)), wTable),
                   padRight(shell::xproper(shell::alltrim(r.columnname)), wColumn), padRight(shell::alltrim(r.type), wType),
                   padLeft(digits(r.length, 4), 4), padLeft(digits(r.scale, 3), 3), padLeft(shell::alltrim(r.nulls), 6)});
  }
  return out;
}

void listoftablescopyattr(tabula::table::WorkAreaSet& areas, const std::vector<CatalogueTable>& tables) {
  QM_TRACE();
  auto& g = shell::globals();
  tabula::odbc::Connection* connection = tabula::odbc::connectionOf(g.gsqlhandle);
  if (!connection || tables.empty()) return;
  auto& desk = shell::Desktop::current();
  // Clears the message line on every way out from here on, including the return when makeCursor
  // fails.
  struct StatusBack {
    ~StatusBack() { shell::Desktop::current().setMessageLine(""); }
  } statusBack;
  (void)desk.pollKeyboard();  // pending keystrokes discarded
  std::vector<TableAttrRow> collected;
  std::string previous = shell::xproper(tables.front().table_name);
  const std::size_t n = tables.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Answering Yes leaves the loop but not the function: the tables read so far are still fitted
    // and exported.
    if (desk.pollKeyboard() == shell::PolledKey::Escape &&
        shell::messageBox("List of ODBC Available Tables", "Do you want to stop processing tables ?",
                          MessageIcon::Exclamation, MessageButtons::YesNo, 2) == MessageAnswer::Yes)
      break;
    // The percentage is a whole-number division: the first of 3 tables shows 33 %, the last 100 %.
    desk.setMessageLine(" Processing table " + shell::groupedCount(i + 1) + " of " + shell::groupedCount(n) + " (" +
                        std::to_string((i + 1) * 100 / n) + " % done)" + "   (press <Esc> to interrupt)");
    const CatalogueTable& t = tables[i];
    // A blank row goes in when the table name changes. It is added before the columns are read, so
    // it stays even when that read fails.
    if (t.table_name != previous) {
      collected.push_back({});
      previous = t.table_name;
    }
    auto columns = readColumns(*connection, t, g.gsqlengine, g.gsqlenginename, attributesCaption(t));
    // readColumns has already shown the error; the loop goes on with the next table.
    if (!columns) continue;
    bool first = true;
    for (const auto& c : *columns) {
      // The table name stands on the table's first row alone; the rows below it leave the cell
      // empty.
      collected.push_back({first ? t.table_name : std::string(), c.column, c.type, c.length, c.scale, c.nulls});
      first = false;
    }
  }
  desk.setMessageLine("");
  const auto fitted = fittedRows(collected);
  // These widths serve when nothing was collected; the first three equal the minimums of
  // fittedRows plus its two spaces.
  std::vector<int> widths = {12, 8, 6, 4, 3, 6};
  if (!fitted.empty())
    for (std::size_t i = 0; i < 6; ++i) widths[i] = static_cast<int>(fitted[0][i].size());
  tabula::table::FieldList fields = {textField("tablename", widths[0]), textField("columnname", widths[1]),
                                     textField("type", widths[2]),      textField("length", 4),
                                     textField("scale", 3),             textField("nulls", 6)};
  std::vector<std::vector<tabula::Value>> rows;
  for (const auto& r : fitted) {
    std::vector<tabula::Value> cells;
    for (const auto& c : r) cells.push_back(tabula::Value::character(c));
    rows.push_back(std::move(cells));
  }
  if (!makeCursor(areas, "CurTableFit", fields, rows, "List of ODBC Available Tables")) return;
  script::exporttofilesql(areas, "CurTableFit", shell::properPath(g.gprogramdir + "Table_List.xls"),
                          "Copy List of Tables To a File");
  if (areas.table("CurTableFit")) (void)areas.close("CurTableFit");
}

void tablecopyattr(tabula::table::WorkAreaSet& areas, const CatalogueTable& table,
                   const std::vector<ColumnRow>& columns) {
  QM_TRACE();
  tabula::table::FieldList fields = {textField("tablename", 100), textField("columnname", 100),
                                     textField("type", 30),       numberField("length", 4),
                                     numberField("scale", 4),     textField("nulls", 3)};
  std::vector<ColumnRow> ordered = columns;
  // The dialog may hold its columns sorted by name, so a copy is put back into order by number and
  // the caller's list stays as it is.
  std::stable_sort(ordered.begin(), ordered.end(), [](const ColumnRow& a, const ColumnRow& b) { return a.order < b.order; });
  std::vector<std::vector<tabula::Value>> rows;
  bool first = true;
  for (const auto& c : ordered) {
    // The number fields are 4 wide while readColumns lets a length reach 99999, so larger values
    // are capped: 12000 is written as 9999.
    rows.push_back({tabula::Value::character(first ? table.table_name : std::string()), tabula::Value::character(c.column),
                    tabula::Value::character(c.type),
                    tabula::Value::number(static_cast<double>(std::min<long long>(c.length, 9999))),
                    tabula::Value::number(static_cast<double>(std::min<long long>(c.scale, 9999))),
                    tabula::Value::character(c.nulls)});
    first = false;
  }
  if (!makeCursor(areas, "CurTableAttr", fields, rows, attributesCaption(table))) return;
  const std::string file = shell::globals().gprogramdir + fileNameFor(table.table_name) + "_Row_Attributes.xls";
  script::exporttofilesql(areas, "CurTableAttr", shell::properPath(file), " Copy List of Row Attributes To a File");
  if (areas.table("CurTableAttr")) (void)areas.close("CurTableAttr");
}

}  // namespace explorer
