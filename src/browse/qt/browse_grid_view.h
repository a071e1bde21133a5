#pragma once
// The Qt grid of every browse: BrowseGridModel (a virtual table model over
// BrowseGrid: nothing is copied, each cell is read when it is painted) and
// BrowseGridView (record marker, deletion-mark column, in-place editing
// through the engine, append below the last row, bold centred headers, both
// grid lines, fitted columns, memo window, Ctrl+C).
//
// Column 0 is the deletion-mark column; field n is column n + 1.

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <map>
#include <optional>

#include "browse/browse_grid.h"

namespace browse::qt {

class BrowseGridModel : public QAbstractTableModel {
 public:
  explicit BrowseGridModel(BrowseGrid& grid, QObject* parent = nullptr);

  BrowseGrid& grid() { return m_grid; }
  // Rows as Qt counts them: the table's count, held to what an int can.
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // After the table changed beneath the grid (filter, order, delete, recall,
  // an edit): the rows are read again in place. Open editors, the current
  // cell and the scroll position stay; rows past a smaller count go.
  void reload();
  void setCurrentRow(int row);
  int currentRow() const { return m_currentRow; }
  // The message of the last refused edit (empty when none).
  std::string lastError;

  // An edit that moved its record among the rows (an order on the field) or
  // hid it (a filter). While an editor is being written the rows are left as
  // Qt knows them, so that the editor still belongs to its cell; the view
  // takes the move once the editor is closed.
  struct MovedEdit {
    tabula::table::RecordNumber record;
    int row;
  };
  void setDeferMoves(bool defer) { m_deferMoves = defer; }
  std::optional<MovedEdit> takeMovedEdit();
  // True while reload() tells Qt of the rows: the current cell Qt moves off
  // removed rows does not move the record pointer.
  bool reloading() const { return m_reloading; }

 private:
  BrowseGrid& m_grid;
  int m_rows = 0;  // the count Qt was last told
  int m_currentRow = -1;
  bool m_deferMoves = false;
  bool m_reloading = false;
  std::optional<MovedEdit> m_moved;
};

class BrowseGridView : public QTableView {
 public:
  BrowseGridView(BrowseGrid& grid, QWidget* parent);

  BrowseGridModel* gridModel() { return m_model; }
  // Widths from the fields and a sample of rows.
  void fitColumns();
  // Writes an open cell editor into the table (before any action). False
  // when the engine refused the value: the editor stays open with the text.
  bool commitOpenEditor();
  // Reloads after a change of the rows and puts the grid on the table's
  // record pointer.
  void redraw();
  // Copies the selected cells as tab-separated text to the clipboard.
  void copySelection();
  // Opens the memo window for a cell (does nothing for other fields).
  void openMemo(const QModelIndex& index);
  // The right-click popup; the owner fills it.
  std::function<void(const QPoint& globalPos)> onContextMenu;
  // Shows a refused edit (the form routes it to the desktop).
  std::function<void(const std::string& message)> onEditRefused;
  // The memo window shown, for tests (nullptr when closed).
  QWidget* memoWindow() const { return m_memoWindow; }

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void keyPressEvent(QKeyEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  friend class BrowseDelegate;
  BrowseGridModel* m_model;
  // Puts the grid on the record an edit moved (or on the row that took the
  // place of one it hid).
  void followMovedEdit(const BrowseGridModel::MovedEdit& moved, int column);
  // Shows a refused edit and gives the focus back to its editor.
  void keepRefusedEditor(QWidget* editor);
  QPointer<QWidget> m_editor;
  QPersistentModelIndex m_editorIndex;
  bool m_showingRefusal = false;
  QPointer<QWidget> m_memoWindow;
};

}  // namespace browse::qt
