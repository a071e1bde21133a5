#pragma once
// showtableattributes: the columns of one remote table (frmShowTableAttributes
// / M) in the dialog mode "S", or collected into a caller's list in mode "C";
// gensqlcreatetable: their CREATE TABLE text (frmGenSQLCreateTable / M).
// The column catalogue is read by engine code; SQLite's columns come from
// the description of an empty probe result.
// Logic only; the Qt forms are in src/explorer/qt/explorer_forms.cpp.
// Single-threaded.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "explorer/catalogue.h"
#include "shell/form_model.h"
#include "tabula/odbc/connection.h"

namespace explorer {

struct ColumnRow {
  int order = 0;
  std::string column;  // proper case
  std::string type;
  long long length = 0;
  long long scale = 0;
  std::string nulls;  // "yes", "no" or empty
};

// The display name of a column type for engine code `code`.
std::string fieldtypestr(const std::string& type, const std::string& code);

// The columns of `table`, or nothing after a failure (already reported,
// with `caption` as the message's caption).
std::optional<std::vector<ColumnRow>> readColumns(tabula::odbc::Connection& connection, const CatalogueTable& table,
                                                  const std::string& code, const std::string& engineName,
                                                  const std::string& caption);

// The CREATE TABLE text of the columns, in their given order (index part not included).
std::string gensqlcreatetableText(const std::string& tableName, const std::vector<ColumnRow>& columns,
                                  const std::string& code);

// "Row Attributes for Table " + name + (" (" + owner + ")").
std::string attributesCaption(const CatalogueTable& table);

class TableAttributes : public shell::FormModel {
 public:
  TableAttributes(bool menuVariant, tabula::odbc::Connection* connection, CatalogueTable table,
                  std::vector<ColumnRow> columns);

  std::vector<ColumnRow> CurColumns;  // in the grid's current order
  bool sortedByName = false;
  CatalogueTable table;

  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;

  void sortByOrder();
  void sortByName();
  void cmdexecsql();
  void cmdbrowse();
  void cmdgensql();
  void cmdcopyto();

 private:
  tabula::odbc::Connection* m_connection;
};

class GenSqlCreateTable : public shell::FormModel {
 public:
  GenSqlCreateTable(bool menuVariant, CatalogueTable table, std::string text)
      : FormModel("frmGenSQLCreateTable", menuVariant), table(std::move(table)), edtsql(std::move(text)) {}
  CatalogueTable table;
  std::string edtsql;
  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  void cmdexecsql();
  void cmdbrowse();
};

// Mode "S" shows the dialog; mode "C" appends the columns to `target`.
void showtableattributes(const CatalogueTable& table, const std::string& mode = "S",
                         std::vector<ColumnRow>* target = nullptr);

// The index text appended to the CREATE TABLE text: set by the index module
// (nothing when unset, or the not-available mark).
std::function<std::string(const CatalogueTable&)>& indexTextForCreateTable();

}  // namespace explorer
