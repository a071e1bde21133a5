#include "tabula/transfer/codec.h"

#include <algorithm>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "tabula/core/format.h"

namespace tabula::transfer::detail {

// Counts in years that begin on 1 March, so that the leap day is the last day of a year and the
// month lengths follow one formula. b is the century, d the year in it, e the day of that year and
// m the month with March as 0. Day 2451545 gives b 67, d 99, e 306 and m 10, hence 2000-01-01; the
// m / 10 terms move January and February into the next calendar year.
Civil civilFromJdn(std::int32_t jdn) {
  std::int64_t a = std::int64_t{jdn} + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  Civil out;
  out.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  out.month = static_cast<int>(m + 3 - 12 * (m / 10));
  out.year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return out;
}

// The reverse of civilFromJdn: January and February count as months 10 and 11 of the year before.
// For 2000-01-01, a is 1, y 6799 and m 10, which gives 2451545. The date is not checked here, so
// it must have passed validCivil: 30 February would quietly become a day in March.
std::int32_t jdnFromCivil(int year, int month, int day) {
  std::int64_t a = (14 - month) / 12;
  std::int64_t y = std::int64_t{year} + 4800 - a;
  std::int64_t m = month + 12 * a - 3;
  return static_cast<std::int32_t>(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 +
                                   y / 400 - 32045);
}

bool validCivil(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

bool isMemoType(char type) { return type == 'M'; }
bool isBinaryType(char type) { return type == 'G' || type == 'W' || type == 'Q'; }
bool isNumericType(char type) {
  return type == 'N' || type == 'F' || type == 'B' || type == 'I' || type == 'Y';
}

namespace {

NumericKind kindOf(char type) {
  switch (type) {
    case 'B': return NumericKind::Double;
    case 'I': return NumericKind::Integer;
    case 'Y': return NumericKind::Currency;
    default: return NumericKind::Float;
  }
}

Value numberFor(double v, const FieldSpec& f) {
  return Value::number(v, kindOf(f.type), f.width, f.type == 'Y' ? 4 : f.decimals);
}

// C, V and M fall to the default along with unknown types, which parseValue refuses once there is
// text to convert.
ValueType valueTypeOf(char type) {
  switch (type) {
    case 'N': case 'F': case 'B': case 'I': case 'Y': return ValueType::Numeric;
    case 'D': return ValueType::Date;
    case 'T': return ValueType::DateTime;
    case 'L': return ValueType::Logical;
    case 'G': case 'W': case 'Q': return ValueType::Binary;
    default: return ValueType::Character;
  }
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  std::size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Shortens the text for an error message to 40 code points; cutting at utf8Prefix keeps a
// multi-byte character whole.
std::string quoted(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  std::size_t n = utf8Prefix(s, kShown);
  out.append(s.substr(0, n));
  if (n < s.size()) out += "...";
  out += "\"";
  return out;
}

Status badValue(const FieldSpec& f, std::string_view text, const char* what) {
  return Status::error(ErrorCode::Syntax,
                       fmt::format("field {}: {} is not {}", f.name, quoted(text), what));
}

// Reads exactly `n` digits at s[pos].
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Set only after all n digits were read, so a failure leaves the caller's value as it was.
  out = v;
  return true;
}

// Date part: "yyyy-mm-dd" or "yyyymmdd"; sets `used` to the characters taken.
bool parseDatePart(std::string_view s, Civil& c, std::size_t& used) {
  // The length test comes first because s[4] and s[7] could otherwise lie past the end. A text
  // such as 2024-02-3 is too short for this form, goes to the compact one and fails there on the
  // hyphen.
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
    if (!digits(s, 0, 4, c.year) || !digits(s, 5, 2, c.month) || !digits(s, 8, 2, c.day))
      return false;
    used = 10;
  } else {
    if (!digits(s, 0, 4, c.year) || !digits(s, 4, 2, c.month) || !digits(s, 6, 2, c.day))
      return false;
    used = 8;
  }
  return validCivil(c.year, c.month, c.day);
}

// Time part after the date: "[T ]hh:mm[:ss[.fff]]" or "hhmmss".
bool parseTimePart(std::string_view s, std::int32_t& msec) {
  if (s.empty()) {
    msec = 0;
    return true;
  }
  int h = 0, m = 0, sec = 0, ms = 0;
  std::size_t pos = 0;
  if (s[0] == 'T' || s[0] == ' ') pos = 1;
  if (!digits(s, pos, 2, h)) return false;
  pos += 2;
  // The character after the hour decides the form: with a colon there, seconds need one too, so
  // 14:0507 is refused while 140507 is accepted.
  bool colons = pos < s.size() && s[pos] == ':';
  if (colons) ++pos;
  if (!digits(s, pos, 2, m)) return false;
  pos += 2;
  if (pos < s.size()) {
    if (colons) {
      if (s[pos] != ':') return false;
      ++pos;
    }
    if (!digits(s, pos, 2, sec)) return false;
    pos += 2;
  }
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    ++pos;
    // The digits weigh 100, 10, 1 and then 0 milliseconds: .5 gives 500 and .1239 gives 123, cut
    // and not rounded.
    int scale = 100;
    std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      ms += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return false;
  }
  if (pos != s.size() || h > 23 || m > 59 || sec > 59) return false;
  msec = ((h * 60 + m) * 60 + sec) * 1000 + ms;
  return true;
}

Result<Value> checkedNumber(double v, std::string_view text, const FieldSpec& f) {
  if (!std::isfinite(v)) return badValue(f, text, "a number");
  switch (f.type) {
    case 'I':
      if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0)
        return Status::error(ErrorCode::Type,
                             fmt::format("field {}: {} is not a whole number between "
                                         "-2147483648 and 2147483647",
                                         f.name, quoted(text)));
      break;
    case 'Y':
      if (std::fabs(v) >= 922337203685477.0)
        return Status::error(ErrorCode::Type, fmt::format("field {}: {} is too large for a "
                                                          "currency field",
                                                          f.name, quoted(text)));
      break;
    case 'N':
    case 'F': {
      // Rounded to the field's decimals, the number must fit the field's width.
      if (tabula::fixedLength(v, std::max(0, f.decimals)) > static_cast<std::size_t>(f.width))
        return Status::error(ErrorCode::Type,
                             fmt::format("field {}: {} does not fit {}({},{})", f.name,
                                         quoted(text), f.type, f.width, f.decimals));
      break;
    }
    default: break;
  }
  return numberFor(v, f);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Value blankValue(const FieldSpec& f) {
  if (f.nullable) return Value::null(valueTypeOf(f.type));
  switch (valueTypeOf(f.type)) {
    case ValueType::Numeric: return numberFor(0, f);
    case ValueType::Date: return Value::date(Date{});
    case ValueType::DateTime: return Value::dateTime(DateTime{});
    case ValueType::Logical: return Value::logical(false);
    case ValueType::Binary: return Value::binary("");
    default: return Value::character("");
  }
}

std::string_view trimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}

namespace {

// A currency value's four decimals as the double holds them: its ten-
// thousandths are whole, and a large amount has more digits than the
// fifteen of the decimal text rule.
void appendCurrency(std::string& out, double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Writes the shortest digits that read back as the same double, so 0.1 stays 0.1. Very large or
// small values may come out with an exponent, which parseValue accepts.
void appendShortest(std::string& out, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Pads with zeros on the left and drops higher digits: in width 2, 7 gives 07 and 123 gives 23.
// The value must not be negative, and the width is at most 12, the size of buf.
void appendDigits(std::string& out, int value, int width) {
  char buf[12];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

}  // namespace

void appendNumber(std::string& out, double v, const FieldSpec& f) {
  switch (f.type) {
    case 'B':
      if (f.decimals > 0)
        appendFixed(out, v, f.decimals);
      else
        appendShortest(out, v);
      break;
    case 'Y': appendCurrency(out, v); break;
    case 'I': appendFixed(out, v, 0); break;
    case 'N':
    case 'F': appendFixed(out, v, std::max(0, f.decimals)); break;
    default: appendShortest(out, v); break;  // a number in a field of another type
  }
}

void appendDate(std::string& out, Date d, bool compact) {
  if (d.isEmpty()) return;
  Civil c = civilFromJdn(d.jdn);
  if (c.year < 0 || c.year > 9999)
    out += std::to_string(c.year);  // no calendar date, but shown as it is
  else
    appendDigits(out, c.year, 4);
  if (!compact) out += '-';
  appendDigits(out, c.month, 2);
  if (!compact) out += '-';
  appendDigits(out, c.day, 2);
}

void appendDateTime(std::string& out, DateTime t, bool isoT, bool compact) {
  if (t.isEmpty()) return;
  const int s = shownSeconds(t), ms = t.msec - s * 1000;
  appendDate(out, Date{t.jdn}, compact);
  if (!compact) out += isoT ? 'T' : ' ';
  appendDigits(out, s / 3600 % 100, 2);
  if (!compact) out += ':';
  appendDigits(out, s / 60 % 60, 2);
  if (!compact) out += ':';
  appendDigits(out, s % 60, 2);
  if (!compact && ms) {
    out += '.';
    appendDigits(out, ms, 3);
  }
}

void appendHex(std::string& out, const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  // Unsigned, since a negative char would index outside kHex.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

// Goes by the value's own type; the field only sets the number format and, for C, the removal of
// trailing blanks. V and M text keeps them.
void appendText(std::string& out, const Value& v, const FieldSpec& f, bool isoT, bool xmlBool) {
  switch (v.type()) {
    case ValueType::Null: return;
    case ValueType::Character:
      if (f.type == 'C')
        out.append(trimRight(v.text()));
      else
        out.append(v.text());
      return;
    case ValueType::Numeric: appendNumber(out, v.num(), f); return;
    case ValueType::Date: appendDate(out, v.dateValue(), false); return;
    case ValueType::DateTime: appendDateTime(out, v.dateTimeValue(), isoT, false); return;
    case ValueType::Logical:
      if (xmlBool)
        out.append(v.boolean() ? "true" : "false");
      else
        out += v.boolean() ? 'T' : 'F';
      return;
    case ValueType::Binary: appendHex(out, v.bytes()); return;
  }
}

namespace {

// Whether `s` is well-formed UTF-8 (no stray continuation bytes, no cut or
// overlong sequences, no surrogates, nothing above U+10FFFF).
bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The number of continuation bytes after the lead byte. C0 and C1 could only start overlong
    // forms and F5 upwards would pass U+10FFFF, so they get 0 and fail, as does a stray
    // continuation byte.
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                                           : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (n == 0 || i + n >= s.size()) return false;
    auto c1 = static_cast<unsigned char>(s[i + 1]);
    // The second byte settles the remaining cases: after E0 and F0 it rules out overlong forms,
    // after ED surrogates, and after F4 values above U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 > 0x8F))
      return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

// Text fields are handled before the trimming, because leading blanks are content there; for the
// other types blanks at both ends are ignored, and a text of nothing but blanks counts as empty.
Result<Value> parseValue(std::string_view text, const FieldSpec& f) {
  if ((f.type == 'M' || f.type == 'C' || f.type == 'V') && !validUtf8(text))
    return Status::error(ErrorCode::Syntax,
                         fmt::format("field {}: the text is not valid UTF-8", f.name));
  switch (f.type) {
    case 'M': return Value::character(std::string(text));
    case 'C':
    case 'V': {
      // Cutting a longer text to the width would lose data without a word;
      // only blanks beyond the width carry nothing and go.
      const auto width = static_cast<std::size_t>(f.width);
      // The width counts code points, not bytes. For C(3), abc followed by two blanks is taken as
      // abc, while abcd is refused.
      const std::size_t fits = utf8Prefix(text, width);
      if (!trimRight(text.substr(fits)).empty())
        return Status::error(ErrorCode::Type,
                             fmt::format("field {}: the text is longer than the field ({} characters)",
                                         f.name, width));
      std::string_view t = text.substr(0, fits);
      if (f.type == 'C') t = trimRight(t);
      return Value::character(std::string(t));
    }
    default: break;
  }
  std::string_view t = trim(text);
  // An empty binary is empty bytes even in a nullable field, where the other types give null.
  if (t.empty()) return isBinaryType(f.type) ? Value::binary("") : blankValue(f);
  switch (f.type) {
    case 'N': case 'F': case 'B': case 'I': case 'Y': {
      std::string_view n = t;
      // from_chars takes a minus but not a plus sign.
      if (n.front() == '+') n.remove_prefix(1);
      double v = 0;
      auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
      // The whole text must be used up, so 12abc and 1,5 are errors and not 12 and 1.
      if (ec != std::errc() || end != n.data() + n.size()) return badValue(f, text, "a number");
      return checkedNumber(v, text, f);
    }
    case 'D': {
      Civil c;
      std::size_t used = 0;
      std::int32_t ms = 0;
      // A time after the date is checked and then dropped: a valid one is accepted, while 25:00
      // makes the whole text an error.
      if (!parseDatePart(t, c, used) || !parseTimePart(t.substr(used), ms))
        return badValue(f, text, "a date (yyyy-mm-dd)");
      return Value::date(Date{jdnFromCivil(c.year, c.month, c.day)});
    }
    case 'T': {
      Civil c;
      std::size_t used = 0;
      std::int32_t ms = 0;
      if (!parseDatePart(t, c, used) || !parseTimePart(t.substr(used), ms))
        return badValue(f, text, "a date and time (yyyy-mm-dd hh:mm:ss)");
      return Value::dateTime(DateTime{jdnFromCivil(c.year, c.month, c.day), ms});
    }
    case 'L': {
      std::string u = upper(t);
      if (u == "T" || u == "Y" || u == ".T." || u == ".Y." || u == "TRUE" || u == "1")
        return Value::logical(true);
      if (u == "F" || u == "N" || u == ".F." || u == ".N." || u == "FALSE" || u == "0")
        return Value::logical(false);
      if (u == "?") return blankValue(f);
      return badValue(f, text, "a logical value (T or F)");
    }
    case 'G': case 'W': case 'Q': {
      // Two digits make a byte, 4A giving 4 * 16 + 10 = 74, so an odd count would leave half a
      // byte.
      if (t.size() % 2) return badValue(f, text, "hexadecimal data");
      std::string bytes;
      bytes.reserve(t.size() / 2);
      for (std::size_t i = 0; i < t.size(); i += 2) {
        int hi = hexDigit(t[i]), lo = hexDigit(t[i + 1]);
        if (hi < 0 || lo < 0) return badValue(f, text, "hexadecimal data");
        bytes += static_cast<char>(hi * 16 + lo);
      }
      if (f.type == 'Q' && bytes.size() > static_cast<std::size_t>(f.width))
        return Status::error(ErrorCode::Type, fmt::format("field {}: {} bytes do not fit Q({})",
                                                          f.name, bytes.size(), f.width));
      return Value::binary(std::move(bytes));
    }
    default: return badValue(f, text, "of a known field type");
  }
}

Result<Value> valueFromNumber(double number, const FieldSpec& f) {
  // Spreadsheet serial days count from 1899-12-30 for every day from 1900-03-01
  // on (serial 61); earlier serials are not dates we write.
  constexpr std::int32_t kSerialEpochJdn = 2415019;
  switch (f.type) {
    case 'N': case 'F': case 'B': case 'I': case 'Y':
      return checkedNumber(number, fmt::format("{}", number), f);
    case 'D':
    case 'T': {
      // Written as a negated range so that NaN fails too. The last serial accepted as a day is
      // 2958465, which is 9999-12-31.
      if (!(number >= 61 && number < 2958466))
        return badValue(f, fmt::format("{}", number), "a date");
      double days = std::floor(number);
      auto jdn = static_cast<std::int32_t>(days) + kSerialEpochJdn;
      if (f.type == 'D') return Value::date(Date{jdn});
      // A fraction of 0.5 gives 43200000, noon. One very close to 1 can round to a full 86400000,
      // which is no time of day, so it becomes midnight of the next day.
      auto ms = static_cast<std::int32_t>(std::llround((number - days) * 86400000.0));
      if (ms >= 86400000) {
        ms -= 86400000;
        ++jdn;
      }
      return Value::dateTime(DateTime{jdn, ms});
    }
    case 'L': return Value::logical(number != 0);
    default: return parseValue(fmt::format("{}", number), f);
  }
}

std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Returns the offset at which code point n + 1 begins, so the bytes of the last one kept stay
// together: for a two-byte character between a and b, n = 2 gives 3.
std::size_t utf8Prefix(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return i;
      ++count;
    }
  }
  return s.size();
}

// Changes ASCII letters only, so multi-byte UTF-8 passes through and the locale has no effect.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Status malformed(const std::string& path, std::int64_t line, const std::string& problem) {
  return Status::error(ErrorCode::Corrupt,
                       fmt::format("File {}, line {}: {}.", path, line, problem));
}

Status ioFailure(const std::string& path, const char* verb, int err) {
  return Status::error(ErrorCode::Io, fmt::format("File {} could not be {}: {}.", path, verb,
                                                  std::strerror(err)));
}

Result<std::string> readWholeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return ioFailure(path, "read", errno);
  std::string data;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  // Taken before fclose, which may set errno itself.
  int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (err) return ioFailure(path, "read", err);
  return data;
}

ChunkedFile::~ChunkedFile() {
  if (m_file) std::fclose(m_file);
}

Status ChunkedFile::open() {
  m_file = std::fopen(m_path.c_str(), "rb");
  if (!m_file) return ioFailure(m_path, "read", errno);
  return Status::ok();
}

Result<bool> ChunkedFile::fill(std::size_t from) {
  m_data.erase(0, std::min(from, m_data.size()));
  if (m_end) return false;
  // A piece at least as long as what is kept, so that a record longer than
  // a piece is read again only a few times.
  const std::size_t have = m_data.size();
  const std::size_t want = std::max(kChunk, have);
  m_data.resize(have + want);
  const std::size_t n = std::fread(m_data.data() + have, 1, want, m_file);
  m_data.resize(have + n);
  if (n < want) {
    if (std::ferror(m_file)) return ioFailure(m_path, "read", errno);
    m_end = true;
  }
  return n > 0;
}

}  // namespace tabula::transfer::detail
