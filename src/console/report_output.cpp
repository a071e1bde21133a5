#include "console/report_output.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "console/qt/report_output_qt.h"
#include "shell/desktop.h"
#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/report/definition.h"
#include "tabula/report/layout.h"
#include "tabula/report/paint/paint.h"
#include "tabula/report/report_form.h"
#include "tabula/table/work_areas.h"

namespace console {

namespace tr = tabula::report;
using tabula::ErrorCode;
using tabula::Status;

namespace {

// Not owned here: whoever installs an implementation must keep it alive while runs can use it.
// Null means that preview and printing are refused.
ReportPrinting* gPrinting = nullptr;

// Under SET SAFETY ON an output file that is there is replaced only when the
// user says so; with no desktop to ask, it is kept and the run refused.
// False: leave the file as it is and write nothing (the user's choice, no error).
tabula::Result<bool> mayReplace(const std::string& file) {
  // With ec, exists reports a failed check as false instead of throwing. SAFETY is tested first,
  // so with it OFF the disk is not asked at all.
  std::error_code ec;
  if (!tabula::Environment::current().safety || !std::filesystem::exists(file, ec)) return true;
  if (!shell::Desktop::currentOrNull())
    return Status::error(ErrorCode::Exists, "The file " + file + " already exists.");
  // Any answer other than Yes counts as a refusal.
  return shell::messageBox("Run Report", file + " already exists, overwrite it?", shell::MessageIcon::Question,
                           shell::MessageButtons::YesNo, 2) == shell::MessageAnswer::Yes;
}

// The cheap refusals and the overwrite question come before the layout, so a run that cannot
// deliver its output never walks the records. variables may be null, as it is for runReportOver.
Status runOver(const tr::ReportDefinition& report, tabula::table::WorkAreaSet& areas, int area,
               tabula::expr::MemoryVariables* variables, const tr::LayoutOptions& options,
               const ReportDestination& destination, const ReportErrorHook& onError) {
  using Kind = ReportDestination::Kind;
  ReportPrinting* printing = gPrinting;
  if ((destination.kind == Kind::Preview || destination.kind == Kind::Printer) && !printing)
    return Status::error(ErrorCode::Unsupported, "The report cannot be shown or printed here.");
  if (destination.kind == Kind::Printer && printing->printers().empty())
    return Status::error(ErrorCode::NotFound, kNoPrinterMessage);
  if (destination.kind == Kind::Pdf || destination.kind == Kind::Text) {
    // Two different outcomes: an empty Result is an error to pass on, a Result holding false is
    // the user's No and ends this output with OK.
    auto replace = mayReplace(destination.file);
    if (!replace) return replace.status();
    if (!*replace) return Status::ok();
  }
  // The text output lays out on its character grid; everything else by the fonts.
  tr::FixedPitchMeasurer fixed;
  // Declared at function level because measurer may point into it until layoutReport has returned.
  std::unique_ptr<tr::paint::FontMeasurer> fonts;
  tr::TextMeasurer* measurer = &fixed;
  if (destination.kind == Kind::Preview || destination.kind == Kind::Printer) {
    measurer = &printing->measurer();
  } else if (destination.kind == Kind::Pdf) {
    // A PDF uses the installed measurer when there is one, so it breaks lines as the preview does;
    // otherwise a FontMeasurer made for this run stands in.
    if (printing) {
      measurer = &printing->measurer();
    } else {
      fonts = std::make_unique<tr::paint::FontMeasurer>();
      measurer = fonts.get();
    }
  }
  tr::LayoutInput in;
  in.areas = &areas;
  in.area = area;
  in.variables = variables;
  in.onError = onError;
  auto pages = tr::layoutReport(report, in, *measurer, options);
  // An output file is written only after the whole layout has succeeded, so a layout error leaves
  // an existing file untouched.
  if (!pages) return pages.status();
  switch (destination.kind) {
    case Kind::Preview: return printing->preview(*pages);
    case Kind::Printer: return printing->print(*pages, destination.printer, destination.prompt);
    case Kind::Pdf: return tr::paint::writePdf(*pages, destination.file);
    case Kind::Text: return tr::writeTextFile(*pages, destination.file);
  }
  // Reached only if kind holds a value outside the four enumerators.
  return Status::ok();
}

}  // namespace

void setReportPrinting(ReportPrinting* printing) { gPrinting = printing; }
ReportPrinting* reportPrinting() { return gPrinting; }

void registerReportOutput() {
  // An implementation set earlier through setReportPrinting is kept, so calling this again or
  // after a test's own setup replaces nothing.
  if (!gPrinting) gPrinting = &qt::qtReportPrinting();
}

ReportErrorHook errorMessageBoxes(const std::string& caption) {
  // The caption is captured by value since the hook outlives this call. Trailing white space is
  // cut from a copy of the message, so "Bad type\r\n" is shown as "Bad type"; the cast to unsigned
  // char is needed because isspace is undefined for negative values.
  return [caption](const std::string& message) {
    std::string text = message;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    (void)shell::messageBox(caption, text, shell::MessageIcon::Stop);
  };
}

tabula::Status runReport(const tabula::lang::ReportFormRequest& request, const ReportDestination& destination,
                         const ReportErrorHook& onError) {
  auto def = tr::loadReport(tr::reportFormFile(request.file));
  if (!def) return def.status();
  return runOver(*def, tabula::table::defaultWorkAreas(), request.workArea, &tabula::expr::MemoryVariables::current(),
                 tr::reportFormOptions(request), destination, onError);
}

tabula::Status runReportDefinition(const tabula::report::ReportDefinition& report, int workArea,
                                   const ReportDestination& destination, const ReportErrorHook& onError) {
  // The empty braces give default LayoutOptions: there is no request here to supply a scope,
  // conditions or heading.
  return runOver(report, tabula::table::defaultWorkAreas(), workArea, &tabula::expr::MemoryVariables::current(), {},
                 destination, onError);
}

tabula::Status runReportOver(const tabula::report::ReportDefinition& report, tabula::table::WorkAreaSet& areas,
                             int area, const ReportDestination& destination, const ReportErrorHook& onError) {
  // No memory variables are handed to the layout, unlike the two functions above, which pass the
  // session's current ones.
  return runOver(report, areas, area, nullptr, {}, destination, onError);
}

tabula::Status runReportForm(const tabula::lang::ReportFormRequest& request, const ReportErrorHook& onError) {
  // Each output the statement names, in this order; the preview when none.
  std::vector<ReportDestination> outputs;
  using Kind = ReportDestination::Kind;
  if (!request.toFile.empty()) outputs.push_back({Kind::Text, "", false, request.toFile});
  if (!request.toPdf.empty()) outputs.push_back({Kind::Pdf, "", false, request.toPdf});
  if (request.toPrinter) outputs.push_back({Kind::Printer, "", request.prompt, ""});
  // The preview goes to the front although it is tested last: PREVIEW with TO FILE gives Preview,
  // then Text, so the user sees the pages before the file is written.
  if (request.preview || outputs.empty()) outputs.insert(outputs.begin(), {Kind::Preview, "", false, ""});
  // An item's error is told once, however many outputs lay it out.
  auto told = std::make_shared<std::vector<std::string>>();
  // std::function copies what it captures, so the list sits behind a shared_ptr; otherwise each
  // copy of the hook would keep its own list and repeat messages. Equality of the text is the
  // test, so two items failing with the same words are told once.
  ReportErrorHook once = [told, onError](const std::string& message) {
    if (std::find(told->begin(), told->end(), message) != told->end()) return;
    told->push_back(message);
    if (onError) onError(message);
  };
  // The first failure ends the sequence and outputs already made remain. A declined overwrite is
  // OK, so the outputs after it still run.
  for (const ReportDestination& d : outputs)
    if (Status s = runReport(request, d, once); !s) return s;
  return Status::ok();
}

}  // namespace console
