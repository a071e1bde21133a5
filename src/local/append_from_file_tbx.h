#pragma once
// appendfromfiletbx: appends the rows of a file to an open local table.

#include <string>
#include <vector>

#include "local/transfer_dialogs.h"
#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace local {

// frmAppendFromFileTBX / frmAppendFromFileTBXM.
class AppendFromFileTBX : public shell::FormModel {
 public:
  AppendFromFileTBX(bool menuVariant, tabula::table::WorkAreaSet& areas);

  std::string ctablename;
  std::string calias;
  std::string txtfilename;
  int nexpotype = 1;
  std::string cexpotype = "txt";
  std::string focus = "txtfilename";
  const std::vector<FileTypeOption> options = appendTypeOptions();

  // The room the form's rows of file-type buttons take beyond one row: set
  // by the form, so that the dialog's height holds every row and its buttons.
  int typeRowsHeight = 0;
  shell::FormHeights heights() const override { return {140 + typeRowsHeight, 110 + typeRowsHeight}; }

  void opgfiletype(int option);
  void cmdfindfile();
  void cmdsettings() { runGeneralSettings(); }
  void cmdappend();

 private:
  tabula::table::WorkAreaSet& m_areas;
};

// Sets the main-menu flag when the form has closed.
void appendfromfiletbx(tabula::table::WorkAreaSet& areas, const std::string& tableName,
                       const std::string& alias, const std::string& caption);

}  // namespace local
