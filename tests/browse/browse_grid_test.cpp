/*
 * Checks how the grid turns table rows into text, takes typed edits back, and keeps its row
 * numbers in step with the record pointer and the deletion flags. The grid test is one sequence on
 * one cursor, so later steps rely on the edits and flags left by earlier ones. The filter test
 * works the form through a handler that must be registered before the form is opened.
 */
#include "browse/browse_grid.h"

#include "browse/cell_text.h"
#include "browse/order_filter_index.h"
#include "tabula/core/environment.h"
#include "browse_fixture.h"

namespace browsetest {
namespace {

TEST(CellText, NullsShowAsSetNullDisplaySays) {
  tabula::Environment& env = tabula::Environment::current();
  const std::string saved = env.nullText;
  EXPECT_EQ(browse::cellText(tabula::Value::null()), ".NULL.");
  env.nullText = "(none)";
  EXPECT_EQ(browse::cellText(tabula::Value::null()), "(none)");
  // The environment outlives this test, so the old text has to go back for the tests that follow.
  env.nullText = saved;
}

TEST_F(BrowseFixture, GridCellsEditsAndMemos) {
  browse::BrowseGrid grid(*table(), false);
  EXPECT_EQ(grid.rowCount(), 12u);
  EXPECT_EQ(grid.header(1), "NAME");
  EXPECT_EQ(grid.text(0, 0), "1");
  EXPECT_EQ(grid.text(3, 2), "5");     // 4 * 1.25, a double without decimals
  EXPECT_EQ(grid.text(1, 2), "2.5");
  EXPECT_EQ(grid.text(0, 3), "Memo");
  EXPECT_EQ(grid.text(1, 3), "memo");
  EXPECT_EQ(grid.memoText(0, 3), "first note");

  // Refused values leave the row as it was and say why.
  struct Case {
    int column;
    std::string typed;
    std::string error;  // empty: accepted
    std::string shown;
  };
  // The cases share row 0 and build on each other: the refused "1.2.3" must still show the 12.125
  // stored just before it. Character text comes back padded to the field width, here 12.
  const std::vector<Case> cases = {
      {0, "abc", "Data type mismatch.", "1"},
      {0, "1,234", "", "1234"},
      {2, "12.125", "", "12.125"},
      {2, "1.2.3", "Data type mismatch.", "12.125"},
      {1, "zed", "", "zed         "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    tabula::Status s = grid.setText(0, c.column, c.typed);
    EXPECT_EQ(s ? std::string() : s.message(), c.error);
    EXPECT_EQ(grid.text(0, c.column), c.shown);
  }

  // The memo window writes back only where the browse allows it.
  ASSERT_TRUE(grid.setMemoText(1, 3, "kept out"));
  EXPECT_EQ(grid.memoText(1, 3), "");
  // Passing true is what lets memo text through; on the first grid the same call succeeds but
  // stores nothing.
  browse::BrowseGrid local(*table(), true);
  ASSERT_TRUE(local.setMemoText(1, 3, "written"));
  EXPECT_EQ(local.memoText(1, 3), "written");

  // The current row is the record pointer; flagged rows leave the grid.
  grid.setCurrentRow(4);
  EXPECT_EQ(table()->recno(), 5u);
  ASSERT_TRUE(grid.toggleDeleted(4));
  EXPECT_EQ(grid.rowCount(), 11u);
  // With record 5 hidden, grid rows 3 and 4 are records 4 and 6, so the copied IDs jump from 4 to
  // 6.
  EXPECT_EQ(grid.copyText(3, 0, 4, 1), "4\tdee\r\n6\tfay");
  auto added = grid.appendRow();
  ASSERT_TRUE(added);
  // Eleven visible rows take the numbers 0 to 10, so the new one is row 11 although its record
  // number is 13.
  EXPECT_EQ(*added, 11u);
  EXPECT_EQ(grid.rowCount(), 12u);
}

TEST_F(BrowseFixture, FilterShownProperCasedKeepsItsConstants) {
  ASSERT_TRUE(areas.setFilter("name = 'bob'", areas.areaOf("SQLcurSelect")));
  desk.onForm<browse::GetSetFilter>([](browse::GetSetFilter& f) {
    // The field name is proper-cased for display, but the quoted constant must stay as typed
    // because it is compared with the lower-case bob in the row.
    EXPECT_EQ(f.edtfilter, "Name = 'bob'");
    f.cmdsetfilter();  // applied as shown
  });
  EXPECT_EQ(browse::getsetfiltertbx(areas, "T", "SQLcurSelect"), "Name = 'bob'");
  EXPECT_EQ(visible(), 1u);
  EXPECT_EQ(desk.forms.back().className, "frmGetSetFilterTBX");
}

}  // namespace
}  // namespace browsetest
