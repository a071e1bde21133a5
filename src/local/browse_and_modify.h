#pragma once
// browseandmodify: the browser of an open local table (frmBrowseAndModify /
// M): the shared browse grid bound to the table, edits going straight into
// it, with the table-level actions (order, filter, delete, recall, append,
// zap, pack, reindex, the table designer, copy). Logic only; the Qt form is
// in src/local/qt/browse_and_modify_form.cpp. Single-threaded.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/browse_grid.h"
#include "browse/browse_state.h"
#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace local {

class BrowseAndModify : public shell::FormModel {
 public:
  // `limits`: what the language's BROWSE leaves out (fields not shown,
  // no edits, no new rows, no deletions); the buttons that would do it are
  // disabled.
  BrowseAndModify(bool menuVariant, tabula::table::WorkAreaSet& areas, browse::BrowseState state,
                  bool exclusive, browse::GridLimits limits = {});

  static constexpr int kMinWidth = 980;
  static constexpr int kMinHeight = 350;
  static constexpr int kInitialHeight = 620;

  browse::BrowseState& state() { return m_state; }
  browse::BrowseGrid* grid() { return m_grid.get(); }
  tabula::table::Table* table();
  bool exclusive() const { return m_exclusive; }
  // Why the table cannot be changed (damage found, no write permission);
  // empty when it can.
  const std::string& readOnlyReason() const { return m_readOnlyReason; }
  bool cmdsetorderEnabled() const { return m_state.hasIndexes; }
  const browse::GridLimits& limits() const { return m_limits; }
  bool cmdappendEnabled() const { return !m_limits.noAppend; }
  bool cmddeleteEnabled() const { return !m_limits.noDelete; }
  // Zap and Pack remove rows: exclusive use, and deleting allowed.
  bool cmdzapEnabled() const { return m_exclusive && !m_limits.noDelete; }
  bool cmdmodifyEnabled() const { return !m_limits.noModify; }

  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  // The shortcut menu (with "Reindex" carrying its access key) and the
  // "Actions" pad's popup.
  shell::MenuBarItems actionsPopup(bool shortcut);

  void init() override;
  void cmdsettings();
  void cmdsetorder();
  void cmdsetfilter();
  void cmddelete();
  void cmdrecall();
  void cmdappend();
  void cmdzap();
  void cmdpack();
  void cmdreindex();
  void cmdmodify();
  void cmdcopyto();
  void cmdcancel() override;
  void updatecaption();

  // The view's hooks: write an open cell editor first (false stops the
  // action); redraw the grid's rows; rebuild its columns (after Pack,
  // Reindex and Modify).
  std::function<bool()> beforeAction;
  std::function<void()> redrawGrid;
  std::function<void()> rebuildGrid;
  int redraws = 0;   // times the grid was redrawn (tests)
  int rebuilds = 0;  // times its columns were rebuilt (tests)

 private:
  bool ready();
  void redraw();
  void rebuild();
  // Runs a whole-table operation of the engine with its status text; a
  // refusal is shown in a stop box. True when it was done.
  bool tableOperation(const std::string& working, const std::string& caption,
                      const std::function<tabula::Status(tabula::table::Table&)>& operation);
  tabula::table::WorkAreaSet& m_areas;
  browse::BrowseState m_state;
  bool m_exclusive;
  browse::GridLimits m_limits;
  std::vector<std::string> m_shownNames;  // the fields of m_limits.fields, by name
  std::string m_readOnlyReason;
  std::unique_ptr<browse::BrowseGrid> m_grid;
};

void browseandmodify(tabula::table::WorkAreaSet& areas, const std::string& tableName,
                     const std::string& alias, const std::string& openMode);

}  // namespace local
