/*
 * Copies the rows of an open table to a file, in an order and under a filter chosen in a dialog.
 * exporttofiletbx() loads the table's tags, order and filter into the form, and cbotags() takes
 * over the tag picked from the list. cmdcopy() checks the target, sets order and filter on the
 * table itself and then copies the rows it presents. The last used directory is kept in the
 * globals: cmdcopy() stores it and the next dialog starts there.
 */
#include "local/export_to_file_tbx.h"

#include <filesystem>
#include <system_error>

#include "local/export_steps.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"

namespace local {

namespace {
std::string trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  // A string of nothing but blanks must stop here, because substr() throws when it starts at npos.
  // For "  ab " the start is 2 and the last character 3, which gives a length of 2.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
}  // namespace

// hasTags must be known before the form is made, since the three members that depend on it are
// const.
ExportToFileTBX::ExportToFileTBX(bool menuVariant, tabula::table::WorkAreaSet& areas, bool hasTags)
    : FormModel("frmExportToFileTBX", menuVariant),
      cdxVisible(hasTags),
      cbotagsEnabled(hasTags),
      options(exportTypeOptions(hasTags)),
      m_areas(areas) {}

void ExportToFileTBX::opgfiletype(int option) {
  QM_TRACE_AS("opgfiletype.interactivechange");
  if (chooseFileType(options, option, nexpotype, cexpotype, txtfilename)) focus = "txtfilename";
}

void ExportToFileTBX::cbotags(std::size_t row) {
  QM_TRACE_AS("cbotags.interactivechange");
  // A row outside the list is ignored, and the tag and key shown stay as they were.
  if (!cbotagsEnabled || row >= curtagnames.size()) return;
  txttagname = trimmed(curtagnames[row].tagname);
  txtkeyexpr = trimmed(curtagnames[row].keyexpr);
}

void ExportToFileTBX::cmdfindfile() {
  QM_TRACE_AS("cmdfindfile.click");
  if (auto chosen = pickTargetFile(txtfilename)) {
    txtfilename = *chosen;
    focus = "cmdcopy";
  }
}

void ExportToFileTBX::cmdcopy() {
  QM_TRACE_AS("cmdcopy.click");
  ExportRequest request;
  request.caption = ccaption;
  request.fileName = txtfilename;
  request.type = options[nexpotype - 1].type;
  // This dialog puts two line breaks before the overwrite question, where the cursor dialog has
  // one.
  request.overwriteBreak = "\r\r";
  std::string tag = trimmed(txttagname);
  std::string filter = trimmed(edtfilter);
  ExportStep step = checkTarget(m_areas, request);
  if (step == ExportStep::NoName) focus = "txtfilename";
  if (step != ExportStep::Ready) return;

  int area = m_areas.areaOf(calias);
  tabula::table::Table* t = area > 0 ? m_areas.table(area) : nullptr;
  if (!t) {
    shell::messageBox(ccaption, "Alias " + calias + " is not open.", shell::MessageIcon::Stop);
    return;
  }
  (void)m_areas.selectArea(area);
  // Order and filter have to be set before copyAndReport(), which is handed only the table and so
  // copies it as it then stands.
  if (auto s = t->setOrder(tag); !s) {
    shell::messageBox(ccaption, s.message(), shell::MessageIcon::Stop);
    return;
  }
  if (auto s = m_areas.setFilter(filter, area); !s) {
    shell::messageBox(ccaption, "Invalid Set Filter Expression (" + filter + ").",
                      shell::MessageIcon::Stop);
    return;
  }
  // The name may be relative, so it is made absolute before its directory is taken: "list.xls"
  // typed while working in /data gives /data, stored with a closing separator. This happens before
  // the copy, so the directory is remembered even if the copy fails.
  std::filesystem::path dir = std::filesystem::absolute(request.fileName).parent_path();
  std::string last = shell::properPath(dir.string());
  if (last.empty() || last.back() != std::filesystem::path::preferred_separator)
    last += std::filesystem::path::preferred_separator;
  shell::globals().glastuseddir = last;
  if (copyAndReport(request, t)) release();
}

void exporttofiletbx(tabula::table::WorkAreaSet& areas, const std::string& tableName,
                     const std::string& alias, const std::string& caption) {
  QM_TRACE();
  // Set up while safety still has its value from entry; the switch is turned off by hand just
  // before the form is shown.
  tabula::SwitchGuard safety(tabula::Environment::current().safety);
  std::error_code ec;
  // A failed change of directory only sets ec, so a directory that has gone does not keep the
  // dialog from opening.
  if (!shell::globals().glastuseddir.empty())
    std::filesystem::current_path(shell::globals().glastuseddir, ec);
  int area = areas.areaOf(alias);
  tabula::table::Table* t = area > 0 ? areas.table(area) : nullptr;
  bool hasTags = t && t->structuralIndex() && !t->structuralIndex()->tags().empty();

  ExportToFileTBX form(shell::globals().gformshavemenus, areas, hasTags);
  form.ccaption = caption.empty() ? " Copy To File" : caption;
  form.ctablename = tableName;
  form.calias = alias;
  if (t) {
    // The filter is shown as set: proper-casing it would change the texts it
    // compares with.
    form.edtfilter = t->filterText();
    form.txttagname = shell::xproper(t->order());
    form.curtagnames = browse::buildCurTagNames(*t, t->order(), &form.txtkeyexpr);
  } else {
    // Without a table the list holds a single blank row, and hasTags is false, so the list is
    // disabled.
    form.curtagnames = {browse::TagNameRow{}};
  }
  tabula::Environment::current().safety = false;
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
}

}  // namespace local
