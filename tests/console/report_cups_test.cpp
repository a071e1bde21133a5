// A report printed through Qt's printing to a real CUPS printer: the PDF
// printer of scripts/test-printer.sh (QM_TEST_PDF_PRINTER, whose jobs appear
// as PDF files in QM_TEST_PDF_PRINTER_OUT). Skipped when it is not running.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "console/qt/report_output_qt.h"
#include "console/report_output.h"
#include "tabula/report/definition.h"
#include "tabula/report/layout.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"
#include "support/pdf_tools.h"

namespace tr = tabula::report;
namespace tt = tabula::table;
namespace fs = std::filesystem;
using console::ReportDestination;

namespace {

using pdftest::capture;
using pdftest::haveTool;
using pdftest::pdfinfoPages;

// getenv gives null for an unset variable, and a std::string must not be built from null. Unset
// and empty therefore look alike to the caller, which skips the test for either.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// With the error code, a directory that cannot be opened gives an empty set instead of an
// exception. The set keeps the paths sorted, as set_difference in waitForJob needs.
std::set<std::string> pdfFiles(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".pdf") out.insert(e.path().string());
  return out;
}

// The PDF file of the job printed after `before` was taken, once the printer
// has no job left to finish; empty after a minute.
std::string waitForJob(const std::string& printer, const std::string& dir, const std::set<std::string>& before) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    std::set<std::string> now = pdfFiles(dir);
    std::vector<std::string> added;
    // Leaves the files that are new: {a, b} now against {a} before gives {b}.
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    // The file alone is not enough, since it may appear while the job is still being written;
    // lpstat -o lists unfinished jobs and must have none left.
    if (!added.empty() && capture("lpstat -o '" + printer + "' 2>/dev/null").empty()) return added.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return "";
}

}  // namespace

// Lays the report out once itself to learn the page count, prints the same definition through the
// console, and compares the PDF with that count.
TEST(ReportCups, QuickReportPrintsToTheCupsPdfPrinterPageForPage) {
  const std::string printer = env("QM_TEST_PDF_PRINTER");
  const std::string out = env("QM_TEST_PDF_PRINTER_OUT");
  if (printer.empty() || out.empty())
    GTEST_SKIP() << "no CUPS PDF printer: QM_TEST_PDF_PRINTER and QM_TEST_PDF_PRINTER_OUT are set by "
                    "scripts/test-printer.sh start (build/test-printer.env)";
  if (!haveTool("pdfinfo") || !haveTool("pdftotext") || !haveTool("lpstat"))
    GTEST_SKIP() << "pdfinfo, pdftotext (poppler-utils) or lpstat (cups-client) is not installed";

  console::ReportPrinting& qt = console::qt::qtReportPrinting();
  // The list the Report Form dialog offers holds the printer.
  const std::vector<std::string> installed = qt.printers();
  ASSERT_NE(std::find(installed.begin(), installed.end(), printer), installed.end())
      << "the printer list lacks " << printer << " (CUPS_SERVER=" << env("CUPS_SERVER") << ")";

  auto c = tt::Table::cursor({tt::makeField("CITY", tt::FieldType::Character, 14),
                              tt::makeField("SEATS", tt::FieldType::Numeric, 5)});
  ASSERT_TRUE(c);
  // Enough rows to fill at least three pages; row i holds Town i and 3 * i seats, so the last is
  // Town150 with 450.
  for (int i = 1; i <= 150; ++i)
    ASSERT_TRUE((*c)->appendRow({tabula::Value::character("Town" + std::to_string(i)), tabula::Value::number(i * 3)}));
  // The cursor moves into the work areas, so from here on the table is reached through area and no
  // longer through c.
  auto area = tt::defaultWorkAreas().adopt(std::move(c).value(), "CUPSROWS");
  ASSERT_TRUE(area);
  const tr::ReportDefinition def = tr::quickReport(*tt::defaultWorkAreas().table(*area));
  // The pages the run lays out, by the same measurer.
  tr::LayoutInput in;
  in.areas = &tt::defaultWorkAreas();
  in.area = *area;
  auto pages = tr::layoutReport(def, in, qt.measurer());
  ASSERT_TRUE(pages) << pages.status().message();
  ASSERT_GE(pages->pages.size(), 3u);

  // Must be taken before printing: a file already in this set would never count as new, and the
  // wait would run its full minute.
  const std::set<std::string> before = pdfFiles(out);
  console::setReportPrinting(&qt);
  const tabula::Status s =
      console::runReportDefinition(def, *area, {ReportDestination::Kind::Printer, printer, false, ""}, {});
  // Printing is reset and the area closed before s is asserted, because a failing ASSERT leaves
  // the test at once and would skip both.
  console::setReportPrinting(nullptr);
  (void)tt::defaultWorkAreas().closeArea(*area);
  ASSERT_TRUE(s) << s.message();

  const std::string pdf = waitForJob(printer, out, before);
  ASSERT_FALSE(pdf.empty()) << "no PDF from " << printer << " in " << out << " within a minute:\n"
                            << capture("lpstat -W all -o '" + printer + "' 2>&1");
  const std::string info = capture("pdfinfo '" + pdf + "' 2>&1");
  EXPECT_EQ(pdfinfoPages(info), static_cast<int>(pages->pages.size())) << info;
  const std::string first = capture("pdftotext -f 1 -l 1 -layout '" + pdf + "' - 2>&1");
  // The blank after Town1 keeps Town10 to Town19 from matching.
  for (const char* text : {"CITY", "SEATS", "Town1 ", "Page 1"}) EXPECT_NE(first.find(text), std::string::npos) << text << " in\n" << first;
  // The last row must not be on page 1, which shows that the rows really were spread over the
  // pages.
  EXPECT_EQ(first.find("Town150"), std::string::npos) << first;
  std::error_code ec;
  // Uses the error code so that a file that cannot be deleted does not fail a test that has
  // passed.
  fs::remove(pdf, ec);
}
