/*
 * Presents a result set as transfer rows and copies it into an in-memory table. The copy takes its
 * field list from the adapted names and its rows from the row adapter, both in result column
 * order, so value n of a row belongs to field n. The adapter keeps a reference and a row counter
 * rather than the rows, so the result set must not change while it is being read.
 */
#include "script/script_rows.h"

#include <set>

#include "tabula/table/table.h"

namespace script {

ResultSetRows::ResultSetRows(const tabula::odbc::ResultSet& result) : m_result(result) {
  for (const tabula::odbc::ResultColumn& c : result.columns()) {
    tabula::transfer::FieldSpec f;
    f.name = c.name;
    f.type = c.fieldType;
    f.width = c.width;
    f.decimals = c.decimals;
    f.nullable = c.nullable;
    m_fields.push_back(std::move(f));
  }
}

tabula::Status ResultSetRows::rewind() {
  m_next = 0;
  return tabula::Status::ok();
}

// At the end it gives false and leaves `row` as it was; rewind() starts again from the first row.
tabula::Result<bool> ResultSetRows::next(tabula::transfer::Row& row) {
  if (m_next >= m_result.rowCount()) return false;
  row.clear();
  row.reserve(m_fields.size());
  for (std::size_t column = 0; column < m_fields.size(); ++column) {
    row.push_back(m_result.value(m_next, column));
  }
  ++m_next;
  return true;
}

std::vector<tabula::transfer::FieldSpec> nativeFieldSpecs(const tabula::odbc::ResultSet& result) {
  std::vector<tabula::transfer::FieldSpec> out = ResultSetRows(result).fields();
  std::set<std::string> used;
  int expression = 0;
  for (tabula::transfer::FieldSpec& f : out) {
    std::string name;
    for (char c : f.name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (ok) name += c;
    }
    // "count(*)" has become COUNT by now; "(*)" has nothing left and becomes EXP_1, "2nd" becomes
    // F2ND and "_id" becomes F_ID.
    if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) {
      name = name.empty() ? "EXP_" + std::to_string(++expression) : "F" + name;
    }
    name = name.substr(0, 10);
    // The cut to 10 comes before this test because it can create duplicates: "customer_name" and
    // "customer_number" both give CUSTOMER_N, and the second becomes CUSTOMER_1. The suffix goes
    // onto the name of the previous try, so three columns "id" give ID, ID_1 and ID_1_2.
    for (int n = 1; used.count(name); ++n) {
      const std::string suffix = "_" + std::to_string(n);
      name = name.substr(0, std::min<std::size_t>(name.size(), 10 - suffix.size())) + suffix;
    }
    used.insert(name);
    f.name = name;
  }
  return out;
}

tabula::Result<std::unique_ptr<tabula::table::Table>> resultSetCursor(
    const tabula::odbc::ResultSet& result) {
  ResultSetRows rows(result);
  tabula::table::FieldList fields;
  for (const tabula::transfer::FieldSpec& f : nativeFieldSpecs(result)) {
    fields.push_back(tabula::table::makeField(f.name, static_cast<tabula::table::FieldType>(f.type),
                                              f.width, f.decimals, f.nullable));
  }
  auto made = tabula::table::Table::cursor(fields);
  if (!made) return made.status();
  std::unique_ptr<tabula::table::Table> cursor = std::move(made).value();
  tabula::transfer::Row row;
  for (;;) {
    auto more = rows.next(row);
    if (!more) return more.status();
    if (!more.value()) break;
    auto appended = cursor->appendRow(row);
    if (!appended) return appended.status();
  }
  return cursor;
}

}  // namespace script
