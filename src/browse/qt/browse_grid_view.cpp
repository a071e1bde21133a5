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
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "browse/index_damage.h"
#include "shell/qt/qt_text.h"

namespace browse::qt {

using shell::qt::fromQ;
using shell::qt::toQ;

// ---- model -----------------------------------------------------------------------

BrowseGridModel::BrowseGridModel(BrowseGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_grid(grid) {
  m_rows = static_cast<int>(std::min<std::uint64_t>(m_grid.rowCount(), INT_MAX));
}

int BrowseGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return m_rows;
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
  if (index.column() > 0 && m_grid.editable() && !m_grid.field(index.column() - 1).isMemo())
    f |= Qt::ItemIsEditable;
  return f;
}

bool BrowseGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() == 0 || role != Qt::EditRole) return false;
  lastError.clear();
  const int row = index.row();
  const tabula::table::RecordNumber record = m_grid.recordAt(static_cast<std::uint64_t>(row));
  tabula::Status s = m_grid.setText(static_cast<std::uint64_t>(row), index.column() - 1, fromQ(value.toString()));
  if (!s) {
    lastError = withIndexRemedy(s, m_grid.table());
    return false;
  }
  // An edit may move the row (an order on the field) or hide it (a filter).
  const auto count = std::min<std::uint64_t>(m_grid.rowCount(), INT_MAX);
  auto position = m_grid.table().visiblePosition(record);
  const bool stays = static_cast<int>(count) == m_rows && position && *position &&
                     **position == static_cast<std::uint64_t>(row);
  if (stays) {
    emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
    return true;
  }
  if (m_deferMoves) {
    m_moved = MovedEdit{record, row};
  } else {
    reload();
  }
  return true;
}

std::optional<BrowseGridModel::MovedEdit> BrowseGridModel::takeMovedEdit() {
  auto moved = m_moved;
  m_moved.reset();
  return moved;
}

void BrowseGridModel::reload() {
  m_reloading = true;
  m_grid.refresh();
  const int count = static_cast<int>(std::min<std::uint64_t>(m_grid.rowCount(), INT_MAX));
  if (count < m_rows) {
    beginRemoveRows({}, count, m_rows - 1);
    m_rows = count;
    endRemoveRows();
  } else if (count > m_rows) {
    beginInsertRows({}, m_rows, count - 1);
    m_rows = count;
    endInsertRows();
  }
  if (m_rows > 0) {
    emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
  }
  m_reloading = false;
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

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* e = QStyledItemDelegate::createEditor(parent, option, index);
    m_view->m_editor = e;
    m_view->m_editorIndex = index;
    return e;
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QString typed = line ? line->text() : QString();
    if (line && typed == model->data(index, Qt::EditRole).toString()) return;
    QStyledItemDelegate::setModelData(editor, model, index);
    if (!static_cast<BrowseGridModel*>(model)->lastError.empty()) refused = true;
  }
  // The last write of an editor was refused: it stays open.
  mutable bool refused = false;

 private:
  BrowseGridView* m_view;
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
  h->setSectionResizeMode(QHeaderView::Fixed);
  h->setHighlightSections(false);
  QHeaderView* v = verticalHeader();
  v->setSectionResizeMode(QHeaderView::Fixed);
  v->setDefaultSectionSize(fontMetrics().height() + 4);
  v->setMinimumWidth(16);
  v->setDefaultAlignment(Qt::AlignCenter);
  fitColumns();
  // The grid opens on the table's current record: the cell keys go to is
  // the row marked, not the top one.
  if (auto row = grid.currentRow()) {
    const int r = static_cast<int>(std::min<std::uint64_t>(*row, INT_MAX));
    setCurrentIndex(m_model->index(r, std::min(1, m_model->columnCount() - 1)));
    m_model->setCurrentRow(r);
    QTimer::singleShot(0, this, [this] { scrollTo(currentIndex()); });
  }
  connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() != 0) return;
    if (!commitOpenEditor()) return;
    (void)m_model->grid().toggleDeleted(static_cast<std::uint64_t>(index.row()));
    const int row = index.row();
    m_model->reload();
    if (m_model->rowCount() > 0) {
      const int keep = std::min(row, m_model->rowCount() - 1);
      setCurrentIndex(m_model->index(keep, 0));
    }
  });
}

void BrowseGridView::fitColumns() {
  const int charWidth = std::max(6, fontMetrics().averageCharWidth());
  QFont bold = horizontalHeader()->font();
  QFontMetrics boldMetrics(bold);
  setColumnWidth(0, 14);
  const auto widths = m_model->grid().columnWidths();
  for (std::size_t c = 0; c < widths.size(); ++c) {
    int w = widths[c] * charWidth + 12;
    w = std::max(w, boldMetrics.horizontalAdvance(toQ(m_model->grid().header(static_cast<int>(c)))) + 12);
    // The heading as the header draws it (its font, the style's margins).
    w = std::max(w, horizontalHeader()->sectionSizeHint(static_cast<int>(c) + 1));
    setColumnWidth(static_cast<int>(c) + 1, w);
  }
}

bool BrowseGridView::commitOpenEditor() {
  // An editor Qt has already let go of (closed, or its row removed) is not open.
  if (!m_editor || !m_editorIndex.isValid() || indexWidget(m_editorIndex) != m_editor) {
    m_editor = nullptr;
    return true;
  }
  auto* delegate = static_cast<BrowseDelegate*>(itemDelegate());
  QWidget* editor = m_editor;
  commitData(editor);
  if (delegate->refused) {
    delegate->refused = false;
    if (onEditRefused) onEditRefused(m_model->lastError);
    editor->setFocus();
    return false;
  }
  closeEditor(editor, QAbstractItemDelegate::NoHint);
  return true;
}

void BrowseGridView::commitData(QWidget* editor) {
  // A refusal being shown takes the focus from the editor: that is no new edit.
  if (m_showingRefusal) return;
  auto* delegate = static_cast<BrowseDelegate*>(itemDelegate());
  delegate->refused = false;
  m_model->setDeferMoves(true);
  QTableView::commitData(editor);
  m_model->setDeferMoves(false);
}

void BrowseGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (m_showingRefusal) return;
  auto* delegate = static_cast<BrowseDelegate*>(itemDelegate());
  const bool refused = delegate->refused && hint != QAbstractItemDelegate::RevertModelCache;
  delegate->refused = false;
  if (refused) {
    keepRefusedEditor(editor);
    return;
  }
  if (editor == m_editor) m_editor = nullptr;
  const int column = currentIndex().column();
  const auto moved = m_model->takeMovedEdit();
  if (!moved) {
    QTableView::closeEditor(editor, hint);
    return;
  }
  // The edit moved or hid its row: close the editor where it was, then put
  // the grid on the record before going on to the next cell.
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
  followMovedEdit(*moved, column);
  if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
    const QModelIndex next = moveCursor(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious,
                                        Qt::NoModifier);
    if (next.isValid()) {
      setCurrentIndex(next);
      if (next.flags() & Qt::ItemIsEditable) edit(next);
    }
  }
}

void BrowseGridView::followMovedEdit(const BrowseGridModel::MovedEdit& moved, int column) {
  m_model->reload();
  const int count = m_model->rowCount();
  if (count == 0) {
    m_model->setCurrentRow(-1);
    return;
  }
  int row = std::min(moved.row, count - 1);
  if (auto position = m_model->grid().table().visiblePosition(moved.record); position && *position)
    row = static_cast<int>(std::min<std::uint64_t>(**position, INT_MAX));
  setCurrentIndex(m_model->index(row, std::max(1, column)));
  // The row may be the one it was (the edited record hidden by a filter):
  // the record pointer goes to the record shown there now.
  m_model->grid().setCurrentRow(static_cast<std::uint64_t>(row));
  m_model->setCurrentRow(row);
  scrollTo(currentIndex());
}

void BrowseGridView::keepRefusedEditor(QWidget* editor) {
  m_showingRefusal = true;
  // A click elsewhere has moved the current cell: it goes back to the editor's.
  if (m_editorIndex.isValid() && currentIndex() != m_editorIndex)
    setCurrentIndex(m_editorIndex);
  if (onEditRefused) onEditRefused(m_model->lastError);
  m_showingRefusal = false;
  if (editor) editor->setFocus();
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
    const tabula::table::RecordNumber record = grid.recordAt(row);
    connect(window, &QDialog::finished, this, [this, text, record, field](int) {
      const tabula::Status written = m_model->grid().setRecordMemoText(record, field, fromQ(text->toPlainText()));
      m_model->reload();
      if (!written && onEditRefused) onEditRefused(written.message());
    });
  }
  m_memoWindow = window;
  window->show();
}

QModelIndex BrowseGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex cur = currentIndex();
  if ((action == MoveDown || action == MoveNext) && m_model->grid().appendable() && cur.isValid() &&
      cur.row() == m_model->rowCount() - 1 &&
      (action == MoveDown || cur.column() == m_model->columnCount() - 1)) {
    if (!commitOpenEditor()) return cur;
    auto added = m_model->grid().appendRow();
    if (added) {
      m_model->reload();
      const int r = static_cast<int>(std::min<std::uint64_t>(*added, INT_MAX));
      return m_model->index(r, action == MoveNext ? 1 : cur.column());
    }
  }
  if (action == MovePrevious && cur.isValid() && cur.column() <= 1) {
    // Backtab from the first field: the last field of the row above.
    if (cur.row() == 0) return cur;
    return m_model->index(cur.row() - 1, m_model->columnCount() - 1);
  }
  const QModelIndex next = QTableView::moveCursor(action, modifiers);
  // Tab past the last field: the first field of the next row, not the mark.
  if (action == MoveNext && next.isValid() && next.column() == 0) return m_model->index(next.row(), 1);
  return next;
}

void BrowseGridView::keyPressEvent(QKeyEvent* e) {
  // Caught before the base class, whose own copy takes just the current cell.
  if (e->matches(QKeySequence::Copy)) {
    copySelection();
    return;
  }
  QTableView::keyPressEvent(e);
}

void BrowseGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (!current.isValid() || m_model->reloading()) return;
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
