// quillmoss-cli report run: a report definition (or the Quick Report of a
// table) laid out over a table and written as PDF or as text, for cron.
// An output file that is there already is kept and the run refused unless
// --replace is given: there is nobody to ask.

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "cli_registry.h"

#ifdef QM_CLI_HAS_TABULA_REPORT_PAINT
#include "tabula/core/environment.h"
#include "tabula/report/definition.h"
#include "tabula/report/layout.h"
#include "tabula/report/paint/paint.h"
#include "tabula/table/work_areas.h"
#ifdef QM_CLI_HAS_TABULA_CDX
#include "tabula/cdx/compound_index.h"
#endif

namespace {

namespace tr = tabula::report;

// Lays out a report over one table and writes the pages as a PDF or text file. The parsed options
// arrive in this structure, and runReportCommand checks them before it opens anything: one source,
// one output, and no existing output without --replace. It then opens the table read-only in a set
// of work areas of its own, applies order and filter, obtains the definition and runs the layout
// with the measurer that suits the output. Errors reported during the layout are counted and make
// the exit code 1 even when the file was written.
struct RunArgs {
  std::string file;
  bool quick = false;
  std::string table;
  std::string order;
  std::string filter;
  // An empty string means that the option was not given; past the checks in runReportCommand,
  // exactly one of pdf and text is filled.
  std::string pdf;
  std::string text;
  bool replace = false;
};

int fail(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

int runReportCommand(const RunArgs& a) {
  if (a.file.empty() == !a.quick) return fail("Name a report file or --quick, not both.");
  if (a.pdf.empty() == a.text.empty()) return fail("Name one output: --pdf FILE or --text FILE.");
  const std::string& output = a.pdf.empty() ? a.text : a.pdf;
  std::error_code ec;
  if (!a.replace && std::filesystem::exists(output, ec))
    return fail("The file " + output + " already exists; give --replace to replace it.");
#ifdef QM_CLI_HAS_TABULA_CDX
  tabula::cdx::registerCompoundIndex();
#endif
  tabula::table::WorkAreaSet areas;
  tabula::table::OpenOptions o;
  o.readOnly = true;
  auto area = areas.use(a.table, "", o);
  if (!area) return fail(area.status().message());
  tabula::table::Table& t = *areas.table();
  if (!a.order.empty())
    if (auto s = t.setOrder(a.order); !s) return fail(s.message());
  if (!a.filter.empty())
    if (auto s = areas.setFilter(a.filter); !s) return fail("Invalid Set Filter Expression (" + a.filter + ").");
  // The text output lays out on its character grid, the PDF by the fonts;
  // Quick Report's headings are measured as they will be set.
  tr::FixedPitchMeasurer fixed;
  std::optional<tr::paint::FontMeasurer> fonts;
  if (!a.pdf.empty()) {
    if (auto s = tr::paint::ensureGuiApplication(); !s) return fail(s.message());
    fonts.emplace();
  }
  tr::TextMeasurer& measurer = fonts ? static_cast<tr::TextMeasurer&>(*fonts) : fixed;
  tr::ReportDefinition def;
  if (a.quick) {
    def = tr::quickReport(t, &measurer);
  } else {
    auto loaded = tr::loadReport(a.file);
    if (!loaded) return fail(loaded.status().message());
    def = std::move(loaded).value();
  }
  int itemErrors = 0;
  tr::LayoutInput in;
  in.areas = &areas;
  in.onError = [&itemErrors](const std::string& m) {
    ++itemErrors;
    std::cerr << m << "\n";
  };
  if (!a.text.empty()) {
    tr::LayoutOptions options;
    options.noEject = true;
    auto pages = tr::layoutReport(def, in, measurer, options);
    if (!pages) return fail(pages.status().message());
    if (auto s = tr::writeTextFile(*pages, a.text); !s) return fail(s.message());
    return itemErrors ? 1 : 0;
  }
  auto pages = tr::layoutReport(def, in, measurer);
  if (!pages) return fail(pages.status().message());
  if (auto s = tr::paint::writePdf(*pages, a.pdf); !s) return fail(s.message());
  return itemErrors ? 1 : 0;
}

}  // namespace

QM_CLI_COMMANDS(reportCommands) {
  CLI::App& report = cli::group(root, "report", "Reports: lay out a report over a table as PDF or text");
  // Static, since CLI11 fills the members during the parse, after this block has returned.
  static RunArgs run;
  CLI::App* cmd = report.add_subcommand("run", "Run a report definition (.tbr) or the Quick Report over a table");
  // Not marked as required, because --quick can take its place; runReportCommand checks that one
  // of the two was given.
  cmd->add_option("FILE", run.file, "The report definition (.tbr)");
  cmd->add_flag("--quick", run.quick, "The table's fields in columns, as the designer's Quick Report");
  cmd->add_option("--table", run.table, "The table the report runs over")->required();
  cmd->add_option("--order", run.order, "The index tag that orders the rows");
  cmd->add_option("--filter", run.filter, "Only the rows for which this expression is true");
  cmd->add_option("--pdf", run.pdf, "Write the pages as a PDF file");
  cmd->add_option("--text", run.text, "Write the pages as plain text");
  cmd->add_flag("--replace", run.replace, "Replace the output file if it is there already");
  cmd->callback([] { cli::setExitCode(runReportCommand(run)); });
}

#endif
