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
// Widths and lengths of texts are counted in the bytes the cursor's code page
// gives them (UTF-8 unless the options say otherwise), as the engine counts
// a character field's width.
// Character widths are taken from the data, not from the declared sizes
// (`narrowText`, the default): the fixed records of a cursor would otherwise
// hold every value at its declared width. A character field starts as wide as
// the longest value of the first block and grows as later blocks need, by at
// least a quarter of its width each time (so that a column of ever longer
// values costs few rewrites) but not past the declared size unless a value
// is longer. Every value fetched fits its field; fields() shows the widths
// so chosen. A later replace of a longer text into such a field fails as it
// does for any character field ("The value does not fit field ...") and
// changes nothing; declaredWidths() tells how wide the driver said the
// column is, for a caller that widens the field (changeField) first. An
// empty result keeps the declared widths.
// Thread-safety: filled on the statement's worker; read it after the fetch.

#include <memory>
#include <string>
#include <vector>

#include "tabula/odbc/result_sink.h"
#include "tabula/table/table.h"

namespace tabula::table {
class CodePage;
}

namespace tabula::odbc {

class CursorSink final : public RowSink {
 public:
  explicit CursorSink(table::CursorOptions options = {}, bool narrowText = true)
      : m_options(std::move(options)), m_narrow(narrowText) {}

  Status begin(const std::vector<ResultColumn>& columns) override;
  Status append(std::vector<Value>& cells, std::size_t rowCount) override;
  void end() override;

  // The cursor (nullptr when the statement gave no result set). The sink
  // keeps it until takeCursor().
  table::Table* cursor() { return m_cursor.get(); }
  std::unique_ptr<table::Table> takeCursor() { return std::move(m_cursor); }
  // The field name each result column got.
  const std::vector<std::string>& fieldNames() const { return m_names; }
  // The width the driver declared for each result column's field (the
  // native width of type_map.h, before any narrowing or widening).
  const std::vector<int>& declaredWidths() const { return m_declared; }

  // The field name for a column name (before making it unique).
  static std::string fieldNameFor(const std::string& columnName);

 private:
  Status widen(std::size_t column, std::size_t length);
  Status narrowToFirstBlock(const std::vector<std::size_t>& longest);
  table::CursorOptions m_options;
  bool m_narrow = true;
  std::unique_ptr<table::Table> m_cursor;
  std::vector<ResultColumn> m_columns;
  std::vector<std::string> m_names;
  std::vector<table::FieldType> m_types;
  std::vector<int> m_widths;
  std::vector<int> m_declared;
  table::FieldList m_fields;
  const table::CodePage* m_page = nullptr;  // nullptr: the cursor holds UTF-8
};

}  // namespace tabula::odbc
