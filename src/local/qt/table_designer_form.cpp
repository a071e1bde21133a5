/*
 * Builds the table designer dialog, with one tab for fields and one for index tags, each a grid
 * with a column of buttons beside it. The TableDesigner model holds the data: cell edits are
 * written straight into its fields and tags vectors, while inserting, deleting, moving and
 * changing a type go through model methods and are followed by fill(), which rebuilds both grids.
 * Grid row r stands for element r of the matching vector, so a change in the order or number of
 * elements has to be followed by a refill before the next edit.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "local/field_types.h"
#include "local/qt/tables_list_forms.h"
#include "local/table_designer.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace local::qt {

namespace {

using shell::qt::ClassQuillmossForm;
using shell::qt::cPtrButton;
using shell::qt::fromQ;
using shell::qt::toQ;

// The form holds the model by reference and reads it in nearly every handler, so the model must
// outlive the form.
class FrmTableDesigner : public ClassQuillmossForm {
 public:
  FrmTableDesigner(TableDesigner& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_m(m) {
    setFormSize(700, m.heights().full);
    auto* tabs = place(new QTabWidget(body()), 10, 10);
    tabs->resize(680, 400);
    tabs->setAccessibleName("pgfdesigner");
    m_fields = new QTableWidget(0, 5);
    m_fields->setAccessibleName("grdfields");
    m_fields->setHorizontalHeaderLabels({"Name", "Type", "Width", "Decimals", "Null"});
    m_fields->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tags = new QTableWidget(0, 5);
    m_tags->setAccessibleName("grdindexes");
    m_tags->setHorizontalHeaderLabels({"Tag Name", "Kind", "Key", "For", "Descending"});
    m_tags->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_tags->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    tabs->addTab(page(m_fields, true), "Fields");
    tabs->addTab(page(m_tags, false), "Indexes");
    // Just the name column is written back here, since the other four hold cell widgets with
    // handlers of their own. The m_filling test drops the cellChanged signals that fill() itself
    // raises through setItem().
    connect(m_fields, &QTableWidget::cellChanged, this, [this](int r, int c) {
      if (m_filling || r >= static_cast<int>(m_m.fields.size())) return;
      if (c == 0) m_m.fields[static_cast<std::size_t>(r)].name = fromQ(m_fields->item(r, 0)->text());
    });
    // Columns 0, 2 and 3 are text items and are stored as typed; kind and descending are cell
    // widgets connected in fill().
    connect(m_tags, &QTableWidget::cellChanged, this, [this](int r, int c) {
      if (m_filling || r >= static_cast<int>(m_m.tags.size())) return;
      auto& tag = m_m.tags[static_cast<std::size_t>(r)];
      const std::string text = fromQ(m_tags->item(r, c)->text());
      if (c == 0) tag.name = text;
      if (c == 2) tag.key = text;
      if (c == 3) tag.forExpr = text;
    });
    const int top = m.heights().full - 35;
    auto* ok = addButton("cmdok", "OK", 480, top, [this, &m] {
      m.cmdok();
      syncFromModel();
    });
    ok->setDefault(true);
    auto* cancel = addButton("cmdcancel", "Cancel", 590, top, [&m] { m.cmdcancel(); });
    setCancelButton(cancel);
    addToButtonRow(ok);
    addToButtonRow(cancel);
    onSync([this] { fill(); });
  }

 private:
  QWidget* page(QTableWidget* table, bool fields) {
    auto* w = new QWidget;
    table->setParent(w);
    table->setGeometry(5, 5, 560, 355);
    int top = 5;
    // The variable top is captured by reference, so successive buttons land at 5, 37, 69 and 101.
    // A click runs the model action first and then fill(), so the grids show the result.
    auto button = [&](const char* name, const char* caption, std::function<void()> fn) {
      auto* b = new cPtrButton(w, caption);
      b->setObjectName(name);
      b->setGeometry(575, top, 95, 26);
      top += 32;
      connect(b, &QPushButton::clicked, this, [this, fn] {
        fn();
        fill();
      });
    };
    // currentRow() is -1 when no cell is current. That becomes 0, so the model methods can receive
    // row 0 even when the list is empty.
    auto row = [table] { return std::max(0, table->currentRow()); };
    if (fields) {
      button("cmdinsertfield", "Insert", [this, row] { m_m.insertField(row()); });
      button("cmddeletefield", "Delete", [this, row] { m_m.deleteField(row()); });
      // The selection follows the moved field. From row 2, moveField(2, 1) runs, row 1 is
      // selected, and the fill() after the handler then keeps row 1 as the current row.
      button("cmdmoveup", "Move Up", [this, row] { m_m.moveField(row(), row() - 1); m_fields->selectRow(row() - 1); });
      button("cmdmovedown", "Move Down", [this, row] { m_m.moveField(row(), row() + 1); m_fields->selectRow(row() + 1); });
    } else {
      button("cmdinserttag", "Insert", [this, row] { m_m.insertTag(row()); });
      button("cmddeletetag", "Delete", [this, row] { m_m.deleteTag(row()); });
    }
    return w;
  }

  void fill() {
    m_filling = true;
    // Taken before the row count changes, because shrinking the grid can move its current row. It
    // is selected again below if that row still exists.
    const int fieldRow = m_fields->currentRow();
    m_fields->setRowCount(static_cast<int>(m_m.fields.size()));
    for (int r = 0; r < static_cast<int>(m_m.fields.size()); ++r) {
      const DesignerField& f = m_m.fields[static_cast<std::size_t>(r)];
      m_fields->setItem(r, 0, new QTableWidgetItem(toQ(f.name)));
      auto* type = new QComboBox;
      type->setAccessibleName("cbotype");
      for (const auto& code : designerTypes()) type->addItem(toQ(fieldtypestr(code)), toQ(code));
      // findData() gives -1 for a type code that designerTypes() does not list, which leaves the
      // combo box without a selection.
      type->setCurrentIndex(type->findData(toQ(f.type)));
      // activated fires for a user's choice and not for setCurrentIndex(), so filling cannot
      // trigger it. The refill is needed because the type decides whether width and decimals can
      // be edited.
      connect(type, &QComboBox::activated, this, [this, r, type] {
        m_m.setFieldType(r, fromQ(type->currentData().toString()));
        fill();
      });
      m_fields->setCellWidget(r, 1, type);
      auto* width = new QSpinBox;
      width->setAccessibleName("spnwidth");
      width->setRange(1, 254);
      // The value is set before valueChanged is connected, so loading a row does not write to the
      // model. The same order is kept for the decimals and the check boxes, which m_filling does
      // not cover.
      width->setValue(f.width);
      width->setEnabled(fixedWidth(f.type) == 0);
      connect(width, &QSpinBox::valueChanged, this, [this, r](int v) { m_m.fields[static_cast<std::size_t>(r)].width = v; });
      m_fields->setCellWidget(r, 2, width);
      auto* decimals = new QSpinBox;
      decimals->setAccessibleName("spndecimals");
      decimals->setRange(0, 18);
      decimals->setValue(f.decimals);
      decimals->setEnabled(takesDecimals(f.type));
      connect(decimals, &QSpinBox::valueChanged, this, [this, r](int v) { m_m.fields[static_cast<std::size_t>(r)].decimals = v; });
      m_fields->setCellWidget(r, 3, decimals);
      auto* null = new QCheckBox;
      null->setAccessibleName("chknull");
      null->setChecked(f.nullable);
      connect(null, &QCheckBox::toggled, this, [this, r](bool on) { m_m.fields[static_cast<std::size_t>(r)].nullable = on; });
      m_fields->setCellWidget(r, 4, null);
    }
    if (fieldRow >= 0 && fieldRow < m_fields->rowCount()) m_fields->selectRow(fieldRow);
    m_tags->setRowCount(static_cast<int>(m_m.tags.size()));
    for (int r = 0; r < static_cast<int>(m_m.tags.size()); ++r) {
      const DesignerTag& t = m_m.tags[static_cast<std::size_t>(r)];
      m_tags->setItem(r, 0, new QTableWidgetItem(toQ(t.name)));
      auto* kind = new QComboBox;
      kind->setAccessibleName("cbokind");
      kind->addItems({"Regular", "Unique", "Candidate"});
      // The model counts kinds from 1 and the combo box from 0: Candidate is index 2 here and is
      // stored as 3.
      kind->setCurrentIndex(t.kind - 1);
      connect(kind, &QComboBox::activated, this, [this, r](int i) { m_m.tags[static_cast<std::size_t>(r)].kind = i + 1; });
      m_tags->setCellWidget(r, 1, kind);
      m_tags->setItem(r, 2, new QTableWidgetItem(toQ(t.key)));
      m_tags->setItem(r, 3, new QTableWidgetItem(toQ(t.forExpr)));
      auto* desc = new QCheckBox;
      desc->setAccessibleName("chkdescending");
      desc->setChecked(t.descending);
      connect(desc, &QCheckBox::toggled, this, [this, r](bool on) { m_m.tags[static_cast<std::size_t>(r)].descending = on; });
      m_tags->setCellWidget(r, 4, desc);
    }
    setWindowTitle(toQ(m_m.ccaption));
    m_filling = false;
  }

  TableDesigner& m_m;
  QTableWidget* m_fields = nullptr;
  QTableWidget* m_tags = nullptr;
  // True while fill() runs; the two cellChanged handlers return at once when it is set.
  bool m_filling = false;
};

}  // namespace

void registerTableDesignerForm() {
  // The factory returns nullptr when ownModel() yields no TableDesigner for the given model.
  shell::qt::registerForm("frmTableDesigner", [](shell::FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<TableDesigner>(m)) return new FrmTableDesigner(*own, p);
    return nullptr;
  });
}

}  // namespace local::qt
