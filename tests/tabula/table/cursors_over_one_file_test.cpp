// Two cursors over one open file (Table::again()): their own pointers over
// the shared rows, writes seen by both whatever the mode, the file closed
// by the last of them, and a cursor closed before the others.

#include <string>

#include "table_test_support.h"

namespace {

using namespace tabula;
using namespace tabula::table;
using namespace tabula::table::testing;

class CursorsOverOneFile : public ScratchDir {
 protected:
  // T: NAME C(5), N N(4), five rows "r1".."r5".
  std::string makeTable() {
    const std::string p = path("t.dbf");
    CreateOptions replace;
    replace.replace = true;
    auto t = Table::create(p, {makeField("NAME", FieldType::Character, 5), makeField("N", FieldType::Numeric, 4)},
                           replace);
    EXPECT_TRUE(t.isOk()) << t.status().message();
    for (int i = 1; i <= 5; ++i)
      EXPECT_TRUE((*t)->appendRow({Value::character("r" + std::to_string(i)), Value::number(i)}).isOk());
    EXPECT_TRUE((*t)->close());
    return p;
  }
};

TEST_F(CursorsOverOneFile, PointersAreOwnRowsAreShared) {
  for (bool exclusive : {false, true}) {
    const std::string p = makeTable();
    OpenOptions o;
    o.exclusive = exclusive;
    auto a = mustOpen(p, o);
    auto made = a->again();
    ASSERT_TRUE(made.isOk()) << made.status().message();
    auto& b = *made;
    EXPECT_EQ(a->openCursors(), 2);
    EXPECT_EQ(b->exclusive(), exclusive);
    EXPECT_EQ(b->recno(), 1u);
    ASSERT_TRUE(a->goBottom());
    EXPECT_EQ(a->recno(), 5u);
    EXPECT_EQ(b->recno(), 1u);
    ASSERT_TRUE(b->skip(2));
    EXPECT_EQ(b->recno(), 3u);
    EXPECT_EQ(a->recno(), 5u);

    // Appends (gathered in exclusive use) and replaces through one are read
    // through the other at once.
    auto rec = b->appendRow({Value::character("new"), Value::number(6)});
    ASSERT_TRUE(rec.isOk());
    EXPECT_EQ(a->recordCount(), 6u);
    EXPECT_EQ(rtrim(text(*a, 6, "NAME")), "new");
    ASSERT_TRUE(a->replace(3, a->fieldIndex("NAME"), Value::character("three")));
    EXPECT_EQ(text(*b, 3, "NAME"), "three");
    ASSERT_TRUE(a->skip(1));
    EXPECT_EQ(a->recno(), 6u);
    ASSERT_TRUE(a->skip(1));
    EXPECT_TRUE(a->eof());
    EXPECT_FALSE(b->eof());

    // A file open in a cursor is not opened a second time by open().
    auto twice = Table::open(p);
    ASSERT_FALSE(twice.isOk());

    // The first closes: the second still has the file, and its rows.
    ASSERT_TRUE(a->close());
    EXPECT_EQ(b->openCursors(), 1);
    EXPECT_EQ(b->recordCount(), 6u);
    EXPECT_EQ(text(*b, 6, "NAME"), "new  ");
    ASSERT_TRUE(b->replace(1, b->fieldIndex("N"), Value::number(10)));
    EXPECT_EQ(a->record(1).status().message(), "The table is closed.");
    EXPECT_FALSE(a->again().isOk());
    a.reset();
    ASSERT_TRUE(b->close());

    auto reopened = mustOpen(p);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->recordCount(), 6u);
    EXPECT_EQ(number(*reopened, 1, "N"), 10);
    EXPECT_EQ(text(*reopened, 3, "NAME"), "three");
    EXPECT_TRUE(reopened->damage().empty());
  }
}

TEST_F(CursorsOverOneFile, TheOthersMoveOffRowsTakenBack) {
  const std::string p = makeTable();
  OpenOptions o;
  o.exclusive = true;
  auto a = mustOpen(p, o);
  auto b = std::move(a->again().value());
  ASSERT_TRUE(a->appendRow({Value::character("x"), Value::number(6)}).isOk());
  ASSERT_TRUE(b->goTo(6));
  ASSERT_TRUE(a->truncateRecords(5));
  EXPECT_TRUE(b->eof());
  EXPECT_EQ(b->recno(), 6u);
  EXPECT_EQ(b->recordCount(), 5u);
  ASSERT_TRUE(b->goBottom());
  EXPECT_EQ(b->recno(), 5u);
}

TEST_F(CursorsOverOneFile, DestroyedInAnyOrder) {
  // The cursor made second is destroyed while the first still reads; then
  // the other way round; a cursor of rows in memory takes part the same way.
  const std::string p = makeTable();
  {
    auto a = mustOpen(p);
    auto b = std::move(a->again().value());
    b.reset();
    EXPECT_EQ(a->openCursors(), 1);
    EXPECT_EQ(text(*a, 2, "NAME"), "r2   ");
    auto c = std::move(a->again().value());
    a.reset();
    EXPECT_EQ(text(*c, 5, "NAME"), "r5   ");
  }
  EXPECT_TRUE(mustOpen(p));
  auto cur = Table::cursor({makeField("A", FieldType::Character, 3)});
  ASSERT_TRUE(cur.isOk());
  ASSERT_TRUE((*cur)->appendRow({Value::character("abc")}).isOk());
  auto second = std::move((*cur)->again().value());
  ASSERT_TRUE(second->appendRow({Value::character("def")}).isOk());
  EXPECT_EQ((*cur)->recordCount(), 2u);
  cur->reset();
  EXPECT_EQ(text(*second, 1, "A"), "abc");
}

}  // namespace
