#include "browse/order_filter_index.h"

#include <algorithm>

#include "browse/browse_state.h"
#include "browse/index_damage.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/cdx/index_file.h"

namespace browse {

using shell::MessageIcon;
using tabula::Status;

namespace {

// Folds only a to z, so bytes outside ASCII pass unchanged and the locale plays no part.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Every tool keeps the main menu disabled while its form is shown.
template <typename Form>
void showTool(Form& form) {
  shell::disablemenus();
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
  shell::enablemenus();
}

}  // namespace

Status applyFilter(tabula::table::WorkAreaSet& areas, const std::string& alias, const std::string& text) {
  auto* t = areas.table(alias);
  if (!t) return Status::error(tabula::ErrorCode::NotFound, "Alias '" + alias + "' is not found.");
  // Copied before setFilter replaces it, because the row check below may need to restore it.
  const std::string previous = t->filterText();
  const int area = areas.areaOf(alias);
  if (Status s = areas.setFilter(text, area); !s) return s;
  // A filter that compiles can still fail on a row: the rows are counted
  // once here, and a failure puts the previous filter back.
  if (auto c = t->visibleCount(); !c) {
    (void)areas.setFilter(previous, area);
    // Reports the error from counting the rows; the status of the restore is dropped, so the
    // caller learns why the new filter was refused.
    return c.status();
  }
  return Status::ok();
}

// ---- Set Order ---------------------------------------------------------------

GetSetOrder::GetSetOrder(bool sql, bool menuVariant, tabula::table::WorkAreaSet& areas, std::string alias)
    : FormModel(sql ? "frmGetSetOrderSQL" : "frmGetSetOrderTBX", menuVariant),
      m_areas(areas),
      m_alias(std::move(alias)) {}

// Choosing a row only fills the two boxes; the table keeps its order until cmdsetorder. A row
// outside the list, such as the -1 Qt uses for no selection, is ignored.
void GetSetOrder::chooseTag(int row) {
  if (row < 0 || row >= static_cast<int>(curtagnames.size())) return;
  cbotagnames = row;
  txttagname = shell::alltrim(curtagnames[static_cast<std::size_t>(row)].tagname);
  txtkeyexpr = shell::alltrim(curtagnames[static_cast<std::size_t>(row)].keyexpr);
}

// Empties the model only. The table's order is cleared when cmdsetorder then passes the empty tag
// to setOrder.
void GetSetOrder::cmdclear() {
  QM_TRACE_AS("cmdclear.click");
  txttagname.clear();
  txtkeyexpr.clear();
  cbotagnames = 0;
}

void GetSetOrder::cmdsetorder() {
  QM_TRACE_AS("cmdsetorder.click");
  const std::string tag = shell::alltrim(txttagname);
  if (auto s = m_areas.select(m_alias); !s) {
    shell::messageBox(ccaption, s.message(), MessageIcon::Stop);
    return;
  }
  auto* t = m_areas.table(m_alias);
  if (Status s = t ? t->setOrder(tag) : Status::ok(); !s) {
    shell::messageBox(ccaption, withIndexRemedy(s, *t), MessageIcon::Stop);
    return;
  }
  result = tag;
  release();
}

static std::string getsetorder(bool sql, tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                               const std::string& ptable_alias) {
  const std::string name = shell::alltrim(ptable_name);
  const std::string alias = shell::alltrim(ptable_alias);
  auto* t = areas.table(alias);
  // With no tags there is nothing to choose from, so no form appears and the caller sees the same
  // marker as after a cancel.
  if (!t || !t->structuralIndex() || t->structuralIndex()->tags().empty()) return kCancelMarker;
  GetSetOrder form(sql, shell::globals().gformshavemenus, areas, alias);
  form.ccaption = "Set Order of Table " + name;
  const std::string current = shell::xproper(t->order());
  form.curtagnames = buildCurTagNames(*t, current, &form.txtkeyexpr);
  form.txttagname = current;
  // Finds the row of the order in force so that the list opens on it. Both sides are folded to
  // upper case because current has been through xproper. Without an order nothing matches and
  // cbotagnames keeps row 0.
  for (std::size_t i = 0; i < form.curtagnames.size(); ++i)
    if (!current.empty() && upper(form.curtagnames[i].tagname) == upper(current))
      form.cbotagnames = static_cast<int>(i);
  showTool(form);
  return form.result;
}

std::string getsetordertbx(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                           const std::string& ptable_alias) {
  QM_TRACE();
  return getsetorder(false, areas, ptable_name, ptable_alias);
}

std::string getsetordersql(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                           const std::string& ptable_alias) {
  QM_TRACE();
  return getsetorder(true, areas, ptable_name, ptable_alias);
}

// ---- Set Filter --------------------------------------------------------------

GetSetFilter::GetSetFilter(bool sql, bool menuVariant, tabula::table::WorkAreaSet& areas, std::string alias)
    : FormModel(sql ? "frmGetSetFilterSQL" : "frmGetSetFilterTBX", menuVariant),
      m_areas(areas),
      m_alias(std::move(alias)) {}

void GetSetFilter::cmdclear() {
  QM_TRACE_AS("cmdclear.click");
  edtfilter.clear();
  focus = "edtfilter";
}

void GetSetFilter::cmdsetfilter() {
  QM_TRACE_AS("cmdsetfilter.click");
  // A text of blanks only becomes empty here, and so clears the filter.
  const std::string text = shell::alltrim(edtfilter);
  (void)m_areas.select(m_alias);
  // applyFilter finds the table by alias on its own, so the status of the selection above is not
  // needed. Its refusal message is replaced by one that quotes the expression, and the form stays
  // open for another try.
  if (Status s = applyFilter(m_areas, m_alias, text); !s) {
    shell::messageBox(ccaption, "Invalid Set Filter Expression (" + text + ").", MessageIcon::Stop);
    focus = "edtfilter";
    return;
  }
  result = text;
  release();
}

static std::string getsetfilter(bool sql, tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                                const std::string& ptable_alias) {
  const std::string alias = shell::alltrim(ptable_alias);
  GetSetFilter form(sql, shell::globals().gformshavemenus, areas, alias);
  form.ccaption = "Set Filter of Table " + shell::alltrim(ptable_name);
  // Starts the box with the filter in force, so the user edits it instead of typing it again.
  // Without a table the box stays empty.
  if (auto* t = areas.table(alias)) form.edtfilter = shell::xproperExpression(t->filterText());
  showTool(form);
  return form.result;
}

std::string getsetfiltertbx(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                            const std::string& ptable_alias) {
  QM_TRACE();
  return getsetfilter(false, areas, ptable_name, ptable_alias);
}

std::string getsetfiltersql(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                            const std::string& ptable_alias) {
  QM_TRACE();
  return getsetfilter(true, areas, ptable_name, ptable_alias);
}

// ---- Index On ------------------------------------------------------------------

CreateIndex::CreateIndex(bool menuVariant, tabula::table::WorkAreaSet& areas, std::string alias)
    : FormModel("frmCreateIndexSQL", menuVariant), m_areas(areas), m_alias(std::move(alias)) {}

void CreateIndex::cmdindexon() {
  QM_TRACE_AS("cmdindexon.click");
  const std::string expression = shell::alltrim(edtindexexpr);
  const std::string tag = shell::alltrim(txttagname);
  if (expression.empty()) {
    focus = "edtindexexpr";
    shell::messageBox(ccaption, "You must specify an Index Expression.", MessageIcon::Stop);
    return;
  }
  if (tag.empty()) {
    focus = "txttagname";
    shell::messageBox(ccaption, "You must specify a TagName.", MessageIcon::Stop);
    return;
  }
  (void)m_areas.select(m_alias);
  auto* t = m_areas.table(m_alias);
  Status s = t ? Status::ok() : Status::error(tabula::ErrorCode::NotFound, "no table");
  if (s) {
    tabula::cdx::IndexOnOptions options;
    options.tag = tag;
    options.key = expression;
    options.descending = opgorder == 2;
    s = tabula::cdx::indexOn(*t, options);
  }
  if (!s) {
    focus = "edtindexexpr";
    // A key or tag name the table cannot take is the person's to mend; any
    // other failure (the build of the keys, the index file) says its own cause.
    const bool keyFault = !t || !tabula::cdx::validTagName(tag) || !t->indexHost().compile(expression);
    shell::messageBox(ccaption,
                      keyFault ? "Invalid Index Expression (" + expression + ") or Tag Name (" + tag + ")."
                               : s.message(),
                      MessageIcon::Stop);
    return;
  }
  result = expression;
  release();
}

std::string createindexsql(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                           const std::string& ptable_alias) {
  QM_TRACE();
  CreateIndex form(shell::globals().gformshavemenus, areas, shell::alltrim(ptable_alias));
  form.ccaption = "Index On Table " + shell::alltrim(ptable_name);
  showTool(form);
  return form.result;
}

bool runBrowseTool(BrowseTool tool, tabula::table::WorkAreaSet& areas, BrowseState& state) {
  const std::string& name = state.tableName;
  const std::string& alias = state.alias;
  bool applied = false;
  switch (tool) {
    case BrowseTool::OrderTbx: applied = state.takeOrderResult(getsetordertbx(areas, name, alias)); break;
    case BrowseTool::OrderSql: applied = state.takeOrderResult(getsetordersql(areas, name, alias)); break;
    case BrowseTool::FilterTbx: applied = state.takeFilterResult(getsetfiltertbx(areas, name, alias)); break;
    case BrowseTool::FilterSql: applied = state.takeFilterResult(getsetfiltersql(areas, name, alias)); break;
    case BrowseTool::IndexSql: applied = state.takeIndexResult(createindexsql(areas, name, alias)); break;
  }
  // After a cancel the record pointer and the window's rows stay as they were.
  if (!applied) return false;
  // The old record may be hidden by a new filter or stand elsewhere in a new order. The tool has
  // already changed the table, so a failing goTop is ignored and the window is still told to
  // redraw.
  if (auto* t = areas.table(alias)) (void)t->goTop();
  return true;
}

}  // namespace browse
