#include "explorer/qt/explorer_forms.h"

#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>

#include "explorer/table_list.h"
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
  FrmGetShowTableList(TableList& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_model(this) {
    setFormSize(700, 470);
    addLabel("Table LookUp", 10, 8);
    auto* lookup = place(new shell::qt::cPtrTextbox(body()), 10, 26);
    lookup->setObjectName("txtlookup");
    lookup->setAccessibleName("txtlookup");
    lookup->setMaxLength(100);
    lookup->resize(300, 24);
    connect(lookup, &QLineEdit::textEdited, this, [this, &m](const QString& t) {
      formMethod("txtlookup.interactivechange", [&] { m.lookupChanged(fromQ(t)); });
    });
    addLabel("Owner", 330, 8);
    auto* owner = place(new shell::qt::cPtrComboBox(body()), 330, 26);
    owner->setObjectName("cboowner");
    owner->setAccessibleName("cboowner");
    owner->setMaxVisibleItems(15);
    owner->setFocusPolicy(Qt::ClickFocus);
    owner->resize(200, 24);
    for (const auto& o : m.CurOwners) owner->addItem(toQ(o));
    connect(owner, QOverload<int>::of(&QComboBox::activated), this, [this, &m](int i) {
      formMethod("cboowner.interactivechange", [&] { m.ownerChosen(static_cast<std::size_t>(i)); });
    });
    auto* copyList = addButton("cmdcopylist", "Cop\\<y List", 560, 24, [&m] { m.cmdcopylist(); });
    copyList->setToolTip("Copies List of Tables to a file");
    onSync([&m, copyList] { copyList->setEnabled(m.rowsEnabled() && static_cast<bool>(tableActions().copyList)); });

    auto* grid = place(new shell::qt::cPtrGridLB(body()), 10, 60);
    grid->setObjectName("grdtables");
    grid->setAccessibleName("grdtables");
    grid->resize(680, 360);
    grid->setGridLines(shell::globals().ggridlines);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_model.setColumnCount(3);
    m_model.setHorizontalHeaderLabels({" Table Name ", " Owner ", " No. of Rows "});
    grid->setModel(&m_model);
    grid->setColumnWidth(0, 380);
    grid->setColumnWidth(1, 160);
    grid->setColumnWidth(2, 100);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [grid, &m](const QPoint& at) {
      QMenu menu(grid);
      shell::qt::fillMenu(&menu, m.shortcutMenu());
      menu.exec(grid->viewport()->mapToGlobal(at));
    });
    connect(grid, &QAbstractItemView::clicked, this, [this, &m](const QModelIndex& i) {
      formMethod("grdtables.click", [&] { m.gridClick(static_cast<std::size_t>(i.row())); });
    });
    connect(grid, &QAbstractItemView::doubleClicked, this,
            [this, &m] { formMethod("grdtables.dblclick", [&] { m.cmdbrowse(); }); });

    struct B {
      const char* name;
      const char* caption;
      const char* tip;
      void (TableList::*action)();
      std::function<bool()> enabled;
    };
    auto act = [&m](std::function<void(const CatalogueTable&)> TableActions::*member) {
      return std::function<bool()>([&m, member] { return m.actionEnabled(tableActions().*member); });
    };
    auto rows = std::function<bool()>([&m] { return m.rowsEnabled(); });
    const B buttons[] = {
        {"cmdexecsql", "E\\<xec SQL", "Executes SQL commands with available tables", &TableList::cmdexecsql, rows},
        {"cmdbrowse", "\\<Browse", "Browses rows of selected table", &TableList::cmdbrowse, act(&TableActions::browse)},
        {"cmdcopyto", "Co\\<py To", "Copies Table contents to a file", &TableList::cmdcopyto, act(&TableActions::copyTo)},
        {"cmdallrows", "A\\<ll Rows", "Retrieves number of rows for all listed tables", &TableList::cmdallrows, rows},
        {"cmdrowcount", "\\<Rows", "Retrieves number of rows selected table", &TableList::cmdrowcount, rows},
        {"cmdcolumns", "\\<Columns", "Shows column properties for selected table", &TableList::cmdcolumns,
         act(&TableActions::columns)},
        {"cmdindexes", "\\<Indexes", "Shows available indexes for selected table", &TableList::cmdindexes,
         act(&TableActions::indexes)},
    };
    int left = 10;
    for (const auto& b : buttons) {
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

    onSync([this, &m, grid, lookup] {
      m_model.setRowCount(static_cast<int>(m.CurOTables.size()));
      for (std::size_t r = 0; r < m.CurOTables.size(); ++r) {
        const auto& t = m.CurOTables[r];
        const std::string cells[] = {t.table_name, t.table_owner,
                                     t.reccount ? shell::groupedCount(t.reccount) : std::string()};
        for (int c = 0; c < 3; ++c) {
          auto* item = m_model.item(static_cast<int>(r), c);
          if (!item) m_model.setItem(static_cast<int>(r), c, item = new QStandardItem);
          item->setText(toQ(cells[c]));
          if (c == 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
      }
      if (!m.CurOTables.empty()) grid->selectRow(static_cast<int>(m.current));
      if (lookup->text() != toQ(m.txtlookup)) lookup->setText(toQ(m.txtlookup));
      setWindowTitle(toQ(m.ccaption));
    });
  }

 private:
  QStandardItemModel m_model;
};

}  // namespace

void registerExplorerForms() {
  shell::qt::registerForm("frmGetShowTableList", [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    return new FrmGetShowTableList(dynamic_cast<TableList&>(model), parent);
  });
}

}  // namespace explorer::qt
