#include "console/report_output.h"

namespace console {

void registerReportOutput() {}

tabula::Status runReport(const tabula::lang::ReportFormRequest& request, const ReportDestination&,
                         const ReportErrorHook&) {
  return tabula::Status::error(tabula::ErrorCode::Unsupported, "Reports cannot be run yet: " + request.file);
}

tabula::Status runReportDefinition(const tabula::report::ReportDefinition&, int, const ReportDestination&,
                                   const ReportErrorHook&) {
  return tabula::Status::error(tabula::ErrorCode::Unsupported, "Reports cannot be run yet.");
}

tabula::Status runReportForm(const tabula::lang::ReportFormRequest& request, const ReportErrorHook& onError) {
  return runReport(request, {}, onError);
}

}  // namespace console
