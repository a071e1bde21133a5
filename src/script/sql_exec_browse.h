#pragma once
// browsesqlexec: the result set browse (frmSQLexecBrowse / M) over the
// cursor of the SQL command window: the shared browse grid with its tools.
// Every change stays in the local cursor. Logic only; the Qt form is in
// src/script/qt/sql_exec_forms.cpp. Single-threaded.

#include <functional>
#include <memory>
#include <string>

#include "browse/cursor_browse.h"
#include "tabula/table/work_areas.h"

namespace script {

class SqlExecBrowse : public browse::CursorBrowse {
 public:
  SqlExecBrowse(bool menuVariant, tabula::table::WorkAreaSet& areas, browse::BrowseState state);
  // The result-set export dialog with "Copy SQL Result Set to a File".
  void cmdcopyto() override;
};

void browsesqlexec(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                   const std::string& ptable_alias);

}  // namespace script
