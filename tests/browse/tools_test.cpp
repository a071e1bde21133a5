/*
 * Runs the browse tools from their entry functions: each form is opened as a user would open it,
 * and a handler set with desk.onForm fills its fields and presses its buttons. The handler must be
 * registered before the entry function is called. The outcome is then checked in the returned
 * value, the recorded messages and the cursor itself. Two tests need no cursor and cover the
 * caption state and the text routines alone.
 */
#include "browse/browse_state.h"
#include "browse/delete_recall.h"
#include "browse/order_filter_index.h"
#include "browse_fixture.h"
#include "shell/shared_routines.h"

namespace browsetest {
namespace {

using browse::kCancelMarker;
using shell::MessageIcon;

TEST(BrowseState, CaptionCarriesCountOrderAndFilter) {
  browse::BrowseState s;
  // The base text ends in a blank and the count brings its own, hence the two blanks before the
  // bracket in the expected captions.
  s.baseCaption = "Browse of SQL Select Result Set ";
  EXPECT_EQ(s.caption(12), "Browse of SQL Select Result Set  (12 records)");
  // True asks for a redraw. The text is remembered trimmed, so the caption shows "id > 3" without
  // the blanks typed around it.
  EXPECT_TRUE(s.takeFilterResult("  id > 3 "));
  // An index result also becomes the current order, so this one call sets both hasIndexes and the
  // order part of the caption.
  EXPECT_TRUE(s.takeIndexResult("name"));
  EXPECT_TRUE(s.hasIndexes);
  EXPECT_EQ(s.caption(1234567),
            "Browse of SQL Select Result Set  (1,234,567 records) - Order Set To name - Filter Set To id > 3");
  // The cancel marker forgets the remembered text and asks for no redraw.
  EXPECT_FALSE(s.takeOrderResult(std::string(" ") + kCancelMarker));
  EXPECT_EQ(s.caption(3), "Browse of SQL Select Result Set  (3 records) - Filter Set To id > 3");
}

TEST(SharedRoutines, CountsAreGroupedInFullAndExpressionsKeepTheirConstants) {
  EXPECT_EQ(shell::groupedCount(0), "0");
  EXPECT_EQ(shell::groupedCount(999999), "999,999");
  EXPECT_EQ(shell::groupedCount(1000000), "1,000,000");
  // Five thousand million does not fit in 32 bits, so the count has to be carried in 64.
  EXPECT_EQ(shell::groupedCount(5000000000ull), "5,000,000,000");
  EXPECT_EQ(shell::xproperExpression("name = 'abc DEF' .and. city = \"oslo\""),
            "Name = 'abc DEF' .And. City = \"oslo\"");
  // The doubled quote belongs to the constant, so the s after it must not be taken for the start
  // of a word and capitalised.
  EXPECT_EQ(shell::xproperExpression("upper(x) = 'it''s'"), "Upper(X) = 'it''s'");
}

TEST_F(BrowseFixture, SetFilterAppliesClearsAndRejects) {
  struct Case {
    std::string typed;
    std::string result;
    std::uint64_t rows;
    std::string message;
  };
  // Clearing returns an empty text and a rejection returns the marker, which is how a caller tells
  // them apart. The rejected cases cover a syntax error, an unknown field and an expression that
  // is valid but not logical. "id > 9" leaves records 10, 11 and 12.
  const std::vector<Case> cases = {
      {"id > 9", "id > 9", 3, ""},
      {"", "", 12, ""},
      {"id >", kCancelMarker, 12, "Invalid Set Filter Expression (id >)."},
      {"nosuchfield = 1", kCancelMarker, 12, "Invalid Set Filter Expression (nosuchfield = 1)."},
      {"name", kCancelMarker, 12, "Invalid Set Filter Expression (name)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    desk.messages.clear();
    // Each case starts unfiltered, so a rejected expression must leave all 12 rows visible.
    ASSERT_TRUE(areas.setFilter("", areas.areaOf("SQLcurSelect")));
    desk.onForm<browse::GetSetFilter>([&](browse::GetSetFilter& f) {
      EXPECT_EQ(f.className(), "frmGetSetFilterSQL");
      f.edtfilter = c.typed;
      f.cmdsetfilter();
    });
    EXPECT_EQ(browse::getsetfiltersql(areas, "SQLcurSelect", "SQLcurSelect"), c.result);
    EXPECT_EQ(visible(), c.rows);
    if (c.message.empty()) {
      EXPECT_TRUE(desk.messages.empty());
    } else {
      ASSERT_EQ(desk.messages.size(), 1u);
      EXPECT_EQ(desk.messages[0].text, c.message);
      EXPECT_EQ(desk.messages[0].caption, "Set Filter of Table SQLcurSelect");
      EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
    }
  }
}

TEST_F(BrowseFixture, FilterThatFailsOnARowPutsThePreviousFilterBack) {
  ASSERT_TRUE(areas.setFilter("id > 6", areas.areaOf("SQLcurSelect")));
  // Compiles, but VAL() of a number fails on the first row it meets.
  desk.onForm<browse::GetSetFilter>([&](browse::GetSetFilter& f) {
    EXPECT_EQ(f.edtfilter, "Id > 6");
    // Every id is above 0, so iif() hands VAL() the numeric id. The fault shows up only when a row
    // is evaluated, so compiling the expression is not enough to accept it.
    f.edtfilter = "val(iif(id > 0, id, name)) = 1";
    f.cmdsetfilter();
  });
  // The last argument names the work area; the cursor is reached here although the second argument
  // is "T".
  EXPECT_EQ(browse::getsetfiltersql(areas, "T", "SQLcurSelect"), std::string(kCancelMarker));
  ASSERT_FALSE(desk.messages.empty());
  EXPECT_EQ(desk.messages.back().text, "Invalid Set Filter Expression (val(iif(id > 0, id, name)) = 1).");
  // The filter comes back in its original spelling and not in the proper-cased form the edit box
  // showed. Records 7 to 12 pass it, which makes six rows.
  EXPECT_EQ(table()->filterText(), "id > 6");
  EXPECT_EQ(visible(), 6u);
}

TEST_F(BrowseFixture, IndexOnBuildsTheOrderAndSetOrderListsOnlyItsTags) {
  // Without tags Set Order returns the marker without a form.
  EXPECT_EQ(browse::getsetordersql(areas, "T", "SQLcurSelect"), std::string(kCancelMarker));
  EXPECT_TRUE(desk.forms.empty());

  // Four presses on one form: no expression, no tag name, a broken expression, then a good pair.
  // The first three each give one message and leave the form open for the next try.
  desk.onForm<browse::CreateIndex>([](browse::CreateIndex& f) {
    f.cmdindexon();
    f.edtindexexpr = "name";
    f.cmdindexon();
    f.txttagname = "byname";
    // Choice 2 makes the order descending, as the "Name Desc" key shown later confirms.
    f.opgorder = 2;
    f.edtindexexpr = "name +";
    f.cmdindexon();
    f.edtindexexpr = "name";
    f.cmdindexon();
  });
  EXPECT_EQ(browse::createindexsql(areas, "SQLcurSelect", "SQLcurSelect"), "name");
  ASSERT_EQ(desk.messages.size(), 3u);
  EXPECT_EQ(desk.messages[0].text, "You must specify an Index Expression.");
  EXPECT_EQ(desk.messages[1].text, "You must specify a TagName.");
  EXPECT_EQ(desk.messages[2].text, "Invalid Index Expression (name +) or Tag Name (byname).");
  EXPECT_EQ(desk.messages[2].caption, "Index On Table SQLcurSelect");
  // The table keeps the tag name in upper case, while the Set Order form below shows it as
  // "Byname".
  EXPECT_EQ(table()->order(), "BYNAME");
  ASSERT_TRUE(table()->goTop());
  // "lu" is the last of the twelve names, so a descending order puts it on top.
  EXPECT_EQ(table()->value(table()->recno(), 1)->text(), "lu          ");

  desk.onForm<browse::GetSetOrder>([](browse::GetSetOrder& f) {
    EXPECT_EQ(f.className(), "frmGetSetOrderSQL");
    ASSERT_EQ(f.curtagnames.size(), 2u);
    // The first entry is blank and stands for no order, so a single tag gives a list of two.
    EXPECT_EQ(f.curtagnames[0].tagname, "");
    EXPECT_EQ(f.curtagnames[1].tagname, "Byname");
    EXPECT_EQ(f.curtagnames[1].keyexpr, "Name Desc");
    EXPECT_EQ(f.txttagname, "Byname");
    EXPECT_EQ(f.txtkeyexpr, "Name Desc");
    f.cmdclear();
    f.cmdsetorder();
  });
  // An empty result means the order was cleared, unlike the marker returned above when there was
  // nothing to choose from.
  EXPECT_EQ(browse::getsetordersql(areas, "SQLcurSelect", "SQLcurSelect"), "");
  EXPECT_EQ(table()->order(), "");
  EXPECT_EQ(desk.forms.back().caption, "Set Order of Table SQLcurSelect");
}

TEST_F(BrowseFixture, IndexOnReplacesATagOfTheSameName) {
  // Both rounds use the tag name k, so the second must replace the first. Its key -id puts ID 12
  // on top; had the name key survived, "ann" with ID 1 would be first.
  for (const char* key : {"name", "-id"}) {
    desk.onForm<browse::CreateIndex>([key](browse::CreateIndex& f) {
      f.edtindexexpr = key;
      f.txttagname = "k";
      f.cmdindexon();
    });
    EXPECT_EQ(browse::createindexsql(areas, "T", "SQLcurSelect"), key);
  }
  EXPECT_TRUE(desk.messages.empty());
  ASSERT_EQ(table()->structuralIndex()->tags().size(), 1u);
  ASSERT_TRUE(table()->goTop());
  EXPECT_EQ(table()->value(table()->recno(), 0)->num(), 12);
}

TEST_F(BrowseFixture, DeleteAndRecallOverEachScope) {
  struct Case {
    bool recall;
    bool hideDeleted;
    int scope;
    long long next;
    std::string condition;
    std::uint64_t startRow;  // record made current first
    std::string message;
    std::uint64_t flaggedAfter;
  };
  // Scope 3 takes the next rows from the current one, so 50 from row 10 reaches just rows 10 to
  // 12. Scope 2 runs from the current row to the end, and scope 1 covers the whole table even from
  // row 5. Scope 4 tests every row, while scope 5 stops at the first row that fails: "id > 4"
  // fails on row 1 and deletes nothing, although eight rows would match.
  const std::vector<Case> cases = {
      {false, true, 3, 1, "", 1, "1 records successfully Deleted.", 1},
      {false, true, 3, 0, "", 1, "Invalid Number.", 0},
      {false, true, 3, 50, "", 10, "3 records successfully Deleted.", 3},
      {false, true, 2, 1, "", 11, "2 records successfully Deleted.", 2},
      {false, true, 1, 1, "", 5, "12 records successfully Deleted.", 12},
      {false, true, 4, 1, "id % 2 = 0", 1, "6 records successfully Deleted.", 6},
      {false, true, 4, 1, "id > 100", 1, "There is no records to be Deleted.", 0},
      {false, true, 4, 1, "", 1, "Condition not specified.", 0},
      {false, true, 4, 1, "id +", 1, "Invalid condition.", 0},
      {false, true, 4, 1, "name", 1, "Invalid condition.", 0},
      {false, true, 5, 1, "id < 4", 1, "3 records successfully Deleted.", 3},
      {false, true, 5, 1, "id > 4", 1, "There is no records to be Deleted.", 0},
      {true, true, 1, 1, "", 1, "There was no records to be Recalled.", 12},
      {true, false, 1, 1, "", 1, "12 records successfully Recalled.", 0},
      {true, false, 4, 1, "id <= 2", 1, "2 records successfully Recalled.", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " scope " + std::to_string(c.scope));
    tabula::Environment::current().deleted = true;
    // Recall cases start from every row flagged.
    for (tabula::table::RecordNumber r = 1; r <= 12; ++r) ASSERT_TRUE(table()->setDeleted(r, c.recall));
    // This decides the recall cases: while flagged rows are hidden, recalling all finds none and
    // 12 flags remain; once they are shown, all 12 are cleared.
    tabula::Environment::current().deleted = c.hideDeleted;
    // Has to work on a hidden row as well, since the first recall case starts with every row
    // flagged.
    ASSERT_TRUE(table()->goTo(static_cast<tabula::table::RecordNumber>(c.startRow)));
    desk.messages.clear();
    bool closed = false;
    desk.onForm<browse::DeleteRecall>([&](browse::DeleteRecall& f) {
      EXPECT_EQ(f.opgscope, 3);
      EXPECT_EQ(f.txtnext, 1);
      // The form opens with scope 3 already chosen, so only the other scopes have to be picked.
      if (c.scope != 3) f.chooseScope(c.scope);
      f.txtnext = c.next;
      if (c.scope == 4) f.txtfor = c.condition;
      if (c.scope == 5) f.txtwhile = c.condition;
      f.cmdaction();
      // Noted inside the handler, while the form is still at hand; the form closes only after a
      // successful run.
      closed = f.released();
    });
    bool result = c.recall ? browse::recallrecordstbx(areas) : browse::deleterecordstbx(areas);
    ASSERT_EQ(desk.messages.size(), 1u);
    EXPECT_EQ(desk.messages[0].text, c.message);
    const bool success = c.message.find("successfully") != std::string::npos;
    EXPECT_EQ(result, success);
    EXPECT_EQ(closed, success);
    // Messages on the outcome, including the one that no row was found, have a caption with a
    // leading blank. Refused input is reported under a different caption.
    if (success || c.message.rfind("There", 0) == 0)
      EXPECT_EQ(desk.messages[0].caption, c.recall ? " Recall Records" : " Delete Records");
    else
      EXPECT_EQ(desk.messages[0].caption, c.recall ? "Recall Deleted Records" : "Delete Records");
    EXPECT_EQ(flagged(), c.flaggedAfter);
  }
  // The last case is a recall, so the last form recorded must be the recall one.
  EXPECT_EQ(desk.forms.back().className, "frmRecallRecordsTBX");
}

TEST_F(BrowseFixture, AConditionFailingPartWayPutsTheFlagsBack) {
  // Rows 1 to 6 pass; on row 7 VAL() is given a number and fails.
  desk.onForm<browse::DeleteRecall>([](browse::DeleteRecall& f) {
    f.chooseScope(4);
    // The inner iif() gives VAL() the name up to row 6 and the id from row 7 on, so its argument
    // changes type in the middle of the table.
    f.txtfor = "iif(id < 7, .t., val(iif(id < 7, name, id)) = 1)";
    f.cmdaction();
  });
  EXPECT_FALSE(browse::deleterecordstbx(areas));
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Invalid condition.");
  // None of the six rows that met the condition before the failure may stay flagged or hidden.
  EXPECT_EQ(flagged(), 0u);
  EXPECT_EQ(visible(), 12u);
}

}  // namespace
}  // namespace browsetest
