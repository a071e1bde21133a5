#pragma once
// Laying a report out into pages.
//
//   FixedPitchMeasurer measurer;                  // or paint::FontMeasurer
//   LayoutInput in{&areas, area, &variables};
//   auto pages = layoutReport(definition, in, measurer, {});
//   if (!pages) show(pages.status().message());  // a bad expression: one message
//   writePdf(*pages, "out.pdf");                  // paint/, or pagesAsText(*pages)
//
// Every expression of the report (items, print-when conditions, groups,
// variables, totals, FOR and WHILE) is compiled against the work areas
// before the first page; the first that does not compile stops the run with
// one Status naming it. While the rows are laid out, an item whose
// expression fails is reported once through `onError` and prints blank from
// then on; the run goes on.
//
// Rows are the work area's visible rows (its order, its filter, the deleted
// setting) within the scope, FOR and WHILE of the options. Bands follow one
// another down the page: the title once at the start, the page header at the
// top of each page, group headers when a group's value changes (outer
// groups first; a group with new-page starts on a new page, one with
// reprint-header is headed again on each page it crosses), the detail band
// per row, group footers when a group ends (inner first), the page footer
// at the foot of each page and the summary once at the end. A band that does
// not fit in what is left of the page goes to the next one. Stretching
// fields wrap their text to their width and make their band taller (as far
// as a page reaches); other fields show the lines their frame holds, and an
// item without a width reaches to the page's right edge at most. A run that
// would pass the options' limits of pages or printed items stops with one
// Status saying so; so does one that runs out of memory.
//
// Report variables and the page number (_PAGENO) are memory variables while
// the report runs: private ones of a level of their own in the store given
// (or of a store of the layout's when none is given), released afterwards.
// Thread-safety: single-threaded.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/report/definition.h"

namespace tabula::expr {
class MemoryVariables;
class HostFunctions;
}  // namespace tabula::expr
namespace tabula::table {
class WorkAreaSet;
}

namespace tabula::report {

// Measures text in a font; geometry in points.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual double textWidth(std::string_view text, const FontSpec& font) = 0;
  virtual double lineHeight(const FontSpec& font) = 0;
};

// Every character `charWidth` wide, every line `lineHeight` high, whatever
// the font: for tests, and for the text output, whose pages are a grid of
// such cells.
class FixedPitchMeasurer final : public TextMeasurer {
 public:
  explicit FixedPitchMeasurer(double charWidth = 6, double lineHeight = 12)
      : m_charWidth(charWidth), m_lineHeight(lineHeight) {}
  double textWidth(std::string_view text, const FontSpec& font) override;
  double lineHeight(const FontSpec&) override { return m_lineHeight; }
  double charWidth() const { return m_charWidth; }

 private:
  double m_charWidth;
  double m_lineHeight;
};

// Breaks `text` into lines no wider than `width`: at line ends, and between
// words; a word longer than the width is cut. With `maxLines`, stops after
// that many lines. Each word is measured on its own and a cut word by its
// prefixes up to what fits, so the work grows with the text's length, not
// with its square.
std::vector<std::string> wrapText(std::string_view text, double width, const FontSpec& font,
                                  TextMeasurer& measurer, std::size_t maxLines = 0);

// What a page holds, in points from the page's top left corner.
struct PageElement {
  enum class Kind : std::uint8_t { Text, Line, Rectangle, Image };
  Kind kind = Kind::Text;
  Align align = Align::Left;
  int font = 0;  // index into PageList::fonts
  double x = 0, y = 0, width = 0, height = 0;  // Line: from (x, y) to (x + width, y + height)
  double penWidth = 1;
  std::string text;  // Text: one line; Image: the image file (its bytes in PageList::pictures)
};

struct Page {
  std::vector<PageElement> elements;
};

struct PageList {
  double width = 0, height = 0;  // of each page, orientation applied
  bool landscape = false;
  bool ejectFirst = true;  // false under NOEJECT: no page feed before the first page
  std::vector<FontSpec> fonts;
  std::vector<Page> pages;
  // The bytes of each picture file that could be read, by file name; one
  // that is not here prints as an empty frame.
  std::map<std::string, std::shared_ptr<const std::string>> pictures;
};

// Pictures are read only from regular files of at most this size: a FIFO,
// a device or a larger file is reported once and prints as an empty frame.
constexpr std::uint64_t kMaxPictureBytes = 64u << 20;
// What a run may produce: past these it stops with a message.
constexpr std::size_t kMaxPages = 100000;
constexpr std::size_t kMaxPageElements = 20000000;
constexpr std::size_t kMaxTextOutputBytes = std::size_t{1} << 30;

struct LayoutOptions {
  enum class Scope { All, Next, Record, Rest };
  Scope scope = Scope::All;
  long long scopeCount = 0;
  std::string forExpr;
  std::string whileExpr;
  std::string heading;  // printed centred at the top of each page
  bool noEject = false;
  bool summary = false;  // no detail band, only headers, footers and totals
  // A run that ends well leaves the record pointer where its scope ended
  // (the end of the file for ALL and REST), as the language's REPORT FORM
  // does; otherwise, and always after a failed run, it goes back where it was.
  bool leaveAtScopeEnd = false;
  // Limits of the run: a report that would pass them stops with a message.
  std::size_t maxPages = kMaxPages;
  std::size_t maxElements = kMaxPageElements;  // texts, lines, frames and pictures of all pages
};

struct LayoutInput {
  table::WorkAreaSet* areas = nullptr;
  int area = 0;  // 0: the current area
  expr::MemoryVariables* variables = nullptr;
  expr::HostFunctions* functions = nullptr;
  // A run-time error of an item, once per item.
  std::function<void(const std::string& message)> onError;
};

Result<PageList> layoutReport(const ReportDefinition& report, const LayoutInput& input,
                              TextMeasurer& measurer, const LayoutOptions& options = {});

// The pages as plain text: each page a grid of the measurer's cells (the
// text output lays out with a FixedPitchMeasurer of the same pitch), lines
// without their right-hand blanks, pages parted by a form feed (and one
// before the first unless ejectFirst is false).
std::string pagesAsText(const PageList& pages, double charWidth = 6, double lineHeight = 12);
// The same, refused with a message when it would pass `maxBytes`.
Result<std::string> pagesAsTextWithin(const PageList& pages, std::size_t maxBytes, double charWidth = 6,
                                      double lineHeight = 12);
// Writes pagesAsText() to `path` (staged and renamed into place); a text of
// more than `maxBytes` is refused and nothing is written.
Status writeTextFile(const PageList& pages, const std::string& path, double charWidth = 6,
                     double lineHeight = 12, std::size_t maxBytes = kMaxTextOutputBytes);

}  // namespace tabula::report
