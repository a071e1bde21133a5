#pragma once
// The remote explorer's reading of the table catalogue, by engine code, and
// the statements it sends about one table.
//
// Each catalogue row gives two spellings of a table: the shown one (trimmed,
// lower case, as the list shows it) and the catalogue's own, which every
// statement and catalogue call uses. Pure functions over a fetched result.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tabula/core/value.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/result_sink.h"

namespace explorer {

struct CatalogueTable {
  std::string table_name;   // shown: trimmed, lower case
  std::string table_owner;  // shown: trimmed, lower case
  std::string catalogueName;   // as the catalogue spells it
  std::string catalogueOwner;  // as the catalogue spells it
  std::uint64_t reccount = 0;
};

// The accepted rows of a catalogue result by the rules of engine `code`, or
// nothing when a row lacks a column the engine needs. `currentDatabase`:
// when not empty, rows whose TABLE_CAT names another database are left out.
std::optional<std::vector<CatalogueTable>> readCatalogue(const std::string& code,
                                                         const tabula::odbc::ResultSet& result,
                                                         const std::string& currentDatabase = {});

// The table as statements on `connection` name it.
std::string tableReference(const tabula::odbc::Connection& connection, const CatalogueTable& table);

// "Select Count(*) as Records From " + reference.
std::string rowCountStatement(const std::string& reference);

// The count of a row-count result: the column `records` of its first row,
// a text converted to a number; 0 for anything else.
std::uint64_t countOf(const tabula::odbc::ResultSet& result);

// The error number and the driver's text of a failure: the status's number
// when it has one, else the connection's last native error.
struct SqlFailure {
  int number = 0;
  std::string text;
};
SqlFailure sqlFailure(const tabula::Status& status, const tabula::odbc::Connection* connection);

// "Table " + name + (" (" + owner + ")" when the owner is not empty).
std::string tableTitle(const std::string& name, const std::string& owner);

}  // namespace explorer
