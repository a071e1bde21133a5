#pragma once
// showtableindexes: the index statements of one remote table
// (frmShowTableIndexes / M); buildindexesstringsql and its builders, one
// statement per engine whose rows are turned into lines (each ending with a
// carriage return). Logic only; the Qt form is in
// src/explorer/qt/explorer_forms.cpp. Single-threaded.

#include <string>
#include <vector>

#include "explorer/catalogue.h"
#include "shell/form_model.h"
#include "tabula/odbc/connection.h"

namespace explorer {

// The text returned for an engine without an index listing.
inline const std::string kNotAvailable = "\xff";

// One statement and the parameters it binds (none for most engines).
struct IndexStatement {
  std::string sql;
  std::vector<std::pair<std::string, std::string>> parameters;  // marker name, value
};

// The statements of each builder, for a table as the catalogue spells it.
IndexStatement sqliteIndexStatement(const CatalogueTable& table);
IndexStatement firebirdIndexStatement(const CatalogueTable& table, bool interbase);
IndexStatement mysqlIndexStatement(const std::string& reference);
IndexStatement postgresqlIndexStatement(const CatalogueTable& table);
IndexStatement sqlserverIndexStatement(const CatalogueTable& table);
IndexStatement oracleIndexStatement(const CatalogueTable& table);
std::string tabulaTagProbe(int n, const std::string& reference);

// The lines of each builder from its statement's rows.
std::string sqliteIndexLines(const tabula::odbc::ResultSet& rows);
std::string firebirdIndexLines(const tabula::odbc::ResultSet& rows, const std::string& tableName);
std::string mysqlIndexLines(const tabula::odbc::ResultSet& rows);
std::string postgresqlIndexLines(const tabula::odbc::ResultSet& rows);
std::string sqlserverIndexLines(const tabula::odbc::ResultSet& rows, const std::string& tableName);
std::string oracleIndexLines(const tabula::odbc::ResultSet& rows, const std::string& tableName);

// The index text of `table` on the active connection, or kNotAvailable
// (with `showMessage`, its message is shown). A failing statement is
// reported with the driver's number and text and gives an empty text.
std::string buildindexesstringsql(const CatalogueTable& table, bool showMessage, bool* failed = nullptr);

class TableIndexes : public shell::FormModel {
 public:
  TableIndexes(bool menuVariant, CatalogueTable table, std::string text)
      : FormModel("frmShowTableIndexes", menuVariant), table(std::move(table)), edtindexes(std::move(text)) {}
  CatalogueTable table;
  std::string edtindexes;
  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  void cmdexecsql();
  void cmdbrowse();
};

void showtableindexes(const CatalogueTable& table);

}  // namespace explorer
