/*
 * Builds the Qt widgets of the explorer's dialogs and ties each one to its form model. User
 * actions run model methods, and handlers registered with onSync copy the model's state back into
 * the widgets, so the data stays in the models. The grid forms fill an item model from the form
 * model's rows in the same order, which makes a grid row number an index into those rows. The two
 * text forms load their text once, on construction. registerExplorerForms ties each class to the
 * name its model carries.
 */
#include "explorer/qt/explorer_forms.h"

#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>

#include "browse/qt/browse_forms.h"
#include "browse/qt/browse_grid_view.h"
#include "browse/qt/cursor_browse_form.h"
#include "explorer/table_attributes.h"
#include "explorer/table_browse.h"
#include "explorer/table_indexes.h"
#include "explorer/table_list.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"
#include "shell/shared_routines.h"

namespace explorer::qt {

namespace {

using shell::qt::ClassQuillmossForm;
using shell::qt::fromQ;
using shell::qt::toQ;

class FrmGetShowTableList : public ClassQuillmossForm {
 public:
  // The handlers set up here hold the model by reference, so `m` must outlive the form and its
  // connections.
  FrmGetShowTableList(TableList& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_model(this) {
    setFormSize(700, 470);
    addLabel("Table LookUp", 10, 8);
    auto* lookup = place(new shell::qt::cPtrTextbox(body()), 10, 26);
    lookup->setObjectName("txtlookup");
    lookup->setAccessibleName("txtlookup");
    lookup->setMaxLength(100);
    lookup->resize(300, 24);
    // textEdited reports typing by the user but not setText, so the sync handler below can write
    // the lookup text without calling lookupChanged again.
    connect(lookup, &QLineEdit::textEdited, this, [this, &m](const QString& t) {
      formMethod("txtlookup.interactivechange", [&] { m.lookupChanged(fromQ(t)); });
    });
    addLabel("Owner", 330, 8);
    auto* owner = place(new shell::qt::cPtrComboBox(body()), 330, 26);
    owner->setObjectName("cboowner");
    owner->setAccessibleName("cboowner");
    owner->setMaxVisibleItems(15);
    // Click focus keeps the owner list out of the Tab order.
    owner->setFocusPolicy(Qt::ClickFocus);
    owner->resize(200, 24);
    // The list is filled here once and not in the sync handler, so CurOwners must keep its order
    // while the form lives: ownerChosen receives the position in it.
    for (const auto& o : m.CurOwners) owner->addItem(toQ(o));
    connect(owner, QOverload<int>::of(&QComboBox::activated), this, [this, &m](int i) {
      formMethod("cboowner.interactivechange", [&] { m.ownerChosen(static_cast<std::size_t>(i)); });
    });
    auto* copyList = addButton("cmdcopylist", "Cop\\<y List", 560, 24, [&m] { m.cmdcopylist(); });
    copyList->setToolTip("Copies List of Tables to a file");
    // The copyList action is looked up at each sync, not when the form is built, so the button
    // follows whatever registerProcedures has set by then.
    onSync([&m, copyList] { copyList->setEnabled(m.rowsEnabled() && static_cast<bool>(tableActions().copyList)); });

    auto* grid = place(new shell::qt::cPtrGridLB(body()), 10, 60);
    grid->setObjectName("grdtables");
    grid->setAccessibleName("grdtables");
    grid->resize(680, 360);
    grid->setGridLines(shell::globals().ggridlines);
    // With editing off, a double click on a cell is left to mean browse, and the shown texts can't
    // drift from the model's rows.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_model.setColumnCount(3);
    m_model.setHorizontalHeaderLabels({" Table Name ", " Owner ", " No. of Rows "});
    grid->setModel(&m_model);
    grid->setColumnWidth(0, 380);
    grid->setColumnWidth(1, 160);
    grid->setColumnWidth(2, 100);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is built anew at each request, so its items reflect the model's state at that
    // moment.
    connect(grid, &QWidget::customContextMenuRequested, this, [grid, &m](const QPoint& at) {
      QMenu menu(grid);
      shell::qt::fillMenu(&menu, m.shortcutMenu());
      // For a scrolling view Qt gives this position in viewport coordinates; mapping it from the
      // grid itself would shift the menu by the header's size.
      menu.exec(grid->viewport()->mapToGlobal(at));
    });
    // No sorting or filtering proxy sits between the grid and the item model, so the view's row is
    // the index in CurOTables.
    connect(grid, &QAbstractItemView::clicked, this, [this, &m](const QModelIndex& i) {
      formMethod("grdtables.click", [&] { m.gridClick(static_cast<std::size_t>(i.row())); });
    });
    // The first click of a double click has already sent `clicked`, so gridClick has run for this
    // row before cmdbrowse starts.
    connect(grid, &QAbstractItemView::doubleClicked, this,
            [this, &m] { formMethod("grdtables.dblclick", [&] { m.cmdbrowse(); }); });

    // One entry of the button table: the method to call is a member pointer, and `enabled` is
    // asked again at each sync.
    struct B {
      const char* name;
      const char* caption;
      const char* tip;
      void (TableList::*action)();
      std::function<bool()> enabled;
    };
    // Takes a pointer to the TableActions member rather than the action itself, so the test reads
    // the action's current value even if it is set after the form was built.
    auto act = [&m](std::function<void(const CatalogueTable&)> TableActions::*member) {
      return std::function<bool()>([&m, member] { return m.actionEnabled(tableActions().*member); });
    };
    auto rows = std::function<bool()>([&m] { return m.rowsEnabled(); });
    // The buttons appear from left to right in this order. Copy To has its own test because its
    // action takes a non-const table, a different function type from the one `act` accepts.
    const B buttons[] = {
        {"cmdexecsql", "E\\<xec SQL", "Executes SQL commands with available tables", &TableList::cmdexecsql, rows},
        {"cmdbrowse", "\\<Browse", "Browses rows of selected table", &TableList::cmdbrowse, act(&TableActions::browse)},
        {"cmdcopyto", "Co\\<py To", "Copies Table contents to a file", &TableList::cmdcopyto,
         std::function<bool()>([&m] { return m.rowsEnabled() && static_cast<bool>(tableActions().copyTo); })},
        {"cmdallrows", "A\\<ll Rows", "Retrieves number of rows for all listed tables", &TableList::cmdallrows, rows},
        {"cmdrowcount", "\\<Rows", "Retrieves number of rows selected table", &TableList::cmdrowcount, rows},
        {"cmdcolumns", "\\<Columns", "Shows column properties for selected table", &TableList::cmdcolumns,
         act(&TableActions::columns)},
        {"cmdindexes", "\\<Indexes", "Shows available indexes for selected table", &TableList::cmdindexes,
         act(&TableActions::indexes)},
    };
    // Buttons stand 82 apart from 10 on, so Exit, after seven of them, lands at 10 + 7 * 82 = 584.
    int left = 10;
    for (const auto& b : buttons) {
      // The method pointer is copied out of the entry because the click handler outlives
      // `buttons`, which ends with the constructor; the same goes for `enabled` below.
      auto action = b.action;
      auto* button = addButton(b.name, b.caption, left, 430, [&m, action] { (m.*action)(); });
      button->setToolTip(toQ(b.tip));
      addToButtonRow(button);
      auto enabled = b.enabled;
      onSync([button, enabled] { button->setEnabled(enabled()); });
      left += 82;
    }
    auto* exit = addButton("cmdcancel", "\\<Exit", left, 430, [&m] { m.cmdcancel(); });
    addToButtonRow(exit);
    setCancelButton(exit);

    // Rewrites the grid, the lookup text and the title from the model. setRowCount drops surplus
    // rows when a filter shortens the list, and the cells that remain are reused.
    onSync([this, &m, grid, lookup] {
      m_model.setRowCount(static_cast<int>(m.CurOTables.size()));
      for (std::size_t r = 0; r < m.CurOTables.size(); ++r) {
        const auto& t = m.CurOTables[r];
        // A count of 0 is shown as a blank cell, which covers both an empty table and one whose
        // rows have not been counted.
        const std::string cells[] = {t.table_name, t.table_owner,
                                     t.reccount ? shell::groupedCount(t.reccount) : std::string()};
        for (int c = 0; c < 3; ++c) {
          auto* item = m_model.item(static_cast<int>(r), c);
          // A cell new to the grid has no item yet. The item model owns what setItem gives it, so
          // nothing here deletes items.
          if (!item) m_model.setItem(static_cast<int>(r), c, item = new QStandardItem);
          item->setText(toQ(cells[c]));
          if (c == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
      }
      // selectRow does not send `clicked`, so gridClick is not called back from here. `current`
      // must be a valid index whenever the list is not empty.
      if (!m.CurOTables.empty()) grid->selectRow(static_cast<int>(m.current));
      // The text is written only when it differs, because setText moves the cursor to the end and
      // would disturb someone typing in the middle.
      if (lookup->text() != toQ(m.txtlookup)) lookup->setText(toQ(m.txtlookup));
      setWindowTitle(toQ(m.ccaption));
    });
  }

 private:
  // The item model is both a member and a QObject child of the form. As a member it is destroyed
  // before the QObject base, and it leaves the child list then, so it is not deleted twice.
  QStandardItemModel m_model;
};

// Shows the columns of one table. Sorting is done by the model on CurColumns, after which the sync
// handler fills the grid again in the new order; the grid itself does not sort.
class FrmShowTableAttributes : public ClassQuillmossForm {
 public:
  FrmShowTableAttributes(TableAttributes& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_model(this) {
    setFormSize(640, 420);
    auto* grid = place(new shell::qt::cPtrGridLB(body()), 10, 10);
    grid->setObjectName("grdcolumns");
    grid->setAccessibleName("grdcolumns");
    grid->resize(620, 360);
    grid->setGridLines(shell::globals().ggridlines);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_model.setColumnCount(6);
    m_model.setHorizontalHeaderLabels({" Order ", " Column Name ", " Type ", " Length ", " Scale ", " Nulls "});
    grid->setModel(&m_model);
    const int widths[] = {50, 220, 130, 70, 60, 50};
    for (int c = 0; c < 6; ++c) grid->setColumnWidth(c, widths[c]);
    // Clicks on the Order and Column Name headers sort; the other headers have no effect.
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, &m](int section) {
      if (section == 0) formMethod("header1.click", [&] { m.sortByOrder(); });
      if (section == 1) formMethod("header2.click", [&] { m.sortByName(); });
    });
    struct B {
      const char* name;
      const char* caption;
      const char* tip;
      std::function<void()> action;
    };
    const B buttons[] = {
        {"cmdexecsql", "\\<Exec SQL", "Executes SQL commands with available tables", [&m] { m.cmdexecsql(); }},
        {"cmdbrowse", "\\<Browse", "Browses rows of selected table", [&m] { m.cmdbrowse(); }},
        {"cmdgensql", "\\<Gen SQL", "Generates SQL Create Table code", [&m] { m.cmdgensql(); }},
        {"cmdcopyto", "Co\\<py To", "Copies Table rows attibutes to a file ", [&m] { m.cmdcopyto(); }},
    };
    int left = 10;
    for (const auto& b : buttons) {
      auto* button = addButton(b.name, b.caption, left, 380, b.action);
      button->setToolTip(toQ(b.tip));
      addToButtonRow(button);
      // Browse is the one button here that depends on an action that may not be set, so it alone
      // gets a sync handler.
      if (std::string(b.name) == "cmdbrowse") onSync([button] { button->setEnabled(static_cast<bool>(tableActions().browse)); });
      left += 90;
    }
    auto* exit = addButton("cmdcancel", "\\<Exit", left, 380, [&m] { m.cmdcancel(); });
    addToButtonRow(exit);
    setCancelButton(exit);
    onSync([this, &m, grid] {
      m_model.setRowCount(static_cast<int>(m.CurColumns.size()));
      for (std::size_t r = 0; r < m.CurColumns.size(); ++r) {
        const auto& c = m.CurColumns[r];
        char order[8];
        // The order number is padded with zeros to three digits: 7 becomes 007.
        std::snprintf(order, sizeof order, "%03d", c.order);
        // A length or scale of 0 is left blank. readColumns turns negative lengths into 0, so the
        // cast to unsigned can't make a huge number of one.
        const std::string cells[] = {order, c.column, c.type,
                                     c.length ? shell::groupedCount(static_cast<std::uint64_t>(c.length)) : "",
                                     c.scale ? shell::groupedCount(static_cast<std::uint64_t>(c.scale)) : "", c.nulls};
        for (int col = 0; col < 6; ++col) {
          auto* item = m_model.item(static_cast<int>(r), col);
          if (!item) m_model.setItem(static_cast<int>(r), col, item = new QStandardItem);
          item->setText(toQ(cells[col]));
          if (col == 0 || col == 5) item->setTextAlignment(Qt::AlignCenter);
          if (col == 3 || col == 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
      }
      // Each sync moves the selection back to the first row, also after a sort.
      if (!m.CurColumns.empty()) grid->selectRow(0);
      setWindowTitle(toQ(m.ccaption));
    });
  }

 private:
  QStandardItemModel m_model;
};

// Shows the generated statement in an edit box. Nothing connects the box back to the model, so
// edits made in it stay in the box.
class FrmGenSqlCreateTable : public ClassQuillmossForm {
 public:
  FrmGenSqlCreateTable(GenSqlCreateTable& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(700, 440);
    auto* box = place(new shell::qt::cPtrEditBox(body()), 10, 10);
    box->setObjectName("edtsql");
    box->setAccessibleName("edtsql");
    box->resize(680, 380);
    // A fixed-pitch font is needed because the columns of the statement are lined up with spaces.
    box->setFont(QFont("Courier New", 10));
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QString text = toQ(m.edtsql);
    // The generator ends lines with a bare CR, and each CR becomes one line break. Text with CR LF
    // pairs would come out with an empty line after each line.
    text.replace('\r', '\n');
    box->setPlainText(text);
    auto* exec = addButton("cmdexecsql", "E\\<xec SQL", 10, 400, [&m] { m.cmdexecsql(); });
    exec->setToolTip("Executes SQL commands with available tables");
    addToButtonRow(exec);
    auto* browse = addButton("cmdbrowse", "\\<Browse", 100, 400, [&m] { m.cmdbrowse(); });
    browse->setToolTip("Browses rows of selected table");
    addToButtonRow(browse);
    onSync([browse] { browse->setEnabled(static_cast<bool>(tableActions().browse)); });
    auto* exit = addButton("cmdcancel", "\\<Exit", 190, 400, [&m] { m.cmdcancel(); });
    addToButtonRow(exit);
    setCancelButton(exit);
    // Focus goes to the text rather than a button, so the keyboard scrolls it at once.
    box->setFocus();
  }
};

// Shows the index text of one table, laid out like the Create Table form: text loaded once,
// buttons below, Browse enabled while its action is set.
class FrmShowTableIndexes : public ClassQuillmossForm {
 public:
  FrmShowTableIndexes(TableIndexes& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(700, 340);
    auto* box = place(new shell::qt::cPtrEditBox(body()), 10, 10);
    box->setObjectName("edtindexes");
    box->setAccessibleName("edtindexes");
    box->resize(680, 280);
    box->setFont(QFont("Courier New", 10));
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // As in the Create Table form, each CR is turned into a line break.
    QString text = toQ(m.edtindexes);
    text.replace('\r', '\n');
    box->setPlainText(text);
    auto* exec = addButton("cmdexecsql", "\\<Exec SQL", 10, 300, [&m] { m.cmdexecsql(); });
    exec->setToolTip("Executes SQL commands with available tables");
    addToButtonRow(exec);
    auto* browse = addButton("cmdbrowse", "\\<Browse", 100, 300, [&m] { m.cmdbrowse(); });
    browse->setToolTip("Browses rows of selected table");
    addToButtonRow(browse);
    onSync([browse] { browse->setEnabled(static_cast<bool>(tableActions().browse)); });
    auto* exit = addButton("cmdcancel", "\\<Exit", 190, 300, [&m] { m.cmdcancel(); });
    addToButtonRow(exit);
    setCancelButton(exit);
    box->setFocus();
  }
};

// The grid and its handling come from CursorBrowseForm; this class supplies the button captions,
// in the order the base class expects them.
class FrmSqlTableBrowse : public browse::qt::CursorBrowseForm {
 public:
  FrmSqlTableBrowse(TableBrowse& m, QWidget* parent)
      : CursorBrowseForm(m, parent, {"Set \\<Filter", "\\<Index On", "\\<Delete", "\\<Recall", "\\<Append", "\\<Exit"}) {}
};

}  // namespace

// Registers a factory for each form name. A name must match the one its model passes to FormModel,
// as `frmShowTableAttributes` does in TableAttributes, or the form is not found. A factory returns
// null when the model is not of the type its form class needs. The browse forms are registered
// first because FrmSqlTableBrowse builds on them.
void registerExplorerForms() {
  browse::qt::registerBrowseForms();
  shell::qt::registerForm("frmSQLtableBrowse", [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<TableBrowse>(model)) return new FrmSqlTableBrowse(*own, parent);
    return nullptr;
  });
  shell::qt::registerForm("frmShowTableIndexes", [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<TableIndexes>(model)) return new FrmShowTableIndexes(*own, parent);
    return nullptr;
  });
  shell::qt::registerForm("frmShowTableAttributes", [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<TableAttributes>(model)) return new FrmShowTableAttributes(*own, parent);
    return nullptr;
  });
  shell::qt::registerForm("frmGenSQLCreateTable", [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<GenSqlCreateTable>(model)) return new FrmGenSqlCreateTable(*own, parent);
    return nullptr;
  });
  shell::qt::registerForm("frmGetShowTableList", [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<TableList>(model)) return new FrmGetShowTableList(*own, parent);
    return nullptr;
  });
}

}  // namespace explorer::qt
