#include "tabula/report/definition.h"

// The .tbr file.
//
// A report definition is an XML document (UTF-8) of this shape:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <tabula-report version="1">
//     <page width="595.28" height="841.89" landscape="false"
//           margin-left="36" margin-top="36" margin-right="36" margin-bottom="36"/>
//     <groups>
//       <group expression="region" new-page="false" reprint-header="true"/>
//     </groups>
//     <variables>
//       <variable name="running" expression="amount" initial="0" totalled="true"
//                 total="sum" reset="group" reset-group="0"/>
//     </variables>
//     <bands>
//       <band kind="detail" group="-1" height="18" print-when="">
//         <item kind="field" x="0" y="0" width="100" height="14"
//               text="" expression="name" format="@!" print-when="" stretch="false"
//               align="left" pen-width="1" total="sum" reset="report" reset-group="-1">
//           <font family="Sans" size="10" bold="false" italic="false"/>
//         </item>
//       </band>
//     </bands>
//   </tabula-report>
//
// Geometry is in points. Enumerations are written as words:
//   band kind   title, page-header, group-header, detail, group-footer,
//               page-footer, summary
//   item kind   label, field, line, rectangle, picture, total
//   total       sum, count, average, min, max
//   reset       report, page, group (then reset-group: a group's index)
//   align       left, center, right
// Attributes left out take the defaults of definition.h. The version is
// the format's: a reader refuses a file of a higher version than its own
// rather than lose what it does not know. Unknown words, numbers that are
// no numbers, sizes and places beyond 14400 points (200 inches) and group
// indexes past the group list make a file damaged.
//
// Writing goes to a staged name beside the file (the name and ".new"),
// which is flushed to disk and then renamed over the old file, so that the
// file on disk is always the old definition or the new one, whole.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <pugixml.hpp>

#include "tabula/os/os.h"
#include "tabula/report/layout.h"
#include "tabula/table/table.h"

namespace tabula::report {

// A negative group matches a band of that kind in whatever group, and the first in definition
// order wins. The pointer leads into bands, so adding or removing bands may invalidate it.
const Band* ReportDefinition::band(BandKind kind, int group) const {
  for (const Band& b : bands)
    if (b.kind == kind && (group < 0 || b.group == group)) return &b;
  return nullptr;
}

Band* ReportDefinition::band(BandKind kind, int group) {
  // The cast only takes off the const added in this line; the object itself was reached as
  // non-const.
  return const_cast<Band*>(static_cast<const ReportDefinition*>(this)->band(kind, group));
}

namespace {

constexpr const char* kRoot = "tabula-report";

// Pairs an enumerator with its spelling in the file. Reader::word and wordOf search the same
// tables in opposite directions, so a spelling is changed in one place for both reading and
// writing.
template <typename E>
struct Word {
  E value;
  const char* word;
};

constexpr Word<BandKind> kBandWords[] = {
    {BandKind::Title, "title"},           {BandKind::PageHeader, "page-header"},
    {BandKind::GroupHeader, "group-header"}, {BandKind::Detail, "detail"},
    {BandKind::GroupFooter, "group-footer"}, {BandKind::PageFooter, "page-footer"},
    {BandKind::Summary, "summary"}};
constexpr Word<ItemKind> kItemWords[] = {{ItemKind::Label, "label"},         {ItemKind::Field, "field"},
                                         {ItemKind::Line, "line"},           {ItemKind::Rectangle, "rectangle"},
                                         {ItemKind::Picture, "picture"},     {ItemKind::Total, "total"}};
constexpr Word<TotalKind> kTotalWords[] = {{TotalKind::Sum, "sum"},
                                           {TotalKind::Count, "count"},
                                           {TotalKind::Average, "average"},
                                           {TotalKind::Min, "min"},
                                           {TotalKind::Max, "max"}};
constexpr Word<ResetScope> kResetWords[] = {
    {ResetScope::Report, "report"}, {ResetScope::Page, "page"}, {ResetScope::Group, "group"}};
constexpr Word<Align> kAlignWords[] = {{Align::Left, "left"}, {Align::Center, "center"}, {Align::Right, "right"}};

// Gives the word of an enumerator, or the table's first word when the value has no row. A new
// enumerator therefore needs a row in its table, or it would be saved under another one's word.
template <typename E, std::size_t N>
const char* wordOf(const Word<E> (&words)[N], E value) {
  for (const auto& w : words)
    if (w.value == value) return w.word;
  return words[0].word;
}

// The shortest text that reads back as the same number: a size or place
// saved and loaded again is the same, to the last bit.
std::string numberText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Picks the article by the first letter alone, for element names in messages: "an item", "a band".
std::string withArticle(const char* noun) {
  const char c = noun[0];
  return (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' ? "an " : "a ") + std::string(noun);
}

// Reads attributes, remembering the first fault found.
class Reader {
 public:
  // Empty as long as no fault was found; loadReport takes that as the sign that everything read so
  // far is valid.
  std::string fault;

  // A missing attribute quietly gives the fallback. A malformed one records a fault and gives the
  // fallback too, so that reading can go on to the end.
  double number(const pugi::xml_node& node, const char* name, double fallback) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) return fallback;
    std::istringstream in(a.value());
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // The whole value has to be used up: "12pt" stops at the p and is refused, as is "12" with a
    // blank after it. An empty value fails at the extraction.
    if (in.fail() || !in.eof() || !std::isfinite(v)) {
      fail(std::string("the ") + name + " of " + withArticle(node.name()) + " is not a number (\"" + a.value() + "\")");
      return fallback;
    }
    return v;
  }
  // A size or a place in points: within what any page could be.
  double points(const pugi::xml_node& node, const char* name, double fallback) {
    constexpr double kLargest = 14400;  // 200 inches
    const double v = number(node, name, fallback);
    // The limit holds on both sides, so -20000 is refused like 20000. Smaller negative values
    // pass, and callers that need a positive size test for it themselves.
    if (std::abs(v) > kLargest) {
      fail(std::string("the ") + name + " of " + withArticle(node.name()) + " is out of range (\"" +
           node.attribute(name).value() + "\")");
      return fallback;
    }
    return v;
  }
  int integer(const pugi::xml_node& node, const char* name, int fallback) {
    const double v = number(node, name, fallback);
    // -1 is let through because it stands for "no group". The upper limit keeps the cast to int
    // well within range, and 2.5 fails because its floor is 2. The fallback passes through the
    // same test.
    if (v != std::floor(v) || v < -1 || v > 1e6) {
      fail(std::string("the ") + name + " of " + withArticle(node.name()) + " is not a whole number");
      return fallback;
    }
    return static_cast<int>(v);
  }
  bool flag(const pugi::xml_node& node, const char* name, bool fallback) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) return fallback;
    // Only these two lower-case words count; "1" or "True" is a fault.
    const std::string v = a.value();
    if (v == "true") return true;
    if (v == "false") return false;
    fail(std::string("the ") + name + " of " + withArticle(node.name()) + " is neither true nor false");
    return fallback;
  }
  // A missing attribute reads as empty text, since pugixml gives an empty value for a null handle.
  // No fault is recorded, so callers that require a text must test for it.
  std::string text(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }
  template <typename E, std::size_t N>
  E word(const pugi::xml_node& node, const char* name, const Word<E> (&words)[N], E fallback) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) return fallback;
    for (const auto& w : words)
      if (a.value() == std::string_view(w.word)) return w.value;
    fail(std::string("unknown ") + name + " \"" + a.value() + "\" of " + withArticle(node.name()));
    return fallback;
  }
  void fail(std::string what) {
    // Later faults are dropped, so the message names the first problem met in reading order.
    if (fault.empty()) fault = std::move(what);
  }
};

// Without a font element the whole default FontSpec stands. Within one, a missing family or size
// keeps its default, while a missing bold or italic means false.
FontSpec readFont(Reader& r, const pugi::xml_node& node) {
  FontSpec f;
  if (!node) return f;
  if (node.attribute("family")) f.family = r.text(node, "family");
  f.size = r.points(node, "size", f.size);
  if (f.size <= 0) r.fail("a font size is not positive");
  f.bold = r.flag(node, "bold", false);
  f.italic = r.flag(node, "italic", false);
  return f;
}

// Wraps a fault in the full message; what must read as a clause without a closing period.
Status damaged(const std::string& path, const std::string& what) {
  return Status::error(ErrorCode::Corrupt, "The report file " + path + " is damaged: " + what + ".");
}

}  // namespace

// Goes from the coarse checks to the fine ones: the file exists, it parses, its root is right, its
// version is known, its contents are valid. The first four return at once with their own message,
// while faults in the contents gather in r until the end.
Result<ReportDefinition> loadReport(const std::string& path) {
  std::error_code ec;
  // With the error_code nothing is thrown; a directory, or a path that cannot be examined, counts
  // as not found.
  if (!std::filesystem::is_regular_file(path, ec))
    return Status::error(ErrorCode::NotFound, "The report file " + path + " is not found.");
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    if (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error)
      return Status::error(ErrorCode::Io, "The report file " + path + " cannot be read.");
    // pugixml keeps the part of the tree it built before a parse error. If the root element is
    // already there and ours, the file is a damaged report; otherwise it is taken for some other
    // kind of file.
    if (!doc.document_element() || std::string_view(doc.document_element().name()) != kRoot)
      return Status::error(ErrorCode::Unsupported, "The file " + path + " is not a report definition.");
    return damaged(path, std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset));
  }
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != kRoot)
    return Status::error(ErrorCode::Unsupported, "The file " + path + " is not a report definition.");
  Reader r;
  // Tested apart from the value, because integer would quietly return its fallback of 0 for a
  // missing attribute and the message would be less exact.
  if (!root.attribute("version")) return damaged(path, "it has no format version");
  const int version = r.integer(root, "version", 0);
  // Has to come before the rest is read, so that a newer file is refused for its version and not
  // for contents this reader does not know.
  if (!r.fault.empty() || version < 1) return damaged(path, "its format version is not valid");
  if (version > ReportDefinition::kFormatVersion)
    return Status::error(ErrorCode::Unsupported,
                         "The report file " + path + " was written in a newer format (version " +
                             std::to_string(version) + "); this program reads up to version " +
                             std::to_string(ReportDefinition::kFormatVersion) + ".");
  ReportDefinition def;
  // The page element is optional; without it the defaults in def stay. The current values also
  // serve as fallbacks, so a page giving only its width keeps the default height.
  if (pugi::xml_node p = root.child("page")) {
    def.page.width = r.points(p, "width", def.page.width);
    def.page.height = r.points(p, "height", def.page.height);
    def.page.landscape = r.flag(p, "landscape", false);
    def.page.marginLeft = r.points(p, "margin-left", def.page.marginLeft);
    def.page.marginTop = r.points(p, "margin-top", def.page.marginTop);
    def.page.marginRight = r.points(p, "margin-right", def.page.marginRight);
    def.page.marginBottom = r.points(p, "margin-bottom", def.page.marginBottom);
    if (def.page.width <= 0 || def.page.height <= 0) r.fail("the page has no size");
  }
  // A missing groups element is a null node without children, so the loop simply does not run. The
  // lists of variables and bands below rely on the same behaviour.
  for (pugi::xml_node g : root.child("groups").children("group")) {
    Group group;
    group.expression = r.text(g, "expression");
    group.newPage = r.flag(g, "new-page", false);
    group.reprintHeader = r.flag(g, "reprint-header", false);
    def.groups.push_back(group);
  }
  // Taken once the group list is complete, since checkGroup compares indexes against it.
  const int groupCount = static_cast<int>(def.groups.size());
  // With two groups defined, -1, 0 and 1 pass and 2 is a fault; with none, only -1 passes.
  auto checkGroup = [&](int g, const char* what) {
    if (g < -1 || g >= groupCount) r.fail(std::string("a ") + what + " names group " + std::to_string(g) + ", which is not defined");
  };
  for (pugi::xml_node v : root.child("variables").children("variable")) {
    Variable var;
    var.name = r.text(v, "name");
    var.expression = r.text(v, "expression");
    var.initial = r.text(v, "initial");
    var.totalled = r.flag(v, "totalled", false);
    var.total = r.word(v, "total", kTotalWords, TotalKind::Sum);
    var.reset = r.word(v, "reset", kResetWords, ResetScope::Report);
    var.resetGroup = r.integer(v, "reset-group", -1);
    checkGroup(var.resetGroup, "variable");
    if (var.name.empty()) r.fail("a variable has no name");
    def.variables.push_back(var);
  }
  for (pugi::xml_node b : root.child("bands").children("band")) {
    Band band;
    band.kind = r.word(b, "kind", kBandWords, BandKind::Detail);
    band.group = r.integer(b, "group", -1);
    checkGroup(band.group, "band");
    // For other kinds of band -1 is the normal value, but a group header or footer has to belong
    // to a group.
    if ((band.kind == BandKind::GroupHeader || band.kind == BandKind::GroupFooter) && band.group < 0)
      r.fail("a group band names no group");
    band.height = r.points(b, "height", band.height);
    if (band.height < 0) r.fail("a band's height is negative");
    band.printWhen = r.text(b, "print-when");
    for (pugi::xml_node i : b.children("item")) {
      Item item;
      item.kind = r.word(i, "kind", kItemWords, ItemKind::Label);
      // Places may be negative within the limit of points; neither the sign nor the fit inside the
      // band is checked here.
      item.x = r.points(i, "x", 0);
      item.y = r.points(i, "y", 0);
      item.width = r.points(i, "width", 0);
      item.height = r.points(i, "height", 0);
      item.text = r.text(i, "text");
      item.expression = r.text(i, "expression");
      item.format = r.text(i, "format");
      item.printWhen = r.text(i, "print-when");
      item.stretch = r.flag(i, "stretch", false);
      item.align = r.word(i, "align", kAlignWords, Align::Left);
      item.penWidth = r.points(i, "pen-width", 1);
      item.total = r.word(i, "total", kTotalWords, TotalKind::Sum);
      item.reset = r.word(i, "reset", kResetWords, ResetScope::Report);
      item.resetGroup = r.integer(i, "reset-group", -1);
      // Applies to items of every kind, though the message calls them totals; a label with a bad
      // reset-group is refused too.
      checkGroup(item.resetGroup, "total");
      item.font = readFont(r, i.child("font"));
      band.items.push_back(std::move(item));
    }
    def.bands.push_back(std::move(band));
  }
  // The one exit for faults in the contents. Until here def may hold fallbacks in place of bad
  // values, so it must not be handed out earlier.
  if (!r.fault.empty()) return damaged(path, r.fault);
  return def;
}

namespace {

// Counterpart of readFont; the attribute names have to match on both sides.
void writeFont(pugi::xml_node node, const FontSpec& f) {
  node.append_attribute("family") = f.family.c_str();
  node.append_attribute("size") = numberText(f.size).c_str();
  node.append_attribute("bold") = f.bold ? "true" : "false";
  node.append_attribute("italic") = f.italic ? "true" : "false";
}

}  // namespace

// Builds the whole document in memory. Attributes are written even when they hold a default, so a
// saved report keeps its look if the defaults change. loadReport ignores names it does not ask
// for, so an attribute added here alone would be lost on the next load and save.
std::string reportXml(const ReportDefinition& report) {
  pugi::xml_document doc;
  // The declaration is appended before the root because it must stand first in the document.
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child(kRoot);
  root.append_attribute("version") = ReportDefinition::kFormatVersion;
  // Numbers go through numberText instead of pugixml's own conversion of doubles, which would
  // write more digits than were entered.
  auto num = [](pugi::xml_node n, const char* name, double v) {
    n.append_attribute(name) = numberText(v).c_str();
  };
  auto flag = [](pugi::xml_node n, const char* name, bool v) { n.append_attribute(name) = v ? "true" : "false"; };
  pugi::xml_node page = root.append_child("page");
  num(page, "width", report.page.width);
  num(page, "height", report.page.height);
  flag(page, "landscape", report.page.landscape);
  num(page, "margin-left", report.page.marginLeft);
  num(page, "margin-top", report.page.marginTop);
  num(page, "margin-right", report.page.marginRight);
  num(page, "margin-bottom", report.page.marginBottom);
  pugi::xml_node groups = root.append_child("groups");
  for (const Group& g : report.groups) {
    pugi::xml_node n = groups.append_child("group");
    n.append_attribute("expression") = g.expression.c_str();
    flag(n, "new-page", g.newPage);
    flag(n, "reprint-header", g.reprintHeader);
  }
  pugi::xml_node vars = root.append_child("variables");
  for (const Variable& v : report.variables) {
    pugi::xml_node n = vars.append_child("variable");
    n.append_attribute("name") = v.name.c_str();
    n.append_attribute("expression") = v.expression.c_str();
    n.append_attribute("initial") = v.initial.c_str();
    flag(n, "totalled", v.totalled);
    n.append_attribute("total") = wordOf(kTotalWords, v.total);
    n.append_attribute("reset") = wordOf(kResetWords, v.reset);
    // Written even when it is -1, which integer accepts on the way back.
    n.append_attribute("reset-group") = v.resetGroup;
  }
  pugi::xml_node bands = root.append_child("bands");
  for (const Band& b : report.bands) {
    pugi::xml_node n = bands.append_child("band");
    n.append_attribute("kind") = wordOf(kBandWords, b.kind);
    n.append_attribute("group") = b.group;
    num(n, "height", b.height);
    n.append_attribute("print-when") = b.printWhen.c_str();
    for (const Item& i : b.items) {
      pugi::xml_node it = n.append_child("item");
      it.append_attribute("kind") = wordOf(kItemWords, i.kind);
      num(it, "x", i.x);
      num(it, "y", i.y);
      num(it, "width", i.width);
      num(it, "height", i.height);
      it.append_attribute("text") = i.text.c_str();
      it.append_attribute("expression") = i.expression.c_str();
      it.append_attribute("format") = i.format.c_str();
      it.append_attribute("print-when") = i.printWhen.c_str();
      flag(it, "stretch", i.stretch);
      it.append_attribute("align") = wordOf(kAlignWords, i.align);
      num(it, "pen-width", i.penWidth);
      it.append_attribute("total") = wordOf(kTotalWords, i.total);
      it.append_attribute("reset") = wordOf(kResetWords, i.reset);
      it.append_attribute("reset-group") = i.resetGroup;
      writeFont(it.append_child("font"), i.font);
    }
  }
  std::ostringstream out;
  // The indentation does no harm on loading: parse_default drops text that is only white space
  // between elements.
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

Status saveReport(const ReportDefinition& report, const std::string& path) {
  // The XML is complete before the file is touched.
  return os::writeFileAtomically(path, reportXml(report));
}

ReportDefinition quickReport(const table::Table& source, TextMeasurer* measurer) {
  ReportDefinition def;
  const FontSpec font;
  // A character cell of the report's font, as the designer lays fields out.
  const double cell = font.size * 0.6;
  const double usable = def.page.width - def.page.marginLeft - def.page.marginRight;
  Band header{BandKind::PageHeader, -1, 20, "", {}};
  Band detail{BandKind::Detail, -1, 14, "", {}};
  Band footer{BandKind::PageFooter, -1, 20, "", {}};
  double x = 0;
  for (const table::Field& f : source.fields()) {
    if (f.system()) continue;
    int chars = f.width;
    switch (f.type) {
      case table::FieldType::Date: chars = 10; break;
      case table::FieldType::DateTime: chars = 22; break;
      case table::FieldType::Integer: chars = 11; break;
      case table::FieldType::Double:
      case table::FieldType::Currency: chars = 20; break;
      case table::FieldType::Logical: chars = 3; break;
      case table::FieldType::Memo:
      case table::FieldType::General:
      case table::FieldType::Blob: chars = 30; break;
      default: break;
    }
    chars = std::max<int>(chars, static_cast<int>(f.name.size()));
    chars = std::min(chars, 60);
    // The heading is set in bold capitals, which need more than a cell each.
    double headingWidth = static_cast<double>(f.name.size()) * font.size * 0.8;
    if (measurer) {
      FontSpec bold = font;
      bold.bold = true;
      headingWidth = std::max(headingWidth, std::ceil(measurer->textWidth(f.name, bold)) + 2);
    }
    const double width = std::max(chars * cell, headingWidth);
    if (x > 0 && x + width > usable) break;  // the columns that fit the page
    const bool numeric = f.type == table::FieldType::Numeric || f.type == table::FieldType::Float ||
                         f.type == table::FieldType::Integer || f.type == table::FieldType::Double ||
                         f.type == table::FieldType::Currency;
    Item heading;
    heading.kind = ItemKind::Label;
    heading.x = x;
    heading.y = 2;
    heading.width = width;
    heading.height = 14;
    heading.text = f.name;
    heading.font.bold = true;
    heading.align = numeric ? Align::Right : Align::Left;
    header.items.push_back(heading);
    Item field;
    field.kind = ItemKind::Field;
    field.x = x;
    field.y = 0;
    field.width = width;
    field.height = 14;
    field.expression = f.name;
    field.align = heading.align;
    detail.items.push_back(field);
    x += width + cell;
  }
  Item rule;
  rule.kind = ItemKind::Line;
  rule.x = 0;
  rule.y = 18;
  rule.width = std::min(std::max(x - cell, 0.0), usable);
  rule.height = 0;
  header.items.push_back(rule);
  Item page;
  page.kind = ItemKind::Field;
  page.x = 0;
  page.y = 4;
  page.width = usable;
  page.height = 14;
  page.expression = "\"Page \" + ALLTRIM(STR(_PAGENO))";
  page.align = Align::Right;
  footer.items.push_back(page);
  def.bands = {header, detail, footer};
  return def;
}

}  // namespace tabula::report
