#pragma once
// Running reports: over a work area, to the preview, a printer, a PDF file
// or a text file, from REPORT FORM, the Report Form dialog, the designer's
// preview and the script language's @REPORT.

#include <functional>
#include <string>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/lang/report_request.h"

namespace tabula::report {
struct ReportDefinition;
struct PageList;
class TextMeasurer;
}  // namespace tabula::report
namespace tabula::table {
class WorkAreaSet;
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
// A Pdf or Text file that is there already is replaced under SET SAFETY OFF;
// under SET SAFETY ON only when the user answers Yes to the question (No
// leaves it as it is, writes nothing and is no error). With no desktop to
// ask, it is kept and the run refused.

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
// The same over work area `area` of any set of work areas (the script
// language's private copy of its result set).
tabula::Status runReportOver(const tabula::report::ReportDefinition& report, tabula::table::WorkAreaSet& areas,
                             int area, const ReportDestination& destination, const ReportErrorHook& onError);
// The REPORT FORM statement's hook: the destination from the request's
// clauses (PREVIEW, TO PRINTER [PROMPT], TO PDF, TO FILE; the preview when none).
tabula::Status runReportForm(const tabula::lang::ReportFormRequest& request, const ReportErrorHook& onError);

// A hook that shows each run-time error in a message box with the stop
// icon and `caption` ("Run Report").
ReportErrorHook errorMessageBoxes(const std::string& caption);

// What the runs need of the system's printing: the installed printers, the
// preview window and the printer itself. The Qt implementation is installed
// by registerReportOutput(); tests install their own.
class ReportPrinting {
 public:
  virtual ~ReportPrinting() = default;
  virtual std::vector<std::string> printers() = 0;
  virtual std::string defaultPrinter() = 0;
  // Measures text as the preview and the printer draw it.
  virtual tabula::report::TextMeasurer& measurer() = 0;
  // The pages in the print preview, opened maximised; the user may print
  // from it after choosing a printer. Returns when it is closed.
  virtual tabula::Status preview(const tabula::report::PageList& pages) = 0;
  // Prints to `printer` (empty: the current printer); with `prompt` the
  // print dialog first (cancelling it prints nothing and is no error).
  virtual tabula::Status print(const tabula::report::PageList& pages, const std::string& printer, bool prompt) = 0;
};
void setReportPrinting(ReportPrinting* printing);
ReportPrinting* reportPrinting();

// The message of a printer run with no printer installed.
inline constexpr const char* kNoPrinterMessage = "No printer is installed.";

}  // namespace console
