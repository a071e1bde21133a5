/*
 * Turns the table list an ODBC source returns into CatalogueTable rows, using a rule picked by a
 * one-letter engine code for column names and filtering. Each row keeps a lower-case name and the
 * catalogue's own spelling; tableReference builds SQL names from the latter. Its result feeds
 * rowCountStatement, and countOf reads the answer once the caller has run that statement.
 * sqlFailure gathers the number and text of a failed call from the status and the connection.
 */
#include "explorer/catalogue.h"

#include <cstdlib>

#include "shell/shared_routines.h"
#include "tabula/odbc/identifier_text.h"

namespace explorer {

namespace {

// The defaults describe the commonest layout, so ruleFor sets only what differs for an engine. The
// pointers refer to string literals and need no owner.
struct EngineRule {
  std::vector<const char*> required;
  bool tablesOnly = true;     // keep type "TABLE" rows only
  const char* nameColumn = "table_name";
  const char* ownerColumn = "";  // empty: no owner
  const char* typeColumn = "table_type";
  bool access = false;           // MSys rows dropped, names with blanks bracketed
};

// Null and non-character values give an empty string, so callers need no type test of their own.
std::string textOf(const tabula::Value& v) {
  if (v.type() == tabula::ValueType::Character) return v.text();
  return {};
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Gives nullopt when a required column is absent, which means the result is not the list this
// engine should return.
std::optional<EngineRule> ruleFor(const std::string& code, const tabula::odbc::ResultSet& result) {
  EngineRule r;
  if (code == "L") {
    r.required = {"table_qualifier", "table_name", "table_owner", "table_type"};
    r.ownerColumn = "table_owner";
  } else if (code == "A") {
    // No owner column is set for this code, so owners stay empty and names are later used without
    // a prefix. Rows of every type pass the type filter.
    r.required = {"table_cat", "table_schem", "table_name", "table_type"};
    r.tablesOnly = false;
    r.access = true;
  } else if (code == "F" || code == "I" || code == "S" || code == "D") {
    r.required = {"table_cat", "table_schem", "table_name", "table_type"};
    r.ownerColumn = "table_schem";
  } else if (code == "P") {
    r.required = {"table_qualifier", "table_owner", "table_name", "table_type"};
    r.ownerColumn = "table_owner";
  } else if (code == "Y") {
    r.required = {"qualifiername", "ownername", "tablename", "typename"};
    r.nameColumn = "tablename";
    r.ownerColumn = "ownername";
    r.typeColumn = "typename";
  } else if (code == "V") {
    r.required = {"table_qualifier", "table_owner", "table_name", "table_type"};
    r.tablesOnly = false;
    r.ownerColumn = "table_owner";
  } else {
    r.tablesOnly = false;
    // For other codes the first column's name tells the two ODBC naming styles apart:
    // "TABLE_QUALIFIER" leads to table_owner, anything else to table_schem. The empty test guards
    // the index 0.
    const bool older = !result.columns().empty() && shell::lowerAscii(result.columns()[0].name) == "table_qualifier";
    r.ownerColumn = older ? "table_owner" : "table_schem";
    // Must follow the choice of ownerColumn, which it includes. The type column is not required,
    // as tablesOnly is off here.
    r.required = {"table_name", r.ownerColumn};
  }
  for (const char* c : r.required)
    if (result.columnIndex(c) < 0) return std::nullopt;
  return r;
}

}  // namespace

std::optional<std::vector<CatalogueTable>> readCatalogue(const std::string& code,
                                                         const tabula::odbc::ResultSet& result,
                                                         const std::string& currentDatabase) {
  std::vector<CatalogueTable> rows;
  // Tested before the columns, so an empty list means no tables, while nullopt means rows came in
  // an unexpected shape.
  if (result.rowCount() == 0) return rows;
  const auto rule = ruleFor(code, result);
  if (!rule) return std::nullopt;
  const int nameCol = result.columnIndex(rule->nameColumn);
  // From here on, -1 switches off the step that would use the column.
  const int ownerCol = *rule->ownerColumn ? result.columnIndex(rule->ownerColumn) : -1;
  const int typeCol = result.columnIndex(rule->typeColumn);
  // The database filter works only on results with a table_cat column; those that name it
  // table_qualifier are not filtered by database.
  const int catCol = currentDatabase.empty() ? -1 : result.columnIndex("table_cat");
  for (std::size_t i = 0; i < result.rowCount(); ++i) {
    if (catCol >= 0) {
      const tabula::Value cat = result.value(i, static_cast<std::size_t>(catCol));
      // A row whose catalogue is not text, such as null, is kept; only a differing name drops it.
      if (cat.type() == tabula::ValueType::Character && cat.text() != currentDatabase) continue;
    }
    // Padding is cut first, so "TABLE   " passes, while "VIEW" and "SYSTEM TABLE" are dropped, as
    // is a row whose type is null.
    if (rule->tablesOnly && typeCol >= 0 &&
        trimRight(textOf(result.value(i, static_cast<std::size_t>(typeCol)))) != "TABLE")
      continue;
    std::string name = shell::alltrim(textOf(result.value(i, static_cast<std::size_t>(nameCol))));
    std::string owner =
        ownerCol >= 0 ? shell::alltrim(textOf(result.value(i, static_cast<std::size_t>(ownerCol)))) : std::string();
    if (rule->access) {
      // Has to come before the bracketing, which would put "[" in front of the prefix being looked
      // for.
      if (name.rfind("MSys", 0) == 0) continue;
      // "Order Details" becomes "[Order Details]"; tableReference recognises the bracket and does
      // not quote the name again.
      if (name.find(' ') != std::string::npos) name = "[" + name + "]";
    }
    CatalogueTable t;
    t.table_name = shell::lowerAscii(name);
    t.table_owner = shell::lowerAscii(owner);
    // Case is kept here because a quoted identifier can be case-sensitive; the lower-case pair
    // above would not do for SQL.
    t.catalogueName = name;
    t.catalogueOwner = owner;
    rows.push_back(std::move(t));
  }
  return rows;
}

std::string tableReference(const tabula::odbc::Connection& connection, const CatalogueTable& table) {
  // A bracketed Access name is already quoted.
  if (!table.catalogueName.empty() && table.catalogueName.front() == '[') {
    return table.catalogueOwner.empty() ? table.catalogueName : table.catalogueOwner + "." + table.catalogueName;
  }
  // The quote character and the case folding depend on the connected database, so a reference
  // built for one connection should not be reused on another.
  return tabula::odbc::qualifiedTableName(table.catalogueOwner, table.catalogueName, connection.identifierQuote(),
                                          tabula::odbc::identifierFold(connection.dbmsName()));
}

std::string rowCountStatement(const std::string& reference) {
  // The reference goes in as it is, so it must already be quoted, as tableReference returns it.
  // The alias Records is what countOf looks for.
  return "Select Count(*) as Records From " + reference;
}

std::uint64_t countOf(const tabula::odbc::ResultSet& result) {
  if (result.rowCount() == 0 || result.columns().empty()) return 0;
  int col = result.columnIndex("records");
  // Falls back to the first column when the alias is not found.
  if (col < 0) col = 0;
  const tabula::Value v = result.value(0, static_cast<std::size_t>(col));
  // Zero and negative numbers give 0, as converting a negative floating value to an unsigned type
  // is undefined.
  if (v.type() == tabula::ValueType::Numeric) return v.num() > 0 ? static_cast<std::uint64_t>(v.num()) : 0;
  if (v.type() == tabula::ValueType::Character) {
    const std::string t = shell::alltrim(v.text());
    // A count delivered as text is read too: " 42 " gives 42, and text without leading digits
    // gives 0.
    return std::strtoull(t.c_str(), nullptr, 10);
  }
  return 0;
}

SqlFailure sqlFailure(const tabula::Status& status, const tabula::odbc::Connection* connection) {
  SqlFailure f;
  f.number = status.number();
  f.text = status.message();
  // The status has priority and the connection fills each gap separately: number 0 with text
  // "Failed" and a native code of 7 gives 7 and "Failed". connection may be null.
  if (connection && !connection->lastError().empty()) {
    if (f.number == 0) f.number = connection->lastError().native;
    if (f.text.empty()) f.text = connection->lastError().message;
  }
  f.text = shell::alltrim(f.text);
  return f;
}

std::string tableTitle(const std::string& name, const std::string& owner) {
  // "orders" with owner "sales" gives "Table orders (sales)"; without an owner the brackets are
  // left out.
  return "Table " + name + (owner.empty() ? std::string() : " (" + owner + ")");
}

}  // namespace explorer
