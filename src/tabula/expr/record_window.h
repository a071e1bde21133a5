#pragma once
// RecordWindow: the bytes of the row a table is testing (a filter, an
// index key), as the engine holds them, and where the common kinds of its
// fields are in them, so that a compiled expression reads those fields
// straight from the bytes: no call into the engine, no lookup of the area.
// The engine owns the window (one per table) and sets `record` only while
// the row is in place; an expression finds a field's window once per
// generation of the work areas (WorkAreas::recordWindow()) and, whenever
// `record` is empty or the field is of another kind, reads through
// WorkAreas::readField() as before. Also the plain decodings of numbers and
// text the engine's own fast reads use.
// Thread-safety: pure functions; a window belongs to its table's thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "tabula/expr/work_areas.h"

namespace tabula::expr {

namespace fastread {


// The common form of a numeric field: blanks, an optional minus, up to 15
// digits with an optional point. The value is the one parseNumber() gives;
// false for anything else (parseNumber() then reads it).
inline bool plainNumber(const char* p, std::size_t width, double& out) {
  const char* end = p + width;
  while (p < end && *p == ' ') ++p;
  bool negative = p < end && *p == '-';
  p += negative;
  // Digits with at most one point; the point's place gives the scale.
  const char* digitsFrom = p;
  const char* point = nullptr;
  std::uint64_t mantissa = 0;
  for (; p < end; ++p) {
    unsigned d = static_cast<unsigned char>(*p) - '0';
    if (d <= 9) [[likely]] {
      mantissa = mantissa * 10 + d;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      return false;
    }
  }
  const auto digits = (end - digitsFrom) - (point != nullptr);
  if (digits == 0 || digits > 15) return false;
  const auto scale = point != nullptr ? end - point - 1 : 0;
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  double v = static_cast<double>(mantissa) / kPow10[scale];
  out = negative ? -v : v;
  return true;
}

// True when the `width` bytes at `p` are all ASCII; for field widths up to
// 16 two overlapping words do it.
inline bool shortAscii(const char* p, std::size_t width) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t high = 0;
  if (width >= 8 && width <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + width - 8, 8);
    return ((a | b) & kHigh) == 0;
  }
  for (; width >= 8; p += 8, width -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
  }
  for (; width > 0; ++p, --width) high |= static_cast<unsigned char>(*p);
  return (high & kHigh) == 0;
}

inline std::int32_t le32(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::int32_t>(std::uint32_t(u[0]) | (std::uint32_t(u[1]) << 8) |
                                   (std::uint32_t(u[2]) << 16) | (std::uint32_t(u[3]) << 24));
}


}  // namespace fastread

// Where a field is in the record and how it decodes without the general
// path: Text as it is (UTF-8 or binary), AsciiText when its bytes are ASCII,
// Number in the plain numeric form, Integer as 4 bytes little-endian;
// General: only through readField().
struct FieldLayout {
  enum class Kind : std::uint8_t { General, Text, AsciiText, Number, Integer };
  std::uint32_t offset = 0;
  std::uint32_t width = 0;
  Kind kind = Kind::General;
  std::uint8_t unused[7] = {};  // 16 bytes: indexing is a shift
};

struct RecordWindow {
  std::string_view record;  // the row in place; empty: none
  std::vector<FieldLayout> fields;
};

// Field `field` of `record` laid out by `fields`: true when `out` is filled;
// false when the general read must do it.
[[gnu::always_inline]] inline bool readFromRecord(const std::vector<FieldLayout>& fields, const char* record, int field,
                           FieldView& out) {
  if (static_cast<std::size_t>(field) >= fields.size()) return false;
  const FieldLayout& f = fields[static_cast<std::size_t>(field)];
  const char* raw = record + f.offset;
  switch (f.kind) {
    case FieldLayout::Kind::Text:
      out.isNull = false;
      out.text = std::string_view(raw, f.width);
      return true;
    case FieldLayout::Kind::AsciiText:
      if (!fastread::shortAscii(raw, f.width)) return false;
      out.isNull = false;
      out.text = std::string_view(raw, f.width);
      return true;
    case FieldLayout::Kind::Number:
      out.isNull = false;
      return fastread::plainNumber(raw, f.width, out.number);
    case FieldLayout::Kind::Integer:
      out.isNull = false;
      out.number = fastread::le32(raw);
      return true;
    case FieldLayout::Kind::General:
      break;
  }
  return false;
}

// The window's read of `field`, when the window has a row in place.
[[gnu::always_inline]] inline bool readFromWindow(const RecordWindow* window, int field, FieldView& out) {
  return window != nullptr && !window->record.empty() &&
         readFromRecord(window->fields, window->record.data(), field, out);
}

}  // namespace tabula::expr
