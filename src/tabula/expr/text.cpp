#include "tabula/expr/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "tabula/core/format.h"
#include "tabula/core/utf8.h"

namespace tabula::expr::text {

// The lead byte gives the number of continuation bytes and the first payload bits; each
// continuation byte adds six more. C3 A9 starts with cp = 3 and ends as (3 << 6) | 0x29 = 0xE9,
// with pos moved by 2.
char32_t next(std::string_view s, std::size_t& pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  int extra = 0;
  char32_t cp = 0;
  if ((b & 0xE0) == 0xC0) {
    extra = 1;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3;
    cp = b & 0x07;
  } else {
    ++pos;
    return b;  // a stray byte stands for itself
  }
  if (pos + static_cast<std::size_t>(extra) >= s.size()) {
    ++pos;
    return b;  // cut short at the end
  }
  // pos stays put until the whole sequence has been checked. On a bad continuation byte just the
  // lead byte is consumed, so an ASCII character behind it is still decoded by the next call.
  for (int i = 1; i <= extra; ++i) {
    auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return cp;
}

void append(std::string& out, char32_t cp) { appendUtf8(out, cp); }

std::size_t length(std::string_view s) {
  std::size_t n = 0;
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return s.size();
  for (std::size_t pos = 0; pos < s.size(); ++n) next(s, pos);
  return n;
}

std::size_t offsetOf(std::string_view s, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < index && pos < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      ++pos;
    } else {
      next(s, pos);
    }
  }
  return pos;
}

// The second offset is counted from the start of rest, not of s, so count characters are walked
// once and a count past the end simply yields what is left.
std::string_view substr(std::string_view s, std::size_t start, std::size_t count) {
  std::size_t from = offsetOf(s, start);
  std::string_view rest = s.substr(from);
  std::size_t to = offsetOf(rest, count);
  return rest.substr(0, to);
}

// Case pairs outside ASCII: Latin-1, Latin Extended-A, Greek and Cyrillic,
// the alphabets the table code pages carry.
char32_t toUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // In these two ranges the capitals have the odd code points, the reverse of the rest of the
    // block: 0x13A goes to 0x139, whereas 0x101 goes to 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x131) return 'I';
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  // Final sigma shares its capital with 0x3C3, so lowering that capital again gives 0x3C3 and not
  // 0x3C2.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0x460 && c <= 0x4FF && c % 2 == 1 && !(c >= 0x482 && c <= 0x489)) return c - 1;
  return c;
}

char32_t toLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x130) return 'i';
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x460 && c <= 0x4FF && c % 2 == 0 && !(c >= 0x482 && c <= 0x489)) return c + 1;
  return c;
}

bool isUpper(char32_t c) { return toLower(c) != c; }
bool isLower(char32_t c) { return toUpper(c) != c || c == 0xDF; }
bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return isUpper(c) || isLower(c) || (c >= 0xAA && c <= 0x24F && c != 0xD7 && c != 0xF7 &&
                                      (c == 0xAA || c == 0xBA || c >= 0xC0));
}

namespace {
// s must not view into out: the resize below may move or overwrite that buffer before s has been
// read.
template <typename F>
void mapCase(std::string_view s, std::string& out, F f) {
  // Plain ASCII, the usual case, is mapped in place; the rest decoded.
  out.resize(s.size());
  std::size_t pos = 0;
  const bool toUpperCase = f('a') == 'A';
  char* o = out.data();
  for (; pos < s.size(); ++pos) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b >= 0x80) break;
    if (toUpperCase) {
      o[pos] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
    } else {
      o[pos] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    }
  }
  out.resize(pos);
  while (pos < s.size()) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(f(b)));
      ++pos;
      continue;
    }
    std::size_t start = pos;
    char32_t cp = next(s, pos);
    // Passing such a byte to append() would encode it as a code point, turning one byte into two
    // and changing the damaged text.
    if (pos - start == 1) {
      out.push_back(static_cast<char>(b));  // a stray byte is kept as it is
    } else {
      append(out, f(cp));
    }
  }
}
}  // namespace

void upper(std::string_view s, std::string& out) { mapCase(s, out, toUpper); }
void lower(std::string_view s, std::string& out) { mapCase(s, out, toLower); }
// Mapping 0x131 to 'I' would shrink two bytes to one and shift the offsets behind it, so it stays
// as it is.
void fold(std::string_view s, std::string& out) {
  mapCase(s, out, [](char32_t c) { return (c == 0x130 || c == 0x131) ? c : toUpper(c); });
}

std::string_view trimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view trimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::size_t find(std::string_view hay, std::string_view needle, std::size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  // Short needles and short texts bound the cost of the plain search, which then needs no table.
  // The limits choose between two methods with the same result.
  if (needle.size() <= 32 || hay.size() - from < 4096) return hay.find(needle, from);
  // Long needles: Knuth-Morris-Pratt, so that no input makes this quadratic.
  std::vector<std::size_t> fail(needle.size(), 0);
  // fail[i] is the length of the longest proper prefix of the needle that also ends at i. For
  // "aabaa" the table is 0, 1, 0, 1, 2, so a mismatch after five characters resumes with two
  // already matched.
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  for (std::size_t i = from, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    if (k == needle.size()) return i + 1 - needle.size();
  }
  return std::string_view::npos;
}

std::size_t findFolded(std::string_view hay, std::string_view needle, std::string& hayBuf,
                       std::string& needleBuf) {
  fold(hay, hayBuf);
  fold(needle, needleBuf);
  return find(hayBuf, needleBuf);
}

double parseNumber(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  // std::from_chars does not accept a leading '+', so the sign is taken off here and put back at
  // the end.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double one way or the other: the decimal order of the first
    // significant digit, plus the exponent, tells which.
    std::size_t e = s.find_first_of("eE");
    std::string_view mantissa = s.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = s.substr(e + 1);
      bool down = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        digits.remove_prefix(1);
      }
      // The cap keeps a very long exponent from overflowing the long; a million is already far
      // outside the range of a double.
      for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1000000L);
      if (down) exponent = -exponent;
    }
    std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    std::size_t first = mantissa.find_first_not_of("0.");
    long order = 0;
    if (first != std::string_view::npos) {
      // For "123" point is 3 and first is 0, giving order 2; for "0.001" point is 1 and first is
      // 4, giving -3. With E400 behind it, either one is clearly too large.
      order = static_cast<long>(point) - static_cast<long>(first) - (first < point ? 1 : 0);
    }
    bool large = first != std::string_view::npos && order + exponent > 0;
    v = large ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    v = 0;
  }
  return negative ? -v : v;
}

// Half away from zero at `digits` places by the one rounding rule of
// numbers (formatFixed()): 1.005 rounds to 1.01 as it reads.
double roundDecimal(double v, int digits) { return roundFixed(v, digits); }

}  // namespace tabula::expr::text
