// Several work areas over one open file (USE ... AGAIN): each area has its
// own record pointer, order, filter and FOUND/EOF; a write through one area
// is seen by the others at once and keeps the index sound; closing an area
// keeps the file open for the others; rewrites are refused while the file
// is open in another area.

#include <filesystem>
#include <string>

#include "table_test_support.h"
#include "tabula/core/environment.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace cdxtest;
using tabula::EnvironmentGuard;
using tabula::table::WorkAreaSet;

class CursorsOverOneFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerCompoundIndex(); }

  // EMP: ID N(3), NAME C(6), MGR N(3); tags ID and NAME (UPPER(NAME)).
  void SetUp() override {
    m_path = m_dir.file("emp.dbf");
    emptyDirectoryOf(m_path);
    auto t = Table::create(m_path, {makeField("ID", FieldType::Numeric, 3), makeField("NAME", FieldType::Character, 6),
                                    makeField("MGR", FieldType::Numeric, 3)});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    const struct {
      int id;
      const char* name;
      int mgr;
    } rows[] = {{4, "Dan", 2}, {1, "Ann", 0}, {3, "Cid", 1}, {2, "Bob", 1}};
    for (const auto& r : rows)
      ASSERT_TRUE((*t)->appendRow({Value::number(r.id), Value::character(r.name), Value::number(r.mgr)}).isOk());
    ASSERT_TRUE(indexOn(**t, {"ID", "ID", "", false, false, false}));
    ASSERT_TRUE(indexOn(**t, {"NAME", "UPPER(NAME)", "", false, false, false}));
    ASSERT_TRUE((*t)->close());
  }

  // Opens EMP in area 1 and again in area 2 under BOSS.
  void openTwice(OpenOptions options = {}) {
    ASSERT_TRUE(m_areas.useIn(1, m_path, "", options).isOk());
    auto again = m_areas.useAgainIn(2, 1, "boss");
    ASSERT_TRUE(again.isOk()) << again.status().message();
    m_a = m_areas.table(1);
    m_b = m_areas.table(2);
    ASSERT_NE(m_a, m_b);
  }

  std::string name(Table& t) {
    auto v = t.value(t.recno(), t.fieldIndex("NAME"));
    return v ? v->text() : "<" + v.status().message() + ">";
  }

  static void expectSound(Table& t, const std::string& what) {
    auto* ci = dynamic_cast<CompoundIndex*>(t.structuralIndex());
    ASSERT_NE(ci, nullptr) << what;
    EXPECT_TRUE(ci->check().sound()) << what;
    const std::vector<std::string> damage = ci->verifyEntries();
    EXPECT_TRUE(damage.empty()) << what << ": " << damage.front();
  }

  EnvironmentGuard m_env;
  TempDir m_dir;
  std::string m_path;
  WorkAreaSet m_areas;
  Table* m_a = nullptr;
  Table* m_b = nullptr;
};

TEST_F(CursorsOverOneFile, EachAreaHasItsOwnPointerOrderFilterAndFound) {
  openTwice();
  EXPECT_EQ(m_areas.alias(2), "BOSS");
  EXPECT_EQ(m_a->structuralIndex(), m_b->structuralIndex());
  ASSERT_TRUE(m_a->setOrder("NAME"));
  ASSERT_TRUE(m_a->goTop());
  ASSERT_TRUE(m_b->goTo(3));
  EXPECT_EQ(name(*m_a), "Ann   ");
  EXPECT_EQ(name(*m_b), "Cid   ");
  ASSERT_TRUE(m_a->skip(1));
  EXPECT_EQ(name(*m_a), "Bob   ");
  EXPECT_EQ(m_b->recno(), 3u);
  EXPECT_EQ(m_a->order(), "NAME");
  EXPECT_EQ(m_b->order(), "");

  ASSERT_TRUE(m_b->setOrder("ID"));
  auto found = m_b->seek(Value::number(4));
  ASSERT_TRUE(found.isOk());
  EXPECT_TRUE(m_b->found());
  EXPECT_EQ(name(*m_b), "Dan   ");
  EXPECT_FALSE(m_a->found());
  ASSERT_TRUE(m_b->seek(Value::number(9)).isOk());
  EXPECT_TRUE(m_b->eof());
  EXPECT_FALSE(m_a->eof());
  EXPECT_EQ(name(*m_a), "Bob   ");

  ASSERT_TRUE(m_areas.setFilter("MGR = 1", 2));
  EXPECT_EQ(m_b->visibleCount().value(), 2u);
  EXPECT_EQ(m_a->visibleCount().value(), 4u);
  EXPECT_EQ(m_a->filterText(), "");
  ASSERT_TRUE(m_b->goTop());
  EXPECT_EQ(name(*m_b), "Bob   ");  // ID order, MGR = 1: 2 Bob, 3 Cid
}

TEST_F(CursorsOverOneFile, WritesThroughOneAreaAreSeenByTheOthersAndKeepTheIndexSound) {
  for (bool exclusive : {false, true}) {
    const std::string what = exclusive ? "exclusive" : "shared";
    OpenOptions o;
    o.exclusive = exclusive;
    openTwice(o);
    ASSERT_TRUE(m_a->setOrder("NAME"));
    ASSERT_TRUE(m_areas.setFilter("MGR = 1", 2));
    ASSERT_TRUE(m_b->setOrder("ID"));
    EXPECT_EQ(m_a->visibleCount().value(), 4u) << what;
    EXPECT_EQ(m_b->visibleCount().value(), 2u) << what;

    // REPLACE through B: A reads the new value on its record, in its order.
    ASSERT_TRUE(m_a->goTop());  // Ann, record 2
    ASSERT_TRUE(m_b->replace(2, m_b->fieldIndex("NAME"), Value::character("Zoe")));
    ASSERT_TRUE(m_b->replace(2, m_b->fieldIndex("MGR"), Value::number(1)));
    EXPECT_EQ(name(*m_a), "Zoe   ") << what;
    EXPECT_EQ(m_b->visibleCount().value(), 3u) << what;
    ASSERT_TRUE(m_a->goBottom());
    EXPECT_EQ(name(*m_a), "Zoe   ") << what;

    // APPEND through A: B counts it and its filter sees it.
    auto rec = m_a->appendRow({Value::number(5), Value::character("Eve"), Value::number(1)});
    ASSERT_TRUE(rec.isOk()) << rec.status().message();
    EXPECT_EQ(m_b->recordCount(), 5u) << what;
    EXPECT_EQ(m_b->visibleCount().value(), 4u) << what;
    ASSERT_TRUE(m_b->seek(Value::number(5)).isOk());
    EXPECT_TRUE(m_b->found()) << what;
    EXPECT_EQ(name(*m_b), "Eve   ") << what;

    // DELETE through B with SET DELETED ON: A no longer sees the row.
    tabula::Environment::current().deleted = true;
    EXPECT_EQ(m_a->visibleCount().value(), 5u) << what;
    ASSERT_TRUE(m_b->setDeleted(*rec, true));
    EXPECT_EQ(m_a->visibleCount().value(), 4u) << what;
    ASSERT_TRUE(m_b->setDeleted(*rec, false));
    EXPECT_EQ(m_a->visibleCount().value(), 5u) << what;
    tabula::Environment::current().deleted = false;

    // A scoped REPLACE through A (its run of bulk writes) is seen by B.
    m_a->beginBulkWrites();
    for (tabula::table::RecordNumber r = 1; r <= 5; ++r)
      ASSERT_TRUE(m_a->replace(r, m_a->fieldIndex("MGR"), Value::number(7)));
    EXPECT_EQ(m_b->value(1, m_b->fieldIndex("MGR"))->num(), 7) << what;
    ASSERT_TRUE(m_a->endBulkWrites());
    EXPECT_EQ(m_b->visibleCount().value(), 0u) << what;

    expectSound(*m_a, what);
    ASSERT_TRUE(m_areas.closeAll());
    auto reopened = Table::open(m_path);
    ASSERT_TRUE(reopened.isOk()) << reopened.status().message();
    EXPECT_EQ((*reopened)->recordCount(), 5u) << what;
    expectSound(**reopened, what + " reopened");
    ASSERT_TRUE((*reopened)->close());
    SetUp();
  }
}

TEST_F(CursorsOverOneFile, ClosingOneAreaKeepsTheFileOpenForTheOthers) {
  // The first area closes first: the second keeps reading and writing, and
  // its writes still reach the index.
  openTwice();
  ASSERT_TRUE(m_areas.closeArea(1));
  EXPECT_EQ(m_b->openCursors(), 1);
  auto twice = Table::open(m_path);
  ASSERT_FALSE(twice.isOk());
  ASSERT_TRUE(m_b->setOrder("NAME"));
  ASSERT_TRUE(m_b->goTop());
  EXPECT_EQ(name(*m_b), "Ann   ");
  ASSERT_TRUE(m_b->replace(2, m_b->fieldIndex("NAME"), Value::character("Abe")));
  ASSERT_TRUE(m_b->appendRow({Value::number(5), Value::character("Aby"), Value::number(1)}).isOk());
  ASSERT_TRUE(m_b->goTop());
  EXPECT_EQ(name(*m_b), "Abe   ");
  expectSound(*m_b, "after the first area closed");
  // The last close closes the file: it opens again.
  ASSERT_TRUE(m_areas.closeArea(2));
  auto reopened = Table::open(m_path);
  ASSERT_TRUE(reopened.isOk()) << reopened.status().message();
  EXPECT_EQ((*reopened)->recordCount(), 5u);
  expectSound(**reopened, "reopened");
  ASSERT_TRUE((*reopened)->close());

  // A third area, then the middle one closes.
  openTwice();
  ASSERT_TRUE(m_areas.useAgainIn(3, 1, "").isOk());
  EXPECT_EQ(m_areas.alias(3), "C");
  EXPECT_EQ(m_a->openCursors(), 3);
  ASSERT_TRUE(m_areas.closeArea(2));
  EXPECT_EQ(m_a->openCursors(), 2);
  ASSERT_TRUE(m_areas.table(3)->goTo(4));
  EXPECT_EQ(name(*m_areas.table(3)), "Bob   ");
}

TEST_F(CursorsOverOneFile, RewritesAreRefusedWhileAnotherAreaHasTheFile) {
  OpenOptions o;
  o.exclusive = true;
  openTwice(o);
  ASSERT_TRUE(m_a->setOrder("ID"));
  ASSERT_TRUE(m_b->setOrder("NAME"));
  ASSERT_TRUE(m_a->setDeleted(1, true));
  const std::string inUse = "File is in use.";
  EXPECT_EQ(m_a->pack().status().message(), inUse);
  EXPECT_EQ(m_b->zap().message(), inUse);
  EXPECT_EQ(m_a->addField(makeField("X", FieldType::Numeric, 2)).message(), inUse);
  EXPECT_EQ(m_b->dropField("MGR").message(), inUse);
  EXPECT_EQ(indexOn(*m_a, {"MGR", "MGR", "", false, false, false}).message(), inUse);
  EXPECT_EQ(indexOn(*m_a, {"NAME", "NAME", "", false, false, false}).message(), inUse);
  EXPECT_EQ(reindex(*m_b).message(), inUse);
  EXPECT_EQ(deleteTag(*m_a, "NAME").message(), inUse);
  EXPECT_EQ(m_a->pack().status().number(), 3);
  // Nothing changed: both areas stand where they were, in their orders.
  EXPECT_EQ(m_a->recordCount(), 4u);
  EXPECT_EQ(m_b->fieldCount(), 3);
  ASSERT_TRUE(m_b->goTop());
  EXPECT_EQ(name(*m_b), "Ann   ");
  expectSound(*m_a, "refused");
  // Alone again, the area packs.
  ASSERT_TRUE(m_areas.closeArea(2));
  auto removed = m_a->pack();
  ASSERT_TRUE(removed.isOk()) << removed.status().message();
  EXPECT_EQ(*removed, 1u);
  expectSound(*m_a, "packed");
}

TEST_F(CursorsOverOneFile, AnotherAreaHasTheModeOfTheFirstOpen) {
  OpenOptions o;
  o.readOnly = true;
  openTwice(o);
  EXPECT_TRUE(m_b->readOnly());
  EXPECT_FALSE(m_b->replace(1, 0, Value::number(9)));
  ASSERT_TRUE(m_areas.closeAll());

  // NOUPDATE on the second area only: the first still writes, and the
  // second sees it.
  ASSERT_TRUE(m_areas.useIn(1, m_path, "").isOk());
  ASSERT_TRUE(m_areas.useAgainIn(2, 1, "look", true).isOk());
  m_a = m_areas.table(1);
  m_b = m_areas.table(2);
  EXPECT_TRUE(m_b->readOnly());
  EXPECT_FALSE(m_a->readOnly());
  EXPECT_EQ(m_b->replace(1, 0, Value::number(9)).message(), "The table is open for reading only.");
  ASSERT_TRUE(m_a->replace(1, 0, Value::number(9)));
  EXPECT_EQ(m_b->value(1, 0)->num(), 9);
  EXPECT_FALSE(m_b->appendBlank().isOk());
  EXPECT_EQ(m_a->recordCount(), 4u);
}

}  // namespace
