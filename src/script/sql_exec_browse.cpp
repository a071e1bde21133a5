#include "script/sql_exec_browse.h"

#include "browse/delete_recall.h"
#include "browse/order_filter_index.h"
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
    : FormModel("frmSQLexecBrowse", menuVariant), m_areas(areas), m_state(std::move(state)) {
  if (auto* t = m_areas.table(m_state.alias)) m_grid = std::make_unique<browse::BrowseGrid>(*t, false);
}

shell::MenuBarItems SqlExecBrowse::actionsPopup() {
  shell::MenuBarItems items;
  auto bar = [&](const char* name, const char* prompt, bool enabled, std::function<void()> fn) {
    if (!enabled) return;
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(fn);
    items.push_back(std::move(m));
  };
  bar("settings", "Settings", true, [this] { cmdsettings(); });
  bar("setfilter", "Set Filter", true, [this] { cmdsetfilter(); });
  bar("indexon", "Index On", true, [this] { cmdindexon(); });
  bar("setorder", "Set Order", cmdsetorderEnabled(), [this] { cmdsetorder(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("delete", "Delete", true, [this] { cmddelete(); });
  bar("recall", "Recall", true, [this] { cmdrecall(); });
  bar("append", "Append", true, [this] { cmdappend(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("copyto", "Copy To", true, [this] { cmdcopyto(); });
  bar("exit", "Exit", true, [this] { cmdcancel(); });
  return items;
}

shell::MenuBarItems SqlExecBrowse::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  actions.popup = actionsPopup();
  return {actions};
}

bool SqlExecBrowse::ready() { return !beforeAction || beforeAction(); }

void SqlExecBrowse::redraw() {
  ++redraws;
  if (m_grid) m_grid->refresh();
  if (redrawGrid) redrawGrid();
}

void SqlExecBrowse::updatecaption() {
  ccaption = browse::updatecaption(m_areas, m_state);
  changed();
}

void SqlExecBrowse::cmdsettings() {
  QM_TRACE_AS("cmdsettings.click");
  if (!ready()) return;
  if (shell::generalsettings("V")) redraw();
}

void SqlExecBrowse::cmdsetfilter() {
  QM_TRACE_AS("cmdsetfilter.click");
  if (!ready()) return;
  if (!browse::runBrowseTool(browse::BrowseTool::FilterSql, m_areas, m_state)) return;
  redraw();
  updatecaption();
}

void SqlExecBrowse::cmdindexon() {
  QM_TRACE_AS("cmdindexon.click");
  if (!ready()) return;
  if (!browse::runBrowseTool(browse::BrowseTool::IndexSql, m_areas, m_state)) return;
  redraw();
  updatecaption();
}

void SqlExecBrowse::cmdsetorder() {
  QM_TRACE_AS("cmdsetorder.click");
  if (!cmdsetorderEnabled() || !ready()) return;
  if (!browse::runBrowseTool(browse::BrowseTool::OrderSql, m_areas, m_state)) return;
  redraw();
  updatecaption();
}

void SqlExecBrowse::cmddelete() {
  QM_TRACE_AS("cmddelete.click");
  if (!ready()) return;
  (void)m_areas.select(m_state.alias);
  if (browse::deleterecordstbx(m_areas)) redraw();
}

void SqlExecBrowse::cmdrecall() {
  QM_TRACE_AS("cmdrecall.click");
  if (!ready()) return;
  (void)m_areas.select(m_state.alias);
  if (browse::recallrecordstbx(m_areas)) redraw();
}

void SqlExecBrowse::cmdappend() {
  QM_TRACE_AS("cmdappend.click");
  if (!ready()) return;
  if (m_grid) (void)m_grid->appendRow();
  redraw();
}

void SqlExecBrowse::cmdcopyto() {
  QM_TRACE_AS("cmdcopyto.click");
  if (!ready()) return;
  exporttofilesql(m_areas, m_state.alias, shell::globals().gprogramdir + m_state.tableName + ".xls",
                  "Copy SQL Result Set to a File");
}

void SqlExecBrowse::cmdcancel() {
  QM_TRACE_AS("cmdcancel.click");
  if (!ready()) return;
  FormModel::cmdcancel();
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
  tabula::SwitchGuard safety(tabula::Environment::current().safety, false);
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
}

}  // namespace script
