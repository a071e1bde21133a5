/*
 * Copies an open cursor, named by its alias, to a file chosen in a dialog. exporttofile() sets the
 * working directory, fills the form and shows it. cmdcopy() turns the form's fields into an
 * ExportRequest and closes the form only when the copy was made, so after a failure the user can
 * try again.
 */
#include "local/export_to_file.h"

#include <filesystem>
#include <system_error>

#include "local/export_steps.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"

namespace local {

ExportToFile::ExportToFile(bool menuVariant, tabula::table::WorkAreaSet& areas)
    : FormModel("frmExportToFile", menuVariant), m_areas(areas) {}

void ExportToFile::opgfiletype(int option) {
  QM_TRACE_AS("opgfiletype.interactivechange");
  if (chooseFileType(options, option, nexpotype, cexpotype, txtfilename)) focus = "txtfilename";
}

void ExportToFile::cmdfindfile() {
  QM_TRACE_AS("cmdfindfile.click");
  if (auto chosen = pickTargetFile(txtfilename)) {
    txtfilename = *chosen;
    focus = "cmdcopy";
  }
}

void ExportToFile::cmdcopy() {
  QM_TRACE_AS("cmdcopy.click");
  ExportRequest request;
  request.caption = ccaption;
  request.fileName = txtfilename;
  // nexpotype counts from 1, so option 1 is options[0].
  request.type = options[nexpotype - 1].type;
  request.overwriteBreak = "\r";
  ExportStep step = checkTarget(m_areas, request);
  if (step == ExportStep::NoName) focus = "txtfilename";
  if (step != ExportStep::Ready) return;
  // May be null; copyAndReport() then reports it.
  tabula::table::Table* t = m_areas.table(ccursor);
  if (copyAndReport(request, t)) release();
}

void exporttofile(tabula::table::WorkAreaSet& areas, const std::string& cursorAlias,
                  const std::string& filename, const std::string& caption) {
  QM_TRACE();
  std::error_code ec;
  // Kept so that the directory can be put back at the end. On an error it is empty, and the
  // restore is skipped.
  auto savedDir = std::filesystem::current_path(ec);
  std::filesystem::path suggested(filename);
  if (suggested.has_parent_path() && std::filesystem::is_directory(suggested.parent_path(), ec))
    std::filesystem::current_path(suggested.parent_path(), ec);
  {
    tabula::SwitchGuard safety(tabula::Environment::current().safety, false);
    ExportToFile form(shell::globals().gformshavemenus, areas);
    form.ccaption = caption;
    form.ccursor = cursorAlias;
    form.txtfilename = filename;
    shell::Desktop::current().showForm(form);
  }
  // Runs after the inner block has ended, when the form and the guard are already gone.
  if (!savedDir.empty()) std::filesystem::current_path(savedDir, ec);
  shell::endMenuWait();
}

}  // namespace local
