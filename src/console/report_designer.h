#pragma once
// The report designer: a window over one report definition file.

#include <functional>
#include <string>
#include <vector>

namespace console {

// Adds the dialog procedures and forms of this part to the dialog table and form kit.
void registerReportDesigner();

// Opens the designer on `path` (a new report when the file does not exist;
// the file is written at the first save) and returns when it is closed.
// `onOpen` runs once the designer holds the file, before it shows (the
// main menu takes its File and Report bars then); not when the file is refused.
void designReport(const std::string& path, const std::function<void()>& onOpen = {});

// The bars of the designer's own "Report" menu (bands, groups, variables,
// page setup, quick report, preview), acting on the open designer; the main
// menu shows them while the designer is open.
struct ReportMenuBar {
  std::string caption;  // empty: a separator
  std::function<void()> action;
};
std::vector<ReportMenuBar> reportMenuBars();
// The bars of its File menu (Save, Save As, Close), for the main menu's File pad.
std::vector<ReportMenuBar> reportFileMenuBars();

}  // namespace console
