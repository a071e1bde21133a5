// A number typed into a grid cell is stored and shown by the one rounding
// rule of decimal text, as decimal arithmetic gives it.
#include <gtest/gtest.h>

#include "browse/browse_grid.h"
#include "tabula/table/table.h"

namespace {

using tabula::table::FieldType;
using tabula::table::makeField;

TEST(GridNumberEdits, TypedDecimalsRoundAsTheyRead) {
  auto c = tabula::table::Table::cursor({makeField("AMOUNT", FieldType::Numeric, 12, 2),
                                         makeField("UNITS", FieldType::Numeric, 8, 0)});
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->appendRow({tabula::Value::number(0), tabula::Value::number(0)}));
  ASSERT_TRUE((*c)->goTop());
  browse::BrowseGrid grid(**c, false);
  struct Case {
    int column;
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {{0, "1.005", "1.01"},     {0, "149.545", "149.55"}, {0, "2.675", "2.68"},
                        {0, "-1.255", "-1.26"},   {0, "1.0049", "1.00"},    {1, "501.5", "502"},
                        {1, "-2.5", "-3"},        {0, "0.125", "0.13"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.typed);
    ASSERT_TRUE(grid.setText(0, k.column, k.typed));
    EXPECT_EQ(grid.text(0, k.column), k.shown);
    EXPECT_EQ(grid.editText(0, k.column).substr(grid.editText(0, k.column).find_first_not_of(' ')),
              k.shown);
  }
}

}  // namespace
