#pragma once
// A browse window over a local cursor: the SQL result set and a fetched
// remote table. The shared grid with its tools (settings, filter, index,
// order, delete, recall, append), the caption rule, the "Actions" pad and
// the shortcut menu. Every change stays in the cursor. What Copy To does is
// each window's own. Logic only; the Qt form is browse/qt/cursor_browse_form.h.
// Single-threaded.

#include <functional>
#include <memory>
#include <string>

#include "browse/browse_grid.h"
#include "browse/browse_state.h"
#include "shell/form_model.h"

namespace tabula::table {
class WorkAreaSet;
}

namespace browse {

class CursorBrowse : public shell::FormModel {
 public:
  static constexpr int kMinWidth = 980;
  static constexpr int kMinHeight = 350;
  static constexpr int kInitialHeight = 620;

  // A bar of the shortcut menu and the "Actions" pad whose button is
  // disabled (Set Order without indexes): left out, or shown greyed.
  enum class DisabledBars { LeftOut, Greyed };

  CursorBrowse(std::string formName, bool menuVariant, tabula::table::WorkAreaSet& areas, BrowseState state,
               DisabledBars disabledBars);

  BrowseState& state() { return m_state; }
  // The grid's data (nullptr when the cursor is gone).
  BrowseGrid* grid() { return m_grid.get(); }
  bool cmdsetorderEnabled() const { return m_state.hasIndexes; }

  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  shell::MenuBarItems actionsPopup();

  void cmdsettings();
  void cmdsetfilter();
  void cmdindexon();
  void cmdsetorder();
  void cmddelete();
  void cmdrecall();
  void cmdappend();
  virtual void cmdcopyto() = 0;
  void cmdcancel() override;
  void updatecaption();

  // The view's hooks: write an open cell editor first (false stops the
  // action), and redraw the grid (reload its rows, go to the record pointer).
  std::function<bool()> beforeAction;
  std::function<void()> redrawGrid;
  int redraws = 0;  // times the grid was redrawn (tests)

 protected:
  bool ready();
  void redraw();
  tabula::table::WorkAreaSet& m_areas;
  BrowseState m_state;

 private:
  bool runTool(int tool);
  std::unique_ptr<BrowseGrid> m_grid;
  DisabledBars m_disabledBars;
};

}  // namespace browse
