#include "tabula/core/format.h"

#include <string>

#include <cstdlib>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace tabula {

namespace {

enum class Order { Mdy, Dmy, Ymd };

struct FormatShape {
  Order order;
  char separator;
};

FormatShape shapeOf(DateFormat f) {
  switch (f) {
    case DateFormat::American: return {Order::Mdy, '/'};
    case DateFormat::Ansi: return {Order::Ymd, '.'};
    case DateFormat::British: return {Order::Dmy, '/'};
    case DateFormat::French: return {Order::Dmy, '/'};
    case DateFormat::German: return {Order::Dmy, '.'};
    case DateFormat::Italian: return {Order::Dmy, '-'};
    case DateFormat::Japan: return {Order::Ymd, '/'};
    case DateFormat::Usa: return {Order::Mdy, '-'};
    case DateFormat::Mdy: return {Order::Mdy, '/'};
    case DateFormat::Dmy: return {Order::Dmy, '/'};
    case DateFormat::Ymd: return {Order::Ymd, '/'};
  }
  return {Order::Mdy, '/'};
}

struct NamedFormat {
  DateFormat format;
  const char* name;
};

constexpr NamedFormat kFormatNames[] = {
    {DateFormat::American, "AMERICAN"}, {DateFormat::Ansi, "ANSI"},
    {DateFormat::British, "BRITISH"},   {DateFormat::French, "FRENCH"},
    {DateFormat::German, "GERMAN"},     {DateFormat::Italian, "ITALIAN"},
    {DateFormat::Japan, "JAPAN"},       {DateFormat::Usa, "USA"},
    {DateFormat::Mdy, "MDY"},           {DateFormat::Dmy, "DMY"},
    {DateFormat::Ymd, "YMD"},
};

constexpr std::int32_t kMsecPerDay = 24 * 60 * 60 * 1000;

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m indexes the table, so it must be 1 to 12; dateFromYmd() tests the month before it calls this.
int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string twoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

std::string yearText(int year, bool century) {
  char buf[16];
  if (century) {
    std::snprintf(buf, sizeof buf, "%04d", year);
  } else {
    std::snprintf(buf, sizeof buf, "%02d", year % 100);
  }
  return buf;
}

// A two-digit year goes to the century that the rollover gives.
int expandYear(int year, int digits, const Environment& env) {
  if (digits > 2) return year;
  // With a rollover of 60, 75 becomes 1975 and 24 becomes 2024. One-digit years take this path
  // too, so 5 becomes 2005.
  return year >= env.rolloverYear ? 1900 + year : 2000 + year;
}

// The date part of `text` (its leading part up to the first blank after the
// third number). Returns false when it is no valid date; `rest` gets the text
// after the date.
bool parseDatePart(std::string_view text, const Environment& env, Date& out,
                   std::string_view& rest) {
  int values[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (int group = 0; group < 3; ++group) {
    if (group > 0) {
      // One separator: any single character that is not a digit and not a blank.
      if (pos >= text.size() || std::isdigit(static_cast<unsigned char>(text[pos])) ||
          text[pos] == ' ') {
        return false;
      }
      ++pos;
    }
    std::size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) &&
           pos - start < 4) {
      values[group] = values[group] * 10 + (text[pos] - '0');
      ++pos;
    }
    digits[group] = static_cast<int>(pos - start);
    if (digits[group] == 0) return false;
    if (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
  }
  rest = text.substr(pos);
  int y = 0, m = 0, d = 0, yDigits = 0;
  switch (shapeOf(env.dateFormat).order) {
    case Order::Mdy: m = values[0]; d = values[1]; y = values[2]; yDigits = digits[2]; break;
    case Order::Dmy: d = values[0]; m = values[1]; y = values[2]; yDigits = digits[2]; break;
    case Order::Ymd: y = values[0]; m = values[1]; d = values[2]; yDigits = digits[0]; break;
  }
  // Only a year-first order may open with more than two digits. Under a month-first format
  // 012/05/24 would otherwise pass as 5 December.
  if (digits[0] > 2 && shapeOf(env.dateFormat).order != Order::Ymd) return false;
  out = dateFromYmd(expandYear(y, yDigits, env), m, d);
  return !out.isEmpty();
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

constexpr std::uint64_t kPow10[] = {1ull,
                                    10ull,
                                    100ull,
                                    1000ull,
                                    10000ull,
                                    100000ull,
                                    1000000ull,
                                    10000000ull,
                                    100000000ull,
                                    1000000000ull,
                                    10000000000ull,
                                    100000000000ull,
                                    1000000000000ull,
                                    10000000000000ull,
                                    100000000000000ull,
                                    1000000000000000ull,
                                    10000000000000000ull,
                                    100000000000000000ull,
                                    1000000000000000000ull,
                                    10000000000000000000ull};

// `m` without its last `n` digits, rounded half away from zero.
std::uint64_t dropDigits(std::uint64_t m, int n) {
  if (n <= 0) return m;
  if (n > 19) return 0;
  const std::uint64_t p = kPow10[n];
  const std::uint64_t q = m / p, rem = m % p;
  return rem >= p - rem ? q + 1 : q;
}

// |value| as digits * 10^exponent after the rule of formatFixed().
struct Rounded {
  std::uint64_t digits = 0;
  int exponent = 0;
};

Rounded roundedAbs(double value, int decimals) {
  Rounded r{0, -decimals};
  if (value == 0 || !std::isfinite(value)) return r;
  // Seventeen significant digits tell every double apart: d.dddddddddddddddde±x.
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific, 16);
  if (ec != std::errc()) return r;
  std::uint64_t m = static_cast<std::uint64_t>(buf[0] - '0');
  for (int i = 2; i < 18; ++i) m = m * 10 + static_cast<std::uint64_t>(buf[i] - '0');
  int e = 0;
  std::from_chars(buf[19] == '+' ? buf + 20 : buf + 19, end, e);
  int exponent = e - 16;
  // The digits a double holds for sure: fifteen, or its whole integer part.
  const int keep = std::clamp(e + 1, 15, 17);
  m = dropDigits(m, 17 - keep);
  exponent += 17 - keep;
  if (-decimals > exponent) {
    m = dropDigits(m, -decimals - exponent);
    exponent = -decimals;
  }
  r.digits = m;
  r.exponent = m == 0 ? -decimals : exponent;
  return r;
}

}  // namespace

Date dateFromYmd(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month)) {
    return Date{};
  }
  // Counts years from March, so that the leap day falls at the end and January and February belong
  // to the year before. For 1 January 2000, a is 1, y is 6799 and m is 10, and the sum gives
  // 2451545.
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return Date{day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045};
}

bool ymdFromDate(Date d, int& year, int& month, int& day) {
  if (d.isEmpty()) return false;
  std::int64_t a = std::int64_t{d.jdn} + 32044;
  // Undoes dateFromYmd() by taking off whole blocks: 146097 days make 400 years, 1461 make four,
  // and 153 make five months from March on. For 2451545, b is 67, dd is 99, e is 306 and m is 10,
  // which leads back to 1 January 2000.
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t dd = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * dd / 4;
  std::int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + dd - 4800 + m / 10);
  return true;
}

int dayOfWeek(Date d) {
  if (d.isEmpty()) return 0;
  // Sunday is 1 and Saturday 7: 2451545 plus one leaves 6 when divided by 7, so 1 January 2000
  // gives 7. Adding 7 before the second remainder keeps a negative day number in range.
  return static_cast<int>(((std::int64_t{d.jdn} + 1) % 7 + 7) % 7) + 1;
}

Date today() { return Date{now().jdn}; }

DateTime now() {
  auto tp = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(tp);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() %
            1000;
  // A clock before 1970 gives a negative remainder, which this brings back into 0 to 999.
  if (ms < 0) ms += 1000;
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &secs);
#else
  localtime_r(&secs, &local);
#endif
  Date d = dateFromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return DateTime{d.jdn, static_cast<std::int32_t>(
                             ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                             ms)};
}

std::string formatDate(Date d, const Environment& env) {
  FormatShape shape = shapeOf(env.dateFormat);
  std::string sep(1, shape.separator);
  int y = 0, m = 0, day = 0;
  if (!ymdFromDate(d, y, m, day)) {
    // An empty date keeps the width of a real one, with blanks for digits.
    std::string yb(env.century ? 4 : 2, ' ');
    switch (shape.order) {
      case Order::Ymd: return yb + sep + "  " + sep + "  ";
      default: return "  " + sep + "  " + sep + yb;
    }
  }
  std::string yy = yearText(y, env.century);
  switch (shape.order) {
    case Order::Mdy: return twoDigits(m) + sep + twoDigits(day) + sep + yy;
    case Order::Dmy: return twoDigits(day) + sep + twoDigits(m) + sep + yy;
    case Order::Ymd: return yy + sep + twoDigits(m) + sep + twoDigits(day);
  }
  return {};
}

int shownSeconds(DateTime t) { return std::clamp(t.msec, 0, kMsecPerDay - 1) / 1000; }

std::string formatDateTime(DateTime t, const Environment& env) {
  bool twelve = env.hours != 24;
  if (t.isEmpty()) {
    std::string s = formatDate(Date{}, env) + " " + (env.seconds ? "  :  :  " : "  :  ");
    if (twelve) s += "   ";
    return s;
  }
  int secs = shownSeconds(t);
  int h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
  std::string suffix;
  if (twelve) {
    suffix = h < 12 ? " AM" : " PM";
    h %= 12;
    if (h == 0) h = 12;
  }
  std::string text = formatDate(Date{t.jdn}, env) + " " + twoDigits(h) + ":" + twoDigits(m);
  if (env.seconds) text += ":" + twoDigits(s);
  return text + suffix;
}

std::optional<Date> parseDate(std::string_view text, const Environment& env) {
  text = trimBlanks(text);
  // Blank text is a valid empty date, while nullopt means text that is no date.
  if (text.empty()) return Date{};
  Date d;
  std::string_view rest;
  if (!parseDatePart(text, env, d, rest) || !rest.empty()) return std::nullopt;
  return d;
}

std::optional<DateTime> parseDateTime(std::string_view text, const Environment& env) {
  text = trimBlanks(text);
  if (text.empty()) return DateTime{};
  Date d;
  std::string_view rest;
  if (!parseDatePart(text, env, d, rest)) return std::nullopt;
  rest = trimBlanks(rest);
  if (rest.empty()) return DateTime{d.jdn, 0};

  // Fields left out stay zero, so 10 PM is read as 22:00:00.
  int fields[3] = {0, 0, 0};
  int count = 0;
  std::size_t pos = 0;
  while (count < 3) {
    std::size_t start = pos;
    int v = 0;
    while (pos < rest.size() && std::isdigit(static_cast<unsigned char>(rest[pos])) &&
           pos - start < 2) {
      v = v * 10 + (rest[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    fields[count++] = v;
    if (pos < rest.size() && rest[pos] == ':') {
      ++pos;
      continue;
    }
    break;
  }
  std::string_view tail = trimBlanks(rest.substr(pos));
  int h = fields[0];
  if (!tail.empty()) {
    bool am = equalsNoCase(tail, "AM") || equalsNoCase(tail, "A");
    bool pm = equalsNoCase(tail, "PM") || equalsNoCase(tail, "P");
    if (!am && !pm) return std::nullopt;
    if (h < 1 || h > 12) return std::nullopt;
    // 12 AM becomes hour 0 and 12 PM stays 12, since 12 % 12 is 0 before the afternoon's 12 is
    // added.
    h = h % 12 + (pm ? 12 : 0);
  }
  // Without a suffix the hour is read on the 24-hour clock, whatever env.hours says.
  if (h > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
  return DateTime{d.jdn, ((h * 60 + fields[1]) * 60 + fields[2]) * 1000};
}

std::string dateFormatName(DateFormat f) {
  for (const auto& named : kFormatNames) {
    if (named.format == f) return named.name;
  }
  return "AMERICAN";
}

// Names must match in full, though case and blanks around them do not count.
std::optional<DateFormat> dateFormatFromName(std::string_view name) {
  name = trimBlanks(name);
  for (const auto& named : kFormatNames) {
    if (equalsNoCase(name, named.name)) return named.format;
  }
  return std::nullopt;
}

// The digits of `n` with a point before its last `decimals`.
static void appendScaled(std::string& out, std::uint64_t n, int decimals) {
  char buf[48];
  int len = 0;
  do {
    if (decimals > 0 && len == decimals) buf[len++] = '.';
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 || len <= decimals);
  std::reverse(buf, buf + len);
  out.append(buf, static_cast<std::size_t>(len));
}

static void appendFixedSlow(std::string& out, double value, int decimals) {
  const Rounded r = roundedAbs(value, decimals);
  // digits * 10^(exponent + decimals) is the text without its point.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r.digits);
  std::size_t n = static_cast<std::size_t>(end - buf);
  const std::size_t zeros = static_cast<std::size_t>(r.exponent + decimals);
  const std::size_t total = n + zeros;
  const std::size_t dec = static_cast<std::size_t>(decimals);
  if (r.digits != 0 && value < 0) out += '-';
  if (total <= dec) {
    out += '0';
    if (dec > 0) {
      out += '.';
      out.append(dec - total, '0');
      out.append(buf, n);
      out.append(zeros, '0');
    }
    return;
  }
  // Integer digits first, then the decimals, where the point falls among
  // the digits or among the trailing zeros.
  const std::size_t intDigits = total - dec;
  if (intDigits <= n) {
    out.append(buf, intDigits);
    if (dec > 0) {
      out += '.';
      out.append(buf + intDigits, n - intDigits);
      out.append(zeros, '0');
    }
  } else {
    out.append(buf, n);
    out.append(intDigits - n, '0');
    if (dec > 0) {
      out += '.';
      out.append(dec, '0');
    }
  }
}

void appendFixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) return;
  decimals = std::clamp(decimals, 0, 40);
  // The common case without reading the digits: when the scaled value is
  // clearly off the half, the fifteen-digit reading (within 5e-15 of it)
  // rounds to the same whole number as the double itself.
  static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  if (decimals <= 10) {
    const double scaled = std::fabs(value) * kScale[decimals];
    if (scaled < 1e14) {
      const double whole = std::floor(scaled);
      const double frac = scaled - whole;
      if (std::fabs(frac - 0.5) > 1e-13 * scaled) {
        const auto n = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
        if (n != 0 && value < 0) out += '-';
        appendScaled(out, n, decimals);
        return;
      }
    }
  }
  appendFixedSlow(out, value, decimals);
}

std::string formatFixed(double value, int decimals) {
  std::string s;
  appendFixed(s, value, decimals);
  return s;
}

std::size_t fixedLength(double value, int decimals) {
  if (!std::isfinite(value)) return 0;
  decimals = std::clamp(decimals, 0, 40);
  // appendFixed()'s common case, counted instead of written.
  static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  if (decimals <= 10) {
    const double scaled = std::fabs(value) * kScale[decimals];
    if (scaled < 1e14) {
      const double whole = std::floor(scaled);
      const double frac = scaled - whole;
      if (std::fabs(frac - 0.5) > 1e-13 * scaled) {
        const auto n = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
        std::size_t digits = 1;
        for (std::uint64_t q = n / 10; q != 0; q /= 10) ++digits;
        const auto dec = static_cast<std::size_t>(decimals);
        return (n != 0 && value < 0 ? 1 : 0) + (digits > dec ? digits - dec : 1) + (dec ? dec + 1 : 0);
      }
    }
  }
  return formatFixed(value, decimals).size();
}

double roundFixed(double value, int decimals) {
  if (!std::isfinite(value) || value == 0) return value;
  decimals = std::clamp(decimals, -330, 340);
  const Rounded r = roundedAbs(value, decimals);
  if (r.digits == 0) return std::signbit(value) ? -0.0 : 0.0;
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + 24, r.digits);
  *end++ = 'e';
  end = std::to_chars(end, buf + sizeof buf, r.exponent).ptr;
  double v = 0;
  std::from_chars(buf, end, v);
  return value < 0 ? -v : v;
}

// Fixed-point text of |value| by formatFixed()'s rule; `negative` tells
// whether a minus belongs in front (never for a value that rounds to zero).
static std::string fixedAbs(double value, int decimals, bool& negative) {
  std::string s = formatFixed(value, decimals);
  negative = !s.empty() && s[0] == '-';
  if (negative) s.erase(0, 1);
  return s;
}

std::string formatNumber(double value, int width, int decimals, const Environment& env) {
  if (width <= 0) return {};
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  decimals = std::clamp(decimals, 0, 18);
  // Gives up decimals one by one until the text fits. 1234.567 in width 6 with two decimals is
  // 1234.57, one too long, and then 1234.6. Each try rounds the original value, so roundings do
  // not add up.
  for (int dec = decimals; dec >= 0; --dec) {
    bool negative = false;
    std::string s = fixedAbs(value, dec, negative);
    if (negative) s.insert(s.begin(), '-');
    if (s.size() <= static_cast<std::size_t>(width)) {
      std::replace(s.begin(), s.end(), '.', env.point);
      return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
    }
  }
  return std::string(static_cast<std::size_t>(width), '*');
}

std::string formatMask(double value, std::string_view mask, const Environment& env) {
  auto isDigitSlot = [](char c) { return c == '9' || c == '#'; };
  // Only the first '.' splits the mask; later ones are copied as plain text, and digit slots after
  // the split are decimals.
  std::size_t pointPos = mask.find('.');
  int intSlots = 0, decSlots = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (!isDigitSlot(mask[i])) continue;
    if (pointPos == std::string_view::npos || i < pointPos) {
      ++intSlots;
    } else {
      ++decSlots;
    }
  }

  bool negative = false;
  std::string digits;
  bool overflow = !std::isfinite(value);
  if (!overflow) digits = fixedAbs(value, decSlots, negative);
  std::string intDigits = digits.substr(0, digits.find('.'));
  std::string fracDigits =
      digits.find('.') == std::string::npos ? std::string() : digits.substr(digits.find('.') + 1);
  // Without integer positions a value below one shows its decimals only.
  if (intDigits == "0" && intSlots == 0) intDigits.clear();
  if (static_cast<int>(intDigits.size()) > intSlots) overflow = true;

  std::string out;
  out.reserve(mask.size());
  // The mask keeps its shape: 9,999.99 becomes *,***.** with the environment's separator and
  // point.
  if (overflow) {
    for (std::size_t i = 0; i < mask.size(); ++i) {
      char c = mask[i];
      if (isDigitSlot(c)) {
        out += '*';
      } else if (c == ',') {
        out += env.separator;
      } else if (c == '.' && i == pointPos) {
        out += env.point;
      } else {
        out += c;
      }
    }
    return out;
  }

  // Integer digits are set to the right. For 12.5 in 9,999.99 there are four slots and two digits,
  // so two slots turn blank, the comma before any digit turns blank as well, and the result is
  // 12.50 behind three blanks.
  int leadingBlanks = intSlots - static_cast<int>(intDigits.size());
  int intSeen = 0, fracSeen = 0;
  bool started = false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    char c = mask[i];
    bool inInt = pointPos == std::string_view::npos || i < pointPos;
    if (isDigitSlot(c)) {
      if (inInt) {
        if (intSeen < leadingBlanks) {
          out += ' ';
        } else {
          out += intDigits[static_cast<std::size_t>(intSeen - leadingBlanks)];
          started = true;
        }
        ++intSeen;
      } else {
        out += fracSeen < static_cast<int>(fracDigits.size())
                   ? fracDigits[static_cast<std::size_t>(fracSeen)]
                   : '0';
        ++fracSeen;
        started = true;
      }
    } else if (c == ',') {
      out += started ? env.separator : ' ';
    } else if (c == '.' && i == pointPos) {
      out += env.point;
      started = true;
    } else {
      out += c;
    }
  }
  // The minus takes the blank just before the first visible character, so -12.5 in 9,999.99 fits
  // and -1234.5 does not. The call with infinity reuses the overflow branch, which returns before
  // this point, so it nests once only.
  if (negative) {
    std::size_t first = out.find_first_not_of(' ');
    if (first == 0 || first == std::string::npos) {
      return formatMask(std::numeric_limits<double>::infinity(), mask, env);
    }
    out[first - 1] = '-';
  }
  return out;
}

std::string formatShortest(double value, const Environment& env) {
  if (!std::isfinite(value)) return value != value ? "NaN" : value > 0 ? "Inf" : "-Inf";
  char buf[64];
  int precision = 1;
  for (; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
    const double back = std::strtod(buf, nullptr);
    // Fifteen digits at most, unless they read back past the largest double.
    if (back == value || (precision >= 15 && std::isfinite(back))) break;
  }
  // The digits and the exponent of "d.ddde+X", written out as plain digits
  // however large or small the number (never in exponent form).
  std::string s = buf;
  const std::size_t e = s.find('e');
  const int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const bool negative = s[0] == '-';
  s = negative ? "-" : "";
  const int before = exponent + 1;  // digits before the point
  if (before <= 0) {
    s += "0.";
    s.append(static_cast<std::size_t>(-before), '0');
    s += digits;
  } else if (static_cast<std::size_t>(before) >= digits.size()) {
    s += digits;
    s.append(static_cast<std::size_t>(before) - digits.size(), '0');
  } else {
    s += digits.substr(0, static_cast<std::size_t>(before));
    s += '.';
    s += digits.substr(static_cast<std::size_t>(before));
  }
  if (s == "-0") s = "0";
  const char point = env.point;
  if (point != '.')
    for (char& c : s)
      if (c == '.') c = point;
  return s;
}

}  // namespace tabula
