// The compound index inside the table engine: orders over real files,
// tags kept current on every change (equal to a fresh rebuild), index on,
// delete tag, reindex, and cursors with indexes of their own.

#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "table_test_support.h"

namespace {

using namespace cdxtest;

// Fills the options for indexOn. There is no parameter for candidate; a test that needs it sets
// the field on the result.
IndexOnOptions opts(std::string tag, std::string key, std::string forExpr = "",
                         bool descending = false, bool unique = false) {
  IndexOnOptions o;
  o.tag = std::move(tag);
  o.key = std::move(key);
  o.forExpr = std::move(forExpr);
  o.descending = descending;
  o.unique = unique;
  return o;
}

// Gives access to the concrete index behind the table's general interface, for its file, check and
// verifyEntries. Call it only while the table has a structural index.
CompoundIndex& compound(Table& t) {
  auto* ci = dynamic_cast<CompoundIndex*>(t.structuralIndex());
  EXPECT_NE(ci, nullptr);
  return *ci;
}

// Records in the table's current order, by skipping from the top.
std::vector<std::uint32_t> orderOf(Table& t) {
  std::vector<std::uint32_t> out;
  EXPECT_TRUE(t.goTop());
  // This moves the table's own record pointer and leaves it at the end of the file, so a test that
  // needs a position must seek or go there afterwards.
  while (!t.eof()) {
    out.push_back(t.recno());
    EXPECT_TRUE(t.skip(1));
  }
  return out;
}

// Every tag of `t` walks exactly like the same tag built afresh.
void expectEqualsRebuild(Table& t) {
  CompoundIndex& ci = compound(t);
  CheckReport report = ci.check();
  ASSERT_TRUE(report.sound()) << report.damage[0];
  auto fresh = CompoundIndex::create(t.indexHost(), "");
  ASSERT_TRUE(fresh.isOk());
  for (std::size_t i = 0; i < ci.tagCount(); ++i) {
    const TagInfo& info = ci.file().tag(i);
    IndexOnOptions o{info.name, info.keyExpression, info.forExpression, info.descending,
                     info.unique(), info.candidate(), info.collation};
    ASSERT_TRUE(fresh.value()->indexOn(o)) << info.name;
    Entries a, b;
    ASSERT_TRUE(walk(ci.file(), i, a));
    ASSERT_TRUE(walk(fresh.value()->file(), *fresh.value()->file().findTag(info.name), b));
    EXPECT_EQ(a, b) << info.name;
  }
}

// Registers the compound index before the first test of a suite. The fixture derived from this one
// forms a suite of its own and inherits the setup, so one run of the program can register it more
// than once.
class CdxTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerCompoundIndex(); }
};

TEST_F(CdxTables, Test10kOpensWithItsSoundTagsAndReportsTheDamagedOnes) {
  auto t = Table::open(fixturePath("indexed/TEST10K.DBF"), {.readOnly = true});
  ASSERT_TRUE(t.isOk()) << t.status().message();
  ASSERT_NE(t.value()->structuralIndex(), nullptr) << t.value()->indexProblem();
  auto tags = t.value()->structuralIndex()->tags();
  ASSERT_EQ(tags.size(), 7u);
  EXPECT_EQ(tags[0].name, "AGE");
  CompoundIndex& ci = compound(*t.value());
  ASSERT_EQ(ci.problems().size(), 3u);
  EXPECT_NE(ci.problems()[0].find("Tag CITY"), std::string::npos);
  // The name matches in any case, and the refusal repeats the message recorded when the table was
  // opened.
  Status city = t.value()->setOrder("city");
  EXPECT_EQ(city.code(), tabula::ErrorCode::Corrupt);
  EXPECT_EQ(city.message(), ci.problems()[0]);
  ASSERT_TRUE(t.value()->setOrder("STATE"));
  // Pairs sort by state and then by record number, so rows of the same state are expected in
  // ascending record order.
  std::vector<std::pair<std::string, std::uint32_t>> expected;
  for (std::uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    expected.emplace_back(t.value()->value(r, t.value()->fieldIndex("STATE")).value().text(), r);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::uint32_t> order = orderOf(*t.value());
  ASSERT_EQ(order.size(), expected.size());
  for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], expected[i].second) << i;
  auto found = t.value()->seek(Value::character("NY"));
  ASSERT_TRUE(found.isOk());
  EXPECT_TRUE(found->found);
  EXPECT_EQ(t.value()->value(t.value()->recno(), t.value()->fieldIndex("STATE")).value().text(), "NY");
}

TEST_F(CdxTables, ReindexRepairsTheDamagedTagsOfACopy) {
  TempDir dir;
  fs::copy_file(fixturePath("indexed/TEST10K.DBF"), dir.file("TEST10K.DBF"));
  fs::copy_file(fixturePath("indexed/TEST10K.CDX"), dir.file("TEST10K.CDX"));
  // The copies must be writable whatever mode the fixtures have, because the reindex below
  // rewrites them.
  fs::permissions(dir.file("TEST10K.DBF"), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir.file("TEST10K.CDX"), fs::perms::owner_read | fs::perms::owner_write);
  auto t = Table::open(dir.file("TEST10K.DBF"), {.exclusive = true});
  ASSERT_TRUE(t.isOk()) << t.status().message();
  ASSERT_TRUE(reindex(*t.value()));
  CompoundIndex& ci = compound(*t.value());
  EXPECT_TRUE(ci.problems().empty());
  EXPECT_EQ(ci.tagCount(), 7u);
  ASSERT_TRUE(t.value()->setOrder("CITY"));
  std::vector<std::uint32_t> order = orderOf(*t.value());
  // All 10000 rows must come back, so a walk that is ordered but cut short fails here before
  // neighbours are compared.
  ASSERT_EQ(order.size(), 10000u);
  const int city = t.value()->fieldIndex("CITY");
  for (std::size_t i = 1; i < order.size(); ++i) {
    ASSERT_LE(t.value()->value(order[i - 1], city).value().text(),
              t.value()->value(order[i], city).value().text());
  }
  expectEqualsRebuild(*t.value());
}

class CdxEdits : public CdxTables {
 protected:
  void SetUp() override {
    auto t = Table::create(dir.file("stock.dbf"),
                           {makeField("NAME", FieldType::Character, 12),
                            makeField("QTY", FieldType::Integer),
                            makeField("PRICE", FieldType::Numeric, 9, 2),
                            makeField("DUE", FieldType::Date),
                            makeField("NOTE", FieldType::Character, 6, 0, true)});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    table = std::move(t.value());
    for (int i = 0; i < 300; ++i) append();
  }
  void append() {
    std::vector<Value> row{Value::character(randomName()), Value::integer(static_cast<int>(rng() % 50) - 25),
                           Value::number((rng() % 100000) / 100.0),
                           Value::date({2451545 + static_cast<int>(rng() % 3000)}),
                           rng() % 4 == 0 ? Value::null(tabula::ValueType::Character)
                                          : Value::character(randomName().substr(0, 3))};
    ASSERT_TRUE(table->appendRow(row).isOk());
  }
  std::string randomName() {
    std::string s(1 + rng() % 8, 'a');
    for (char& c : s) c = static_cast<char>((rng() % 3 ? 'a' : 'A') + rng() % 5);
    return s;
  }
  TempDir dir;
  std::mt19937 rng{7};
  std::unique_ptr<Table> table;
};

TEST_F(CdxEdits, EveryTagEqualsAFreshRebuildAfterRandomEdits) {
  ASSERT_TRUE(indexOn(*table, opts("NAME", "NAME")));
  ASSERT_TRUE(indexOn(*table, opts("QTY", "QTY", "", true)));
  ASSERT_TRUE(indexOn(*table, opts("UNAME", "UPPER(NAME)", "QTY > 0")));
  ASSERT_TRUE(indexOn(*table, opts("PRICE", "PRICE")));
  ASSERT_TRUE(indexOn(*table, opts("DUE", "DUE", "!DELETED()")));
  ASSERT_TRUE(indexOn(*table, opts("FIRSTNAME", "NAME", "", false, true)));
  ASSERT_TRUE(indexOn(*table, opts("NOTE", "NOTE")));
  EXPECT_TRUE(table->tableFlags() & 0x01) << "the header says it has a structural index";
  EXPECT_EQ(table->order(), "NOTE") << "the new tag becomes the controlling order";
  expectEqualsRebuild(*table);
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 120; ++i) {
      const std::uint32_t rec = 1 + rng() % table->recordCount();
      switch (rng() % 6) {
        case 0: append(); break;
        case 1: ASSERT_TRUE(table->replace(rec, 0, Value::character(randomName()))); break;
        case 2: ASSERT_TRUE(table->replace(rec, 1, Value::integer(static_cast<int>(rng() % 50) - 25))); break;
        case 3: ASSERT_TRUE(table->replace(rec, 2, Value::number((rng() % 1000) / 10.0))); break;
        case 4: ASSERT_TRUE(table->setDeleted(rec, rng() % 2)); break;
        case 5: ASSERT_TRUE(table->replace(rec, 4, rng() % 3 ? Value::character("x") : Value::null(tabula::ValueType::Character))); break;
      }
    }
    ASSERT_TRUE(table->indexProblem().empty()) << table->indexProblem();
    expectEqualsRebuild(*table);
  }
  ASSERT_TRUE(table->pack().isOk());
  expectEqualsRebuild(*table);
  ASSERT_TRUE(table->zap());
  Entries e;
  ASSERT_TRUE(walk(compound(*table).file(), 0, e));
  EXPECT_TRUE(e.empty());
  append();
  expectEqualsRebuild(*table);
}

TEST_F(CdxEdits, OrdersSeekAndDescend) {
  ASSERT_TRUE(indexOn(*table, opts("QTY", "QTY")));
  // The random quantities stay below 50, so 1000 is both the only match for the seek and the
  // greatest key.
  ASSERT_TRUE(table->replace(7, 1, Value::integer(1000)));
  auto s = table->seek(Value::integer(1000));
  ASSERT_TRUE(s.isOk());
  EXPECT_TRUE(s->found);
  EXPECT_EQ(table->recno(), 7u);
  // The tag itself was built ascending; the second argument reverses only the order in which it is
  // walked.
  ASSERT_TRUE(table->setOrder("QTY", true));
  ASSERT_TRUE(table->goTop());
  EXPECT_EQ(table->recno(), 7u) << "descending: the greatest first";
  ASSERT_TRUE(indexOn(*table, opts("NAME", "NAME")));
  ASSERT_TRUE(table->replace(9, 0, Value::character("zzSmith")));
  // The last argument asks for an exact match. Without it "zzSm" finds "zzSmith" by its beginning;
  // with it only the whole value matches, and the blanks that pad the field to 12 do not count.
  // Random names use only a to e, so no other row interferes.
  EXPECT_TRUE(table->seek(Value::character("zzSm"), false)->found);
  EXPECT_FALSE(table->seek(Value::character("zzSm"), true)->found);
  EXPECT_TRUE(table->seek(Value::character("zzSmith"), true)->found);
  auto count = table->visibleCount();
  ASSERT_TRUE(count.isOk());
  auto pos = table->visiblePosition(9);
  ASSERT_TRUE(pos.isOk() && pos->has_value());
  // Position and record must be inverses: the position found for record 9 has to lead back to
  // record 9.
  EXPECT_EQ(table->visibleRecord(**pos).value(), 9u);
}

TEST_F(CdxEdits, RecnoInAKeyIsTheNumberOfTheRowTheKeyIsFor) {
  // The tie-breaker idiom, turned around so that its order shows: within a
  // quantity the later rows first.
  const std::string key = "STR(QTY, 4) + STR(1000 - RECNO(), 6)";
  auto keyOf = [&](std::uint32_t rec) {
    return fmt::format("{:>4}{:>6}", table->value(rec, 1).value().num(), 1000 - static_cast<int>(rec));
  };
  auto expectOrder = [&](const std::string& what) {
    std::vector<std::uint32_t> want;
    for (std::uint32_t r = 1; r <= table->recordCount(); ++r) want.push_back(r);
    std::sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); });
    EXPECT_EQ(orderOf(*table), want) << what;
    for (std::uint32_t r : {1u, 5u, 77u, table->recordCount()}) {
      auto found = table->seek(Value::character(keyOf(r)), true);
      ASSERT_TRUE(found.isOk()) << found.status().message();
      EXPECT_TRUE(found->found) << what << ": the key of record " << r;
      EXPECT_EQ(table->recno(), r) << what;
    }
    EXPECT_TRUE(compound(*table).verifyEntries().empty()) << what;
  };
  ASSERT_TRUE(indexOn(*table, opts("TIE", key)));
  expectOrder("built");
  for (int i = 0; i < 40; ++i) append();
  for (std::uint32_t r = 3; r <= table->recordCount(); r += 17)
    ASSERT_TRUE(table->replace(r, 1, Value::integer(static_cast<int>(r % 7))));
  ASSERT_TRUE(table->indexProblem().empty()) << table->indexProblem();
  expectOrder("kept up to date");
  ASSERT_TRUE(reindex(*table));
  expectOrder("rebuilt");

  // A key whose value depends on the row meets its error on that row.
  Status s = indexOn(*table, opts("BOOM", "IIF(RECNO() = 5, 1/0, 0)"));
  EXPECT_FALSE(s.isOk());
  EXPECT_EQ(s.message(), "Division by zero.");
  EXPECT_FALSE(compound(*table).file().findTag("BOOM").has_value());
}

TEST_F(CdxEdits, AKeyOfNoFixedWidthKeepsTheWidthOfItsValueWhenTheTagWasBuilt) {
  ASSERT_TRUE(table->replace(10, 0, Value::character("abcd")));
  ASSERT_TRUE(table->replace(11, 0, Value::character("abcdefgh")));
  ASSERT_TRUE(table->replace(11, 1, Value::integer(-1)));
  ASSERT_TRUE(table->replace(12, 0, Value::character("")));
  // Built on the current row: TRIM() there gives 4 characters, the IIF() 2.
  ASSERT_TRUE(table->goTo(10));
  ASSERT_TRUE(indexOn(*table, opts("T", "TRIM(NAME)")));
  ASSERT_TRUE(table->goTo(11));
  ASSERT_TRUE(indexOn(*table, opts("T2", "IIF(QTY > 0, \"positive\", \"no\")")));
  auto widths = [&](const std::string& what) {
    CompoundIndex& ci = compound(*table);
    EXPECT_EQ(ci.file().tag(*ci.file().findTag("T")).keyLength, 4) << what;
    EXPECT_EQ(ci.file().tag(*ci.file().findTag("T2")).keyLength, 2) << what;
    EXPECT_TRUE(ci.problems().empty()) << what << ": " << ci.problems().front();
    EXPECT_TRUE(ci.check().sound()) << what;
    const std::vector<std::string> damage = ci.verifyEntries();
    EXPECT_TRUE(damage.empty()) << what << ": " << damage.front();
    // Longer keys are cut to the width: "abcdefgh" is found as "abcd".
    ASSERT_TRUE(table->setOrder("T"));
    auto found = table->seek(Value::character("abcdefgh"), true);
    ASSERT_TRUE(found.isOk()) << what << ": " << found.status().message();
    EXPECT_TRUE(found->found) << what;
    EXPECT_EQ(table->recno(), 10u) << what;
  };
  widths("built");
  ASSERT_TRUE(table->close());
  auto reopened = Table::open(dir.file("stock.dbf"), {.exclusive = true});
  ASSERT_TRUE(reopened.isOk()) << reopened.status().message();
  table = std::move(reopened.value());
  ASSERT_TRUE(table->goTo(12));  // a row of another width is current
  widths("opened again");
  for (int i = 0; i < 30; ++i) append();
  ASSERT_TRUE(table->replace(3, 0, Value::character("longer name")));
  ASSERT_TRUE(table->indexProblem().empty()) << table->indexProblem();
  widths("kept up to date");
  Status re = reindex(*table);
  EXPECT_TRUE(re.isOk()) << re.message();
  widths("rebuilt");

  // An empty text on the current row fixes no width: refused, no tag made.
  ASSERT_TRUE(table->goTo(12));
  Status s = indexOn(*table, opts("T3", "TRIM(NAME)"));
  EXPECT_EQ(s.message(), "The key expression TRIM(NAME) gives an empty text on the current record: the width of "
                         "its keys cannot be fixed.");
  EXPECT_FALSE(compound(*table).file().findTag("T3").has_value());
}

TEST_F(CdxEdits, BadExpressionsAreRefusedAndLeaveNoFile) {
  Status s = indexOn(*table, opts("BAD", "NOSUCHFIELD"));
  EXPECT_FALSE(s.isOk());
  EXPECT_EQ(table->structuralIndex(), nullptr);
  // This would have been the table's first tag, so the refusal must leave neither a new index file
  // nor the flag in the table's header.
  EXPECT_FALSE(fs::exists(dir.file("stock.cdx")));
  EXPECT_FALSE(table->tableFlags() & 0x01);
  EXPECT_FALSE(indexOn(*table, opts("F", "NAME", "QTY")).isOk()) << "a FOR that is not logical";
  EXPECT_FALSE(indexOn(*table, opts("NAME_TOO_LONG", "NAME")).isOk());
}

// A change rewrites the entries of the tags whose key or FOR condition reads
// what changed, and no page of the others; every tag stays equal to a
// rebuild either way.
TEST_F(CdxEdits, AChangeWritesOnlyTheTagsWhoseKeyOrForReadsWhatChanged) {
  constexpr int kFlag = -1;  // the change is of the deletion flag
  struct Case {
    const char* key;
    const char* forExpr;
    int field;
    Value before;  // set first (for the flag: a logical)
    Value after;
    bool writes;
  };
  const Value none = Value::null(tabula::ValueType::Character);
  const Case cases[] = {
      {"NAME", "", 2, Value::number(1.5), Value::number(123.45), false},
      {"NAME", "", 0, Value::character("aaa"), Value::character("zzzz"), true},
      {"STR(QTY, 4) + NAME", "", 1, Value::integer(3), Value::integer(999), true},
      {"STR(QTY, 4) + NAME", "", 3, Value::date({2451545}), Value::date({2460000}), false},
      {"DTOS(DUE) + STR(PRICE, 9, 2)", "", 3, Value::date({2451545}), Value::date({2460000}), true},
      {"DTOS(DUE) + STR(PRICE, 9, 2)", "", 0, Value::character("a"), Value::character("b"), false},
      {"UPPER(NAME)", "PRICE > 500", 2, Value::number(100), Value::number(900), true},  // enters
      {"UPPER(NAME)", "PRICE > 500", 2, Value::number(900), Value::number(100), true},  // leaves
      {"UPPER(NAME)", "PRICE > 500", 2, Value::number(900), Value::number(950), false},
      {"UPPER(NAME)", "PRICE > 500", 1, Value::integer(1), Value::integer(2), false},
      {"NAME", "", kFlag, Value::logical(true), Value::logical(false), false},
      {"NAME", "!DELETED()", kFlag, Value::logical(false), Value::logical(true), true},
      {"NAME", "!DELETED()", kFlag, Value::logical(true), Value::logical(false), true},
      // The same bytes in the field, but null in _NullFlags.
      {"NOTE", "", 4, Value::character(""), none, true},
      {"NOTE", "", 4, none, Value::character("b"), true},
      {"STR(1000 - RECNO(), 6) + NAME", "", 2, Value::number(1), Value::number(2), false},
      {"STR(1000 - RECNO(), 6) + NAME", "", 0, Value::character("a"), Value::character("b"), true},
  };
  auto set = [&](int field, const Value& v) {
    return field == kFlag ? table->setDeleted(10, v.boolean()) : table->replace(10, field, v);
  };
  for (const Case& c : cases) {
    const std::string what = fmt::format("{} FOR {} field {}", c.key, c.forExpr, c.field);
    ASSERT_TRUE(indexOn(*table, opts("T", c.key, c.forExpr))) << what;
    ASSERT_TRUE(set(c.field, c.before)) << what;
    const std::uint64_t written = compound(*table).file().pageWrites();
    ASSERT_TRUE(set(c.field, c.after)) << what;
    EXPECT_EQ(compound(*table).file().pageWrites() > written, c.writes) << what;
    ASSERT_TRUE(table->indexProblem().empty()) << what << ": " << table->indexProblem();
    expectEqualsRebuild(*table);
    ASSERT_TRUE(deleteTag(*table, "T")) << what;
  }
}

// Shared, a change that leaves every key as it was leaves the index file
// as it was: its change counter too, so other programs read nothing again.
TEST_F(CdxEdits, ASharedChangeOfNoKeyLeavesTheIndexFileAlone) {
  ASSERT_TRUE(indexOn(*table, opts("NAME", "NAME")));
  ASSERT_TRUE(indexOn(*table, opts("QP", "STR(QTY, 4) + STR(PRICE, 9, 2)", "DUE > {^2001-01-01}")));
  table.reset();
  auto shared = Table::open(dir.file("stock.dbf"), {});
  ASSERT_TRUE(shared.isOk()) << shared.status().message();
  Table& t = *shared.value();
  ASSERT_FALSE(t.exclusive());
  // The first change makes room in the file for the changes to come.
  ASSERT_TRUE(t.replace(5, 0, Value::character("first")));
  const std::string before = readFile(dir.file("stock.cdx"));
  ASSERT_TRUE(t.replace(5, 4, Value::character("memo")));
  ASSERT_TRUE(t.setDeleted(6, true));
  EXPECT_TRUE(readFile(dir.file("stock.cdx")) == before);
  ASSERT_TRUE(t.replace(5, 2, Value::number(4321.5)));
  const std::string after = readFile(dir.file("stock.cdx"));
  EXPECT_TRUE(after.substr(8, 4) != before.substr(8, 4)) << "the change counter moves with a key";
  ASSERT_TRUE(t.indexProblem().empty()) << t.indexProblem();
  CheckReport report = compound(t).check();
  EXPECT_TRUE(report.sound()) << report.damage[0];
}

TEST_F(CdxEdits, DeletingTheLastTagDropsTheFileAndTheFlag) {
  ASSERT_TRUE(indexOn(*table, opts("A", "NAME")));
  ASSERT_TRUE(indexOn(*table, opts("B", "QTY")));
  ASSERT_TRUE(fs::exists(dir.file("stock.cdx")));
  ASSERT_TRUE(deleteTag(*table, "b"));
  // B was created last and so was the controlling order; deleting it leaves the table without an
  // order rather than falling back to A.
  EXPECT_EQ(table->order(), "");
  ASSERT_TRUE(fs::exists(dir.file("stock.cdx")));
  // With the last tag go the file, the header flag and the index object together, so a later
  // opening has no reason to look for an index.
  ASSERT_TRUE(deleteTag(*table, "A"));
  EXPECT_FALSE(fs::exists(dir.file("stock.cdx")));
  EXPECT_FALSE(table->tableFlags() & 0x01);
  EXPECT_EQ(table->structuralIndex(), nullptr);
}

TEST_F(CdxEdits, TheIndexIsThereAfterReopening) {
  ASSERT_TRUE(indexOn(*table, opts("NAME", "NAME", "QTY > 3", true)));
  // With the filter and the descending order in force, this list holds only rows with QTY above 3,
  // greatest name first. Comparing it after reopening shows that both settings were stored and are
  // applied.
  const std::vector<std::uint32_t> before = orderOf(*table);
  ASSERT_TRUE(table->close());
  // The old table object goes first, so the one opened next has to take everything from the files.
  table.reset();
  auto t = Table::open(dir.file("stock.dbf"));
  ASSERT_TRUE(t.isOk());
  auto tags = t.value()->structuralIndex()->tags();
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].forExpr, "QTY > 3");
  EXPECT_TRUE(tags[0].descending);
  ASSERT_TRUE(t.value()->setOrder("NAME"));
  EXPECT_EQ(orderOf(*t.value()), before);
}

TEST_F(CdxTables, CursorsGetAnIndexOfTheirOwn) {
  auto c = Table::cursor({makeField("CITY", FieldType::Character, 10), makeField("N", FieldType::Integer)});
  ASSERT_TRUE(c.isOk());
  for (const char* city : {"Oslo", "Bergen", "Tromso", "Alta"}) {
    ASSERT_TRUE(c.value()->appendRow({Value::character(city), Value::integer(1)}).isOk());
  }
  ASSERT_TRUE(indexOn(*c.value(), opts("CITY", "CITY")));
  EXPECT_EQ(c.value()->structuralIndex()->path(), "");
  // Alta is record 4, Bergen 2, Oslo 1 and Tromso 3. Bodo, appended below as record 5, must fall
  // between Bergen and Oslo.
  EXPECT_EQ(orderOf(*c.value()), (std::vector<std::uint32_t>{4, 2, 1, 3}));
  ASSERT_TRUE(c.value()->appendRow({Value::character("Bodo"), Value::integer(2)}).isOk());
  EXPECT_EQ(orderOf(*c.value()), (std::vector<std::uint32_t>{4, 2, 5, 1, 3}));
}

// A result cursor holds its text in UTF-8: keys of accented, CJK and emoji
// text are built and sought like any other, in the order of their bytes.
TEST_F(CdxTables, CursorKeysOfTextBeyondAscii) {
  auto c = Table::cursor({makeField("NAME", FieldType::Character, 16, 0, true)});
  ASSERT_TRUE(c.isOk());
  ASSERT_EQ(c.value()->codePage(), 65001);
  for (const char* name : {"Émile Fournier", "佐藤花子", "Ann", "zoe", "émile", "\xF0\x9F\x99\x82 ok"})
    ASSERT_TRUE(c.value()->appendRow({Value::character(name)}).isOk());
  ASSERT_TRUE(c.value()->appendRow({Value::null(tabula::ValueType::Character)}).isOk());
  Status s = indexOn(*c.value(), opts("NAME", "NAME"));
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(orderOf(*c.value()), (std::vector<std::uint32_t>{7, 3, 4, 1, 5, 2, 6}));
  s = indexOn(*c.value(), opts("UNAME", "UPPER(NAME)"));
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(orderOf(*c.value()), (std::vector<std::uint32_t>{7, 3, 4, 5, 1, 2, 6}));
  auto found = c.value()->seek(Value::character("ÉMILE F"), false);
  ASSERT_TRUE(found.isOk()) << found.status().message();
  EXPECT_TRUE(found->found);
  EXPECT_EQ(found->record, 1u);
  ASSERT_TRUE(c.value()->appendRow({Value::character("Ægir")}).isOk());
  EXPECT_EQ(orderOf(*c.value()), (std::vector<std::uint32_t>{7, 3, 4, 8, 5, 1, 2, 6}));
  expectEqualsRebuild(*c.value());
}

}  // namespace

namespace {

TEST_F(CdxEdits, IndexOnTheSameTagAgainReplacesItInPlace) {
  for (int i = 0; i < 3; ++i) {
    // The key goes from NAME to UPPER(NAME) and back, so replacement is tried with a changed
    // expression both ways. The comparison after the loop sees the plain NAME tag.
    ASSERT_TRUE(indexOn(*table, opts("NAME", i == 1 ? "UPPER(NAME)" : "NAME")));
    EXPECT_EQ(table->order(), "NAME");
    EXPECT_EQ(table->structuralIndex()->tags().size(), 1u);
    EXPECT_EQ(orderOf(*table).size(), table->recordCount());
  }
  expectEqualsRebuild(*table);
}

}  // namespace

namespace {

// A tag built under the GENERAL collation keeps the name at offset 494 of
// its header and keys of twice the width; its order and its seeks ignore
// case and accents; changes keep it in step with the rows, and a reindex
// keeps its collation.
TEST_F(CdxEdits, AGeneralTagOrdersAndSeeksIgnoringCaseAndAccentsAndIsKeptUpToDate) {
  IndexOnOptions o = opts("NAME", "NAME");
  o.collation = "general";
  ASSERT_TRUE(indexOn(*table, o));
  {
    const TagInfo& info = compound(*table).file().tag(0);
    EXPECT_EQ(info.collation, "GENERAL");
    EXPECT_EQ(info.keyLength, 24);
  }
  auto folded = [&](std::uint32_t r) {
    std::string n = table->value(r, 0).value().text();
    n.erase(n.find_last_not_of(' ') + 1);
    // The one accented letter here weighs as its base letter.
    for (const char* e : {"\xC3\x89", "\xC3\xA9"})
      for (std::size_t at; (at = n.find(e)) != std::string::npos;) n.replace(at, 2, "E");
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
  };
  auto expectOrdered = [&] {
    const auto order = orderOf(*table);
    ASSERT_EQ(order.size(), table->recordCount());
    for (std::size_t i = 1; i < order.size(); ++i)
      EXPECT_LE(folded(order[i - 1]), folded(order[i])) << order[i - 1] << " before " << order[i];
  };
  ASSERT_TRUE(table->setOrder("NAME"));
  expectOrdered();
  // Every case of a name finds it; an accent makes no difference.
  ASSERT_TRUE(table->replace(7, 0, Value::character("\xC3\x89" "clair")));
  for (const char* sought : {"ECLAIR", "eclair", "\xC3\xA9" "CLAIR", "ecl"}) {
    auto found = table->seek(Value::character(sought));
    ASSERT_TRUE(found.isOk()) << sought;
    EXPECT_TRUE(found->found) << sought;
    EXPECT_EQ(found->record, 7u) << sought;
  }
  auto exact = table->seek(Value::character("ecl"), true);
  ASSERT_TRUE(exact.isOk());
  EXPECT_FALSE(exact->found);
  for (int i = 0; i < 40; ++i) {
    append();
    ASSERT_TRUE(table->replace(static_cast<std::uint32_t>(1 + rng() % table->recordCount()), 0,
                               Value::character(randomName())));
  }
  expectOrdered();
  expectEqualsRebuild(*table);
  ASSERT_TRUE(reindex(*table));
  EXPECT_EQ(compound(*table).file().tag(0).collation, "GENERAL");
  expectEqualsRebuild(*table);
  const std::uint32_t header = compound(*table).file().tag(0).header;
  ASSERT_TRUE(table->close());
  table.reset();
  std::ifstream f(dir.file("stock.cdx"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), header + 502u);
  EXPECT_EQ(bytes.substr(header + 494, 8), std::string("GENERAL\0", 8));
  auto t = Table::open(dir.file("stock.dbf"));
  ASSERT_TRUE(t.isOk());
  ASSERT_TRUE(t.value()->setOrder("NAME"));
  auto again = t.value()->seek(Value::character("\xC3\xA9" "clair"));
  ASSERT_TRUE(again.isOk());
  EXPECT_TRUE(again->found);
  // Another collation than those this program makes is refused.
  o.collation = "SPANISH";
  o.tag = "OTHER";
  auto refused = indexOn(*t.value(), o);
  EXPECT_EQ(refused.message(), "Collating sequence \"SPANISH\" is not found.");
}

TEST_F(CdxEdits, ACollatedTagIsWalkedButTheEngineRefusesToWriteIt) {
  // The tag as a tool with a named collation leaves it: zero-filled keys in
  // the collation's order (here simply the bytes), the name at offset 494.
  Entries entries;
  for (std::uint32_t r = 1; r <= table->recordCount(); ++r) {
    std::string name = table->value(r, 0).value().text();
    name.erase(name.find_last_not_of(' ') + 1);
    entries.emplace_back(name, r);
  }
  std::uint32_t header = 0;
  {
    auto store = FileStore::create(dir.file("stock.cdx"));
    ASSERT_TRUE(store.isOk());
    auto file = IndexFile::create(std::move(store.value()));
    ASSERT_TRUE(file.isOk());
    TagDefinition d = charTag("NAME", 12);
    d.fill = 0;
    ASSERT_TRUE(build(*file.value(), d, entries));
    header = file.value()->tag(0).header;
  }
  {
    std::fstream f(dir.file("stock.cdx"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(header + 494);
    f.write("SPANISH", 7);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    std::string ka = a.first, kb = b.first;
    ka.resize(12, '\0');
    kb.resize(12, '\0');
    return ka != kb ? ka < kb : a.second < b.second;
  });
  std::vector<std::uint32_t> before;
  for (auto& e : entries) before.push_back(e.second);
  ASSERT_TRUE(table->close());
  table.reset();
  auto t = Table::open(dir.file("stock.dbf"));
  ASSERT_TRUE(t.isOk());
  ASSERT_TRUE(t.value()->setOrder("NAME"));
  EXPECT_EQ(orderOf(*t.value()), before) << "walked in its stored order";
  auto s = t.value()->seek(Value::character("a"));
  EXPECT_EQ(s.status().code(), tabula::ErrorCode::Unsupported);
  ASSERT_TRUE(t.value()->replace(1, 0, Value::character("changed")));
  EXPECT_EQ(t.value()->indexProblem(),
            "Tag NAME of index file " + dir.file("stock.cdx") +
                " is damaged: it uses the collation SPANISH, which this program cannot update, and "
                "the table has changed; reindex to rebuild it.");
  EXPECT_FALSE(t.value()->setOrder("NAME").isOk());
  ASSERT_TRUE(reindex(*t.value()));
  ASSERT_TRUE(t.value()->setOrder("NAME"));
  EXPECT_EQ(compound(*t.value()).file().tag(0).collation, "") << "rebuilt in machine order";
  expectEqualsRebuild(*t.value());
}

}  // namespace

namespace {

TEST_F(CdxEdits, StructureChangesRebuildTheTagsAndReportThoseThatNoLongerCompile) {
  ASSERT_TRUE(indexOn(*table, opts("NAME", "NAME")));
  ASSERT_TRUE(indexOn(*table, opts("QTY", "QTY")));
  // A new field changes the record layout, yet both tags must come out equal to a rebuild without
  // an explicit reindex.
  ASSERT_TRUE(table->addField(makeField("EXTRA", FieldType::Character, 4)));
  ASSERT_TRUE(table->indexProblem().empty()) << table->indexProblem();
  expectEqualsRebuild(*table);
  (void)table->dropField("QTY");
  // The tag whose field went keeps its entries and says it needs a rebuild;
  // it gives no order, and the other tag follows the new layout.
  EXPECT_NE(table->indexProblem().find("Tag QTY was not rebuilt and keeps its entries"), std::string::npos)
      << table->indexProblem();
  ASSERT_NE(table->structuralIndex(), nullptr);
  EXPECT_EQ(table->structuralIndex()->tags().size(), 2u);
  // Its entries are kept, but an order from a tag whose key no longer compiles would not follow
  // the rows, so it is refused.
  EXPECT_FALSE(table->setOrder("QTY"));
  ASSERT_TRUE(table->setOrder("NAME"));
  EXPECT_TRUE(compound(*table).verifyEntries().empty());
  // Reindex keeps it too, and says so instead of reporting success.
  Status again = reindex(*table);
  // Failure here does not mean nothing was done: the tag that cannot be rebuilt is named in the
  // message, and both tags remain.
  EXPECT_FALSE(again);
  EXPECT_NE(again.message().find("Tag QTY was not rebuilt"), std::string::npos) << again.message();
  EXPECT_EQ(table->structuralIndex()->tags().size(), 2u);
}

}  // namespace

namespace {

// A tag built in bulk over a table file: entries in (key, record) order as
// the records hold the keys, for keys that share a long beginning, repeat,
// are blank or are not ASCII; replaced in place; unique and candidate; and
// the visible rows of the new order with some rows deleted.
TEST_F(CdxTables, ABulkBuildOfATableFileHoldsEveryKeyInOrder) {
  TempDir dir;
  const std::string path = dir.file("bulk.dbf");
  constexpr std::uint32_t kRows = 120000;
  {
    auto t = Table::create(path, {makeField("ID", FieldType::Integer), makeField("NAME", FieldType::Character, 24)});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    for (std::uint32_t i = 1; i <= kRows; ++i) {
      // The multiplier shares no factor with 50000, so the numbers repeat only after 50000 rows
      // and each occurs two or three times. Rows 2 and 50002 both start as "Customer number
      // 15838". The longest name is 16 + 5 characters plus a blank and one byte, 23 in all, and
      // fits the field of 24.
      std::string name = "Customer number " + std::to_string((i * 7919u) % 50000u);
      if (i % 7 == 0) name += " \xC3\x98";  // Ø, one byte in the code page
      // Leaves 120 blank names, a run of equal keys that only the record number tells apart.
      if (i % 1000 == 0) name.clear();
      ASSERT_TRUE((*t)->appendRow({Value::integer(i), Value::character(name)}).isOk());
    }
    ASSERT_TRUE((*t)->close());
  }
  tabula::table::OpenOptions exclusive;
  exclusive.exclusive = true;
  auto opened = Table::open(path, exclusive);
  ASSERT_TRUE(opened.isOk()) << opened.status().message();
  Table& t = *opened.value();
  // Reads the key from the stored record: one byte for the deletion mark and four for the integer
  // ID put NAME at offset 5. The raw bytes matter because the tag holds the name in the table's
  // code page, not in the UTF-8 it was appended with.
  const auto nameAt = [&t](std::uint32_t r) {
    auto bytes = t.record(r);
    EXPECT_TRUE(bytes.isOk());
    return std::string(bytes.value().substr(5, 24));
  };
  Entries expected;
  for (std::uint32_t r = 1; r <= kRows; ++r) expected.emplace_back(nameAt(r), r);
  std::sort(expected.begin(), expected.end());
  for (int round = 0; round < 2; ++round) {  // built, then replaced in place
    ASSERT_TRUE(indexOn(t, opts("NAME", "NAME")));
    CheckReport report = compound(t).check();
    ASSERT_TRUE(report.sound()) << report.damage[0];
    Entries got;
    ASSERT_TRUE(walk(compound(t).file(), *compound(t).file().findTag("NAME"), got));
    ASSERT_EQ(got.size(), expected.size());
    // Compared as a plain condition, so a mismatch does not try to print 120000 entries.
    EXPECT_TRUE(got == expected) << "round " << round;
  }
  // The expected list is sorted by key and then by record, so the first entry of each run of equal
  // keys has the lowest record, the one a unique tag keeps.
  Entries firsts;
  for (const auto& e : expected)
    if (firsts.empty() || firsts.back().first != e.first) firsts.push_back(e);
  ASSERT_TRUE(indexOn(t, opts("FIRSTS", "NAME", "", false, true)));
  Entries got;
  ASSERT_TRUE(walk(compound(t).file(), *compound(t).file().findTag("FIRSTS"), got));
  EXPECT_TRUE(got == firsts);
  IndexOnOptions candidate = opts("ONCE", "NAME");
  candidate.candidate = true;
  // Names repeat, so the build must be refused; the wording is the same as when an insert breaks a
  // candidate tag.
  Status refused = indexOn(t, candidate);
  EXPECT_EQ(refused.message(), "Uniqueness of index ONCE is violated.");

  // Neither tag filters on the deletion mark, so both keep the entries of these 40000 rows, and
  // the visible count and positions must leave them out.
  for (std::uint32_t r = 3; r <= kRows; r += 3) ASSERT_TRUE(t.setDeleted(r, true));
  // Building FIRSTS made it the controlling order, so NAME has to be chosen again before positions
  // are asked for.
  ASSERT_TRUE(t.setOrder("NAME"));
  std::vector<std::uint32_t> visible;
  for (const auto& e : expected)
    if (e.second % 3 != 0) visible.push_back(e.second);
  auto count = t.visibleCount();
  ASSERT_TRUE(count.isOk());
  EXPECT_EQ(*count, visible.size());
  // Positions count from 0 over the 80000 rows left, so the last one is the count less one.
  EXPECT_EQ(*t.visibleRecord(0), visible.front());
  EXPECT_EQ(*t.visibleRecord(visible.size() - 1), visible.back());
  EXPECT_EQ(*t.visibleRecord(visible.size() / 2), visible[visible.size() / 2]);
}

}  // namespace
