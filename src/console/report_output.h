#pragma once
// Running reports: over a work area, to the preview, a printer, a PDF file
// or a text file, from REPORT FORM, the Report Form dialog, the designer's
// preview and the script language's @REPORT.

#include <functional>
#include <string>

#include "tabula/core/result.h"
#include "tabula/lang/report_request.h"

namespace tabula::report {
struct ReportDefinition;
}

namespace console {

// Adds the dialog procedures and forms of this part to the dialog table and form kit.
void registerReportOutput();

// Where a run goes. Preview opens the print preview (maximised), from which
// the user may print after choosing a printer; Printer prints straight to
// `printer` (empty: the current printer).
struct ReportDestination {
  enum class Kind { Preview, Printer, Pdf, Text } kind = Kind::Preview;
  std::string printer;
  bool prompt = false;  // Printer: the print dialog first
  std::string file;     // Pdf, Text
};

// A run-time error of an item, reported once per item (it then prints blank).
using ReportErrorHook = std::function<void(const std::string& message)>;

// Runs the report file of `request` over its work area (in the area's order
// and filter, under SET DELETED) with its scope and conditions. An
// expression that does not compile stops the run before page 1 with one
// error Status.
tabula::Status runReport(const tabula::lang::ReportFormRequest& request, const ReportDestination& destination,
                         const ReportErrorHook& onError);
// The same for a definition held in memory (the designer's preview) over
// work area `workArea` (0: the current one).
tabula::Status runReportDefinition(const tabula::report::ReportDefinition& report, int workArea,
                                   const ReportDestination& destination, const ReportErrorHook& onError);
// The REPORT FORM statement's hook: the destination from the request's
// clauses (PREVIEW, TO PRINTER [PROMPT], TO PDF, TO FILE; the preview when none).
tabula::Status runReportForm(const tabula::lang::ReportFormRequest& request, const ReportErrorHook& onError);

}  // namespace console
