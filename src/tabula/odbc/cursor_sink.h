#pragma once
// CursorSink: a RowSink that puts a result set into one of the table engine's
// in-memory cursors, so that the result can be browsed, ordered, filtered and
// exported like any table (SQLcurSelect, CurSQLbrowse, ...).
//
// Field names: the driver's column names as it gives them (catalogue results
// keep TABLE_QUALIFIER or TABLE_CAT whole: the engine rules tell the naming
// styles apart by them), with every character a field name cannot hold made
// "_", cut to the 128 characters a cursor's field name holds and made unique
// with a number. The cursor compares them case-insensitively. Types: as type_map.h maps them; every field accepts
// nulls. A character or varbinary value longer than its field (a driver whose
// declared sizes are no limits) widens the field, up to a memo or blob: no
// value is cut.
// Thread-safety: filled on the statement's worker; read it after the fetch.

#include <memory>
#include <string>
#include <vector>

#include "tabula/odbc/result_sink.h"
#include "tabula/table/table.h"

namespace tabula::odbc {

class CursorSink final : public RowSink {
 public:
  explicit CursorSink(table::CursorOptions options = {}) : m_options(std::move(options)) {}

  Status begin(const std::vector<ResultColumn>& columns) override;
  Status append(std::vector<Value>& cells, std::size_t rowCount) override;
  void end() override;

  // The cursor (nullptr when the statement gave no result set). The sink
  // keeps it until takeCursor().
  table::Table* cursor() { return m_cursor.get(); }
  std::unique_ptr<table::Table> takeCursor() { return std::move(m_cursor); }
  // The field name each result column got.
  const std::vector<std::string>& fieldNames() const { return m_names; }

  // The field name for a column name (before making it unique).
  static std::string fieldNameFor(const std::string& columnName);

 private:
  Status widen(std::size_t column, std::size_t length);
  table::CursorOptions m_options;
  std::unique_ptr<table::Table> m_cursor;
  std::vector<ResultColumn> m_columns;
  std::vector<std::string> m_names;
  std::vector<table::FieldType> m_types;
  std::vector<int> m_widths;
};

}  // namespace tabula::odbc
