/*
 * Builds the Qt widgets of the ODBC dialogs over their models and keeps the two in step. Signals
 * carry the user's input to the model, mostly inside formMethod() under an event name, buttons run
 * the model's actions, and the functions given to onSync() copy the model's state back to the
 * widgets. The lambdas hold the model by reference, so it must outlive its form.
 * registerOdbcForms() ties the form names to factories and has to run before one of these dialogs
 * is to be shown.
 */
#include "odbc/qt/odbc_forms.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QColor>
#include <QStandardItemModel>

#include "odbc/connection_manager.h"
#include "odbc/data_source_chooser.h"
#include "odbc/saved_connections.h"
#include "shell/globals.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace odbc::qt {

namespace {

using shell::qt::ClassQuillmossForm;
using shell::qt::fromQ;
using shell::qt::toQ;

class FrmSelectDataSource : public ClassQuillmossForm {
 public:
  FrmSelectDataSource(frmSelectDataSource& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(480, 370);
    addLabel("Data sources and drivers:", 10, 10);
    auto* list = place(new QListWidget(body()), 10, 30);
    list->setObjectName("lstdatasources");
    list->resize(460, 220);
    for (const auto& e : m.entries) list->addItem(toQ(e.label));
    if (m.current >= 0) list->setCurrentRow(m.current);
    // Connected after the rows are filled and the first choice is set, so building the list does
    // not write to the model. Qt reports row -1 when no row is current, and cmdok() answers that
    // with a message.
    connect(list, &QListWidget::currentRowChanged, this, [this, &m](int row) {
      formMethod("lstdatasources.interactivechange", [&] { m.current = row; });
    });
    addLabel("Additional attributes (KEY=value;KEY=value):", 10, 260);
    auto* attributes = place(new shell::qt::cPtrTextbox(body()), 10, 280);
    attributes->setObjectName("txtattributes");
    attributes->resize(460, 24);
    attributes->setEchoMode(QLineEdit::Normal);
    connect(attributes, &QLineEdit::textChanged, this, [this, &m](const QString& text) {
      formMethod("txtattributes.interactivechange", [&] { m.attributes = fromQ(text); });
    });
    auto* ok = addButton("cmdok", "\\<OK", 150, 325, [&m] { m.cmdok(); });
    auto* cancel = addButton("cmdcancel", "\\<Cancel", 250, 325, [&m] { m.cmdcancel(); });
    setCancelButton(cancel);
    // A double click takes the same way as OK, so the same checks apply and the dialog may stay
    // open with a message.
    connect(list, &QListWidget::itemDoubleClicked, this, [&m] { m.cmdok(); });
    ok->setDefault(true);
    list->setFocus();
  }
};


// A read-only list grid over rows of text; the model's current row follows the
// user's choice, and a refresh does not report itself back as a choice.
class ListGrid {
 public:
  // The grid is placed on the form's body, so the form's base class must be constructed before its
  // ListGrid. Both list dialogs get this by holding it as a member.
  ListGrid(ClassQuillmossForm* form, const char* name, const std::vector<std::pair<std::string, int>>& headers,
           int left, int top, int width, int height)
      : m_grid(form->place(new shell::qt::cPtrGridLB(form->body()), left, top)), m_model(m_grid) {
    m_grid->setObjectName(name);
    m_grid->setAccessibleName(name);
    m_grid->resize(width, height);
    m_grid->setGridLines(shell::globals().ggridlines);
    m_model.setColumnCount(static_cast<int>(headers.size()));
    for (std::size_t i = 0; i < headers.size(); ++i)
      m_model.setHorizontalHeaderItem(static_cast<int>(i), new QStandardItem(toQ(headers[i].first)));
    m_grid->setModel(&m_model);
    // Widths are set after setModel() because the header has no sections to size until the view
    // knows the model's columns.
    for (std::size_t i = 0; i < headers.size(); ++i) m_grid->setColumnWidth(static_cast<int>(i), headers[i].second);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
  }
  // A column shown in blue and centred (the manager's " Status ").
  void setStatusColumn(int column) { m_statusColumn = column; }
  shell::qt::cPtrGridLB* grid() { return m_grid; }
  // Refills the rows and puts the highlight on `current`.
  void fill(const std::vector<std::vector<std::string>>& rows, int current) {
    // Shrinking the row count and selecting a row both move the grid's current index and raise
    // currentRowChanged. The flag keeps those moves from the callback: going from three rows to
    // two while the last is current would otherwise report a row the user never chose.
    m_filling = true;
    m_model.setRowCount(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        auto* item = m_model.item(static_cast<int>(r), static_cast<int>(c));
        // setRowCount() only makes room; a new cell has no item until one is set here, and the
        // model then owns it. Cells that already have an item keep it and get new text.
        if (!item) m_model.setItem(static_cast<int>(r), static_cast<int>(c), item = new QStandardItem);
        item->setText(toQ(rows[r][c]));
        // The default of -1 matches no column, so a grid without a status column stays plain.
        if (static_cast<int>(c) == m_statusColumn) {
          item->setForeground(QColor(0, 0, 255));
          item->setTextAlignment(Qt::AlignCenter);
        }
      }
    if (current >= 0) m_grid->selectRow(current);
    m_filling = false;
  }
  // Call this after the constructor's setModel(): the selection model it connects to is created
  // there, and setting another model would replace it and lose the connection.
  void onCurrentChanged(std::function<void(int)> fn) {
    QObject::connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, m_grid,
                     [this, fn](const QModelIndex& index) {
                       // The index is invalid when the current row goes away, as in an emptied
                       // list, and then there is no row to report.
                       if (!m_filling && index.isValid()) fn(index.row());
                     });
  }
  // The entries are asked for at each request, so they fit the state of that moment. The menu can
  // live on the stack because exec() returns only once it is closed.
  void onContextMenu(std::function<shell::MenuBarItems()> items) {
    QObject::connect(m_grid, &QWidget::customContextMenuRequested, m_grid, [this, items](const QPoint& at) {
      QMenu menu(m_grid);
      shell::qt::fillMenu(&menu, items());
      // For a scrolling view Qt gives the position in viewport coordinates; mapping from the grid
      // itself would shift the menu by the header's height.
      menu.exec(m_grid->viewport()->mapToGlobal(at));
    });
  }

 private:
  shell::qt::cPtrGridLB* m_grid;
  // The grid is also this model's QObject parent. As a member of the form it is destroyed before
  // the form's base class deletes the child widgets, and it leaves the grid's children at that
  // point, so it is not deleted twice. A ListGrid therefore must not outlive its form.
  QStandardItemModel m_model;
  bool m_filling = false;
  int m_statusColumn = -1;
};

// setText() moves the cursor to the end and drops the undo history even for equal text, so a sync
// without a change leaves the box alone.
void setTextIfChanged(QLineEdit* box, const std::string& text) {
  if (box->text() != toQ(text)) box->setText(toQ(text));
}

// The pair is replaced first: taking the lone CR first would turn "a\r\nb" into "a\n\nb", a blank
// line too many.
QString forDisplay(const std::string& text) {
  QString q = toQ(text);
  q.replace("\r\n", "\n");
  q.replace('\r', '\n');
  return q;
}

// Line breaks of the box as the platform's (CR LF), as the logic reads them.
std::string fromDisplay(const QString& text) {
  // The plain text of a Qt edit box parts its lines with a single LF, so each becomes exactly one
  // CR LF and the text survives the trip through forDisplay() and back.
  QString q = text;
  q.replace('\n', "\r\n");
  return fromQ(q);
}

// The two list dialogs: a row of buttons, each running an action of the
// model and enabled by one of its rules, and Exit at the end.
class ListDialogForm : public ClassQuillmossForm {
 public:
  using ClassQuillmossForm::ClassQuillmossForm;

 protected:
  // One row of a button table: the model's action and the rule that enables it are member
  // pointers, so one loop can serve both dialogs' models.
  template <typename Model>
  struct ModelButton {
    const char* name;
    const char* caption;
    const char* tip;
    void (Model::*action)();
    bool (Model::*enabled)() const;
  };
  // Places the buttons 78 apart and Exit after the last. Seven buttons from 10 put Exit at 10 + 7
  // * 78 = 556; five from 90 put it at 480.
  template <typename Model, std::size_t N>
  void addModelButtons(Model& m, const ModelButton<Model> (&buttons)[N], int left, int top) {
    for (const auto& b : buttons) {
      // The pointers are copied out of the table because the lambdas run long after the caller's
      // local array is gone.
      auto action = b.action;
      auto enabled = b.enabled;
      auto* button = addButton(b.name, b.caption, left, top, [&m, action] { (m.*action)(); });
      button->setToolTip(toQ(b.tip));
      addToButtonRow(button);
      // The rule is asked again at each sync, so an action that changes the model needs no code of
      // its own to enable or disable buttons.
      onSync([&m, button, enabled] { button->setEnabled((m.*enabled)()); });
      left += 78;
    }
    auto* exit = addButton("cmdcancel", "\\<Exit", left, top, [&m] { m.cmdcancel(); });
    addToButtonRow(exit);
    setCancelButton(exit);
  }
};

class FrmConnectionManager : public ListDialogForm {
 public:
  // The grid starts at 10 and is 55 shorter than the form, which leaves room for the buttons 35
  // above the bottom edge: a full height of 330 gives a grid down to 285 and buttons at 295.
  FrmConnectionManager(frmConnectionManager& m, QWidget* parent)
      : ListDialogForm(m, parent),
        m_list(this, "grdconnections",
               {{" Data Source Name ", 130}, {" User Id ", 80}, {" SQL Engine ", 80}, {" Status ", 60},
                {" Connection String ", 600}},
               10, 10, 620, m.heights().full - 55) {
    setFormSize(640, m.heights().full);
    m_list.onCurrentChanged([this, &m](int row) {
      formMethod("grdconnections.afterrowcolchange", [&] { m.setGridCurrent(row); });
    });
    m_list.setStatusColumn(3);
    m_list.onContextMenu([&m] { return m.shortcutMenu(); });
    // The double click goes straight to the model's action and not through the Tables button, so
    // the button's enabled state plays no part here.
    connect(m_list.grid(), &QAbstractItemView::doubleClicked, this,
            [this, &m] { formMethod("grdconnections.dblclick", [&] { m.cmdtables(); }); });
    const int top = m.heights().full - 35;
    const ModelButton<frmConnectionManager> buttons[] = {
        {"cmdnew", "\\<New", "Create a new connection", &frmConnectionManager::cmdnew, &frmConnectionManager::newEnabled},
        {"cmdclose", "\\<Close", "Close selected connection", &frmConnectionManager::cmdclose,
         &frmConnectionManager::closeEnabled},
        {"cmdmanage", "\\<Manage", "Manage saved connections", &frmConnectionManager::cmdmanage,
         &frmConnectionManager::manageEnabled},
        {"cmdselect", "S\\<elect", "Select connection to be the active one", &frmConnectionManager::cmdselect,
         &frmConnectionManager::selectEnabled},
        {"cmdconnstring", "Conn \\<String", "Show Connection String", &frmConnectionManager::cmdconnstring,
         &frmConnectionManager::connstringEnabled},
        {"cmdtables", "\\<Tables", "List available tables for the active connecion", &frmConnectionManager::cmdtables,
         &frmConnectionManager::tablesEnabled},
        {"cmdexecsql", "E\\<xec SQL", "Execute SQL commands with available tables", &frmConnectionManager::cmdexecsql,
         &frmConnectionManager::execsqlEnabled},
    };
    addModelButtons(m, buttons, 10, top);
    // The values must stand in the order of the headers given above, with the status at index 3,
    // the column named in setStatusColumn(). The rows are read anew at each sync, and fill() keeps
    // that from coming back as a user's choice.
    onSync([this, &m] {
      std::vector<std::vector<std::string>> rows;
      for (const auto& r : m.gridRows())
        rows.push_back({r.sqldatasource, r.sqluserid, r.sqlenginename, r.sqlstatus, r.sqlconnectstring});
      m_list.fill(rows, m.gridCurrent());
    });
    m_list.grid()->setFocus();
  }

 private:
  ListGrid m_list;
};

class FrmOpenNewConnection : public ClassQuillmossForm {
 public:
  FrmOpenNewConnection(frmOpenNewConnection& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(460, m.heights().full);
    addLabel("SQL Engine:", 10, 14);
    auto* engine = place(new shell::qt::cPtrTextboxD(body()), 165, 10);
    engine->setObjectName("txtengine");
    engine->setAccessibleName("txtengine");
    engine->setReadOnly(true);
    engine->setMaxLength(20);
    engine->resize(150, 22);
    auto* engines = place(new shell::qt::cPtrComboBox(body()), 320, 10);
    engines->setObjectName("cboengine");
    engines->setAccessibleName("cboengine");
    engines->setEditable(false);
    engines->setMaxVisibleItems(15);
    engines->resize(130, 22);
    // Added in the order of gsqltabengines(), because the combo box's row is passed on unchanged
    // as the row chooseEngine() expects.
    for (const auto& e : gsqltabengines()) engines->addItem(toQ(e.name));
    engines->setCurrentIndex(-1);
    // activated comes only from the user's choice, not from setCurrentIndex(), so the sync below
    // can set the row without choosing the engine again.
    connect(engines, QOverload<int>::of(&QComboBox::activated), this, [this, &m](int row) {
      formMethod("cboengine.interactivechange", [&] { m.chooseEngine(row); });
    });
    addLabel("Data Source Name (DSN):", 10, 44);
    auto* dsn = place(new shell::qt::cPtrTextbox(body()), 165, 40);
    dsn->setObjectName("txtdatasource");
    dsn->setAccessibleName("txtdatasource");
    dsn->setMaxLength(40);
    dsn->resize(285, 22);
    dsn->setText(toQ(m.txtdatasource));
    // textEdited is raised by typing but not by setText(), so filling the box never counts as
    // typing.
    connect(dsn, &QLineEdit::textEdited, this, [this, &m](const QString& t) {
      formMethod("txtdatasource.interactivechange", [&] {
        m.txtdatasource = fromQ(t);
        m.typed();
      });
    });
    auto* chkuser = place(new shell::qt::cPtrCheckBox(body(), "User ID:"), 10, 72);
    chkuser->setObjectName("chkuserid");
    auto* user = place(new shell::qt::cPtrTextbox(body()), 165, 70);
    user->setObjectName("txtuserid");
    user->setAccessibleName("txtuserid");
    user->setMaxLength(40);
    user->resize(285, 22);
    user->setText(toQ(m.txtuserid));
    // Only the value is stored; typed() is kept for the data source and connection string boxes.
    connect(user, &QLineEdit::textEdited, this, [&m](const QString& t) { m.txtuserid = fromQ(t); });
    // clicked, unlike toggled, is not raised by setChecked(), so the sync that copies the model's
    // state into the box does not run this handler again.
    connect(chkuser, &QCheckBox::clicked, this, [this, &m](bool on) {
      formMethod("chkuserid.click", [&] { m.setUserIdChecked(on); });
    });
    auto* chkpassword = place(new shell::qt::cPtrCheckBox(body(), "Password:"), 10, 102);
    chkpassword->setObjectName("chkpassword");
    auto* password = place(new shell::qt::cPtrTextbox(body()), 165, 100);
    password->setObjectName("txtpassword");
    password->setAccessibleName("txtpassword");
    password->setMaxLength(40);
    password->setEchoMode(QLineEdit::Password);
    password->resize(285, 22);
    password->setText(toQ(m.txtpassword));
    connect(password, &QLineEdit::textEdited, this, [&m](const QString& t) { m.txtpassword = fromQ(t); });
    connect(chkpassword, &QCheckBox::clicked, this, [this, &m](bool on) {
      formMethod("chkpassword.click", [&] { m.setPasswordChecked(on); });
    });
    auto* chkconn = place(new shell::qt::cPtrCheckBox(body(), "Connection String:"), 10, 132);
    chkconn->setObjectName("chkconnstring");
    auto* conn = place(new shell::qt::cPtrEditBox(body()), 10, 152);
    conn->setObjectName("edtconnstring");
    conn->setAccessibleName("edtconnstring");
    conn->resize(440, 150);
    // Filled before textChanged is connected, since that signal is raised by setPlainText() too
    // and would report the opening text as typed. From here on the text goes only from box to
    // model: the sync sets whether the box is enabled, not what it holds.
    conn->setPlainText(forDisplay(m.edtconnstring));
    connect(conn, &QPlainTextEdit::textChanged, this, [this, &m, conn] {
      formMethod("edtconnstring.interactivechange", [&] {
        m.edtconnstring = fromDisplay(conn->toPlainText());
        m.typed();
      });
    });
    connect(chkconn, &QCheckBox::clicked, this, [this, &m](bool on) {
      formMethod("chkconnstring.click", [&] { m.setConnStringMode(on); });
    });
    const int top = m.heights().full - 35;
    auto* select = addButton("cmdselectdsn", "\\<Select DSN", 130, top, [&m] { m.cmdselectdsn(); });
    select->setToolTip("Select one of the DSNs configured in your PC");
    auto* connectButton = addButton("cmdconnect", "C\\<onnect", 210, top, [&m] { m.cmdconnect(); });
    connectButton->setToolTip("Makes Connection");
    auto* exit = addButton("cmdcancel", "\\<Exit", 290, top, [&m] { m.cmdcancel(); });
    for (QWidget* w : {static_cast<QWidget*>(select), static_cast<QWidget*>(connectButton), static_cast<QWidget*>(exit)})
      addToButtonRow(w);
    setCancelButton(exit);
    // The widget pointers are captured by value because the constructor's locals are gone when
    // this runs; the model is captured by reference so that its present state is read.
    onSync([=, &m] {
      setTextIfChanged(engine, m.txtengine);
      // findText() gives -1 for a name that is not in the list, which leaves the combo box without
      // a choice.
      engines->setCurrentIndex(engines->findText(toQ(m.txtengine)));
      chkuser->setChecked(m.chkuserid);
      chkpassword->setChecked(m.chkpassword);
      chkconn->setChecked(m.chkconnstring);
      chkuser->setEnabled(m.checkboxesEnabled());
      chkpassword->setEnabled(m.checkboxesEnabled());
      dsn->setEnabled(m.datasourceEnabled());
      user->setEnabled(m.useridEnabled());
      password->setEnabled(m.passwordEnabled());
      conn->setEnabled(m.connstringEnabled());
      select->setEnabled(m.selectdsnEnabled());
      connectButton->setEnabled(m.connectEnabled());
      // A focus request is served once. It comes after the enabled states are set, since a box
      // just enabled by its check box could not be told from a disabled one earlier, and it is
      // cleared even when the target is disabled, so that later syncs do not pull the focus away
      // from the user.
      QWidget* target = m.focus == "txtdatasource" ? static_cast<QWidget*>(dsn)
                        : m.focus == "edtconnstring" ? static_cast<QWidget*>(conn)
                        : m.focus == "cboengine"     ? static_cast<QWidget*>(engines)
                                                     : nullptr;
      if (target && target->isEnabled()) target->setFocus();
      m.focus.clear();
    });
  }
};

// The borderless text box of the viewer and the editor (Arial 9).
shell::qt::cPtrEditBox* connectionStringBox(ClassQuillmossForm* form, const std::string& text, int height) {
  // The form's body is the box's parent and deletes it; callers only borrow the pointer.
  auto* box = form->place(new shell::qt::cPtrEditBox(form->body()), 10, 10);
  box->setObjectName("edtconnstring");
  box->setAccessibleName("edtconnstring");
  box->setFont(QFont("Arial", 9));
  box->setFrameShape(QFrame::NoFrame);
  box->resize(480, height);
  box->setPlainText(forDisplay(text));
  return box;
}

class FrmShowConnectionString : public ClassQuillmossForm {
 public:
  FrmShowConnectionString(frmShowConnectionString& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(500, m.heights().full);
    // The text is put in once and no signal leads back, so anything typed here never reaches the
    // model.
    auto* box = connectionStringBox(this, m.edtconnstring, m.heights().full - 55);
    auto* exit = addButton("cmdcancel", "\\<Exit", 212, m.heights().full - 35, [&m] { m.cmdcancel(); });
    addToButtonRow(exit);
    setCancelButton(exit);
    box->setFocus();
  }
};

class FrmEditConnectionString : public ClassQuillmossForm {
 public:
  FrmEditConnectionString(frmEditConnectionString& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setFormSize(500, m.heights().full);
    auto* box = connectionStringBox(this, m.edtconnstring, m.heights().full - 55);
    // The box was already filled by connectionStringBox(), so only later changes arrive here. Each
    // one stores the whole text with CR LF line breaks before typed() is called, which lets the
    // model judge the new text.
    connect(box, &QPlainTextEdit::textChanged, this, [this, &m, box] {
      formMethod("edtconnstring.interactivechange", [&] {
        m.edtconnstring = fromDisplay(box->toPlainText());
        m.typed();
      });
    });
    const int top = m.heights().full - 35;
    auto* apply = addButton("cmdapply", "\\<Apply", 170, top, [&m] { m.cmdapply(); });
    auto* exit = addButton("cmdcancel", "\\<Exit", 255, top, [&m] { m.cmdcancel(); });
    addToButtonRow(apply);
    addToButtonRow(exit);
    setCancelButton(exit);
    // Apply follows the model's own rule at each sync; the form does not compare texts itself.
    onSync([&m, apply] { apply->setEnabled(m.applyEnabled()); });
    box->setFocus();
  }
};

class FrmManageSavedConnections : public ListDialogForm {
 public:
  FrmManageSavedConnections(frmManageSavedConnections& m, QWidget* parent)
      : ListDialogForm(m, parent),
        m_list(this, "grdsavedconnections",
               {{" Data Source Name ", 130}, {" User Id ", 80}, {" SQL Engine ", 80}, {" Connection String ", 600}},
               10, 10, 620, m.heights().full - 55) {
    setFormSize(640, m.heights().full);
    m_list.onCurrentChanged([this, &m](int row) {
      formMethod("grdsavedconnections.afterrowcolchange", [&] { m.setGridCurrent(row); });
    });
    m_list.onContextMenu([&m] { return m.shortcutMenu(); });
    // Here a double click connects with the current row, again without asking the button's rule.
    connect(m_list.grid(), &QAbstractItemView::doubleClicked, this,
            [this, &m] { formMethod("grdsavedconnections.dblclick", [&] { m.cmdconnect(); }); });
    const int top = m.heights().full - 35;
    using F = frmManageSavedConnections;
    const ModelButton<F> buttons[] = {
        {"cmdconnect", "\\<Connect", "Create connection with selected par\u00e2meters", &F::cmdconnect, &F::connectEnabled},
        {"cmdload", "\\<Load", "Load saved connections", &F::cmdload, &F::loadEnabled},
        {"cmdedit", "E\\<dit", "Edit selected connection string", &F::cmdedit, &F::editEnabled},
        {"cmddelete", "\\<Delete", "Delete selected connection", &F::cmddelete, &F::deleteEnabled},
        {"cmdsave", "\\<Save", "Save connections", &F::cmdsave, &F::saveEnabled},
    };
    addModelButtons(m, buttons, 90, top);
    // Four values for four headers, with no status column. Unlike in the connections manager, each
    // sync gives the focus back to the grid, so after a button's action the arrow keys work on the
    // list again.
    onSync([this, &m] {
      std::vector<std::vector<std::string>> rows;
      for (const auto& r : m.gridRows()) rows.push_back({r.datasource, r.userid, r.enginename, r.connstring});
      m_list.fill(rows, m.gridCurrent());
      m_list.grid()->setFocus();
    });
  }

 private:
  ListGrid m_list;
};

template <typename Model, typename Form>
void add(const char* name) {
  // The lambda captures nothing: both types come from the template arguments. A model that is not
  // a Model gives null instead of a form built on the wrong type, and the new form is handed to
  // the caller with its parent set.
  shell::qt::registerForm(name, [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<Model>(model)) return new Form(*own, parent);
    return nullptr;
  });
}

}  // namespace

// The names must equal those the models pass to FormModel, for example "frmShowConnectionString",
// and differ from the widget classes only in the case of the first letter.
void registerOdbcForms() {
  add<frmConnectionManager, FrmConnectionManager>("frmConnectionManager");
  add<frmOpenNewConnection, FrmOpenNewConnection>("frmOpenNewConnection");
  add<frmShowConnectionString, FrmShowConnectionString>("frmShowConnectionString");
  add<frmManageSavedConnections, FrmManageSavedConnections>("frmManageSavedConnections");
  add<frmEditConnectionString, FrmEditConnectionString>("frmEditConnectionString");

  shell::qt::registerForm("frmSelectDataSource", [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<frmSelectDataSource>(model)) return new FrmSelectDataSource(*own, parent);
    return nullptr;
  });
}

}  // namespace odbc::qt
