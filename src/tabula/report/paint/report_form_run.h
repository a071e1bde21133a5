#pragma once
// REPORT FORM where there is no desktop (quillmoss-cli lang run): TO FILE
// writes the pages as text, TO PDF as a PDF file (both may be named); with
// neither the text goes to the run's output (none under NOCONSOLE), as the
// report shows on the console. An output file that is there already is
// replaced under SET SAFETY OFF only: under ON there is nobody to ask, so it
// is kept and the statement fails with "<name> was not overwritten.".
// PREVIEW and TO PRINTER need the desktop and are refused.

#include <functional>
#include <string>
#include <string_view>

#include "tabula/core/result.h"
#include "tabula/lang/report_request.h"

namespace tabula::expr {
class MemoryVariables;
}
namespace tabula::table {
class WorkAreaSet;
}

namespace tabula::report::paint {

struct ReportFormRun {
  table::WorkAreaSet* areas = nullptr;
  expr::MemoryVariables* variables = nullptr;
  std::function<void(std::string_view text)> output;
  // A run-time error of an item, once per item (it then prints blank).
  std::function<void(const std::string& message)> onError;
};

Status runReportFormHeadless(const lang::ReportFormRequest& request, const ReportFormRun& run);

}  // namespace tabula::report::paint
