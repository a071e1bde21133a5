#include "local/qt/tables_list_forms.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <algorithm>

#include "local/table_attributes.h"
#include "local/tables_list.h"
#include "shell/globals.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"
#include "shell/shared_routines.h"

namespace local::qt {

namespace {

using shell::qt::ClassQuillmossForm;
using shell::qt::cPtrButton;
using shell::qt::cPtrEditBox;
using shell::qt::cPtrGridLB;
using shell::qt::cPtrOptGroup;
using shell::qt::cPtrTextbox;
using shell::qt::fromQ;
using shell::qt::toQ;

// Zero is shown as an empty cell instead of a digit. Counts are expected to be non-negative, since
// the cast to unsigned would turn -1 into a huge number.
QString countText(std::int64_t n) {
  return n == 0 ? QString() : toQ(shell::groupedCount(static_cast<std::uint64_t>(n)));
}

class FrmGetShowTableList : public ClassQuillmossForm {
 public:
  FrmGetShowTableList(GetShowTableList& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_m(m) {
    setFormSize(760, m.heights().full);
    addLabel("Table LookUp", 10, 14);
    auto* look = place(new cPtrTextbox(body()), 100, 10);
    look->resize(300, 24);
    look->setMaxLength(100);
    look->setAccessibleName("txtlookup");
    // textEdited reports typing but not setText(). Each keystroke runs the lookup, and the sync
    // then moves the grid to whatever row the model has made current.
    connect(look, &QLineEdit::textEdited, this, [this, &m](const QString& t) {
      m.lookup(fromQ(t));
      syncFromModel();
    });
    m_grid = place(new cPtrGridLB(body()), 10, 44);
    m_grid->resize(740, 380);
    m_grid->setAccessibleName("grdtables");
    m_grid->setGridLines(shell::globals().ggridlines);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without this policy the view would not emit customContextMenuRequested, which the menu
    // handler below depends on.
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_model = new QStandardItemModel(0, 6, this);
    const char* headers[] = {" Table Name ", " Alias ", " Mode ", " Active Rows ", " Delete Rows ",
                             " Full Path "};
    for (int c = 0; c < 6; ++c) {
      auto* h = new QStandardItem(headers[c]);
      h->setTextAlignment(c == 2 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
      m_model->setHorizontalHeaderItem(c, h);
    }
    m_grid->setModel(m_model);
    // This has to come after setModel(), because the view gets its selection model at that point
    // and a connection made to an earlier one would be lost.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [&m](const QModelIndex& i) {
              // An invalid index is reported when no row is current any more; skipping it keeps -1
              // out of list().current.
              if (i.isValid()) m.list().current = i.row();
            });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this, &m] {
      formMethod("grdtables.dblclick", [&] { m.cmdbrowse(); });
      syncFromModel();
    });
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this, &m](const QPoint& p) {
      // The menu is built anew at each request, so it reflects the action bars of that moment.
      // exec() blocks until the menu closes, so the sync comes after the choice.
      QMenu menu(this);
      shell::qt::fillMenu(&menu, m.actionBars());
      // For a scroll area the position is relative to the viewport, not to the widget, so the
      // viewport does the mapping; otherwise the menu would be shifted by the header.
      menu.exec(m_grid->viewport()->mapToGlobal(p));
      syncFromModel();
    });

    // One row of the button table. A null action marks the Exit button, which calls cmdcancel()
    // and becomes the form's cancel button; listed marks buttons that are enabled only while
    // tablesListed() is true.
    struct B {
      const char *name, *caption, *tip;
      void (GetShowTableList::*action)();
      bool listed;
    };
    const B buttons[] = {
        {"cmdcopylist", "Cop\\<y List", "Copies List of Tables to a file", &GetShowTableList::cmdcopylist, true},
        {"cmdopen", "\\<Open", "Opens a TBX table", &GetShowTableList::cmdopen, false},
        {"cmdclose", "\\<Close", "Closes selected table", &GetShowTableList::cmdclose, true},
        {"cmdsettings", "\\<Settings", "Settings", &GetShowTableList::cmdsettings, false},
        {"cmdnew", "\\<New", "Creates a new table", &GetShowTableList::cmdnew, false},
        {"cmdcopyto", "Co\\<py To", "Copies table contentes to a file", &GetShowTableList::cmdcopyto, true},
        {"cmdappend", "\\<Append", "Appends records to selected table from a file", &GetShowTableList::cmdappend, true},
        {"cmdbrowse", "\\<Browse", "Browses rows of selected table", &GetShowTableList::cmdbrowse, true},
        {"cmdallrows", "A\\<ll Rows", "Updates row count for all listed tables", &GetShowTableList::cmdallrows, true},
        {"cmdfields", "\\<Fields", "Shows field properties for selected table", &GetShowTableList::cmdfields, true},
        {"cmdindexes", "\\<Indexes", "Shows available indexes for selected table", &GetShowTableList::cmdindexes, true},
        {"cmdcancel", "\\<Exit", "", nullptr, false},
    };
    int i = 0;
    for (const B& b : buttons) {
      // Six buttons to a row, 124 pixels apart. Browse has i = 7, which gives column 1 and row 1:
      // left 10 + 124 = 134, top 432 + 32 = 464.
      const int left = 10 + (i % 6) * 124;
      const int top = 432 + (i / 6) * 32;
      ++i;
      // The member pointer is copied into the lambda because the buttons array is local to the
      // constructor and is gone by the time of a click.
      auto action = b.action;
      cPtrButton* w = addButton(b.name, b.caption, left, top, [this, &m, action] {
        if (action) (m.*action)(); else m.cmdcancel();
        syncFromModel();
      });
      w->resize(116, 26);
      if (*b.tip) w->setToolTip(b.tip);
      if (!action) setCancelButton(w);
      if (b.listed) m_listed.push_back(w);
      addToButtonRow(w);
    }
    onSync([this] { fill(); });
  }

 private:
  void fill() {
    const auto& rows = m_m.list().rows;
    m_model->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const TableListRow& row = rows[static_cast<std::size_t>(r)];
      QString cells[] = {toQ(row.tablename), toQ(row.tablealias), toQ(row.openmode),
                         countText(row.activerows), countText(row.deleterows), toQ(row.fullpath)};
      for (int c = 0; c < 6; ++c) {
        auto* item = new QStandardItem(cells[c]);
        if (c == 2) {
          item->setTextAlignment(Qt::AlignCenter);
          item->setForeground(Qt::red);
        } else if (c == 3 || c == 4) {
          item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        m_model->setItem(r, c, item);
      }
    }
    if (!rows.empty()) m_grid->selectRow(m_m.list().current);
    fitFullPath();
    for (QWidget* w : m_listed) w->setEnabled(m_m.tablesListed());
    setWindowTitle(toQ(m_m.ccaption));
  }
  // The Full Path column takes the room the others leave, and is never
  // narrower than its longest path.
  void fitFullPath() {
    constexpr int kPath = 5;
    int others = 0;
    for (int c = 0; c < kPath; ++c) others += m_grid->columnWidth(c);
    const int room = m_grid->viewport()->width() - others;
    // The text with the cell's margins on both sides.
    int needed = m_grid->horizontalHeader()->sectionSizeHint(kPath);
    for (const TableListRow& row : m_m.list().rows)
      needed = std::max(needed, m_grid->fontMetrics().horizontalAdvance(toQ(row.fullpath)) + 12);
    m_grid->setColumnWidth(kPath, std::max(room, needed));
  }
  GetShowTableList& m_m;
  cPtrGridLB* m_grid = nullptr;
  QStandardItemModel* m_model = nullptr;
  std::vector<QWidget*> m_listed;
};

// Asks for an open mode and for either one table or a whole directory. Typed text and the mode go
// to the model without a sync, as no other widget depends on them; the source choice and the find
// buttons do sync.
class FrmOpenTableManager : public ClassQuillmossForm {
 public:
  FrmOpenTableManager(OpenTableManager& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(560, m.heights().full);
    addLabel("Open Mode:", 10, 12);
    auto* mode = place(new cPtrOptGroup(body()), 90, 8);
    mode->setButtonsSideBySide({" Shared", " Exclusive"}, 100);
    mode->setAccessibleName("opgopenmode");
    auto* source = place(new cPtrOptGroup(body()), 10, 44);
    source->setButtons({"", ""});
    source->resize(22, 60);
    source->setAccessibleName("opgsource");
    // The visible texts are separate labels beside the options, so the two buttons get accessible
    // names of their own. Their ids start at 1 and match the opgsource values tested in the sync
    // callback.
    source->group()->button(1)->setAccessibleName("Single Table");
    source->group()->button(2)->setAccessibleName("All Tables in");
    addLabel("Single Table", 34, 48);
    auto* table = place(new cPtrTextbox(body()), 130, 44);
    table->resize(370, 24);
    table->setMaxLength(150);
    table->setAccessibleName("txttablename");
    auto* findTable = addButton("cmdfindtable", "...", 505, 44, [this, &m] { m.cmdfindtable(); syncFromModel(); });
    findTable->resize(30, 24);
    findTable->setToolTip("Find Table");
    addLabel("All Tables in", 34, 80);
    auto* dir = place(new cPtrTextbox(body()), 130, 76);
    dir->resize(370, 24);
    dir->setMaxLength(150);
    dir->setAccessibleName("txtdirectory");
    auto* findDir = addButton("cmdfinddir", "...", 505, 76, [this, &m] { m.cmdfinddir(); syncFromModel(); });
    findDir->resize(30, 24);
    findDir->setToolTip("Find Directory");
    const int top = m.heights().full - 35;
    auto* open = addButton("cmdopen", "\\<Open", 180, top, [this, &m] { m.cmdopen(); syncFromModel(); });
    open->setDefault(true);
    open->setToolTip("Opens selected table(s)");
    auto* exit = addButton("cmdcancel", "\\<Exit", 290, top, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    addToButtonRow(open);
    addToButtonRow(exit);
    connect(table, &QLineEdit::textEdited, this, [&m](const QString& t) { m.txttablename = fromQ(t); });
    connect(dir, &QLineEdit::textEdited, this, [&m](const QString& t) { m.txtdirectory = fromQ(t); });
    connect(mode->group(), &QButtonGroup::idClicked, this, [&m](int id) { m.opgopenmode = id; });
    // The choice goes through the model first; the sync afterwards enables the matching text box
    // and find button and disables the other pair.
    connect(source->group(), &QButtonGroup::idClicked, this, [this, &m](int id) {
      formMethod("opgsource.interactivechange", [&] { m.opgsourcechange(id); });
      syncFromModel();
    });
    // Widget pointers are captured by value because they are constructor locals, while the model
    // is captured by reference so that each sync reads its current state.
    onSync([=, &m] {
      mode->setValue(m.opgopenmode);
      source->setValue(m.opgsource);
      // The text is replaced only when it differs, because setText() would move the cursor to the
      // end and clear the undo history.
      if (fromQ(table->text()) != m.txttablename) table->setText(toQ(m.txttablename));
      if (fromQ(dir->text()) != m.txtdirectory) dir->setText(toQ(m.txtdirectory));
      table->setEnabled(m.opgsource == 1);
      findTable->setEnabled(m.opgsource == 1);
      dir->setEnabled(m.opgsource == 2);
      findDir->setEnabled(m.opgsource == 2);
      // Focus is set after the enabling above, since Qt ignores setFocus() on a disabled widget.
      // Any other value of m.focus leaves the focus where it is.
      if (m.focus == "txttablename") table->setFocus();
      else if (m.focus == "txtdirectory") dir->setFocus();
      else if (m.focus == "cmdopen") open->setFocus();
    });
  }
};

// Shows one row per column of a table. Unlike the table list, it does not write the row back when
// the user moves in the grid; m_m.current is only read.
class FrmShowTableAttributes : public ClassQuillmossForm {
 public:
  FrmShowTableAttributes(ShowTableAttributes& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_m(m) {
    setFormSize(620, m.heights().full);
    m_grid = place(new cPtrGridLB(body()), 10, 10);
    m_grid->resize(600, 390);
    m_grid->setAccessibleName("grdcolumns");
    m_grid->setGridLines(shell::globals().ggridlines);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_model = new QStandardItemModel(0, 6, this);
    const char* headers[] = {" Order ", " Field Name ", " Type ", " Width ", " Dec Places ", " Nulls "};
    for (int c = 0; c < 6; ++c) {
      auto* h = new QStandardItem(headers[c]);
      const bool centred = c == 0 || c == 3 || c == 4 || c == 5;
      h->setTextAlignment(centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
      m_model->setHorizontalHeaderItem(c, h);
    }
    m_grid->setModel(m_model);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, &m](int c) {
      // Only the Order and Field Name headers react. The model receives the key as text, and the
      // sync reloads curcolumns in whatever order it then has.
      if (c != 0 && c != 1) return;
      formMethod("header.click", [&] { m.headerclick(c == 0 ? "order" : "fieldname"); });
      syncFromModel();
    });
    const int top = m.heights().full - 35;
    auto* browse = addButton("cmdbrowse", "\\<Browse", 100, top, [this, &m] { m.cmdbrowse(); syncFromModel(); });
    browse->setToolTip("Browses rows of selected table");
    auto* gen = addButton("cmdgensql", "\\<Gen SQL", 210, top, [this, &m] { m.cmdgensql(); syncFromModel(); });
    gen->setToolTip("Generates SQL Create Table code");
    auto* copy = addButton("cmdcopyto", "Co\\<py To", 320, top, [this, &m] { m.cmdcopyto(); syncFromModel(); });
    copy->setToolTip("Copies Table rows attibutes to a file ");
    auto* exit = addButton("cmdcancel", "\\<Exit", 430, top, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    for (QWidget* w : {static_cast<QWidget*>(browse), static_cast<QWidget*>(gen),
                       static_cast<QWidget*>(copy), static_cast<QWidget*>(exit)})
      addToButtonRow(w);
    onSync([this] { fill(); });
  }

 private:
  void fill() {
    const auto& rows = m_m.curcolumns;
    m_model->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const ColumnRow& row = rows[static_cast<std::size_t>(r)];
      // Padded to at least three digits, so 7 becomes 007; a number with more digits is not cut.
      QString order = QString::number(row.order).rightJustified(3, '0');
      QString cells[] = {order, toQ(row.fieldname), toQ(row.fieldtype),
                         countText(row.width), row.decplaces ? QString::number(row.decplaces) : QString(),
                         toQ(row.nulls)};
      for (int c = 0; c < 6; ++c) {
        auto* item = new QStandardItem(cells[c]);
        if (c == 0 || c == 5) item->setTextAlignment(Qt::AlignCenter);
        if (c == 3 || c == 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_model->setItem(r, c, item);
      }
    }
    // setCurrentIndex() is used because this grid selects single cells; the cursor goes to the
    // first column of the model's current row. The test avoids pointing at a row of an empty list.
    if (!rows.empty()) m_grid->setCurrentIndex(m_model->index(m_m.current, 0));
  }
  ShowTableAttributes& m_m;
  cPtrGridLB* m_grid = nullptr;
  QStandardItemModel* m_model = nullptr;
};

// A read-only text window used for two form names. It registers no onSync() callback, so a change
// to edttext after construction does not appear.
class FrmTextView : public ClassQuillmossForm {
 public:
  FrmTextView(TextViewForm& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(620, m.heights().full);
    auto* edit = place(new cPtrEditBox(body()), 10, 10);
    edit->resize(600, 390);
    edit->setAccessibleName("edttext");
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed("Courier New", 10);
    // If the named font is not installed, the hint makes Qt look for a typewriter-style
    // substitute, which keeps columns in the text aligned.
    fixed.setStyleHint(QFont::TypeWriter);
    edit->setFont(fixed);
    QString text = toQ(m.edttext);
    // Carriage returns become line feeds so that each ends a line. A pair of carriage return and
    // line feed would give two breaks, that is, an extra blank line.
    text.replace('\r', '\n');
    edit->setPlainText(text);
    edit->setFocus();
    const int top = m.heights().full - 35;
    auto* browse = addButton("cmdbrowse", "\\<Browse", 200, top, [this, &m] { m.cmdbrowse(); syncFromModel(); });
    browse->setToolTip("Browses rows of selected table");
    auto* exit = addButton("cmdcancel", "\\<Exit", 310, top, [&m] { m.cmdcancel(); });
    setCancelButton(exit);
    addToButtonRow(browse);
    addToButtonRow(exit);
  }
};

}  // namespace

void registerTablesListForms() {
  using shell::FormModel;
  // The browser and designer forms are registered from here as well, so a caller needs just this
  // one function for all the table forms.
  registerBrowseAndModifyForm();
  registerTableDesignerForm();
  shell::qt::registerForm("frmGetShowTableList", [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<GetShowTableList>(m)) return new FrmGetShowTableList(*own, p);
    return nullptr;
  });
  shell::qt::registerForm("frmOpenTableManager", [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<OpenTableManager>(m)) return new FrmOpenTableManager(*own, p);
    return nullptr;
  });
  shell::qt::registerForm("frmShowTableAttributes", [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<ShowTableAttributes>(m)) return new FrmShowTableAttributes(*own, p);
    return nullptr;
  });
  // Both names share one factory, so the model behind either has to be a TextViewForm; otherwise
  // the factory returns nullptr.
  for (const char* name : {"frmGenSQLCreateTable", "frmShowTableIndexes"})
    shell::qt::registerForm(name, [](FormModel& m, QWidget* p) -> ClassQuillmossForm* {
      if (auto* own = shell::qt::ownModel<TextViewForm>(m)) return new FrmTextView(*own, p);
      return nullptr;
    });
}

}  // namespace local::qt
