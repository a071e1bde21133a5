#include "tabula/report/paint/report_form_run.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "tabula/core/environment.h"
#include "tabula/report/definition.h"
#include "tabula/report/layout.h"
#include "tabula/report/paint/paint.h"
#include "tabula/report/report_form.h"

namespace tabula::report::paint {

namespace {

// The headless answer to SAFETY's question is no, as for every other file
// the run would write over.
Status mayWrite(const std::string& file) {
  std::error_code ec;
  if (!Environment::current().safety || !std::filesystem::exists(file, ec)) return Status::ok();
  return Status::error(ErrorCode::Cancelled,
                       std::filesystem::path(file).filename().string() + " was not overwritten.", 1);
}

}  // namespace

Status runReportFormHeadless(const lang::ReportFormRequest& request, const ReportFormRun& run) {
  if (request.preview || request.toPrinter)
    return Status::error(ErrorCode::Unsupported, "The report cannot be shown or printed here.", 1999);
  const bool toConsole = request.toFile.empty() && request.toPdf.empty();
  if (toConsole && (request.noConsole || !run.output)) return Status::ok();
  for (const std::string* f : {&request.toFile, &request.toPdf})
    if (!f->empty())
      if (Status s = mayWrite(*f); !s) return s;
  auto def = loadReport(reportFormFile(request.file));
  if (!def) return def.status();
  // An item's error is told once, however many outputs lay it out.
  auto told = std::make_shared<std::vector<std::string>>();
  LayoutInput in;
  in.areas = run.areas;
  in.area = request.workArea;
  in.variables = run.variables;
  in.onError = [told, &run](const std::string& message) {
    if (std::find(told->begin(), told->end(), message) != told->end()) return;
    told->push_back(message);
    if (run.onError) run.onError(message);
  };
  const LayoutOptions options = reportFormOptions(request);
  if (!request.toFile.empty() || toConsole) {
    FixedPitchMeasurer fixed;
    auto pages = layoutReport(*def, in, fixed, options);
    if (!pages) return pages.status();
    if (!request.toFile.empty()) {
      if (Status s = writeTextFile(*pages, request.toFile); !s) return s;
    } else {
      auto text = pagesAsTextWithin(*pages, kMaxTextOutputBytes);
      if (!text) return text.status();
      // The console has no sheet to eject.
      std::string_view shown = *text;
      if (!shown.empty() && shown.front() == '\f') shown.remove_prefix(1);
      run.output(shown);
    }
  }
  if (!request.toPdf.empty()) {
    if (Status s = ensureGuiApplication(); !s) return s;
    FontMeasurer fonts;
    auto pages = layoutReport(*def, in, fonts, options);
    if (!pages) return pages.status();
    if (Status s = writePdf(*pages, request.toPdf); !s) return s;
  }
  return Status::ok();
}

}  // namespace tabula::report::paint
