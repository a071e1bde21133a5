#pragma once
// exporttofilesql: copies every row a result cursor presents (its filter and
// the deleted setting applied) to a file of one of six types.

#include <optional>
#include <string>
#include <vector>

#include "shell/form_model.h"
#include "tabula/table/work_areas.h"
#include "tabula/transfer/transfer.h"

namespace script {

// frmExportToFileSQL / frmExportToFileSQLM.
class ExportToFileSQL : public shell::FormModel {
 public:
  ExportToFileSQL(bool menuVariant, tabula::table::WorkAreaSet& areas);

  struct Option {
    std::string caption;
    tabula::transfer::FileType type;
  };
  static const std::vector<Option>& fileTypes();  // "XLS" ... "DBF"

  std::string ccursor;
  std::string cfilename;    // the name as it stood at the last format choice or Copy
  std::string txtfilename;  // the file name box (up to 150 characters)
  int nexpotype = 1;
  std::string cexpotype = "xls";
  std::string focus = "txtfilename";
  // A DBF's code page (the cursor's own preselected: 1252 for UTF-8 text)
  // and whether characters it cannot hold become "?" (otherwise the copy is
  // refused, naming the record and field).
  struct CodePageChoice {
    int number;
    std::string caption;  // "1252 Windows ANSI"
  };
  static const std::vector<CodePageChoice>& codePages();
  int ncodepage = 1252;
  bool lreplace = false;
  bool codePageEnabled() const;  // while DBF is chosen

  // The room the form's rows of format buttons take beyond one row: set by
  // the form, so that the dialog's height holds every row and its buttons.
  int typeRowsHeight = 0;
  shell::FormHeights heights() const override { return {200 + typeRowsHeight, 170 + typeRowsHeight}; }

  void opgfiletype(int option);
  void cbocodepage(std::size_t index);
  void cmdfindfile();
  void cmdcopy();

 private:
  tabula::table::WorkAreaSet& m_areas;
};

// The dialog; `filename` defaults to "CopyFile", `caption` to " Copy To File".
void exporttofilesql(tabula::table::WorkAreaSet& areas, const std::string& pcursor,
                     std::optional<std::string> pfilename = std::nullopt,
                     std::optional<std::string> pcaption = std::nullopt);

}  // namespace script
