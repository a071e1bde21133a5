#pragma once
// ResultSetRows: the script's result set as the rows a transfer writes.
// Reads the result set in place; it must outlive the adapter.
// Single-threaded.

#include <memory>
#include <vector>

#include "tabula/odbc/result_sink.h"
#include "tabula/transfer/rows.h"

namespace tabula::table {
class Table;
}

namespace script {

class ResultSetRows final : public tabula::transfer::RowSource {
 public:
  explicit ResultSetRows(const tabula::odbc::ResultSet& result);

  const std::vector<tabula::transfer::FieldSpec>& fields() const override { return m_fields; }
  tabula::Status rewind() override;
  tabula::Result<bool> next(tabula::transfer::Row& row) override;

 private:
  const tabula::odbc::ResultSet& m_result;
  std::vector<tabula::transfer::FieldSpec> m_fields;
  std::size_t m_next = 0;
};

// The result set's columns as native table fields: names made valid field
// names (letters, digits and "_", beginning with a letter, at most 10
// characters, unique), as result columns such as "count(*)" or
// "customer_name" cannot be field names as they stand.
std::vector<tabula::transfer::FieldSpec> nativeFieldSpecs(const tabula::odbc::ResultSet& result);

// A cursor (an in-memory table) holding a copy of the result set's rows.
tabula::Result<std::unique_ptr<tabula::table::Table>> resultSetCursor(
    const tabula::odbc::ResultSet& result);

}  // namespace script
