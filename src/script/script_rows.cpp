#include "script/script_rows.h"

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

}  // namespace script
