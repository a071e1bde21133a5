#pragma once
// BrowseGrid: the data side of the grid every browse shows (the SQL result,
// a fetched remote table, a local table). It reads the table's visible rows
// (order, filter and the deleted setting applied) on demand, row by row, so
// opening, scrolling to the end and editing cost the same on a million rows
// as on ten: nothing is copied, and the row count and the row-to-record map
// are the engine's own (Table::visibleCount, Table::visibleRecord).
//
// The grid's current row is the table's record pointer. Edits go through the
// engine, which checks them; a refused value comes back with its message.
// The Qt model (browse/qt/browse_grid_view.h) is a thin layer over this.
// Single-threaded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/table/table.h"

namespace browse {

// What a browse may show and do beyond the table's own rights (the
// language's BROWSE FIELDS, NOMODIFY, NOAPPEND, NODELETE).
struct GridLimits {
  std::vector<int> fields;  // the fields shown, in this order (0-based); empty: every field
  bool noModify = false;    // no cell or memo is written
  bool noAppend = false;    // no row is added
  bool noDelete = false;    // no row is flagged for deletion
};

class BrowseGrid {
 public:
  // `memoWritable`: the memo window writes back (local browse); read-only
  // for the SQL result and the remote browse.
  BrowseGrid(tabula::table::Table& table, bool memoWritable, GridLimits limits = {});

  tabula::table::Table& table() { return m_table; }
  bool memoWritable() const { return m_memoWritable && !m_limits.noModify; }
  const GridLimits& limits() const { return m_limits; }
  bool editable() const { return !m_limits.noModify; }
  bool appendable() const { return !m_limits.noAppend; }
  bool deletable() const { return !m_limits.noDelete; }

  // Rows the table presents now (cached until refresh()).
  std::uint64_t rowCount();
  int columnCount() const {
    return m_limits.fields.empty() ? m_table.fieldCount() : static_cast<int>(m_limits.fields.size());
  }
  // The table's field shown in `column`.
  int fieldIndex(int column) const {
    return m_limits.fields.empty() ? column : m_limits.fields[static_cast<std::size_t>(column)];
  }
  // Field name as the header shows it.
  std::string header(int column) const;
  const tabula::table::Field& field(int column) const {
    return m_table.fields()[static_cast<std::size_t>(fieldIndex(column))];
  }
  bool isMemo(int column) const;
  bool isGeneral(int column) const;

  // The record shown at `row` (kNoRecord past the end).
  tabula::table::RecordNumber recordAt(std::uint64_t row);
  std::string text(std::uint64_t row, int column);
  bool deleted(std::uint64_t row);
  // The deletion-mark column: flags or unflags the row (unflags only, when
  // the grid may not delete).
  tabula::Status toggleDeleted(std::uint64_t row);
  // An in-place edit: the text is read as the field's type and written by
  // the engine. A refusal leaves the row unchanged.
  tabula::Status setText(std::uint64_t row, int column, const std::string& text);
  // The text an editor opens with (a number without grouping, a date as
  // typed, a character field without the blanks that pad it).
  std::string editText(std::uint64_t row, int column);
  // Moving below the last row: one blank row appended; its position
  // (refused when the grid may not append).
  tabula::Result<std::uint64_t> appendRow();

  std::string memoText(std::uint64_t row, int column);
  tabula::Status setMemoText(std::uint64_t row, int column, const std::string& text);
  // The memo of record `rec` (the memo window keeps the record it was
  // opened on while the rows move under it).
  tabula::Status setRecordMemoText(tabula::table::RecordNumber rec, int column, const std::string& text);

  // Column widths in characters: the field's width, the header, and the
  // widest text among the first `sample` rows, between 4 and 60.
  std::vector<int> columnWidths(std::uint64_t sample = 100);
  // Tab-separated text of the cells rows r0..r1, columns c0..c1 (inclusive),
  // rows separated by "\r\n", trailing blanks of each cell dropped.
  std::string copyText(std::uint64_t r0, int c0, std::uint64_t r1, int c1);

  // The grid's current row becomes the table's record pointer.
  void setCurrentRow(std::uint64_t row);
  // The record pointer's row among the visible rows.
  std::optional<std::uint64_t> currentRow();

  // Forgets the cached count (after a filter, order, delete, recall, append).
  void refresh() { m_count.reset(); }

 private:
  tabula::table::Table& m_table;
  bool m_memoWritable;
  GridLimits m_limits;
  std::optional<std::uint64_t> m_count;
};

// Reads `text` as a value of field `field` (blank text gives the blank
// value); a text that is no such value is an error "Data type mismatch.".
tabula::Result<tabula::Value> valueFromText(const tabula::table::Field& field, const std::string& text);

}  // namespace browse
