/*
 * Start-up registration in one call: console windows, programs, report output and the report
 * designer, in that order.
 */
#include "console/register_procedures.h"

#include "console/console_windows.h"
#include "console/programs.h"
#include "console/report_designer.h"
#include "console/report_output.h"

namespace console {

void registerProcedures() {
  registerConsoleWindows();
  registerPrograms();
  registerReportOutput();
  registerReportDesigner();
}

}  // namespace console
