// Changes to tags: after any sequence of inserts and erases the tree holds
// exactly the entries a fresh build would, passes the structural check, and
// reuses freed pages.

#include <random>
#include <set>

#include "cdx_test_support.h"

namespace {

using namespace cdxtest;

// One shape of tree for the random test. keyLength sets how wide entries are, and fill is the byte
// that pads short keys. The same fill goes into randomKey and into the tag definition, because the
// model compares whole padded keys with the ones walked from the file.
struct EditCase {
  const char* name;
  int keyLength;
  int alphabet;    // distinct leading characters: small = many duplicates
  int operations;
  std::uint8_t fill;
};

class CdxRandomEdits : public ::testing::TestWithParam<EditCase> {};

// Draws a length from 0 to keyLength, so a key made only of fill bytes can occur, then pads to the
// full width. With keyLength 4, alphabet 3 and a space as fill, a draw of two letters may give
// "BA" and return "BA" plus two spaces.
std::string randomKey(std::mt19937& rng, const EditCase& c) {
  std::uniform_int_distribution<int> len(0, c.keyLength);
  std::uniform_int_distribution<int> ch(0, c.alphabet - 1);
  std::string k(len(rng), ' ');
  for (char& x : k) x = static_cast<char>('A' + ch(rng));
  k.resize(c.keyLength, static_cast<char>(c.fill));
  return k;
}

TEST_P(CdxRandomEdits, TreeEqualsAFreshBuild) {
  const EditCase& c = GetParam();
  // The fixed seed makes a failure repeatable; adding the key length gives shapes of different
  // widths different sequences.
  std::mt19937 rng(12345 + c.keyLength);
  auto file = createEmpty();
  TagDefinition def = charTag("T", c.keyLength);
  def.fill = c.fill;
  // The set sorts by key and then by record number, the order a walk must give, so its contents
  // can be compared with a walk directly.
  std::set<std::pair<std::string, std::uint32_t>> model;
  Entries initial;
  for (std::uint32_t r = 1; r <= 200; ++r) {
    initial.emplace_back(randomKey(rng, c), r);
    model.insert(initial.back());
  }
  ASSERT_TRUE(build(*file, def, initial));
  std::uint32_t nextRecord = 201;
  std::uniform_int_distribution<int> op(0, 99);
  for (int i = 0; i < c.operations; ++i) {
    // Phases of growth and of shrinking, so that both splits and merges happen.
    const bool growing = (i / 500) % 2 == 0;
    // Operations 0 to 499 insert about 70 times in 100, operations 500 to 999 about 25 times, and
    // so on in turn. An empty model must insert, since the erase branch takes a remainder by the
    // model's size.
    if (model.empty() || op(rng) < (growing ? 70 : 25)) {
      std::pair<std::string, std::uint32_t> e{randomKey(rng, c), nextRecord++};
      if (op(rng) < 20) e.second = 1 + static_cast<std::uint32_t>(rng() % 100000);  // large record numbers widen entries
      // A record number drawn at random may repeat an entry that is already there. Such a turn is
      // skipped, along with its periodic check; the comparisons after the loop still cover the
      // final state.
      if (model.count(e)) continue;
      ASSERT_TRUE(file->insert(0, e.first, e.second)) << i;
      model.insert(e);
    } else {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      ASSERT_TRUE(file->erase(0, it->first, it->second)) << i;
      model.erase(it);
    }
    if (i % 250 == 0 || i + 1 == c.operations) {
      CheckReport report = file->check();
      ASSERT_TRUE(report.sound()) << "after " << i << ": " << report.damage[0];
      Entries got;
      ASSERT_TRUE(walk(*file, 0, got));
      ASSERT_EQ(got, Entries(model.begin(), model.end())) << "after " << i;
    }
  }
  // A fresh build of the same entries walks the same.
  auto fresh = createEmpty();
  ASSERT_TRUE(build(*fresh, def, Entries(model.begin(), model.end())));
  Entries a, b;
  ASSERT_TRUE(walk(*file, 0, a));
  ASSERT_TRUE(walk(*fresh, 0, b));
  EXPECT_EQ(a, b);
  Entries back;
  // Walking backwards must give the same entries in exactly the opposite order.
  ASSERT_TRUE(walkBack(*file, 0, back));
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, a);
  // Empty it entirely: the root is an empty leaf again and nothing leaks.
  for (auto& e : a) ASSERT_TRUE(file->erase(0, e.first, e.second));
  ASSERT_TRUE(walk(*file, 0, a));
  EXPECT_TRUE(a.empty());
  CheckReport report = file->check();
  EXPECT_TRUE(report.sound());
  // The message is evaluated only when the check fails, so notes[0] is not touched while the list
  // is empty.
  EXPECT_TRUE(report.notes.empty()) << report.notes[0];
}

// 3000 operations make six phases, three growing and three shrinking. The 600 of the widest keys
// make one growing phase and 100 operations of shrinking.
INSTANTIATE_TEST_SUITE_P(
    Shapes, CdxRandomEdits,
    ::testing::Values(EditCase{"short", 4, 3, 3000, ' '}, EditCase{"name", 10, 26, 3000, ' '},
                      EditCase{"binaryFill", 8, 4, 3000, 0}, EditCase{"wide", 60, 2, 2000, ' '},
                      EditCase{"twoPerPage", 240, 2, 600, ' '}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CdxTags, BuildManyLevelsAndSeekEveryKey) {
  auto file = createEmpty();
  Entries entries;
  for (std::uint32_t r = 1; r <= 20000; ++r) {
    // The product peaks at 158,380,000 and fits 32 bits. Since 100003 is prime, the 20000 keys are
    // distinct; record 13 gives 102947 % 100003 = 2944. They sort as text, not as numbers.
    entries.emplace_back(std::to_string(r * 7919 % 100003), r);
  }
  ASSERT_TRUE(build(*file, charTag("BIG", 12), entries));
  EXPECT_TRUE(file->check().sound());
  for (std::uint32_t r = 1; r <= 20000; r += 37) {
    std::string k = std::to_string(r * 7919 % 100003);
    TagCursor c = file->cursor(0);
    ASSERT_TRUE(c.seek(k));
    ASSERT_TRUE(c.valid());
    // The stored key is padded to 12 bytes, so only the part as long as the sought text is
    // compared.
    EXPECT_EQ(c.key().substr(0, k.size()), k);
  }
}

TEST(CdxTags, SeveralTagsReplaceRemoveAndReusePages) {
  auto file = createEmpty();
  ASSERT_TRUE(build(*file, charTag("B", 6), {{"x", 1}, {"y", 2}}));
  ASSERT_TRUE(build(*file, charTag("A", 6), {{"q", 1}}));
  ASSERT_EQ(file->tagCount(), 2u);
  EXPECT_EQ(file->tag(0).name, "B");  // creation order, not name order
  // Same name: replaced without a question.
  TagDefinition d = charTag("b", 6, "upper(x)");
  d.descending = true;
  ASSERT_TRUE(build(*file, d, {{"z", 3}}));
  ASSERT_EQ(file->tagCount(), 2u);
  const std::size_t b = *file->findTag("B");
  EXPECT_EQ(file->tag(b).keyExpression, "upper(x)");
  EXPECT_TRUE(file->tag(b).descending);
  // Taken before the removal, so the growth checked below covers the removal and the new build
  // together.
  const std::uint64_t length = file->fileLength();
  ASSERT_TRUE(file->removeTag("A"));
  ASSERT_TRUE(file->check().sound());
  ASSERT_TRUE(build(*file, charTag("C", 6), {{"c", 1}}));
  EXPECT_EQ(file->fileLength(), length + 1024) << "the tree reuses freed pages; the header is appended";
  CheckReport report = file->check();
  EXPECT_TRUE(report.sound()) << report.damage[0];
  EXPECT_EQ(file->removeTag("NOPE").code(), tabula::ErrorCode::NotFound);
  EXPECT_EQ(build(*file, charTag("TOOLONGNAME1", 6), {}).code(), tabula::ErrorCode::InvalidArgument);
}

TEST(CdxTags, UniqueKeepsTheLowestRecordAndCandidateRefusesDuplicates) {
  auto file = createEmpty();
  TagDefinition u = charTag("U", 4);
  u.unique = true;
  ASSERT_TRUE(build(*file, u, {{"a", 5}}));
  ASSERT_TRUE(file->insert(0, "a   ", 9));
  // Neither duplicate is an error on a unique tag: record 9 is passed over because 5 is lower,
  // then record 2 takes the place of 5.
  ASSERT_TRUE(file->insert(0, "a   ", 2));
  Entries e;
  ASSERT_TRUE(walk(*file, 0, e));
  EXPECT_EQ(e, (Entries{{"a   ", 2}}));
  TagDefinition c = charTag("C", 4);
  c.candidate = true;
  ASSERT_TRUE(build(*file, c, {{"a", 1}}));
  tabula::Status s = file->insert(1, "a   ", 2);
  EXPECT_EQ(s.code(), tabula::ErrorCode::Exists);
  EXPECT_EQ(s.message(), "Uniqueness of index C is violated.");
}

TEST(CdxTags, ClearTagEmptiesAndFreesPages) {
  auto file = createEmpty();
  Entries entries;
  for (std::uint32_t r = 1; r <= 3000; ++r) entries.emplace_back(std::to_string(r), r);
  ASSERT_TRUE(build(*file, charTag("N", 8), entries));
  ASSERT_TRUE(file->clearTag(0));
  Entries e;
  ASSERT_TRUE(walk(*file, 0, e));
  EXPECT_TRUE(e.empty());
  CheckReport report = file->check();
  EXPECT_TRUE(report.sound());
  EXPECT_TRUE(report.notes.empty());
}

TEST(CdxTags, ErasingAMissingEntryMarksTheTagDamaged) {
  auto file = createEmpty();
  ASSERT_TRUE(build(*file, charTag("N", 4), {{"a", 1}}));
  // Record 1 is in the tag, but under another key. An entry is the key and the record together, so
  // this one counts as missing.
  tabula::Status s = file->erase(0, "b   ", 1);
  EXPECT_EQ(s.code(), tabula::ErrorCode::Corrupt);
  EXPECT_EQ(s.message(), "Tag N of index file test.cdx is damaged: the entry of record 1 is missing.");
  EXPECT_EQ(file->insert(0, "c   ", 2).code(), tabula::ErrorCode::Corrupt) << "nothing written until rebuilt";
}

}  // namespace
