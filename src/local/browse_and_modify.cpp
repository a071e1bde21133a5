#include "local/browse_and_modify.h"

#include <algorithm>
#include <filesystem>

#include "browse/delete_recall.h"
#include "browse/order_filter_index.h"
#include "local/export_to_file_tbx.h"
#include "local/table_designer.h"
#include "shell/desktop.h"
#include "shell/general_settings.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"

namespace local {

using tabula::Status;
using tabula::table::Table;

BrowseAndModify::BrowseAndModify(bool menuVariant, tabula::table::WorkAreaSet& areas,
                                 browse::BrowseState state, bool exclusive, browse::GridLimits limits)
    : FormModel("frmBrowseAndModify", menuVariant), m_areas(areas), m_state(std::move(state)),
      m_exclusive(exclusive), m_limits(std::move(limits)) {
  if (Table* t = table()) {
    for (int f : m_limits.fields) m_shownNames.push_back(t->fields()[static_cast<std::size_t>(f)].name);
    // A query's read-only cursor: shown as it is, no cell, row or mark changes.
    if (t->readOnlyCursor()) m_limits.noModify = m_limits.noAppend = m_limits.noDelete = true;
    m_grid = std::make_unique<browse::BrowseGrid>(*t, !t->readOnly(), m_limits);
    if (!t->damage().empty()) {
      m_readOnlyReason = "Table " + m_state.tableName + " is damaged and opened read-only:\r" +
                         t->damage().front();
    } else if (t->readOnly() && !t->readOnlyCursor()) {
      // Read-only by the file's permissions, or as the program opened it (NOUPDATE).
      namespace fs = std::filesystem;
      std::error_code ec;
      const fs::perms perms = fs::status(t->tablePath(), ec).permissions();
      const bool writable =
          !ec && (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) != fs::perms::none;
      m_readOnlyReason = "Table " + m_state.tableName +
                         (writable ? " is opened read-only." : " is opened read-only: there is no permission to write to its file.");
    }
  }
}

// Found again by alias on each call and not kept as a pointer; callers must handle null.
Table* BrowseAndModify::table() { return m_areas.table(m_state.alias); }

// The reason is worked out in the constructor but shown only here.
void BrowseAndModify::init() {
  if (!m_readOnlyReason.empty())
    shell::messageBox(m_state.tableName, m_readOnlyReason, shell::MessageIcon::Exclamation);
}

shell::MenuBarItems BrowseAndModify::actionsPopup(bool shortcut) {
  shell::MenuBarItems items;
  auto bar = [&](const char* name, const char* prompt, bool enabled, std::function<void()> fn) {
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(fn);
    m.enabledWhen = [enabled] { return enabled; };
    items.push_back(std::move(m));
  };
  const bool ex = m_exclusive;
  bar("settings", "Settings  ", true, [this] { cmdsettings(); });
  bar("setorder", "Set Order ", cmdsetorderEnabled(), [this] { cmdsetorder(); });
  bar("setfilter", "Set Filter", true, [this] { cmdsetfilter(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("delete", "Delete    ", cmddeleteEnabled(), [this] { cmddelete(); });
  bar("recall", "Recall    ", true, [this] { cmdrecall(); });
  bar("append", "Append    ", cmdappendEnabled(), [this] { cmdappend(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("zap", "Zap       ", cmdzapEnabled(), [this] { cmdzap(); });
  bar("pack", "Pack      ", cmdzapEnabled(), [this] { cmdpack(); });
  bar("reindex", shortcut ? "Re\\<index   " : "Reindex   ", ex, [this] { cmdreindex(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("modify", "Modify    ", cmdmodifyEnabled(), [this] { cmdmodify(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("copyto", "Copy To   ", true, [this] { cmdcopyto(); });
  items.push_back(shell::MenuItem::separatorBar());
  bar("exit", "Exit      ", true, [this] { cmdcancel(); });
  return items;
}

shell::MenuBarItems BrowseAndModify::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  actions.popup = actionsPopup(false);
  return {actions};
}

// With no hook set there is no editor to write, so the action goes ahead.
bool BrowseAndModify::ready() { return !beforeAction || beforeAction(); }

// Keeps the same grid object: the model's rows are refreshed before the view is told to paint
// them.
void BrowseAndModify::redraw() {
  ++redraws;
  if (m_grid) m_grid->refresh();
  if (redrawGrid) redrawGrid();
}

void BrowseAndModify::rebuild() {
  ++rebuilds;
  if (Table* t = table()) {
    // After Modify the field list names the same fields where they are now
    // (those taken away left out); none left: every field.
    m_limits.fields.clear();
    for (const std::string& name : m_shownNames)
      if (const int at = t->fieldIndex(name); at >= 0) m_limits.fields.push_back(at);
    m_grid = std::make_unique<browse::BrowseGrid>(*t, !t->readOnly(), m_limits);
  }
  if (rebuildGrid) rebuildGrid();
}

void BrowseAndModify::updatecaption() {
  ccaption = browse::updatecaption(m_areas, m_state);
  changed();
}

void BrowseAndModify::cmdsettings() {
  QM_TRACE_AS("cmdsettings.click");
  if (!ready()) return;
  if (shell::generalsettings("V")) {
    redraw();
    updatecaption();
  }
}

void BrowseAndModify::cmdsetorder() {
  QM_TRACE_AS("cmdsetorder.click");
  if (!cmdsetorderEnabled() || !ready()) return;
  // A false result leaves both grid and caption as they are. After a true one the caption is made
  // again from m_state, which the tool was given.
  if (!browse::runBrowseTool(browse::BrowseTool::OrderTbx, m_areas, m_state)) return;
  redraw();
  updatecaption();
}

void BrowseAndModify::cmdsetfilter() {
  QM_TRACE_AS("cmdsetfilter.click");
  if (!ready()) return;
  if (!browse::runBrowseTool(browse::BrowseTool::FilterTbx, m_areas, m_state)) return;
  redraw();
  updatecaption();
}

void BrowseAndModify::cmddelete() {
  QM_TRACE_AS("cmddelete.click");
  if (!cmddeleteEnabled() || !ready()) return;
  (void)m_areas.select(m_state.alias);
  if (browse::deleterecordstbx(m_areas)) redraw();
}

void BrowseAndModify::cmdrecall() {
  QM_TRACE_AS("cmdrecall.click");
  if (!ready()) return;
  (void)m_areas.select(m_state.alias);
  if (browse::recallrecordstbx(m_areas)) redraw();
}

void BrowseAndModify::cmdappend() {
  QM_TRACE_AS("cmdappend.click");
  if (!cmdappendEnabled() || !ready()) return;
  (void)m_areas.select(m_state.alias);
  if (m_grid) {
    auto appended = m_grid->appendRow();
    if (!appended) {
      shell::messageBox(m_state.tableName, appended.status().message(), shell::MessageIcon::Stop);
      return;
    }
  }
  redraw();
}

// Success leaves the refresh to the caller, because zap needs a redraw and pack and reindex a
// rebuild. A failure rebuilds here, so that the grid is made anew from whatever state the table is
// in. A table that is not open gives false with no message.
bool BrowseAndModify::tableOperation(const std::string& working, const std::string& caption,
                                     const std::function<Status(Table&)>& operation) {
  Table* t = table();
  if (!t) return false;
  shell::sendmessage(working);
  Status s = operation(*t);
  // Cleared before the result is looked at, so the status text goes away on failure as well as on
  // success.
  shell::clearmessage();
  if (!s) {
    shell::messageBox(caption, shell::alltrim(s.message()), shell::MessageIcon::Stop);
    rebuild();
    return false;
  }
  return true;
}

void BrowseAndModify::cmdzap() {
  QM_TRACE_AS("cmdzap.click");
  if (!cmdzapEnabled() || !ready()) return;
  if (shell::messageBox(m_state.tableName,
                        "Zap will delete PERMANENTLY ALL ROWS of this table, with no further chance "
                        "to recover them.\r\rAre you sure that is really what you want to do ?",
                        shell::MessageIcon::Question, shell::MessageButtons::YesNo,
                        2) != shell::MessageAnswer::Yes)
    return;
  if (shell::messageBox(" Zap Table",
                        "This is your last chance: are you sure that you really want to delete "
                        "permanently all rows of this table ?",
                        shell::MessageIcon::Question, shell::MessageButtons::YesNo,
                        2) != shell::MessageAnswer::Yes)
    return;
  if (!tableOperation("Zapping...", " Zap Table", [](Table& t) { return t.zap(); })) return;
  redraw();
  shell::messageBox(" Zap Table", "Table successfully Zapped.", shell::MessageIcon::Information);
}

void BrowseAndModify::cmdpack() {
  QM_TRACE_AS("cmdpack.click");
  if (!cmdzapEnabled() || !ready()) return;
  if (!tableOperation("Packing...", " Pack Table", [](Table& t) {
        auto packed = t.pack();
        return packed ? Status::ok() : packed.status();
      }))
    return;
  rebuild();
  shell::messageBox(" Pack Table", "Table successfully Packed.", shell::MessageIcon::Information);
}

void BrowseAndModify::cmdreindex() {
  QM_TRACE_AS("cmdreindex.click");
  if (!m_exclusive || !ready()) return;
  if (!tableOperation("Reindexing...", " Reindex Table", [](Table& t) {
        // A table without a structural index has nothing to rebuild and counts as done, so the
        // success box appears for it too.
        if (!t.structuralIndex()) return Status::ok();
        return tabula::cdx::reindex(t);
      }))
    return;
  rebuild();
  shell::messageBox(" Reindex Table", "Table successfully Reindexed.", shell::MessageIcon::Information);
}

void BrowseAndModify::cmdmodify() {
  QM_TRACE_AS("cmdmodify.click");
  if (!cmdmodifyEnabled() || !ready()) return;
  if (Table* t = table(); t && !m_exclusive) {
    shell::messageBox(m_state.tableName,
                      "The structure of table " + m_state.tableName +
                          " can be changed only when it is opened for exclusive use.",
                      shell::MessageIcon::Stop);
    return;
  }
  (void)tabledesigner(m_areas, m_state.alias);
  rebuild();
}

void BrowseAndModify::cmdcopyto() {
  QM_TRACE_AS("cmdcopyto.click");
  // An edit still open in a cell has to reach the table first, or the copy would miss it.
  if (!ready()) return;
  exporttofiletbx(m_areas, m_state.tableName, m_state.alias, "Copy Table Records To File");
}

void BrowseAndModify::cmdcancel() {
  QM_TRACE_AS("cmdcancel.click");
  // If the open editor cannot be written, the form stays open.
  if (!ready()) return;
  FormModel::cmdcancel();
}

void browseandmodify(tabula::table::WorkAreaSet& areas, const std::string& tableName,
                     const std::string& alias, const std::string& openMode) {
  QM_TRACE();
  browse::BrowseState state;
  state.tableName = shell::alltrim(tableName);
  state.alias = shell::alltrim(alias);
  state.baseCaption = state.tableName;
  if (Table* t = areas.table(state.alias)) {
    state.order = shell::xproper(t->order());
    state.filter = shell::xproperExpression(t->filterText());
    state.hasIndexes = t->structuralIndex() && !t->structuralIndex()->tags().empty();
  }
  (void)areas.select(state.alias);
  const std::string mode = shell::alltrim(openMode);
  const bool exclusive = !mode.empty() && (mode[0] == 'E' || mode[0] == 'e');
  BrowseAndModify form(shell::globals().gformshavemenus, areas, std::move(state), exclusive);
  form.updatecaption();
  shell::TemporarySwitch safety(&tabula::Environment::safety, false);
  shell::Desktop::current().showForm(form);
}

}  // namespace local
