// Real files that other tools write and that must open and copy: DOS code
// pages no converter of the system knows, tables without fields, type bytes
// of variants this engine does not read.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>

#include "table_test_support.h"
#include "tabula/table/codec.h"

namespace tabula::table {
namespace {
using namespace testing;

class RealFiles : public ScratchDir {
 protected:
  // A copy of fixture `rel` whose header byte `at` is `value`.
  std::string patchedFixture(const std::string& rel, std::size_t at, char value,
                             const std::string& name) {
    std::string bytes = readFile(fixture(rel));
    bytes[at] = value;
    std::string p = path(name);
    writeFile(p, bytes);
    return p;
  }
};

struct DosPageCase {
  int codePage;
  std::uint8_t mark;
  const char* text;     // national letters of the page
  const char* bytes;    // what the page stores for them
};

class DosCodePages : public RealFiles, public ::testing::WithParamInterface<DosPageCase> {};

TEST_P(DosCodePages, OpenWriteAndCopyWithoutAnOverride) {
  const DosPageCase& c = GetParam();
  std::string p = patchedFixture("plain/cp1251.dbf", 29, static_cast<char>(c.mark), "dos.dbf");
  {
    auto t = mustOpen(p, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->codePage(), c.codePage);
    ASSERT_TRUE(t->replace(1, 1, Value::character(c.text)));
    auto rec = t->recordBytes(1);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->substr(t->fields()[1].offset, std::strlen(c.bytes)), c.bytes);
    EXPECT_EQ(text(*t, 1, "NAME").substr(0, std::strlen(c.text)), c.text);
    // A character the page lacks is refused as on every other page.
    auto bad = t->replace(1, 1, Value::character("€"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(),
              fmt::format("The character \"€\" cannot be stored in code page {}.", c.codePage));
    ASSERT_TRUE(t->copyTo(path("copy.dbf"), CreateOptions{.codePage = c.codePage}, false));
  }
  auto copy = mustOpen(path("copy.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->codePageMark(), c.mark);
  EXPECT_EQ(text(*copy, 1, "NAME").substr(0, std::strlen(c.text)), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    MazoviaAndKamenicky, DosCodePages,
    ::testing::Values(DosPageCase{620, 0x69, "Zażółć Łódź Ś",
                                  "Za\xA7\xA2\x92\x8D \x9C\xA2" "d\xA6 \x98"},
                      DosPageCase{895, 0x68, "Žluťoučký kůň ŘĎ",
                                  "\x92lu\x9Fou\x87k\x98 k\x96\xA4 \x9E\x85"}),
    [](const auto& info) { return std::to_string(info.param.codePage); });

TEST(DosCodePageTables, EveryByteRoundTripsAndFollowsCodePage437OutsideTheNationalLetters) {
  auto base = CodePage::get(437);
  ASSERT_TRUE(base);
  for (int number : {620, 895}) {
    auto page = CodePage::get(number);
    ASSERT_TRUE(page) << page.status().message();
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string utf8;
    ASSERT_TRUE((*page)->decode(all, utf8));
    auto back = (*page)->encode(utf8);
    ASSERT_TRUE(back) << back.status().message();
    EXPECT_EQ(*back, all);
    // The box drawing and the rest of the upper half are those of 437.
    std::string upper, upper437;
    ASSERT_TRUE((*page)->decode(all.substr(0xB0), upper));
    ASSERT_TRUE((*base)->decode(all.substr(0xB0), upper437));
    EXPECT_EQ(upper, upper437) << number;
  }
}

TEST_F(RealFiles, TableWithoutFieldsOpensWithCountNavigationAndDeleteFlags) {
  // A header, its terminator and records of only the deletion flag.
  std::string h(32, '\0');
  h[0] = 0x03;
  h[1] = 124;
  h[2] = 5;
  h[3] = 17;
  putLe32(h.data() + 4, 3);
  putLe16(h.data() + 8, 33);
  putLe16(h.data() + 10, 1);
  std::string bytes = h + "\x0D" + "   " + "\x1A";
  std::string p = path("nofields.dbf");
  writeFile(p, bytes);
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->fieldCount(), 0);
  EXPECT_EQ(t->recordLength(), 1);
  EXPECT_EQ(t->recordCount(), 3u);
  EXPECT_TRUE(t->damage().empty());
  ASSERT_TRUE(t->goTop());
  EXPECT_EQ(t->recno(), 1u);
  ASSERT_TRUE(t->skip(1));
  EXPECT_EQ(t->recno(), 2u);
  ASSERT_TRUE(t->goBottom());
  EXPECT_EQ(t->recno(), 3u);
  ASSERT_TRUE(t->setDeleted(2, true));
  EXPECT_TRUE(*t->isDeleted(2));
  EXPECT_FALSE(*t->isDeleted(3));
  ASSERT_TRUE(t->appendBlank());
  EXPECT_EQ(t->recordCount(), 4u);
  ASSERT_TRUE(t->close());
  std::string after = readFile(p);
  EXPECT_EQ(after.substr(33), " *  \x1A");
  EXPECT_EQ(getLe32(after.data() + 4), 4u);
}

TEST_F(RealFiles, VariantsThisEngineDoesNotReadSayWhatTheyAre) {
  struct Case {
    char type;
    const char* message;
  };
  const Case cases[] = {
      {'\x02', "The file is an early xBase table without a header terminator (type byte 0x02); "
               "tables of that kind are not supported."},
      {'\x04', "The file is a table of the 7th-generation level with 48-byte field descriptors, "
               "without a memo file (type byte 0x04); tables of that kind are not supported."},
      {'\x8C', "The file is a table of the 7th-generation level with 48-byte field descriptors "
               "and a memo file (type byte 0x8C); tables of that kind are not supported."},
      {'\xE5', "The file is a table with a memo file of the .smt kind (type byte 0xE5); "
               "tables of that kind are not supported."},
      {'\xB3', "The file is a table with variable-length fields in a .dbv file (type byte 0xB3); "
               "tables of that kind are not supported."},
  };
  for (const Case& c : cases) {
    std::string p = patchedFixture("plain/dbase_03.dbf", 0, c.type, "variant.dbf");
    auto t = Table::open(p);
    ASSERT_FALSE(t) << int(c.type);
    EXPECT_EQ(t.status().code(), ErrorCode::Unsupported);
    EXPECT_EQ(t.status().message(), c.message);
  }
}

}  // namespace
}  // namespace tabula::table
