#pragma once
// The two sides of a transfer, independent of the table engine.
//
// RowSource: the rows a table or cursor presents (its order, its filter and
// the deleted setting already applied), read front to back, rewindable so
// that a writer may take a second pass (the spreadsheet writer does when the
// rows do not fit the older workbook format).
// RowSink: a table that receives appended rows, all of them or none.
//
// Fields carry the native type letter of the table format:
//   C character, V varchar, M memo      -> Value::character
//   N numeric, F float, B double, I integer, Y currency -> Value::number
//   D date, T datetime, L logical
//   G general, W blob, Q varbinary      -> Value::binary
// Single-threaded; a source or sink is used by one transfer at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/core/value.h"

namespace tabula::transfer {

struct FieldSpec {
  std::string name;  // as the table holds it (upper case for native tables)
  char type = 'C';
  int width = 10;
  int decimals = 0;
  bool nullable = false;
};

using Row = std::vector<Value>;

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual const std::vector<FieldSpec>& fields() const = 0;
  // Positions before the first row.
  virtual Status rewind() = 0;
  // Fills `row` (one value per field) and returns true, or returns false at
  // the end. A failure (damaged table) abandons the transfer.
  virtual Result<bool> next(Row& row) = 0;
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual const std::vector<FieldSpec>& fields() const = 0;
  // Appends every row or, on failure, none: the table is left as it was.
  // Each row has one value per field, already converted to the field's type
  // (or null, only for nullable fields).
  virtual Status appendRows(std::vector<Row>&& rows) = 0;

  // The same in blocks, for rows read as they come: beginAppend(), any
  // number of appendBlock() (each takes the block's rows), then
  // finishAppend(), which makes every row appear, or abandonAppend() (after
  // any failure, also one of finishAppend()), which leaves the sink as it
  // was. The defaults hold the rows and give them to appendRows() at the end.
  virtual Status beginAppend() {
    m_held.clear();
    return Status::ok();
  }
  virtual Status appendBlock(std::vector<Row>& block) {
    for (auto& r : block) m_held.push_back(std::move(r));
    block.clear();
    return Status::ok();
  }
  virtual Status finishAppend() { return appendRows(std::move(m_held)); }
  virtual void abandonAppend() { m_held.clear(); }

 private:
  std::vector<Row> m_held;
};

// Rows held in memory: a cursor's stand-in for tests, benchmarks and callers
// that build a list themselves.
class MemoryRows final : public RowSource, public RowSink {
 public:
  explicit MemoryRows(std::vector<FieldSpec> fields) : m_fields(std::move(fields)) {}

  const std::vector<FieldSpec>& fields() const override { return m_fields; }
  Status rewind() override {
    m_next = 0;
    return Status::ok();
  }
  Result<bool> next(Row& row) override {
    if (m_next >= m_rows.size()) return false;
    row = m_rows[m_next++];
    return true;
  }
  Status appendRows(std::vector<Row>&& rows) override {
    m_rows.reserve(m_rows.size() + rows.size());
    for (auto& r : rows) m_rows.push_back(std::move(r));
    return Status::ok();
  }

  void add(Row row) { m_rows.push_back(std::move(row)); }
  const std::vector<Row>& rows() const { return m_rows; }

 private:
  std::vector<FieldSpec> m_fields;
  std::vector<Row> m_rows;
  std::size_t m_next = 0;
};

}  // namespace tabula::transfer
