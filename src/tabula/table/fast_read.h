#pragma once
// The decoding of the common field kinds that an expression's field read
// does in place, without the general path: plain numeric text and a check
// for ASCII text. Internal to the engine.
// Thread-safety: pure functions.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tabula::table::fastread {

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

}  // namespace tabula::table::fastread
