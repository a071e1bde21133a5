#pragma once
// @REPORT: the script's result set printed with a report definition.
//
// The report runs over a copy of the result set in a work area of its own,
// so the user's work areas stay as they are. The desktop program installs
// the console's report runner (preview, printer dialog, printer); without
// one (quillmoss-cli script run, which never prints) the report is written
// as PDF beside its definition: sales.tbr gives sales.pdf.
// Single-threaded.

#include <functional>
#include <string>

#include "tabula/core/result.h"
#include "tabula/odbc/result_sink.h"

namespace tabula::table {
class WorkAreaSet;
}

namespace script {

// Runs the definition `file` over work area `area` of `areas`: with
// `preview` in the preview first, with `prompt` after the printer dialog,
// with neither straight to the default printer.
using ScriptReportRunner = std::function<tabula::Status(tabula::table::WorkAreaSet& areas, int area,
                                                        const std::string& file, bool preview, bool prompt)>;
void setReportRunner(ScriptReportRunner runner);

// The PDF a headless run writes for the definition `file`.
std::string headlessReportPdf(const std::string& file);

// @REPORT over `result`: the installed runner, else the PDF beside the file.
tabula::Status runScriptReport(const tabula::odbc::ResultSet& result, const std::string& file, bool preview,
                               bool prompt);

}  // namespace script
