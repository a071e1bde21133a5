// Report benchmarks on a 100,000-row table, beside a bare loop that reads
// the same rows' fields as text:
//   bare loop     every row's record read and its four fields copied out as text
//   text layout   the columnar report laid out with the fixed-pitch measurer
//                 and turned into plain text pages
//   font layout   the layout alone with the fonts' measurer
//   pdf           the same report measured by its fonts, laid out and
//                 written as PDF (Qt's offscreen platform)
// and long texts, at growing sizes, beside a bare loop over their characters:
//   long field    one row whose stretching field is N characters without a
//                 blank, laid out by the fonts and written as PDF
//   long words    the same with N characters of words, laid out on the
//                 character grid and written as text
//   long label    a label of N characters without a width, as text
//   wrap          the line breaking alone of N characters without a blank
//                 into lines of 400 points by the fonts, every line kept
// Their times grow with N (linear line breaking), not with N squared.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tabula/core/format.h"
#include "tabula/report/definition.h"
#include "tabula/report/layout.h"
#include "tabula/report/paint/paint.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace tabula;
using namespace tabula::table;
namespace tr = tabula::report;

// Times reading and reporting one generated table in four ways, so that layout and PDF costs can
// be set against plain record reads. The table is written once, on first use, and every benchmark
// then opens it read-only through its own Opened, which also builds the report definition. That
// setup stands before the timed loops. The two benchmarks that measure with fonts first make sure
// a GUI application exists. A failed step aborts the process, so no figure comes from partial
// work.
const int kRows = [] {
  const char* e = std::getenv("QM_BENCH_ROWS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 100000;
}();

std::string dir() {
  static std::string d = [] {
    // The process id in the name keeps runs that overlap in separate directories.
    auto p = std::filesystem::temp_directory_path() / ("qm_bench_report_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return d;
}

const char* kCities[] = {"Oslo", "Bergen", "Tromso", "Stavanger", "Bodo"};

const std::string& table100k() {
  static std::string path = [] {
    std::string p = dir() + "/rows.dbf";
    auto t = Table::create(p, {makeField("ID", FieldType::Integer), makeField("NAME", FieldType::Character, 20),
                               makeField("CITY", FieldType::Character, 10),
                               makeField("AMOUNT", FieldType::Numeric, 10, 2)},
                           CreateOptions{.replace = true});
    if (!t) std::abort();
    // Values depend on i alone, so every run gets the same table: row 1 is "Customer 1", Bergen,
    // 37.25 and row 5 is Oslo, 185.25. AMOUNT stays between 0.25 and 999.25.
    for (int i = 1; i <= kRows; ++i)
      if (!(*t)->appendRow({Value::integer(i), Value::character("Customer " + std::to_string(i)),
                            Value::character(kCities[i % 5]), Value::number((i * 37) % 1000 + 0.25)}))
        std::abort();
    // The file is closed before its path is handed out, since each Opened opens it again by path.
    if (!(*t)->close()) std::abort();
    return p;
  }();
  return path;
}

struct Opened {
  WorkAreaSet areas;
  tr::ReportDefinition def;
  Opened() {
    OpenOptions o;
    o.readOnly = true;
    if (!areas.use(table100k(), "", o)) std::abort();
    def = tr::quickReport(*areas.table());
    tr::Item sum;
    sum.kind = tr::ItemKind::Total;
    sum.expression = "AMOUNT";
    sum.width = 100;
    sum.height = 14;
    sum.align = tr::Align::Right;
    // Adds a total of AMOUNT to the generated report, so each layout also has an aggregate to work
    // out.
    def.bands.push_back({tr::BandKind::Summary, -1, 20, "", {sum}});
  }
};

void BM_BareLoop(benchmark::State& state) {
  Opened o;
  Table& t = *o.areas.table();
  for (auto _ : state) {
    std::size_t bytes = 0;
    std::string text;
    // Record numbers start at 1, so the bound is inclusive.
    for (RecordNumber r = 1; r <= t.recordCount(); ++r) {
      auto rec = t.record(r);
      if (!rec) std::abort();
      for (const Field& f : t.fields()) {
        // Reusing one string lets its buffer serve all fields instead of allocating for each.
        text.assign(rec->substr(f.offset, f.width));
        bytes += text.size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["rows"] = kRows;
}

void BM_TextLayout(benchmark::State& state) {
  Opened o;
  std::size_t pages = 0;
  for (auto _ : state) {
    tr::FixedPitchMeasurer m;
    tr::LayoutInput in;
    // The input only points at the work areas, so o must outlive the layout call.
    in.areas = &o.areas;
    auto list = tr::layoutReport(o.def, in, m);
    if (!list) std::abort();
    pages = list->pages.size();
    std::string text = tr::pagesAsText(*list);
    benchmark::DoNotOptimize(text);
  }
  state.counters["pages"] = static_cast<double>(pages);
}

void BM_FontLayout(benchmark::State& state) {
  if (!tr::paint::ensureGuiApplication()) std::abort();
  Opened o;
  for (auto _ : state) {
    tr::paint::FontMeasurer m;
    tr::LayoutInput in;
    in.areas = &o.areas;
    auto list = tr::layoutReport(o.def, in, m);
    if (!list) std::abort();
    benchmark::DoNotOptimize(list->pages.size());
  }
}

void BM_PdfLayoutAndWrite(benchmark::State& state) {
  if (!tr::paint::ensureGuiApplication()) std::abort();
  Opened o;
  std::size_t pages = 0;
  // Each iteration writes to this same path, so the size read after the loop is that of the last
  // PDF.
  const std::string out = dir() + "/rows.pdf";
  for (auto _ : state) {
    tr::paint::FontMeasurer m;
    tr::LayoutInput in;
    in.areas = &o.areas;
    auto list = tr::layoutReport(o.def, in, m);
    if (!list) std::abort();
    pages = list->pages.size();
    if (!tr::paint::writePdf(*list, out)) std::abort();
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["pdf_MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
}

// One row; its detail band holds `item` (whose text is `n` characters).
struct LongText {
  WorkAreaSet areas;
  tr::ReportDefinition def;
  LongText(tr::Item item) {
    auto c = Table::cursor({makeField("ID", FieldType::Integer)});
    if (!c || !(*c)->appendRow({Value::integer(1)})) std::abort();
    if (!areas.adopt(std::move(c).value(), "T")) std::abort();
    def.bands.push_back({tr::BandKind::Detail, -1, 20, "", {std::move(item)}});
  }
};

tr::Item longField(const std::string& expression) {
  tr::Item i;
  i.kind = tr::ItemKind::Field;
  i.expression = expression;
  i.width = 400;
  i.height = 12;
  i.stretch = true;
  return i;
}

void BM_LongTextBareLoop(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    std::size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    benchmark::DoNotOptimize(chars);
  }
}

void BM_LongFieldPdf(benchmark::State& state) {
  if (!tr::paint::ensureGuiApplication()) std::abort();
  LongText o(longField("REPLICATE(\"x\", " + std::to_string(state.range(0)) + ")"));
  const std::string out = dir() + "/long.pdf";
  for (auto _ : state) {
    tr::paint::FontMeasurer m;
    tr::LayoutInput in;
    in.areas = &o.areas;
    auto list = tr::layoutReport(o.def, in, m);
    if (!list) std::abort();
    if (!tr::paint::writePdf(*list, out)) std::abort();
  }
}

void BM_LongWordsText(benchmark::State& state) {
  LongText o(longField("REPLICATE(\"word \", " + std::to_string(state.range(0) / 5) + ")"));
  for (auto _ : state) {
    tr::FixedPitchMeasurer m;
    tr::LayoutInput in;
    in.areas = &o.areas;
    auto list = tr::layoutReport(o.def, in, m);
    if (!list) std::abort();
    benchmark::DoNotOptimize(tr::pagesAsText(*list));
  }
}

void BM_LongLabelText(benchmark::State& state) {
  tr::Item label;
  label.text.assign(static_cast<std::size_t>(state.range(0)), 'x');
  LongText o(label);
  for (auto _ : state) {
    tr::FixedPitchMeasurer m;
    tr::LayoutInput in;
    in.areas = &o.areas;
    auto list = tr::layoutReport(o.def, in, m);
    if (!list) std::abort();
    benchmark::DoNotOptimize(tr::pagesAsText(*list));
  }
}

void BM_WrapFonts(benchmark::State& state) {
  if (!tr::paint::ensureGuiApplication()) std::abort();
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  tr::paint::FontMeasurer m;
  std::size_t lines = 0;
  for (auto _ : state) lines = tr::wrapText(text, 400, tr::FontSpec{}, m).size();
  state.counters["lines"] = static_cast<double>(lines);
}

}  // namespace

BENCHMARK(BM_WrapFonts)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(50000)->Arg(100000)->Arg(200000)->Arg(1000000);
BENCHMARK(BM_LongTextBareLoop)->Unit(benchmark::kMillisecond)->Arg(50000)->Arg(100000)->Arg(200000)->Arg(3000000);
BENCHMARK(BM_LongFieldPdf)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(50000)->Arg(100000)->Arg(200000);
BENCHMARK(BM_LongWordsText)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(1000000)->Arg(3000000)->Arg(16000000);
BENCHMARK(BM_LongLabelText)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(1000000)->Arg(3000000);
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FontLayout)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PdfLayoutAndWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
