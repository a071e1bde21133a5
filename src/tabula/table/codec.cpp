#include "tabula/table/codec.h"

#include <charconv>
#include <cstring>

namespace tabula::table {

// Counts years from March, so that the leap day comes last; a is 1 for January and February, which
// belong to the year before. For 1 January 2000, yy is 6799 and mm is 10, and the result is
// 2451545. The arguments are not checked here.
std::int32_t julianDay(int y, int m, int d) {
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// The inverse of julianDay(): b counts centuries, d years within the century, e days since 1 March
// and m months since March. Day 2451545 gives b 67, d 99, e 306 and m 10, which is 1 January 2000.
// The 64-bit steps keep 4 * a from overflowing.
void civilDate(std::int32_t jdn, int& year, int& month, int& day) {
  std::int64_t a = jdn + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

std::optional<Date> parseDtos(std::string_view t) {
  bool blank = true;
  for (char c : t)
    if (c != ' ' && c != '\0') blank = false;
  if (blank) return Date{};
  if (t.size() != 8) return std::nullopt;
  int digit[8];
  for (int i = 0; i < 8; ++i) {
    digit[i] = t[i] - '0';
    if (digit[i] < 0 || digit[i] > 9) return std::nullopt;
  }
  int y = ((digit[0] * 10 + digit[1]) * 10 + digit[2]) * 10 + digit[3];
  int m = digit[4] * 10 + digit[5];
  int d = digit[6] * 10 + digit[7];
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  return Date{julianDay(y, m, d)};
}

std::string formatDtos(Date date) {
  if (date.isEmpty()) return std::string(8, ' ');
  int y, m, d;
  civilDate(date.jdn, y, m, d);
  std::string out(8, '0');
  putDtos(out.data(), y, m, d);
  return out;
}

void putDtos(char* out, int year, int month, int day) {
  unsigned y = static_cast<unsigned>(((year % 10000) + 10000) % 10000);
  out[0] = static_cast<char>('0' + y / 1000);
  out[1] = static_cast<char>('0' + y / 100 % 10);
  out[2] = static_cast<char>('0' + y / 10 % 10);
  out[3] = static_cast<char>('0' + y % 10);
  out[4] = static_cast<char>('0' + month / 10 % 10);
  out[5] = static_cast<char>('0' + month % 10);
  out[6] = static_cast<char>('0' + day / 10 % 10);
  out[7] = static_cast<char>('0' + day % 10);
}

std::optional<double> parseNumber(std::string_view t) {
  size_t b = 0, e = t.size();
  while (b < e && (t[b] == ' ' || t[b] == '\0')) ++b;
  while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\0')) --e;
  if (b == e) return 0.0;
  // Fast path for what numeric fields hold: [-]digits[.digits], up to 15
  // significant digits (exact in a double after one division by a power of ten).
  {
    std::size_t i = b;
    bool negative = false;
    if (t[i] == '-') {
      negative = true;
      ++i;
    }
    std::uint64_t mantissa = 0;
    int digits = 0, scale = 0;
    bool dot = false, ok = i < e;
    for (; i < e; ++i) {
      char c = t[i];
      if (c >= '0' && c <= '9') {
        mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
        // Leading zeros do not count: "0012.50" has mantissa 1250, 4 digits and scale 2, giving
        // 12.5. The mantissa can wrap only long after the count has passed 15, and then it is not
        // used.
        if (mantissa) ++digits;
        if (dot) ++scale;
      } else if (c == '.' && !dot) {
        dot = true;
      } else {
        ok = false;
        break;
      }
    }
    static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                    1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // The last condition keeps a point without digits off the fast path.
    if (ok && digits <= 15 && scale <= 15 && !(dot && e - b == 1 + (negative ? 1 : 0))) {
      double v = static_cast<double>(mantissa) / kPow10[scale];
      return negative ? -v : v;
    }
  }
  const char* first = t.data() + b;
  // from_chars does not accept a leading plus sign.
  if (*first == '+') ++first;
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, t.data() + e, v);
  if (ec != std::errc() || ptr != t.data() + e) {
    // Some writers leave a lone "." or "-" in empty numeric fields.
    std::string_view s(t.data() + b, e - b);
    if (s == "." || s == "-") return 0.0;
    return std::nullopt;
  }
  return v;
}

std::uint32_t getLe32(const char* p) {
  // Plain char may be signed; a byte such as 0xFF would then spread its sign over the higher
  // bytes.
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(u[0]) | (std::uint32_t(u[1]) << 8) | (std::uint32_t(u[2]) << 16) |
         (std::uint32_t(u[3]) << 24);
}
std::uint16_t getLe16(const char* p) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(u[0] | (u[1] << 8));
}
void putLe32(char* p, std::uint32_t v) {
  p[0] = char(v); p[1] = char(v >> 8); p[2] = char(v >> 16); p[3] = char(v >> 24);
}
void putLe16(char* p, std::uint16_t v) {
  p[0] = char(v); p[1] = char(v >> 8);
}

// The length tells the two forms apart: four bytes are binary, other lengths are digits. Four
// blanks mean no memo, though as binary they would read as block 538976288. The range test is a
// negated one so that a NaN, which from_chars can return, also counts as beyond.
std::uint32_t memoBlockOf(std::string_view raw) {
  if (raw.size() == 4) return raw == "    " ? 0 : getLe32(raw.data());
  auto n = parseNumber(raw);
  if (!n) return 0;
  // Digits no block number can be point past the end of any memo file.
  if (!(*n >= 0 && *n <= double(kMemoBlockBeyond))) return kMemoBlockBeyond;
  return static_cast<std::uint32_t>(*n);
}

}  // namespace tabula::table
