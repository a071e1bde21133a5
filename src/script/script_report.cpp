/*
 * Prints a result set by copying it into a table that sits alone in a work-area set local to the
 * call, then passing that set to the installed runner or, without one, to the PDF writer.
 */
#include "script/script_report.h"

#include <filesystem>

#include "script/script_rows.h"
#include "tabula/report/definition.h"
#include "tabula/report/layout.h"
#include "tabula/report/paint/paint.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace script {

namespace {

// A function-local static is built on first use, so a runner may be installed while other static
// objects are still being set up. An empty function means that none is installed.
ScriptReportRunner& installed() {
  static ScriptReportRunner runner;
  return runner;
}

tabula::Status writeHeadless(tabula::table::WorkAreaSet& areas, int area, const std::string& file) {
  auto def = tabula::report::loadReport(file);
  if (!def) return def.status();
  if (auto s = tabula::report::paint::ensureGuiApplication(); !s) return s;
  tabula::report::paint::FontMeasurer measurer;
  tabula::report::LayoutInput in;
  in.areas = &areas;
  in.area = area;
  // An item that fails is told once; the run goes on and the pages are written.
  std::string firstItemError;
  in.onError = [&firstItemError](const std::string& m) {
    if (firstItemError.empty()) firstItemError = m;
  };
  auto pages = tabula::report::layoutReport(*def, in, measurer);
  if (!pages) return pages.status();
  if (auto s = tabula::report::paint::writePdf(*pages, headlessReportPdf(file)); !s) return s;
  // Reported only after the PDF is written, so this error can come back although the file exists.
  if (!firstItemError.empty()) return tabula::Status::error(tabula::ErrorCode::InvalidArgument, firstItemError);
  return tabula::Status::ok();
}

}  // namespace

void setReportRunner(ScriptReportRunner runner) { installed() = std::move(runner); }

std::string headlessReportPdf(const std::string& file) {
  return std::filesystem::path(file).replace_extension(".pdf").string();
}

tabula::Status runScriptReport(const tabula::odbc::ResultSet& result, const std::string& file, bool preview,
                               bool prompt) {
  auto copy = resultSetCursor(result);
  if (!copy) return copy.status();
  // The set and the copied table end with this call, so a runner has to finish with them before it
  // returns.
  tabula::table::WorkAreaSet areas;
  auto area = areas.adopt(std::move(copy).value(), "RESULT");
  if (!area) return area.status();
  if (installed()) return installed()(areas, *area, file, preview, prompt);
  return writeHeadless(areas, *area, file);
}

}  // namespace script
