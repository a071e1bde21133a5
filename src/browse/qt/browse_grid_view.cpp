/*
 * Puts a table on screen as an editable grid: the model answers Qt from BrowseGrid, the delegate
 * tracks the open cell editor, and the view turns keys and clicks into calls on the table. Typed
 * text travels from the editor through setModelData and setData into BrowseGrid::setText; a
 * refusal comes back as lastError and then as the delegate's refused flag. A successful edit, a
 * deletion toggle or an append ends in a model reset, which drops the view's current cell and
 * selection, so the code that needs a position sets it again afterwards.
 */
#include "browse/qt/browse_grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "shell/qt/qt_text.h"

namespace browse::qt {

using shell::qt::fromQ;
using shell::qt::toQ;

// ---- model -----------------------------------------------------------------------

BrowseGridModel::BrowseGridModel(BrowseGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_grid(grid) {}

int BrowseGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The minimum is taken in 64 bits before the cast, so 3,000,000,000 rows are reported as
  // 2,147,483,647 and not as a negative number.
  return static_cast<int>(std::min<std::uint64_t>(m_grid.rowCount(), INT_MAX));
}

int BrowseGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_grid.columnCount() + 1;
}

QVariant BrowseGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto row = static_cast<std::uint64_t>(index.row());
  // Column 0 has no field behind it, so it must return here; further down its field number would
  // be -1. A deleted row shows as a black cell, without text.
  if (index.column() == 0) {
    if (role == Qt::BackgroundRole && m_grid.deleted(row)) return QColor(Qt::black);
    return {};
  }
  const int field = index.column() - 1;
  switch (role) {
    case Qt::DisplayRole: return toQ(m_grid.text(row, field));
    // The delegate compares typed text with this value to find out whether the user changed
    // anything.
    case Qt::EditRole: return toQ(m_grid.editText(row, field));
    case Qt::TextAlignmentRole: {
      using tabula::table::FieldType;
      const auto t = m_grid.field(field).type;
      bool number = t == FieldType::Numeric || t == FieldType::Float || t == FieldType::Double ||
                    t == FieldType::Integer || t == FieldType::Currency;
      return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    default: return {};
  }
}

QVariant BrowseGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    // The marker is worked out from m_currentRow at each paint, so moving it takes a
    // headerDataChanged signal and no stored data.
    if (role == Qt::DisplayRole) return section == m_currentRow ? QStringLiteral("\u25B6") : QString();
    return {};
  }
  if (role == Qt::DisplayRole) return section == 0 ? QString() : toQ(m_grid.header(section - 1));
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  if (role == Qt::FontRole) {
    QFont f = QApplication::font();
    f.setBold(true);
    return f;
  }
  return {};
}

Qt::ItemFlags BrowseGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Memo fields stay read-only in the cell because their text is edited in the window that
  // openMemo shows.
  if (index.column() > 0 && !m_grid.field(index.column() - 1).isMemo()) f |= Qt::ItemIsEditable;
  return f;
}

// Writes one cell through the table. lastError is cleared before the attempt, so a message found
// there afterwards belongs to this edit and not to an earlier one.
bool BrowseGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() == 0 || role != Qt::EditRole) return false;
  lastError.clear();
  tabula::Status s = m_grid.setText(static_cast<std::uint64_t>(index.row()), index.column() - 1,
                                    fromQ(value.toString()));
  if (!s) {
    lastError = s.message();
    return false;
  }
  // An edit may move the row (an order on the field) or hide it (a filter).
  reload();
  return true;
}

// The refresh has to lie between the two reset calls, so that Qt asks for no cell while the rows
// change. The reset leaves m_currentRow alone; callers move the marker with setCurrentRow.
void BrowseGridModel::reload() {
  beginResetModel();
  m_grid.refresh();
  endResetModel();
}

// The member changes before the signals go out, so the repaint of the old row already finds it
// unmarked. A row of -1 means no marker, and no signal is sent for it.
void BrowseGridModel::setCurrentRow(int row) {
  const int old = m_currentRow;
  m_currentRow = row;
  if (old >= 0) emit headerDataChanged(Qt::Vertical, old, old);
  if (row >= 0) emit headerDataChanged(Qt::Vertical, row, row);
}

// ---- delegate: refused edits keep the editor and its text ---------------------------

class BrowseDelegate : public QStyledItemDelegate {
 public:
  explicit BrowseDelegate(BrowseGridView* view) : QStyledItemDelegate(view), m_view(view) {}

  // Remembers the editor so that commitOpenEditor can reach it later. The view holds it in a
  // QPointer, which turns null by itself when Qt destroys the editor.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* e = QStyledItemDelegate::createEditor(parent, option, index);
    m_view->m_editor = e;
    m_view->m_editorIndex = index;
    return e;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // After a refusal the same cell gets the user's typed text back in place of the table's value,
    // once. Any other cell is filled in the normal way and leaves the pending text waiting.
    if (m_pending && m_pendingIndex == index) {
      if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(*m_pending);
      m_pending.reset();
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QString typed = line ? line->text() : QString();
    // Unchanged text is not written, which spares the table a write and the grid a full reset when
    // the user only passes through a cell. An editor that is no QLineEdit skips this test and is
    // written each time.
    if (line && typed == model->data(index, Qt::EditRole).toString()) return;
    QStyledItemDelegate::setModelData(editor, model, index);
    // The base call returns nothing, so the outcome is read from lastError, which setData has just
    // cleared or filled.
    auto* m = static_cast<BrowseGridModel*>(model);
    if (!m->lastError.empty()) {
      refused = true;
      m_pending = typed;
      m_pendingIndex = index;
    }
  }
  // Set on a refused write and cleared only by commitOpenEditor just before it commits. It is
  // mutable because the delegate's overrides are const.
  mutable bool refused = false;

 private:
  BrowseGridView* m_view;
  mutable std::optional<QString> m_pending;
  mutable QPersistentModelIndex m_pendingIndex;
};

// ---- view --------------------------------------------------------------------------

BrowseGridView::BrowseGridView(BrowseGrid& grid, QWidget* parent)
    : QTableView(parent), m_model(new BrowseGridModel(grid, this)) {
  setAccessibleName("grdbrowse");
  setModel(m_model);
  setItemDelegate(new BrowseDelegate(this));
  setShowGrid(true);
  setGridStyle(Qt::SolidLine);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  QHeaderView* h = horizontalHeader();
  h->setDefaultAlignment(Qt::AlignCenter);
  QFont bold = h->font();
  bold.setBold(true);
  h->setFont(bold);
  // Fixed sections keep the user from dragging columns, so the widths stay those that fitColumns
  // sets.
  h->setSectionResizeMode(QHeaderView::Fixed);
  h->setHighlightSections(false);
  QHeaderView* v = verticalHeader();
  v->setSectionResizeMode(QHeaderView::Fixed);
  v->setDefaultSectionSize(fontMetrics().height() + 4);
  v->setMinimumWidth(16);
  v->setDefaultAlignment(Qt::AlignCenter);
  // Only the marker is placed here. Setting the view's current cell would run currentChanged and
  // write the row back to the table.
  if (auto row = grid.currentRow()) {
    m_model->setCurrentRow(static_cast<int>(*row));
  }
  fitColumns();
  // A click in the mark column toggles the row's deletion. An open editor is committed first, and
  // a refused value stops the toggle, since the reload would otherwise throw the typed text away.
  connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() != 0) return;
    if (!commitOpenEditor()) return;
    (void)m_model->grid().toggleDeleted(static_cast<std::uint64_t>(index.row()));
    const int row = index.row();
    m_model->reload();
    if (m_model->rowCount() > 0) {
      // The row count may have shrunk with the reload: after a click on row 9 of 10, nine rows are
      // left and row 8 becomes current.
      const int keep = std::min(row, m_model->rowCount() - 1);
      setCurrentIndex(m_model->index(keep, 0));
    }
  });
}

// Each field column takes the wider of its data and its bold header, plus 12 pixels. With 7-pixel
// characters a width of 10 gives 82; a header 95 pixels wide raises that to 107.
void BrowseGridView::fitColumns() {
  const int charWidth = std::max(6, fontMetrics().averageCharWidth());
  QFont bold = horizontalHeader()->font();
  QFontMetrics boldMetrics(bold);
  setColumnWidth(0, 14);
  const auto widths = m_model->grid().columnWidths();
  for (std::size_t c = 0; c < widths.size(); ++c) {
    int w = widths[c] * charWidth + 12;
    w = std::max(w, boldMetrics.horizontalAdvance(toQ(m_model->grid().header(static_cast<int>(c)))) + 12);
    setColumnWidth(static_cast<int>(c) + 1, w);
  }
}

// commitData runs straight through setModelData and setData, so the refused flag is settled when
// it returns. The flag must be cleared first, because a refusal through another path, such as
// Enter in the cell, leaves it set.
bool BrowseGridView::commitOpenEditor() {
  if (!m_editor) return true;
  auto* delegate = static_cast<BrowseDelegate*>(itemDelegate());
  delegate->refused = false;
  QWidget* editor = m_editor;
  QModelIndex at = m_editorIndex;
  commitData(editor);
  if (delegate->refused) {
    if (onEditRefused) onEditRefused(m_model->lastError);
    return false;
  }
  closeEditor(editor, QAbstractItemDelegate::NoHint);
  // Qt deletes a closed editor later, from the event loop, so the QPointer would still be set for
  // a while. Clearing it makes a second call return at once.
  m_editor = nullptr;
  (void)at;
  return true;
}

void BrowseGridView::redraw() {
  m_model->reload();
  auto row = m_model->grid().currentRow();
  // Without a current record the grid goes to row 0, or to -1 when there are no rows.
  const int r = row ? static_cast<int>(std::min<std::uint64_t>(*row, INT_MAX)) : (m_model->rowCount() ? 0 : -1);
  if (r >= 0) {
    // A column of at least 1 keeps the cursor out of the deletion marks. The call also runs
    // currentChanged, which sets the table's row.
    setCurrentIndex(m_model->index(r, std::max(1, currentIndex().column())));
    scrollTo(currentIndex());
  }
  // Needed for -1, where no cell is made current and the old marker would otherwise stay.
  m_model->setCurrentRow(r);
}

// Copies the rectangle around the selection, found as the lowest and highest row and column.
void BrowseGridView::copySelection() {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return;
  int r0 = INT_MAX, r1 = -1, c0 = INT_MAX, c1 = -1;
  for (const QModelIndex& i : selected) {
    r0 = std::min(r0, i.row());
    r1 = std::max(r1, i.row());
    c0 = std::min(c0, i.column());
    c1 = std::max(c1, i.column());
  }
  // The mark column holds no text and is left out: columns 0 to 3 become fields 0 to 2. A
  // selection in column 0 alone ends with c1 = 0 below c0 = 1, and the clipboard keeps its
  // content.
  c0 = std::max(c0, 1);
  if (c1 < c0) return;
  QApplication::clipboard()->setText(toQ(m_model->grid().copyText(
      static_cast<std::uint64_t>(r0), c0 - 1, static_cast<std::uint64_t>(r1), c1 - 1)));
}

void BrowseGridView::openMemo(const QModelIndex& index) {
  if (!index.isValid() || index.column() == 0) return;
  BrowseGrid& grid = m_model->grid();
  const int field = index.column() - 1;
  if (!grid.isMemo(field)) return;
  const auto row = static_cast<std::uint64_t>(index.row());
  auto* window = new QDialog(this);
  // The dialog deletes itself on closing, which also resets the m_memoWindow pointer to null.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(toQ(grid.header(field)));
  auto* layout = new QVBoxLayout(window);
  auto* text = new QPlainTextEdit(window);
  text->setAccessibleName("edtmemo");
  text->setPlainText(toQ(grid.memoText(row, field)));
  text->setReadOnly(!grid.memoWritable());
  layout->addWidget(text);
  window->resize(500, 300);
  if (grid.memoWritable()) {
    // QDialog sends finished however the window is closed, Escape included, so each way out stores
    // the text. The text widget still exists then, because the deletion comes later.
    connect(window, &QDialog::finished, this, [this, text, row, field](int) {
      (void)m_model->grid().setMemoText(row, field, fromQ(text->toPlainText()));
      m_model->reload();
    });
  }
  m_memoWindow = window;
  window->show();
}

// Appends a row when the cursor would leave the table at the bottom. With 5 rows and 3 fields,
// Down does so from any cell of row 4, but Tab only from column 3, and Tab then lands in column 1
// of the new row. If the append fails, Qt's normal movement applies.
QModelIndex BrowseGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex cur = currentIndex();
  if ((action == MoveDown || action == MoveNext) && cur.isValid() && cur.row() == m_model->rowCount() - 1 &&
      (action == MoveDown || cur.column() == m_model->columnCount() - 1)) {
    // A refused value keeps the cursor where it is, and no row is added.
    if (!commitOpenEditor()) return cur;
    auto added = m_model->grid().appendRow();
    if (added) {
      m_model->reload();
      const int r = static_cast<int>(std::min<std::uint64_t>(*added, INT_MAX));
      return m_model->index(r, action == MoveNext ? 1 : cur.column());
    }
  }
  return QTableView::moveCursor(action, modifiers);
}

void BrowseGridView::keyPressEvent(QKeyEvent* e) {
  // Caught before the base class, whose own copy takes just the current cell.
  if (e->matches(QKeySequence::Copy)) {
    copySelection();
    return;
  }
  QTableView::keyPressEvent(e);
}

// Passes cursor movement on to the table's current row. An invalid index leaves both the row and
// the marker as they are.
void BrowseGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (!current.isValid()) return;
  m_model->grid().setCurrentRow(static_cast<std::uint64_t>(current.row()));
  m_model->setCurrentRow(current.row());
}

void BrowseGridView::mouseDoubleClickEvent(QMouseEvent* e) {
  const QModelIndex index = indexAt(e->position().toPoint());
  if (index.isValid() && index.column() > 0) {
    const int field = index.column() - 1;
    // Memo and general fields return before the base class sees the double click, so no cell
    // editor is started for them.
    if (m_model->grid().isMemo(field)) {
      openMemo(index);
      return;
    }
    if (m_model->grid().isGeneral(field)) return;
  }
  QTableView::mouseDoubleClickEvent(e);
}

void BrowseGridView::contextMenuEvent(QContextMenuEvent* e) {
  if (onContextMenu) onContextMenu(e->globalPos());
}

}  // namespace browse::qt
