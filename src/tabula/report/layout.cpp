#include "tabula/report/layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <cmath>
#include <deque>
#include <map>
#include <optional>

#include "tabula/core/format.h"
#include "tabula/expr/expression.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/expr/text.h"
#include "tabula/os/os.h"
#include "tabula/table/work_areas.h"

namespace tabula::report {

namespace text = expr::text;

Status insufficientMemory() {
  return Status::error(ErrorCode::InvalidArgument, "Insufficient memory: the report was stopped.");
}

// The width depends on the number of characters and not on the font: with a character width of 6,
// "abc" measures 18.
double FixedPitchMeasurer::textWidth(std::string_view s, const FontSpec&) {
  return static_cast<double>(text::length(s)) * m_charWidth;
}

namespace {

// The longest prefix of `s`, in whole characters, no wider than `room`: its
// byte length and width. Prefixes are measured at lengths that double and
// then halve the gap, so the work is bounded by what fits (a few times over),
// not by the length of `s`.
struct Fit {
  std::size_t bytes = 0;
  double width = 0;
};

// Words longer than this many bytes are measured in parts.
constexpr std::size_t kLongestRun = 4096;

Fit longestFitting(std::string_view s, double room, const FontSpec& font, TextMeasurer& measurer) {
  constexpr double kSlack = 1e-9;
  std::vector<std::size_t> ends;  // the byte end of each character walked so far
  std::size_t walked = 0;
  auto reach = [&](std::size_t count) {
    while (ends.size() < count && walked < s.size()) {
      (void)text::next(s, walked);
      ends.push_back(walked);
    }
  };
  Fit fit;
  std::size_t fits = 0;    // characters known to fit
  std::size_t tooMany = 0; // characters known not to (0: none known)
  for (std::size_t count = 16;; count *= 2) {
    reach(count);
    if (ends.empty()) return fit;
    const std::size_t n = ends.size();
    const double w = measurer.textWidth(s.substr(0, ends[n - 1]), font);
    if (w <= room + kSlack) {
      fits = n;
      fit = {ends[n - 1], w};
      if (ends[n - 1] == s.size()) return fit;
      continue;
    }
    tooMany = n;
    break;
  }
  while (tooMany - fits > 1) {
    const std::size_t mid = fits + (tooMany - fits) / 2;
    const double w = measurer.textWidth(s.substr(0, ends[mid - 1]), font);
    if (w <= room + kSlack) {
      fits = mid;
      fit = {ends[mid - 1], w};
    } else {
      tooMany = mid;
    }
  }
  return fit;
}

}  // namespace

std::vector<std::string> wrapText(std::string_view all, double width, const FontSpec& font,
                                  TextMeasurer& measurer, std::size_t maxLines) {
  std::vector<std::string> lines;
  auto full = [&] { return maxLines > 0 && lines.size() >= maxLines; };
  std::size_t start = 0;
  for (;;) {
    std::size_t end = all.find('\n', start);
    std::string_view para = all.substr(start, end == std::string_view::npos ? all.size() - start : end - start);
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    std::string line;
    double lineWidth = 0;
    std::size_t pos = 0;
    auto flush = [&] {
      lines.push_back(std::string(text::trimRight(line)));
      line.clear();
      lineWidth = 0;
    };
    bool midWord = false;  // the line ends in a part of a word longer than kLongestRun
    while (pos < para.size() && !full()) {
      // The next word with the blanks before it, measured as a run of its
      // own and added to the width of the line so far. A very long word is
      // taken in parts, so that no part is looked at more than a few times.
      std::size_t wordEnd = pos;
      while (wordEnd < para.size() && para[wordEnd] == ' ') ++wordEnd;
      const std::size_t limit = std::min(para.size(), wordEnd + kLongestRun);
      while (wordEnd < limit && para[wordEnd] != ' ') ++wordEnd;
      while (wordEnd < para.size() && (static_cast<unsigned char>(para[wordEnd]) & 0xC0) == 0x80) ++wordEnd;
      const std::string_view run = para.substr(pos, wordEnd - pos);
      const bool continues = midWord && para[pos] != ' ';
      const Fit fit = longestFitting(run, width - lineWidth, font, measurer);
      midWord = wordEnd < para.size() && para[wordEnd] != ' ';
      if (fit.bytes == run.size()) {
        line.append(run);
        lineWidth += fit.width;
        pos = wordEnd;
        continue;
      }
      if (continues) {
        // The rest of a long word that began on this line: cut where the line ends.
        line.append(run.substr(0, fit.bytes));
        pos += fit.bytes;
        flush();
        midWord = false;
        continue;
      }
      midWord = false;
      if (!line.empty()) {
        flush();
        // The word starts the next line without its leading blanks.
        while (pos < para.size() && para[pos] == ' ') ++pos;
        continue;
      }
      // A word wider than the line: as many characters as fit (one at least).
      while (pos < para.size() && para[pos] == ' ') ++pos;
      const std::string_view word = para.substr(pos, wordEnd - pos);
      Fit piece = longestFitting(word, width, font, measurer);
      if (piece.bytes == 0 && !word.empty()) {
        (void)text::next(word, piece.bytes);
        piece.width = measurer.textWidth(word.substr(0, piece.bytes), font);
      }
      line.assign(word.substr(0, piece.bytes));
      lineWidth = piece.width;
      pos += piece.bytes;
      // Cut: the rest goes on the next line; whole: more words may follow.
      if (piece.bytes < word.size())
        flush();
      else
        midWord = wordEnd < para.size() && para[wordEnd] != ' ';
    }
    if (full()) break;
    flush();
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

namespace {

// The lines of `all` as they are, each cut to `room`, `maxLines` of them at most.
std::vector<std::string> cutLinesTo(std::string_view all, double room, std::size_t maxLines, const FontSpec& font,
                                    TextMeasurer& measurer) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (lines.size() < maxLines) {
    const std::size_t end = all.find('\n', start);
    std::string_view line = all.substr(start, end == std::string_view::npos ? all.size() - start : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, longestFitting(line, room, font, measurer).bytes);
    lines.emplace_back(text::trimRight(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

namespace {

using expr::CompiledExpression;

// The text a value prints as: text without its trailing blanks, numbers
// with their decimals, dates by the date settings.
std::string valueText(const Value& v) {
  switch (v.type()) {
    case ValueType::Null: return Environment::current().nullText;
    case ValueType::Character: return std::string(text::trimRight(v.text()));
    case ValueType::Numeric: {
      const Numeric& n = v.numeric();
      // Negative decimals mean that no fixed number is known, so the shortest form is used.
      // Otherwise the number is formatted in a field of 40 and its leading blanks are removed
      // below.
      std::string s = n.decimals >= 0 ? formatNumber(n.value, 40, n.decimals) : formatShortest(n.value);
      return std::string(text::trimLeft(s));
    }
    case ValueType::Date: return formatDate(v.dateValue());
    case ValueType::DateTime: return formatDateTime(v.dateTimeValue());
    case ValueType::Logical: return v.boolean() ? ".T." : ".F.";
    default: return std::string(text::trimRight(v.bytes()));
  }
}

// A key that tells values apart for group breaks.
std::string groupKey(const Value& v) {
  // The type comes first, so a number 5 and a text "5" give different keys. Numbers are written
  // with 17 digits because two doubles that print alike may still differ; other values use their
  // printed text, so trailing blanks in a text do not start a new group.
  std::string key(1, static_cast<char>(v.type()));
  if (v.type() == ValueType::Numeric) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v.num());
    return key + buf;
  }
  return key + valueText(v);
}

const char* kindWord(ItemKind k) {
  switch (k) {
    case ItemKind::Field: return "field";
    case ItemKind::Total: return "total";
    default: return "item";
  }
}

// Running figures for one Total item or one totalled variable. The figures are all kept whatever
// the kind, and value() picks the one wanted.
struct Accumulator {
  TotalKind kind = TotalKind::Sum;
  ResetScope reset = ResetScope::Report;
  int group = -1;
  double sum = 0, low = 0, high = 0;
  long long count = 0;

  void clear() {
    sum = low = high = 0;
    count = 0;
  }
  void add(double v) {
    // The first value sets both limits; starting from the zeros of clear() would make 0 the
    // minimum of 5 and 3. After those two values low is 3, high 5, sum 8 and count 2, so the
    // average is 4.
    if (count == 0) low = high = v;
    low = std::min(low, v);
    high = std::max(high, v);
    sum += v;
    ++count;
  }
  // With nothing added the result is 0 for each kind, and the average does not divide by zero.
  double value() const {
    switch (kind) {
      case TotalKind::Sum: return sum;
      case TotalKind::Count: return static_cast<double>(count);
      case TotalKind::Average: return count ? sum / static_cast<double>(count) : 0;
      case TotalKind::Min: return low;
      case TotalKind::Max: return high;
    }
    return 0;
  }
  // Starts again at a page break (page) or at the end of group `g` and of
  // any group outside it (group).
  bool resetsAtGroup(int g) const { return reset == ResetScope::Group && (group < 0 || group >= g); }
};

// An item together with its compiled expressions and its latest evaluation. It points into the
// definition, which must stay unchanged during the run.
struct ItemRun {
  const Item* item = nullptr;
  std::optional<CompiledExpression> value;  // Field: what prints; Total: what is totalled
  std::optional<CompiledExpression> when;
  int font = 0;
  int accumulator = -1;  // Total
  int decimals = -1;     // Total: of the totalled expression
  bool broken = false;   // failed once: prints blank
  // Filled by evaluate() and moved out by emit(), so each emit() needs an evaluate() before it.
  std::vector<std::string> lines;  // the lines of this evaluation
  bool shown = false;
};

// A prepared band. Its own broken flag belongs to the band's print-when condition; each item has a
// separate one, so a failing item does not hide the band.
struct BandRun {
  const Band* band = nullptr;
  std::optional<CompiledExpression> when;
  std::vector<ItemRun> items;
  bool stretches = false;
  bool broken = false;
};

// With accumulator at -1 the variable takes the expression's latest value; otherwise it shows the
// accumulator's running result.
struct VariableRun {
  const Variable* variable = nullptr;
  std::optional<CompiledExpression> value;
  std::optional<CompiledExpression> initial;
  int accumulator = -1;
  bool broken = false;
};

class Layouter {
 public:
  Layouter(const ReportDefinition& def, const LayoutInput& in, TextMeasurer& measurer, const LayoutOptions& options)
      : m_def(def), m_in(in), m_measurer(measurer), m_options(options) {}

  Result<PageList> run();

 private:
  Status compile(const std::string& textIn, const std::string& what, std::optional<CompiledExpression>& out);
  Status prepareBand(const Band* band, std::unique_ptr<BandRun>& out);
  int fontIndex(const FontSpec& font);
  void report(bool& broken, const std::string& what, const std::string& exprText, const Status& s);
  bool condition(std::optional<CompiledExpression>& c, bool& broken, const std::string& what);
  // The band's height for the current row, its items evaluated.
  double evaluate(BandRun& band);
  // With mayBreak false the band is placed even if it does not fit. The bands that make up a
  // page's top and foot need this, since a break there would start yet another page.
  void place(BandRun* band, bool mayBreak = true);
  void emit(BandRun& band, double height);
  void startPage();
  void finishPage();
  void newPage();
  void resetAccumulators(ResetScope scope, int group);
  void accumulate();
  Status setPageNumber();

  // These are references to the caller's objects, which must outlive the run.
  const ReportDefinition& m_def;
  const LayoutInput& m_in;
  TextMeasurer& m_measurer;
  const LayoutOptions& m_options;
  expr::EvalContext m_ctx;
  PageList m_pages;
  expr::MemoryVariables* m_vars = nullptr;

  std::unique_ptr<BandRun> m_title, m_pageHeader, m_detail, m_pageFooter, m_summary;
  std::vector<std::unique_ptr<BandRun>> m_groupHeaders, m_groupFooters;
  std::vector<std::optional<CompiledExpression>> m_groupExprs;
  std::vector<bool> m_groupBroken;
  std::vector<VariableRun> m_variables;
  std::vector<Accumulator> m_accumulators;
  std::vector<ItemRun*> m_totals;
  double m_y = 0, m_bottom = 0, m_left = 0, m_top = 0, m_width = 0;
  int m_openGroups = 0;
  bool m_atPageStart = true;
  bool m_inPageStart = false;
  // Set when the pages would pass a limit of the options: the run stops.
  Status m_stop;
  std::size_t m_elements = 0;
  // The pictures read so far, by file: their bytes, or null when unreadable.
  std::map<std::string, std::shared_ptr<const std::string>> m_pictures;
  std::shared_ptr<const std::string> picture(const std::string& file);
};

// A blank expression is no error: out stays empty, which condition() takes as true and evaluate()
// prints as blank.
Status Layouter::compile(const std::string& textIn, const std::string& what,
                         std::optional<CompiledExpression>& out) {
  out.reset();
  if (text::trimLeft(text::trimRight(textIn)).empty()) return Status::ok();
  auto c = expr::compileExpression(textIn, m_ctx);
  if (!c)
    return Status::error(c.status().code(),
                         "Error in the report's " + what + " \"" + textIn + "\": " + c.status().message(),
                         c.status().number());
  out.emplace(std::move(c).value());
  return Status::ok();
}

// Returns the index of an equal font if there is one, so the page list holds each distinct font
// once.
int Layouter::fontIndex(const FontSpec& font) {
  for (std::size_t i = 0; i < m_pages.fonts.size(); ++i)
    if (m_pages.fonts[i] == font) return static_cast<int>(i);
  m_pages.fonts.push_back(font);
  return static_cast<int>(m_pages.fonts.size() - 1);
}

// A missing band leaves out null, and place() ignores a null band, so callers need no test of
// their own.
Status Layouter::prepareBand(const Band* band, std::unique_ptr<BandRun>& out) {
  out.reset();
  if (!band) return Status::ok();
  auto run = std::make_unique<BandRun>();
  run->band = band;
  if (Status s = compile(band->printWhen, "print-when condition", run->when); !s) return s;
  for (const Item& item : band->items) {
    ItemRun ir;
    ir.item = &item;
    ir.font = fontIndex(item.font);
    if (Status s = compile(item.printWhen, "print-when condition", ir.when); !s) return s;
    if (item.kind == ItemKind::Field || item.kind == ItemKind::Total) {
      // The item's own expression is compiled before any mask is wrapped round it, so an error in
      // it is reported with the text the user wrote.
      if (Status s = compile(item.expression, kindWord(item.kind), ir.value); !s) return s;
      if (item.kind == ItemKind::Field && ir.value && !item.format.empty()) {
        // The mask applies through the language's TRANSFORM().
        const char quote = item.format.find('"') == std::string::npos ? '"' : '\'';
        std::optional<CompiledExpression> masked;
        // A field price with the mask 999.99 becomes TRANSFORM((price), "999.99"). The inner
        // parentheses keep the expression a single argument, and a mask containing a double quote
        // is put between single quotes.
        if (Status s = compile("TRANSFORM((" + item.expression + "), " + quote + item.format + quote + ")",
                               "format", masked);
            !s)
          return s;
        ir.value = std::move(masked);
      }
      if (item.kind == ItemKind::Total) {
        Accumulator a;
        a.kind = item.total;
        a.reset = item.reset;
        a.group = item.resetGroup;
        m_accumulators.push_back(a);
        // An index and not a pointer, because m_accumulators still grows while later bands are
        // prepared.
        ir.accumulator = static_cast<int>(m_accumulators.size() - 1);
        ir.decimals = ir.value ? ir.value->decimals() : -1;
      }
    }
    // Lets run() use the band's fixed height for a detail row without evaluating its items when
    // nothing can grow.
    if (item.stretch && item.kind == ItemKind::Field) run->stretches = true;
    run->items.push_back(std::move(ir));
  }
  out = std::move(run);
  return Status::ok();
}

// Passes on the first failure and sets the flag, so an expression that fails on a thousand rows
// gives one message. The run itself goes on.
void Layouter::report(bool& broken, const std::string& what, const std::string& exprText, const Status& s) {
  if (broken) return;
  broken = true;
  if (m_in.onError) m_in.onError("Error in the report's " + what + " \"" + exprText + "\": " + s.message());
}

// No condition means true. A failing one counts as false from then on, so what it guards is not
// printed.
bool Layouter::condition(std::optional<CompiledExpression>& c, bool& broken, const std::string& what) {
  if (!c) return true;
  if (broken) return false;
  Status error;
  const int r = c->testCondition(m_ctx, error);
  if (r < 0) {
    report(broken, what, c->text(), error);
    return false;
  }
  return r == 1;
}

double Layouter::evaluate(BandRun& band) {
  double height = band.band->height;
  for (ItemRun& ir : band.items) {
    const Item& item = *ir.item;
    ir.lines.clear();
    ir.shown = condition(ir.when, ir.broken, "print-when condition");
    if (!ir.shown) continue;
    std::string s;
    switch (item.kind) {
      case ItemKind::Label: s = item.text; break;
      case ItemKind::Field:
        if (ir.value && !ir.broken) {
          auto v = ir.value->evaluate(m_ctx);
          if (v)
            s = valueText(*v);
          else
            report(ir.broken, "field", item.expression, v.status());
        }
        break;
      case ItemKind::Total: {
        if (ir.broken) break;  // its rows are not all in it
        const Accumulator& a = m_accumulators[ir.accumulator];
        const double v = a.value();
        if (!item.format.empty())
          s = formatMask(v, item.format);
        else if (item.total == TotalKind::Count)
          s = formatNumber(v, 20, 0);
        else if (ir.decimals >= 0)
          s = formatNumber(v, 40, item.total == TotalKind::Average ? std::max(ir.decimals, 2) : ir.decimals);
        else
          s = formatShortest(v);
        s = std::string(text::trimLeft(s));
        break;
      }
      default: continue;
    }
    const FontSpec& font = m_pages.fonts[ir.font];
    const double lh = m_measurer.lineHeight(font);
    // Only what fits is laid out: the lines of a frame, or of the page.
    auto linesIn = [lh](double h) {
      return static_cast<std::size_t>(std::max(1.0, std::floor(h / std::max(lh, 1e-9) + 1e-9)));
    };
    const std::size_t pageLines = linesIn(m_bottom - m_top - item.y);
    const double toPageEdge = m_pages.width - m_left - item.x;
    if (item.width <= 0) {
      // No width set: the text as it is, on its lines, as far as the page reaches.
      ir.lines = cutLinesTo(s, toPageEdge, pageLines, font, m_measurer);
    } else if (item.kind == ItemKind::Field && item.stretch) {
      ir.lines = wrapText(s, item.width, font, m_measurer, pageLines);
      const double need = item.y + static_cast<double>(ir.lines.size()) * lh;
      height = std::max(height, need + (band.band->height - item.y - item.height > 0
                                            ? band.band->height - item.y - item.height
                                            : 0));
    } else if (item.kind == ItemKind::Field) {
      // A field that does not stretch: its frame's lines, wrapped to its width.
      ir.lines = wrapText(s, item.width, font, m_measurer, linesIn(item.height));
    } else if (s.find('\n') != std::string::npos) {
      ir.lines = cutLinesTo(s, toPageEdge, pageLines, font, m_measurer);
    } else {
      // One line, cut to the item's width.
      if (m_measurer.textWidth(s, font) > item.width + 1e-9) s = wrapText(s, item.width, font, m_measurer, 1).front();
      ir.lines.push_back(std::move(s));
    }
  }
  return height;
}

void Layouter::emit(BandRun& band, double height) {
  Page& page = m_pages.pages.back();
  const std::size_t before = page.elements.size();
  for (ItemRun& ir : band.items) {
    const Item& item = *ir.item;
    if (!ir.shown) continue;
    PageElement e;
    e.x = m_left + item.x;
    e.y = m_y + item.y;
    e.width = item.width;
    e.height = item.height;
    e.penWidth = item.penWidth;
    e.font = ir.font;
    e.align = item.align;
    switch (item.kind) {
      case ItemKind::Line: e.kind = PageElement::Kind::Line; break;
      case ItemKind::Rectangle: e.kind = PageElement::Kind::Rectangle; break;
      case ItemKind::Picture:
        e.kind = PageElement::Kind::Image;
        e.text = item.text;
        (void)picture(item.text);
        break;
      default: {
        const double lh = m_measurer.lineHeight(m_pages.fonts[ir.font]);
        e.kind = PageElement::Kind::Text;
        e.height = std::max(item.height, lh);
        for (std::string& line : ir.lines) {
          if (!line.empty()) {
            e.text = std::move(line);
            page.elements.push_back(e);
          }
          e.y += lh;
        }
        continue;
      }
    }
    page.elements.push_back(std::move(e));
  }
  m_y += height;
  m_atPageStart = false;
  m_elements += page.elements.size() - before;
  if (m_elements > m_options.maxElements && m_stop.isOk())
    m_stop = Status::error(ErrorCode::InvalidArgument,
                           fmt::format("The report would print more than {} items on its pages; it was stopped.",
                                       m_options.maxElements));
}

std::shared_ptr<const std::string> Layouter::picture(const std::string& file) {
  auto it = m_pictures.find(file);
  if (it != m_pictures.end()) return it->second;
  std::shared_ptr<const std::string> bytes;
  auto read = os::readRegularFile(file, kMaxPictureBytes);
  if (read) {
    bytes = std::make_shared<const std::string>(std::move(read).value());
  } else if (m_in.onError) {
    // Once per file: it prints as an empty frame wherever it is placed.
    m_in.onError("The report's picture cannot be printed. " + read.status().message());
  }
  m_pictures.emplace(file, bytes);
  if (bytes) m_pages.pictures.emplace(file, bytes);
  return bytes;
}

void Layouter::place(BandRun* band, bool mayBreak) {
  if (!band || !m_stop.isOk()) return;
  if (!condition(band->when, band->broken, "print-when condition")) return;
  double height = evaluate(*band);
  if (mayBreak && !m_inPageStart && !m_atPageStart && m_y + height > m_bottom + 1e-9) {
    newPage();
    height = evaluate(*band);
  }
  emit(*band, height);
}

// The number is the count of pages so far: 0 before the first page, and the new page's own number
// once startPage() has added it.
Status Layouter::setPageNumber() {
  return m_vars->assign("_PAGENO", Value::number(static_cast<double>(m_pages.pages.size()), NumericKind::Float, 5, 0));
}

void Layouter::startPage() {
  if (m_pages.pages.size() >= m_options.maxPages && m_stop.isOk())
    m_stop = Status::error(ErrorCode::InvalidArgument,
                           fmt::format("The report would print more than {} pages; it was stopped.",
                                       m_options.maxPages));
  m_pages.pages.emplace_back();
  (void)setPageNumber();
  resetAccumulators(ResetScope::Page, -1);
  m_y = m_top;
  m_atPageStart = true;
  m_inPageStart = true;
  if (!m_options.heading.empty()) {
    PageElement e;
    e.kind = PageElement::Kind::Text;
    e.align = Align::Center;
    e.font = fontIndex(FontSpec{});
    e.x = m_left;
    e.y = m_y;
    e.width = m_width;
    e.height = m_measurer.lineHeight(FontSpec{});
    e.text = m_options.heading;
    m_pages.pages.back().elements.push_back(e);
    m_y += e.height;
  }
  if (m_pages.pages.size() == 1) place(m_title.get(), false);
  place(m_pageHeader.get(), false);
  for (int g = 0; g < m_openGroups; ++g)
    if (m_def.groups[g].reprintHeader) place(m_groupHeaders[g].get(), false);
  m_inPageStart = false;
  m_atPageStart = true;
}

void Layouter::finishPage() {
  if (!m_pageFooter) return;
  // The footer prints at m_bottom, below the area for the other bands, whatever height they
  // reached. The position is put back afterwards.
  const double y = m_y;
  m_y = m_bottom;
  place(m_pageFooter.get(), false);
  m_y = y;
}

// The footer must come first: startPage() advances the page number and clears the page totals that
// the footer prints.
void Layouter::newPage() {
  finishPage();
  startPage();
}

// Report scope resets everything, Page scope what is bound to the page, and Group scope what
// belongs to the given group or to one inside it, or names no group. The group argument matters
// for Group scope alone.
void Layouter::resetAccumulators(ResetScope scope, int group) {
  for (Accumulator& a : m_accumulators) {
    if (scope == ResetScope::Report || (scope == ResetScope::Page ? a.reset == ResetScope::Page
                                                                  : a.resetsAtGroup(group)))
      a.clear();
  }
  for (VariableRun& v : m_variables) {
    const Variable& var = *v.variable;
    const bool resets = scope == ResetScope::Report ||
                        (scope == ResetScope::Page ? var.reset == ResetScope::Page
                                                   : var.reset == ResetScope::Group &&
                                                         (var.resetGroup < 0 || var.resetGroup >= group));
    if (!resets) continue;
    if (v.accumulator >= 0) m_accumulators[v.accumulator].clear();
    // A variable starts at 0 unless its initial expression gives a value. That expression reads
    // the current record, which at a group's end is still the group's last row.
    Value start = Value::number(0);
    if (v.initial && !v.broken) {
      auto r = v.initial->evaluate(m_ctx);
      if (r)
        start = std::move(r).value();
      else
        report(v.broken, "variable " + var.name, var.initial, r.status());
    }
    (void)m_vars->assign(var.name, std::move(start));
  }
}

// Adds the current row to the totals and variables. It must run once for each row, before the
// detail band is placed, so that a running total printed in the row includes that row. Variables
// are updated in their defined order, so one can use those before it with their new values.
void Layouter::accumulate() {
  for (ItemRun* t : m_totals) {
    if (!t->value || t->broken) continue;
    auto v = t->value->evaluate(m_ctx);
    if (!v) {
      report(t->broken, "total", t->item->expression, v.status());
      continue;
    }
    Accumulator& a = m_accumulators[t->accumulator];
    // A null is left out altogether, from the count and the average as well.
    if (v->isNull()) continue;
    if (v->type() == ValueType::Numeric)
      a.add(v->num());
    else if (a.kind == TotalKind::Count)
      a.add(0);
    else
      report(t->broken, "total", t->item->expression,
             Status::error(ErrorCode::Type, "Operator/operand type mismatch."));
  }
  for (VariableRun& vr : m_variables) {
    if (!vr.value || vr.broken) continue;
    auto v = vr.value->evaluate(m_ctx);
    if (!v) {
      report(vr.broken, "variable " + vr.variable->name, vr.variable->expression, v.status());
      continue;
    }
    // A variable that is not totalled keeps the value of the latest row, whatever its type.
    if (vr.accumulator < 0) {
      (void)m_vars->assign(vr.variable->name, std::move(v).value());
      continue;
    }
    // Values that are neither numbers nor countable are passed over without a message, and the
    // variable still gets the result so far.
    Accumulator& a = m_accumulators[vr.accumulator];
    if (v->type() == ValueType::Numeric)
      a.add(v->num());
    else if (a.kind == TotalKind::Count && !v->isNull())
      a.add(0);
    (void)m_vars->assign(vr.variable->name, Value::number(a.value()));
  }
}

// Enters a level of the variable store for the run and leaves it after.
class VariableLevel {
 public:
  explicit VariableLevel(expr::MemoryVariables& vars) : m_vars(vars) { m_vars.pushLevel(); }
  ~VariableLevel() { m_vars.popLevel(); }

 private:
  expr::MemoryVariables& m_vars;
};

Result<PageList> Layouter::run() {
  table::WorkAreaSet* areas = m_in.areas;
  if (!areas) return Status::error(ErrorCode::InvalidArgument, "No table is open for the report.");
  table::Table* table = areas->table(m_in.area);
  if (!table) return Status::error(ErrorCode::NotFound, "No table is open in the work area of the report.");
  // Bare names are the report's table's fields first.
  const int previousArea = areas->currentArea();
  const int area = m_in.area ? m_in.area : previousArea;
  if (area != previousArea) (void)areas->selectArea(area);
  struct Restore {
    table::WorkAreaSet* areas;
    int area;
    ~Restore() {
      if (areas->currentArea() != area) (void)areas->selectArea(area);
    }
  } restoreArea{areas, previousArea};

  expr::MemoryVariables own;
  m_vars = m_in.variables ? m_in.variables : &own;
  VariableLevel level(*m_vars);
  m_ctx = expr::EvalContext{areas, m_vars, m_in.functions};
  if (Status s = m_vars->declarePrivate("_PAGENO"); !s) return s;
  (void)setPageNumber();
  for (const Variable& v : m_def.variables) {
    if (Status s = m_vars->declarePrivate(v.name); !s)
      return Status::error(s.code(), "The report's variable name \"" + v.name + "\" is not valid.");
    (void)m_vars->assign(v.name, Value::number(0));
  }

  // Every expression, before the first page.
  PageSetup page = m_def.page;
  m_pages.width = page.landscape ? page.height : page.width;
  m_pages.height = page.landscape ? page.width : page.height;
  m_pages.landscape = page.landscape;
  m_pages.ejectFirst = !m_options.noEject;
  (void)fontIndex(FontSpec{});
  std::optional<CompiledExpression> forExpr, whileExpr;
  if (Status s = compile(m_options.forExpr, "FOR condition", forExpr); !s) return s;
  if (Status s = compile(m_options.whileExpr, "WHILE condition", whileExpr); !s) return s;
  m_variables.resize(m_def.variables.size());
  for (std::size_t i = 0; i < m_def.variables.size(); ++i) {
    VariableRun& vr = m_variables[i];
    const Variable& v = m_def.variables[i];
    vr.variable = &v;
    if (Status s = compile(v.expression, "variable " + v.name, vr.value); !s) return s;
    if (Status s = compile(v.initial, "variable " + v.name, vr.initial); !s) return s;
    if (v.totalled) {
      Accumulator a;
      a.kind = v.total;
      a.reset = v.reset;
      a.group = v.resetGroup;
      m_accumulators.push_back(a);
      vr.accumulator = static_cast<int>(m_accumulators.size() - 1);
    }
  }
  const int groups = static_cast<int>(m_def.groups.size());
  m_groupExprs.resize(groups);
  m_groupBroken.assign(groups, false);
  m_groupHeaders.resize(groups);
  m_groupFooters.resize(groups);
  for (int g = 0; g < groups; ++g) {
    if (Status s = compile(m_def.groups[g].expression, "group", m_groupExprs[g]); !s) return s;
    if (Status s = prepareBand(m_def.band(BandKind::GroupHeader, g), m_groupHeaders[g]); !s) return s;
    if (Status s = prepareBand(m_def.band(BandKind::GroupFooter, g), m_groupFooters[g]); !s) return s;
  }
  if (Status s = prepareBand(m_def.band(BandKind::Title), m_title); !s) return s;
  if (Status s = prepareBand(m_def.band(BandKind::PageHeader), m_pageHeader); !s) return s;
  if (Status s = prepareBand(m_def.band(BandKind::Detail), m_detail); !s) return s;
  if (Status s = prepareBand(m_def.band(BandKind::PageFooter), m_pageFooter); !s) return s;
  if (Status s = prepareBand(m_def.band(BandKind::Summary), m_summary); !s) return s;
  for (auto* b : {&m_title, &m_pageHeader, &m_detail, &m_pageFooter, &m_summary})
    if (*b)
      for (ItemRun& ir : (*b)->items)
        if (ir.accumulator >= 0) m_totals.push_back(&ir);
  for (auto* list : {&m_groupHeaders, &m_groupFooters})
    for (auto& b : *list)
      if (b)
        for (ItemRun& ir : b->items)
          if (ir.accumulator >= 0) m_totals.push_back(&ir);

  // The rows, in the area's order, within the scope.
  // The record pointer goes back where it was however the run ends (or,
  // asked to, where the scope ended when the run ends well).
  struct RestoreRecord {
    table::Table* table;
    bool wasEof;
    table::RecordNumber wasAt;
    ~RestoreRecord() {
      if (wasEof) {
        (void)table->goBottom();
        if (!table->eof()) (void)table->skip(1);
      } else {
        (void)table->goTo(wasAt);
      }
    }
  } restoreRecord{table, table->eof(), table->recno()};
  table::Scope scope;
  switch (m_options.scope) {
    case LayoutOptions::Scope::All: scope.kind = table::Scope::Kind::All; break;
    case LayoutOptions::Scope::Next: scope.kind = table::Scope::Kind::Next; break;
    case LayoutOptions::Scope::Record: scope.kind = table::Scope::Kind::Record; break;
    case LayoutOptions::Scope::Rest: scope.kind = table::Scope::Kind::Rest; break;
  }
  scope.count = static_cast<std::uint64_t>(std::max<long long>(m_options.scopeCount, 0));
  scope.forCondition = forExpr ? &*forExpr : nullptr;
  scope.whileCondition = whileExpr ? &*whileExpr : nullptr;
  std::vector<table::RecordNumber> rows;
  auto collected = table->forEach(scope, m_ctx, [&](table::RecordNumber rec) {
    rows.push_back(rec);
    return Status::ok();
  });
  if (!collected) return collected.status();
  const bool endEof = table->eof();
  const table::RecordNumber endAt = table->recno();

  m_left = page.marginLeft;
  m_top = page.marginTop;
  m_width = m_pages.width - page.marginLeft - page.marginRight;
  m_bottom = m_pages.height - page.marginBottom - (m_pageFooter ? m_pageFooter->band->height : 0);

  resetAccumulators(ResetScope::Report, -1);
  startPage();

  std::vector<std::string> keys(groups), previous(groups);
  Status moved;
  for (std::size_t i = 0; i < rows.size() && m_stop.isOk(); ++i) {
    if (moved = table->goTo(rows[i]); !moved) break;
    int level = groups;
    for (int g = 0; g < groups; ++g) {
      if (!m_groupExprs[g] || m_groupBroken[g]) {
        keys[g].clear();
        continue;
      }
      auto v = m_groupExprs[g]->evaluate(m_ctx);
      if (v) {
        keys[g] = groupKey(*v);
      } else {
        bool broken = false;
        report(broken, "group", m_def.groups[g].expression, v.status());
        m_groupBroken[g] = true;
        keys[g].clear();
      }
    }
    if (i == 0) {
      level = 0;
    } else {
      for (int g = 0; g < groups; ++g)
        if (keys[g] != previous[g]) {
          level = g;
          break;
        }
    }
    if (level < groups) {
      if (i > 0) {
        // The ending groups' footers read the last row of the group.
        if (moved = table->goTo(rows[i - 1]); !moved) break;
        for (int g = groups - 1; g >= level; --g) {
          place(m_groupFooters[g].get());
          resetAccumulators(ResetScope::Group, g);
        }
        if (moved = table->goTo(rows[i]); !moved) break;
      }
      m_openGroups = level;
      for (int g = level; g < groups; ++g) {
        if (m_def.groups[g].newPage && i > 0 && !m_atPageStart) newPage();
        place(m_groupHeaders[g].get());
        m_openGroups = g + 1;
      }
    }
    previous.swap(keys);
    if (m_detail && !m_options.summary) {
      // Room for the row first, so that a page's totals hold only its own rows.
      if (!m_atPageStart && condition(m_detail->when, m_detail->broken, "print-when condition")) {
        const double height = m_detail->stretches ? evaluate(*m_detail) : m_detail->band->height;
        if (m_y + height > m_bottom + 1e-9) newPage();
      }
      accumulate();
      place(m_detail.get());
    } else {
      accumulate();
    }
  }
  if (!moved) return moved;
  if (!rows.empty()) {
    for (int g = groups - 1; g >= 0; --g) place(m_groupFooters[g].get());
  }
  m_openGroups = 0;
  place(m_summary.get());
  finishPage();
  if (!m_stop) return m_stop;
  if (m_options.leaveAtScopeEnd) {
    restoreRecord.wasEof = endEof;
    restoreRecord.wasAt = endAt;
  }
  return std::move(m_pages);
}

}  // namespace

Result<PageList> layoutReport(const ReportDefinition& report, const LayoutInput& input, TextMeasurer& measurer,
                              const LayoutOptions& options) {
  try {
    Layouter layouter(report, input, measurer, options);
    return layouter.run();
  } catch (const std::bad_alloc&) {
    // A report larger than the memory: the run stops, the program goes on.
    return insufficientMemory();
  }
}

Result<std::string> pagesAsTextWithin(const PageList& pages, std::size_t maxBytes, double charWidth,
                                      double lineHeight) {
  const Status tooLarge = Status::error(
      ErrorCode::InvalidArgument,
      fmt::format("The report's text output would pass {} MB; it was stopped.", maxBytes / (1024 * 1024)));
  std::string out;
  bool first = true;
  for (const Page& page : pages.pages) {
    if (!first || pages.ejectFirst) out += '\f';
    first = false;
    // Rows of cells, each cell one character; `cells` counts them against
    // what the output may still hold.
    std::size_t cellsLeft = maxBytes > out.size() ? maxBytes - out.size() : 0;
    std::map<int, std::vector<std::string_view>> grid;  // views of the elements' texts and of `dashes`
    std::deque<std::string> dashes;
    bool over = false;
    auto put = [&](int row, int col, std::string_view s, bool overwrite) {
      if (row < 0 || over) return;
      std::vector<std::string_view>& cells = grid[row];
      std::size_t pos = 0;
      for (int c = std::max(col, 0); pos < s.size(); ++c) {
        const std::size_t start = pos;
        (void)text::next(s, pos);
        if (c < col) continue;
        if (cells.size() <= static_cast<std::size_t>(c)) {
          const std::size_t more = static_cast<std::size_t>(c) + 1 - cells.size();
          if (more > cellsLeft) {
            over = true;
            return;
          }
          cellsLeft -= more;
          cells.resize(static_cast<std::size_t>(c) + 1, " ");
        }
        if (overwrite || cells[c] == " ") cells[c] = s.substr(start, pos - start);
      }
    };
    // Rows: each distinct height on the page gets its own, in order, with
    // blank rows where the page leaves a gap of whole lines between them.
    std::map<long, int> rowOf;
    for (const PageElement& e : page.elements)
      if (e.kind == PageElement::Kind::Text || e.kind == PageElement::Kind::Line) rowOf[std::lround(e.y * 2)] = 0;
    {
      long long row = 0;
      double last = 0;
      bool firstRow = true;
      for (auto& [half, r] : rowOf) {
        const double y = half / 2.0;
        const double step = firstRow ? std::round(y / lineHeight) : std::max(1.0, std::round((y - last) / lineHeight));
        row = firstRow ? static_cast<long long>(std::clamp(step, -1e12, 1e12))
                       : row + static_cast<long long>(std::min(step, 1e12));
        // Every row before it is a line of the output.
        if (row > static_cast<long long>(std::min<std::size_t>(maxBytes, 1u << 30))) return tooLarge;
        r = row < -1 ? -1 : static_cast<int>(row);
        last = y;
        firstRow = false;
      }
    }
    for (const PageElement& e : page.elements) {
      const auto found = rowOf.find(std::lround(e.y * 2));
      if (found == rowOf.end()) continue;
      const int row = found->second;
      if (e.kind == PageElement::Kind::Text) {
        const double w = static_cast<double>(text::length(e.text)) * charWidth;
        double x = e.x;
        if (e.align == Align::Right) x = e.x + e.width - w;
        if (e.align == Align::Center) x = e.x + (e.width - w) / 2;
        const double col = std::round(x / charWidth);
        if (col > static_cast<double>(cellsLeft)) return tooLarge;
        put(row, static_cast<int>(std::max(col, -1e9)), e.text, true);
      } else if (e.kind == PageElement::Kind::Line && std::abs(e.height) < 1e-9 && e.width > 0) {
        const double from = std::round(e.x / charWidth);
        const double to = std::round((e.x + e.width) / charWidth);
        if (to > static_cast<double>(cellsLeft)) return tooLarge;
        if (to > from && from > -1e9)
          put(row, static_cast<int>(from), dashes.emplace_back(static_cast<std::size_t>(to - from), '-'), false);
      }
      if (over) return tooLarge;
    }
    int next = 0;
    for (auto& [row, cells] : grid) {
      if (static_cast<std::size_t>(row - next) > maxBytes - std::min(maxBytes, out.size())) return tooLarge;
      out.append(static_cast<std::size_t>(row - next), '\n');
      std::size_t used = cells.size();
      while (used > 0 && cells[used - 1] == " ") --used;
      for (std::size_t i = 0; i < used; ++i) out += cells[i];
      out += '\n';
      next = row + 1;
      if (out.size() > maxBytes) return tooLarge;
    }
  }
  if (out.size() > maxBytes) return tooLarge;
  return out;
}

std::string pagesAsText(const PageList& pages, double charWidth, double lineHeight) {
  auto text = pagesAsTextWithin(pages, std::numeric_limits<std::size_t>::max() / 2, charWidth, lineHeight);
  return text ? std::move(text).value() : std::string();
}

Status writeTextFile(const PageList& pages, const std::string& path, double charWidth, double lineHeight,
                     std::size_t maxBytes) {
  try {
    auto text = pagesAsTextWithin(pages, maxBytes, charWidth, lineHeight);
    if (!text) return text.status();
    return os::writeFileAtomically(path, *text);
  } catch (const std::bad_alloc&) {
    return insufficientMemory();
  }
}

}  // namespace tabula::report
