#pragma once
// Where fetched rows go: a RowSink receives a result's columns once, then its
// rows in blocks. The fetch calls it on whatever thread runs the statement
// (the worker thread of an asynchronous statement), never concurrently.
//
// ResultSet is the layer's own in-memory sink: a named result kept column by
// column (numbers as doubles, texts in one buffer per column), so a million
// rows cost about what their values cost.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/core/value.h"

namespace tabula::odbc {

// One result column as the driver describes it and as it maps to a native
// field (see type_map.h).
struct ResultColumn {
  std::string name;        // exactly as the driver gives it
  int sqlType = 0;         // SQL_... data type reported by the driver
  std::size_t size = 0;    // column size (characters, digits or bytes)
  int digits = 0;          // decimal digits
  bool nullable = true;
  std::string typeName;    // the driver's type name, when it gives one
  char fieldType = 'C';    // native type letter: C M N I B Y D T L Q W
  int width = 0;           // native width
  int decimals = 0;        // native decimals
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // Called once, before any rows. An error stops the fetch.
  virtual Status begin(const std::vector<ResultColumn>& columns) = 0;
  // `rowCount` rows of columns.size() values each, row after row. The sink may
  // move from `cells`. An error stops the fetch; rows already taken stay.
  virtual Status append(std::vector<Value>& cells, std::size_t rowCount) = 0;
  // Called once after the last block (also after a cancel or a failure).
  virtual void end() {}
};

class ResultSet final : public RowSink {
 public:
  explicit ResultSet(std::string name = {}) : m_name(std::move(name)) {}

  Status begin(const std::vector<ResultColumn>& columns) override;
  Status append(std::vector<Value>& cells, std::size_t rowCount) override;
  void end() override;  // gives back the slack of the growing buffers

  const std::string& name() const { return m_name; }
  // True once begin() was called: the statement produced a result set.
  bool hasColumns() const { return m_begun; }
  const std::vector<ResultColumn>& columns() const { return m_columns; }
  std::size_t rowCount() const { return m_rows; }
  // REQUIRES: row < rowCount(), column < columns().size()
  Value value(std::size_t row, std::size_t column) const;
  // The column of that name (case-insensitive), or -1.
  int columnIndex(const std::string& name) const;
  // Bytes held for the values (not counting the column descriptions).
  std::size_t memoryBytes() const;

 private:
  struct Store {
    ValueType kind = ValueType::Character;
    std::vector<double> numbers;          // Numeric
    std::vector<std::int64_t> stamps;     // Date (jdn), DateTime (jdn * 86400000 + msec)
    std::vector<std::uint8_t> flags;      // Logical
    std::string text;                     // Character, Binary
    std::vector<std::uint64_t> ends;      // end offset of each row's text
    std::vector<bool> nulls;
    NumericKind numericKind = NumericKind::Float;
  };
  std::string m_name;
  bool m_begun = false;
  std::vector<ResultColumn> m_columns;
  std::vector<Store> m_stores;
  std::size_t m_rows = 0;
};

}  // namespace tabula::odbc
