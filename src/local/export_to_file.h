#pragma once
// exporttofile: copies every row of a list cursor built by the caller (the
// table list, a field list) to a file of one of six types.

#include <string>
#include <vector>

#include "local/transfer_dialogs.h"
#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace local {

// frmExportToFile / frmExportToFileM.
class ExportToFile : public shell::FormModel {
 public:
  ExportToFile(bool menuVariant, tabula::table::WorkAreaSet& areas);

  std::string ccursor;            // alias of the cursor to copy
  std::string txtfilename;        // the file name box (up to 150 characters)
  int nexpotype = 1;              // the chosen option, 1-based
  std::string cexpotype = "xls";  // its extension
  std::string focus = "txtfilename";
  const std::vector<FileTypeOption> options = exportTypeOptions(false);

  // The room the form's rows of file-type buttons take beyond one row: set
  // by the form, so that the dialog's height holds every row and its buttons.
  int typeRowsHeight = 0;
  shell::FormHeights heights() const override { return {140 + typeRowsHeight, 110 + typeRowsHeight}; }
  void activate() override { focus = "txtfilename"; }

  // The option group: stores the type's extension and puts it on the name.
  void opgfiletype(int option);
  // "..." (Find File): the save picker.
  void cmdfindfile();
  // "Copy".
  void cmdcopy();

 private:
  tabula::table::WorkAreaSet& m_areas;
};

// The dialog; returns when it was closed. `filename` is the suggested name
// (its directory, when it exists, is the working directory while the dialog
// is open).
void exporttofile(tabula::table::WorkAreaSet& areas, const std::string& cursorAlias,
                  const std::string& filename = "", const std::string& caption = "");

}  // namespace local
