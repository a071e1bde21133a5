// Byte layouts: a file written here must be the bytes the format gives, and
// files put together by hand from the format must read back in order.

#include <cstring>

#include "cdx_test_support.h"
#include "tabula/cdx/key.h"

namespace {

using namespace cdxtest;
using tabula::Value;

void put(std::string& file, std::size_t at, const std::string& bytes) {
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
  file.replace(at, bytes.size(), bytes);
}

std::string le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The two-record NAME example: rec 1 "BOB", rec 2 "ALICE".
std::string nameExample() {
  std::string f(3072, '\0');
  put(f, 0, hex("00 04 00 00 00 00 00 00 00 00 00 00 0A 00 E0 01"));
  put(f, 0x1F8, hex("01 00 01 00 00 00 01 00"));
  put(f, 0x400, hex("03 00 01 00 FF FF FF FF FF FF FF FF E1 01 FF FF"));
  put(f, 0x410, hex("00 00 0F 0F 10 04 04 03 00 06 60"));
  put(f, 0x5FC, "NAME");
  put(f, 0x600, hex("00 0A 00 00 00 00 00 00 00 00 00 00 0A 00 60 01"));
  put(f, 0x7F8, hex("05 00 01 00 00 00 05 00"));
  put(f, 0x800, "name");
  put(f, 0xA00, hex("03 00 02 00 FF FF FF FF FF FF FF FF DC 01 FF 00"));
  put(f, 0xA10, hex("00 00 0F 0F 08 04 04 02 02 50 01 70"));
  put(f, 0xBF8, "BOBALICE");
  return f;
}

TEST(CdxFormat, WritesTheNameExampleByteForByte) {
  auto store = std::make_unique<MemoryStore>();
  MemoryStore* raw = store.get();
  auto file = IndexFile::create(std::move(store));
  ASSERT_TRUE(file.isOk());
  ASSERT_TRUE(build(*file.value(), charTag("NAME", 10, "name"), {{"BOB", 1}, {"ALICE", 2}}));
  ASSERT_TRUE(file.value()->flush());
  const std::string expected = nameExample();
  ASSERT_EQ(raw->bytes().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(static_cast<int>(static_cast<unsigned char>(raw->bytes()[i])),
              static_cast<int>(static_cast<unsigned char>(expected[i])))
        << "offset " << i;
  }
}

TEST(CdxFormat, ReadsTheNameExample) {
  auto file = openBytes(nameExample(), true);
  ASSERT_EQ(file->tagCount(), 1u);
  EXPECT_EQ(file->tag(0).name, "NAME");
  EXPECT_EQ(file->tag(0).keyExpression, "name");
  EXPECT_EQ(file->tag(0).forExpression, "");
  EXPECT_EQ(file->tag(0).keyLength, 10);
  Entries e;
  ASSERT_TRUE(walk(*file, 0, e));
  EXPECT_EQ(e, (Entries{{"ALICE     ", 2}, {"BOB       ", 1}}));
  EXPECT_TRUE(file->check().sound());
}

// A file put together from the format's rules, independent of the encoder:
// tag ID (integer keys, descending, FOR) and tag CODE (C(4), unique), with
// an interior root over two leaves for CODE.
std::string handBuiltFile() {
  std::string f(5632, '\0');
  put(f, 0, hex("00 04 00 00 00 00 00 00 00 00 00 00 0A 00 E0 01"));
  put(f, 0x1F8, hex("01 00 01 00 00 00 01 00"));
  // Directory leaf: CODE -> 3072, ID -> 1536; K 4, N 3, RB 16.
  // CODE: dup 0, trail 6 -> 0x600C00; ID: dup 0, trail 8 -> 0x800600.
  put(f, 1024, hex("03 00 02 00 FF FF FF FF FF FF FF FF") + hex("DC 01 FF FF 00 00 0F 0F 10 04 04 03") +
                   hex("00 0C 60 00 06 80"));
  put(f, 1024 + 506, "IDCODE");
  // Tag ID at 1536: key length 4, options 0x68 (FOR), descending.
  put(f, 1536, hex("00 0A 00 00 00 00 00 00 00 00 00 00 04 00 68 01"));
  put(f, 1536 + 502, hex("01 00 03 00 11 00 00 00 03 00"));
  put(f, 1536 + 512, std::string("id\0id > 0 .AND. .T.\0", 20));
  // ID root leaf at 2560: values 1 (rec 3), 5 (rec 1), 9 (rec 2); keys
  // 80 00 00 01, 80 00 00 05, 80 00 00 09. K 3, N 1 -> RB 2 for recs <= 3.
  // dup 3 for the 2nd and 3rd (shared 80 00 00), trail 0.
  // entries: rec | dup<<2 | trail<<5 -> 03, 01|3<<2=0D, 02|3<<2=0E.
  // stored: "80 00 00 01" at 508..511, "05" at 507, "09" at 506.
  const int idFree = 488 - (3 + 4 + 1 + 1);
  put(f, 2560, hex("03 00 03 00 FF FF FF FF FF FF FF FF"));
  put(f, 2560 + 12, le16(idFree));
  put(f, 2560 + 14, hex("03 00 00 00 07 07 02 03 03 01 03 0D 0E"));
  put(f, 2560 + 506, hex("09 05 80 00 00 01"));
  // Tag CODE at 3072: key length 4, options 0x61 (unique).
  put(f, 3072, hex("00 14 00 00 00 00 00 00 00 00 00 00 04 00 61 01"));
  put(f, 3072 + 502, hex("00 00 05 00 01 00 00 00 05 00"));
  put(f, 3072 + 512, std::string("code\0", 5));
  // Root interior at 5120 over leaves 4096 ("AA", "AB") and 4608 ("B", "C").
  put(f, 5120, hex("01 00 02 00 FF FF FF FF FF FF FF FF"));
  put(f, 5120 + 12, std::string("AB  ") + hex("00 00 00 02 00 00 10 00"));
  put(f, 5120 + 24, std::string("C   ") + hex("00 00 00 04 00 00 12 00"));
  // Leaf 4096: "AA  " rec 1 (dup 0, trail 2), "AB  " rec 2 (dup 1, trail 2).
  // K 3, N 1, RB 2: 01|0<<2|2<<5 = 0x41; 02|1<<2|2<<5 = 0x46.
  put(f, 4096, hex("02 00 02 00 FF FF FF FF 00 12 00 00"));
  put(f, 4096 + 12, le16(488 - 5));
  put(f, 4096 + 14, hex("03 00 00 00 07 07 02 03 03 01 41 46"));
  put(f, 4096 + 509, "BAA");
  // Leaf 4608: "B   " rec 3 -> 0x63 (trail 3); "C   " rec 4 needs RB 3? 4 = 100b:
  // use N 2, RB 10: 3 | 0<<10 | 3<<13 = 0x6003; 4 | 3<<13 = 0x6004.
  put(f, 4608, hex("02 00 02 00 00 10 00 00 FF FF FF FF"));
  put(f, 4608 + 12, le16(488 - 6));
  put(f, 4608 + 14, hex("FF 03 00 00 07 07 0A 03 03 02 03 60 04 60"));
  put(f, 4608 + 510, "CB");
  return f;
}

TEST(CdxFormat, HandBuiltTagsWithForDescendingAndInteriorNodesReadInOrder) {
  auto file = openBytes(handBuiltFile(), true);
  ASSERT_EQ(file->tagCount(), 2u);
  const TagInfo& id = file->tag(0);
  EXPECT_EQ(id.name, "ID");
  EXPECT_TRUE(id.descending);
  EXPECT_TRUE(id.hasFor());
  EXPECT_EQ(id.forExpression, "id > 0 .AND. .T.");
  EXPECT_TRUE(file->tag(1).unique());
  file->setFill(0, 0);
  Entries e;
  ASSERT_TRUE(walkBack(*file, 0, e));
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], (std::pair<std::string, std::uint32_t>(encodeKey(Value::integer(9), KeySpec::of(KeyType::Integer)).value(), 2)));
  EXPECT_EQ(e[2].second, 3u);
  ASSERT_TRUE(walk(*file, 1, e));
  EXPECT_EQ(e, (Entries{{"AA  ", 1}, {"AB  ", 2}, {"B   ", 3}, {"C   ", 4}}));
  const CheckReport report = file->check();
  EXPECT_TRUE(report.sound()) << (report.damage.empty() ? "" : report.damage[0]);
  EXPECT_TRUE(report.notes.empty());
}

struct KeyCase {
  const char* name;
  Value value;
  KeySpec spec;
  const char* bytes;
};

class CdxKeyEncoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CdxKeyEncoding, GivesTheFormatsBytes) {
  const KeyCase& c = GetParam();
  auto key = encodeKey(c.value, c.spec);
  ASSERT_TRUE(key.isOk()) << key.status().message();
  EXPECT_EQ(key.value(), hex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, CdxKeyEncoding,
    ::testing::Values(
        KeyCase{"zero", Value::number(0), KeySpec::of(KeyType::Double), "80 00 00 00 00 00 00 00"},
        KeyCase{"minusZero", Value::number(-0.0), KeySpec::of(KeyType::Double), "80 00 00 00 00 00 00 00"},
        KeyCase{"one", Value::number(1), KeySpec::of(KeyType::Double), "BF F0 00 00 00 00 00 00"},
        KeyCase{"minusOne", Value::number(-1), KeySpec::of(KeyType::Double), "40 0F FF FF FF FF FF FF"},
        KeyCase{"twoHalf", Value::number(2.5), KeySpec::of(KeyType::Double), "C0 04 00 00 00 00 00 00"},
        KeyCase{"minusTwoHalf", Value::number(-2.5), KeySpec::of(KeyType::Double), "3F FB FF FF FF FF FF FF"},
        KeyCase{"date", Value::date({2449749}), KeySpec::of(KeyType::Date), "C1 42 B0 AA 80 00 00 00"},
        KeyCase{"blankDate", Value::date({0}), KeySpec::of(KeyType::Date), "80 00 00 00 00 00 00 00"},
        KeyCase{"midnight", Value::dateTime({2449749, 0}), KeySpec::of(KeyType::DateTime), "C1 42 B0 AA 80 00 00 00"},
        KeyCase{"intOne", Value::integer(1), KeySpec::of(KeyType::Integer), "80 00 00 01"},
        KeyCase{"intMinusOne", Value::integer(-1), KeySpec::of(KeyType::Integer), "7F FF FF FF"},
        KeyCase{"currency", Value::currency(1), KeySpec::of(KeyType::Currency), "BF F0 00 00 00 00 00 00"},
        KeyCase{"true", Value::logical(true), KeySpec::of(KeyType::Logical), "54"},
        KeyCase{"false", Value::logical(false), KeySpec::of(KeyType::Logical), "46"},
        KeyCase{"char", Value::character("AB"), KeySpec::character(4), "41 42 20 20"},
        KeyCase{"charCut", Value::character("ABCDE"), KeySpec::character(3), "41 42 43"},
        KeyCase{"nullableValue", Value::integer(1), KeySpec::of(KeyType::Integer, true), "80 80 00 00 01"},
        KeyCase{"null", Value::null(tabula::ValueType::Numeric), KeySpec::of(KeyType::Integer, true), "00 00 00 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdxKeyEncoding, ByteOrderIsValueOrderAcrossSigns) {
  const double values[] = {-1e300, -2.5, -1, -1e-300, 0, 1e-300, 1, 2.5, 1e300};
  for (std::size_t i = 1; i < std::size(values); ++i) {
    EXPECT_LT(encodeDouble(values[i - 1]), encodeDouble(values[i])) << values[i];
    EXPECT_EQ(decodeDouble(encodeDouble(values[i])), values[i]);
  }
  auto a = encodeKey(Value::integer(-5), KeySpec::of(KeyType::Integer)).value();
  auto b = encodeKey(Value::integer(3), KeySpec::of(KeyType::Integer)).value();
  EXPECT_LT(a, b);
  auto n = encodeKey(Value::null(), KeySpec::of(KeyType::Integer, true)).value();
  EXPECT_LT(n, a) << "nulls sort first";
}

TEST(CdxKeyEncoding, RefusesAValueOfAnotherType) {
  auto k = encodeKey(Value::character("x"), KeySpec::of(KeyType::Date));
  EXPECT_EQ(k.status().code(), tabula::ErrorCode::Type);
}

TEST(CdxKeyEncoding, SeekKeysArePartialUnlessExact) {
  const KeySpec spec = KeySpec::character(6);
  EXPECT_EQ(encodeSeekKey(Value::character("Sm"), spec, false).value(), "Sm");
  EXPECT_EQ(encodeSeekKey(Value::character("Sm"), spec, true).value(), "Sm    ");
}

}  // namespace
