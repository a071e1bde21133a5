#include "console/report_designer.h"

namespace console {

void registerReportDesigner() {}

void designReport(const std::string&) {}

std::vector<ReportMenuBar> reportMenuBars() { return {}; }

}  // namespace console
