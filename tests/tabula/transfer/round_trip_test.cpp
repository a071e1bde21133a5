// Every format written and read back through our own reader: every field
// type, nulls, texts with separators, quotes, line breaks and letters beyond
// ASCII must come back equal (except what a format cannot hold, listed per
// format below).

#include <gtest/gtest.h>

#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

// Copies four rows covering eleven field types to each format through copyTo, reads the file back
// through appendFrom into an empty MemoryRows with the same fields, and compares value by value.
// The rows from sampleRows follow the field order of allTypes, so a change to one needs the same
// change in the other. Where a format cannot keep a value, RoundTrip::expected replaces the source
// value with what should come back instead. A second test does the same trip with no rows.
std::vector<FieldSpec> allTypes() {
  return {
      {"NAME", 'C', 30, 0, true},  {"NOTE", 'M', 4, 0, true},   {"AMOUNT", 'N', 12, 2, true},
      {"RATIO", 'B', 8, 0, false}, {"COUNT", 'I', 4, 0, false}, {"PRICE", 'Y', 8, 4, false},
      {"BORN", 'D', 8, 0, true},   {"STAMP", 'T', 8, 0, true},  {"OK", 'L', 1, 0, true},
      {"RAW", 'Q', 6, 0, true},    {"CODE", 'V', 10, 0, false},
  };
}

Value text(const char* s) { return Value::character(s); }
Value num(double v) { return Value::number(v); }
Value date(int y, int m, int d) { return Value::date(Date{jdn(y, m, d)}); }
// The time part is kept in milliseconds since midnight: 13:45:07 is ((13 * 60 + 45) * 60 + 7) *
// 1000 = 49507000.
Value stamp(int y, int mo, int d, int h, int mi, int s) {
  return Value::dateTime(DateTime{jdn(y, mo, d), ((h * 60 + mi) * 60 + s) * 1000});
}

MemoryRows sampleRows() {
  MemoryRows rows(allTypes());
  // The binary value starts with a zero byte, so its length is passed explicitly; without it the
  // string would end up empty.
  rows.add({text("Smith, John"), text("line one\r\nline two \"quoted\"\nthree"), num(1234.56),
            num(0.1), num(42), num(12.3456), date(2024, 2, 29), stamp(2024, 2, 29, 13, 45, 7),
            Value::logical(true), Value::binary(std::string("\x00\xFF\x10", 3)), text("A;B")});
  rows.add({text("Zo\xC3\xAB \xC3\x86r\xC3\xB8sk\xC3\xB8 \xE2\x80\x94 \"x\""),
            text("\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE6\xBC\xA2\xE5\xAD\x97"),
            num(-0.01), num(-1e-300), num(-2147483648.0), num(-12345678.1234),
            date(1899, 12, 31), stamp(1900, 1, 1, 0, 0, 0), Value::logical(false),
            Value::binary(""), text("\xC3\xA9t\xC3\xA9")});
  // Nulls go only into the fields allTypes marks as nullable; the others hold zero or an empty
  // text.
  rows.add({Value::null(ValueType::Character), Value::null(ValueType::Character),
            Value::null(ValueType::Numeric), num(0), num(0), num(0), Value::null(ValueType::Date),
            Value::null(ValueType::DateTime), Value::null(ValueType::Logical),
            Value::null(ValueType::Binary), text("")});
  // Values at the edge of their types, such as the largest 32-bit integer, and a leading blank
  // that must not be trimmed. The empty date and datetime sit in nullable fields, where some
  // formats turn them into nulls.
  rows.add({text(" lead, \"\""), text(""), num(99999999.99), num(1.5e300), num(2147483647.0),
            num(922337203685.4775), Value::date(Date{}), Value::dateTime(DateTime{}),
            Value::logical(true), Value::binary("\x7F"), text("x")});
  return rows;
}

struct Case {
  const char* name;
  FileType type;
};

class RoundTrip : public ScratchDir, public ::testing::WithParamInterface<Case> {
 protected:
  // What the format gives back for `v` in field `f`, where it cannot keep it.
  Value expected(const Value& v, const FieldSpec& f) const {
    FileType t = GetParam().type;
    bool blank = v.type() == ValueType::Character && v.text().empty();
    bool emptyDate = (v.type() == ValueType::Date && v.dateValue().isEmpty()) ||
                     (v.type() == ValueType::DateTime && v.dateTimeValue().isEmpty());
    // Fixed-width text has no mark for null, so whatever is written as blanks comes back as null
    // in a nullable field. CODE is not nullable, so its empty text in the third row falls through
    // and is expected unchanged.
    if (t == FileType::Txt) {
      if (f.type == 'M') return Value::null(ValueType::Character);  // not written
      // All blanks reads as the field's blank: null where the field may be null.
      if ((blank || emptyDate || (v.type() == ValueType::Binary && v.bytes().empty())) &&
          f.nullable)
        return Value::null();
    }
    // An empty text or date cannot be told from a null in a spreadsheet, but a field that cannot
    // be null still gives its own blank.
    if (t == FileType::Xls && (blank || emptyDate) && f.nullable) return Value::null();
    if (t == FileType::Xls && v.type() == ValueType::Binary && v.bytes().empty())
      return Value::null();
    // Unlike the two formats above, these keep an empty text apart from a null; of the blanks,
    // just empty dates change.
    if ((t == FileType::Xml || t == FileType::XmlXsd || t == FileType::Csv) && emptyDate &&
        f.nullable)
      return Value::null();
    return v;
  }
};

TEST_P(RoundTrip, EveryFieldTypeComesBackEqual) {
  MemoryRows source = sampleRows();
  std::string file = path(std::string("out.") + extensionOf(GetParam().type));
  auto copied = copyTo(source, file, GetParam().type);
  ASSERT_TRUE(copied) << copied.status().message();
  EXPECT_EQ(copied->rows, 4);

  MemoryRows back(allTypes());
  auto appended = appendFrom(back, file, GetParam().type);
  ASSERT_TRUE(appended) << appended.status().message();
  // Stops the test here on a wrong count, since the loops below index four rows.
  ASSERT_EQ(appended->rows, 4);
  ASSERT_EQ(back.rows().size(), 4u);
  // Binding the returned temporary to a const reference keeps it alive until the end of the test.
  const auto& fields = allTypes();
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < fields.size(); ++c)
      EXPECT_TRUE(sameValue(back.rows()[r][c], expected(source.rows()[r][c], fields[c])))
          << "row " << r + 1 << " field " << fields[c].name;
  // Nothing but the target is left in the directory.
  EXPECT_EQ(files(), std::vector<std::string>{std::filesystem::path(file).filename().string()});
}

// A file without rows must still be readable, and a header or schema in it must not be counted as
// a row.
TEST_P(RoundTrip, NoRowsWritesAValidEmptyFile) {
  MemoryRows source(allTypes());
  std::string file = path(std::string("empty.") + extensionOf(GetParam().type));
  auto copied = copyTo(source, file, GetParam().type);
  ASSERT_TRUE(copied) << copied.status().message();
  EXPECT_EQ(copied->rows, 0);
  MemoryRows back(allTypes());
  auto appended = appendFrom(back, file, GetParam().type);
  ASSERT_TRUE(appended) << appended.status().message();
  EXPECT_EQ(appended->rows, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Values(Case{"Csv", FileType::Csv}, Case{"Txt", FileType::Txt},
                                           Case{"Xml", FileType::Xml},
                                           Case{"XmlXsd", FileType::XmlXsd},
                                           Case{"Xls", FileType::Xls}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabula::transfer::testing
