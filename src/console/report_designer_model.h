#pragma once
// The report designer's logic (frmReportDesigner): the definition being
// edited, the selection, the toolbox, the grid, the clipboard, undo and redo,
// the bands, groups, variables and page setup, Quick Report, the current
// table's fields, opening and saving, and the question on closing with
// unsaved changes. The Qt window (src/console/qt/) draws it and turns mouse
// and keys into these calls.
//
// Every change is one undo step: the definition (with the selection) as it
// was before is kept on the undo stack. A drag is a gesture: beginGesture()
// remembers the definition, the drag calls recompute from it, and
// endGesture() makes the whole drag one step.
// Geometry in points, an item's y from the top of its band.
// Single-threaded.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/form_model.h"
#include "shell/menu_item.h"
#include "shell/menu_loop.h"
#include "tabula/core/result.h"
#include "tabula/report/definition.h"

namespace console {

// An item of the definition: band index, item index in that band.
struct ItemRef {
  int band = -1;
  int item = -1;
  bool operator==(const ItemRef&) const = default;
};

// How the designer reads and writes report files; tests put their own in.
struct ReportStore {
  std::function<bool(const std::string& path)> exists;
  std::function<tabula::Result<tabula::report::ReportDefinition>(const std::string& path)> load;
  std::function<tabula::Status(const tabula::report::ReportDefinition&, const std::string& path)> save;
  // The files on disk through loadReport and saveReport.
  static ReportStore files();
};

// A field of the current table as the field list shows it.
struct DesignerFieldEntry {
  std::string name;
  char type = 'C';
  int columns = 0;     // characters it takes when printed
  double width = 0;    // points a field item made from it takes
};

enum class AlignEdge { Left, Right, Top, Bottom };
enum class SameSize { Width, Height, Both };

class ReportDesignerModel : public shell::FormModel {
 public:
  static constexpr double kDefaultGrid = 6;
  static constexpr double kPointsPerColumn = 6;  // one character of the 10-point font
  static constexpr double kFieldHeight = 14;
  static constexpr double kMinBandHeight = 0;
  static constexpr double kNewBandHeight = 18;
  static constexpr std::size_t kUndoDepth = 500;
  static constexpr const char* kCaption = "Edit Report";

  explicit ReportDesignerModel(ReportStore store = ReportStore::files());
  ~ReportDesignerModel() override;

  // ---- file
  // Reads `path`; a file that does not exist gives a new report (written at
  // the first save). A file that cannot be read is refused with its message.
  tabula::Status open(const std::string& path);
  const std::string& path() const { return m_path; }
  bool isNew() const { return m_isNew; }
  // Writes the definition to its file; a failure is shown and false returned.
  bool save();
  // Asks for a name and writes there; the designer then edits that file.
  bool saveAs();
  bool dirty() const { return m_def != m_saved; }
  // Close: with unsaved changes asks Yes (save, then close), No (close
  // without saving) or Cancel (stay).
  void cmdcancel() override;

  // ---- the definition
  const tabula::report::ReportDefinition& definition() const { return m_def; }
  const tabula::report::Item& item(ItemRef ref) const;
  // A new report's bands: page header, detail, page footer.
  static tabula::report::ReportDefinition newReport();
  // "Page Header", "Group Header 1: <expr>", "Detail", ...
  std::string bandCaption(int band) const;

  // ---- grid
  double grid = kDefaultGrid;
  bool snapToGrid = true;
  bool showGrid = true;
  double snap(double v) const;

  // ---- selection
  const std::vector<ItemRef>& selection() const { return m_selection; }
  void select(ItemRef ref, bool add = false);   // add: shift-click toggles
  void selectItems(std::vector<ItemRef> refs);  // rubber band
  void selectAll();
  void clearSelection();
  bool isSelected(ItemRef ref) const;
  // The band whose properties the panel shows when no item is selected (-1: none).
  int currentBand() const { return m_currentBand; }
  void setCurrentBand(int band);

  // ---- toolbox: an item of `kind` at (x, y) of `band` (snapped), selected.
  ItemRef addItem(tabula::report::ItemKind kind, int band, double x, double y);
  // A field item for the named field of the current table, at its width.
  ItemRef addFieldItem(const std::string& field, int band, double x, double y);
  // The current table's fields (empty when no table is open).
  std::vector<DesignerFieldEntry> tableFields() const;

  // ---- moving and sizing
  // Moves the selection by (dx, dy), snapped to the grid, kept in its bands.
  void moveSelection(double dx, double dy);
  // An arrow key: one grid step, or one point with `fine`.
  void nudge(int stepsX, int stepsY, bool fine);
  // The item's new box (a resize handle), snapped.
  void setItemGeometry(ItemRef ref, double x, double y, double width, double height);
  void align(AlignEdge edge);
  // The selection takes the size of its first item.
  void sameSize(SameSize what);
  // Between the bottom of its lowest item and the page's printable height.
  void setBandHeight(int band, double height);
  double minBandHeight(int band) const;
  double maxBandHeight() const;

  // ---- gestures (a drag is one undo step)
  void beginGesture();
  void dragSelection(double dx, double dy);  // from where the gesture began
  void dragItemGeometry(ItemRef ref, double x, double y, double width, double height);
  void dragBandHeight(int band, double height);
  void endGesture();
  bool inGesture() const { return m_gesture.has_value(); }

  // ---- item properties
  // Applies `edit` to the item as one undo step (nothing when it changes nothing).
  void editItem(ItemRef ref, const std::function<void(tabula::report::Item&)>& edit);
  void editBand(int band, const std::function<void(tabula::report::Band&)>& edit);

  // ---- clipboard
  void copy();
  void cut();
  bool canPaste() const { return !m_clipboard.empty(); }
  // Into `band` with the clipboard's top left at (x, y); without a band,
  // into the bands copied from, one grid step further at each paste.
  void paste(std::optional<int> band = std::nullopt, double x = 0, double y = 0);
  void deleteSelection();

  // ---- undo
  bool canUndo() const { return !m_undo.empty(); }
  bool canRedo() const { return !m_redo.empty(); }
  void undo();
  void redo();

  // ---- bands, groups, variables, page
  bool hasBand(tabula::report::BandKind kind) const;
  // Adds or removes the title, page header, detail, page footer or summary band.
  void setBandPresent(tabula::report::BandKind kind, bool present);
  // The new group list; sourceOf[i] is the old index of group i (-1: new).
  // Header and footer bands follow; totals and variables reset by a group
  // that is gone reset per report.
  void setGroups(const std::vector<tabula::report::Group>& groups, const std::vector<int>& sourceOf);
  void setVariables(const std::vector<tabula::report::Variable>& variables);
  void setPageSetup(const tabula::report::PageSetup& page);
  // Report > Open Table: the open-table picker; the table it opens becomes
  // the current area, whose fields the field list shows and the report runs over.
  void openTable();
  // The current table's fields in columns (replaces the layout; undoable).
  // With no table in the current area, the person is offered the open-table
  // picker first.
  void quickReport();
  // Runs the definition over the current work area to the preview.
  void preview();

  // ---- menus
  // File, Edit and Report, as the designer's menu bar shows them.
  shell::MenuBarItems menuBar();
  // The bars of the Report menu.
  shell::MenuBarItems reportMenu();

  // ---- the view's dialogs (set by the Qt window; absent headless)
  std::function<void()> editBandsDialog;
  std::function<void()> editGroupsDialog;
  std::function<void()> editVariablesDialog;
  std::function<void()> editPageSetupDialog;

  // The designer open now (for the main menu's Report pad), or nullptr.
  static ReportDesignerModel* openDesigner();

 private:
  struct Snapshot {
    tabula::report::ReportDefinition def;
    std::vector<ItemRef> selection;
    int currentBand = -1;
  };
  Snapshot snapshot() const { return {m_def, m_selection, m_currentBand}; }
  void restore(const Snapshot& s);
  // Call before a change: keeps the state for undo (unless in a gesture).
  void remember();
  // After a change made in place: drops the kept state when nothing changed.
  void settle();
  void sortBands();
  static tabula::report::Item newItem(tabula::report::ItemKind kind);
  // Puts the item into the band (grown to hold it) and selects it.
  ItemRef insertItem(tabula::report::Item item, int band);
  void clampItem(int band, tabula::report::Item& item) const;
  int bandForPaste() const;
  void validateSelection();

  ReportStore m_store;
  std::string m_path;
  bool m_isNew = true;
  tabula::report::ReportDefinition m_def;
  tabula::report::ReportDefinition m_saved;
  std::vector<ItemRef> m_selection;
  int m_currentBand = -1;
  std::vector<Snapshot> m_undo, m_redo;
  std::optional<Snapshot> m_gesture;
  struct ClipItem {
    int band;
    tabula::report::Item item;
  };
  std::vector<ClipItem> m_clipboard;
  int m_pasteCount = 0;
  // Ending the program asks about unsaved changes as closing does.
  shell::QuitGuard m_quitGuard{[this] {
    if (released()) return true;
    cmdcancel();
    return released();
  }};
};

}  // namespace console
