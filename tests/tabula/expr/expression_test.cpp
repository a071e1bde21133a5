// Operators, literals, names and functions of the expression language, case
// by case: each row is an expression and what it evaluates to, written as the
// type letter, a colon and the value (texts in quotes, dates as yyyymmdd,
// numbers as the shortest exact form).

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "fake_work_areas.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/expr/errors.h"
#include "tabula/expr/expression.h"

namespace tabula::expr {
namespace {

using testing::FakeField;
using testing::FakeTable;
using testing::FakeWorkAreas;

// Evaluates short expression texts against fake tables, memory variables and fixed settings, and
// compares what comes out with a written form. ExprFixture builds that world in SetUp and its
// context carries it into the evaluator; eval turns a value, through show, or an error into one
// string. The parameterised suites run a row per test, so a row starts from a new fixture. Later
// tests change Environment in their own bodies, some after compiling, because those rules must be
// read when the expression is evaluated. Expected texts lean on the fixture's data, so changing a
// row, a field order or a setting there changes results across the suites.
std::string show(const Value& v) {
  char buf[64];
  switch (v.type()) {
    // A null keeps a type, and the enum's value is itself the type letter: .NULL. shows as X:L and
    // a numeric null as X:N. Rows with nulls therefore check the type of the null as well.
    case ValueType::Null: return std::string("X:") + static_cast<char>(v.nullType());
    case ValueType::Character: return "C:\"" + v.text() + "\"";
    case ValueType::Binary: return "Q:" + v.bytes();
    case ValueType::Logical: return v.boolean() ? "L:.T." : "L:.F.";
    case ValueType::Numeric:
      // Fifteen significant digits hide the last bits of a double, so 0.1 + 0.2 would show as 0.3.
      // A row that must tell such neighbours apart has to compare them inside the expression.
      std::snprintf(buf, sizeof buf, "%.15g", v.num());
      return std::string(v.numeric().kind == NumericKind::Currency ? "Y:" : "N:") + buf;
    case ValueType::Date: {
      int y, m, d;
      // An empty date has no year, month or day, so y, m and d may not be read once this returns
      // false.
      if (!ymdFromDate(v.dateValue(), y, m, d)) return "D:empty";
      std::snprintf(buf, sizeof buf, "D:%04d%02d%02d", y, m, d);
      return buf;
    }
    case ValueType::DateTime: {
      int y, m, d;
      DateTime t = v.dateTimeValue();
      // Emptiness is judged by the day number alone; the time part of an empty datetime is not
      // shown.
      if (!ymdFromDate(Date{t.jdn}, y, m, d)) return "T:empty";
      // Milliseconds count from midnight, and the division drops any fraction of a second. For
      // 14:30:00, 52200000 ms gives s = 52200: 52200 / 3600 = 14, 870 % 60 = 30 and 52200 % 60 =
      // 0.
      int s = t.msec / 1000;
      std::snprintf(buf, sizeof buf, "T:%04d%02d%02d%02d%02d%02d", y, m, d, s / 3600, s / 60 % 60,
                    s % 60);
      return buf;
    }
  }
  // Reached when the type matches no case above; a value type added later would show as "?" until
  // it gets its own case.
  return "?";
}

// A table "people" in area 1 (current) and "orders" in area 2.
class ExprFixture : public ::testing::Test {
 protected:
  // Sets the settings that most expected texts rely on, such as two-digit years, American date
  // order and a 12-hour clock. Tests that need others assign them afterwards, in their own bodies.
  void SetUp() override {
    Environment& env = Environment::current();
    env.exact = false;
    env.ansi = false;
    env.dateFormat = DateFormat::American;
    env.century = false;
    env.point = '.';
    env.separator = ',';
    env.decimals = 2;
    env.hours = 12;
    env.seconds = true;
    FakeTable people;
    people.alias = "people";
    // The numbers after the type are the width and, for amount, the decimals. The order matters
    // too: FIELD(2) must be CITY, and the values in the rows below follow the same order.
    people.fields = {{"name", ValueType::Character, 10},
                     {"city", ValueType::Character, 8},
                     {"amount", ValueType::Numeric, 10, 2},
                     {"born", ValueType::Date, 8},
                     {"active", ValueType::Logical, 1},
                     {"note", ValueType::Character, 20}};
    // Texts are padded with blanks to the field width, 10 for name and 8 for city, which the
    // comparison tests depend on. The first row has a null note for the null suites; the second
    // has an empty date and a false flag. Both amounts are positive, which the conjunction and
    // .OR. checks further down need.
    people.rows = {
        {Value::character("Smith     "), Value::character("Oslo    "), Value::number(750),
         Value::date(dateFromYmd(1980, 5, 17)), Value::logical(true), Value::null(ValueType::Character)},
        {Value::character("Jones     "), Value::character("Bergen  "), Value::number(120.5),
         Value::date(Date{}), Value::logical(false), Value::character("x")}};
    // Tags and keys go in parallel: the second tag, CITY, has the second key, city. TAG(2) and
    // KEY(1) read them by position, counting from 1.
    people.tags = {"NAME", "CITY"};
    people.keys = {"UPPER(name)", "city"};
    people.order = "NAME";
    people.filter = "amount > 0";
    FakeTable orders;
    orders.alias = "orders";
    // This table has a name field as well, so orders.name shows that an alias picks the table,
    // while plain name must come from the current one.
    orders.fields = {{"id", ValueType::Numeric, 6}, {"name", ValueType::Character, 10}};
    orders.rows = {{Value::number(7), Value::character("Order7    ")}};
    // Position sets the area number: people is area 1 and orders area 2, so SELECT("orders") gives
    // 2. Tests that move the current record do it through areas.tables, not through the locals
    // here.
    areas.tables = {people, orders};
    // The context holds pointers to members of this same fixture, so they stay valid for the whole
    // test, and changes made to the tables later are seen by expressions already compiled.
    ctx.areas = &areas;
    ctx.variables = &vars;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a variable that could not
    // be made is reported here and not as a row of wrong results.
    ASSERT_TRUE(vars.assign("nCount", Value::number(3)).isOk());
    ASSERT_TRUE(vars.assign("cText", Value::character("hello")).isOk());
    // Two rows of three columns. Element (2, 3) is also reachable by a single subscript, counted
    // along the rows: (2 - 1) * 3 + 3 = 6, hence aList(6).
    ASSERT_TRUE(vars.declareArray("aList", 2, 3, VariableScope::Private).isOk());
    ASSERT_TRUE(vars.assignElement("aList", 2, 3, Value::character("last")).isOk());
    // A second dimension of 0 makes a one-dimensional array, and its elements are then assigned
    // with 0 as the second subscript.
    ASSERT_TRUE(vars.declareArray("aOne", 3, 0, VariableScope::Private).isOk());
    ASSERT_TRUE(vars.assignElement("aOne", 2, 0, Value::number(42)).isOk());
    // A null that knows it is numeric. The literal .NULL. is a logical null, so both are needed to
    // see which type a result takes.
    ASSERT_TRUE(vars.assign("vNull", Value::null(ValueType::Numeric)).isOk());
  }

  // Failures come back as text with number and message, so a row that should have given a value
  // fails with the reason in the printed difference.
  std::string eval(std::string_view text) {
    auto r = evaluateExpression(text, ctx);
    if (!r) return "error " + std::to_string(r.status().number()) + ": " + r.status().message();
    return show(r.value());
  }

  // Declared first, so it is constructed before SetUp touches any setting and destroyed after the
  // other members of this class.
  EnvironmentGuard guard;
  FakeWorkAreas areas;
  MemoryVariables vars;
  EvalContext ctx;
};

struct Case {
  // Both fields point at string literals, which live as long as the program, so GoogleTest can
  // copy and keep the rows without owning anything.
  const char* expr;
  const char* expected;
};
// GoogleTest finds this through the argument's namespace and prints the expression in test output.
// Without it the row would appear as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.expr; }

class Evaluates : public ExprFixture, public ::testing::WithParamInterface<Case> {};

// eval returns a std::string, so this compares the characters and not the addresses of two C
// strings.
TEST_P(Evaluates, ToExpectedValue) { EXPECT_EQ(eval(GetParam().expr), GetParam().expected); }

// The empty literals differ in type: {} and {//} are dates, while the colon in {/:} makes a
// datetime. Currency is rounded at each step: $1 / 3 becomes 0.3333 before * 3 gives 0.9999, and
// $0.00005 is already 0.0001 when doubled, giving 0.0002.
INSTANTIATE_TEST_SUITE_P(Literals, Evaluates, ::testing::Values(
    Case{"42", "N:42"}, Case{"1.5E3", "N:1500"}, Case{".5", "N:0.5"}, Case{"1.25", "N:1.25"},
    Case{"\"dq\"", "C:\"dq\""}, Case{"'sq'", "C:\"sq\""}, Case{"[br]", "C:\"br\""},
    Case{"\"it's\"", "C:\"it's\""}, Case{".T.", "L:.T."}, Case{".f.", "L:.F."},
    Case{".Y.", "L:.T."}, Case{".n.", "L:.F."}, Case{".NULL.", "X:L"},
    Case{"{^2024-03-01}", "D:20240301"}, Case{"{^2024/3/1}", "D:20240301"},
    Case{"{^2024-03-01 14:30:00}", "T:20240301143000"},
    Case{"{^2024-03-01 2:30 PM}", "T:20240301143000"},
    Case{"{^2024-03-01,12:00 AM}", "T:20240301000000"},
    Case{"{}", "D:empty"}, Case{"{//}", "D:empty"}, Case{"{/:}", "T:empty"},
    Case{"{03/01/24}", "D:20240301"}, Case{"$12.34", "Y:12.34"}, Case{"$12.34 * 2", "Y:24.68"},
    // Currency is fixed point with four decimals, in literals and results.
    Case{"$12.34567", "Y:12.3457"}, Case{"$1 / 3", "Y:0.3333"}, Case{"$1 / 3 * 3", "Y:0.9999"},
    Case{"2 * $0.00005", "Y:0.0002"}));

// The remainder takes the sign of the divisor: -7 % 3 is -7 + 9 = 2, and 7 % -3 is 7 - 9 = -2.
// Powers group from the left, so 2 ** 3 ** 2 is 8 ** 2 = 64 and not 512, and they bind tighter
// than a leading minus, so -2 ^ 2 is -4.
INSTANTIATE_TEST_SUITE_P(Arithmetic, Evaluates, ::testing::Values(
    Case{"1 + 2 * 3", "N:7"}, Case{"(1 + 2) * 3", "N:9"}, Case{"7 / 2", "N:3.5"},
    Case{"7 % 3", "N:1"}, Case{"-7 % 3", "N:2"}, Case{"7 % -3", "N:-2"},
    Case{"2 ^ 10", "N:1024"}, Case{"2 ** 3 ** 2", "N:64"}, Case{"-2 ^ 2", "N:-4"},
    Case{"2 ^ -1", "N:0.5"}, Case{"- - 3", "N:3"}, Case{"+4", "N:4"}, Case{"10 - 2 - 3", "N:5"},
    Case{"1 + .NULL.", "X:N"}, Case{"vNull * 2", "X:N"}));

// Minus joins texts but moves the left side's trailing blanks to the end: "ab  " - "cd" gives
// "abcd  ", with the length unchanged. An empty text counts as contained in any text.
INSTANTIATE_TEST_SUITE_P(Strings, Evaluates, ::testing::Values(
    Case{"\"ab\" + \"cd\"", "C:\"abcd\""}, Case{"\"ab  \" - \"cd\"", "C:\"abcd  \""},
    Case{"\"ab\" - \"cd  \"", "C:\"abcd  \""}, Case{"\"a\" $ \"cat\"", "L:.T."},
    Case{"\"z\" $ \"cat\"", "L:.F."}, Case{"\"\" $ \"cat\"", "L:.T."},
    Case{"\"x\" + .NULL.", "X:C"}));

// Equality of numbers allows for rounding noise in doubles, and ordering must agree with it: 0.1 +
// 0.2 equals 0.3, so it may not also be greater. The allowance has to stay small enough to keep
// 1.0000001 apart from 1. A date equals a datetime at midnight of that day.
INSTANTIATE_TEST_SUITE_P(Relations, Evaluates, ::testing::Values(
    Case{"1 < 2", "L:.T."}, Case{"2 <= 2", "L:.T."}, Case{"3 > 2", "L:.T."},
    Case{"3 >= 4", "L:.F."}, Case{"1 = 1", "L:.T."}, Case{"1 <> 1", "L:.F."},
    Case{"1 # 2", "L:.T."}, Case{"1 != 2", "L:.T."}, Case{".F. < .T.", "L:.T."},
    Case{"{^2024-01-02} > {^2024-01-01}", "L:.T."},
    Case{"{^2024-01-01} = {^2024-01-01 00:00:00}", "L:.T."},
    Case{"\"b\" > \"a\"", "L:.T."}, Case{"1 = .NULL.", "X:L"},
    Case{"0.1 + 0.2 = 0.3", "L:.T."}, Case{"0.1 + 0.2 > 0.3", "L:.F."},
    Case{"1.0000001 > 1", "L:.T."}, Case{"amount * 3 / 3 = 750", "L:.T."}));

// Null means unknown: it gives way where the other operand settles the answer, as in .F. .AND.
// .NULL., and otherwise the result is a logical null. .AND. binds tighter than .OR., which the
// pair with and without parentheses shows. The last row has adjoining dots that must split into
// .f., .or. and .t.
INSTANTIATE_TEST_SUITE_P(Logic, Evaluates, ::testing::Values(
    Case{".T. .AND. .F.", "L:.F."}, Case{".T. .OR. .F.", "L:.T."}, Case{".NOT. .T.", "L:.F."},
    Case{"!.F.", "L:.T."}, Case{".T. .OR. .F. .AND. .F.", "L:.T."},
    Case{"(.T. .OR. .F.) .AND. .F.", "L:.F."}, Case{".F. .AND. .NULL.", "L:.F."},
    Case{".T. .AND. .NULL.", "X:L"}, Case{".T. .OR. .NULL.", "L:.T."},
    Case{".F. .OR. .NULL.", "X:L"}, Case{"!.NULL.", "X:L"},
    Case{"1 = 1 .AND. 2 > 1", "L:.T."}, Case{".f..or..t.", "L:.T."}));

// Adding to a date counts days, adding to a datetime counts seconds: 23:59:30 + 45 is 00:00:15 the
// next day. GOMONTH stops at the end of a shorter month, so 31 January plus one month is 29
// February 2024. Weeks start on Sunday by default, which puts 7 January 2024 in week 2. Rows that
// read the clock check a range or a length, since their value changes from run to run.
INSTANTIATE_TEST_SUITE_P(Dates, Evaluates, ::testing::Values(
    Case{"{^2024-02-28} + 2", "D:20240301"}, Case{"2 + {^2024-02-28}", "D:20240301"},
    Case{"{^2024-03-01} - 1", "D:20240229"}, Case{"{^2024-03-01} - {^2024-02-01}", "N:29"},
    Case{"{} + 5", "D:empty"}, Case{"{^2024-03-01 23:59:30} + 45", "T:20240302000015"},
    Case{"{^2024-03-01 00:00:10} - 20", "T:20240229235950"},
    Case{"{^2024-03-01 12:00:00} - {^2024-03-01 11:00:00}", "N:3600"},
    Case{"DTOS({^2024-03-01})", "C:\"20240301\""}, Case{"DTOS({})", "C:\"        \""},
    Case{"DTOC({^2024-03-01})", "C:\"03/01/24\""}, Case{"DTOC({^2024-03-01}, 1)", "C:\"20240301\""},
    Case{"CTOD(\"03/01/24\")", "D:20240301"}, Case{"CTOD(\"13/45/24\")", "D:empty"},
    Case{"YEAR({^2024-03-01})", "N:2024"}, Case{"MONTH({^2024-03-01})", "N:3"},
    Case{"DAY({^2024-03-01})", "N:1"}, Case{"DOW({^2024-03-03})", "N:1"},
    Case{"DOW({^2024-03-03}, 2)", "N:7"}, Case{"CDOW({^2024-03-01})", "C:\"Friday\""},
    Case{"CMONTH({^2024-03-01})", "C:\"March\""}, Case{"CDOW({})", "C:\"\""},
    Case{"HOUR({^2024-03-01 14:30:15})", "N:14"}, Case{"MINUTE({^2024-03-01 14:30:15})", "N:30"},
    Case{"SEC({^2024-03-01 14:30:15})", "N:15"},
    Case{"GOMONTH({^2024-01-31}, 1)", "D:20240229"}, Case{"GOMONTH({^2024-03-31}, -13)", "D:20230228"},
    Case{"GOMONTH({}, 1)", "D:empty"}, Case{"WEEK({^2024-01-01})", "N:1"},
    Case{"WEEK({^2024-01-07})", "N:2"}, Case{"WEEK({^2024-12-30}, 2, 2)", "N:1"},
    Case{"DTOT({^2024-03-01})", "T:20240301000000"},
    Case{"TTOD({^2024-03-01 14:30:00})", "D:20240301"},
    Case{"TTOC({^2024-03-01 14:30:00}, 1)", "C:\"20240301143000\""},
    Case{"TTOC({^2024-03-01 14:30:00}, 3)", "C:\"2024-03-01T14:30:00\""},
    Case{"TTOC({^2024-03-01 14:30:00})", "C:\"03/01/24 02:30:00 PM\""},
    Case{"TTOC({^2024-03-01 14:30:00}, 2)", "C:\"02:30:00 PM\""},
    Case{"CTOT(\"03/01/24 2:30 PM\")", "T:20240301143000"},
    Case{"CTOT(TTOC({^2024-03-01 14:30:15}, 3))", "T:20240301143015"},
    Case{"CTOT(\"^2024-03-01 14:30\")", "T:20240301143000"},
    Case{"CTOT(\"^2024-03-01\")", "T:20240301000000"},
    Case{"CTOD(\" ^2024-03-09\")", "D:20240309"}, Case{"CTOD(\"^2024-02-30\")", "D:empty"},
    Case{"CTOD(\"2024-03-01T10:00:00\")", "D:20240301"},
    Case{"DATE(2024, 2, 29)", "D:20240229"},
    Case{"DATETIME(2024, 3, 1, 14, 30, 0)", "T:20240301143000"},
    Case{"EMPTY(DATE()) .OR. YEAR(DATE()) > 2000", "L:.T."},
    Case{"LEN(TIME())", "N:8"}));

// Positions and lengths count characters, not bytes: LEN("æøå") is 3. In CHRTRAN a character
// without a counterpart is removed, so with "ac" and "x" each a turns into x and c disappears.
// STRTRAN's fourth argument is the first occurrence to replace and the fifth how many: from 2,
// once, "banana" becomes "banona". PADC puts the odd fill character on the right, and PADL cuts a
// long text from the right.
INSTANTIATE_TEST_SUITE_P(StringFunctions, Evaluates, ::testing::Values(
    Case{"ALLTRIM(\"  a b  \")", "C:\"a b\""}, Case{"LTRIM(\"  a \")", "C:\"a \""},
    Case{"RTRIM(\" a  \")", "C:\" a\""}, Case{"TRIM(\"a  \")", "C:\"a\""},
    Case{"UPPER(\"abc\")", "C:\"ABC\""}, Case{"LOWER(\"ÅBC\")", "C:\"åbc\""},
    Case{"UPPER(\"straße ÿ\")", "C:\"STRAßE Ÿ\""}, Case{"UPPER(\"привет\")", "C:\"ПРИВЕТ\""},
    Case{"PROPER(\"hello wORLD\")", "C:\"Hello World\""},
    Case{"LEFT(\"abcdef\", 3)", "C:\"abc\""}, Case{"LEFT(\"ab\", 5)", "C:\"ab\""},
    Case{"LEFT(\"ab\", -1)", "C:\"\""}, Case{"RIGHT(\"abcdef\", 2)", "C:\"ef\""},
    Case{"SUBSTR(\"abcdef\", 2, 3)", "C:\"bcd\""}, Case{"SUBSTR(\"abcdef\", 4)", "C:\"def\""},
    Case{"SUBSTR(\"abc\", 10)", "C:\"\""}, Case{"SUBSTR(\"æøå\", 2, 1)", "C:\"ø\""},
    Case{"LEN(\"æøå\")", "N:3"}, Case{"LEN(\"\")", "N:0"},
    Case{"AT(\"b\", \"abcb\")", "N:2"}, Case{"AT(\"b\", \"abcb\", 2)", "N:4"},
    Case{"AT(\"z\", \"abc\")", "N:0"}, Case{"AT(\"ø\", \"æøå\")", "N:2"},
    Case{"ATC(\"B\", \"abc\")", "N:2"}, Case{"RAT(\"b\", \"abcb\")", "N:4"},
    Case{"RAT(\"b\", \"abcb\", 2)", "N:2"}, Case{"OCCURS(\"a\", \"banana\")", "N:3"},
    Case{"OCCURS(\"\", \"banana\")", "N:0"},
    Case{"STRTRAN(\"banana\", \"a\", \"o\")", "C:\"bonono\""},
    Case{"STRTRAN(\"banana\", \"a\")", "C:\"bnn\""},
    Case{"STRTRAN(\"banana\", \"a\", \"o\", 2)", "C:\"banono\""},
    Case{"STRTRAN(\"banana\", \"a\", \"o\", 2, 1)", "C:\"banona\""},
    Case{"STRTRAN(\"BaNaNa\", \"a\", \"o\", 1, -1, 1)", "C:\"BoNoNo\""},
    Case{"STUFF(\"abcdef\", 3, 2, \"XYZ\")", "C:\"abXYZef\""},
    Case{"STUFF(\"abc\", 2, 0, \"-\")", "C:\"a-bc\""},
    Case{"CHRTRAN(\"abcabc\", \"ac\", \"x\")", "C:\"xbxb\""},
    Case{"REPLICATE(\"ab\", 3)", "C:\"ababab\""}, Case{"REPLICATE(\"ab\", 0)", "C:\"\""},
    Case{"SPACE(3)", "C:\"   \""}, Case{"PADL(\"ab\", 4)", "C:\"  ab\""},
    Case{"PADR(\"ab\", 4, \"*\")", "C:\"ab**\""}, Case{"PADC(\"ab\", 5, \"-\")", "C:\"-ab--\""},
    Case{"PADL(\"abcdef\", 3)", "C:\"abc\""}, Case{"PADL(42, 5)", "C:\"   42\""},
    Case{"CHR(65)", "C:\"A\""}, Case{"ASC(\"A\")", "N:65"}, Case{"ASC(CHR(255))", "N:255"},
    Case{"ASC(\"\")", "N:0"}, Case{"ISALPHA(\"a1\")", "L:.T."}, Case{"ISALPHA(\"1a\")", "L:.F."},
    Case{"ISDIGIT(\"1a\")", "L:.T."}, Case{"ISUPPER(\"Ab\")", "L:.T."},
    Case{"ISLOWER(\"Ab\")", "L:.F."}, Case{"ISALPHA(\"\")", "L:.F."},
    Case{"LIKE(\"S*\", \"Smith\")", "L:.T."}, Case{"LIKE(\"S?ith\", \"Smith\")", "L:.T."},
    Case{"LIKE(\"s*\", \"Smith\")", "L:.F."}, Case{"LIKE(\"*th\", \"Smith   \")", "L:.T."},
    Case{"LIKE(\"*\", \"\")", "L:.T."}, Case{"GETWORDCOUNT(\" one  two three \")", "N:3"},
    Case{"GETWORDCOUNT(\"a,b,,c\", \",\")", "N:3"},
    Case{"GETWORDNUM(\"one two three\", 2)", "C:\"two\""},
    Case{"GETWORDNUM(\"one two\", 5)", "C:\"\""}, Case{"UPPER(.NULL.)", "X:C"},
    Case{"SUBS(\"abcdef\", 2, 2)", "C:\"bc\""}, Case{"ALLT(\" x \")", "C:\"x\""}));

// A number too wide for its field turns into asterisks instead of losing digits. In a TRANSFORM
// picture the separator stays where the picture has it, so "9,9999" gives 1,2345. With @L the
// minus sign uses one of the places, so -3 in 999 is -03, and with both L and Z a zero comes out
// blank.
INSTANTIATE_TEST_SUITE_P(Conversion, Evaluates, ::testing::Values(
    Case{"STR(42)", "C:\"        42\""}, Case{"STR(3.14159, 6, 2)", "C:\"  3.14\""},
    Case{"STR(123456, 3)", "C:\"***\""}, Case{"VAL(\"12.5abc\")", "N:12.5"},
    Case{"VAL(\"  -3\")", "N:-3"}, Case{"VAL(\"abc\")", "N:0"}, Case{"VAL(\"1.5E2\")", "N:150"},
    Case{"TRANSFORM(1234567, \"99,999,999\")", "C:\" 1,234,567\""},
    Case{"TRANSFORM(1234, \"999,999\")", "C:\"  1,234\""},
    Case{"TRANSFORM(1234567, \"999,999\")", "C:\"***,***\""},
    Case{"TRANSFORM(12345, \"9,9999\")", "C:\"1,2345\""},
    Case{"TRANSFORM(0, \"@Z 999\")", "C:\"   \""},
    Case{"TRANSFORM(7, \"@L 999\")", "C:\"007\""}, Case{"TRANSFORM(-3, \"@L 999\")", "C:\"-03\""},
    Case{"TRANSFORM(12, \"@L 9,999\")", "C:\"0,012\""},
    Case{"TRANSFORM(1.5, \"@L 999.99\")", "C:\"001.50\""},
    Case{"TRANSFORM(12345, \"@L 999\")", "C:\"***\""}, Case{"TRANSFORM(0, \"@LZ 999\")", "C:\"   \""}, Case{"TRANSFORM(\"abcd\", \"@! XX\")", "C:\"AB\""},
    Case{"TRANSFORM(\"abc\", \"@!\")", "C:\"ABC\""}, Case{"TRANSFORM(\"abcd\", \"!X!\")", "C:\"AbC\""},
    Case{"TRANSFORM(42)", "C:\"42\""}, Case{"TRANSFORM(.T.)", "C:\".T.\""},
    Case{"TRANSFORM({^2024-03-01})", "C:\"03/01/24\""}, Case{"TRANSFORM(.NULL.)", "C:\".NULL.\""},
    Case{"NTOM(12.345678)", "Y:12.3457"}, Case{"MTON($12.5)", "N:12.5"},
    Case{"EVALUATE(\"1 + 2\")", "N:3"}, Case{"EVALUATE(\"cText\")", "C:\"hello\""}));

// INT cuts towards zero while FLOOR goes down, and halves round away from zero, so -2.5 gives -3.
// INLIST(5, 1, .NULL.) is null because the unknown item might have been 5; a match among the items
// settles it, as in INLIST(2, 1, 2, 3).
INSTANTIATE_TEST_SUITE_P(Numeric, Evaluates, ::testing::Values(
    Case{"ABS(-3)", "N:3"}, Case{"INT(-3.7)", "N:-3"}, Case{"ROUND(2.345, 2)", "N:2.35"},
    // Decimals a double holds a hair low still round up, as they read.
    Case{"ROUND(1.005, 2)", "N:1.01"}, Case{"ROUND(-1.005, 2)", "N:-1.01"},
    Case{"ROUND(8.325, 2)", "N:8.33"}, Case{"ROUND(1.0049, 2)", "N:1"},
    Case{"ROUND(123456789012345678, 0)", "N:1.23456789012346e+17"},
    Case{"NTOM(1.00005)", "Y:1.0001"},
    Case{"ROUND(1234.5, -2)", "N:1200"}, Case{"ROUND(-2.5, 0)", "N:-3"}, Case{"MOD(-7, 3)", "N:2"},
    Case{"MOD(7, -3)", "N:-2"}, Case{"CEILING(1.2)", "N:2"}, Case{"FLOOR(-1.2)", "N:-2"},
    Case{"SQRT(16)", "N:4"}, Case{"EXP(0)", "N:1"}, Case{"LOG(1)", "N:0"}, Case{"LOG10(1000)", "N:3"},
    Case{"MAX(1, 5, 3)", "N:5"}, Case{"MIN(\"b\", \"a\")", "C:\"a\""},
    Case{"MAX({^2024-01-01}, {^2023-01-01})", "D:20240101"}, Case{"MAX(1, .NULL.)", "X:N"},
    Case{"SIGN(-4)", "N:-1"}, Case{"SIGN(0)", "N:0"}, Case{"ROUND(PI(), 4)", "N:3.1416"},
    Case{"RAND() >= 0 .AND. RAND() < 1", "L:.T."}, Case{"BETWEEN(5, 1, 10)", "L:.T."},
    Case{"BETWEEN(11, 1, 10)", "L:.F."}, Case{"BETWEEN(.NULL., 1, 10)", "X:L"},
    Case{"INLIST(2, 1, 2, 3)", "L:.T."}, Case{"INLIST(\"b\", \"a\", \"c\")", "L:.F."},
    Case{"INLIST(5, 1, .NULL.)", "X:L"}));

// IIF must evaluate just the branch it picks, or the 1/0 row would fail; a null condition picks
// the last argument. Null is not empty, and zero is empty but not blank. TYPE takes the expression
// as text and answers "U" where evaluating it would raise an error.
INSTANTIATE_TEST_SUITE_P(LogicAndNull, Evaluates, ::testing::Values(
    Case{"IIF(.T., 1, 2)", "N:1"}, Case{"IIF(.F., 1, 2)", "N:2"}, Case{"IIF(.NULL., 1, 2)", "N:2"},
    Case{"IIF(.T., 1, 1/0)", "N:1"}, Case{"NVL(.NULL., 5)", "N:5"}, Case{"NVL(3, 5)", "N:3"},
    Case{"ISNULL(.NULL.)", "L:.T."}, Case{"ISNULL(0)", "L:.F."}, Case{"EMPTY(\"  \")", "L:.T."},
    Case{"EMPTY(0)", "L:.T."}, Case{"EMPTY({})", "L:.T."}, Case{"EMPTY(.F.)", "L:.T."},
    Case{"EMPTY(\"a\")", "L:.F."}, Case{"EMPTY(.NULL.)", "L:.F."}, Case{"ISBLANK(\"\")", "L:.T."},
    Case{"ISBLANK(0)", "L:.F."}, Case{"ISBLANK({})", "L:.T."}, Case{"VARTYPE(1)", "C:\"N\""},
    Case{"VARTYPE(\"a\")", "C:\"C\""}, Case{"VARTYPE(.NULL.)", "C:\"X\""},
    Case{"VARTYPE(vNull, .T.)", "C:\"N\""}, Case{"VARTYPE($1)", "C:\"Y\""},
    Case{"VARTYPE({})", "C:\"D\""}, Case{"TYPE(\"1+1\")", "C:\"N\""},
    Case{"TYPE(\"nosuchvar\")", "C:\"U\""}, Case{"TYPE(\"name\")", "C:\"C\""},
    Case{"TYPE(\"1 +\")", "C:\"U\""}, Case{"TYPE(\"aList\", 1)", "C:\"A\""},
    Case{"TYPE(\"cText\", 1)", "C:\"U\""}));

// Names ignore case, and fields are taken from the current record of people unless an alias is
// given. The prefix m. or m-> means a memory variable. An array element that was not assigned is
// .F., as aList[1, 1] shows.
INSTANTIATE_TEST_SUITE_P(Names, Evaluates, ::testing::Values(
    Case{"name", "C:\"Smith     \""}, Case{"NAME", "C:\"Smith     \""},
    Case{"people.city", "C:\"Oslo    \""}, Case{"people->amount", "N:750"},
    Case{"orders.name", "C:\"Order7    \""}, Case{"orders->id + 1", "N:8"},
    Case{"nCount * 2", "N:6"}, Case{"m.nCount", "N:3"}, Case{"m->cText", "C:\"hello\""},
    Case{"aList(2, 3)", "C:\"last\""}, Case{"aList[2, 3]", "C:\"last\""},
    Case{"aList[1, 1]", "L:.F."}, Case{"aOne(2)", "N:42"}, Case{"aOne[2]", "N:42"},
    Case{"aList(6)", "C:\"last\""}, Case{"note", "X:C"}, Case{"ISNULL(note)", "L:.T."},
    Case{"born", "D:19800517"}, Case{"active", "L:.T."}));

// Without an argument these ask about the current area; with a number or an alias, about that one.
// SELECT(1) gives 3 because the fixture takes up areas 1 and 2, and an unknown alias gives 0 there
// instead of an error.
INSTANTIATE_TEST_SUITE_P(WorkAreaFunctions, Evaluates, ::testing::Values(
    Case{"RECNO()", "N:1"}, Case{"RECCOUNT()", "N:2"}, Case{"RECCOUNT(\"orders\")", "N:1"},
    Case{"RECCOUNT(2)", "N:1"}, Case{"DELETED()", "L:.F."}, Case{"EOF()", "L:.F."},
    Case{"BOF()", "L:.F."}, Case{"FOUND()", "L:.F."}, Case{"ALIAS()", "C:\"PEOPLE\""},
    Case{"ALIAS(2)", "C:\"ORDERS\""}, Case{"DBF()", "C:\"/data/people.dbf\""},
    Case{"FIELD(2)", "C:\"CITY\""}, Case{"FIELD(99)", "C:\"\""}, Case{"FIELD(1, \"orders\")", "C:\"ID\""},
    Case{"FCOUNT()", "N:6"}, Case{"FSIZE(\"name\")", "N:10"}, Case{"TAG(2)", "C:\"CITY\""},
    Case{"KEY(1)", "C:\"UPPER(name)\""}, Case{"KEY()", "C:\"UPPER(name)\""},
    Case{"ORDER()", "C:\"NAME\""}, Case{"TAGCOUNT()", "N:2"}, Case{"SELECT()", "N:1"},
    Case{"SELECT(\"orders\")", "N:2"}, Case{"SELECT(\"nosuch\")", "N:0"}, Case{"SELECT(1)", "N:3"},
    Case{"USED(\"orders\")", "L:.T."}, Case{"USED(\"nosuch\")", "L:.F."},
    Case{"FILTER()", "C:\"amount > 0\""}));

// The answers are the settings made in SetUp. The working directory differs between machines, so
// the last row looks at its final character alone, and uses == so that SET EXACT plays no part.
INSTANTIATE_TEST_SUITE_P(Environment, Evaluates, ::testing::Values(
    Case{"SET(\"EXACT\")", "C:\"OFF\""}, Case{"SET(\"exac\")", "C:\"OFF\""},
    Case{"SET(\"DATE\")", "C:\"AMERICAN\""}, Case{"SET(\"DECIMALS\")", "N:2"},
    Case{"SET(\"CENTURY\")", "C:\"OFF\""}, Case{"SET(\"POINT\")", "C:\".\""},
    Case{"FILE(\"\")", "L:.F."}, Case{"FILE(\"/no/such/file.dbf\")", "L:.F."},
    Case{"RIGHT(CURDIR(), 1) == \"/\"", "L:.T."}));

// A null argument gives a null of the type the function would have returned: LEN(.NULL.) is
// numeric and DTOS(.NULL.) is character. NVL and IIF are exceptions, since they exist to choose
// another value. These rows need note to be null in the first record.
INSTANTIATE_TEST_SUITE_P(NullArguments, Evaluates, ::testing::Values(
    Case{"LEN(.NULL.)", "X:N"}, Case{"DTOS(.NULL.)", "X:C"}, Case{"YEAR(.NULL.)", "X:N"},
    Case{"SUBSTR(.NULL., 1)", "X:C"}, Case{"STR(.NULL.)", "X:C"}, Case{"ABS(vNull)", "X:N"},
    Case{"CTOD(.NULL.)", "X:D"}, Case{"TTOC(.NULL.)", "X:C"}, Case{"GOMONTH(.NULL., 1)", "X:D"},
    Case{"AT(\"a\", .NULL.)", "X:N"}, Case{"LIKE(.NULL., \"a\")", "X:L"},
    Case{"PADL(note, 3)", "X:C"}, Case{"note = \"x\"", "X:L"}, Case{"note $ \"abc\"", "X:L"},
    Case{"NVL(note, \"none\")", "C:\"none\""}, Case{"-vNull", "X:N"},
    Case{"{^2024-01-01} + vNull", "X:D"}, Case{"{^2024-01-01} - .NULL.", "X:D"},
    Case{"IIF(ISNULL(note), \"n\", note)", "C:\"n\""}));

// Empty input gives a result of normal shape and not an error: DTOC({}) keeps its separators and
// TTOC({/:}, 1) is fourteen blanks. An empty date sorts before a real one, and subtracting with
// one gives 0.
INSTANTIATE_TEST_SUITE_P(EmptyValues, Evaluates, ::testing::Values(
    Case{"UPPER(\"\")", "C:\"\""}, Case{"ALLTRIM(\"   \")", "C:\"\""},
    Case{"DTOC({})", "C:\"  /  /  \""}, Case{"YEAR({})", "N:0"}, Case{"DOW({})", "N:0"},
    Case{"CMONTH({})", "C:\"\""}, Case{"TTOC({/:}, 1)", "C:\"              \""},
    Case{"HOUR({/:})", "N:0"}, Case{"{} = {}", "L:.T."}, Case{"{} < {^2024-01-01}", "L:.T."},
    Case{"{} - {^2024-01-01}", "N:0"}, Case{"\"\" = \"\"", "L:.T."},
    Case{"\"\" + \"\"", "C:\"\""}, Case{"SPACE(0)", "C:\"\""}, Case{"EMPTY(SPACE(5))", "L:.T."},
    Case{"STRTRAN(\"\", \"a\", \"b\")", "C:\"\""}, Case{"OCCURS(\"a\", \"\")", "N:0"},
    Case{"GETWORDCOUNT(\"\")", "N:0"}, Case{"VAL(\"\")", "N:0"}, Case{"CTOD(\"\")", "D:empty"},
    Case{"{^2024-03-01T14:30:00}", "T:20240301143000"}));

// ------------------------------------------------------------------ errors

struct ErrorCase {
  const char* expr;
  int number;
  // Compared in full, so the way a name is written counts: variables and aliases are quoted in
  // upper case, the program file name in lower case.
  const char* message;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.expr; }

class Fails : public ExprFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Fails, WithNumberAndMessage) {
  auto r = evaluateExpression(GetParam().expr, ctx);
  // Must stop the test, since the checks below ask for the status of a failure. The streamed value
  // is worked out only when the assertion fails, that is, when there is a value to show.
  ASSERT_FALSE(r.isOk()) << show(r.value());
  EXPECT_EQ(r.status().number(), GetParam().number);
  EXPECT_EQ(r.status().message(), GetParam().message);
}

// Overflow is tested at several limits. 1E400 exceeds a double. Currency with four decimals ends
// just above 922337203685477, so $922337203685478 is the first whole amount too large, and
// $900000000000000 * 2 passes the limit in the result. An impossible date is an error in a literal
// or DATE(), though CTOD turns it into an empty date. The .AND. chain shows that a last operand of
// the wrong type is still found after true ones.
INSTANTIATE_TEST_SUITE_P(Errors, Fails, ::testing::Values(
    ErrorCase{"", 10, "Syntax error."}, ErrorCase{"1 +", 10, "Syntax error."},
    ErrorCase{"(1 + 2", 10, "Syntax error."}, ErrorCase{"1 2", 10, "Syntax error."},
    ErrorCase{"\"open", 10, "Syntax error."}, ErrorCase{"@", 10, "Syntax error."},
    ErrorCase{"UPPER(\"a\"", 1300, "Function name is missing )."},
    ErrorCase{"nosuch + 1", 12, "Variable 'NOSUCH' is not found."},
    ErrorCase{"people.nosuch", 12, "Variable 'NOSUCH' is not found."},
    ErrorCase{"ghost.name", 13, "Alias 'GHOST' is not found."},
    ErrorCase{"1 + \"a\"", 107, "Operator/operand type mismatch."},
    ErrorCase{"name > 5", 107, "Operator/operand type mismatch."},
    ErrorCase{"amount .AND. .T.", 107, "Operator/operand type mismatch."},
    ErrorCase{"-\"a\"", 107, "Operator/operand type mismatch."},
    ErrorCase{"cText * 2", 107, "Operator/operand type mismatch."},
    ErrorCase{"{^2024-01-01} + {^2024-01-02}", 107, "Operator/operand type mismatch."},
    ErrorCase{"1 / 0", 1307, "Division by zero."}, ErrorCase{"5 % 0", 1307, "Division by zero."},
    ErrorCase{"MOD(5, 0)", 1307, "Division by zero."},
    ErrorCase{"10 ^ 400", 39, "Numeric overflow. Data was lost."},
    ErrorCase{"EXP(1000)", 39, "Numeric overflow. Data was lost."},
    ErrorCase{"UPPER(1)", 11, "Function argument value, type, or count is invalid."},
    ErrorCase{"SQRT(-1)", 11, "Function argument value, type, or count is invalid."},
    ErrorCase{"CHR(300)", 11, "Function argument value, type, or count is invalid."},
    ErrorCase{"AT(\"a\", \"b\", 0)", 11, "Function argument value, type, or count is invalid."},
    ErrorCase{"SET(\"NOSUCH\")", 11, "Function argument value, type, or count is invalid."},
    ErrorCase{"LEFT(\"a\")", 1229, "Too few arguments."},
    ErrorCase{"UPPER(\"a\", \"b\")", 1230, "Too many arguments."},
    ErrorCase{"NOSUCHFUNC(1)", 1, "File 'nosuchfunc.prg' does not exist."},
    ErrorCase{"aList(3, 1)", 31, "Invalid subscript reference."},
    ErrorCase{"aList(0)", 31, "Invalid subscript reference."},
    ErrorCase{"aList(\"x\")", 31, "Invalid subscript reference."},
    ErrorCase{"cText[1]", 176, "'CTEXT' is not an array."},
    ErrorCase{"REPLICATE(\"abcd\", 10000000)", 1903, "String is too long to fit."},
    ErrorCase{"SPACE(1E12)", 1903, "String is too long to fit."},
    ErrorCase{"{^2024-02-30}", 2034, "Date/Datetime evaluated to an invalid value."},
    ErrorCase{"{^9999-12-31} + 1", 2034, "Date/Datetime evaluated to an invalid value."},
    ErrorCase{"DATE(2023, 2, 29)", 2034, "Date/Datetime evaluated to an invalid value."},
    ErrorCase{"EVALUATE(\"1 +\")", 10, "Syntax error."},
    ErrorCase{"RECNO(\"ghost\")", 13, "Alias 'GHOST' is not found."},
    ErrorCase{"NTOM(1E305)", 39, "Numeric overflow. Data was lost."},
    ErrorCase{"1E400", 39, "Numeric overflow. Data was lost."},
    ErrorCase{"$922337203685478", 39, "Numeric overflow. Data was lost."},
    ErrorCase{"$900000000000000 * 2", 39, "Numeric overflow. Data was lost."},
    ErrorCase{"NTOM(1E16)", 39, "Numeric overflow. Data was lost."},
    ErrorCase{"VAL(\"-1E400\")", 39, "Numeric overflow. Data was lost."},
    ErrorCase{".T. .AND. 1 = 1 .AND. nCount", 107, "Operator/operand type mismatch."},
    ErrorCase{"IIF(1, 2, 3)", 11, "Function argument value, type, or count is invalid."}));

// ------------------------------------------------------------------ settings

TEST_F(ExprFixture, EqualsFollowsExactOffUpToTheRightSide) {
  // With EXACT off the comparison ends where the right side ends, so swapping the sides can change
  // the answer: "abc" = "ab" is true and "ab" = "abc" false. An empty right side matches any text.
  // <> is the opposite of =, so "abc" <> "ab" is false, while == does not accept a prefix.
  Environment::current().exact = false;
  EXPECT_EQ(eval("\"abc\" = \"abc\""), "L:.T.");
  EXPECT_EQ(eval("\"ab\" = \"abc\""), "L:.F.");
  EXPECT_EQ(eval("\"abc\" = \"ab\""), "L:.T.");
  EXPECT_EQ(eval("\"abc\" = \"ab \""), "L:.F.");
  EXPECT_EQ(eval("\"ab\" = \"ab \""), "L:.F.");
  EXPECT_EQ(eval("\"ab \" = \"ab\""), "L:.T.");
  EXPECT_EQ(eval("\"abc\" = \"\""), "L:.T.");
  EXPECT_EQ(eval("\"abc\" == \"ab\""), "L:.F.");
  EXPECT_EQ(eval("\"abc\" <> \"ab\""), "L:.F.");
  EXPECT_EQ(eval("city = \"Oslo\""), "L:.T.");
  EXPECT_EQ(eval("city = \"Os\""), "L:.T.");
}

TEST_F(ExprFixture, EqualsIgnoresTrailingBlanksWhenExactOn) {
  // With EXACT on the shorter side counts as padded with blanks, so "ab" and "ab " are equal and
  // neither is less than the other. == still sees the difference in length.
  Environment::current().exact = true;
  EXPECT_EQ(eval("\"abc\" = \"ab\""), "L:.F.");
  EXPECT_EQ(eval("\"ab\" = \"ab \""), "L:.T.");
  EXPECT_EQ(eval("\"ab \" = \"ab\""), "L:.T.");
  EXPECT_EQ(eval("city = \"Oslo\""), "L:.T.");
  EXPECT_EQ(eval("city = \"Os\""), "L:.F.");
  EXPECT_EQ(eval("\"ab \" == \"ab\""), "L:.F.");
  EXPECT_EQ(eval("\"ab\" < \"ab \""), "L:.F.");
}

TEST_F(ExprFixture, CompiledFilterFollowsLaterChangeOfExact) {
  // Compiled once, then evaluated under both settings. If EXACT were fixed at compile time, one of
  // the two checks below would fail.
  auto filter = compileExpression("\"abc\" = \"ab\"", ctx);
  ASSERT_TRUE(filter.isOk());
  Environment::current().exact = false;
  EXPECT_TRUE(filter->evaluateCondition(ctx).value());
  Environment::current().exact = true;
  EXPECT_FALSE(filter->evaluateCondition(ctx).value());
}

TEST_F(ExprFixture, SqlComparisonFollowsAnsi) {
  CompileOptions sql;
  // Chosen at compile time, unlike ANSI, which is switched below between evaluations of the same
  // compiled expressions.
  sql.sqlComparison = true;
  auto shortRight = compileExpression("\"abc\" = \"ab\"", ctx, sql);
  auto shortLeft = compileExpression("\"ab\" = \"abc\"", ctx, sql);
  auto padded = compileExpression("\"ab\" = \"ab  \"", ctx, sql);
  ASSERT_TRUE(shortRight && shortLeft && padded);
  // With ANSI off the texts are compared up to the length of the shorter one, so a prefix matches
  // from either side. This differs from = with EXACT off, where a short left side does not match.
  Environment::current().ansi = false;
  EXPECT_TRUE(shortRight->evaluateCondition(ctx).value());
  EXPECT_TRUE(shortLeft->evaluateCondition(ctx).value());
  // With ANSI on the shorter text is padded with blanks: "abc" and "ab" now differ, while "ab" and
  // "ab  " remain equal.
  Environment::current().ansi = true;
  EXPECT_FALSE(shortRight->evaluateCondition(ctx).value());
  EXPECT_FALSE(shortLeft->evaluateCondition(ctx).value());
  EXPECT_TRUE(padded->evaluateCondition(ctx).value());
}

// A text field against a constant is compared by a path worked out when
// compiling; it must agree with the general comparison (the same field with
// "" appended) under every rule, on both rows, alone, in a conjunction, in an
// .OR. and when evaluated as a value.
TEST_F(ExprFixture, FieldAgainstConstantAgreesWithGeneralComparison) {
  // City is 8 characters wide, so these fall on both sides of that width: shorter, exactly 8, and
  // longer with either blanks or a letter beyond the field. "Oslp" differs in the last letter to
  // test ordering, and the Bergen texts do for the second row what the Oslo ones do for the first.
  const char* constants[] = {"\"Oslo\"", "\"Oslo    \"", "\"Oslo      \"", "\"Os\"",
                             "\"Oslo    x\"", "\"\"", "\"OSLO\"", "\"Oslp\"", "\"Bergen  \"",
                             "\"Bergen\"", "\"Oslo   \"", "\"Oslo  x\"", "\"Bergen x\""};
  const char* ops[] = {"=", "==", "<>", "<", ">="};
  struct Rule {
    bool sql, exact, ansi;
  };
  // EXACT is varied with the ordinary comparison and ANSI with the SQL one, matching the settings
  // tested for those two modes above.
  const Rule rules[] = {{false, false, false}, {false, true, false}, {true, false, false},
                        {true, false, true}};
  for (const Rule& rule : rules) {
    Environment::current().exact = rule.exact;
    Environment::current().ansi = rule.ansi;
    CompileOptions options;
    options.sqlComparison = rule.sql;
    for (const char* op : ops) {
      for (const char* c : constants) {
        std::string fast = std::string("city ") + op + " " + c;
        // Appending an empty text leaves the value and its blanks as they are, but the left side
        // is no longer a bare field, so the shortcut cannot apply.
        std::string general = std::string("city + \"\" ") + op + " " + c;
        SCOPED_TRACE(fast + (rule.sql ? " sql" : "") + (rule.exact ? " exact" : "") +
                     (rule.ansi ? " ansi" : ""));
        auto f = compileExpression(fast, ctx, options);
        // Amount is 750 and 120.5 in the two rows, so the added condition here is true and the
        // .OR. one below is false. Neither can change the answer, which must equal that of the
        // comparison alone.
        auto conj = compileExpression(fast + " .AND. amount > 0", ctx, options);
        auto either = compileExpression(fast + " .OR. amount < 0", ctx, options);
        auto g = compileExpression(general, ctx, options);
        ASSERT_TRUE(f && conj && either && g);
        for (std::size_t row = 0; row < 2; ++row) {
          // Moves the fake table to another record without compiling again; the expressions must
          // read the field when evaluated. Rows count from 0 here, while RECNO() counts from 1.
          areas.tables[0].current = row;
          bool want = g->evaluateCondition(ctx).value();
          EXPECT_EQ(f->evaluateCondition(ctx).value(), want);
          EXPECT_EQ(conj->evaluateCondition(ctx).value(), want);
          EXPECT_EQ(either->evaluateCondition(ctx).value(), want);
          // Evaluating as a value is a separate call from evaluating as a condition, so it is
          // checked on its own.
          EXPECT_EQ(show(f->evaluate(ctx).value()), want ? "L:.T." : "L:.F.");
        }
      }
    }
  }
}

struct DateFormatCase {
  DateFormat format;
  bool century;
  // The expected DTOC text for 9 March 2024. Day and month are both below 13, so reading them in
  // the wrong order would give another valid date and not merely an empty one.
  const char* dtoc;
};
void PrintTo(const DateFormatCase& c, std::ostream* os) { *os << c.dtoc; }
class DateFormats : public ExprFixture, public ::testing::WithParamInterface<DateFormatCase> {};

TEST_P(DateFormats, DtocAndCtodRoundTrip) {
  // The settings must be in place before the calls below, since both DTOC and CTOD follow them.
  Environment::current().dateFormat = GetParam().format;
  Environment::current().century = GetParam().century;
  EXPECT_EQ(eval("DTOC({^2024-03-09})"), std::string("C:\"") + GetParam().dtoc + "\"");
  // Holds for two-digit years as well: "24" must come back as 2024, so the format and the century
  // rule have to agree in both directions.
  EXPECT_EQ(eval("CTOD(DTOC({^2024-03-09}))"), "D:20240309");
  EXPECT_EQ(eval("DTOS({^2024-03-09})"), "C:\"20240309\"");  // whatever the format
  // The form with a caret has a fixed order of year, month and day, and the TTOC style used in the
  // next check is equally independent of the date setting.
  EXPECT_EQ(eval("CTOD(\"^2024-03-09\")"), "D:20240309");
  EXPECT_EQ(eval("CTOT(TTOC({^2024-03-09 14:30:15}, 3))"), "T:20240309143015");
}

INSTANTIATE_TEST_SUITE_P(All, DateFormats, ::testing::Values(
    DateFormatCase{DateFormat::American, false, "03/09/24"},
    DateFormatCase{DateFormat::American, true, "03/09/2024"},
    DateFormatCase{DateFormat::Ansi, false, "24.03.09"},
    DateFormatCase{DateFormat::British, true, "09/03/2024"},
    DateFormatCase{DateFormat::French, false, "09/03/24"},
    DateFormatCase{DateFormat::German, true, "09.03.2024"},
    DateFormatCase{DateFormat::Italian, false, "09-03-24"},
    DateFormatCase{DateFormat::Japan, true, "2024/03/09"},
    DateFormatCase{DateFormat::Usa, false, "03-09-24"},
    DateFormatCase{DateFormat::Mdy, false, "03/09/24"},
    DateFormatCase{DateFormat::Dmy, false, "09/03/24"},
    DateFormatCase{DateFormat::Ymd, true, "2024/03/09"}));

TEST_F(ExprFixture, NumbersFollowPointAndSeparator) {
  // The comma in a TRANSFORM picture stands for whichever separator is set, so the picture is
  // unchanged and the result has dots. STR writes the decimal point from the setting and VAL reads
  // it back.
  Environment::current().point = ',';
  Environment::current().separator = '.';
  EXPECT_EQ(eval("TRANSFORM(1234567, \"99,999,999\")"), "C:\" 1.234.567\"");
  EXPECT_EQ(eval("STR(3.5, 5, 2)"), "C:\" 3,50\"");
  EXPECT_EQ(eval("VAL(\"3,5\")"), "N:3.5");
}

// A Qt program runs under the user's locale, whose decimal point may be a
// comma; number literals and VAL() used to read "1.25" as 1 there.
TEST_F(ExprFixture, NumbersReadAlikeUnderACommaLocale) {
  // Copied into a string because the pointer from setlocale may no longer be valid after the next
  // call to it.
  std::string before = std::setlocale(LC_NUMERIC, nullptr);
  bool found = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "nb_NO.UTF-8", "fr_FR.UTF-8"}) {
    // setlocale returns null and leaves the locale as it was when a name is not installed, so
    // trying several is harmless, and a skip below has nothing to restore.
    if (std::setlocale(LC_NUMERIC, name)) {
      found = true;
      break;
    }
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  std::string literal = eval("1.25 * 2");
  std::string val = eval("VAL(\"2.5E1\")");
  std::string rounded = eval("ROUND(1.005, 2)");
  // The locale belongs to the whole process, so leaving it changed would carry over into the tests
  // that run afterwards.
  std::setlocale(LC_NUMERIC, before.c_str());
  EXPECT_EQ(literal, "N:2.5");
  EXPECT_EQ(val, "N:25");
  EXPECT_EQ(rounded, "N:1.01");
}

TEST_F(ExprFixture, TwoDigitYearsFollowTheRollover) {
  // Two-digit years from the rollover up belong to the 1900s and those below to the 2000s: with
  // 60, 61 becomes 1961 and 59 becomes 2059. Date literals follow the same rule.
  Environment::current().rolloverYear = 60;
  EXPECT_EQ(eval("CTOD(\"03/01/59\")"), "D:20590301");
  EXPECT_EQ(eval("CTOD(\"03/01/61\")"), "D:19610301");
  EXPECT_EQ(eval("{03/01/61}"), "D:19610301");
  // Makes DTOC write four digits, so the next check can show that a year given in full, 1861, is
  // kept and not moved by the rollover.
  Environment::current().century = true;
  EXPECT_EQ(eval("DTOC(CTOD(\"03/01/1861\"))"), "C:\"03/01/1861\"");
}

TEST_F(ExprFixture, TimeFollowsHoursAndSeconds) {
  // With 24 hours the AM/PM mark goes away, and without seconds the 15 is left out, not rounded
  // into the minutes.
  Environment::current().hours = 24;
  Environment::current().seconds = false;
  EXPECT_EQ(eval("TTOC({^2024-03-01 14:30:15})"), "C:\"03/01/24 14:30\"");
}

}  // namespace
}  // namespace tabula::expr
