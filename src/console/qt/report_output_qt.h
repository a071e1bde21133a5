#pragma once
// The system's printing for report runs: Qt's printer support (CUPS here),
// its print preview and print dialog.

#include "console/report_output.h"

namespace console::qt {

// The process's instance (made on first use; needs the QApplication).
ReportPrinting& qtReportPrinting();

}  // namespace console::qt
