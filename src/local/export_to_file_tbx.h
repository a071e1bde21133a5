#pragma once
// exporttofiletbx: copies the rows of an open local table to a file, in a
// chosen order and under a chosen filter, which stay set on the table.

#include <string>
#include <vector>

#include "browse/tag_names.h"
#include "local/transfer_dialogs.h"
#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace local {

// frmExportToFileTBX / frmExportToFileTBXM.
class ExportToFileTBX : public shell::FormModel {
 public:
  ExportToFileTBX(bool menuVariant, tabula::table::WorkAreaSet& areas, bool hasTags);

  std::string ctablename;
  std::string calias;
  std::string txtfilename;  // empty at first
  int nexpotype = 1;
  std::string cexpotype = "xls";
  std::string txttagname;   // read-only: the current order
  std::string txtkeyexpr;   // read-only: its displayed key
  std::string edtfilter;    // the filter expression
  std::vector<browse::TagNameRow> curtagnames;
  std::string focus = "txtfilename";
  const bool cdxVisible;    // "DBF+CDX" shown only for tables with tags
  const bool cbotagsEnabled;
  const std::vector<FileTypeOption> options;

  // The room the form's rows of file-type buttons take beyond one row: set
  // by the form, so that the dialog's height holds every row and its buttons.
  int typeRowsHeight = 0;
  shell::FormHeights heights() const override { return {250 + typeRowsHeight, 220 + typeRowsHeight}; }

  void opgfiletype(int option);
  // The drop-down list: row `row` of curtagnames.
  void cbotags(std::size_t row);
  void cmdfindfile();
  void cmdsettings() { runGeneralSettings(); }
  void cmdcopy();

 private:
  tabula::table::WorkAreaSet& m_areas;
};

void exporttofiletbx(tabula::table::WorkAreaSet& areas, const std::string& tableName,
                     const std::string& alias, const std::string& caption = " Copy To File");

}  // namespace local
