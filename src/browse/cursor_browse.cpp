/*
 * Runs the Actions menu of a browse window over one table. A command first asks ready, then runs
 * its tool or edit and redraws if something was applied. Filter, index and order share runTool,
 * which also rebuilds the caption from m_state.
 */
#include "browse/cursor_browse.h"

#include "browse/delete_recall.h"
#include "browse/order_filter_index.h"
#include "shell/general_settings.h"
#include "shell/trace.h"
#include "tabula/table/work_areas.h"

namespace browse {

CursorBrowse::CursorBrowse(std::string formName, bool menuVariant, tabula::table::WorkAreaSet& areas,
                           BrowseState state, DisabledBars disabledBars)
    : FormModel(std::move(formName), menuVariant),
      m_areas(areas),
      m_state(std::move(state)),
      m_disabledBars(disabledBars) {
  // Reads m_state because the state parameter has already been moved from. If the alias is not
  // open now, m_grid stays null, and later uses test for that.
  if (auto* t = m_areas.table(m_state.alias)) m_grid = std::make_unique<BrowseGrid>(*t, false);
}

shell::MenuBarItems CursorBrowse::actionsPopup() {
  shell::MenuBarItems items;
  auto bar = [&](const char* name, const char* prompt, std::function<bool()> enabled, std::function<void()> fn) {
    // With LeftOut the condition is evaluated once, while the popup is built; with Greyed it is
    // handed to the item as enabledWhen. A bar without a condition is added in both modes.
    if (enabled && m_disabledBars == DisabledBars::LeftOut && !enabled()) return;
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(fn);
    if (m_disabledBars == DisabledBars::Greyed) m.enabledWhen = std::move(enabled);
    items.push_back(std::move(m));
  };
  bar("settings", "Settings", {}, [this] { cmdsettings(); });
  bar("setfilter", "Set Filter", {}, [this] { cmdsetfilter(); });
  bar("indexon", "Index On", {}, [this] { cmdindexon(); });
  bar("setorder", "Set Order", [this] { return cmdsetorderEnabled(); }, [this] { cmdsetorder(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("delete", "Delete", {}, [this] { cmddelete(); });
  bar("recall", "Recall", {}, [this] { cmdrecall(); });
  bar("append", "Append", {}, [this] { cmdappend(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("copyto", "Copy To", {}, [this] { cmdcopyto(); });
  bar("exit", "Exit", {}, [this] { cmdcancel(); });
  return items;
}

shell::MenuBarItems CursorBrowse::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  actions.popup = actionsPopup();
  return {actions};
}

// An unset beforeAction allows the command; one that returns false stops it.
bool CursorBrowse::ready() { return !beforeAction || beforeAction(); }

void CursorBrowse::redraw() {
  ++redraws;
  // The cached count must go before redrawGrid runs, or the view would be drawn with the old
  // number of rows.
  if (m_grid) m_grid->refresh();
  if (redrawGrid) redrawGrid();
}

void CursorBrowse::updatecaption() {
  // The qualified name is needed because the member hides the free function. That call also moves
  // the table to its first row.
  ccaption = browse::updatecaption(m_areas, m_state);
  changed();
}

bool CursorBrowse::runTool(int tool) {
  // When the tool reports nothing applied, grid, caption and record pointer are left alone by this
  // method.
  if (!runBrowseTool(static_cast<BrowseTool>(tool), m_areas, m_state)) return false;
  redraw();
  updatecaption();
  return true;
}

void CursorBrowse::cmdsettings() {
  QM_TRACE_AS("cmdsettings.click");
  if (!ready()) return;
  if (shell::generalsettings("V")) redraw();
}

void CursorBrowse::cmdsetfilter() {
  QM_TRACE_AS("cmdsetfilter.click");
  if (!ready()) return;
  runTool(static_cast<int>(BrowseTool::FilterSql));
}

void CursorBrowse::cmdindexon() {
  QM_TRACE_AS("cmdindexon.click");
  if (!ready()) return;
  runTool(static_cast<int>(BrowseTool::IndexSql));
}

void CursorBrowse::cmdsetorder() {
  QM_TRACE_AS("cmdsetorder.click");
  // The condition is checked here as well as in the menu, and before ready, so beforeAction does
  // not run for an unavailable command.
  if (!cmdsetorderEnabled() || !ready()) return;
  runTool(static_cast<int>(BrowseTool::OrderSql));
}

// The delete routine receives the work areas without an alias, so this window's table is selected
// first; recall does the same.
void CursorBrowse::cmddelete() {
  QM_TRACE_AS("cmddelete.click");
  if (!ready()) return;
  (void)m_areas.select(m_state.alias);
  if (deleterecordstbx(m_areas)) redraw();
}

void CursorBrowse::cmdrecall() {
  QM_TRACE_AS("cmdrecall.click");
  if (!ready()) return;
  (void)m_areas.select(m_state.alias);
  if (recallrecordstbx(m_areas)) redraw();
}

void CursorBrowse::cmdappend() {
  QM_TRACE_AS("cmdappend.click");
  if (!ready()) return;
  if (m_grid) (void)m_grid->appendRow();
  redraw();
}

void CursorBrowse::cmdcancel() {
  QM_TRACE_AS("cmdcancel.click");
  if (!ready()) return;
  // Qualified to reach the base class's closing step; the unqualified name would call this method
  // again.
  FormModel::cmdcancel();
}

}  // namespace browse
