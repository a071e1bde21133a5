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

  shell::FormHeights heights() const override { return {140, 110}; }

  void opgfiletype(int option);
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
