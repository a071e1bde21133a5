// Real index files written by other tools: they open, list their tags, walk
// in the order a rebuild from the table gives, and the damaged tags of
// TEST10K are reported as damaged instead of trusted.

#include <algorithm>
#include <map>

#include "cdx_test_support.h"
#include "tabula/cdx/key.h"

namespace {

using namespace cdxtest;

// Just enough of a table reader for the oracle: field bytes by name.
struct RawTable {
  std::string bytes;
  int headerLength = 0, recordLength = 0;
  std::uint32_t count = 0;
  // Names are kept exactly as stored, and field() throws for a name that is not here.
  std::map<std::string, std::pair<int, int>> fields;  // name -> offset, width

  // Takes the record count from bytes 4 to 7 and the header and record lengths from bytes 8 to 11,
  // lowest byte first. Sizes are not checked, so the path must lead to a complete table.
  explicit RawTable(const std::string& path) : bytes(readFile(path)) {
    auto u8 = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    count = u8(4) | u8(5) << 8 | u8(6) << 16 | static_cast<std::uint32_t>(u8(7)) << 24;
    headerLength = u8(8) | u8(9) << 8;
    recordLength = u8(10) | u8(11) << 8;
    // Byte 0 of a record is the deletion flag, so the first field starts at 1. With widths 20 and
    // 5 the offsets are 1 and 21, and the next field would start at 26.
    int offset = 1;
    // Field descriptors are 32 bytes each, start at byte 32 and end at a 0x0D or 0x0A mark.
    for (int at = 32; u8(at) != 0x0D && u8(at) != 0x0A; at += 32) {
      std::string name(bytes.data() + at, 11);
      // Names are padded with zero bytes; one that fills all 11 has no terminator.
      name.resize(name.find('\0') == std::string::npos ? 11 : name.find('\0'));
      fields[name] = {offset, u8(at + 16)};
      offset += u8(at + 16);
    }
  }
  std::string field(std::uint32_t rec, const std::string& name) const {
    auto [off, width] = fields.at(name);
    // Record numbers start at 1. With a header of 100 bytes and records of 50, offset 1 in record
    // 3 is byte 100 + 2 * 50 + 1 = 201.
    return bytes.substr(headerLength + (rec - 1) * static_cast<std::size_t>(recordLength) + off,
                        width);
  }
};

// Turns YYYYMMDD into a Julian day number, with a blank date as 0. Years are counted from March so
// that the leap day comes last: 20000101 gives a = 1, yy = 6799, mm = 10 and the result 2451545.
std::int32_t jdn(const std::string& ymd) {
  if (ymd.find_first_not_of(' ') == std::string::npos) return 0;
  int y = std::stoi(ymd.substr(0, 4)), m = std::stoi(ymd.substr(4, 2)), d = std::stoi(ymd.substr(6, 2));
  int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
std::unique_ptr<IndexFile> openFixture(const std::string& rel) {
  auto store = FileStore::open(fixturePath(rel), true);
  EXPECT_TRUE(store.isOk()) << store.status().message();
  auto f = IndexFile::open(std::move(store.value()));
  EXPECT_TRUE(f.isOk()) << f.status().message();
  return std::move(f.value());
}

struct RebuildCase {
  const char* tag;
  const char* field;
  char kind;  // C raw bytes, N number, D date
};

class Test10kSoundTags : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(Test10kSoundTags, WalkInTheOrderOfARebuild) {
  const RebuildCase& c = GetParam();
  auto file = openFixture("indexed/TEST10K.CDX");
  RawTable table(fixturePath("indexed/TEST10K.DBF"));
  auto t = file->findTag(c.tag);
  ASSERT_TRUE(t);
  // Trailing fill bytes are left out of a leaf and put back on reading. For binary keys they are
  // zeros, so the fill must be set before the walk.
  if (c.kind != 'C') file->setFill(*t, 0);
  Entries expected;
  for (std::uint32_t r = 1; r <= table.count; ++r) {
    std::string v = table.field(r, c.field);
    if (c.kind == 'N') {
      // A blank number counts as 0, and std::stod would throw on it.
      const auto p = v.find_first_not_of(' ');
      v = encodeDouble(p == std::string::npos ? 0 : std::stod(v.substr(p)));
    } else if (c.kind == 'D') {
      v = encodeDouble(jdn(v));
    }
    expected.emplace_back(v, r);
  }
  // Pairs compare by key and then by record number, so equal keys are expected in record order.
  std::sort(expected.begin(), expected.end());
  Entries got;
  ASSERT_TRUE(walk(*file, *t, got));
  EXPECT_EQ(got, expected);
  Entries back;
  ASSERT_TRUE(walkBack(*file, *t, back));
  // Walking backwards must give the same list reversed, which also tests the links to the left.
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, expected);
}

// CITY, FIRST and LAST are left out because the check reports them as damaged.
INSTANTIATE_TEST_SUITE_P(Fixture, Test10kSoundTags,
                         ::testing::Values(RebuildCase{"STATE", "STATE", 'C'},
                                           RebuildCase{"AGE", "AGE", 'N'},
                                           RebuildCase{"SALARY", "SALARY", 'N'},
                                           RebuildCase{"HIREDATE", "HIREDATE", 'D'}),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(CdxFixtures, Test10kListsItsTagsAndNamesTheDamagedOnes) {
  auto file = openFixture("indexed/TEST10K.CDX");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < file->tagCount(); ++i) names.push_back(file->tag(i).name);
  EXPECT_EQ(names, (std::vector<std::string>{"AGE", "CITY", "FIRST", "HIREDATE", "LAST", "SALARY",
                                             "STATE"}));
  // The check compares whole keys, so the binary tags need their zero fill first.
  for (const char* n : {"AGE", "HIREDATE", "SALARY"}) file->setFill(*file->findTag(n), 0);
  CheckReport report = file->check();
  EXPECT_EQ(report.damagedTags, (std::vector<std::string>{"CITY", "FIRST", "LAST"}));
  ASSERT_EQ(report.damage.size(), 3u);
  EXPECT_NE(report.damage[0].find("Tag CITY of index file"), std::string::npos);
  EXPECT_NE(report.damage[0].find("keys out of order"), std::string::npos);
  // A damaged tag refuses further use with the same text.
  Entries e;
  tabula::Status s = walk(*file, *file->findTag("CITY"), e);
  EXPECT_EQ(s.code(), tabula::ErrorCode::Corrupt);
  EXPECT_EQ(s.message(), report.damage[0]);
}

TEST(CdxFixtures, Test10kWalkMeetsTheDamageOfCity) {
  auto file = openFixture("indexed/TEST10K.CDX");
  Entries e;
  // No check has run on this file, so the walk has to find the damage by itself.
  tabula::Status s = walk(*file, *file->findTag("CITY"), e);
  EXPECT_EQ(s.code(), tabula::ErrorCode::Corrupt);
  EXPECT_NE(s.message().find("CITY"), std::string::npos);
}

TEST(CdxFixtures, Test10kSeeksExactAndPartialKeys) {
  auto file = openFixture("indexed/TEST10K.CDX");
  const std::size_t t = *file->findTag("STATE");
  TagCursor c = file->cursor(t);
  ASSERT_TRUE(c.seek("NY"));
  ASSERT_TRUE(c.valid());
  EXPECT_EQ(c.key(), "NY");
  // A partial key stops at the first key that starts with it, so one step back must land below
  // "N".
  ASSERT_TRUE(c.seek("N"));
  EXPECT_EQ(c.key().substr(0, 1), "N");
  ASSERT_TRUE(c.prev());
  EXPECT_LT(c.key(), std::string_view("N"));
  // This lands on the last of several equal keys, so one step forward must leave "NY".
  ASSERT_TRUE(c.seekLastAtOrBefore("NY"));
  EXPECT_EQ(c.key(), "NY");
  ASSERT_TRUE(c.next());
  EXPECT_GT(c.key(), std::string_view("NY"));
  // Seeking past the last key is not an error; the cursor just ends up on no entry.
  ASSERT_TRUE(c.seek("ZZ"));
  EXPECT_FALSE(c.valid());
}

TEST(CdxFixtures, RoomsHasForTagsAndUnusedPages) {
  auto file = openFixture("indexed/rooms.cdx");
  ASSERT_EQ(file->tagCount(), 5u);
  const TagInfo& audio = file->tag(*file->findTag("AUDIO"));
  EXPECT_TRUE(audio.hasFor());
  EXPECT_EQ(audio.forExpression, "TRIM(UPPER(facility))==\"AUDIO\"");
  EXPECT_EQ(audio.keyExpression, "roomname");
  RawTable table(fixturePath("indexed/rooms.dbf"));
  for (const char* facility : {"AUDIO", "MAIN", "FILM"}) {
    Entries expected, got;
    for (std::uint32_t r = 1; r <= table.count; ++r) {
      // Applies the tag's FOR condition by hand: upper case, then trimmed on both sides. The
      // facility name serves as both the filter value and the tag name.
      std::string f = table.field(r, "FACILITY");
      for (char& ch : f) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // For a blank field find_last_not_of gives npos, and adding 1 wraps to 0, so the whole
      // string is erased.
      f.erase(f.find_last_not_of(' ') + 1);
      f.erase(0, f.find_first_not_of(' '));
      if (f == facility) expected.emplace_back(table.field(r, "ROOMNAME"), r);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(walk(*file, *file->findTag(facility), got));
    EXPECT_EQ(got, expected) << facility;
  }
  CheckReport report = file->check();
  EXPECT_TRUE(report.sound()) << report.damage[0];
  // A note does not make the report unsound.
  ASSERT_EQ(report.notes.size(), 1u);
}

TEST(CdxFixtures, ContainerTablesWithUpperCaseExtensionsOpen) {
  for (const char* name : {"calls", "contacts", "setup", "types"}) {
    auto file = openFixture(std::string("container-tables/") + name + ".CDX");
    ASSERT_GE(file->tagCount(), 1u) << name;
    RawTable table(fixturePath(std::string("container-tables/") + name + ".dbf"));
    for (std::size_t t = 0; t < file->tagCount(); ++t) {
      // Tags with 4-byte keys are read as binary integers, whose left-out trailing bytes are
      // zeros.
      if (file->tag(t).keyLength == 4) file->setFill(t, 0);
      Entries e;
      ASSERT_TRUE(walk(*file, t, e)) << name;
      // Every record must have an entry in each tag, so a filtered or unique tag that skips
      // records would fail here.
      EXPECT_EQ(e.size(), table.count) << name << " " << file->tag(t).name;
    }
    EXPECT_TRUE(file->check().sound()) << name;
  }
  auto calls = openFixture("container-tables/calls.CDX");
  EXPECT_TRUE(calls->tag(*calls->findTag("CALL_ID")).candidate());
  EXPECT_FALSE(calls->tag(*calls->findTag("CONTACT_ID")).candidate());
}

}  // namespace
