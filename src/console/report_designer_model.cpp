#include "console/report_designer_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

#include "console/command_window.h"
#include "console/report_output.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "tabula/report/paint/paint.h"
#include "tabula/table/work_areas.h"

namespace console {

namespace report = tabula::report;
using report::BandKind;
using report::ItemKind;

namespace {

// The designer constructed last, or null. It is how the main menu's bars find the model without
// keeping a pointer of their own.
ReportDesignerModel* g_open = nullptr;

// Printing order of the bands (see ReportDefinition::bands).
int bandOrder(const report::Band& b) {
  switch (b.kind) {
    case BandKind::Title: return 0;
    case BandKind::PageHeader: return 1;
    // Headers count up and footers count down, so groups nest around the detail band. Two groups
    // give headers 10 and 11, detail 10000, then footers 19999 and 20000: the inner group closes
    // first. copy() also uses this number to name a band.
    case BandKind::GroupHeader: return 10 + b.group;
    case BandKind::Detail: return 10000;
    case BandKind::GroupFooter: return 20000 - b.group;
    case BandKind::PageFooter: return 30000;
    case BandKind::Summary: return 40000;
  }
  return 0;
}

// Width in characters that a new field item is given room for. The types listed here use a fixed
// count whatever the field's own width; others use that width, but at least 1 so the item never
// starts with no width.
int printedColumns(const tabula::table::Field& f) {
  using tabula::table::FieldType;
  switch (f.type) {
    case FieldType::Date: return 10;
    case FieldType::DateTime: return 22;
    case FieldType::Integer: return 11;
    case FieldType::Double: return 20;
    case FieldType::Currency: return 21;
    case FieldType::Logical: return 3;
    case FieldType::Memo:
    case FieldType::General:
    case FieldType::Blob: return 10;
    default: return std::max(1, f.width);
  }
}

// Takes the letter that tableFields() gets by casting a FieldType; a match makes a new field item
// right-aligned.
bool isNumberType(char type) { return std::string_view("NFIBY").find(type) != std::string_view::npos; }

bool hasExtension(const std::string& path) {
  return !std::filesystem::path(path).extension().empty();
}

}  // namespace

ReportStore ReportStore::files() {
  ReportStore s;
  s.exists = [](const std::string& path) {
    // The error_code form reports a failed lookup as false instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  };
  s.load = [](const std::string& path) { return report::loadReport(path); };
  s.save = [](const report::ReportDefinition& def, const std::string& path) { return report::saveReport(def, path); };
  return s;
}

ReportDesignerModel::ReportDesignerModel(ReportStore store)
    : FormModel("frmReportDesigner", false), m_store(std::move(store)) {
  ccaption = kCaption;
  m_def = newReport();
  // The saved copy starts equal to the blank report, so a designer just made has no changes to
  // lose.
  m_saved = m_def;
  g_open = this;
}

ReportDesignerModel::~ReportDesignerModel() {
  // Clears the pointer only if it is still this designer's, so that a newer designer stays
  // registered when an older one goes away.
  if (g_open == this) g_open = nullptr;
}

ReportDesignerModel* ReportDesignerModel::openDesigner() { return g_open; }

// The bands are pushed in printing order already, so no sort is needed. The -1 is the group number
// of a band that belongs to no group.
report::ReportDefinition ReportDesignerModel::newReport() {
  report::ReportDefinition def;
  def.bands.push_back({BandKind::PageHeader, -1, kNewBandHeight, {}, {}});
  def.bands.push_back({BandKind::Detail, -1, kNewBandHeight, {}, {}});
  def.bands.push_back({BandKind::PageFooter, -1, kNewBandHeight, {}, {}});
  return def;
}

// ---- file -------------------------------------------------------------------

tabula::Status ReportDesignerModel::open(const std::string& path) {
  report::ReportDefinition def = newReport();
  bool isNew = true;
  if (m_store.exists(path)) {
    auto loaded = m_store.load(path);
    // Nothing in the model has been touched yet, so a file that fails to load leaves the current
    // report, path and undo history as they were.
    if (!loaded) return loaded.status();
    def = std::move(*loaded);
    isNew = false;
  }
  m_path = path;
  m_isNew = isNew;
  m_def = std::move(def);
  m_saved = m_def;
  // Old snapshots belong to the previous report; undoing into them would put its contents under
  // the new path.
  m_undo.clear();
  m_redo.clear();
  m_gesture.reset();
  m_selection.clear();
  m_currentBand = -1;
  changed();
  return tabula::Status::ok();
}

bool ReportDesignerModel::save() {
  // saveAs() sets a path and calls back here, so the two call each other at most once.
  if (m_path.empty()) return saveAs();
  const tabula::Status st = m_store.save(m_def, m_path);
  if (!st.isOk()) {
    shell::messageBox(kCaption, st.message(), shell::MessageIcon::Stop);
    return false;
  }
  // Taken only after the write succeeded; after a failure the report still differs from its saved
  // copy and closing still asks.
  m_saved = m_def;
  m_isNew = false;
  changed();
  return true;
}

bool ReportDesignerModel::saveAs() {
  shell::SaveFileSpec spec;
  spec.prompt = "Save report as";
  spec.defaultName = m_path.empty() ? "report.tbr" : std::filesystem::path(m_path).filename().string();
  spec.extension = "tbr";
  spec.startDir = m_path.empty() ? shell::globals().glastuseddir
                                 : std::filesystem::path(m_path).parent_path().string();
  spec.title = "Save Report As";
  auto chosen = shell::Desktop::current().pickSaveFile(spec);
  if (!chosen || chosen->empty()) return false;
  std::string target = *chosen;
  if (!hasExtension(target)) target += ".tbr";
  // The picker does not ask, and the designer runs with the overwrite confirmation off.
  if (target != m_path && m_store.exists(target) &&
      shell::messageBox(kCaption, target + " already exists.\rReplace it?", shell::MessageIcon::Question,
                        shell::MessageButtons::YesNo, 2) != shell::MessageAnswer::Yes)
    return false;
  const std::string old = m_path;
  // save() writes to m_path, so the new path has to be in place first. If the write fails the old
  // path comes back, and the next Save goes to the old file again.
  m_path = target;
  if (save()) return true;
  m_path = old;
  changed();
  return false;
}

// Closes the window, asking first if there are unsaved changes. A drag in progress is ended before
// that, so it is recorded like a finished one. The window stays open on Cancel, and also on Yes
// when the save fails or its file picker is cancelled.
void ReportDesignerModel::cmdcancel() {
  if (inGesture()) endGesture();
  if (!dirty()) {
    release();
    return;
  }
  const std::string name = m_path.empty() ? std::string("the new report") : m_path;
  const shell::MessageAnswer a =
      shell::messageBox(kCaption, "The report " + name + " has been changed.\rSave the changes?",
                        shell::MessageIcon::Question, shell::MessageButtons::YesNoCancel, 1);
  if (a == shell::MessageAnswer::Yes) {
    if (save()) release();
  } else if (a == shell::MessageAnswer::No) {
    release();
  }
}

// ---- definition and undo -------------------------------------------------------

const report::Item& ReportDesignerModel::item(ItemRef ref) const {
  return m_def.bands.at(static_cast<std::size_t>(ref.band)).items.at(static_cast<std::size_t>(ref.item));
}

std::string ReportDesignerModel::bandCaption(int band) const {
  const report::Band& b = m_def.bands.at(static_cast<std::size_t>(band));
  auto groupText = [&](const char* what) {
    // Groups count from 0 inside and from 1 on screen: group 0 by `city` reads "Group Header 1:
    // city". A group number outside the list gives the caption without an expression.
    std::string s = std::string(what) + " " + std::to_string(b.group + 1);
    if (b.group >= 0 && b.group < static_cast<int>(m_def.groups.size()))
      s += ": " + m_def.groups[static_cast<std::size_t>(b.group)].expression;
    return s;
  };
  switch (b.kind) {
    case BandKind::Title: return "Title";
    case BandKind::PageHeader: return "Page Header";
    case BandKind::GroupHeader: return groupText("Group Header");
    case BandKind::Detail: return "Detail";
    case BandKind::GroupFooter: return groupText("Group Footer");
    case BandKind::PageFooter: return "Page Footer";
    case BandKind::Summary: return "Summary";
  }
  return {};
}

void ReportDesignerModel::restore(const Snapshot& s) {
  m_def = s.def;
  m_selection = s.selection;
  m_currentBand = s.currentBand;
  // The saved selection is checked against the restored definition, so that no reference points
  // past its bands or items.
  validateSelection();
}

// First half of each edit: call it before touching m_def. During a gesture it does nothing, since
// the snapshot from beginGesture() already holds the state to go back to. Beyond kUndoDepth the
// oldest step is dropped, and a new edit ends the chance to redo.
void ReportDesignerModel::remember() {
  if (m_gesture) return;
  m_undo.push_back(snapshot());
  if (m_undo.size() > kUndoDepth) m_undo.erase(m_undo.begin());
  m_redo.clear();
}

// Second half of each edit. If the definition equals the snapshot just stored, the step is
// removed, so Undo never seems to do nothing. Nudging an item left when it is already at x = 0 is
// such a case: clampItem() puts it back. During a gesture the comparison waits for endGesture().
void ReportDesignerModel::settle() {
  if (!m_gesture && !m_undo.empty() && m_undo.back().def == m_def) m_undo.pop_back();
  changed();
}

void ReportDesignerModel::undo() {
  // Ending the gesture first turns the unfinished drag into a step of its own, which is then the
  // one undone.
  if (m_gesture) endGesture();
  if (m_undo.empty()) return;
  // The present state goes to the other stack before restore() overwrites it; redo() mirrors this,
  // so a step can go back and forth.
  m_redo.push_back(snapshot());
  restore(m_undo.back());
  m_undo.pop_back();
  changed();
}

void ReportDesignerModel::redo() {
  if (m_gesture) endGesture();
  if (m_redo.empty()) return;
  m_undo.push_back(snapshot());
  restore(m_redo.back());
  m_redo.pop_back();
  changed();
}

// Starts a drag. The snapshot serves two purposes: it becomes the single undo step at the end, and
// the drag methods rebuild the definition from it on each mouse move. A second call during a drag
// keeps the first snapshot.
void ReportDesignerModel::beginGesture() {
  if (m_gesture) return;
  m_gesture = snapshot();
}

void ReportDesignerModel::endGesture() {
  if (!m_gesture) return;
  Snapshot before = std::move(*m_gesture);
  // The gesture is closed before the comparison, and a drag that ended where it began leaves both
  // stacks alone.
  m_gesture.reset();
  if (before.def != m_def) {
    m_undo.push_back(std::move(before));
    if (m_undo.size() > kUndoDepth) m_undo.erase(m_undo.begin());
    m_redo.clear();
  }
  changed();
}

void ReportDesignerModel::sortBands() {
  // A stable sort keeps bands with the same order number in the sequence they had.
  std::stable_sort(m_def.bands.begin(), m_def.bands.end(),
                   [](const report::Band& a, const report::Band& b) { return bandOrder(a) < bandOrder(b); });
}

// Drops references that no longer name an item and resets a current band past the end. It checks
// ranges only: a reference that is still in range but now means another item stays, which is why
// edits that reorder bands clear the selection themselves.
void ReportDesignerModel::validateSelection() {
  std::erase_if(m_selection, [this](const ItemRef& r) {
    return r.band < 0 || r.band >= static_cast<int>(m_def.bands.size()) || r.item < 0 ||
           r.item >= static_cast<int>(m_def.bands[static_cast<std::size_t>(r.band)].items.size());
  });
  if (m_currentBand >= static_cast<int>(m_def.bands.size())) m_currentBand = -1;
}

// ---- grid and geometry ------------------------------------------------------------

double ReportDesignerModel::snap(double v) const {
  // Rounds to the nearest grid line: with a grid of 6, 10 becomes 12 and 8 becomes 6. A grid of
  // zero or less counts as no grid, which also avoids dividing by zero.
  if (!snapToGrid || grid <= 0) return v;
  return std::round(v / grid) * grid;
}

double ReportDesignerModel::maxBandHeight() const {
  const report::PageSetup& p = m_def.page;
  // The page size is kept as for portrait, so landscape takes the width as its height. A page of
  // 612 by 792 with margins of 36 leaves 720 upright and 540 in landscape.
  const double h = p.landscape ? p.width : p.height;
  return std::max(0.0, h - p.marginTop - p.marginBottom);
}

// A band may not shrink above the lower edge of its lowest item, nor below kMinBandHeight.
double ReportDesignerModel::minBandHeight(int band) const {
  double bottom = kMinBandHeight;
  for (const report::Item& it : m_def.bands.at(static_cast<std::size_t>(band)).items)
    bottom = std::max(bottom, it.y + it.height);
  return bottom;
}

// Moves an item back inside the printable width and its band without changing its size. The inner
// max keeps the upper limit at 0 or more, as std::clamp needs; an item wider than the page
// therefore sits at x = 0. Grow the band before calling this, or a low item is pushed up.
void ReportDesignerModel::clampItem(int band, report::Item& it) const {
  const report::PageSetup& p = m_def.page;
  const double pageWidth = (p.landscape ? p.height : p.width) - p.marginLeft - p.marginRight;
  const double bandHeight = m_def.bands.at(static_cast<std::size_t>(band)).height;
  it.x = std::clamp(it.x, 0.0, std::max(0.0, pageWidth - it.width));
  it.y = std::clamp(it.y, 0.0, std::max(0.0, bandHeight - it.height));
}

void ReportDesignerModel::setBandHeight(int band, double height) {
  remember();
  dragBandHeight(band, height);
  settle();
}

void ReportDesignerModel::dragBandHeight(int band, double height) {
  if (band < 0 || band >= static_cast<int>(m_def.bands.size())) return;
  // Items can reach lower than the page allows, so the upper limit is raised to the minimum to
  // keep the clamp's range valid. In that case the band takes exactly its minimum height.
  const double h = std::clamp(snap(height), minBandHeight(band), std::max(minBandHeight(band), maxBandHeight()));
  m_def.bands[static_cast<std::size_t>(band)].height = h;
  // Outside a gesture the caller setBandHeight() reports the change through settle().
  if (m_gesture) changed();
}

// ---- selection ------------------------------------------------------------------

bool ReportDesignerModel::isSelected(ItemRef ref) const {
  return std::find(m_selection.begin(), m_selection.end(), ref) != m_selection.end();
}

// A plain select replaces the selection with this item. With `add` it toggles: an item already
// selected is taken out. The order of selection matters, because the first item leads
// moveSelection() and gives sameSize() its measure.
void ReportDesignerModel::select(ItemRef ref, bool add) {
  if (!add) m_selection.clear();
  auto it = std::find(m_selection.begin(), m_selection.end(), ref);
  if (it != m_selection.end()) {
    if (add) m_selection.erase(it);
  } else {
    m_selection.push_back(ref);
  }
  m_currentBand = ref.band;
  validateSelection();
  changed();
}

void ReportDesignerModel::selectItems(std::vector<ItemRef> refs) {
  m_selection = std::move(refs);
  validateSelection();
  changed();
}

void ReportDesignerModel::selectAll() {
  m_selection.clear();
  for (int b = 0; b < static_cast<int>(m_def.bands.size()); ++b)
    for (int i = 0; i < static_cast<int>(m_def.bands[static_cast<std::size_t>(b)].items.size()); ++i)
      m_selection.push_back({b, i});
  changed();
}

void ReportDesignerModel::clearSelection() {
  m_selection.clear();
  changed();
}

// Choosing a band drops the item selection; an index out of range means no current band.
void ReportDesignerModel::setCurrentBand(int band) {
  m_currentBand = band >= 0 && band < static_cast<int>(m_def.bands.size()) ? band : -1;
  m_selection.clear();
  changed();
}

// ---- toolbox ------------------------------------------------------------------------

report::Item ReportDesignerModel::newItem(ItemKind kind) {
  report::Item it;
  it.kind = kind;
  it.width = 60;
  it.height = kFieldHeight;
  switch (kind) {
    case ItemKind::Label: it.text = "Label"; break;
    case ItemKind::Field: break;
    // A height of 0 makes the new line horizontal.
    case ItemKind::Line: it.width = 120; it.height = 0; break;
    case ItemKind::Rectangle: it.width = 120; it.height = 48; break;
    case ItemKind::Picture: it.width = 72; it.height = 72; break;
    case ItemKind::Total: it.align = report::Align::Right; break;
  }
  return it;
}

// Shared end of addItem() and addFieldItem(), which check the band index and call remember() and
// settle() around it. The band grows before the clamp so the item can stay where it was dropped:
// in a band 40 high, an item at y = 30 with height 12 makes the band 42, if the page allows that
// much. The new item becomes the whole selection.
ItemRef ReportDesignerModel::insertItem(report::Item it, int band) {
  report::Band& b = m_def.bands[static_cast<std::size_t>(band)];
  b.height = std::max(b.height, std::min(it.y + it.height, maxBandHeight()));
  clampItem(band, it);
  b.items.push_back(std::move(it));
  const ItemRef ref{band, static_cast<int>(b.items.size()) - 1};
  m_selection = {ref};
  m_currentBand = band;
  return ref;
}

ItemRef ReportDesignerModel::addItem(ItemKind kind, int band, double x, double y) {
  // The default reference tells the caller that no item was added, and no undo step is stored.
  if (band < 0 || band >= static_cast<int>(m_def.bands.size())) return {};
  report::Item it = newItem(kind);
  it.x = snap(x);
  it.y = snap(y);
  remember();
  const ItemRef ref = insertItem(std::move(it), band);
  settle();
  return ref;
}

std::vector<DesignerFieldEntry> ReportDesignerModel::tableFields() const {
  std::vector<DesignerFieldEntry> out;
  const tabula::table::Table* t = tabula::table::defaultWorkAreas().table(0);
  // With no table open the list is empty, and addFieldItem() falls back on its own defaults.
  if (!t) return out;
  for (const tabula::table::Field& f : t->fields()) {
    if (f.system() || f.type == tabula::table::FieldType::NullFlags) continue;
    DesignerFieldEntry e;
    e.name = f.name;
    e.type = static_cast<char>(f.type);
    e.columns = printedColumns(f);
    e.width = e.columns * kPointsPerColumn;
    out.push_back(std::move(e));
  }
  return out;
}

ItemRef ReportDesignerModel::addFieldItem(const std::string& field, int band, double x, double y) {
  if (band < 0 || band >= static_cast<int>(m_def.bands.size())) return {};
  auto upper = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  // Used when the table has no field of that name: ten columns, aligned as text. A match ignores
  // case and takes over the table's spelling, width and type.
  DesignerFieldEntry entry{field, 'C', 10, 10 * kPointsPerColumn};
  for (const auto& e : tableFields())
    if (upper(e.name) == upper(field)) entry = e;
  report::Item it = newItem(ItemKind::Field);
  it.expression = entry.name;
  it.width = entry.width;
  if (isNumberType(entry.type)) it.align = report::Align::Right;
  it.x = snap(x);
  it.y = snap(y);
  remember();
  const ItemRef ref = insertItem(std::move(it), band);
  settle();
  return ref;
}

// ---- moving and sizing ---------------------------------------------------------------

void ReportDesignerModel::moveSelection(double dx, double dy) {
  if (m_selection.empty()) return;
  remember();
  // Only the first selected item is snapped and the others move by the same amount, so the spacing
  // within the selection survives. With a grid of 6, a first item at 7 dragged by 4 goes to 12,
  // and every item moves 5 before clamping.
  const report::Item& first = item(m_selection.front());
  const double sx = snap(first.x + dx) - first.x;
  const double sy = snap(first.y + dy) - first.y;
  for (const ItemRef& r : m_selection) {
    report::Item& it = m_def.bands[static_cast<std::size_t>(r.band)].items[static_cast<std::size_t>(r.item)];
    it.x += sx;
    it.y += sy;
    // Each item is clamped on its own, so at an edge one may stop while the rest go on.
    clampItem(r.band, it);
  }
  settle();
}

void ReportDesignerModel::dragSelection(double dx, double dy) {
  if (!m_gesture) return;
  // dx and dy count from the start of the drag, not from the last mouse move. Starting over from
  // the snapshot keeps rounding and clamping from adding up, and an item pushed against an edge
  // comes back with the mouse.
  m_def = m_gesture->def;
  moveSelection(dx, dy);
}

// Moves by whole grid steps, or by 1 point when `fine` is set or there is no grid. The result is
// not snapped, so an item that sits off the grid keeps its offset.
void ReportDesignerModel::nudge(int stepsX, int stepsY, bool fine) {
  if (m_selection.empty()) return;
  const double step = fine || grid <= 0 ? 1.0 : grid;
  remember();
  for (const ItemRef& r : m_selection) {
    report::Item& it = m_def.bands[static_cast<std::size_t>(r.band)].items[static_cast<std::size_t>(r.item)];
    it.x += stepsX * step;
    it.y += stepsY * step;
    clampItem(r.band, it);
  }
  settle();
}

// Places an item by its edges. The edges are snapped, not the size: with a grid of 6, x = 5 and
// width 10 give edges 6 and 18, so a width of 12. A handle dragged past the opposite edge gives a
// negative width or height, which the min and abs below turn into a normal rectangle.
void ReportDesignerModel::setItemGeometry(ItemRef ref, double x, double y, double width, double height) {
  remember();
  report::Item& it = m_def.bands.at(static_cast<std::size_t>(ref.band)).items.at(static_cast<std::size_t>(ref.item));
  const double left = snap(x), top = snap(y);
  const double right = snap(x + width), bottom = snap(y + height);
  // Lines may be flat in one direction; other kinds keep at least one grid step, or 1 point
  // without a grid.
  const double least = it.kind == ItemKind::Line ? 0.0 : (snapToGrid && grid > 0 ? grid : 1.0);
  it.x = std::max(0.0, std::min(left, right));
  it.y = std::max(0.0, std::min(top, bottom));
  it.width = std::max(least, std::abs(right - left));
  it.height = std::max(least, std::abs(bottom - top));
  // A line flat in both directions would be a point with no length, so it gets a width of 1.
  if (it.kind == ItemKind::Line && it.width == 0 && it.height == 0) it.width = 1;
  report::Band& b = m_def.bands[static_cast<std::size_t>(ref.band)];
  b.height = std::max(b.height, std::min(it.y + it.height, maxBandHeight()));
  clampItem(ref.band, it);
  settle();
}

void ReportDesignerModel::dragItemGeometry(ItemRef ref, double x, double y, double width, double height) {
  if (!m_gesture) return;
  m_def = m_gesture->def;
  setItemGeometry(ref, x, y, width, height);
}

// Lines the selection up on its outermost edge: the smallest value for left and top, the largest
// for right and bottom. Right edges at 80 and 100 both become 100, and an item 30 wide then starts
// at 70. Fewer than two items have nothing to align to.
void ReportDesignerModel::align(AlignEdge edge) {
  if (m_selection.size() < 2) return;
  double target = 0;
  bool firstOne = true;
  for (const ItemRef& r : m_selection) {
    const report::Item& it = item(r);
    double v = 0;
    switch (edge) {
      case AlignEdge::Left: v = it.x; break;
      case AlignEdge::Right: v = it.x + it.width; break;
      case AlignEdge::Top: v = it.y; break;
      case AlignEdge::Bottom: v = it.y + it.height; break;
    }
    if (firstOne) target = v;
    else if (edge == AlignEdge::Left || edge == AlignEdge::Top) target = std::min(target, v);
    else target = std::max(target, v);
    firstOne = false;
  }
  remember();
  for (const ItemRef& r : m_selection) {
    report::Item& it = m_def.bands[static_cast<std::size_t>(r.band)].items[static_cast<std::size_t>(r.item)];
    switch (edge) {
      case AlignEdge::Left: it.x = target; break;
      case AlignEdge::Right: it.x = target - it.width; break;
      case AlignEdge::Top: it.y = target; break;
      case AlignEdge::Bottom: it.y = target - it.height; break;
    }
    clampItem(r.band, it);
  }
  settle();
}

// Gives the others the width, height or both of the item selected first. Each band grows to hold a
// taller item, up to the page's limit, and the clamp then shifts what would stick out.
void ReportDesignerModel::sameSize(SameSize what) {
  if (m_selection.size() < 2) return;
  const report::Item model = item(m_selection.front());
  remember();
  for (const ItemRef& r : m_selection) {
    report::Band& b = m_def.bands[static_cast<std::size_t>(r.band)];
    report::Item& it = b.items[static_cast<std::size_t>(r.item)];
    if (what != SameSize::Height) it.width = model.width;
    if (what != SameSize::Width) it.height = model.height;
    b.height = std::max(b.height, std::min(it.y + it.height, maxBandHeight()));
    clampItem(r.band, it);
  }
  settle();
}

// ---- properties ---------------------------------------------------------------------

void ReportDesignerModel::editItem(ItemRef ref, const std::function<void(report::Item&)>& edit) {
  if (ref.band < 0 || ref.band >= static_cast<int>(m_def.bands.size())) return;
  report::Band& b = m_def.bands[static_cast<std::size_t>(ref.band)];
  if (ref.item < 0 || ref.item >= static_cast<int>(b.items.size())) return;
  // Taken before the callback runs, so whatever the property panel changes in the item is one undo
  // step, and none if it changes nothing.
  remember();
  report::Item& it = b.items[static_cast<std::size_t>(ref.item)];
  edit(it);
  // Typed sizes may be negative; they are raised to 0 before the band's height is worked out from
  // them.
  it.width = std::max(0.0, it.width);
  it.height = std::max(0.0, it.height);
  b.height = std::max(b.height, std::min(it.y + it.height, maxBandHeight()));
  settle();
}

void ReportDesignerModel::editBand(int band, const std::function<void(report::Band&)>& edit) {
  if (band < 0 || band >= static_cast<int>(m_def.bands.size())) return;
  remember();
  report::Band& b = m_def.bands[static_cast<std::size_t>(band)];
  const BandKind kind = b.kind;
  const int group = b.group;
  edit(b);
  b.kind = kind;  // a band's place is fixed; only its contents change here
  b.group = group;
  // A typed height obeys the same limits as a dragged one but is not snapped to the grid.
  b.height = std::clamp(b.height, minBandHeight(band), std::max(minBandHeight(band), maxBandHeight()));
  settle();
}

// ---- clipboard ---------------------------------------------------------------------

void ReportDesignerModel::copy() {
  if (m_selection.empty()) return;
  m_clipboard.clear();
  for (const ItemRef& r : m_selection) m_clipboard.push_back({r.band, item(r)});
  // Remember the bands by kind and group, so a paste finds them after band edits.
  for (ClipItem& c : m_clipboard) {
    const report::Band& b = m_def.bands[static_cast<std::size_t>(c.band)];
    // From here on `band` holds an order number, no longer an index: an item from the detail band
    // carries 10000, wherever that band stands at paste time.
    c.band = bandOrder(b);
  }
  // A new copy starts the stepping of pastes over again.
  m_pasteCount = 0;
  changed();
}

void ReportDesignerModel::cut() {
  // Copying comes first because it reads the items that the next call removes.
  copy();
  deleteSelection();
}

// Where a pasted item goes when its own band is gone: the detail band, else the first band, or -1
// with no bands at all.
int ReportDesignerModel::bandForPaste() const {
  for (int b = 0; b < static_cast<int>(m_def.bands.size()); ++b)
    if (m_def.bands[static_cast<std::size_t>(b)].kind == BandKind::Detail) return b;
  return m_def.bands.empty() ? -1 : 0;
}

// Adds the copied items in one of two ways. With a band, all go into it, with the group's top left
// corner at the snapped point and their distances kept. Without one, each returns to the band it
// came from, shifted so that it does not hide the original. The pasted items become the selection.
void ReportDesignerModel::paste(std::optional<int> band, double x, double y) {
  if (m_clipboard.empty() || m_def.bands.empty()) return;
  if (band && (*band < 0 || *band >= static_cast<int>(m_def.bands.size()))) return;
  remember();
  double minX = m_clipboard.front().item.x, minY = m_clipboard.front().item.y;
  for (const ClipItem& c : m_clipboard) {
    minX = std::min(minX, c.item.x);
    minY = std::min(minY, c.item.y);
  }
  const double step = grid > 0 ? grid : 1.0;
  // Repeated pastes step away from each other: with a grid of 6 the first lands 6 points right and
  // down, the second 12.
  if (!band) ++m_pasteCount;
  std::vector<ItemRef> pasted;
  for (const ClipItem& c : m_clipboard) {
    int target = -1;
    report::Item it = c.item;
    if (band) {
      target = *band;
      it.x = snap(x) + (c.item.x - minX);
      it.y = snap(y) + (c.item.y - minY);
    } else {
      for (int b = 0; b < static_cast<int>(m_def.bands.size()); ++b)
        if (bandOrder(m_def.bands[static_cast<std::size_t>(b)]) == c.band) target = b;
      if (target < 0) target = bandForPaste();
      it.x += m_pasteCount * step;
      it.y += m_pasteCount * step;
    }
    report::Band& b = m_def.bands[static_cast<std::size_t>(target)];
    // Growing the band before the clamp lets the shifted copy keep its place, as far as the page
    // allows.
    b.height = std::max(b.height, std::min(it.y + it.height, maxBandHeight()));
    clampItem(target, it);
    b.items.push_back(it);
    pasted.push_back({target, static_cast<int>(b.items.size()) - 1});
  }
  m_selection = pasted;
  settle();
}

void ReportDesignerModel::deleteSelection() {
  if (m_selection.empty()) return;
  remember();
  std::vector<ItemRef> refs = m_selection;
  // Items go from the highest index down, since an erase shifts those after it. Removing 1 before
  // 3 would make 3 name the wrong item. Duplicates are dropped so that no second item is erased by
  // the same reference.
  std::sort(refs.begin(), refs.end(), [](const ItemRef& a, const ItemRef& b) {
    return a.band != b.band ? a.band > b.band : a.item > b.item;
  });
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  for (const ItemRef& r : refs) {
    auto& items = m_def.bands[static_cast<std::size_t>(r.band)].items;
    items.erase(items.begin() + r.item);
  }
  m_selection.clear();
  settle();
}

// ---- bands, groups, variables, page -------------------------------------------------

bool ReportDesignerModel::hasBand(BandKind kind) const { return m_def.band(kind) != nullptr; }

void ReportDesignerModel::setBandPresent(BandKind kind, bool present) {
  // Group bands come and go in pairs with their group, through setGroups().
  if (kind == BandKind::GroupHeader || kind == BandKind::GroupFooter) return;
  if (hasBand(kind) == present) return;
  remember();
  if (present) {
    m_def.bands.push_back({kind, -1, kNewBandHeight, {}, {}});
    sortBands();
  } else {
    // The items in the band go with it; Undo brings both back.
    std::erase_if(m_def.bands, [kind](const report::Band& b) { return b.kind == kind; });
  }
  m_selection.clear();
  m_currentBand = -1;
  settle();
}

// Replaces the group list and carries the old bands over. sourceOf[i] is the old number of new
// group i, or negative for a new group. With sourceOf {1, 0, -1} the first two groups swap places,
// taking their header and footer bands along, and the third gets a fresh pair. A group not named
// there loses its bands and the items in them.
void ReportDesignerModel::setGroups(const std::vector<report::Group>& groups, const std::vector<int>& sourceOf) {
  remember();
  auto newIndexOf = [&](int old) {
    for (std::size_t i = 0; i < sourceOf.size() && i < groups.size(); ++i)
      if (sourceOf[i] == old && old >= 0) return static_cast<int>(i);
    return -1;
  };
  auto remapReset = [&](report::ResetScope& reset, int& resetGroup) {
    if (reset != report::ResetScope::Group) return;
    resetGroup = newIndexOf(resetGroup);
    // A total or variable that restarted with a removed group now runs over the whole report
    // instead of pointing at a group that is gone.
    if (resetGroup < 0) reset = report::ResetScope::Report;
  };
  std::vector<report::Band> bands;
  for (report::Band& b : m_def.bands) {
    if (b.kind == BandKind::GroupHeader || b.kind == BandKind::GroupFooter) {
      b.group = newIndexOf(b.group);
      if (b.group < 0) continue;
    }
    bands.push_back(std::move(b));
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // Groups with a source had their bands carried over by the loop above.
    if (i < sourceOf.size() && sourceOf[i] >= 0) continue;
    bands.push_back({BandKind::GroupHeader, static_cast<int>(i), kNewBandHeight, {}, {}});
    bands.push_back({BandKind::GroupFooter, static_cast<int>(i), kNewBandHeight, {}, {}});
  }
  for (report::Band& b : bands)
    for (report::Item& it : b.items) remapReset(it.reset, it.resetGroup);
  for (report::Variable& v : m_def.variables) remapReset(v.reset, v.resetGroup);
  m_def.bands = std::move(bands);
  m_def.groups = groups;
  // The kept bands have new group numbers and the fresh ones stand at the end, so the printing
  // order must be restored.
  sortBands();
  m_selection.clear();
  m_currentBand = -1;
  settle();
}

void ReportDesignerModel::setVariables(const std::vector<report::Variable>& variables) {
  remember();
  m_def.variables = variables;
  settle();
}

void ReportDesignerModel::setPageSetup(const report::PageSetup& page) {
  remember();
  m_def.page = page;
  settle();
}

void ReportDesignerModel::openTable() {
  if (opentablepicker(tabula::table::defaultWorkAreas(), kCaption)) changed();
}

void ReportDesignerModel::quickReport() {
  const tabula::table::Table* t = tabula::table::defaultWorkAreas().table(0);
  if (!t) {
    if (shell::messageBox(kCaption, "There is no table open in the current work area.\r\rOpen a table for the report?",
                          shell::MessageIcon::Question, shell::MessageButtons::YesNo, 1) != shell::MessageAnswer::Yes)
      return;
    openTable();
    t = tabula::table::defaultWorkAreas().table(0);
    if (!t) return;
  }
  remember();
  // Headings as wide as the preview, the printer and the PDF set them.
  tabula::report::paint::FontMeasurer fonts;
  ReportPrinting* printing = reportPrinting();
  m_def = report::quickReport(*t, printing ? &printing->measurer() : &fonts);
  m_selection.clear();
  m_currentBand = -1;
  settle();
}

// Runs the definition as it stands in memory, so unsaved edits show and the file is not touched.
// Messages during the run and a failed status both end in a message box.
void ReportDesignerModel::preview() {
  ReportDestination to;
  to.kind = ReportDestination::Kind::Preview;
  const tabula::Status st = runReportDefinition(m_def, 0, to, [](const std::string& message) {
    shell::messageBox("Run Report", message, shell::MessageIcon::Stop);
  });
  if (!st.isOk()) shell::messageBox("Run Report", st.message(), shell::MessageIcon::Stop);
}

// ---- menus ------------------------------------------------------------------------------

shell::MenuBarItems ReportDesignerModel::reportMenu() {
  auto bar = [](const char* name, const char* prompt, std::function<void()> action,
                std::function<bool()> when = {}) {
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(action);
    m.enabledWhen = std::move(when);
    return m;
  };
  auto dialog = [](std::function<void()>& hook) {
    return [&hook] {
      if (hook) hook();
    };
  };
  return {
      bar("bands", "\\<Bands...", dialog(editBandsDialog)),
      bar("groups", "\\<Groups...", dialog(editGroupsDialog)),
      bar("variables", "\\<Variables...", dialog(editVariablesDialog)),
      bar("pagesetup", "Page \\<Setup...", dialog(editPageSetupDialog)),
      shell::MenuItem::separatorBar(),
      bar("opentable", "Open \\<Table...", [this] { openTable(); }),
      bar("quickreport", "\\<Quick Report", [this] { quickReport(); }),
      bar("preview", "\\<Preview", [this] { preview(); }),
  };
}

shell::MenuBarItems ReportDesignerModel::menuBar() {
  auto bar = [](const char* name, const char* prompt, std::function<void()> action,
                std::function<bool()> when = {}) {
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(action);
    m.enabledWhen = std::move(when);
    return m;
  };
  auto pad = [](const char* name, const char* prompt, shell::MenuBarItems popup) {
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.popup = std::move(popup);
    return m;
  };
  // Evaluated when the menu asks, so the bars follow the selection as it changes.
  auto selected = [this] { return !m_selection.empty(); };
  return {
      pad("file", "\\<File",
          {bar("save", "\\<Save", [this] { save(); }),
           bar("saveas", "Save \\<As...", [this] { saveAs(); }),
           shell::MenuItem::separatorBar(),
           bar("close", "\\<Close", [this] { cmdcancel(); })}),
      pad("edit", "\\<Edit",
          {bar("undo", "\\<Undo", [this] { undo(); }, [this] { return canUndo(); }),
           bar("redo", "\\<Redo", [this] { redo(); }, [this] { return canRedo(); }),
           shell::MenuItem::separatorBar(),
           bar("cut", "Cu\\<t", [this] { cut(); }, selected),
           bar("copy", "\\<Copy", [this] { copy(); }, selected),
           bar("paste", "\\<Paste", [this] { paste(); }, [this] { return canPaste(); }),
           bar("delete", "\\<Delete", [this] { deleteSelection(); }, selected),
           shell::MenuItem::separatorBar(),
           bar("selectall", "Select \\<All", [this] { selectAll(); })}),
      pad("report", "\\<Report", reportMenu()),
  };
}

}  // namespace console
