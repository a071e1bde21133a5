/*
 * Stores a fetched result column by column and rebuilds single values on request. begin() picks
 * one storage kind per column from its native type letter, append() spreads the row-ordered cells
 * over the columns, and end() trims the buffers. Each row adds one entry to its column's null list
 * and one to the vector of its kind, so a row number indexes them directly. value() relies on that
 * alignment.
 */
#include "tabula/odbc/result_sink.h"

#include <cctype>

namespace tabula::odbc {

namespace {

// The letters C and M fall to the default and are kept as text.
ValueType storeKind(char fieldType) {
  switch (fieldType) {
    case 'N': case 'I': case 'B': case 'Y': case 'F': return ValueType::Numeric;
    case 'D': return ValueType::Date;
    case 'T': return ValueType::DateTime;
    case 'L': return ValueType::Logical;
    case 'Q': case 'W': case 'G': return ValueType::Binary;
    default: return ValueType::Character;
  }
}

NumericKind numericKindOf(char fieldType) {
  switch (fieldType) {
    case 'I': return NumericKind::Integer;
    case 'B': return NumericKind::Double;
    case 'Y': return NumericKind::Currency;
    default: return NumericKind::Float;
  }
}

constexpr std::int64_t kMsecPerDay = 86400000;

}  // namespace

Status ResultSet::begin(const std::vector<ResultColumn>& columns) {
  m_begun = true;
  m_columns = columns;
  // Fresh stores drop the rows of an earlier result, so a second begin() starts from empty.
  m_stores.assign(columns.size(), Store{});
  for (std::size_t i = 0; i < columns.size(); ++i) {
    m_stores[i].kind = storeKind(columns[i].fieldType);
    m_stores[i].numericKind = numericKindOf(columns[i].fieldType);
  }
  m_rows = 0;
  return Status::ok();
}

Status ResultSet::append(std::vector<Value>& cells, std::size_t rowCount) {
  const std::size_t width = m_columns.size();
  for (std::size_t c = 0; c < width; ++c) {
    Store& s = m_stores[c];
    for (std::size_t r = 0; r < rowCount; ++r) {
      // Cells lie row after row: with 3 columns, row 2 of column 1 is cell 7.
      const Value& v = cells[r * width + c];
      bool null = v.isNull();
      // A null still pushes a placeholder below, or later rows would shift. A value whose type
      // differs from the column's kind is stored as that placeholder too, but not marked null.
      s.nulls.push_back(null);
      switch (s.kind) {
        case ValueType::Numeric:
          s.numbers.push_back(!null && v.type() == ValueType::Numeric ? v.num() : 0.0);
          break;
        case ValueType::Date:
          s.stamps.push_back(!null && v.type() == ValueType::Date ? v.dateValue().jdn : 0);
          break;
        case ValueType::DateTime:
          // Day and time share one 64-bit number: day 2451545 at noon is 2451545 * 86400000 +
          // 43200000 = 211813531200000. Division and remainder by the same constant in value()
          // take it apart again.
          s.stamps.push_back(!null && v.type() == ValueType::DateTime
                                 ? v.dateTimeValue().jdn * kMsecPerDay + v.dateTimeValue().msec
                                 : 0);
          break;
        case ValueType::Logical:
          s.flags.push_back(!null && v.type() == ValueType::Logical && v.boolean());
          break;
        case ValueType::Binary:
          if (!null && v.type() == ValueType::Binary) s.text += v.bytes();
          s.ends.push_back(s.text.size());
          break;
        default:
          if (!null && v.type() == ValueType::Character) s.text += v.text();
          // The values "ab", null, "cde" give the ends 2, 2, 5; a null or empty value repeats the
          // previous end.
          s.ends.push_back(s.text.size());
          break;
      }
    }
  }
  m_rows += rowCount;
  return Status::ok();
}

void ResultSet::end() {
  for (auto& s : m_stores) {
    s.numbers.shrink_to_fit();
    s.stamps.shrink_to_fit();
    s.flags.shrink_to_fit();
    s.text.shrink_to_fit();
    s.ends.shrink_to_fit();
    s.nulls.shrink_to_fit();
  }
}

Value ResultSet::value(std::size_t row, std::size_t column) const {
  const Store& s = m_stores[column];
  // Must come first: the stored placeholder alone looks like a real zero or an empty text.
  if (s.nulls[row]) return Value::null(s.kind);
  const ResultColumn& col = m_columns[column];
  switch (s.kind) {
    case ValueType::Numeric:
      // Width and decimals are not stored per value; they come from the column description.
      return Value::number(s.numbers[row], s.numericKind, col.width, col.decimals);
    case ValueType::Date:
      return Value::date(Date{static_cast<std::int32_t>(s.stamps[row])});
    case ValueType::DateTime: {
      auto st = s.stamps[row];
      return Value::dateTime(DateTime{static_cast<std::int32_t>(st / kMsecPerDay),
                                      static_cast<std::int32_t>(st % kMsecPerDay)});
    }
    case ValueType::Logical:
      return Value::logical(s.flags[row] != 0);
    case ValueType::Binary:
    default: {
      // A text starts where the previous row's ends, and row 0 has no predecessor. With the ends
      // 2, 2, 5, row 2 is 3 bytes from offset 2.
      std::uint64_t b = row == 0 ? 0 : s.ends[row - 1];
      std::string t = s.text.substr(b, s.ends[row] - b);
      return s.kind == ValueType::Binary ? Value::binary(std::move(t))
                                         : Value::character(std::move(t));
    }
  }
}

// When several columns share a name, the first one wins.
int ResultSet::columnIndex(const std::string& name) const {
  auto lower = [](std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  auto wanted = lower(name);
  for (std::size_t i = 0; i < m_columns.size(); ++i)
    if (lower(m_columns[i].name) == wanted) return static_cast<int>(i);
  return -1;
}

std::size_t ResultSet::memoryBytes() const {
  std::size_t total = 0;
  for (const auto& s : m_stores) {
    // Counts capacity rather than size, so the figure can drop after end(). The null list is
    // packed at one bit a row, hence the division by 8.
    total += s.numbers.capacity() * sizeof(double) + s.stamps.capacity() * sizeof(std::int64_t) +
             s.flags.capacity() + s.text.capacity() + s.ends.capacity() * sizeof(std::uint64_t) +
             s.nulls.capacity() / 8;
  }
  return total;
}

}  // namespace tabula::odbc
