#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "console/qt/report_output_qt.h"
#include "console/report_output.h"
#include "support/scripted_desktop.h"
#include "tabula/core/environment.h"
#include "tabula/report/definition.h"
#include "tabula/report/layout.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace tr = tabula::report;
namespace tt = tabula::table;
using console::ReportDestination;

namespace {

// The process id keeps parallel runs apart. The directory is not emptied between tests of one
// process, so a test that needs certain contents has to write them itself.
std::string scratch(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("qm_report_out_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Binary mode keeps the line ends as written, which the exact comparisons rely on. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Printing as a machine without printers has it; records what it was asked.
class FakePrinting final : public console::ReportPrinting {
 public:
  // Empty stands for a machine without printers. A test fills it in to make printing possible.
  std::vector<std::string> installed;
  int previews = 0;
  std::vector<std::string> printedTo;
  // Set by preview and by print alike, so it holds the count of whichever ran last.
  std::size_t pagesShown = 0;
  // Every character has the same width, so the layout does not depend on the fonts of the machine.
  tr::FixedPitchMeasurer fixed;
  std::vector<std::string> printers() override { return installed; }
  std::string defaultPrinter() override { return installed.empty() ? "" : installed.front(); }
  tr::TextMeasurer& measurer() override { return fixed; }
  tabula::Status preview(const tr::PageList& pages) override {
    ++previews;
    pagesShown = pages.pages.size();
    return tabula::Status::ok();
  }
  // Succeeds without looking at the installed printers, so a refusal seen in a test has to come
  // from the code that calls it.
  tabula::Status print(const tr::PageList& pages, const std::string& printer, bool) override {
    printedTo.push_back(printer);
    pagesShown = pages.pages.size();
    return tabula::Status::ok();
  }
};

// Ten rows of NAME in a work area of the process's set, and a report over them.
class ReportOutput : public ::testing::Test {
 protected:
  // The order matters for cleanup: the printing service is installed last, and TearDown takes it
  // out again while m_printing still exists.
  void SetUp() override {
    auto c = tt::Table::cursor({tt::makeField("NAME", tt::FieldType::Character, 10),
                                tt::makeField("AMOUNT", tt::FieldType::Numeric, 6, 1)});
    ASSERT_TRUE(c);
    // Row i holds "Name" plus i and the amount i, so a condition on AMOUNT shows directly which
    // names should appear.
    for (int i = 1; i <= 10; ++i)
      ASSERT_TRUE((*c)->appendRow({tabula::Value::character("Name" + std::to_string(i)), tabula::Value::number(i)}));
    auto area = tt::defaultWorkAreas().adopt(std::move(c).value(), "RPTROWS");
    ASSERT_TRUE(area);
    m_area = *area;
    m_def.page.width = 200;
    m_def.page.height = 400;
    m_def.page.marginLeft = m_def.page.marginTop = m_def.page.marginRight = m_def.page.marginBottom = 0;
    tr::Item name;
    name.kind = tr::ItemKind::Field;
    name.expression = "NAME";
    name.width = 60;
    name.height = 12;
    // The band is exactly as high as its one field, 12, so each row gives one line without a gap.
    m_def.bands.push_back({tr::BandKind::Detail, -1, 12, "", {name}});
    m_file = scratch("rows.tbr");
    ASSERT_TRUE(tr::saveReport(m_def, m_file));
    console::setReportPrinting(&m_printing);
  }
  void TearDown() override {
    // The console holds just a pointer to the fake, which goes away with the fixture, so it has to
    // be cleared first.
    console::setReportPrinting(nullptr);
    (void)tt::defaultWorkAreas().closeArea(m_area);
  }
  // Cuts the four characters of ".tbr" from the stored path. No output clause is set, so as it
  // stands the request leads to a preview.
  tabula::lang::ReportFormRequest request() const {
    tabula::lang::ReportFormRequest r;
    r.file = m_file.substr(0, m_file.size() - 4);  // the extension is added
    r.workArea = m_area;
    return r;
  }

  int m_area = 0;
  tr::ReportDefinition m_def;
  std::string m_file;
  FakePrinting m_printing;
};

}  // namespace

TEST_F(ReportOutput, PrintingWithNoPrinterInstalledIsAnErrorNotSuccess) {
  auto s = console::runReport(request(), {ReportDestination::Kind::Printer, "", false, ""}, {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "No printer is installed.");
  // The refusal comes before the printing service is asked to print anything.
  EXPECT_TRUE(m_printing.printedTo.empty());
  // The preview works all the same.
  ASSERT_TRUE(console::runReport(request(), {ReportDestination::Kind::Preview, "", false, ""}, {}));
  EXPECT_EQ(m_printing.previews, 1);
  m_printing.installed = {"Office"};
  ASSERT_TRUE(console::runReport(request(), {ReportDestination::Kind::Printer, "Office", false, ""}, {}));
  EXPECT_EQ(m_printing.printedTo, std::vector<std::string>{"Office"});
}

TEST_F(ReportOutput, ReportFormWritesTheTextFileOverTheAreaWithItsConditions) {
  tabula::lang::ReportFormRequest r = request();
  r.toFile = scratch("rows.txt");
  // Amounts run from 1 to 10, so rows 8, 9 and 10 remain.
  r.forExpr = "AMOUNT > 7";
  r.heading = "Top";  // centred on the page of 33 characters
  r.noEject = true;
  ASSERT_TRUE(console::runReportForm(r, {}));
  // The heading has 3 of 33 characters, which leaves 30, so 15 spaces stand before it. The
  // comparison is exact and would also show a page eject at either end.
  EXPECT_EQ(readFile(r.toFile), "               Top\nName8\nName9\nName10\n");
  EXPECT_EQ(m_printing.previews, 0);  // TO FILE alone: no preview
  // No clause at all: the preview.
  ASSERT_TRUE(console::runReportForm(request(), {}));
  EXPECT_EQ(m_printing.previews, 1);
}

// The REPORT FORM statement leaves the record pointer where its scope ended
// (NEXT 3 on the third row, ALL at the end); the Report Form dialog's run
// puts it back where it was.
TEST_F(ReportOutput, TheStatementLeavesThePointerAtTheScopesEndTheDialogPutsItBack) {
  tt::Table* t = tt::defaultWorkAreas().table(m_area);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->goTo(4));
  tabula::lang::ReportFormRequest r = request();
  r.scope = tabula::lang::ReportFormRequest::Scope::Next;
  r.scopeCount = 3;
  ASSERT_TRUE(console::runReportForm(r, {}));
  EXPECT_FALSE(t->eof());
  EXPECT_EQ(t->recno(), 6u);
  ASSERT_TRUE(console::runReportForm(request(), {}));
  EXPECT_TRUE(t->eof());
  ASSERT_TRUE(t->goTo(4));
  tabula::lang::ReportFormRequest dialog = request();
  dialog.keepPointer = true;
  ASSERT_TRUE(console::runReport(dialog, {ReportDestination::Kind::Preview, "", false, ""}, {}));
  EXPECT_FALSE(t->eof());
  EXPECT_EQ(t->recno(), 4u);
}

TEST_F(ReportOutput, OneBadFieldShowsOneMessageBoxNotOnePerRow) {
  tr::ReportDefinition def = m_def;
  // The faulty expression sits inside a string, so the report compiles and the error comes up when
  // a row is evaluated, for each of the ten rows.
  def.bands[0].items[0].expression = "EVALUATE(\"NAME +\")";
  testsupport::ScriptedDesktop desktop;
  auto s = console::runReportDefinition(def, m_area, {ReportDestination::Kind::Preview, "", false, ""},
                                        console::errorMessageBoxes("Run Report"));
  // The run itself still succeeds; the error is told through the handler, once.
  ASSERT_TRUE(s) << s.message();
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].caption, "Run Report");
  EXPECT_EQ(desktop.messages[0].icon, shell::MessageIcon::Stop);
  // rfind with position 0 tests for a beginning. What follows is the evaluator's own wording,
  // which is left open.
  EXPECT_EQ(desktop.messages[0].text.rfind("Error in the report's field \"EVALUATE(\"NAME +\")\": ", 0), 0u)
      << desktop.messages[0].text;
  // One that does not compile stops the run before any page, with no box.
  def.bands[0].items[0].expression = "NAME +";
  s = console::runReportDefinition(def, m_area, {ReportDestination::Kind::Preview, "", false, ""},
                                   console::errorMessageBoxes("Run Report"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message().rfind("Error in the report's field \"NAME +\": ", 0), 0u) << s.message();
  EXPECT_EQ(desktop.messages.size(), 1u);
  // The one preview is from the first run; the second stopped before its pages were shown.
  EXPECT_EQ(m_printing.previews, 1);
}

TEST_F(ReportOutput, MissingAndDamagedReportFilesAreRefusedByName) {
  tabula::lang::ReportFormRequest r = request();
  r.file = scratch("absent");
  auto s = console::runReport(r, {}, {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "The report file " + r.file + ".tbr is not found.");
  // The temporary stream closes at the end of this statement, so the cut-off file is complete on
  // disk before the report is run.
  std::ofstream(scratch("bad.tbr")) << "<tabula-report version=\"1\"><bands>";
  // This path already has its extension, and the message shows that no second one is added.
  r.file = scratch("bad.tbr");
  s = console::runReport(r, {}, {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message().rfind("The report file " + r.file + " is damaged", 0), 0u) << s.message();
  EXPECT_EQ(m_printing.previews, 0);
}

// The system's own printing: with no printer installed on this machine,
// printing is refused by name rather than reported as done.
TEST(ReportOutputQt, PrintingWithoutAnInstalledPrinterIsRefused) {
  console::ReportPrinting& qt = console::qt::qtReportPrinting();
  if (!qt.printers().empty()) GTEST_SKIP() << "this machine has printers installed";
  tr::PageList pages;
  pages.width = 200;
  pages.height = 300;
  // One empty page, so that there is something to print and the refusal cannot be put down to an
  // empty list.
  pages.pages.resize(1);
  auto s = qt.print(pages, "", false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "No printer is installed.");
  // Naming a printer makes no difference while none is installed.
  s = qt.print(pages, "Office", true);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "No printer is installed.");
}

TEST_F(ReportOutput, AnExistingOutputFileIsReplacedOnlyAsTheOverwriteSettingSays) {
  using Kind = ReportDestination::Kind;
  using A = shell::MessageAnswer;
  struct Case {
    const char* what;
    Kind kind;
    bool safety;
    std::optional<A> answer;  // none: no question expected
    bool replaced;
  };
  const Case cases[] = {
      {"text, safety off", Kind::Text, false, std::nullopt, true},
      {"text, safety on, Yes", Kind::Text, true, A::Yes, true},
      {"text, safety on, No", Kind::Text, true, A::No, false},
      {"pdf, safety off", Kind::Pdf, false, std::nullopt, true},
      {"pdf, safety on, Yes", Kind::Pdf, true, A::Yes, true},
      {"pdf, safety on, No", Kind::Pdf, true, A::No, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = scratch(c.kind == Kind::Pdf ? "there.pdf" : "there.txt");
    // Written anew for each case, since an earlier one may have replaced it. "kept" is what a
    // refused overwrite has to leave behind.
    std::ofstream(out, std::ios::binary) << "kept";
    // Sets the switch for this pass of the loop and puts the old value back when the pass ends,
    // also when an ASSERT leaves the test.
    tabula::SwitchGuard safety(tabula::Environment::current().safety, c.safety);
    testsupport::ScriptedDesktop desktop;
    if (c.answer) desktop.answer(*c.answer);
    tabula::lang::ReportFormRequest r = request();
    (c.kind == Kind::Pdf ? r.toPdf : r.toFile) = out;
    auto s = console::runReportForm(r, {});
    // Answering No is not an error: the run returns success and leaves the file alone.
    ASSERT_TRUE(s) << s.message();
    if (c.answer) {
      ASSERT_EQ(desktop.messages.size(), 1u);
      EXPECT_EQ(desktop.messages[0].caption, "Run Report");
      EXPECT_EQ(desktop.messages[0].text, out + " already exists, overwrite it?");
      EXPECT_EQ(desktop.messages[0].icon, shell::MessageIcon::Question);
      EXPECT_EQ(desktop.messages[0].buttons, shell::MessageButtons::YesNo);
      EXPECT_EQ(desktop.messages[0].defaultButton, 2);
    } else {
      EXPECT_TRUE(desktop.messages.empty());
    }
    const std::string now = readFile(out);
    if (c.replaced) {
      // A PDF is known by its first five bytes; for text it is enough that the first row is there.
      if (c.kind == Kind::Pdf) EXPECT_EQ(now.substr(0, 5), "%PDF-");
      else EXPECT_NE(now.find("Name1\n"), std::string::npos) << now;
    } else {
      EXPECT_EQ(now, "kept");
    }
    EXPECT_EQ(m_printing.previews, 0);
  }
}

TEST_F(ReportOutput, WithNoDesktopToAskAnExistingOutputFileIsKeptAndTheRunRefused) {
  // The case depends on there being no desktop, so one left over from another test has to show up
  // here first.
  ASSERT_EQ(shell::Desktop::currentOrNull(), nullptr);
  const std::string out = scratch("headless.txt");
  std::ofstream(out, std::ios::binary) << "kept";
  tabula::SwitchGuard safety(tabula::Environment::current().safety, true);
  tabula::lang::ReportFormRequest r = request();
  r.toFile = out;
  auto s = console::runReportForm(r, {});
  // Unlike a No, which counts as success, a question that cannot be put to anyone makes the run
  // fail.
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "The file " + out + " already exists.");
  EXPECT_EQ(readFile(out), "kept");
}
