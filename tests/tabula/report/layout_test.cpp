#include <gtest/gtest.h>
#ifndef _WIN32
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// REPORT FORM leaves the record pointer where its scope ended, as the
// language's scoped statements do: the end of the file after ALL and REST,
// the last record of NEXT n, the record of RECORD n, the first record WHILE
// stops at. Without being asked to, the run puts it back.
TEST(ReportLayout, RecordPointerEndsWhereTheScopeEndedWhenAsked) {
  struct Case {
    const char* what;
    tr::LayoutOptions::Scope scope;
    long long count;
    const char* whileExpr;
    bool leave;
    std::uint64_t start;
    bool eof;
    std::uint64_t recno;  // when not at the end
  };
  using S = tr::LayoutOptions::Scope;
  const Case cases[] = {
      {"ALL", S::All, 0, "", true, 2, true, 0},
      {"NEXT 2", S::Next, 2, "", true, 1, false, 2},
      {"NEXT past the end", S::Next, 9, "", true, 3, true, 0},
      {"NEXT to the last", S::Next, 2, "", true, 3, false, 4},
      {"RECORD 3", S::Record, 3, "", true, 1, false, 3},
      {"REST WHILE", S::Rest, 0, "AMOUNT < 3", true, 1, false, 3},
      {"REST", S::Rest, 0, "", true, 2, true, 0},
      {"ALL, put back", S::All, 0, "", false, 2, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Row> rows = {{"A", "1", 1}, {"A", "2", 2}, {"A", "3", 3}, {"A", "4", 4}};
    Fixture f(rows);
    tr::ReportDefinition def = pageOf(20);
    def.bands = {band(tr::BandKind::Detail, {field("NAME")})};
    tt::Table* table = f.areas.table(1);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->goTo(c.start));
    tr::LayoutOptions options;
    options.scope = c.scope;
    options.scopeCount = c.count;
    options.whileExpr = c.whileExpr;
    options.leaveAtScopeEnd = c.leave;
    auto pages = layout(f, def, nullptr, options);
    ASSERT_TRUE(pages.isOk()) << pages.status().message();
    EXPECT_EQ(table->eof(), c.eof);
    if (!c.eof) EXPECT_EQ(table->recno(), c.recno);
  }
}

// Long texts: the line breaking measures each word (and a cut word by its
// prefixes up to what fits), so its time grows with the text, not with its
// square: each of these took from seconds to minutes when lines were
// measured whole at every word or character added.
TEST(ReportLayout, LongTextsWrapInTimeLinearInTheirLength) {
  tr::FixedPitchMeasurer m;
  tr::FontSpec font;
  const std::string unbroken(400000, 'x');
  std::string words;
  for (int i = 0; i < 100000; ++i) words += "word ";
  struct Case {
    const char* what;
    const std::string* text;
    double width;
    std::size_t lines;
    std::size_t firstLength;
  } cases[] = {
      {"unbroken text on one unlimited line", &unbroken, 1e9, 1, 400000},
      {"unbroken text cut into lines of ten", &unbroken, 60, 40000, 10},
      {"words on one unlimited line", &words, 1e9, 1, 499999},
      {"words wrapped two to a line", &words, 60, 50000, 9},
  };
  for (const Case& c : cases) {
    const auto lines = tr::wrapText(*c.text, c.width, font, m);
    ASSERT_EQ(lines.size(), c.lines) << c.what;
    EXPECT_EQ(lines.front().size(), c.firstLength) << c.what;
  }
  // At most the lines asked for.
  EXPECT_EQ(tr::wrapText(words, 60, font, m, 3), (std::vector<std::string>{"word word", "word word", "word word"}));
  EXPECT_EQ(tr::wrapText(unbroken, 30, font, m, 2), (std::vector<std::string>{"xxxxx", "xxxxx"}));
  // A word longer than the line after leading blanks starts the line cut; a
  // whole one leaves room for the next.
  EXPECT_EQ(tr::wrapText("   abcdefgh ij", 30, font, m), (std::vector<std::string>{"abcde", "fgh", "ij"}));
  EXPECT_EQ(tr::wrapText("   abc de", 30, font, m), (std::vector<std::string>{"abc", "de"}));
}

TEST(ReportLayout, FieldThatDoesNotStretchLaysOutOnlyWhatItsFrameHolds) {
  Fixture f(numbered(1));
  tr::ReportDefinition def = pageOf(20);
  tr::Item oneLine = field("REPLICATE(\"word \", 3000000)", 0, 60);  // 15 MB of words
  tr::Item twoLines = field("REPLICATE(\"ab \", 1000) + CHR(13) + CHR(10) + \"x\"", 100, 30);
  twoLines.height = 24;
  tr::Item noWidth = field("REPLICATE(\"z\", 5000000)", 300, 0);  // 300 points to the page's edge
  tr::Item stretching = field("REPLICATE(\"s \", 4000000)", 200, 12);
  stretching.stretch = true;
  def.bands = {band(tr::BandKind::Detail, {oneLine, twoLines, noWidth, stretching})};
  auto pages = layout(f, def);
  ASSERT_TRUE(pages.isOk()) << pages.status().message();
  ASSERT_EQ(pages->pages.size(), 1u);
  std::map<double, std::vector<std::string>> byColumn;
  for (const auto& e : pages->pages[0].elements) byColumn[e.x].push_back(e.text);
  EXPECT_EQ(byColumn[0], (std::vector<std::string>{"word word"}));
  EXPECT_EQ(byColumn[100], (std::vector<std::string>{"ab ab", "ab ab"}));
  EXPECT_EQ(byColumn[300], (std::vector<std::string>{std::string(50, 'z')}));
  // A stretching field grows as far as the page reaches: 440 points, 36 lines of 12.
  EXPECT_EQ(byColumn[200].size(), 36u);
}

TEST(ReportLayout, RunThatWouldPassItsLimitsStopsWithAMessage) {
  Fixture f(numbered(50));
  tr::ReportDefinition def = pageOf(8);
  def.bands = {band(tr::BandKind::PageHeader, {label("Names")}), band(tr::BandKind::Detail, {field("NAME")})};
  tr::LayoutOptions options;
  options.maxPages = 3;
  auto pages = layout(f, def, nullptr, options);
  ASSERT_FALSE(pages.isOk());
  EXPECT_EQ(pages.status().message(), "The report would print more than 3 pages; it was stopped.");
  options = {};
  options.maxElements = 20;
  pages = layout(f, def, nullptr, options);
  ASSERT_FALSE(pages.isOk());
  EXPECT_EQ(pages.status().message(), "The report would print more than 20 items on its pages; it was stopped.");

  // Text output: refused before it is built past its limit, nothing written.
  pages = layout(f, def);
  ASSERT_TRUE(pages.isOk());
  const std::string all = tr::pagesAsText(*pages);
  EXPECT_EQ(tr::pagesAsTextWithin(*pages, all.size()).value(), all);
  auto cut = tr::pagesAsTextWithin(*pages, all.size() - 1);
  ASSERT_FALSE(cut.isOk());
  EXPECT_EQ(cut.status().message(), "The report's text output would pass 0 MB; it was stopped.");
  const std::string file = testing::TempDir() + "qm_report_limit.txt";
  std::remove(file.c_str());
  EXPECT_FALSE(tr::writeTextFile(*pages, file, 6, 12, 100).isOk());
  EXPECT_FALSE(std::filesystem::exists(file));
  // A text placed far to the right or far down is refused, not laid out cell by cell.
  tr::PageList far = *pages;
  far.pages.resize(1);
  far.pages[0].elements.back().x = 6e12;
  EXPECT_FALSE(tr::pagesAsTextWithin(far, std::size_t{1} << 30).isOk());
  far.pages[0].elements.back().x = 0;
  far.pages[0].elements.back().y = 1e15;
  EXPECT_FALSE(tr::pagesAsTextWithin(far, std::size_t{1} << 30).isOk());
}

#ifndef _WIN32  // FIFOs
// A picture is read only from a regular file of a sane size; one that cannot
// be read (a FIFO, which would block forever, a directory, a missing file)
// is reported once and its frame stays empty.
TEST(ReportLayout, PicturesAreReadOnlyFromRegularFilesAndReportedOnceWhenTheyCannotBe) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / ("qm_report_pictures_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string fifo = (dir / "pipe.png").string();
  const std::string real = (dir / "real.png").string();
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream(real, std::ios::binary) << "not really a PNG"; }
  struct Case {
    std::string file;
    bool read;
    std::string message;
  } cases[] = {
      {fifo, false, "The report's picture cannot be printed. File '" + fifo + "' cannot be read: it is not a regular file."},
      {dir.string(), false, "The report's picture cannot be printed. File '" + dir.string() + "' cannot be read: it is not a regular file."},
      {(dir / "none.png").string(), false, "The report's picture cannot be printed. File '" + (dir / "none.png").string() + "' does not exist."},
      {real, true, ""},
  };
  for (const Case& c : cases) {
    Fixture f(numbered(30));
    tr::ReportDefinition def = pageOf(8);
    tr::Item pic;
    pic.kind = tr::ItemKind::Picture;
    pic.text = c.file;
    pic.width = pic.height = 10;
    def.bands = {band(tr::BandKind::Detail, {pic, field("NAME", 20)})};
    std::vector<std::string> errors;
    auto pages = layout(f, def, &errors);
    ASSERT_TRUE(pages.isOk()) << pages.status().message();
    EXPECT_EQ(pages->pages.size(), 3u);
    EXPECT_EQ(pages->pictures.count(c.file), c.read ? 1u : 0u) << c.file;
    if (c.read) {
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(*pages->pictures.at(c.file), "not really a PNG");
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{c.message});
    }
  }
  fs::remove_all(dir);
}

#endif  // _WIN32

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QM_ADDRESS_SANITIZER 1
#endif
// (Not under the address sanitizer, which reserves more address space than a limit allows.)
#if !defined(QM_ADDRESS_SANITIZER) && !defined(_WIN32)
// A report that needs more memory than there is stops with one message;
// the process goes on (a child whose address space is limited).
TEST(ReportLayout, RunOutOfMemoryStopsWithAMessage) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string said;
    {
      Fixture f(numbered(3));
      tr::ReportDefinition def = pageOf(20);
      def.bands = {band(tr::BandKind::Detail, {field("REPLICATE(\"x\", 16000000) + REPLICATE(\"y\", 16000000) + "
                                                     "REPLICATE(\"z\", 16000000)")})};
      ::malloc_trim(0);  // what earlier tests freed is not room for this one
      long long pages = 0;
      std::ifstream("/proc/self/statm") >> pages;
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + (24ll << 20));
      ::setrlimit(RLIMIT_AS, &limit);
      auto result = layout(f, def);
      said = result.isOk() ? std::string("laid out") : result.status().message();
    }
    (void)!::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(got, "Insufficient memory: the report was stopped.");
}
#endif
