// Long field names: cursors keep them, table files hold ten characters, and
// copies of a cursor into a file shorten them uniquely.
#include <gtest/gtest.h>

#include "table_test_support.h"
#include "tabula/core/environment.h"
#include "tabula/table/work_areas.h"

namespace tabula::table {
namespace {
using namespace testing;

class CursorNames : public ScratchDir {};

// TABLE_QUALIFIER and TABLE_QUALITY share their first ten characters, so shortening them for a
// table file makes them collide. TABLE_OWNER is one character too long, and TABLE_NAME has exactly
// ten.
FieldList catalogueFields() {
  return {makeField("TABLE_QUALIFIER", FieldType::Character, 20),
          makeField("TABLE_OWNER", FieldType::Character, 20),
          makeField("TABLE_NAME", FieldType::Character, 20),
          makeField("TABLE_QUALITY", FieldType::Numeric, 5)};
}

TEST_F(CursorNames, CursorKeepsNamesUpTo128Characters) {
  FieldList f = catalogueFields();
  f.push_back(makeField(std::string(128, 'L'), FieldType::Logical));
  auto c = Table::cursor(f);
  ASSERT_TRUE(c) << c.status().message();
  EXPECT_EQ((*c)->fields()[0].name, "TABLE_QUALIFIER");
  EXPECT_EQ((*c)->fieldIndex("table_qualifier"), 0);
  // The whole name must match, in either case of letters. The ten-character form that a file would
  // hold is not accepted as an abbreviation.
  EXPECT_EQ((*c)->fieldIndex("TABLE_QUAL"), -1);
  EXPECT_EQ((*c)->fieldIndex(std::string(128, 'l')), 4);
  EXPECT_EQ((*c)->maxFieldName(), kMaxCursorFieldName);

  // The list still holds the valid name of 128, so the message also shows that the limit lies
  // exactly between 128 and 129.
  f.push_back(makeField(std::string(129, 'M'), FieldType::Logical));
  auto tooLong = Table::cursor(f);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.status().message(), "\"" + std::string(129, 'M') + "\" is not a valid field name.");
}

TEST_F(CursorNames, TableFileRefusesNamesPastTen) {
  auto t = Table::create(path("t.dbf"), catalogueFields());
  ASSERT_FALSE(t);
  // Three of the four names are too long; the message names the first of them.
  EXPECT_EQ(t.status().message(), "\"TABLE_QUALIFIER\" is not a valid field name.");
  auto ok = Table::create(path("u.dbf"), {makeField("ABCDEFGHIJ", FieldType::Character, 3)});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)->maxFieldName(), kMaxFieldName);
  // Renaming obeys the same limit as creating: eleven characters are refused.
  EXPECT_FALSE((*ok)->renameField("ABCDEFGHIJ", "ABCDEFGHIJK"));
}

TEST_F(CursorNames, StructureChangesOfACursorKeepLongNames) {
  auto c = Table::cursor(catalogueFields());
  ASSERT_TRUE(c);
  Table& t = **c;
  ASSERT_TRUE(t.appendRow({Value::character("q"), Value::character("o"), Value::character("n")}));
  // Only the type and width are set, and the field must keep its long name.
  FieldChange wider;
  wider.type = FieldType::Character;
  wider.width = 60;
  ASSERT_TRUE(t.changeField("table_qualifier", wider)) ;
  EXPECT_EQ(t.fields()[0].name, "TABLE_QUALIFIER");
  EXPECT_EQ(t.fields()[0].width, 60);
  ASSERT_TRUE(t.renameField("TABLE_OWNER", "TABLE_OWNER_NAME"));
  ASSERT_TRUE(t.addField(makeField("REMARKS_OF_THE_DRIVER", FieldType::Character, 5)));
  EXPECT_EQ(t.fieldIndex("table_owner_name"), 1);
  // Records count from 1 and fields from 0, so this is the renamed owner column. The row's data
  // must survive the widening, the renaming and the added field.
  EXPECT_EQ(t.value(1, 1)->text().substr(0, 1), "o");
}

TEST_F(CursorNames, ExpressionsReadLongNamedFields) {
  EnvironmentGuard env;
  auto c = Table::cursor(catalogueFields());
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->appendRow({Value::character("main"), Value::character(""), Value::character("orders")}));
  WorkAreaSet areas;
  ASSERT_TRUE(areas.adopt(std::move(*c), "TmpTables"));
  // The field is padded to 20 characters, so the filter trims it before the exact comparison. If
  // the long name were not resolved or the row did not match, the check for end of file below
  // would fail.
  ASSERT_TRUE(areas.setFilter("ALLTRIM(table_qualifier) == \"main\""));
  ASSERT_TRUE(areas.table()->goTop());
  EXPECT_FALSE(areas.table()->eof());
  EXPECT_EQ(areas.field(1, 0), "TABLE_QUALIFIER");
}

// `expected` lists the shortened names in the order of `names`, one for one.
struct ShortCase {
  std::vector<std::string> names;
  std::vector<std::string> expected;
};

class ShortNames : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortNames, AreCutToTenAndMadeUnique) {
  FieldList f;
  for (auto& n : GetParam().names) f.push_back(makeField(n, FieldType::Logical));
  FieldList out = shortFieldNames(f);
  std::vector<std::string> names;
  for (auto& x : out) names.push_back(x.name);
  EXPECT_EQ(names, GetParam().expected);
  EXPECT_TRUE(Table::validateFields(out)) << Table::validateFields(out).message();
}

std::vector<ShortCase> shortCases() {
  // A name is cut to ten, and if the result is taken, a number replaces its tail: TABLE_QUALITY
  // becomes TABLE_QUA1. Where TABLE_QUA1 is itself a given name, it stays as it is and the number
  // moves on to 2.
  std::vector<ShortCase> cases{
      {{"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
       {"TABLE_QUAL", "TABLE_OWNE", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}},
      {{"TABLE_QUALIFIER", "TABLE_QUALITY"}, {"TABLE_QUAL", "TABLE_QUA1"}},
      // A name that already fits keeps it, even when it comes later.
      {{"TABLE_QUALIFIER", "table_qual"}, {"TABLE_QUA1", "table_qual"}},
      {{"TABLE_QUALIFIER", "TABLE_QUA1", "TABLE_QUALITY"}, {"TABLE_QUAL", "TABLE_QUA1", "TABLE_QUA2"}},
  };
  ShortCase many;
  // Eleven names share one ten-character prefix. The first takes it whole, the next nine end in 1
  // to 9, and the last needs two digits, so the stem drops to eight characters: COLUMN_N10.
  for (int i = 0; i < 11; ++i) many.names.push_back("COLUMN_NUMBER_" + std::to_string(i));
  many.expected = {"COLUMN_NUM", "COLUMN_NU1", "COLUMN_NU2", "COLUMN_NU3", "COLUMN_NU4", "COLUMN_NU5",
                   "COLUMN_NU6", "COLUMN_NU7", "COLUMN_NU8", "COLUMN_NU9", "COLUMN_N10"};
  cases.push_back(many);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortNames, ::testing::ValuesIn(shortCases()));

TEST_F(CursorNames, CopyOfACursorToATableFileShortensItsNames) {
  auto c = Table::cursor(catalogueFields());
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->appendRow({Value::character("q"), Value::character("dbo"), Value::character("orders"),
                               Value::number(7)}));
  ASSERT_TRUE((*c)->copyTo(path("copy.dbf"), CreateOptions{}, true));
  // Copying the structure alone must shorten the names too, since a table file refuses longer
  // ones.
  ASSERT_TRUE((*c)->copyStructure(path("empty.dbf")));
  // The copy is opened afresh, so the names and values below come from the file and not from the
  // cursor.
  auto t = Table::open(path("copy.dbf"));
  ASSERT_TRUE(t) << t.status().message();
  std::vector<std::string> names;
  for (auto& f : (*t)->fields()) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"TABLE_QUAL", "TABLE_OWNE", "TABLE_NAME", "TABLE_QUA1"}));
  // Only the name is shortened: the column keeps its width of 20, so "orders" comes back with 14
  // blanks.
  EXPECT_EQ((*t)->value(1, 2)->text(), "orders              ");
  EXPECT_EQ((*t)->value(1, 3)->num(), 7);
  auto e = Table::open(path("empty.dbf"));
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->fields()[3].name, "TABLE_QUA1");
}

}  // namespace
}  // namespace tabula::table
