#include "tabula/core/format.h"

#include <gtest/gtest.h>

#include "decimal_cases.h"

#include <cmath>
#include <limits>

namespace tabula {
namespace {

// Starts from a default environment, so the rollover year and the clock settings keep their
// defaults in the date table.
Environment envWith(DateFormat f, bool century) {
  Environment env;
  env.dateFormat = f;
  env.century = century;
  return env;
}

TEST(Calendar, JulianDayNumbersOfKnownDates) {
  EXPECT_EQ(dateFromYmd(2000, 1, 1).jdn, 2451545);
  EXPECT_EQ(dateFromYmd(1, 1, 1).jdn, 1721426);
  EXPECT_EQ(dateFromYmd(9999, 12, 31).jdn, 5373484);
  // Weekdays run from 1 for Sunday to 7 for Saturday, which leaves 0 free for the empty date.
  EXPECT_EQ(dayOfWeek(dateFromYmd(2026, 12, 22)), 3);  // a Tuesday
  EXPECT_EQ(dayOfWeek(dateFromYmd(2000, 1, 2)), 1);    // a Sunday
  EXPECT_EQ(dayOfWeek(dateFromYmd(2000, 1, 1)), 7);    // a Saturday
  EXPECT_EQ(dayOfWeek(Date{}), 0);
}

// A century year is a leap year only if 400 divides it: 29 February exists in 2000 but not in
// 1900. Years outside 1 to 9999 give the empty date too.
TEST(Calendar, InvalidDatesAreEmpty) {
  EXPECT_TRUE(dateFromYmd(2023, 2, 29).isEmpty());
  EXPECT_FALSE(dateFromYmd(2024, 2, 29).isEmpty());
  EXPECT_TRUE(dateFromYmd(1900, 2, 29).isEmpty());
  EXPECT_FALSE(dateFromYmd(2000, 2, 29).isEmpty());
  EXPECT_TRUE(dateFromYmd(2024, 13, 1).isEmpty());
  EXPECT_TRUE(dateFromYmd(2024, 4, 31).isEmpty());
  EXPECT_TRUE(dateFromYmd(0, 1, 1).isEmpty());
  EXPECT_TRUE(dateFromYmd(10000, 1, 1).isEmpty());
  int y, m, d;
  EXPECT_FALSE(ymdFromDate(Date{}, y, m, d));
}

// The range holds a whole 400-year Gregorian cycle, with 2000 as a leap year and 1900, 2100, 2200
// and 2300 as common ones.
TEST(Calendar, RoundTripsEveryDayOfFourCenturies) {
  Date first = dateFromYmd(1900, 1, 1);
  Date last = dateFromYmd(2300, 12, 31);
  int y = 0, m = 0, d = 0;
  for (std::int32_t jdn = first.jdn; jdn <= last.jdn; ++jdn) {
    // ASSERT ends the test at the first bad day; a systematic error would otherwise report more
    // than a hundred thousand failures.
    ASSERT_TRUE(ymdFromDate(Date{jdn}, y, m, d));
    ASSERT_EQ(dateFromYmd(y, m, d).jdn, jdn) << y << "-" << m << "-" << d;
  }
}

TEST(Calendar, TodayAndNowAgree) {
  DateTime t = now();
  EXPECT_FALSE(t.isEmpty());
  EXPECT_GE(t.msec, 0);
  EXPECT_LT(t.msec, 24 * 3600 * 1000);
  // The clock is read twice, so midnight may fall between the calls; a difference of one day is
  // accepted.
  EXPECT_LE(std::abs(today().jdn - t.jdn), 1);
}

// One row of the format table. The empty date keeps its separators and has blanks in place of the
// digits.
struct DateCase {
  DateFormat format;
  const char* name;
  const char* shortText;  // century off
  const char* longText;   // century on
  const char* emptyText;  // century off
};

class DateFormats : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateFormats, WritesReadsAndNamesTheFormat) {
  const DateCase& c = GetParam();
  Date d = dateFromYmd(2026, 3, 7);
  EXPECT_EQ(formatDate(d, envWith(c.format, false)), c.shortText);
  EXPECT_EQ(formatDate(d, envWith(c.format, true)), c.longText);
  EXPECT_EQ(formatDate(Date{}, envWith(c.format, false)), c.emptyText);
  // The short text carries the year as 26, which is below the default rollover of 60 and so reads
  // back as 2026.
  EXPECT_EQ(parseDate(c.shortText, envWith(c.format, false)), d);
  EXPECT_EQ(parseDate(c.longText, envWith(c.format, true)), d);
  // A four-digit year is read as written whatever the century display.
  EXPECT_EQ(parseDate(c.longText, envWith(c.format, false)), d);
  EXPECT_EQ(dateFormatName(c.format), c.name);
  EXPECT_EQ(dateFormatFromName(c.name), c.format);
}

// The formats differ in the order of the parts and in the separator. For 7 March both 03/07 and
// 07/03 are valid dates, so a swapped day and month shows up as a wrong date, not as a refusal.
INSTANTIATE_TEST_SUITE_P(
    AllElevenFormats, DateFormats,
    ::testing::Values(DateCase{DateFormat::American, "AMERICAN", "03/07/26", "03/07/2026", "  /  /  "},
                      DateCase{DateFormat::Ansi, "ANSI", "26.03.07", "2026.03.07", "  .  .  "},
                      DateCase{DateFormat::British, "BRITISH", "07/03/26", "07/03/2026", "  /  /  "},
                      DateCase{DateFormat::French, "FRENCH", "07/03/26", "07/03/2026", "  /  /  "},
                      DateCase{DateFormat::German, "GERMAN", "07.03.26", "07.03.2026", "  .  .  "},
                      DateCase{DateFormat::Italian, "ITALIAN", "07-03-26", "07-03-2026", "  -  -  "},
                      DateCase{DateFormat::Japan, "JAPAN", "26/03/07", "2026/03/07", "  /  /  "},
                      DateCase{DateFormat::Usa, "USA", "03-07-26", "03-07-2026", "  -  -  "},
                      DateCase{DateFormat::Mdy, "MDY", "03/07/26", "03/07/2026", "  /  /  "},
                      DateCase{DateFormat::Dmy, "DMY", "07/03/26", "07/03/2026", "  /  /  "},
                      DateCase{DateFormat::Ymd, "YMD", "26/03/07", "2026/03/07", "  /  /  "}));

// Blanks around a name and the case of its letters are ignored; an unknown or empty name gives
// nullopt.
TEST(DateFormatNames, UnknownNamesAndCase) {
  EXPECT_EQ(dateFormatFromName(" german "), DateFormat::German);
  EXPECT_EQ(dateFormatFromName("Ymd"), DateFormat::Ymd);
  EXPECT_EQ(dateFormatFromName("KLINGON"), std::nullopt);
  EXPECT_EQ(dateFormatFromName(""), std::nullopt);
}

// A two-digit year below the rollover belongs to the 2000s, and one at or above it to the 1900s.
// With 60, 59 gives 2059 and 60 gives 1960; with 30, 45 gives 1945.
TEST(ParseDate, TwoDigitYearsFollowTheRollover) {
  Environment env;  // American, rollover 60
  EXPECT_EQ(parseDate("01/01/59", env), dateFromYmd(2059, 1, 1));
  EXPECT_EQ(parseDate("01/01/60", env), dateFromYmd(1960, 1, 1));
  EXPECT_EQ(parseDate("01/01/00", env), dateFromYmd(2000, 1, 1));
  env.rolloverYear = 30;
  EXPECT_EQ(parseDate("01/01/45", env), dateFromYmd(1945, 1, 1));
  EXPECT_EQ(parseDate("01/01/29", env), dateFromYmd(2029, 1, 1));
}

TEST(ParseDate, BlanksGiveTheEmptyDateAndBadTextNothing) {
  Environment env;
  EXPECT_EQ(parseDate("", env), Date{});
  EXPECT_EQ(parseDate("   ", env), Date{});
  // Separators without digits are refused, although formatDate() writes exactly this text for the
  // empty date; purely blank text is what reads as empty.
  EXPECT_EQ(parseDate("  /  /  ", env), std::nullopt);
  // In turn: no such day, no such month, a missing part, trailing text, letters, a doubled
  // separator, a three-digit month and a five-digit year.
  for (const char* bad : {"02/30/26", "13/01/26", "1/2", "01/02/2026x", "ab/cd/ef", "01//02/26",
                          "001/02/26", "01/02/12345"}) {
    EXPECT_EQ(parseDate(bad, env), std::nullopt) << bad;
  }
  // Single-digit fields and any one separator are read.
  EXPECT_EQ(parseDate("3-7-2026", env), dateFromYmd(2026, 3, 7));
  EXPECT_EQ(parseDate(" 3/7/26 ", env), dateFromYmd(2026, 3, 7));
}

TEST(FormatDateTime, TwelveAndTwentyFourHourClocksWithAndWithoutSeconds) {
  Date d = dateFromYmd(2026, 12, 22);
  // The 999 milliseconds show that the fraction is cut off, not rounded: the text below ends in 09
  // seconds, not 10.
  DateTime morning{d.jdn, ((3 * 60 + 26) * 60 + 9) * 1000 + 999};
  DateTime noon{d.jdn, 12 * 3600 * 1000};
  DateTime midnight{d.jdn, 0};
  DateTime evening{d.jdn, ((23 * 60 + 5) * 60 + 1) * 1000};
  Environment env;
  EXPECT_EQ(formatDateTime(morning, env), "12/22/26 03:26:09 AM");
  // On the twelve-hour clock hour 0 is written as 12 AM and hour 12 as 12 PM.
  EXPECT_EQ(formatDateTime(noon, env), "12/22/26 12:00:00 PM");
  EXPECT_EQ(formatDateTime(midnight, env), "12/22/26 12:00:00 AM");
  EXPECT_EQ(formatDateTime(evening, env), "12/22/26 11:05:01 PM");
  env.hours = 24;
  EXPECT_EQ(formatDateTime(morning, env), "12/22/26 03:26:09");
  EXPECT_EQ(formatDateTime(evening, env), "12/22/26 23:05:01");
  env.seconds = false;
  env.century = true;
  EXPECT_EQ(formatDateTime(evening, env), "12/22/2026 23:05");
  // The blank text follows the settings in force: four blanks for the year because century is on,
  // and no second colon because seconds are off.
  EXPECT_EQ(formatDateTime(DateTime{}, env), "  /  /       :  ");
}

TEST(ParseDateTime, ReadsTheClockInBothForms) {
  Environment env;
  Date d = dateFromYmd(2026, 12, 22);
  // 3 hours, 26 minutes and 9 seconds are 10800 + 1560 + 9 = 12369 seconds, stored as 12369000
  // milliseconds. Seconds and the AM or PM mark may be left out, and a date alone means midnight.
  EXPECT_EQ(parseDateTime("12/22/26 03:26:09 AM", env), (DateTime{d.jdn, 12369000}));
  EXPECT_EQ(parseDateTime("12/22/26 12:00 AM", env), (DateTime{d.jdn, 0}));
  EXPECT_EQ(parseDateTime("12/22/26 12:30 pm", env), (DateTime{d.jdn, 45000000}));
  EXPECT_EQ(parseDateTime("12/22/26 23:05:01", env), (DateTime{d.jdn, 83101000}));
  EXPECT_EQ(parseDateTime("12/22/26", env), (DateTime{d.jdn, 0}));
  EXPECT_EQ(parseDateTime("  ", env), DateTime{});
  // Hour 24 is out of range, and hour 13 contradicts a PM mark. The others have a bad minute, an
  // unknown mark, a bad day and no hour.
  for (const char* bad : {"12/22/26 24:00", "12/22/26 13:00 PM", "12/22/26 10:61", "12/22/26 10:00 XM",
                          "12/32/26 10:00", "12/22/26 :00"}) {
    EXPECT_EQ(parseDateTime(bad, env), std::nullopt) << bad;
  }
}

struct NumberCase {
  double value;
  int width;
  int decimals;
  const char* text;
};

class FormatNumberCases : public ::testing::TestWithParam<NumberCase> {};

// A number that is too wide gives up decimals before it gives up its value: 123.456 with two
// decimals needs six places, so in five it becomes 123.5. Stars appear when even the whole part
// and its sign do not fit.
TEST_P(FormatNumberCases, RightAlignsRoundsAndFillsOnOverflow) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(formatNumber(c.value, c.width, c.decimals, Environment{}), c.text);
}

// Halves round away from zero, so 0.125 gives 0.13. A negative value that rounds to zero loses its
// sign.
INSTANTIATE_TEST_SUITE_P(
    Str, FormatNumberCases,
    ::testing::Values(NumberCase{123, 10, 0, "       123"}, NumberCase{123.456, 8, 2, "  123.46"},
                      NumberCase{-123.456, 8, 2, " -123.46"}, NumberCase{0.125, 5, 2, " 0.13"},
                      // stored as 1.00499..., shown as it reads
                      NumberCase{1.005, 5, 2, " 1.01"}, NumberCase{8.325, 5, 2, " 8.33"},
                      NumberCase{-0.001, 6, 2, "  0.00"}, NumberCase{123.456, 5, 2, "123.5"},
                      NumberCase{12345.6, 5, 2, "12346"}, NumberCase{123456, 5, 0, "*****"},
                      NumberCase{-1234, 4, 0, "****"}, NumberCase{5, 1, 0, "5"},
                      NumberCase{1e300, 10, 0, "**********"}));

// The one rule of numbers to decimal text, against decimal arithmetic; STR()
// and TRANSFORM() give the same digits.
TEST(FormatFixed, RoundsAsDecimalArithmeticDoes) {
  Environment env;
  for (const auto& c : decimalcases::kCases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(formatFixed(c.value, c.decimals), c.text);
    const std::string str = formatNumber(c.value, 24, c.decimals, env);
    EXPECT_EQ(str.substr(str.find_first_not_of(' ')), c.text);
    std::string mask(18, '9');
    if (c.decimals > 0) mask += "." + std::string(static_cast<std::size_t>(c.decimals), '9');
    const std::string shown = formatMask(c.value, mask, env);
    EXPECT_EQ(shown.substr(shown.find_first_not_of(' ')), c.text);
    EXPECT_EQ(formatFixed(roundFixed(c.value, c.decimals), c.decimals), c.text);
    EXPECT_EQ(roundFixed(c.value, c.decimals), std::stod(c.text));
  }
}

TEST(FormatFixed, LargeTinyAndOddValues) {
  EXPECT_EQ(formatFixed(1e20, 2), "100000000000000000000.00");
  EXPECT_EQ(formatFixed(-1e300, 0).size(), 302u);
  EXPECT_EQ(formatFixed(1e-300, 2), "0.00");
  EXPECT_EQ(formatFixed(-1e-300, 0), "0");
  EXPECT_EQ(formatFixed(0.0, 0), "0");
  EXPECT_EQ(formatFixed(-0.0, 3), "0.000");
  EXPECT_EQ(formatFixed(9.9999999999999999, 2), "10.00");
  EXPECT_EQ(formatFixed(0.3, 20), "0.30000000000000000000");
  EXPECT_EQ(formatFixed(std::numeric_limits<double>::infinity(), 2), "");
  EXPECT_EQ(formatFixed(std::numeric_limits<double>::quiet_NaN(), 2), "");
  // Fifteen significant digits, however many places are wanted; a longer
  // integer part keeps up to seventeen.
  EXPECT_EQ(formatFixed(922337203685.4775, 4), "922337203685.4780");
  EXPECT_EQ(formatFixed(12345678901234567890.0, 0), "12345678901234567000");
  EXPECT_EQ(roundFixed(1250, -2), 1300);
  EXPECT_EQ(roundFixed(-1249.99, -2), -1200);
  EXPECT_EQ(roundFixed(0.004, 2), 0);
}

TEST(FormatNumber, UsesTheEnvironmentsPointAndSurvivesOddInput) {
  Environment env;
  env.point = ',';
  EXPECT_EQ(formatNumber(3.5, 6, 2, env), "  3,50");
  // NaN and infinity have no digits to show, so they fill the width with stars as an overflow
  // does.
  EXPECT_EQ(formatNumber(std::numeric_limits<double>::quiet_NaN(), 3, 0, env), "***");
  EXPECT_EQ(formatNumber(std::numeric_limits<double>::infinity(), 3, 0, env), "***");
  // A width of zero or less leaves no room even for stars and gives empty text.
  EXPECT_EQ(formatNumber(1, 0, 0, env), "");
  EXPECT_EQ(formatNumber(1, -4, 0, env), "");
}

struct MaskCase {
  double value;
  const char* mask;
  const char* text;
};

class FormatMaskCases : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FormatMaskCases, FillsTheDigitPositions) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(formatMask(c.value, c.mask, Environment{}), c.text);
}

// The result is as long as the mask. A comma with no digit to its left turns blank, or holds the
// minus sign, as for -123 in 999,999. On overflow the stars replace the digit places and the comma
// stays. The minus needs a place of its own, so -123 does not fit 999.
INSTANTIATE_TEST_SUITE_P(
    Transform, FormatMaskCases,
    ::testing::Values(MaskCase{1234, "999,999", "  1,234"}, MaskCase{123, "999,999", "    123"},
                      MaskCase{0, "999,999", "      0"}, MaskCase{123456, "999,999", "123,456"},
                      MaskCase{1234567, "99,999,999", " 1,234,567"},
                      MaskCase{1234567, "999,999", "***,***"}, MaskCase{-1234, "999,999", " -1,234"},
                      MaskCase{-123, "999,999", "   -123"}, MaskCase{-123, "999", "***"},
                      MaskCase{12.5, "9999.99", "  12.50"}, MaskCase{0.5, "9999.99", "   0.50"},
                      MaskCase{174, "9999", " 174"}, MaskCase{10000, "9999", "****"},
                      MaskCase{42, "$###", "$ 42"}, MaskCase{2.675, "9.9", "2.7"}));

// The mask itself is written with comma and point whatever the environment says; they are
// exchanged for its characters in the result.
TEST(FormatMask, SeparatorAndPointComeFromTheEnvironment) {
  Environment env;
  env.point = ',';
  env.separator = '.';
  EXPECT_EQ(formatMask(1234567.891, "99,999,999.99", env), " 1.234.567,89");
  EXPECT_EQ(formatMask(1234567.891, "999,999.99", env), "***.***,**");
}

}  // namespace
}  // namespace tabula

namespace tabula {
namespace {

// Large and small values are written without an exponent, and two thirds stops at fifteen
// significant digits.
TEST(FormatShortest, DoublesShowTheDigitsTheyNeed) {
  Environment env;
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{1250.5, "1250.5"}, {0.1, "0.1"}, {42, "42"}, {-3.25, "-3.25"},
                        {1e20, "100000000000000000000"}, {0.000125, "0.000125"}, {2.0 / 3.0, "0.666666666666667"}};
  for (const auto& c : cases) EXPECT_EQ(formatShortest(c.value, env), c.text) << c.value;
  env.point = ',';
  EXPECT_EQ(formatShortest(1250.5, env), "1250,5");
}

TEST(FormatShortest, NumbersOfAnySizeAreWrittenOutWholeAndReadBack) {
  Environment env;
  const std::string zeros(400, '0');
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {1e63, "1" + zeros.substr(0, 63)},
      {1.5e100, "15" + zeros.substr(0, 99)},
      {-2.5e70, "-25" + zeros.substr(0, 69)},
      {1.5e-20, "0.000000000000000000015"},
      {-0.0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatShortest(c.value, env), c.text) << c.value;
  // Every value of fifteen digits or fewer comes back as it was, and so do
  // the largest double (whose fifteen digits would read back past it) and
  // the smallest.
  for (double v : {1e63, 9.87654321e200, 1.5e100, 1.25e-30, 3.14159265358979, 1.7976931348623157e308,
                   5e-324}) {
    const std::string text = formatShortest(v, env);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tabula
