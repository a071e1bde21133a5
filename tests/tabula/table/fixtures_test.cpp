// Real files written by other tools: every one opens and reads as its bytes say.
#include <gtest/gtest.h>

#include "table_test_support.h"
#include "tabula/table/codec.h"

namespace tabula::table {
namespace {
using namespace testing;

// Opens table files kept as fixtures, read-only, and checks what the table layer reports about
// them. The parameterized test walks a list of files, compares type byte, record count and field
// count with the expected row, then decodes every value. The tests after it open some of those
// files again and pin exact contents: dates, numbers, code page text, memo text and field lookup.
// Each test opens its own table, so they can run in any order.
struct FixtureCase {
  const char* file;
  std::uint8_t type;
  std::uint32_t count;
  int fieldCount;
};

class FixtureOpens : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureOpens, OpensSoundAndReadsEveryValue) {
  const auto& c = GetParam();
  auto t = mustOpen(fixture(c.file), OpenOptions{.readOnly = true});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->typeByte(), c.type);
  EXPECT_EQ(t->recordCount(), c.count);
  EXPECT_EQ(t->fieldCount(), c.fieldCount);
  // The streamed front() is evaluated only when the expectation fails, so it is not called on an
  // empty list.
  EXPECT_TRUE(t->damage().empty()) << t->damage().front();
  // Record numbers run from 1 to the count inclusive, field indexes from 0 to one less than the
  // count.
  for (RecordNumber r = 1; r <= t->recordCount(); ++r)
    for (int f = 0; f < t->fieldCount(); ++f) {
      auto v = t->value(r, f);
      // Success means only that the bytes decode; the value is not compared. ASSERT stops at the
      // first bad value, so a broken 975 by 59 table reports one failure, not thousands.
      ASSERT_TRUE(v.isOk()) << c.file << " rec " << r << " field " << f << ": " << v.status().message();
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllFixtures, FixtureOpens,
    ::testing::Values(FixtureCase{"container-tables/calls.dbf", 0x30, 16, 6},
                      FixtureCase{"container-tables/contacts.dbf", 0x30, 5, 29},
                      FixtureCase{"container-tables/setup.dbf", 0x30, 3, 2},
                      FixtureCase{"container-tables/types.dbf", 0x30, 2, 2},
                      FixtureCase{"indexed/TEST10K.DBF", 0x03, 10000, 11},
                      FixtureCase{"indexed/rooms.dbf", 0x03, 42, 2},
                      FixtureCase{"memo/blocksize1.dbf", 0x30, 5, 2},
                      FixtureCase{"memo/collection_30.dbf", 0x30, 34, 145},
                      FixtureCase{"memo/dbase_83.dbf", 0x83, 67, 15},
                      FixtureCase{"memo/memo_f5.dbf", 0xF5, 975, 59},
                      FixtureCase{"memo/small_30.dbf", 0x30, 3, 6},
                      FixtureCase{"memo/upper_ext.dbf", 0x30, 2, 5},
                      FixtureCase{"plain/cp1251.dbf", 0x30, 4, 2},
                      FixtureCase{"plain/dbase_03.dbf", 0x03, 14, 31},
                      FixtureCase{"plain/types_30.dbf", 0x30, 3, 6},
                      FixtureCase{"plain/varchar_32.dbf", 0x32, 1, 1}),
    [](const auto& info) {
      std::string n = info.param.file;
      // Test names may hold only letters, digits and underscores: "memo/memo_f5.dbf" becomes
      // "memo_memo_f5_dbf". The cast matters because isalnum is undefined for negative char
      // values.
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Fixtures, TypesOfTheFullFamily) {
  auto t = mustOpen(fixture("plain/types_30.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(t);
  EXPECT_EQ(rtrim(text(*t, 1, "FIELD1")), "carlos manuel");
  auto d = t->value(1, t->fieldIndex("FIELD2"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->dateValue().jdn, julianDay(2013, 12, 12));
  EXPECT_DOUBLE_EQ(number(*t, 1, "FIELD4"), 17000000000.0);
  auto l = t->value(1, t->fieldIndex("FIELD6"));
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->boolean());
  auto dt = t->value(1, t->fieldIndex("FIELD3"));
  ASSERT_TRUE(dt);
  // Only a lower bound: day number 2400000 falls in 1858, so a zero or garbled small day fails.
  EXPECT_GT(dt->dateTimeValue().jdn, 2400000);
}

TEST(Fixtures, VarcharLengthFromTheLastByte) {
  auto t = mustOpen(fixture("plain/varchar_32.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(t);
  // Compared without rtrim: the unused bytes of the field must not come back as blanks, as they do
  // in a Character field.
  EXPECT_EQ(text(*t, 1, "NAME"), "Bad Meets Evil");
}

TEST(Fixtures, CyrillicCodePageMark) {
  auto t = mustOpen(fixture("plain/cp1251.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->codePage(), 1251);
  EXPECT_EQ(rtrim(text(*t, 1, "NAME")), "амбулаторно-поликлиническое");
}

TEST(Fixtures, MemoVariants) {
  auto small = mustOpen(fixture("memo/small_30.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(small);
  // At over 64 bytes the text runs into a second block, so reading must go on past the first and
  // stop at the stored length.
  EXPECT_EQ(text(*small, 1, "MEMO"),
            "Memo of record 1. Which needs to be very long to be bigger than 64 bytes and take 2 memo blocks");
  auto bs1 = mustOpen(fixture("memo/blocksize1.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(bs1);
  EXPECT_EQ(text(*bs1, 1, "NOTES"), "Some notes here\r\n");
  auto upper = mustOpen(fixture("memo/upper_ext.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(upper);
  EXPECT_NE(upper->memoPath().find(".FPT"), std::string::npos);
  auto d83 = mustOpen(fixture("memo/dbase_83.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(d83);
  // rfind with position 0 is a starts-with check; the rest of the memo is not compared.
  EXPECT_EQ(text(*d83, 1, "DESC").rfind("Our Original assortment...a little taste of heaven", 0), 0u);
}

TEST(Fixtures, DuplicateFieldNamesFindTheFirst) {
  auto t = mustOpen(fixture("plain/dbase_03.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(t);
  // Lookup ignores case, and a repeated name gives the lowest index.
  EXPECT_EQ(t->fieldIndex("Point_ID"), 0);
  EXPECT_EQ(t->fieldIndex("point_id"), 0);
}

TEST(Fixtures, CodePageOverrideForMarkZero) {
  // memo_f5 holds old DOS text under mark 0; an override reads it as such.
  auto t = mustOpen(fixture("memo/memo_f5.dbf"), OpenOptions{.readOnly = true, .codePage = 850});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->codePage(), 850);
}

}  // namespace
}  // namespace tabula::table
