/*
 * Lets the user pick a file and a file type and appends the file's rows to a table that is already
 * open in a work area. appendfromfiletbx fills in the caption and alias before showing the form,
 * because cmdappend finds its target through that alias. The form closes itself only after a
 * successful append.
 */
#include "local/append_from_file_tbx.h"

#include <filesystem>
#include <system_error>

#include "shell/desktop.h"
#include "shell/file_pickers.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/transfer/table_transfer.h"

namespace local {

// Only a reference to the work areas is kept, so they must outlive the form.
AppendFromFileTBX::AppendFromFileTBX(bool menuVariant, tabula::table::WorkAreaSet& areas)
    : FormModel("frmAppendFromFileTBX", menuVariant), m_areas(areas) {}

void AppendFromFileTBX::opgfiletype(int option) {
  QM_TRACE_AS("opgfiletype.interactivechange");
  if (chooseFileType(options, option, nexpotype, cexpotype, txtfilename)) focus = "txtfilename";
}

void AppendFromFileTBX::cmdfindfile() {
  QM_TRACE_AS("cmdfindfile.click");
  shell::OpenFileSpec spec;
  spec.filter = "Data files ( txt, dbf, xls, csv )";
  spec.extensions = "txt,dbf,xls,csv";
  spec.buttonText = "OK";
  spec.title = "Append Records";
  auto chosen = shell::pickOpenFileInLastUsedDir(spec);
  // A cancelled picker leaves the file name and focus as they were.
  if (!chosen) return;
  txtfilename = shell::properPath(std::filesystem::absolute(*chosen).string());
  shell::rememberDirectoryOf(*chosen);
  focus = "cmdappend";
}

void AppendFromFileTBX::cmdappend() {
  QM_TRACE_AS("cmdappend.click");
  std::string name = shell::alltrim(txtfilename);
  if (name.empty()) {
    focus = "txtfilename";
    shell::messageBox(ccaption, "Must enter file name.", shell::MessageIcon::Stop);
    return;
  }
  std::error_code ec;
  // The error_code overload returns false instead of throwing on a bad path, and a folder is
  // refused as well.
  if (!std::filesystem::is_regular_file(name, ec)) {
    shell::messageBox(ccaption, "File " + name + " could not be located.",
                      shell::MessageIcon::Stop);
    return;
  }
  shell::sendmessage("Appending from file " + name + "...");
  // The alias is looked up at each click, so a table closed in the meantime gives the error below
  // and not a stale pointer.
  int area = m_areas.areaOf(calias);
  tabula::table::Table* t = area > 0 ? m_areas.table(area) : nullptr;
  tabula::Result<tabula::transfer::AppendReport> appended =
      t ? tabula::transfer::appendToTable(*t, name, options[nexpotype - 1].type)
        : tabula::Result<tabula::transfer::AppendReport>(tabula::Status::error(
              tabula::ErrorCode::NotFound, "Alias " + calias + " is not open."));
  // The target's work area is selected even when the append failed.
  if (t) (void)m_areas.selectArea(area);
  shell::clearmessage();
  if (!appended) {
    shell::messageBox(ccaption, appended.status().message(), shell::MessageIcon::Stop);
    return;
  }
  shell::messageBox(ccaption,
                    groupedCount(appended->rows) + " records appended from file " + name + ".",
                    shell::MessageIcon::Information);
  release();
}

void appendfromfiletbx(tabula::table::WorkAreaSet& areas, const std::string& tableName,
                       const std::string& alias, const std::string& caption) {
  QM_TRACE();
  {
    // The inner block destroys the form before the menus are enabled and the menu wait ends.
    AppendFromFileTBX form(shell::globals().gformshavemenus, areas);
    form.ccaption = caption;
    form.ctablename = tableName;
    form.calias = alias;
    shell::Desktop::current().showForm(form);
  }
  shell::enablemenus();
  shell::endMenuWait();
}

}  // namespace local
