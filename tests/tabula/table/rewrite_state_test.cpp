// What a table keeps across a rewrite besides its rows: where its files are
// (a relative path and a later change of directory), and its filter (the
// fields it reads move, go or change type).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "table_test_support.h"
#include "tabula/core/environment.h"
#include "tabula/table/work_areas.h"

namespace tabula::table {
namespace {

class RewriteState : public testing::ScratchDir {
 protected:
  // ID N(4), CITY C(8), AMOUNT N(6): five rows, AMOUNT = 10 * ID.
  std::string makeTable(const std::string& name) {
    auto t = Table::create(path(name), {makeField("ID", FieldType::Numeric, 4),
                                        makeField("CITY", FieldType::Character, 8),
                                        makeField("AMOUNT", FieldType::Numeric, 6)});
    EXPECT_TRUE(t) << t.status().message();
    const char* cities[] = {"Oslo", "Bergen"};
    for (int i = 1; i <= 5; ++i)
      EXPECT_TRUE((*t)->appendRow({Value::number(i), Value::character(cities[i % 2]), Value::number(i * 10)}));
    return path(name);
  }
  std::vector<double> visibleIds(Table& t) {
    std::vector<double> out;
    EXPECT_TRUE(t.goTop());
    const int id = t.fieldIndex("ID");
    while (!t.eof()) {
      auto v = t.value(t.recno(), id);
      out.push_back(v ? v->num() : -1);
      EXPECT_TRUE(t.skip(1));
    }
    return out;
  }
  EnvironmentGuard m_env;
};

TEST_F(RewriteState, ATableOpenedByARelativePathRewritesWhereItWasOpened) {
  makeTable("rel.dbf");
  const auto before = std::filesystem::current_path();
  std::filesystem::create_directories(path("elsewhere"));
  std::filesystem::current_path(m_dir);
  auto t = Table::open("rel.dbf", OpenOptions{.exclusive = true});
  ASSERT_TRUE(t) << t.status().message();
  std::filesystem::current_path(path("elsewhere"));
  ASSERT_TRUE((*t)->setDeleted(2, true));
  Result<std::uint64_t> packed = (*t)->pack();
  Status added = (*t)->addField(makeField("FLAG", FieldType::Logical));
  std::filesystem::current_path(before);
  ASSERT_TRUE(packed) << packed.status().message();
  ASSERT_TRUE(added) << added.message();
  EXPECT_TRUE(std::filesystem::is_empty(path("elsewhere")));
  ASSERT_TRUE((*t)->close());
  auto again = Table::open(path("rel.dbf"));
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->recordCount(), 4u);
  EXPECT_EQ((*again)->fieldCount(), 4);
}

TEST_F(RewriteState, AFilterFollowsItsFieldsThroughStructureChanges) {
  Environment::current().deleted = true;
  WorkAreaSet areas;
  ASSERT_TRUE(areas.use(makeTable("f.dbf"), "", OpenOptions{.exclusive = true}));
  // A second area is current when the structure changes: the filter's names
  // still belong to its own table.
  ASSERT_TRUE(areas.use(makeTable("other.dbf"), "OTHER"));
  ASSERT_TRUE(areas.selectArea(1));
  ASSERT_TRUE(areas.setFilter("AMOUNT > 25 .AND. CITY = \"Bergen\""));
  ASSERT_TRUE(areas.select("OTHER"));
  Table& t = *areas.table(1);
  EXPECT_EQ(visibleIds(t), (std::vector<double>{3, 5}));

  // A field before them goes: both move one place to the left.
  ASSERT_TRUE(t.dropField("ID"));
  ASSERT_TRUE(t.addField(makeField("ID", FieldType::Numeric, 4)));
  EXPECT_EQ(t.recordCount(), 5u);
  std::vector<double> amounts;
  ASSERT_TRUE(t.goTop());
  while (!t.eof()) {
    amounts.push_back(t.value(t.recno(), t.fieldIndex("AMOUNT"))->num());
    ASSERT_TRUE(t.skip(1));
  }
  EXPECT_EQ(amounts, (std::vector<double>{30, 50}));
  // Retyped to a width that still compares: the filter compiles again.
  ASSERT_TRUE(t.changeField("CITY", FieldChange{"CITY", FieldType::Character, 12, 0, false}));
  EXPECT_EQ(t.filterText(), "AMOUNT > 25 .AND. CITY = \"Bergen\"");
  ASSERT_TRUE(t.goTop());
  EXPECT_EQ(t.recno(), 3u);

  // A field it reads goes: the change is made, the filter cleared and said so.
  Status s = t.dropField("AMOUNT");
  EXPECT_FALSE(s);
  EXPECT_NE(s.message().find("the filter AMOUNT > 25 .AND. CITY = \"Bergen\" no longer fits the fields and was cleared"),
            std::string::npos)
      << s.message();
  EXPECT_EQ(t.fieldIndex("AMOUNT"), -1);
  EXPECT_EQ(t.filterText(), "");
  EXPECT_EQ(t.visibleCount().value(), 5u);
}

}  // namespace
}  // namespace tabula::table
