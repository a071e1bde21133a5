#include "browse/browse_grid.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "browse/cell_text.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/core/utf8.h"

namespace browse {

using tabula::Result;
using tabula::Status;
using tabula::Value;
using tabula::table::Field;
using tabula::table::FieldType;
using tabula::table::kNoRecord;
using tabula::table::RecordNumber;

namespace {

// Strips blanks only, so tabs stay; text that is all blanks becomes empty.
std::string trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

Status notAllowed() {
  return Status::error(tabula::ErrorCode::Unsupported, "This browse does not allow it.");
}

Status mismatch() { return Status::error(tabula::ErrorCode::InvalidArgument, "Data type mismatch."); }

// Counts UTF-8 characters, not bytes, by skipping continuation bytes (10xxxxxx): "Ærø" takes 5
// bytes and counts as 3.
std::size_t displayLength(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// Tests and parsing use the trimmed copy, but character and memo fields receive the original text,
// so leading and trailing blanks survive the edit.
Result<Value> valueFromText(const Field& field, const std::string& text) {
  const std::string t = trimmed(text);
  // A field with null support takes .NULL. (in any case) as the null value.
  if (field.nullable() && t.size() == 6) {
    // This runs before the type switch, so typing .null. into a nullable character field stores a
    // null and not those six characters.
    std::string upper = t;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == ".NULL.") return Value::null();
  }
  switch (field.type) {
    case FieldType::Character:
    case FieldType::Varchar:
    case FieldType::Memo:
      return Value::character(text);
    case FieldType::Numeric:
    case FieldType::Float:
    case FieldType::Double:
    case FieldType::Integer:
    case FieldType::Currency: {
      if (t.empty()) return Value::number(0);
      // Rewrites the number into the form strtod reads: with '.' as separator and ',' as point,
      // "1.234,5" becomes "1234.5". The separator is tested first and dropped wherever it stands.
      std::string digits;
      const char point = tabula::Environment::current().point;
      const char separator = tabula::Environment::current().separator;
      for (char c : t) {
        if (c == separator) continue;
        digits += c == point ? '.' : c;
      }
      char* end = nullptr;
      double v = std::strtod(digits.c_str(), &end);
      // The whole text must be used up, so "12abc" is refused. Text made only of separators leaves
      // digits empty, which strtod would otherwise pass as 0 with nothing left over.
      if (!end || *end != '\0' || digits.empty()) return mismatch();
      if (field.type == FieldType::Integer) return Value::integer(static_cast<std::int64_t>(v));
      return Value::number(v);
    }
    case FieldType::Date: {
      auto d = tabula::parseDate(t);
      if (!d) return mismatch();
      return Value::date(*d);
    }
    case FieldType::DateTime: {
      auto d = tabula::parseDateTime(t);
      if (!d) return mismatch();
      return Value::dateTime(*d);
    }
    case FieldType::Logical: {
      if (t.empty()) return Value::logical(false);
      std::string u = t;
      for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == ".T." || u == "T" || u == "Y" || u == ".Y.") return Value::logical(true);
      if (u == ".F." || u == "F" || u == "N" || u == ".N.") return Value::logical(false);
      return mismatch();
    }
    // General, blob and other types not listed end here, so setText returns this message before it
    // writes anything.
    default:
      return Status::error(tabula::ErrorCode::InvalidArgument, "This field cannot be edited in the grid.");
  }
}

BrowseGrid::BrowseGrid(tabula::table::Table& table, bool memoWritable, GridLimits limits)
    : m_table(table), m_memoWritable(memoWritable), m_limits(std::move(limits)) {}

// A failed count is cached as 0 too, so the grid stays empty until the next refresh.
std::uint64_t BrowseGrid::rowCount() {
  if (!m_count) {
    auto c = m_table.visibleCount();
    m_count = c ? *c : 0;
  }
  return *m_count;
}

std::string BrowseGrid::header(int column) const { return field(column).name; }

bool BrowseGrid::isMemo(int column) const { return field(column).type == FieldType::Memo; }
bool BrowseGrid::isGeneral(int column) const {
  return field(column).type == FieldType::General || field(column).type == FieldType::Blob;
}

// Folds a failed lookup into kNoRecord, so callers need a single test for both a bad row and an
// error.
RecordNumber BrowseGrid::recordAt(std::uint64_t row) {
  auto r = m_table.visibleRecord(row);
  return r ? *r : kNoRecord;
}

std::string BrowseGrid::text(std::uint64_t row, int column) {
  RecordNumber rec = recordAt(row);
  if (rec == kNoRecord) return {};
  auto v = m_table.value(rec, fieldIndex(column));
  if (!v) return {};
  return cellText(*v, &field(column));
}

std::string BrowseGrid::editText(std::uint64_t row, int column) {
  RecordNumber rec = recordAt(row);
  if (rec == kNoRecord) return {};
  auto v = m_table.value(rec, fieldIndex(column));
  if (!v || v->isNull()) return {};
  if (v->type() == tabula::ValueType::Numeric && !v->numeric().blank) {
    const Field& f = field(column);
    if (f.type == FieldType::Double && f.decimals <= 0) return shortestNumber(v->num());
    int decimals = f.type == FieldType::Currency ? 4 : f.decimals;
    std::string t = tabula::formatNumber(v->num(), 24, decimals);
    return trimmed(t);
  }
  std::string t = cellText(*v, &field(column));
  // A character field opens as shown: the blanks that pad it to its width
  // are not text typed after.
  const FieldType type = field(column).type;
  if (type == FieldType::Character || type == FieldType::Varchar) {
    const auto end = t.find_last_not_of(' ');
    t.erase(end == std::string::npos ? 0 : end + 1);
  }
  return t;
}

// A row without a record or a failed read counts as not deleted.
bool BrowseGrid::deleted(std::uint64_t row) {
  RecordNumber rec = recordAt(row);
  if (rec == kNoRecord) return false;
  auto d = m_table.isDeleted(rec);
  return d && *d;
}

Status BrowseGrid::toggleDeleted(std::uint64_t row) {
  RecordNumber rec = recordAt(row);
  if (rec == kNoRecord) return Status::ok();
  auto d = m_table.isDeleted(rec);
  if (!d) return d.status();
  if (!*d && !deletable()) return notAllowed();
  Status s = m_table.setDeleted(rec, !*d);
  refresh();
  return s;
}

Status BrowseGrid::setText(std::uint64_t row, int column, const std::string& text) {
  RecordNumber rec = recordAt(row);
  if (rec == kNoRecord) return Status::ok();
  if (!editable()) return notAllowed();
  auto v = valueFromText(field(column), text);
  if (!v) return v.status();
  Status s = m_table.replace(rec, fieldIndex(column), *v);
  refresh();
  return s;
}

Result<std::uint64_t> BrowseGrid::appendRow() {
  if (!appendable()) return notAllowed();
  auto rec = m_table.appendBlank();
  if (!rec) return rec.status();
  refresh();
  auto pos = m_table.visiblePosition(*rec);
  if (!pos) return pos.status();
  return pos->value_or(rowCount() ? rowCount() - 1 : 0);
}

std::string BrowseGrid::memoText(std::uint64_t row, int column) {
  RecordNumber rec = recordAt(row);
  if (rec == kNoRecord) return {};
  auto v = m_table.value(rec, fieldIndex(column));
  if (!v || v->isNull()) return {};
  if (v->type() == tabula::ValueType::Character) return v->text();
  if (v->type() == tabula::ValueType::Binary) return v->bytes();
  return cellText(*v, &field(column));
}

Status BrowseGrid::setMemoText(std::uint64_t row, int column, const std::string& text) {
  return setRecordMemoText(recordAt(row), column, text);
}

Status BrowseGrid::setRecordMemoText(RecordNumber rec, int column, const std::string& text) {
  if (!memoWritable() || rec == kNoRecord) return Status::ok();
  Status s = m_table.replace(rec, fieldIndex(column), Value::character(text));
  refresh();
  return s;
}

std::vector<int> BrowseGrid::columnWidths(std::uint64_t sample) {
  std::vector<int> widths;
  // Each sampled cell costs a record lookup and a read, so the sample limits the work on large
  // tables.
  const std::uint64_t rows = std::min(sample, rowCount());
  for (int c = 0; c < columnCount(); ++c) {
    const Field& f = field(c);
    std::size_t w = displayLength(header(c));
    // Character and Varchar columns are measured by header and sampled text alone; their declared
    // width is not used.
    if (!f.isMemo() && f.type != FieldType::Character && f.type != FieldType::Varchar)
      w = std::max<std::size_t>(w, static_cast<std::size_t>(f.width));
    else if (f.isMemo())
      w = std::max<std::size_t>(w, 4);
    for (std::uint64_t r = 0; r < rows; ++r) w = std::max(w, displayLength(text(r, c)));
    // A one-character column still gets 4, and a 200-character text gets 60.
    widths.push_back(static_cast<int>(std::clamp<std::size_t>(w, 4, 60)));
  }
  return widths;
}

std::string BrowseGrid::copyText(std::uint64_t r0, int c0, std::uint64_t r1, int c1) {
  std::string out;
  for (std::uint64_t r = r0; r <= r1; ++r) {
    if (r > r0) out += "\r\n";
    for (int c = c0; c <= c1; ++c) {
      if (c > c0) out += '\t';
      // Cells are copied as displayed, so a memo cell yields its marker and not its contents.
      std::string cell = text(r, c);
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      out += cell;
    }
  }
  return out;
}

// A row without a record leaves the record pointer where it was.
void BrowseGrid::setCurrentRow(std::uint64_t row) {
  RecordNumber rec = recordAt(row);
  if (rec != kNoRecord) (void)m_table.goTo(rec);
}

// Gives nothing at end of file, on a failed lookup, or when the current record is not among the
// visible rows.
std::optional<std::uint64_t> BrowseGrid::currentRow() {
  if (m_table.eof()) return std::nullopt;
  auto p = m_table.visiblePosition(m_table.recno());
  if (!p) return std::nullopt;
  return *p;
}

}  // namespace browse
