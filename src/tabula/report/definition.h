#pragma once
// A report definition: the page, the bands with their items, the groups and
// the report variables. Stored as a .tbr file (an XML document of our own,
// versioned; see definition.cpp for the format) and written atomically.
//
//   auto def = report::loadReport("sales.tbr");
//   if (!def) show(def.status().message());
//   def->bands.push_back(...);
//   report::saveReport(*def, "sales.tbr");
//
// Geometry is in points (1/72 inch); an item's y is measured from the top of
// its band. Thread-safety: plain values.

#include <string>
#include <vector>

#include "tabula/core/result.h"

namespace tabula::table {
class Table;
}

namespace tabula::report {

enum class BandKind { Title, PageHeader, GroupHeader, Detail, GroupFooter, PageFooter, Summary };
enum class ItemKind { Label, Field, Line, Rectangle, Picture, Total };
enum class TotalKind { Sum, Count, Average, Min, Max };
// When a total or a variable starts again.
enum class ResetScope { Report, Page, Group };
enum class Align { Left, Center, Right };

struct FontSpec {
  std::string family = "Sans";
  double size = 10;
  bool bold = false;
  bool italic = false;
  bool operator==(const FontSpec&) const = default;
};

struct Item {
  ItemKind kind = ItemKind::Label;
  double x = 0, y = 0, width = 0, height = 0;
  std::string text;        // Label: its text; Picture: the image file
  std::string expression;  // Field and Total: what is printed or totalled
  std::string format;      // a format mask of the language's TRANSFORM(), or empty
  std::string printWhen;   // printed only while this is true; empty: always
  bool stretch = false;    // Field: grows downwards to show all its lines
  Align align = Align::Left;
  FontSpec font;
  double penWidth = 1;     // Line and Rectangle
  TotalKind total = TotalKind::Sum;
  ResetScope reset = ResetScope::Report;
  int resetGroup = -1;     // reset == Group: index into ReportDefinition::groups
  bool operator==(const Item&) const = default;
};

struct Band {
  BandKind kind = BandKind::Detail;
  int group = -1;          // GroupHeader/GroupFooter: index into groups
  double height = 18;
  std::string printWhen;
  std::vector<Item> items;
  bool operator==(const Band&) const = default;
};

struct Group {
  std::string expression;
  bool newPage = false;        // each group starts on a new page
  bool reprintHeader = false;  // the header again on each page the group crosses
  bool operator==(const Group&) const = default;
};

// A report variable: evaluated for each detail row (and totalled as `total`
// says), usable by name in the items' expressions.
struct Variable {
  std::string name;
  std::string expression;
  std::string initial;  // expression of its value at each reset; empty: 0
  TotalKind total = TotalKind::Sum;
  bool totalled = false;  // false: holds the expression's last value
  ResetScope reset = ResetScope::Report;
  int resetGroup = -1;
  bool operator==(const Variable&) const = default;
};

struct PageSetup {
  double width = 595.28;   // A4 portrait
  double height = 841.89;
  bool landscape = false;  // width and height as above; landscape swaps them
  double marginLeft = 36, marginTop = 36, marginRight = 36, marginBottom = 36;
  bool operator==(const PageSetup&) const = default;
};

struct ReportDefinition {
  static constexpr int kFormatVersion = 1;
  PageSetup page;
  std::vector<Group> groups;
  // In printing order: title, page header, group headers (outer first),
  // detail, group footers (inner first), page footer, summary. Bands that
  // are missing print nothing.
  std::vector<Band> bands;
  std::vector<Variable> variables;
  bool operator==(const ReportDefinition&) const = default;

  // The band of a kind (and group), or nullptr.
  const Band* band(BandKind kind, int group = -1) const;
  Band* band(BandKind kind, int group = -1);
};

// Reads a .tbr file. A damaged file, one of a newer format version, or one
// that is not a report definition is refused with a message naming the file.
Result<ReportDefinition> loadReport(const std::string& path);
// Writes a .tbr file under a staged name and moves it into place.
Status saveReport(const ReportDefinition& report, const std::string& path);
// The text saveReport() writes.
std::string reportXml(const ReportDefinition& report);

class TextMeasurer;

// The layout "Quick Report" gives: the table's fields in columns at their
// width, their names as headings in the page header, a page number in the
// page footer. With `measurer`, each column is at least as wide as its
// heading measures in bold; without, as bold capitals usually are.
ReportDefinition quickReport(const table::Table& table, TextMeasurer* measurer = nullptr);

}  // namespace tabula::report
