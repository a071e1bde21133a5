/*
 * Runs the report designer as a window and lends its menus to the main menu. designReport() keeps
 * the model on its own stack while the form shows, so the menu bars must not hold on to it. They
 * ask openDesigner() for the model each time they are chosen and do nothing when there is none.
 */
#include "console/report_designer.h"

#include "console/qt/report_designer_form.h"
#include "console/report_designer_model.h"
#include "shell/desktop.h"

namespace console {

void registerReportDesigner() { qt::registerReportDesignerForm(); }

void designReport(const std::string& path, const std::function<void()>& onOpen) {
  ReportDesignerModel designer;
  const tabula::Status st = designer.open(path);
  if (!st.isOk()) {
    shell::messageBox(ReportDesignerModel::kCaption, st.message(), shell::MessageIcon::Stop);
    return;
  }
  if (onOpen) onOpen();
  shell::Desktop::current().showForm(designer);
}

std::vector<ReportMenuBar> reportMenuBars() {
  std::vector<ReportMenuBar> bars;
  ReportDesignerModel* open = ReportDesignerModel::openDesigner();
  if (!open) return bars;
  for (const shell::MenuItem& m : open->reportMenu()) {
    ReportMenuBar bar;
    if (!m.separator) {
      bar.caption = m.prompt;
      // Found again when chosen: the designer the bars were made for may be gone.
      bar.action = [name = m.name] {
        ReportDesignerModel* designer = ReportDesignerModel::openDesigner();
        if (!designer) return;
        for (const shell::MenuItem& again : designer->reportMenu())
          if (again.name == name && again.action) again.action();
      };
    }
    bars.push_back(std::move(bar));
  }
  return bars;
}

std::vector<ReportMenuBar> reportFileMenuBars() {
  if (!ReportDesignerModel::openDesigner()) return {};
  // Wraps a plain function so that the designer is looked up at the click, not when the bars are
  // made.
  auto onOpen = [](void (*fn)(ReportDesignerModel&)) {
    return [fn] {
      if (ReportDesignerModel* designer = ReportDesignerModel::openDesigner()) fn(*designer);
    };
  };
  return {{"\\<Save", onOpen([](ReportDesignerModel& d) { (void)d.save(); })},
          {"Save \\<As...", onOpen([](ReportDesignerModel& d) { (void)d.saveAs(); })},
          {},
          {"\\<Close", onOpen([](ReportDesignerModel& d) { d.cmdcancel(); })}};
}

}  // namespace console
