/*
 * Lays out small in-memory tables with report definitions built in code, then compares the text
 * found on the resulting pages with lists worked out by hand. A test makes a Fixture from its
 * rows, fills the definition from pageOf with bands and items, and passes both to layout, which
 * returns either the pages or a failed status. Bands are 20 high by default, items 12, margins
 * zero and the character pitch fixed, so page breaks and positions follow from simple sums. Faults
 * take two routes: one that stops the run comes back as the status, and one of a single item goes
 * to the error callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tabula/expr/memory_variables.h"
#include "tabula/report/layout.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace tr = tabula::report;
namespace tt = tabula::table;
using tabula::Value;

namespace {

struct Row {
  std::string region;
  std::string name;
  double amount;
};

// A work area over a cursor of REGION, NAME, AMOUNT holding `rows`.
struct Fixture {
  // Owns the cursor once it is adopted. The layout input holds only the address of this set, so
  // the fixture must outlive the run.
  tt::WorkAreaSet areas;
  explicit Fixture(const std::vector<Row>& rows) {
    // The two decimals of AMOUNT show up in the expected texts, as in "1.00". NAME is 20 wide, yet
    // tests expect "N1" without the padding.
    auto c = tt::Table::cursor({tt::makeField("REGION", tt::FieldType::Character, 5),
                                tt::makeField("NAME", tt::FieldType::Character, 20),
                                tt::makeField("AMOUNT", tt::FieldType::Numeric, 8, 2)});
    // Googletest's fatal assertions cannot be used in a constructor, hence EXPECT here and below.
    EXPECT_TRUE(c.isOk());
    for (const Row& r : rows) {
      auto a = (*c)->appendRow({Value::character(r.region), Value::character(r.name), Value::number(r.amount)});
      EXPECT_TRUE(a.isOk()) << a.status().message();
    }
    // The table is moved out of the result, so `c` must not be used after this. It lands in area
    // 1, which the record pointer test relies on.
    auto area = areas.adopt(std::move(c).value(), "SALES");
    EXPECT_TRUE(area.isOk());
  }
};

tr::Item label(std::string text, double x = 0) {
  tr::Item i;
  i.kind = tr::ItemKind::Label;
  i.text = std::move(text);
  i.x = x;
  i.width = 120;
  i.height = 12;
  return i;
}
tr::Item field(std::string expression, double x = 0, double width = 120) {
  tr::Item i;
  i.kind = tr::ItemKind::Field;
  i.expression = std::move(expression);
  i.x = x;
  i.width = width;
  i.height = 12;
  return i;
}
// Starts as a field, so it takes that helper's width of 120 and height of 12. `group` is an index
// into the definition's groups and matters with ResetScope::Group; the other scopes leave it at
// -1. The total kind stays at the Item's default, a sum, unless the test changes it afterwards.
tr::Item total(std::string expression, tr::ResetScope reset, int group = -1, double x = 0) {
  tr::Item i = field(std::move(expression), x);
  i.kind = tr::ItemKind::Total;
  i.reset = reset;
  i.resetGroup = group;
  return i;
}
// The initialiser is positional and must follow the member order of tr::Band. With the default
// height, an item of 12 at the top leaves 8 free below it, which the stretching test counts on.
tr::Band band(tr::BandKind kind, std::vector<tr::Item> items, double height = 20, int group = -1) {
  return tr::Band{kind, group, height, "", std::move(items)};
}

// A page with room for `rows` bands of 20 between a page header and footer of 20.
tr::ReportDefinition pageOf(int rows) {
  tr::ReportDefinition def;
  def.page.width = 600;
  // pageOf(8) is 200 high: 20 for the header, 160 for eight rows and 20 for the footer, which
  // therefore starts at 180.
  def.page.height = 40 + 20.0 * rows;
  def.page.marginLeft = def.page.marginTop = def.page.marginRight = def.page.marginBottom = 0;
  return def;
}

// The texts of a page, top to bottom, left to right.
std::vector<std::string> texts(const tr::Page& page) {
  // Nothing is sorted here: the order is that of the page's elements, so comparing the list also
  // checks the order in which the layout emits them. Ruled lines are skipped.
  std::vector<std::string> out;
  for (const auto& e : page.elements)
    if (e.kind == tr::PageElement::Kind::Text) out.push_back(e.text);
  return out;
}

// The amount equals the row's number, so sums are easy to check: seven rows give 28. Numbering
// restarts at N1 on each call, so two regions can hold the same names.
std::vector<Row> numbered(int n, const std::string& region = "A") {
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({region, "N" + std::to_string(i), static_cast<double>(i)});
  return rows;
}

tabula::Result<tr::PageList> layout(Fixture& f, const tr::ReportDefinition& def, std::vector<std::string>* errors = nullptr,
                                    const tr::LayoutOptions& options = {}) {
  // A fixed pitch makes wrapping independent of the fonts installed. A character is 6 wide, since
  // 30 holds five of them.
  tr::FixedPitchMeasurer measurer;
  tr::LayoutInput in;
  in.areas = &f.areas;
  // The pointer is captured by value and may be null, in which case messages are dropped. Tests
  // that expect an item to fail pass a vector.
  in.onError = [errors](const std::string& m) {
    if (errors) errors->push_back(m);
  };
  return tr::layoutReport(def, in, measurer, options);
}

}  // namespace

TEST(ReportLayout, BreaksPagesWhenTheDetailNoLongerFits) {
  Fixture f(numbered(20));
  tr::ReportDefinition def = pageOf(8);
  def.bands = {band(tr::BandKind::PageHeader, {label("Names")}),
               band(tr::BandKind::Detail, {field("NAME")}),
               band(tr::BandKind::PageFooter, {field("\"Page \" + ALLTRIM(STR(_PAGENO))")})};
  auto pages = layout(f, def);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  // Twenty rows at eight to a page fill two pages and leave four rows for the third.
  ASSERT_EQ(pages->pages.size(), 3u);
  const std::vector<std::string> first = texts(pages->pages[0]);
  // Header, eight rows and footer. The header is at index 0, so index 8 is the eighth row.
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first.front(), "Names");
  EXPECT_EQ(first[8], "N8");
  EXPECT_EQ(first.back(), "Page 1");
  EXPECT_EQ(texts(pages->pages[1])[1], "N9");
  const std::vector<std::string> last = texts(pages->pages[2]);
  EXPECT_EQ(last.size(), 6u);  // header, N17..N20, footer
  EXPECT_EQ(last.back(), "Page 3");
  // The footer sits at the foot of the page, not under the last row.
  EXPECT_DOUBLE_EQ(pages->pages[2].elements.back().y, 180);
}

// Nine rows cross two page breaks, one inside each group, so the three reset scopes give different
// sums. The group totals are 28 and 3, the page totals 15, 14 and 2, and the report total 31.
TEST(ReportLayout, GroupCrossingAPageIsHeadedAgainAndTotalsResetPerGroupPageAndReport) {
  std::vector<Row> rows = numbered(7, "A");     // 1..7: 28
  for (Row r : numbered(2, "B")) rows.push_back(r);  // 1..2: 3
  Fixture f(rows);
  tr::ReportDefinition def = pageOf(6);
  // The first flag starts each group on a new page, as the new page test shows; the second repeats
  // the group header when a group runs on to another page. Here only the second is set.
  def.groups.push_back({"REGION", false, true});
  def.bands = {
      band(tr::BandKind::PageHeader, {label("Sales")}),
      band(tr::BandKind::GroupHeader, {field("\"Region \" + REGION")}, 20, 0),
      band(tr::BandKind::Detail, {field("NAME")}),
      band(tr::BandKind::GroupFooter, {total("AMOUNT", tr::ResetScope::Group, 0)}, 20, 0),
      band(tr::BandKind::PageFooter, {total("AMOUNT", tr::ResetScope::Page)}),
      band(tr::BandKind::Summary, {total("AMOUNT", tr::ResetScope::Report), total("AMOUNT", tr::ResetScope::Report)}),
  };
  // total() has no parameter for the kind, so the second summary item is turned into a count here.
  // A count prints as "9", without the decimals of AMOUNT.
  def.bands.back().items[1].total = tr::TotalKind::Count;
  def.bands.back().items[1].x = 200;
  auto pages = layout(f, def);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  ASSERT_EQ(pages->pages.size(), 3u);
  // Page 1: header, group A, N1..N5, page total 15.
  EXPECT_EQ(texts(pages->pages[0]),
            (std::vector<std::string>{"Sales", "Region A", "N1", "N2", "N3", "N4", "N5", "15.00"}));
  // Page 2: group A headed again, N6, N7, its footer (28), group B, N1, N2? no room: 6 bands.
  EXPECT_EQ(texts(pages->pages[1]),
            (std::vector<std::string>{"Sales", "Region A", "N6", "N7", "28.00", "Region B", "N1", "14.00"}));
  // The summary follows the last group footer, and the page footer still comes last although its
  // band is declared before the summary. Its 2.00 is N2 alone, as the page total was reset after
  // page 2.
  EXPECT_EQ(texts(pages->pages[2]),
            (std::vector<std::string>{"Sales", "Region B", "N2", "3.00", "31.00", "9", "2.00"}));
}

TEST(ReportLayout, StretchingFieldsWrapAndGrowTheirBand) {
  Fixture f({{"A", "aaa bbb ccc", 1}, {"A", "short", 2}});
  tr::ReportDefinition def = pageOf(20);
  // "aaa bbb" needs seven characters and only five fit, so each word gets its own line, at y 0, 12
  // and 24.
  tr::Item wrapped = field("NAME", 0, 30);  // five characters of the fixed pitch
  wrapped.stretch = true;
  def.bands = {band(tr::BandKind::Detail, {wrapped, field("AMOUNT", 100)})};
  auto pages = layout(f, def);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  const auto& e = pages->pages[0].elements;
  // The wrapped lines come before the amount of the same row, because an item is finished before
  // the next one starts. All elements are text, so these indexes also serve for `e`.
  ASSERT_EQ(texts(pages->pages[0]), (std::vector<std::string>{"aaa", "bbb", "ccc", "1.00", "short", "2.00"}));
  EXPECT_DOUBLE_EQ(e[1].y, 12);
  EXPECT_DOUBLE_EQ(e[2].y, 24);
  // Three lines of 12 and the band's 8 below the field: the next row starts at 44.
  EXPECT_DOUBLE_EQ(e[4].y, 44);
}

TEST(ReportLayout, PrintWhenLeavesOutItemsAndBands) {
  Fixture f(numbered(4));
  tr::ReportDefinition def = pageOf(20);
  tr::Item big = field("NAME");
  // The item's condition and the band's are independent. Row 1 prints only the label, row 2
  // nothing at all, and rows 3 and 4 print both.
  big.printWhen = "AMOUNT >= 3";
  tr::Band detail = band(tr::BandKind::Detail, {big, label("row", 200)});
  detail.printWhen = "AMOUNT <> 2";
  def.bands = {detail};
  auto pages = layout(f, def);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  EXPECT_EQ(texts(pages->pages[0]), (std::vector<std::string>{"row", "N3", "row", "N4", "row"}));
}

TEST(ReportLayout, ScopeForAndSummaryOptions) {
  Fixture f(numbered(6));
  tr::ReportDefinition def = pageOf(20);
  def.bands = {band(tr::BandKind::Detail, {field("NAME")}),
               band(tr::BandKind::Summary, {total("AMOUNT", tr::ResetScope::Report)})};
  tr::LayoutOptions options;
  // Rows left out by the condition do not reach the total either: 3 + 4 + 5 + 6 is 18.
  options.forExpr = "AMOUNT > 2";
  options.heading = "Heading";
  auto pages = layout(f, def, nullptr, options);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  EXPECT_EQ(texts(pages->pages[0]), (std::vector<std::string>{"Heading", "N3", "N4", "N5", "N6", "18.00"}));
  // A summary run prints no detail but still reads the rows: 1 to 6 make 21. It uses the same
  // fixture again, so a run must begin at the first record wherever the one before ended.
  options.summary = true;
  options.forExpr.clear();
  options.heading.clear();
  pages = layout(f, def, nullptr, options);
  ASSERT_TRUE(pages.isOk());
  EXPECT_EQ(texts(pages->pages[0]), (std::vector<std::string>{"21.00"}));
}

// Compilation fails for the run as a whole, not row by row, so fifty rows yield one status and
// nothing through the callback.
TEST(ReportLayout, ExpressionThatDoesNotCompileStopsTheRunWithOneMessage) {
  Fixture f(numbered(50));
  tr::ReportDefinition def = pageOf(8);
  def.bands = {band(tr::BandKind::Detail, {field("NAME"), field("NOSUCHFIELD + 1", 200)})};
  std::vector<std::string> errors;
  auto pages = layout(f, def, &errors);
  ASSERT_FALSE(pages.isOk());
  EXPECT_EQ(pages.status().message(),
            "Error in the report's field \"NOSUCHFIELD + 1\": Variable 'NOSUCHFIELD' is not found.");
  EXPECT_TRUE(errors.empty());
}

TEST(ReportLayout, RunTimeErrorOfAnItemIsReportedOnceAndTheItemPrintsBlankAfter) {
  std::vector<Row> rows = {{"A", "1+1", 1}, {"A", "2+", 2}, {"A", "3+3", 3}, {"A", "4+", 4}};
  Fixture f(rows);
  tr::ReportDefinition def = pageOf(20);
  // EVALUATE compiles whatever NAME holds, so the fault appears only when a row is evaluated. Row
  // 2 fails with "2+". Row 3 would give 6 but stays blank, because the item is not tried again
  // after its first fault.
  def.bands = {band(tr::BandKind::Detail, {field("EVALUATE(NAME)"), field("AMOUNT", 200)})};
  std::vector<std::string> errors;
  auto pages = layout(f, def, &errors);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  ASSERT_EQ(errors.size(), 1u);
  // A search from position 0 that returns 0 is a prefix test; the evaluator's own wording after it
  // is left open.
  EXPECT_EQ(errors[0].rfind("Error in the report's field \"EVALUATE(NAME)\": ", 0), 0u) << errors[0];
  EXPECT_EQ(texts(pages->pages[0]), (std::vector<std::string>{"2", "1.00", "2.00", "3.00", "4.00"}));
}

TEST(ReportLayout, ReportVariablesAreTotalledAndResetPerGroup) {
  std::vector<Row> rows = numbered(3, "A");
  for (Row r : numbered(2, "B")) rows.push_back(r);
  Fixture f(rows);
  tr::ReportDefinition def = pageOf(20);
  def.groups.push_back({"REGION", false, false});
  // The final 0 is the index of the group whose change resets the sum. The row's amount is added
  // before its detail prints, so the first row shows 1 and not 0.
  tr::Variable running{"RUNNING", "AMOUNT", "", tr::TotalKind::Sum, true, tr::ResetScope::Group, 0};
  def.variables.push_back(running);
  def.bands = {band(tr::BandKind::Detail, {field("RUNNING")})};
  auto pages = layout(f, def);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  EXPECT_EQ(texts(pages->pages[0]), (std::vector<std::string>{"1", "3", "6", "1", "3"}));
  // The user's variables are as they were.
  tabula::expr::MemoryVariables vars;
  tr::FixedPitchMeasurer m;
  tr::LayoutInput in;
  in.areas = &f.areas;
  // The first run passed no variables. This one does, and RUNNING must not be left among them
  // afterwards.
  in.variables = &vars;
  ASSERT_TRUE(tr::layoutReport(def, in, m).isOk());
  EXPECT_EQ(vars.find("RUNNING"), nullptr);
}

TEST(ReportLayout, TextOutputPlacesTextOnTheCharacterGrid) {
  Fixture f(numbered(2));
  tr::ReportDefinition def = pageOf(20);
  // At 6 to a character this field covers columns 10 to 19. Right alignment ends "1.00" at column
  // 19, leaving 14 blanks after "N1".
  tr::Item amount = field("AMOUNT", 60, 60);
  amount.align = tr::Align::Right;
  tr::Item rule;
  rule.kind = tr::ItemKind::Line;
  // A width of 120 becomes 20 dashes, and y 12 puts them on the second text line.
  rule.width = 120;
  rule.y = 12;
  def.bands = {band(tr::BandKind::PageHeader, {label("Name"), rule}, 24),
               band(tr::BandKind::Detail, {field("NAME"), amount}, 12)};
  tr::LayoutOptions options;
  options.noEject = true;
  auto pages = layout(f, def, nullptr, options);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  EXPECT_EQ(tr::pagesAsText(*pages), "Name\n--------------------\nN1              1.00\nN2              2.00\n");
}

// Group B moves to page 2 although page 1 has ample room, and the first group causes no empty page
// before it. The title stands above the page header on page 1 only.
TEST(ReportLayout, GroupWithNewPageStartsEachGroupOnAPageTitleAndSummaryOnce) {
  std::vector<Row> rows = numbered(2, "A");
  for (Row r : numbered(1, "B")) rows.push_back(r);
  Fixture f(rows);
  tr::ReportDefinition def = pageOf(20);
  def.groups.push_back({"REGION", true, false});
  def.bands = {band(tr::BandKind::Title, {label("Title")}),
               band(tr::BandKind::PageHeader, {field("\"p\" + ALLTRIM(STR(_PAGENO))")}),
               band(tr::BandKind::GroupHeader, {field("REGION")}, 20, 0),
               band(tr::BandKind::Detail, {field("NAME")}),
               band(tr::BandKind::Summary, {label("End")})};
  auto pages = layout(f, def);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  ASSERT_EQ(pages->pages.size(), 2u);
  EXPECT_EQ(texts(pages->pages[0]), (std::vector<std::string>{"Title", "p1", "A", "N1", "N2"}));
  EXPECT_EQ(texts(pages->pages[1]), (std::vector<std::string>{"p2", "B", "N1", "End"}));
}

// Row 1 has already added 2 when row 2 fails. The total must show neither that 2 nor the 8 that
// skipping the bad row would give, while the total beside it still reaches 6.00.
TEST(ReportLayout, TotalWhoseExpressionFailsPrintsBlankNotThePartOfTheRowsBeforeTheFault) {
  std::vector<Row> rows = {{"A", "1+1", 1}, {"A", "2+", 2}, {"A", "3+3", 3}};
  Fixture f(rows);
  tr::ReportDefinition def = pageOf(20);
  def.bands = {band(tr::BandKind::Detail, {field("NAME")}),
               band(tr::BandKind::Summary, {total("EVALUATE(NAME)", tr::ResetScope::Report), total("AMOUNT", tr::ResetScope::Report, -1, 200)})};
  std::vector<std::string> errors;
  auto pages = layout(f, def, &errors);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Error in the report's total \"EVALUATE(NAME)\": ", 0), 0u) << errors[0];
  EXPECT_EQ(texts(pages->pages[0]), (std::vector<std::string>{"1+1", "2+", "3+3", "6.00"}));
}

TEST(ReportLayout, RecordPointerIsPutBackWhenTheRunStopsOnAFault) {
  std::vector<Row> rows = {{"A", "1", 1}, {"A", "2", 2}, {"A", "3+", 3}, {"A", "4", 4}};
  Fixture f(rows);
  tr::ReportDefinition def = pageOf(20);
  def.bands = {band(tr::BandKind::Detail, {field("NAME")})};
  tt::Table* table = f.areas.table(1);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->goTo(2));
  tr::LayoutOptions options;
  // Records 1 and 2 pass and record 3 cannot be evaluated. A fault in the condition ends the run,
  // unlike one in a printed item, and the table must be back at record 2, not left at 3.
  options.forExpr = "EVALUATE(NAME) > 0";
  auto pages = layout(f, def, nullptr, options);
  EXPECT_FALSE(pages.isOk());
  EXPECT_EQ(table->recno(), 2u);
  EXPECT_FALSE(table->eof());
}
