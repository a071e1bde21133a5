#pragma once
// browsesqlexec: the result set browse (frmSQLexecBrowse / M) over the
// cursor of the SQL command window: the shared browse grid with its tools.
// Every change stays in the local cursor. Logic only; the Qt form is in
// src/script/qt/sql_exec_forms.cpp. Single-threaded.

#include <functional>
#include <memory>
#include <string>

#include "browse/browse_grid.h"
#include "browse/browse_state.h"
#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace script {

class SqlExecBrowse : public shell::FormModel {
 public:
  SqlExecBrowse(bool menuVariant, tabula::table::WorkAreaSet& areas, browse::BrowseState state);

  static constexpr int kMinWidth = 980;
  static constexpr int kMinHeight = 350;
  static constexpr int kInitialHeight = 620;

  browse::BrowseState& state() { return m_state; }
  // The grid's data (nullptr when the cursor is gone).
  browse::BrowseGrid* grid() { return m_grid.get(); }
  bool cmdsetorderEnabled() const { return m_state.hasIndexes; }

  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  // The right-click popup and the "Actions" pad: disabled entries skipped.
  shell::MenuBarItems actionsPopup();

  void cmdsettings();
  void cmdsetfilter();
  void cmdindexon();
  void cmdsetorder();
  void cmddelete();
  void cmdrecall();
  void cmdappend();
  void cmdcopyto();
  void cmdcancel() override;
  void updatecaption();

  // The view's hooks: write an open cell editor first (false stops the
  // action), and redraw the grid (reload its rows, go to the record pointer).
  std::function<bool()> beforeAction;
  std::function<void()> redrawGrid;
  int redraws = 0;  // times the grid was redrawn (tests)

 private:
  bool ready();
  void redraw();
  tabula::table::WorkAreaSet& m_areas;
  browse::BrowseState m_state;
  std::unique_ptr<browse::BrowseGrid> m_grid;
};

void browsesqlexec(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                   const std::string& ptable_alias);

}  // namespace script
