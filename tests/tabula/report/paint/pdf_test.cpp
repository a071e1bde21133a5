#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <unistd.h>

#include <QGuiApplication>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tabula/report/layout.h"
#include "tabula/report/paint/paint.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"
#include "support/pdf_tools.h"

namespace tr = tabula::report;
namespace tt = tabula::table;

namespace {

using pdftest::capture;
using pdftest::haveTool;
using pdftest::pdfinfoPages;

// The process id keeps test programs running at the same time out of each other's files. Only the
// directory is created; the caller writes the file.
std::string scratch(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("qm_report_pdf_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Page objects of the file, counted without a PDF reader.
int pageObjects(const std::string& path) {
  // Binary mode keeps the bytes as they are, since a PDF is not plain text.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  int n = 0;
  // "/Type /Page" is also the start of "/Type /Pages", the page tree node, so twelve characters
  // are compared to leave that out. The count relies on page dictionaries being stored
  // uncompressed and with this spacing.
  for (std::size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
    if (text.compare(at, 12, "/Type /Pages") != 0) ++n;
  return n;
}

}  // namespace

TEST(ReportPdf, WritesEveryPageAndTheFirstPageReadsBack) {
  // SEATS: a heading in bold capitals as long as its column's digits.
  auto c = tt::Table::cursor({tt::makeField("NAME", tt::FieldType::Character, 12),
                              tt::makeField("SEATS", tt::FieldType::Numeric, 5)});
  ASSERT_TRUE(c);
  for (int i = 1; i <= 120; ++i)
    ASSERT_TRUE((*c)->appendRow({tabula::Value::character("Row" + std::to_string(i)), tabula::Value::number(i)}));
  tt::WorkAreaSet areas;
  ASSERT_TRUE(areas.adopt(std::move(c).value(), "T"));
  tr::ReportDefinition def = tr::quickReport(*areas.table());
  tr::paint::FontMeasurer measurer;
  tr::LayoutInput in;
  in.areas = &areas;
  auto pages = tr::layoutReport(def, in, measurer);
  ASSERT_TRUE(pages) << pages.status().message();
  // At least two pages are needed, or the check below that Row120 is missing from the first page
  // would mean nothing.
  ASSERT_GE(pages->pages.size(), 2u);
  const std::string pdf = scratch("rows.pdf");
  ASSERT_TRUE(tr::paint::writePdf(*pages, pdf));
  // No file with the ".new" suffix may remain beside the finished PDF.
  EXPECT_FALSE(std::filesystem::exists(pdf + ".new"));
  EXPECT_EQ(pageObjects(pdf), static_cast<int>(pages->pages.size()));
  // The skip leaves the test at this point, so the checks above count even without the tools.
  if (!haveTool("pdfinfo") || !haveTool("pdftotext"))
    GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed: the PDF is not read back";
  const std::string info = capture("pdfinfo '" + pdf + "'");
  EXPECT_EQ(pdfinfoPages(info), static_cast<int>(pages->pages.size())) << info;
  // The options -f 1 -l 1 limit the text to page 1, and the final dash sends it to standard
  // output.
  const std::string first = capture("pdftotext -f 1 -l 1 -layout '" + pdf + "' -");
  EXPECT_NE(first.find("NAME"), std::string::npos) << first;
  EXPECT_NE(first.find("SEATS"), std::string::npos) << first;
  EXPECT_NE(first.find("Row1"), std::string::npos) << first;
  EXPECT_NE(first.find("Page 1"), std::string::npos) << first;
  EXPECT_EQ(first.find("Row120"), std::string::npos) << first;
}

TEST(ReportPdf, FontMeasurerMeasuresInPoints) {
  tr::paint::FontMeasurer m;
  tr::FontSpec font;
  font.size = 10;
  const double w = m.textWidth("MMMMMMMMMM", font);
  // Ten capitals of a 10-point font are some 60 to 110 points wide.
  EXPECT_GT(w, 50);
  EXPECT_LT(w, 120);
  EXPECT_GT(m.lineHeight(font), 9);
  EXPECT_LT(m.lineHeight(font), 16);
}

#ifndef _WIN32  // FIFOs
// A picture the layout could not read is painted as its empty frame: the
// painter never opens the file itself (a FIFO there would block it forever).
TEST(ReportPdf, PictureThatCouldNotBeReadPrintsAsAnEmptyFrameWithoutOpeningTheFile) {
  const std::string fifo = scratch("picture.fifo");
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto c = tt::Table::cursor({tt::makeField("NAME", tt::FieldType::Character, 12)});
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->appendRow({tabula::Value::character("Row1")}));
  tt::WorkAreaSet areas;
  ASSERT_TRUE(areas.adopt(std::move(c).value(), "T"));
  tr::ReportDefinition def;
  tr::Item pic;
  pic.kind = tr::ItemKind::Picture;
  pic.text = fifo;
  pic.width = pic.height = 40;
  def.bands.push_back({tr::BandKind::Detail, -1, 50, "", {pic}});
  tr::paint::FontMeasurer measurer;
  tr::LayoutInput in;
  in.areas = &areas;
  std::vector<std::string> errors;
  in.onError = [&](const std::string& m) { errors.push_back(m); };
  auto pages = tr::layoutReport(def, in, measurer);
  ASSERT_TRUE(pages) << pages.status().message();
  EXPECT_EQ(errors.size(), 1u);
  // Even named in the page list without its bytes, the painter leaves the file alone.
  const std::string pdf = scratch("fifo.pdf");
  ASSERT_TRUE(tr::paint::writePdf(*pages, pdf));
  EXPECT_EQ(pageObjects(pdf), 1);
  std::filesystem::remove(fifo);
}
#endif  // _WIN32
