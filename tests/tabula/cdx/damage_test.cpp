// Damaged files meet a clear message naming the tag, never a crash or an
// endless walk; collated tags are walked but never written.

#include <cstring>

#include "cdx_test_support.h"

namespace {

using namespace cdxtest;

// Each test starts from the bytes of a sound index with two tags: K, with 400 keys so that its
// root is an interior node, and OTHER, with a single key. A test patches a few of those bytes at
// offsets taken from the format, reopens the result with openBytes and looks at the status or the
// check report. The offsets must be found with firstLeaf or root before the patch, since both read
// the same bytes that the patch changes.
class CdxDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = std::make_unique<MemoryStore>();
    // The store moves into the index file, so this plain pointer is the way back to its bytes.
    // They are copied while the file is still alive.
    MemoryStore* raw = store.get();
    auto file = IndexFile::create(std::move(store));
    Entries e;
    for (std::uint32_t r = 1; r <= 400; ++r) e.emplace_back("key" + std::to_string(r), r);
    ASSERT_TRUE(build(*file.value(), charTag("K", 10), e));
    ASSERT_TRUE(build(*file.value(), charTag("OTHER", 10), {{"x", 1}}));
    bytes = raw->bytes();
    header = file.value()->tag(0).header;
  }

  // Reads four bytes, lowest first: 00 0A 00 00 gives 2560. The casts to unsigned char stop bytes
  // from 0x80 up from extending their sign, and the top byte is widened before the shift so that
  // it cannot overflow an int.
  std::uint32_t u32(std::size_t at) const {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8 |
           static_cast<unsigned char>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  }
  void setU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  }
  // The first four bytes of a tag header hold the offset of its root page.
  std::uint32_t root() const { return u32(header); }
  // The first leaf of tag K: follow child pointers (BE, after the key) down.
  std::uint32_t firstLeaf() const {
    // Bit 2 of a node's first byte marks a leaf. The loop has no limit of its own, so the tree
    // must still be sound here.
    std::uint32_t p = root();
    while (!(bytes[p] & 2)) {
      // Skips the 12-byte node header, the 10-byte key and the 4-byte record number to reach the
      // first child pointer. The 10 is the key length of K, so this works for no tag of another
      // length.
      const std::size_t at = p + 12 + 10 + 4;
      p = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
          static_cast<unsigned char>(bytes[at + 1]) << 16 |
          static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
    }
    return p;
  }

  std::string bytes;
  std::uint32_t header = 0;
};

}  // namespace

namespace {

TEST_F(CdxDamage, ALeafThatPointsToItselfIsACycleNotAnEndlessWalk) {
  const std::uint32_t leaf = firstLeaf();
  setU32(leaf + 8, leaf);  // right sibling = itself
  auto file = openBytes(bytes);
  Entries e;
  tabula::Status s = walk(*file, 0, e);
  EXPECT_EQ(s.code(), tabula::ErrorCode::Corrupt);
  EXPECT_NE(s.message().find("Tag K of index file test.cdx is damaged"), std::string::npos);
  EXPECT_FALSE(file->check().sound());
  // The other tag is untouched and still usable.
  ASSERT_TRUE(walk(*file, 1, e));
  // The list is reused from the failed walk, so the count is right only if none of those entries
  // remain.
  EXPECT_EQ(e.size(), 1u);
}

TEST_F(CdxDamage, ARootThatPointsOutsideTheFileIsReported) {
  // The offset is a multiple of 512, so it fails for its range and not for its alignment.
  setU32(header, 0x7FFFFE00);
  auto file = openBytes(bytes);
  Entries e;
  tabula::Status s = walk(*file, 0, e);
  EXPECT_EQ(s.code(), tabula::ErrorCode::Corrupt);
  EXPECT_NE(s.message().find("outside the pages"), std::string::npos);
}

TEST_F(CdxDamage, AnInteriorNodeThatPointsToItsParentIsReported) {
  std::uint32_t r = root();
  ASSERT_FALSE(bytes[r] & 2) << "the fixture needs an interior root";
  // First child pointer -> the root itself.
  const std::size_t at = r + 12 + 10 + 4;
  // Child pointers are stored highest byte first, so setU32 would write this one the wrong way
  // round.
  bytes[at] = static_cast<char>(r >> 24);
  bytes[at + 1] = static_cast<char>(r >> 16);
  bytes[at + 2] = static_cast<char>(r >> 8);
  bytes[at + 3] = static_cast<char>(r);
  auto file = openBytes(bytes);
  Entries e;
  EXPECT_EQ(walk(*file, 0, e).code(), tabula::ErrorCode::Corrupt);
  EXPECT_FALSE(file->check().sound());
}

TEST_F(CdxDamage, AFreeListCycleIsDamageAndIsNotFollowed) {
  const std::uint32_t leaf = firstLeaf();
  // Bytes 4 to 7 of the file header hold the start of the free list.
  setU32(4, leaf);  // the free list claims a live page
  auto file = openBytes(bytes);
  CheckReport report = file->check();
  ASSERT_FALSE(report.sound());
  EXPECT_NE(report.damage.back().find("free list"), std::string::npos);
}

TEST_F(CdxDamage, OutOfOrderKeysInALeafNameTheTag) {
  const std::uint32_t leaf = firstLeaf();
  // Key bytes fill a page from its end backwards, so the first key ends at byte 511. Here "key1"
  // becomes "keyz", and following keys that share those leading bytes take on the z too, until one
  // stores its own fourth byte.
  bytes[leaf + 511] = 'z';  // the first key's last stored byte
  auto file = openBytes(bytes);
  CheckReport report = file->check();
  ASSERT_EQ(report.damagedTags, std::vector<std::string>{"K"});
  // This key sorts below the others in the tag, so its place is in the damaged leaf.
  EXPECT_EQ(file->insert(0, std::string(10, 'a'), 999).code(), tabula::ErrorCode::Corrupt);
}

TEST_F(CdxDamage, ABadTagHeaderKeepsTheOtherTags) {
  bytes[header + 12] = 0;  // key length 0
  bytes[header + 13] = 0;
  auto file = openBytes(bytes);
  // The broken tag keeps its slot, so the index of the second tag does not shift.
  ASSERT_EQ(file->tagCount(), 2u);
  EXPECT_EQ(file->tagStatus(0).code(), tabula::ErrorCode::Corrupt);
  EXPECT_NE(file->tagStatus(0).message().find("key length 0"), std::string::npos);
  EXPECT_TRUE(file->tagStatus(1).isOk());
}

TEST(CdxDamageFiles, NotAnIndexAtAll) {
  // An empty file, one shorter than a page, and one of four whole pages that holds only zeros.
  for (std::string bytes : {std::string(), std::string(100, 'x'), std::string(2048, '\0')}) {
    auto f = IndexFile::open(std::make_unique<MemoryStore>(bytes, "x.cdx"));
    ASSERT_FALSE(f.isOk());
    EXPECT_EQ(f.status().code(), tabula::ErrorCode::Corrupt);
    EXPECT_NE(f.status().message().find("x.cdx"), std::string::npos);
  }
}

TEST(CdxCollation, ACollatedTagIsWalkedButNotWrittenOrSearched) {
  auto store = std::make_unique<MemoryStore>();
  MemoryStore* raw = store.get();
  auto file = IndexFile::create(std::move(store));
  TagDefinition d = charTag("NAME", 10);
  d.fill = 0;
  ASSERT_TRUE(build(*file.value(), d, {{std::string("\x30\x31", 2), 1}, {std::string("\x40", 1), 2}}));
  std::string bytes = raw->bytes();
  const std::uint32_t header = file.value()->tag(0).header;
  std::memcpy(bytes.data() + header + 494, "SPANISH", 7);
  auto reopened = openBytes(bytes);
  EXPECT_EQ(reopened->tag(0).collation, "SPANISH");
  EXPECT_TRUE(reopened->tag(0).collated());
  EXPECT_EQ(reopened->fill(0), 0) << "collated keys are zero filled";
  Entries e;
  ASSERT_TRUE(walk(*reopened, 0, e));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].second, 2u);
  tabula::Status s = reopened->insert(0, std::string(10, '\0'), 3);
  EXPECT_EQ(s.code(), tabula::ErrorCode::Unsupported);
  EXPECT_EQ(s.message(),
            "Tag NAME uses the collation SPANISH; this program cannot update it. Rebuild it in "
            "machine order.");
  TagCursor c = reopened->cursor(0);
  EXPECT_EQ(c.seek("A").code(), tabula::ErrorCode::Unsupported);
  EXPECT_TRUE(reopened->check().sound());
}

}  // namespace

namespace {

// Used to read past a cached node's keys: two tags of different key
// lengths whose roots are the same page.
TEST(CdxDamageFiles, TagsOfDifferentKeyLengthsSharingAPageStaySafe) {
  auto store = std::make_unique<MemoryStore>();
  MemoryStore* raw = store.get();
  auto file = IndexFile::create(std::move(store));
  ASSERT_TRUE(build(*file.value(), charTag("LONG", 10), {{"abcdefghij", 1}, {"b", 2}}));
  ASSERT_TRUE(build(*file.value(), charTag("SHORT", 4), {{"x", 1}}));
  std::string bytes = raw->bytes();
  const std::uint32_t longHeader = file.value()->tag(0).header;
  const std::uint32_t shortHeader = file.value()->tag(1).header;
  std::memcpy(bytes.data() + shortHeader, bytes.data() + longHeader, 4);  // SHORT's root := LONG's root
  auto damaged = openBytes(bytes);
  Entries e;
  // LONG goes first so that the shared page has been read with 10-byte keys before SHORT uses it
  // with 4-byte ones. The results of the next three calls are dropped: they may succeed or fail,
  // but must return.
  ASSERT_TRUE(walk(*damaged, 0, e));
  (void)walk(*damaged, 1, e);
  (void)damaged->insert(1, "zzzz", 9);
  (void)damaged->insert(0, "zzzzzzzzzz", 9);
  EXPECT_FALSE(damaged->check().sound());
}

}  // namespace
