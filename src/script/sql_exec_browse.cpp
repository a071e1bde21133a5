#include "script/sql_exec_browse.h"

#include "script/export_to_file_sql.h"
#include "shell/desktop.h"
#include "shell/general_settings.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"

namespace script {

SqlExecBrowse::SqlExecBrowse(bool menuVariant, tabula::table::WorkAreaSet& areas, browse::BrowseState state)
    : CursorBrowse("frmSQLexecBrowse", menuVariant, areas, std::move(state), DisabledBars::LeftOut) {}

void SqlExecBrowse::cmdcopyto() {
  QM_TRACE_AS("cmdcopyto.click");
  if (!ready()) return;
  exporttofilesql(m_areas, m_state.alias, shell::globals().gprogramdir + m_state.tableName + ".xls",
                  "Copy SQL Result Set to a File");
}

void browsesqlexec(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                   const std::string& ptable_alias) {
  QM_TRACE();
  browse::BrowseState state;
  state.tableName = shell::alltrim(ptable_name);
  state.alias = shell::alltrim(ptable_alias);
  state.baseCaption = "Browse of SQL Select Result Set ";
  (void)areas.select(state.alias);
  std::uint64_t rows = 0;
  if (auto* t = areas.table(state.alias)) rows = t->recordCount();
  SqlExecBrowse form(shell::globals().gformshavemenus, areas, state);
  form.ccaption = state.baseCaption + " (" + shell::groupedCount(rows) + " records)";
  shell::TemporarySwitch safety(&tabula::Environment::safety, false);
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
}

}  // namespace script
