// Files built here, byte by byte against the format note, and round trips of
// every field type, memo size, null and code page.
#include <gtest/gtest.h>

#include <cstring>

#include "table_test_support.h"
#include "tabula/table/codec.h"

namespace tabula::table {
namespace {
using namespace testing;

// Checks the bytes the table layer stores and that values survive being stored and read back. The
// first tests create small tables in a scratch directory and compare headers, records and memo
// blocks with literal hex. Others store values, reopen or rewrite them, and make sure that values
// which do not fit are refused without harm to the row. Parameterized suites cover memo sizes,
// number parsing and number formatting. The last tests go the other way: they build older table
// variants as raw bytes, open them, and check that writes stay in the same variant.
class FormatTest : public ScratchDir {};

// Gives two hex digits and a blank for each byte, the last included, so expected strings end in a
// blank: bytes FE 1A give "FE 1A ".
std::string hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  // Unsigned, because a negative char shifted right would index before the digit table.
  for (unsigned char c : s) {
    r += d[c >> 4];
    r += d[c & 15];
    r += ' ';
  }
  return r;
}

TEST_F(FormatTest, TwoFieldFreeTableMatchesTheWorkedExample) {
  FieldList fields{makeField("NAME", FieldType::Character, 10), makeField("QTY", FieldType::Integer)};
  {
    // The table lives in an inner scope so that it is destroyed, and its pending rows and header
    // written, before the file is read back.
    auto t = Table::create(path("t.dbf"), fields);
    ASSERT_TRUE(t) << t.status().message();
    auto rec = (*t)->appendRow({Value::character("ABC"), Value::integer(-2)});
    ASSERT_TRUE(rec) << rec.status().message();
  }
  std::string b = readFile(path("t.dbf"));
  // The header is 32 bytes, two 32-byte descriptors, the 0x0D mark and 263 bytes, 360 in all. One
  // 15-byte record and the end mark make 376, or 0x178.
  ASSERT_EQ(b.size(), 0x178u);
  std::string expectHead("\x30", 1);
  EXPECT_EQ(b[0], '\x30');
  // All little-endian: record count 1, header length 0x0168 = 360, record length 0x000F = 15,
  // which is the deletion flag plus 10 plus 4.
  EXPECT_EQ(hex(b.substr(4, 8)), "01 00 00 00 68 01 0F 00 ");
  // Byte 28 is zero because the table has no memo or index; byte 29 is the code page mark 0x03,
  // for 1252.
  EXPECT_EQ(hex(b.substr(28, 4)), "00 03 00 00 ");
  EXPECT_EQ(b.substr(0x20, 4), "NAME");
  // From byte 11 of the first descriptor: type C, offset 1, width 10. The offset starts at 1
  // because byte 0 of a record is the deletion flag.
  EXPECT_EQ(hex(b.substr(0x2B, 6)), "43 01 00 00 00 0A ");
  // The second field: type I, offset 11 (1 + 10), width 4, no decimals, flag byte 4.
  EXPECT_EQ(hex(b.substr(0x4B, 8)), "49 0B 00 00 00 04 00 04 ");
  EXPECT_EQ(b[0x60], '\x0D');
  // The 263 bytes after the 0x0D mark hold the container backlink, all zero in a free table.
  EXPECT_EQ(b.substr(0x61, 263), std::string(263, '\0'));
  // A blank deletion flag, ABC with seven blanks, -2 as a little-endian two's complement integer,
  // then the end mark 0x1A.
  EXPECT_EQ(hex(b.substr(0x168, 16)), "20 41 42 43 20 20 20 20 20 20 20 FE FF FF FF 1A ");
}

TEST(MemoPointers, DigitsOutOfTheBlockRangePointPastTheEnd) {
  using tabula::table::kMemoBlockBeyond;
  using tabula::table::memoBlockOf;
  // Blank or non-numeric text means no memo, block 0. A number outside the range must not be cut
  // to 32 bits: 9999999999 would wrap to 1410065407 and name an unrelated block, so it gets the
  // value that lies past the end of any memo file.
  const struct {
    const char* raw;
    std::uint32_t block;
  } cases[] = {
      {"          ", 0},          {"      1234", 1234},       {"4294967295", kMemoBlockBeyond},
      {"9999999999", kMemoBlockBeyond}, {"     -5   ", kMemoBlockBeyond}, {"1e300     ", kMemoBlockBeyond},
      {"abc       ", 0},          {"    ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(memoBlockOf(c.raw), c.block) << '"' << c.raw << '"';
}

TEST_F(FormatTest, BinaryEncodingsMatchTheVectors) {
  FieldList fields{makeField("T", FieldType::DateTime), makeField("Y", FieldType::Currency),
                   makeField("B", FieldType::Double)};
  auto t = Table::create(path("v.dbf"), fields);
  ASSERT_TRUE(t);
  // 13:45:30 is kept as 49530000 milliseconds since midnight, beside the day number 2460385.
  DateTime when{julianDay(2024, 3, 15), (13 * 3600 + 45 * 60 + 30) * 1000};
  ASSERT_TRUE((*t)->appendRow({Value::dateTime(when), Value::currency(12.3456), Value::number(2.5)}));
  auto rec = (*t)->recordBytes(1);
  ASSERT_TRUE(rec);
  // Two little-endian 32-bit integers: day 0x00258AE1, then milliseconds 0x02F3C490.
  EXPECT_EQ(hex(rec->substr(1, 8)), "E1 8A 25 00 90 C4 F3 02 ");
  // Currency is a 64-bit integer in ten-thousandths: 12.3456 becomes 123456, or 0x01E240.
  EXPECT_EQ(hex(rec->substr(9, 8)), "40 E2 01 00 00 00 00 00 ");
  // An IEEE 754 double, low byte first.
  EXPECT_EQ(hex(rec->substr(17, 8)), "00 00 00 00 00 00 04 40 ");
}

TEST_F(FormatTest, MemoHelloMatchesTheExample) {
  FieldList fields{makeField("M", FieldType::Memo)};
  {
    auto t = Table::create(path("m.dbf"), fields);
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->appendRow({Value::character("Hello")}));
  }
  std::string m = readFile(path("m.fpt"));
  // A 512-byte header and one 64-byte block make 576 bytes. The text needs 8 + 5 = 13 bytes, so it
  // fits one block.
  ASSERT_EQ(m.size(), 0x240u);
  // Unlike the table file, the memo file is big-endian. Block size is 64, so the header covers
  // blocks 0 to 7, the text sits in block 8 and the next free block is 9.
  EXPECT_EQ(hex(m.substr(0, 8)), "00 00 00 09 00 00 00 40 ");
  // An item starts with its kind, 1 for text, and its length, 5, each in four bytes.
  EXPECT_EQ(hex(m.substr(0x200, 13)), "00 00 00 01 00 00 00 05 48 65 6C 6C 6F ");
  std::string d = readFile(path("m.dbf"));
  EXPECT_EQ(d[0], '\x30');
  // Flag value 2 says that the table has a memo file.
  EXPECT_EQ(d[28], '\x02');
}

TEST_F(FormatTest, NullFlagBitsFollowFieldOrder) {
  FieldList fields{makeField("QB", FieldType::Varbinary, 10, 0, true),
                   makeField("VN", FieldType::Varchar, 254, 0, true), makeField("V", FieldType::Varchar, 10)};
  auto t = Table::create(path("n.dbf"), fields);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)->typeByte(), 0x32);
  ASSERT_TRUE((*t)->appendRow({Value::binary(std::string(10, 'x')), Value::character("ab"), Value::character("c")}));
  auto rec = (*t)->recordBytes(1);
  ASSERT_TRUE(rec);
  // Bits are dealt out in field order: a length bit for each variable field, then a null bit if it
  // is nullable. QB gets bits 0 and 1, VN 2 and 3, V bit 4. QB is full at 10 bytes, so its length
  // bit stays clear; VN and V are shorter than their widths, so bits 2 and 4 are set: 0x14.
  EXPECT_EQ(static_cast<unsigned char>(rec->back()), 0x14);
  EXPECT_EQ(text(**t, 1, "VN"), "ab");
  EXPECT_EQ(text(**t, 1, "V"), "c");
  ASSERT_TRUE((*t)->replace(1, 0, Value::null()));
  EXPECT_EQ(text(**t, 1, "QB"), "<null>");
}

TEST_F(FormatTest, EveryTypeRoundTripsThroughAReopen) {
  FieldList fields{makeField("C", FieldType::Character, 12), makeField("N", FieldType::Numeric, 10, 2),
                   makeField("F", FieldType::Float, 12, 3), makeField("D", FieldType::Date),
                   makeField("T", FieldType::DateTime), makeField("I", FieldType::Integer),
                   makeField("B", FieldType::Double, 8, 2), makeField("Y", FieldType::Currency),
                   makeField("L", FieldType::Logical), makeField("M", FieldType::Memo),
                   makeField("G", FieldType::General), makeField("W", FieldType::Blob),
                   makeField("V", FieldType::Varchar, 20), makeField("Q", FieldType::Varbinary, 6),
                   makeField("NN", FieldType::Numeric, 5, 0, true)};
  // One value per field, in field order. Binary values are given with explicit lengths because a
  // plain literal would end at its first zero byte. The 5000-character memo with its 8-byte item
  // header takes 79 blocks of 64, and the last value is null in the one nullable field.
  std::vector<Value> row{Value::character("héllo"), Value::number(-12.25), Value::number(3.125),
                         Value::date(Date{julianDay(1999, 12, 31)}),
                         Value::dateTime(DateTime{julianDay(2020, 2, 29), 3723000}), Value::integer(-77),
                         Value::number(1e-3), Value::currency(-5.5), Value::logical(true),
                         Value::character(std::string(5000, 'm')), Value::binary(std::string("\0\1\2", 3)),
                         Value::binary("blob"), Value::character("var"), Value::binary(std::string("\0\xFF", 2)),
                         Value::null()};
  {
    auto t = Table::create(path("all.dbf"), fields);
    ASSERT_TRUE(t) << t.status().message();
    // The Varchar and Varbinary fields raise the type byte to 0x32.
    EXPECT_EQ((*t)->typeByte(), 0x32);
    auto r = (*t)->appendRow(row);
    ASSERT_TRUE(r) << r.status().message();
  }
  // A fresh open makes the values come from the files, not from state the creating table held.
  auto t = mustOpen(path("all.dbf"));
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->damage().empty());
  EXPECT_EQ(rtrim(text(*t, 1, "C")), "héllo");
  EXPECT_DOUBLE_EQ(number(*t, 1, "N"), -12.25);
  EXPECT_DOUBLE_EQ(number(*t, 1, "F"), 3.125);
  EXPECT_EQ(t->value(1, 3)->dateValue().jdn, julianDay(1999, 12, 31));
  EXPECT_EQ(t->value(1, 4)->dateTimeValue().msec, 3723000);
  EXPECT_DOUBLE_EQ(number(*t, 1, "I"), -77);
  // The two decimals of a Double field do not round the stored number: 0.001 comes back whole.
  EXPECT_DOUBLE_EQ(number(*t, 1, "B"), 1e-3);
  EXPECT_DOUBLE_EQ(number(*t, 1, "Y"), -5.5);
  EXPECT_TRUE(t->value(1, 8)->boolean());
  EXPECT_EQ(text(*t, 1, "M"), std::string(5000, 'm'));
  EXPECT_EQ(text(*t, 1, "G"), std::string("\0\1\2", 3));
  EXPECT_EQ(text(*t, 1, "W"), "blob");
  EXPECT_EQ(text(*t, 1, "V"), "var");
  // Two bytes come back from a field of width 6, so the stored length is honoured even for binary
  // data that begins with zero.
  EXPECT_EQ(text(*t, 1, "Q"), std::string("\0\xFF", 2));
  EXPECT_TRUE(t->value(1, 14)->isNull());
}

class MemoSizes : public ScratchDir, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(MemoSizes, RewriteInPlaceOrAtTheEnd) {
  FieldList fields{makeField("M", FieldType::Memo)};
  auto t = Table::create(path("m.dbf"), fields);
  ASSERT_TRUE(t);
  // For size 0 the first memo is empty, so the later replace gives the record its first text.
  std::string a(GetParam(), 'a');
  ASSERT_TRUE((*t)->appendRow({Value::character(a)}));
  ASSERT_TRUE((*t)->appendRow({Value::character("second")}));
  // At size 1 the new text of 3 bytes still fits the old block. At size 1000 it grows from 16
  // blocks to 32 and must move, because overwriting onward would run into the second record's
  // memo.
  std::string b(GetParam() * 2 + 1, 'b');
  ASSERT_TRUE((*t)->replace(1, 0, Value::character(b)));
  EXPECT_EQ(text(**t, 1, "M"), b);
  EXPECT_EQ(text(**t, 2, "M"), "second");
  ASSERT_TRUE((*t)->replace(1, 0, Value::character("")));
  EXPECT_EQ(text(**t, 1, "M"), "");
}

// Sizes 55, 56 and 57 straddle a block edge: with the 8-byte item header they take 63, 64 and 65
// bytes, so 57 is the first to need two blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, MemoSizes, ::testing::Values(0, 1, 55, 56, 57, 64, 1000, 200000));

TEST_F(FormatTest, ValuesThatDoNotFitFailAndLoseNothing) {
  FieldList fields{makeField("C", FieldType::Character, 3), makeField("N", FieldType::Numeric, 5, 2),
                   makeField("I", FieldType::Integer), makeField("D", FieldType::Date)};
  auto t = Table::create(path("w.dbf"), fields, CreateOptions{.codePage = 1251});
  ASSERT_TRUE(t);
  // Only two of the four values are given; the remaining fields stay blank.
  ASSERT_TRUE((*t)->appendRow({Value::character("abc"), Value::number(1.5)}));
  struct Bad {
    int field;
    Value v;
  };
  // In order: four characters in width 3; 1000.00, which needs seven characters in five; a
  // fraction in an integer; a number beyond 32 bits; text in a date; a character the code page
  // lacks; and null in a field that is not nullable.
  std::vector<Bad> bad{{0, Value::character("abcd")}, {1, Value::number(1000)},
                       {2, Value::number(1.5)},       {2, Value::number(3e10)},
                       {3, Value::character("x")},    {0, Value::character("é")},  // not in 1251
                       {1, Value::null()}};
  for (auto& b : bad) {
    Status s = (*t)->replace(1, b.field, b.v);
    EXPECT_FALSE(s.isOk()) << b.field;
    EXPECT_FALSE(s.message().empty());
  }
  // Read after all the refusals, so a replace that changed the record before failing would show
  // here.
  EXPECT_EQ(text(**t, 1, "C"), "abc");
  EXPECT_DOUBLE_EQ(number(**t, 1, "N"), 1.5);
  EXPECT_TRUE((*t)->replace(1, 0, Value::character("ab    ")).isOk());  // blanks past the width are fine
  // Width counts encoded bytes: these three letters take six bytes in UTF-8 but three in 1251,
  // which fits exactly.
  EXPECT_TRUE((*t)->replace(1, 0, Value::character("жук")).isOk());
  EXPECT_EQ(text(**t, 1, "C"), "жук");
}

TEST_F(FormatTest, AutoIncrementTakesTheNextValue) {
  Field id = makeField("ID", FieldType::Integer);
  id.flags |= kFieldAutoIncrement;
  auto t = Table::create(path("a.dbf"), {id, makeField("X", FieldType::Character, 2)});
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)->typeByte(), 0x31);
  ASSERT_TRUE((*t)->appendBlank());
  ASSERT_TRUE((*t)->appendBlank());
  EXPECT_DOUBLE_EQ(number(**t, 1, "ID"), 1);
  EXPECT_DOUBLE_EQ(number(**t, 2, "ID"), 2);
  // An append whose next value cannot be written to the field's descriptor
  // gives no number away: the next append takes the one it would have had.
  TEST_setWriteHook([](const std::string&, std::uint64_t offset, const char*, std::size_t) {
    return offset == 32 + 19 ? Status::error(ErrorCode::Io, "Not enough disk space.") : Status::ok();
  });
  EXPECT_FALSE((*t)->appendBlank());
  TEST_setWriteHook({});
  ASSERT_TRUE((*t)->appendBlank());
  EXPECT_EQ((*t)->recordCount(), 3u);
  EXPECT_DOUBLE_EQ(number(**t, 3, "ID"), 3);
}

TEST(CodePages, MarksAndConversion) {
  EXPECT_EQ(codePageFromMark(0x03), 1252);
  EXPECT_EQ(codePageFromMark(0xC9), 1251);
  EXPECT_EQ(markFromCodePage(866), 0x65);
  // The list mixes single-byte pages with the double-byte pages 932 and 936.
  for (int cp : {437, 850, 852, 866, 1250, 1251, 1252, 1253, 1254, 10000, 932, 936}) {
    auto page = CodePage::get(cp);
    ASSERT_TRUE(page) << cp << page.status().message();
  }
  auto p = CodePage::get(1252);
  auto enc = (*p)->encode("€");
  ASSERT_TRUE(enc);
  EXPECT_EQ(*enc, "\x80");
  auto bad = (*p)->encode("ж");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.status().message(), "The character \"ж\" cannot be stored in code page 1252.");
  // Every byte survives a round trip, undefined ones too.
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8;
  ASSERT_TRUE((*p)->decode(all, utf8));
  auto back = (*p)->encode(utf8);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);
}

}  // namespace
}  // namespace tabula::table

namespace tabula::table {
namespace {

struct NumberCase {
  const char* text;
  // Empty means that the text must be refused, which differs from reading as zero.
  std::optional<double> value;
};

class NumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberText, ParsesWhatNumericFieldsHold) {
  auto v = parseNumber(GetParam().text);
  // Presence is compared first, so the expected value is dereferenced below only when both sides
  // hold one.
  ASSERT_EQ(v.has_value(), GetParam().value.has_value()) << GetParam().text;
  if (v) {
    EXPECT_DOUBLE_EQ(*v, *GetParam().value) << GetParam().text;
  }
}

// Blanks, a lone point and a lone minus read as zero, while asterisks, a second point or an inner
// blank are refused. The 20-digit number exceeds a signed 64-bit integer, so parsing must not pass
// through one.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberText,
    ::testing::Values(NumberCase{"   12.50", 12.5}, NumberCase{"     -0.1", -0.1}, NumberCase{"        ", 0.0},
                      NumberCase{"17000000000.00", 17000000000.0}, NumberCase{"  .", 0.0}, NumberCase{" -", 0.0},
                      NumberCase{"1.5e3", 1500.0}, NumberCase{"+7", 7.0},
                      NumberCase{"12345678901234567890", 12345678901234567890.0}, NumberCase{"****", std::nullopt},
                      NumberCase{"1.2.3", std::nullopt}, NumberCase{"12 34", std::nullopt}));

}  // namespace
}  // namespace tabula::table

namespace tabula::table {
namespace {
using namespace testing;

class NumericWrite : public ScratchDir,
                     public ::testing::WithParamInterface<std::tuple<double, int, int, const char*>> {};

// The text stored for a value in N(width, decimals); nullptr: does not fit.
TEST_P(NumericWrite, StoresRightAlignedRoundedText) {
  auto [value, width, decimals, stored] = GetParam();
  // A cursor needs no file name, and its record bytes can be inspected directly.
  auto t = Table::cursor({makeField("N", FieldType::Numeric, width, decimals)});
  ASSERT_TRUE(t);
  auto rec = (*t)->appendRow({Value::number(value)});
  if (!stored) {
    EXPECT_FALSE(rec);
    return;
  }
  ASSERT_TRUE(rec) << rec.status().message();
  // The first byte is the deletion flag, so the field's text starts at 1.
  EXPECT_EQ((*t)->recordBytes(1)->substr(1), stored);
}

// Rounding goes half away from zero: 0.125 gives 0.13 and -2.5 gives -3. A result that rounds to
// zero loses its minus sign. Width counts the point and the decimals, so 10.5 in N(4,2) needs the
// five characters 10.50 and is refused, as is 100000 in five digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumericWrite,
    ::testing::Values(std::make_tuple(12.5, 6, 2, " 12.50"), std::make_tuple(-0.001, 6, 2, "  0.00"),
                      std::make_tuple(0.125, 5, 2, " 0.13"), std::make_tuple(-2.5, 3, 0, " -3"),
                      std::make_tuple(99999.0, 5, 0, "99999"), std::make_tuple(100000.0, 5, 0, nullptr),
                      std::make_tuple(10.5, 4, 2, nullptr), std::make_tuple(0.5, 5, 3, "0.500"),
                      std::make_tuple(1e18, 20, 0, " 1000000000000000000"),
                      std::make_tuple(-7.0, 10, 4, "   -7.0000")));

}  // namespace
}  // namespace tabula::table

namespace tabula::table {
namespace {
using namespace testing;

// Builds an old-style table by hand: header, descriptors, 0x0D, records, 0x1A.
std::string oldTable(std::uint8_t type, const std::vector<std::tuple<std::string, char, int>>& fields,
                     const std::vector<std::string>& records, bool withEof = true) {
  // Starts at 1 for the deletion flag, which belongs to each record but has no descriptor.
  int recLen = 1;
  for (auto& f : fields) recLen += std::get<2>(f);
  std::string h(32, '\0');
  h[0] = static_cast<char>(type);
  // The date of the last update as year since 1900, month and day: 2 January 1999.
  h[1] = 99;
  h[2] = 1;
  h[3] = 2;
  putLe32(h.data() + 4, static_cast<std::uint32_t>(records.size()));
  // Where records begin: 32 bytes of header, 32 per field and the 0x0D mark, so four fields give
  // 161. There is no backlink area in this variant.
  putLe16(h.data() + 8, static_cast<std::uint16_t>(32 + 32 * fields.size() + 1));
  putLe16(h.data() + 10, static_cast<std::uint16_t>(recLen));
  for (auto& [name, t, w] : fields) {
    std::string d(32, '\0');
    // The name is copied unchecked and must stay within 10 bytes: the type goes to byte 11, and a
    // zero has to end the name before it.
    std::memcpy(d.data(), name.data(), name.size());
    d[11] = t;
    d[16] = static_cast<char>(w);
    h += d;
  }
  h += '\x0D';
  for (auto& r : records) h += r;
  if (withEof) h += '\x1A';
  return h;
}

class OldVariants : public ScratchDir {};

TEST_F(OldVariants, PlainTableBuiltByHandReadsAndWritesInItsOwnVariant) {
  std::string p = path("old.dbf");
  // Each record string must be exactly 1 + 5 + 4 + 8 + 1 = 19 characters, or later fields shift.
  // The second has the deletion mark *, a blank date and an unset logical value.
  writeFile(p, oldTable(0x03, {{"NAME", 'C', 5}, {"QTY", 'N', 4}, {"WHEN", 'D', 8}, {"OK", 'L', 1}},
                        {" Ann    1219991231T", "*Bob  -3.5        ?"}, false));
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->damage().empty()) << "a missing end mark is tolerated";
  // Byte 29 was left zero, so no code page is named and the system default applies.
  EXPECT_EQ(t->codePage(), systemDefaultCodePage());
  EXPECT_EQ(text(*t, 1, "NAME"), "Ann  ");
  EXPECT_DOUBLE_EQ(number(*t, 1, "QTY"), 12);
  EXPECT_DOUBLE_EQ(number(*t, 2, "QTY"), -3.5);
  EXPECT_EQ(t->value(1, 2)->dateValue().jdn, julianDay(1999, 12, 31));
  EXPECT_TRUE(t->value(2, 2)->dateValue().isEmpty());
  EXPECT_TRUE(*t->isDeleted(2));
  ASSERT_TRUE(t->appendRow({Value::character("Cy"), Value::number(7)}));
  ASSERT_TRUE(t->close());
  std::string b = readFile(p);
  EXPECT_EQ(b[0], '\x03');
  EXPECT_EQ(b.back(), '\x1A');
  // The last 20 bytes are the new record and the end mark. Values not given are blanks: eight for
  // the date, one for the logical field.
  EXPECT_EQ(b.substr(b.size() - 20, 19), " Cy      7         ");
}

TEST_F(OldVariants, BlockMemoWithTextEndedBy1A) {
  std::string p = path("memo.dbf");
  writeFile(p, oldTable(0x83, {{"ID", 'N', 2}, {"NOTE", 'M', 10}}, {"  1         1", "  2          "}));
  // Two 512-byte blocks: block 0 is the header, whose first four bytes name 2 as the next free
  // block, and block 1 holds the text that record 1 points to.
  std::string dbt(1024, '\0');
  putLe32(dbt.data(), 2);
  std::memcpy(dbt.data() + 512, "first memo\x1A\x1A", 12);
  writeFile(path("memo.dbt"), dbt);
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  EXPECT_EQ(text(*t, 1, "NOTE"), "first memo");
  EXPECT_EQ(text(*t, 2, "NOTE"), "");
  ASSERT_TRUE(t->replace(2, 1, Value::character("second, longer memo text")));
  EXPECT_EQ(text(*t, 2, "NOTE"), "second, longer memo text");
  // The flag and the two ID bytes are skipped. The pointer is right-aligned decimal text, and the
  // new memo took block 2, the free one.
  EXPECT_EQ(t->recordBytes(2)->substr(3), "         2");
  // Because 0x1A ends a memo in this variant, text that contains it would be cut on reading, so
  // the write is refused.
  EXPECT_FALSE(t->replace(2, 1, Value::character("has \x1A inside")).isOk());
}

}  // namespace
}  // namespace tabula::table
