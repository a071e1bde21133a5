#pragma once
// Formatting and parsing of dates, datetimes and numbers by the environment's
// switches (date format, century, rollover, clock, seconds, point, separator).
//
// Every layer writes and reads these values through the functions below, so a
// change of a switch shows everywhere at once. Dates are Julian day numbers
// (value.h); the empty date is day 0 and is written as blanks between the
// format's separators.
// Thread-safety: pure functions of their arguments; the defaults read
// Environment::current(), which is single-threaded.

#include <optional>
#include <string>
#include <string_view>

#include "tabula/core/environment.h"
#include "tabula/core/value.h"

namespace tabula {

// Calendar (proleptic Gregorian, years 1 to 9999).
Date dateFromYmd(int year, int month, int day);              // empty Date when invalid
bool ymdFromDate(Date d, int& year, int& month, int& day);   // false for the empty date
int dayOfWeek(Date d);                                       // 1 = Sunday ... 7 = Saturday; 0 for the empty date
Date today();                                                // local time
DateTime now();                                              // local time, whole milliseconds

// DTOC(): the date in the environment's format, two- or four-digit year.
std::string formatDate(Date d, const Environment& env = Environment::current());
// The one rule of a datetime's clock as text, wherever it shows (grid,
// TTOC(), LIST, table dumps, exports, reports): the whole seconds passed,
// the milliseconds cut and never rounded, so 22:34:49.999 shows 22:34:49
// and 23:59:59.999 stays on its day. Seconds of the day, 0 to 86399.
int shownSeconds(DateTime t);
// TTOC(): date, a blank, hh:mm[:ss] and " AM"/" PM" on the 12-hour clock.
std::string formatDateTime(DateTime t, const Environment& env = Environment::current());
// CTOD(): nullopt for text that is no valid date; the empty Date for blank text.
std::optional<Date> parseDate(std::string_view text,
                              const Environment& env = Environment::current());
// CTOT(): a date in the environment's order, optionally followed by a time
// hh[:mm[:ss]] with an optional AM/PM. nullopt when invalid; empty for blanks.
std::optional<DateTime> parseDateTime(std::string_view text,
                                      const Environment& env = Environment::current());

// "AMERICAN", "ANSI", "BRITISH", ... and back (case-insensitive, blanks ignored).
std::string dateFormatName(DateFormat f);
std::optional<DateFormat> dateFormatFromName(std::string_view name);

// The one rule by which a number becomes decimal text, wherever it does:
// fields written, grid edits, STR(), TRANSFORM(), exports, reports. The double
// is first read at the significant digits it holds (15; an integer part of
// more digits keeps them, up to 17), then rounded half away from zero to
// `decimals` places (clamped to 0..40). So 135.95 * 1.1, held as
// 149.54999999999998, reads 149.550000000000 and gives "149.55"; 1.005 gives
// "1.01". '.' is the point, no thousands separator, a leading "-" only when
// the rounded value is not zero. Infinite and NaN values give the empty text.
std::string formatFixed(double value, int decimals);
void appendFixed(std::string& out, double value, int decimals);
// formatFixed(value, decimals).size(), without writing the text in the
// common case (a field's width checked for every number appended).
std::size_t fixedLength(double value, int decimals);
// ROUND(): the same rounding, as the nearest double. Negative `decimals`
// round to tens, hundreds, ...
double roundFixed(double value, int decimals);

// STR(): value rounded to `decimals`, right-aligned in `width`, decimal point
// from env. When it does not fit, decimals are dropped first; when the integer
// part does not fit either, the result is `width` asterisks.
std::string formatNumber(double value, int width, int decimals,
                         const Environment& env = Environment::current());
// TRANSFORM() of a number with a picture such as "999,999", "99,999,999" or
// "9999.99": every 9 or # is a digit position, "," stands for the thousands
// separator and "." for the decimal point of env; other characters are copied.
// Separators left of the first digit become blanks. A value that does not fit
// fills every digit position with asterisks.
std::string formatMask(double value, std::string_view mask,
                       const Environment& env = Environment::current());

// A number with the digits it needs and no more (up to 15 significant
// digits, never in exponent form), decimal point from env: 1250.5, 0.1, 42.
// For doubles that declare no decimals.
std::string formatShortest(double value, const Environment& env = Environment::current());

}  // namespace tabula
