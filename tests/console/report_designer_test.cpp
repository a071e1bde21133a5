// The report designer's logic, headless: placing, moving, snapping, nudging,
// aligning and sizing items, the clipboard, undo and redo, band heights,
// groups, Quick Report, the field list, opening and saving through a store,
// and the question on closing with unsaved changes.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "console/report_designer.h"
#include "console/report_designer_model.h"
#include "console/report_output.h"
#include "support/scripted_desktop.h"
#include "tabula/report/paint/paint.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace {

namespace report = tabula::report;
using console::AlignEdge;
using console::ItemRef;
using console::ReportDesignerModel;
using console::SameSize;
using report::BandKind;
using report::ItemKind;
using testsupport::ScriptedDesktop;

// Report files held in memory; a save can be made to fail.
struct MemoryStore {
  // Keyed by the exact path the model passes in, so the tests can look up what a save wrote under
  // that name.
  std::map<std::string, report::ReportDefinition> files;
  std::string failSave;  // the message of a refused save; empty: saves work
  // Counts attempts, refused ones included, because it goes up before failSave is looked at.
  int saves = 0;
  // The three functions hold a pointer to this object, so the MemoryStore has to stay where it is
  // and outlive each model built on the store it returns.
  console::ReportStore store() {
    console::ReportStore s;
    s.exists = [this](const std::string& p) { return files.count(p) > 0; };
    // A path with "damaged" in it fails before the map is consulted. For other paths at() throws
    // when there is no entry, so a caller has to ask exists first.
    s.load = [this](const std::string& p) -> tabula::Result<report::ReportDefinition> {
      if (p.find("damaged") != std::string::npos)
        return tabula::Status::error(tabula::ErrorCode::Corrupt, "The report " + p + " is damaged.");
      return files.at(p);
    };
    // A refused save leaves the map as it was, which lets a test tell a failed write from a
    // finished one.
    s.save = [this](const report::ReportDefinition& d, const std::string& p) {
      ++saves;
      if (!failSave.empty()) return tabula::Status::error(tabula::ErrorCode::Io, failSave);
      files[p] = d;
      return tabula::Status::ok();
    };
    return s;
  }
};

// Index of the first Detail band, or -1 when there is none. It is looked up because the index
// depends on the bands before it: 1 in a new report, 3 once two groups have put their headers in
// front.
int detailBand(const ReportDesignerModel& m) {
  const auto& bands = m.definition().bands;
  for (int b = 0; b < static_cast<int>(bands.size()); ++b)
    if (bands[static_cast<std::size_t>(b)].kind == BandKind::Detail) return b;
  return -1;
}

// The order of the members matters. m is built from files.store(), which points into files, so
// files has to be constructed before m and destroyed after it. The same order keeps desk, which
// records the message boxes and file pickers, alive for as long as the model.
class ReportDesignerTest : public ::testing::Test {
 protected:
  ScriptedDesktop desk;
  MemoryStore files;
  ReportDesignerModel m{files.store()};
  // Stays -1 until SetUp has found the band. It is a plain index, so it goes stale when a test
  // brings in groups.
  int detail = -1;
  // The store is empty at this point, so opening this path starts a new report instead of loading
  // one. A failed ASSERT here keeps the test body from running with a detail of -1.
  void SetUp() override {
    ASSERT_TRUE(m.open("/reports/sales.tbr").isOk());
    detail = detailBand(m);
    ASSERT_GE(detail, 0);
  }
};

TEST_F(ReportDesignerTest, ANewReportHasPageHeaderDetailAndFooterAndIsClean) {
  EXPECT_TRUE(m.isNew());
  EXPECT_FALSE(m.dirty());
  EXPECT_EQ(m.definition(), ReportDesignerModel::newReport());
  ASSERT_EQ(m.definition().bands.size(), 3u);
  EXPECT_EQ(m.bandCaption(0), "Page Header");
  EXPECT_EQ(m.bandCaption(1), "Detail");
  EXPECT_EQ(m.bandCaption(2), "Page Footer");
  EXPECT_EQ(m.ccaption, "Edit Report");
}

TEST_F(ReportDesignerTest, ItemsSnapToTheGridAndNudgeByAStepOrAPoint) {
  // The grid is 6 points and the nearest line wins: 13 goes down to 12, and 5 goes up to 6.
  const ItemRef r = m.addItem(ItemKind::Label, detail, 13, 5);
  EXPECT_EQ(r, (ItemRef{detail, 0}));
  EXPECT_EQ(m.item(r).x, 12);
  EXPECT_EQ(m.item(r).y, 6);
  EXPECT_EQ(m.item(r).text, "Label");
  EXPECT_EQ(m.selection(), std::vector<ItemRef>{r});
  // The band grew to hold it (6 + 14).
  EXPECT_EQ(m.definition().bands[static_cast<std::size_t>(detail)].height, 20);
  m.moveSelection(4, 0);  // 16 snaps to 18
  EXPECT_EQ(m.item(r).x, 18);
  // The last argument picks the step: false moves by one grid step, here 18 to 24, and true by a
  // single point.
  m.nudge(1, 0, false);
  EXPECT_EQ(m.item(r).x, 24);
  // A one-point nudge ignores the grid even with snapping on; otherwise 25 would fall back to 24.
  m.nudge(1, 0, true);
  EXPECT_EQ(m.item(r).x, 25);
  m.nudge(-100, -100, false);  // kept on the page and in the band
  EXPECT_EQ(m.item(r).x, 0);
  EXPECT_EQ(m.item(r).y, 0);
  m.snapToGrid = false;
  // With snapping off the fraction survives: 0 + 4.5 stays 4.5.
  m.moveSelection(4.5, 0);
  EXPECT_EQ(m.item(r).x, 4.5);
}

TEST_F(ReportDesignerTest, EachToolboxKindMakesItsItem) {
  for (ItemKind k : {ItemKind::Label, ItemKind::Field, ItemKind::Line, ItemKind::Rectangle, ItemKind::Picture,
                     ItemKind::Total}) {
    // The items land on the same spot, which is allowed. Each goes to the end of the band, so the
    // order of this list is also the order of their indexes.
    const ItemRef r = m.addItem(k, detail, 0, 0);
    EXPECT_EQ(m.item(r).kind, k);
    EXPECT_GT(m.item(r).width, 0);
  }
  EXPECT_EQ(m.definition().bands[static_cast<std::size_t>(detail)].items.size(), 6u);
  // Line is third in the list above, hence index 2. Its height of 0 is why the loop checks the
  // width alone.
  EXPECT_EQ(m.item({detail, 2}).height, 0);  // a line across
}

TEST_F(ReportDesignerTest, MovingManyItemsKeepsTheirDistances) {
  // Snapping is off while the items are placed so that they can start off the grid, at 3 and 50.
  m.snapToGrid = false;
  m.addItem(ItemKind::Label, detail, 3, 0);
  m.addItem(ItemKind::Label, detail, 50, 0);
  m.snapToGrid = true;
  m.selectAll();
  // 3 + 10 is 13, which snaps to 12, a shift of 9. The second item takes that same shift and ends
  // at 59, which is off the grid; snapped by itself it would have gone to 60 and the distance of
  // 47 would be lost.
  m.moveSelection(10, 0);  // the first lands on 12: both move by 9
  EXPECT_EQ(m.item({detail, 0}).x, 12);
  EXPECT_EQ(m.item({detail, 1}).x, 59);
}

TEST_F(ReportDesignerTest, AlignAndSameSizeOverTheSelection) {
  struct Case {
    const char* name;
    std::function<void(ReportDesignerModel&)> act;
    // x, y, width, height of the three items after it.
    std::vector<std::array<double, 4>> want;
  };
  // Aligning uses the outermost edge of the selection. Right, for example, is 120 + 30 = 150, so
  // the 60 wide item moves to 90 and the 90 wide one to 60; bottom is 24 + 14 = 38, so the 20 high
  // item moves to 18. The same-size cases copy from the first item, which is 60 by 14, and leave
  // the positions alone.
  const std::vector<Case> cases = {
      {"left", [](auto& d) { d.align(AlignEdge::Left); }, {{12, 0, 60, 14}, {12, 24, 30, 14}, {12, 12, 90, 20}}},
      {"right", [](auto& d) { d.align(AlignEdge::Right); }, {{90, 0, 60, 14}, {120, 24, 30, 14}, {60, 12, 90, 20}}},
      {"top", [](auto& d) { d.align(AlignEdge::Top); }, {{12, 0, 60, 14}, {120, 0, 30, 14}, {36, 0, 90, 20}}},
      {"bottom", [](auto& d) { d.align(AlignEdge::Bottom); }, {{12, 24, 60, 14}, {120, 24, 30, 14}, {36, 18, 90, 20}}},
      {"same width", [](auto& d) { d.sameSize(SameSize::Width); }, {{12, 0, 60, 14}, {120, 24, 60, 14}, {36, 12, 60, 20}}},
      {"same height", [](auto& d) { d.sameSize(SameSize::Height); }, {{12, 0, 60, 14}, {120, 24, 30, 14}, {36, 12, 90, 14}}},
      {"same size", [](auto& d) { d.sameSize(SameSize::Both); }, {{12, 0, 60, 14}, {120, 24, 60, 14}, {36, 12, 60, 14}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each case, so that one action does not feed the next. Nothing is saved
    // here, so opening the same path gives a new report each time.
    ReportDesignerModel d{files.store()};
    ASSERT_TRUE(d.open("/reports/new.tbr").isOk());
    const int band = detailBand(d);
    d.addItem(ItemKind::Label, band, 12, 0);
    d.snapToGrid = false;  // sizes off the grid
    // addItem gives the label its default size, so the size the case needs is set in a second call
    // on the reference it returns.
    d.setItemGeometry(d.addItem(ItemKind::Label, band, 120, 24), 120, 24, 30, 14);
    d.setItemGeometry(d.addItem(ItemKind::Label, band, 36, 12), 36, 12, 90, 20);
    // Adding an item selects just that item, so the three have to be selected together before the
    // action. The label that gives its size to the others stands first.
    d.selectItems({{band, 0}, {band, 1}, {band, 2}});
    c.act(d);
    for (int i = 0; i < 3; ++i) {
      const auto& it = d.item({band, i});
      // Exact comparison of doubles works here because the positions and sizes are whole numbers.
      EXPECT_EQ((std::array<double, 4>{it.x, it.y, it.width, it.height}), c.want[static_cast<std::size_t>(i)]) << i;
    }
  }
}

// A single item is its own reference, so both calls have nothing to line it up with. Comparing the
// whole definition also catches a change to the band or the page.
TEST_F(ReportDesignerTest, AlignWithOneItemChangesNothing) {
  m.addItem(ItemKind::Label, detail, 12, 0);
  const auto before = m.definition();
  m.align(AlignEdge::Right);
  m.sameSize(SameSize::Both);
  EXPECT_EQ(m.definition(), before);
}

TEST_F(ReportDesignerTest, PasteOffsetsIntoTheSameBandOrLandsAtThePastePoint) {
  m.addItem(ItemKind::Label, detail, 12, 0);
  m.addItem(ItemKind::Rectangle, detail, 48, 6);
  m.selectAll();
  m.copy();
  // Without a point, the copies go into the band they came from, one grid step right and down: 12,
  // 0 becomes 18, 6 and 48, 6 becomes 54, 12.
  m.paste();
  ASSERT_EQ(m.definition().bands[static_cast<std::size_t>(detail)].items.size(), 4u);
  EXPECT_EQ(m.item({detail, 2}).x, 18);
  EXPECT_EQ(m.item({detail, 2}).y, 6);
  EXPECT_EQ(m.item({detail, 3}).x, 54);
  EXPECT_EQ(m.item({detail, 3}).y, 12);
  // The selection moves to the copies, so a following move or delete acts on them and leaves the
  // originals alone.
  EXPECT_EQ(m.selection(), (std::vector<ItemRef>{{detail, 2}, {detail, 3}}));
  // The clipboard still holds the first copy, so this label is again counted from 12: two steps of
  // 6 give 24.
  m.paste();  // each further paste one step further
  EXPECT_EQ(m.item({detail, 4}).x, 24);
  // At a point of the page header: the group's top left there, distances kept.
  m.paste(0, 31, 1);
  // Band 0 was empty before, so its two items are the pasted ones. The point 31, 1 snaps to 30, 0
  // for the top left of the group. The rectangle was 36 right of the label and 6 below it, so it
  // lands at 66, 6.
  const auto& header = m.definition().bands[0];
  ASSERT_EQ(header.items.size(), 2u);
  EXPECT_EQ(header.items[0].x, 30);
  EXPECT_EQ(header.items[0].y, 0);
  EXPECT_EQ(header.items[1].x, 66);
  EXPECT_EQ(header.items[1].y, 6);
  EXPECT_GE(header.height, 54);  // grown to hold the rectangle
}

TEST_F(ReportDesignerTest, CutRemovesAndPasteBringsBack) {
  m.addItem(ItemKind::Label, detail, 12, 0);
  // A text of its own tells the pasted item from a newly made label, whose text would be "Label".
  m.editItem({detail, 0}, [](report::Item& it) { it.text = "Total:"; });
  m.cut();
  EXPECT_TRUE(m.definition().bands[static_cast<std::size_t>(detail)].items.empty());
  EXPECT_TRUE(m.selection().empty());
  // The clipboard keeps the item although the band and the selection are both empty by now.
  m.paste();
  ASSERT_EQ(m.definition().bands[static_cast<std::size_t>(detail)].items.size(), 1u);
  EXPECT_EQ(m.item({detail, 0}).text, "Total:");
}

TEST_F(ReportDesignerTest, UndoAndRedoRestoreEveryStepExactly) {
  // states[0] is the report as opened, and each step adds the definition it led to. The loops
  // below therefore expect exactly one undo step for each entry after the first.
  std::vector<report::ReportDefinition> states{m.definition()};
  // A change without effect would leave no undo step and shift the later comparisons by one, so
  // each step has to alter the definition. The ASSERT leaves just this lambda, not the test; such
  // a step is then not recorded.
  auto step = [&](const std::function<void()>& change) {
    change();
    ASSERT_NE(m.definition(), states.back()) << "step " << states.size() << " changed nothing";
    states.push_back(m.definition());
  };
  step([&] { m.addItem(ItemKind::Label, detail, 12, 0); });
  step([&] { m.addItem(ItemKind::Field, detail, 90, 0); });
  step([&] {  // a drag of several moves is one step
    m.selectAll();
    // Moves made between beginGesture and endGesture are taken back by one undo. Without the pair,
    // each dragSelection would stand on its own.
    m.beginGesture();
    m.dragSelection(6, 0);
    m.dragSelection(12, 2);
    m.dragSelection(24, 0);
    m.endGesture();
  });
  // Index 1 is the field added in the second step.
  step([&] { m.editItem({detail, 1}, [](report::Item& it) { it.expression = "qty * price"; }); });
  step([&] { m.setBandHeight(detail, 60); });
  // The height of the page header goes through 30 to 42, and one undo has to bring back the height
  // from before the gesture.
  step([&] {
    m.beginGesture();
    m.dragBandHeight(0, 30);
    m.dragBandHeight(0, 42);
    m.endGesture();
  });
  // Acts on the selection left over from the drag; with nothing selected the step would change
  // nothing and fail.
  step([&] { m.nudge(0, 1, true); });
  // Copying does not touch the definition, so the paste alone makes this step.
  step([&] {
    m.copy();
    m.paste();
  });
  // The paste selected its copies, so they are deleted and the originals stay.
  step([&] { m.deleteSelection(); });
  // The -1 marks a group that does not come from an existing one. Its bands join the list, so the
  // index kept in detail may name another band from this step on.
  step([&] { m.setGroups({{"region", true, false}}, {-1}); });
  step([&] { m.setBandPresent(BandKind::Summary, true); });
  step([&] {
    auto page = m.definition().page;
    page.landscape = true;
    m.setPageSetup(page);
  });
  step([&] { m.setVariables({{"n", "1", "", report::TotalKind::Count, true}}); });
  // Runs from the newest state down to index 1, since undoing step i has to give states[i - 1].
  for (std::size_t i = states.size() - 1; i > 0; --i) {
    ASSERT_TRUE(m.canUndo());
    m.undo();
    ASSERT_EQ(m.definition(), states[i - 1]) << "undo to state " << i - 1;
  }
  // Nothing may be left over: a step that had recorded two entries would still offer an undo here.
  EXPECT_FALSE(m.canUndo());
  EXPECT_FALSE(m.dirty());
  // Goes forward over the same states, so redo has to give the very definitions the changes
  // produced, not just similar ones.
  for (std::size_t i = 1; i < states.size(); ++i) {
    ASSERT_TRUE(m.canRedo());
    m.redo();
    ASSERT_EQ(m.definition(), states[i]) << "redo to state " << i;
  }
  EXPECT_FALSE(m.canRedo());
  // A new change after an undo drops what could be redone.
  m.undo();
  // Any change will do here; what counts is that it comes after an undo, while there is still a
  // step to redo.
  m.addItem(ItemKind::Line, detail, 0, 0);
  EXPECT_FALSE(m.canRedo());
}

TEST_F(ReportDesignerTest, ChangesThatChangeNothingLeaveNoUndoStep) {
  m.addItem(ItemKind::Label, detail, 0, 0);
  // Clears the undo list, so a step found at the end has to come from the calls below.
  m.undo();
  ASSERT_FALSE(m.canUndo());
  m.moveSelection(0, 0);
  const double height = m.definition().bands[static_cast<std::size_t>(detail)].height;
  m.setBandHeight(detail, height);
  m.beginGesture();
  m.dragBandHeight(detail, 100);
  // The gesture passes through 100 and comes back to the height it began with. What counts is the
  // difference between its start and its end, so no step is left.
  m.dragBandHeight(detail, height);
  m.endGesture();
  EXPECT_FALSE(m.canUndo());
}

TEST_F(ReportDesignerTest, BandHeightStaysBetweenItsItemsAndThePage) {
  m.addItem(ItemKind::Label, detail, 0, 12);  // bottom at 26
  // 3 is less than the 26 the label needs, so the height stops at 26 and the item is not cut off.
  m.setBandHeight(detail, 3);
  EXPECT_EQ(m.definition().bands[static_cast<std::size_t>(detail)].height, 26);
  m.setBandHeight(detail, 5000);
  // The limit is 841.89 - 72 = 769.89. The tolerance of one grid step leaves room for a height
  // that is rounded to the grid; maxBandHeight itself is compared without such room.
  EXPECT_NEAR(m.definition().bands[static_cast<std::size_t>(detail)].height, 841.89 - 72, 6);
  EXPECT_NEAR(m.maxBandHeight(), 841.89 - 72, 1e-9);
  auto page = m.definition().page;
  page.landscape = true;
  m.setPageSetup(page);
  // Landscape makes the shorter side of the page its height, so the limit falls to 523.28 without
  // any change to the stored width and height.
  EXPECT_NEAR(m.maxBandHeight(), 595.28 - 72, 1e-9);
  // A drag below zero stops at the items; an empty band goes down to nothing.
  m.beginGesture();
  m.dragBandHeight(0, -40);
  m.endGesture();
  EXPECT_EQ(m.definition().bands[0].height, 0);
  m.beginGesture();
  // The second argument is the height wanted, not a change to it. -40 ends at 26 here because the
  // label is still in the band.
  m.dragBandHeight(detail, -40);
  m.endGesture();
  EXPECT_EQ(m.definition().bands[static_cast<std::size_t>(detail)].height, 26);
}

TEST_F(ReportDesignerTest, GroupsBringTheirBandsInPrintingOrder) {
  // The second list runs beside the first and gives, for each group, the index it had before; -1
  // stands for a new one.
  m.setGroups({{"region"}, {"city"}}, {-1, -1});
  std::vector<std::string> captions;
  for (int b = 0; b < static_cast<int>(m.definition().bands.size()); ++b) captions.push_back(m.bandCaption(b));
  // Footers come in the reverse order of the headers, so the inner group, city, closes before the
  // outer one.
  EXPECT_EQ(captions, (std::vector<std::string>{"Page Header", "Group Header 1: region", "Group Header 2: city",
                                                 "Detail", "Group Footer 2: city", "Group Footer 1: region",
                                                 "Page Footer"}));
  // A total reset by the city group; dropping region keeps city's bands and items.
  const int cityFooter = 4;
  const ItemRef t = m.addItem(ItemKind::Total, cityFooter, 0, 0);
  // Group numbers count from 0 in the definition although the captions count from 1, so resetGroup
  // 1 is city.
  m.editItem(t, [](report::Item& it) {
    it.reset = report::ResetScope::Group;
    it.resetGroup = 1;
  });
  // city was group 1 and is now the first and only one. The index 1 carries its bands and items
  // over, and references to it have to be renumbered, so the total's resetGroup goes from 1 to 0.
  m.setGroups({{"city"}}, {1});
  ASSERT_EQ(m.definition().groups.size(), 1u);
  // Points into the definition, so it must not be used after the next setGroups; the last check
  // looks the band up again.
  const report::Band* footer = m.definition().band(BandKind::GroupFooter, 0);
  ASSERT_NE(footer, nullptr);
  ASSERT_EQ(footer->items.size(), 1u);
  EXPECT_EQ(footer->items[0].resetGroup, 0);
  // The three bands of a new report plus a header and a footer for city.
  EXPECT_EQ(m.definition().bands.size(), 5u);
  // Dropping city too: its bands go with it, the new group's are empty.
  m.setGroups({{"region"}}, {-1});
  // The new group takes the place city had. Had bands been matched by position instead of by the
  // index given, the total would have turned up here.
  EXPECT_EQ(m.definition().band(BandKind::GroupFooter, 0)->items.size(), 0u);
}

TEST_F(ReportDesignerTest, TheCurrentTablesFieldsComeInAtTheirWidth) {
  tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  using tabula::table::FieldType;
  auto cursor = tabula::table::Table::cursor({tabula::table::makeField("NAME", FieldType::Character, 20),
                                              tabula::table::makeField("AMOUNT", FieldType::Numeric, 10, 2),
                                              tabula::table::makeField("DUE", FieldType::Date)});
  ASSERT_TRUE(cursor.isOk());
  // Taken before the cursor is moved into the work area. It refers to the table itself, not to the
  // pointer, so it can still be used for the comparison with the engine's Quick Report.
  const tabula::table::Table& table = **cursor;
  // The table is not selected separately: the adopted area is the current one, and the model reads
  // its fields from there.
  auto area = areas.adopt(std::move(*cursor), "DESIGNERTEST");
  ASSERT_TRUE(area.isOk());
  const auto fields = m.tableFields();
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "NAME");
  EXPECT_EQ(fields[0].columns, 20);
  // The date field was made without a width and still counts as 10 columns.
  EXPECT_EQ(fields[2].columns, 10);
  // The name is found whatever its case, and the expression takes the table's own spelling.
  const ItemRef amount = m.addFieldItem("amount", detail, 200, 0);
  EXPECT_EQ(m.item(amount).expression, "AMOUNT");
  EXPECT_EQ(m.item(amount).width, 10 * ReportDesignerModel::kPointsPerColumn);
  EXPECT_EQ(m.item(amount).align, report::Align::Right);
  // Quick Report lays out the table as the engine does, as one undo step.
  m.quickReport();
  EXPECT_EQ(m.definition(), report::quickReport(table));
  m.undo();
  // One undo brings back the item added before, so Quick Report had replaced the whole layout in a
  // single step.
  EXPECT_EQ(m.item({detail, 0}).expression, "AMOUNT");
  EXPECT_TRUE(desk.messages.empty());
  // The work areas belong to the whole process, so the table has to be closed or later tests would
  // find it open.
  ASSERT_TRUE(areas.closeArea(*area).isOk());
}

TEST_F(ReportDesignerTest, QuickReportWithoutATableSaysSoAndOffersToOpenOne) {
  tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  const int before = areas.currentArea();
  ASSERT_TRUE(areas.selectArea(areas.unusedArea()).isOk());
  const std::string offer = "There is no table open in the current work area.\r\rOpen a table for the report?";
  // No: nothing changes.
  desk.answer(shell::MessageAnswer::No);
  m.quickReport();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Edit Report");
  EXPECT_EQ(desk.messages[0].text, offer);
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Question);
  EXPECT_TRUE(desk.pickers.empty());
  EXPECT_FALSE(m.canUndo());
  EXPECT_TRUE(m.tableFields().empty());
  // Yes, and the picker cancelled: nothing either.
  m.quickReport();
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].title, "Open Table");
  EXPECT_EQ(desk.pickers[0].filter, "Table (*.dbf)");
  EXPECT_FALSE(m.canUndo());
  // Yes, and a table chosen: it is opened in the current area and laid out.
  const char* fixtures = std::getenv("QM_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  const std::string people = (std::filesystem::path(fixtures) / "xbase" / "plain" / "dbase_03.dbf").string();
  desk.answerPicker(people);
  m.quickReport();
  const tabula::table::Table* t = areas.table(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(m.definition(), report::quickReport(*t));
  EXPECT_FALSE(m.tableFields().empty());
  ASSERT_TRUE(areas.closeArea(areas.currentArea()).isOk());
  ASSERT_TRUE(areas.selectArea(before).isOk());
}

TEST_F(ReportDesignerTest, ANewReportIsWrittenAtTheFirstSaveOnly) {
  EXPECT_TRUE(files.files.empty());
  m.addItem(ItemKind::Label, detail, 0, 0);
  EXPECT_TRUE(m.dirty());
  EXPECT_TRUE(files.files.empty());
  ASSERT_TRUE(m.save());
  EXPECT_FALSE(m.dirty());
  EXPECT_FALSE(m.isNew());
  EXPECT_EQ(files.files.at("/reports/sales.tbr"), m.definition());
  // Opened again, it is the saved report.
  ReportDesignerModel again{files.store()};
  // The path now exists in the store, so open loads the report this time instead of starting a new
  // one.
  ASSERT_TRUE(again.open("/reports/sales.tbr").isOk());
  EXPECT_FALSE(again.isNew());
  EXPECT_EQ(again.definition(), m.definition());
}

TEST_F(ReportDesignerTest, UndoingBackToTheSavedReportIsClean) {
  m.addItem(ItemKind::Label, detail, 0, 0);
  EXPECT_TRUE(m.dirty());
  m.undo();
  // No save has taken place. The state to get back to is the new report as it was opened, and
  // reaching it again is enough.
  EXPECT_FALSE(m.dirty());
}

TEST_F(ReportDesignerTest, SaveAsAddsTheExtensionAndMovesTheDesignerThere) {
  m.addItem(ItemKind::Label, detail, 0, 0);
  // The picker's answer is scripted before the call, since saveAs asks for it and goes on at once.
  desk.answerPicker("/reports/copy");
  ASSERT_TRUE(m.saveAs());
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].extensions, "tbr");
  EXPECT_EQ(m.path(), "/reports/copy.tbr");
  EXPECT_EQ(files.files.count("/reports/copy.tbr"), 1u);
  // A cancelled picker makes saveAs return false and leaves the designer on the file it had.
  desk.cancelPicker();
  EXPECT_FALSE(m.saveAs());
  EXPECT_EQ(m.path(), "/reports/copy.tbr");
}

TEST_F(ReportDesignerTest, SaveAsOntoAnotherExistingReportAsksFirst) {
  files.files["/reports/other.tbr"] = ReportDesignerModel::newReport();
  m.addItem(ItemKind::Label, detail, 0, 0);
  // Given without an extension on purpose: the question below still names other.tbr, so the
  // extension is added before the check for an existing file.
  desk.answerPicker("/reports/other");
  desk.answer(shell::MessageAnswer::No);
  EXPECT_FALSE(m.saveAs());
  EXPECT_EQ(files.saves, 0) << "No keeps the other report";
  EXPECT_EQ(m.path(), "/reports/sales.tbr");
  EXPECT_TRUE(m.dirty());
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "/reports/other.tbr already exists.\rReplace it?");
  EXPECT_EQ(desk.messages[0].defaultButton, 2);

  // After the No the report is still changed and still at its old path, so the second try starts
  // from the same state. This time the answer carries the extension, which is not added twice.
  desk.answerPicker("/reports/other.tbr");
  desk.answer(shell::MessageAnswer::Yes);
  EXPECT_TRUE(m.saveAs());
  EXPECT_EQ(files.saves, 1);
  EXPECT_EQ(m.path(), "/reports/other.tbr");
}

TEST_F(ReportDesignerTest, ARefusedSaveIsShownAndKeepsTheChanges) {
  m.addItem(ItemKind::Label, detail, 0, 0);
  files.failSave = "Could not write /reports/sales.tbr.";
  // The store's own message is shown as it stands, and the report stays dirty so that the save can
  // be tried again.
  EXPECT_FALSE(m.save());
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Edit Report");
  EXPECT_EQ(desk.messages[0].text, "Could not write /reports/sales.tbr.");
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Stop);
  EXPECT_TRUE(m.dirty());
}

TEST_F(ReportDesignerTest, ClosingWithUnsavedChangesAsks) {
  struct Case {
    const char* name;
    shell::MessageAnswer answer;
    bool saveFails;
    bool released;
    bool saved;
  };
  const Case cases[] = {
      {"yes saves and closes", shell::MessageAnswer::Yes, false, true, true},
      {"yes with a refused save stays", shell::MessageAnswer::Yes, true, false, false},
      {"no closes without saving", shell::MessageAnswer::No, false, true, false},
      {"cancel stays", shell::MessageAnswer::Cancel, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own desktop, which receives the messages in place of the fixture's, so the
    // counts start at zero.
    ScriptedDesktop d;
    MemoryStore store;
    store.failSave = c.saveFails ? "Disk full." : "";
    ReportDesignerModel designer{store.store()};
    ASSERT_TRUE(designer.open("/r/a.tbr").isOk());
    designer.addItem(ItemKind::Label, detailBand(designer), 0, 0);
    // The answer has to be waiting before cmdcancel, which asks its question and acts on the reply
    // in one call.
    d.answer(c.answer);
    designer.cmdcancel();
    ASSERT_GE(d.messages.size(), 1u);
    const shell::MessageBoxSpec& q = d.messages[0];
    EXPECT_EQ(q.caption, "Edit Report");
    EXPECT_EQ(q.text, "The report /r/a.tbr has been changed.\rSave the changes?");
    EXPECT_EQ(q.icon, shell::MessageIcon::Question);
    EXPECT_EQ(q.buttons, shell::MessageButtons::YesNoCancel);
    EXPECT_EQ(q.defaultButton, 1);
    EXPECT_EQ(designer.released(), c.released);
    EXPECT_EQ(store.files.count("/r/a.tbr") == 1, c.saved);
    // With a refused save, the question is followed by a second box carrying the store's error.
    EXPECT_EQ(d.messages.size(), c.saveFails ? 2u : 1u);
  }
}

TEST_F(ReportDesignerTest, ClosingACleanReportAsksNothing) {
  m.cmdcancel();
  EXPECT_TRUE(m.released());
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_EQ(files.saves, 0);
}

TEST_F(ReportDesignerTest, AReportThatCannotBeReadIsRefused) {
  // The empty entry makes exists say yes. Without it, open would start a new report and the
  // failing load would not be reached.
  files.files["/reports/damaged.tbr"] = {};
  ReportDesignerModel d{files.store()};
  const tabula::Status st = d.open("/reports/damaged.tbr");
  EXPECT_FALSE(st.isOk());
  EXPECT_EQ(st.message(), "The report /reports/damaged.tbr is damaged.");
}

TEST_F(ReportDesignerTest, MenusOfTheDesigner) {
  const shell::MenuBarItems bar = m.menuBar();
  ASSERT_EQ(bar.size(), 3u);
  EXPECT_EQ(bar[0].prompt, "\\<File");
  EXPECT_EQ(bar[1].prompt, "\\<Edit");
  EXPECT_EQ(bar[2].prompt, "\\<Report");
  std::vector<std::string> report;
  for (const auto& b : bar[2].popup) report.push_back(b.separator ? "-" : b.prompt);
  EXPECT_EQ(report, (std::vector<std::string>{"\\<Bands...", "\\<Groups...", "\\<Variables...", "Page \\<Setup...",
                                               "-", "Open \\<Table...", "\\<Quick Report", "\\<Preview"}));
  const shell::MenuItem* paste = nullptr;
  const shell::MenuItem* undo = nullptr;
  for (const auto& b : bar[1].popup) {
    if (b.name == "paste") paste = &b;
    if (b.name == "undo") undo = &b;
  }
  ASSERT_TRUE(paste && undo);
  EXPECT_FALSE(paste->isEnabled());
  EXPECT_FALSE(undo->isEnabled());
  m.addItem(ItemKind::Label, detail, 0, 0);
  m.copy();
  EXPECT_TRUE(paste->isEnabled());
  EXPECT_TRUE(undo->isEnabled());
}

TEST_F(ReportDesignerTest, TheMainMenusReportBarsActOnTheOpenDesigner) {
  const auto bars = console::reportMenuBars();
  ASSERT_EQ(bars.size(), 8u);
  EXPECT_EQ(bars[5].caption, "Open \\<Table...");
  EXPECT_EQ(bars[6].caption, "\\<Quick Report");
  EXPECT_TRUE(bars[4].caption.empty());
  tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  const int before = areas.currentArea();
  ASSERT_TRUE(areas.selectArea(areas.unusedArea()).isOk());
  desk.answer(shell::MessageAnswer::No);
  bars[6].action();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text.rfind("There is no table open in the current work area.", 0), 0u);
  bars[5].action();
  EXPECT_EQ(desk.pickers.size(), 1u);
  ASSERT_TRUE(areas.selectArea(before).isOk());
}

// Uses no fixture, so no designer exists. It also relies on a designer from an earlier test no
// longer being known once it is gone.
TEST(ReportDesigner, NoReportBarsWithoutADesigner) { EXPECT_TRUE(console::reportMenuBars().empty()); }

TEST(ReportDesigner, DesignReportOpensTheWindowAndLeavesNoFileBehindUnsaved) {
  ScriptedDesktop desk;
  // The clock count gives the file a name of its own, and the remove makes sure open finds no such
  // file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qm_designer_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".tbr")).string();
  std::filesystem::remove(path);
  bool shown = false;
  // Stands in for the person at the window. It has to close the form itself; the report is
  // unchanged, so no question comes up.
  desk.onForm<ReportDesignerModel>([&](ReportDesignerModel& f) {
    shown = true;
    EXPECT_EQ(f.path(), path);
    EXPECT_TRUE(f.isNew());
    EXPECT_EQ(f.ccaption, "Edit Report");
    f.cmdcancel();
  });
  console::designReport(path);
  EXPECT_TRUE(shown);
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].className, "frmReportDesigner");
  EXPECT_TRUE(desk.messages.empty());
  // designReport is given no MemoryStore, so the check is made on the real file system.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

namespace {

// Quick Report's headings are as wide as the bold font sets them in the
// preview and the PDF: ROOMNAME over a field of ten was cut to ROOMNAM.
TEST_F(ReportDesignerTest, QuickReportHeadingsAreNotCut) {
  const char* fixtures = std::getenv("QM_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  const int before = areas.currentArea();
  ASSERT_TRUE(areas.selectArea(areas.unusedArea()).isOk());
  tabula::table::OpenOptions o;
  o.readOnly = true;
  auto area = areas.use((std::filesystem::path(fixtures) / "xbase" / "indexed" / "rooms.dbf").string(), "ROOMSQR", o);
  ASSERT_TRUE(area.isOk()) << area.status().message();
  console::ReportPrinting* printing = console::reportPrinting();
  console::setReportPrinting(nullptr);  // the fonts themselves measure
  m.quickReport();
  console::setReportPrinting(printing);
  tabula::report::paint::FontMeasurer fonts;
  int headings = 0;
  for (const report::Band& b : m.definition().bands) {
    if (b.kind != report::BandKind::PageHeader) continue;
    for (const report::Item& it : b.items) {
      if (it.kind != report::ItemKind::Label) continue;
      ++headings;
      EXPECT_GE(it.width, fonts.textWidth(it.text, it.font)) << it.text;
    }
  }
  EXPECT_EQ(headings, 2);
  ASSERT_TRUE(areas.closeArea(*area).isOk());
  ASSERT_TRUE(areas.selectArea(before).isOk());
}

}  // namespace
