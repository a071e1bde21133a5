// The spreadsheet reader's own pass (xls_direct.h): date serials converted
// from the cell's number, and every workbook it reads giving the same rows
// FreeXL gives.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tabula/transfer/xls_direct.h"
#include "transfer_fixture.h"
#include "workbook_builder.h"

namespace tabula::transfer::testing {
namespace {

using detail::SerialKind;

std::string serialText(double serial, SerialKind kind, bool system1904 = false) {
  std::string out;
  detail::appendSerialText(out, serial, kind, system1904);
  return out;
}

struct SerialCase {
  double serial;
  SerialKind kind;
  bool system1904;
  const char* text;
};

TEST(XlsSerials, DaysAndTimesOfBothDateSystems) {
  const SerialCase cases[] = {
      // The 1900 system counts a 1900-02-29 (serial 60) the calendar has not.
      {1, SerialKind::Date, false, "1900-01-01"},
      {59, SerialKind::Date, false, "1900-02-28"},
      {60, SerialKind::Date, false, "1900-02-29"},
      {60.5, SerialKind::DateTime, false, "1900-02-29 12:00:00"},
      {61, SerialKind::Date, false, "1900-03-01"},
      {367, SerialKind::Date, false, "1901-01-01"},
      // Serial 0 (a bare time) and below read as the first day.
      {0, SerialKind::Date, false, "1900-01-01"},
      {0.25, SerialKind::DateTime, false, "1900-01-01 06:00:00"},
      {-3, SerialKind::Date, false, "1900-01-01"},
      // Centuries are no leap years past 1900 itself.
      {73110, SerialKind::Date, false, "2100-03-01"},
      {2958465, SerialKind::Date, false, "9999-12-31"},
      // Fractions: to the nearest second, the date part of the day begun.
      {45000.1, SerialKind::DateTime, false, "2023-03-15 02:24:00"},
      {45000 + 1.0 / 3, SerialKind::DateTime, false, "2023-03-15 08:00:00"},
      {45000 + 43199.6 / 86400, SerialKind::DateTime, false, "2023-03-15 12:00:00"},
      {45000.9999999, SerialKind::Date, false, "2023-03-15"},
      {45000.9999999, SerialKind::DateTime, false, "2023-03-16 00:00:00"},
      {0.999999, SerialKind::Time, false, "00:00:00"},
      {45000.7, SerialKind::Time, false, "16:48:00"},
      {59.99, SerialKind::Time, false, "23:45:36"},
      // The 1904 system: serial 0 is 1904-01-01.
      {0, SerialKind::Date, true, "1904-01-01"},
      {59, SerialKind::Date, true, "1904-02-29"},
      {36526, SerialKind::Date, true, "2004-01-02"},
      {1.5, SerialKind::DateTime, true, "1904-01-02 12:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serialText(c.serial, c.kind, c.system1904), c.text)
        << c.serial << (c.system1904 ? " (1904)" : "");
}

class XlsReader : public ScratchDir {
 protected:
  // Reads `file` both ways into `fields` and expects the same rows, and that
  // the own pass did read it.
  void expectSameBothWays(const std::vector<FieldSpec>& fields, const std::string& file) {
    auto direct = detail::readXlsDirect(fields, file);
    ASSERT_TRUE(direct.has_value()) << "the workbook went to the library";
    auto library = detail::readXlsThroughLibrary(fields, file);
    ASSERT_EQ(direct->isOk(), library.isOk())
        << (direct->isOk() ? library.status().message() : direct->status().message());
    if (!library) {
      EXPECT_EQ(direct->status().message(), library.status().message());
      return;
    }
    ASSERT_EQ((*direct)->size(), library->size());
    for (std::size_t r = 0; r < library->size(); ++r)
      for (std::size_t c = 0; c < fields.size(); ++c)
        EXPECT_TRUE(sameValue((**direct)[r][c], (*library)[r][c])) << "row " << r << " field " << c;
  }
};

// The serials FreeXL reads right (1900-01-01 to 2100-02-28, whole days and
// fractions), under built-in and custom date formats, as text, dates and
// datetimes; RK cells too.
TEST_F(XlsReader, DateCellsReadAsTheLibraryReadsThem) {
  WorkbookBuilder97 b;
  std::vector<unsigned> xfs;
  for (unsigned f : {14u, 15u, 17u, 18u, 20u, 21u, 22u, 45u, 46u, 47u})
    xfs.push_back(b.addXf(f));
  for (const char* code : {"yyyy\\-mm\\-dd", "yyyy\\-mm\\-dd\\ hh:mm:ss", "dd/mm/yyyy", "hh:mm",
                           "d mmm yyyy h:mm", "[h]:mm:ss"})
    xfs.push_back(b.addXf(b.addFormat(code)));
  const double serials[] = {1,       2,        59,       59.99,         61,       61.5,
                            366,     367,      1462,     36526,         45000.5,  45000.1,
                            45000.7, 73049.25, 73050,    45000 + 1.0 / 3, 2.000011574, 12345.678};
  unsigned row = 0;
  for (unsigned xf : xfs) {
    for (double s : serials) {
      b.number(row, 0, xf, s);
      b.number(row, 1, xf, s);
      b.number(row, 2, xf, s);
      ++row;
    }
    b.rkInteger(row, 0, xf, 45000);
    b.rkInteger(row, 1, xf, 4500025, true);
    b.rkInteger(row, 2, xf, 36526);
    ++row;
  }
  ASSERT_TRUE(b.save(path("dates.xls")));
  expectSameBothWays({{"A", 'C', 30, 0, false}, {"B", 'T', 8, 0, false}, {"C", 'C', 30, 0, false}},
                     path("dates.xls"));
}

TEST_F(XlsReader, NumbersAndTextsUnderNumberFormatsReadAsTheLibraryReadsThem) {
  WorkbookBuilder97 b;
  std::vector<unsigned> xfs;
  for (unsigned f : {0u, 1u, 2u, 4u, 10u, 11u, 37u, 44u, 49u}) xfs.push_back(b.addXf(f));
  for (const char* code : {"0.00", "#,##0.00 \"EUR\"", "\"day\" 0", "[Red]0.00", "0.00E+00",
                           "0.00\\ \"m\""})
    xfs.push_back(b.addXf(b.addFormat(code)));
  b.text(0, 0, "A");
  b.text(0, 1, "B");
  unsigned row = 1;
  for (unsigned xf : xfs) {
    b.number(row, 0, xf, 45000.25);
    b.rkInteger(row, 1, xf, -12345, true);
    ++row;
    b.rkInteger(row, 0, xf, 7);
    b.number(row, 1, xf, -1e-300);
    ++row;
  }
  b.text(row, 0, "caf\xE9");
  b.text(row, 1, "12.5");
  ASSERT_TRUE(b.save(path("numbers.xls")));
  expectSameBothWays({{"A", 'C', 20, 0, false}, {"B", 'C', 20, 0, false}}, path("numbers.xls"));
  expectSameBothWays({{"A", 'N', 12, 2, true}, {"B", 'B', 8, 0, true}}, path("numbers.xls"));
}

// A format whose reading is not known with certainty goes to the library.
TEST_F(XlsReader, AnUnknownDateFormatGoesToTheLibrary) {
  WorkbookBuilder97 b;
  b.number(0, 0, b.addXf(b.addFormat("yy.m.d")), 45000);
  ASSERT_TRUE(b.save(path("odd.xls")));
  EXPECT_FALSE(detail::readXlsDirect({{"A", 'C', 20, 0, false}}, path("odd.xls")).has_value());
  auto rows = readXls({{"A", 'C', 20, 0, false}}, path("odd.xls"));
  ASSERT_TRUE(rows) << rows.status().message();
  EXPECT_EQ((*rows)[0][0].text(), "2023-03-15");
}

// What the writer writes, in both workbook formats and over several sheets.
TEST_F(XlsReader, WrittenWorkbooksReadAsTheLibraryReadsThem) {
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 30, 0, true},  {"AMOUNT", 'N', 12, 2, true},
                                         {"BORN", 'D', 8, 0, true},   {"STAMP", 'T', 8, 0, true},
                                         {"OK", 'L', 1, 0, true},     {"NOTE", 'M', 4, 0, true}};
  // Excel 5.0 for the Western texts; Excel 97 over two sheets for the Greek.
  for (auto [name, count] : {std::pair{"Western", 100}, std::pair{"\xCE\xA9 Greek", 65600}}) {
    MemoryRows source(fields);
    for (int i = 0; i < count; ++i)
      source.add({Value::character(fmt::format("{} {}", name, i)), Value::number(i / 100.0),
                  Value::date(Date{jdn(1950, 1, 1) + i % 50000}),
                  Value::dateTime(DateTime{jdn(2000, 1, 1) + i % 36000, (i * 7919) % 86400000}),
                  Value::logical(i % 2 == 0),
                  i % 3 ? Value::null(ValueType::Character) : Value::character("\xE2\x82\xAC")});
    ASSERT_TRUE(writeXls(source, path("w.xls")));
    expectSameBothWays(fields, path("w.xls"));
  }
}

// FreeXL counts every fourth year a leap year: past 2100-02-28 its dates
// drift (and a datetime on its 2100-02-29 fails); the own pass reads them.
TEST_F(XlsReader, DatesPast2100ComeBackAsWritten) {
  const std::vector<FieldSpec> fields = {{"D", 'D', 8, 0, false}, {"T", 'T', 8, 0, false}};
  MemoryRows source(fields);
  const std::pair<Date, DateTime> values[] = {
      {Date{jdn(2100, 3, 1)}, DateTime{jdn(2100, 2, 28), 86399000}},
      {Date{jdn(2400, 2, 29)}, DateTime{jdn(2200, 3, 1), 3600000}},
      {Date{jdn(9999, 12, 31)}, DateTime{jdn(9999, 12, 31), 86399000}}};
  for (const auto& [d, t] : values) source.add({Value::date(d), Value::dateTime(t)});
  ASSERT_TRUE(writeXls(source, path("future.xls")));
  MemoryRows back(fields);
  ASSERT_TRUE(appendFrom(back, path("future.xls"), FileType::Xls));
  ASSERT_EQ(back.rows().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(sameValue(back.rows()[i][0], Value::date(values[i].first))) << i;
    EXPECT_TRUE(sameValue(back.rows()[i][1], Value::dateTime(values[i].second))) << i;
  }
}

}  // namespace
}  // namespace tabula::transfer::testing
