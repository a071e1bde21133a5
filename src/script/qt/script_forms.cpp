/*
 * Shows script results and syntax help in windows and gives a running script its desktop services:
 * browsing, export, sound and an interruptible sleep. DesktopFrontEnd builds a model for the call
 * and has the desktop show it; registerScriptForms supplies the factories that turn such models
 * into windows. The grid reads its cells from ScriptBrowse on demand, and memo edits go back the
 * same way. The sleep calls share one window, made by sleepShow and dropped by sleepClose.
 */
#include "script/qt/script_forms.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QSoundEffect>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "script/export_to_file_sql.h"
#include "script/qt/sql_exec_forms.h"
#include "script/script_rows.h"
#include "script/script_windows.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace script::qt {

namespace {

using shell::qt::ClassQuillmossForm;
using shell::qt::toQ;

// The result set as a read-only grid model.
class ResultModel : public QAbstractTableModel {
 public:
  // Keeps a reference and reads counts and texts live. Nothing here announces added or removed
  // rows, so the result's size must stay fixed while a grid shows it.
  explicit ResultModel(ScriptBrowse& browse) : m_browse(browse) {}
  int rowCount(const QModelIndex& parent) const override {
    // A table has no child rows, so a valid parent gives 0; views rely on this.
    return parent.isValid() ? 0 : static_cast<int>(m_browse.result().rowCount());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(m_browse.result().columns().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto column = static_cast<std::size_t>(index.column());
    QString text = toQ(m_browse.cellText(static_cast<std::size_t>(index.row()), column));
    // A memo cell shows only whether there is text: "Memo" when filled, "memo" when empty.
    if (m_browse.isMemo(column)) return text.isEmpty() ? QStringLiteral("memo") : QStringLiteral("Memo");
    return text;
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return QStringLiteral(" ");  // the record marker column
    return toQ(m_browse.result().columns()[static_cast<std::size_t>(section)].name);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }
  // Tells the view that one cell changed, so it redraws that cell without a model reset and keeps
  // selection and scroll position.
  void refresh(const QModelIndex& index) { emit dataChanged(index, index); }

 private:
  ScriptBrowse& m_browse;
};

class FrmScriptBrowse : public ClassQuillmossForm {
 public:
  FrmScriptBrowse(ScriptBrowse& m, QWidget* parent) : ClassQuillmossForm(m, parent), m_model(m) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    setMinimumFormSize(ScriptBrowse::kMinWidth, ScriptBrowse::kMinHeight);
    setFormSize(ScriptBrowse::kInitialWidth, ScriptBrowse::kInitialHeight);
    auto* grid = new shell::qt::cPtrGridLB(body());
    grid->setObjectName("grdresult");
    grid->setGridLines(3);
    grid->setModel(&m_model);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // In-place editing is off; memo text is changed only through the double click below.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setVisible(true);  // the record marker column
    grid->verticalHeader()->setFixedWidth(16);
    QFont bold = grid->horizontalHeader()->font();
    bold.setBold(true);
    grid->horizontalHeader()->setFont(bold);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->resizeColumnsToContents();
    connect(grid, &QAbstractItemView::doubleClicked, this, [this, &m](const QModelIndex& index) {
      formMethod("grdresult.dblclick", [&] { editMemo(m, index); });
    });
    auto* exit = addButton("cmdcancel", "Exit", 0, 0, [&m] { m.cmdcancel(); });
    auto* save = addButton("cmdsaveas", "Save As", 0, 0, [&m] { m.cmdsaveas(); });
    // Both buttons stay hidden, here and after a resize, and the grid takes the whole body.
    exit->setVisible(false);
    save->setVisible(false);
    setCancelButton(exit);
    onResize = [this, grid, exit, save] {
      grid->setGeometry(0, 0, body()->width(), body()->height());
      exit->setVisible(false);
      save->setVisible(false);
    };
  }

 private:
  // A memo's text in an editing window inside the browse window.
  void editMemo(ScriptBrowse& m, const QModelIndex& index) {
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    // A double click on a cell of another kind does nothing.
    if (!m.isMemo(column)) return;
    QDialog editor(this);
    editor.setWindowTitle(toQ(m.result().columns()[column].name));
    // The layout and the edit box are children of the local dialog and are deleted with it.
    auto* layout = new QVBoxLayout(&editor);
    auto* edit = new QPlainTextEdit(&editor);
    edit->setPlainText(toQ(m.cellText(row, column)));
    layout->addWidget(edit);
    editor.resize(600, 400);
    editor.exec();
    // exec blocks until the window closes, and the text is written back whichever way it was
    // closed. The refresh then lets the cell switch between "memo" and "Memo".
    m.setMemoText(row, column, edit->toPlainText().toStdString());
    m_model.refresh(index);
  }

  ResultModel m_model{static_cast<ScriptBrowse&>(model())};
};

class FrmShowScriptSyntax : public ClassQuillmossForm {
 public:
  FrmShowScriptSyntax(ShowScriptSyntax& m, QWidget* parent) : ClassQuillmossForm(m, parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    setMinimumFormSize(ShowScriptSyntax::kMinWidth, ShowScriptSyntax::kMinHeight);
    setFormSize(ShowScriptSyntax::kInitialWidth, ShowScriptSyntax::kInitialHeight);
    auto* edit = new QTextBrowser(body());
    edit->setObjectName("edtsyntax");
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(9);
    edit->setFont(fixed);
    edit->setOpenExternalLinks(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->document()->setDocumentMargin(10);
    // Plain text with its web addresses made clickable.
    QString html = toQ(m.csyntaxcontents()).toHtmlEscaped();
    static const QRegularExpression kLink(QStringLiteral(R"((https?://[^\s<>"]+))"));
    // Escaping comes before linking; the other way round, the added anchor tags would be escaped
    // and shown as text.
    html.replace(kLink, QStringLiteral(R"(<a href="\1">\1</a>)"));
    // The pre element keeps the line breaks and runs of blanks that HTML would otherwise fold.
    edit->setHtml(QStringLiteral("<pre>") + html + QStringLiteral("</pre>"));
    auto* exit = addButton("cmdcancel", "Exit", 0, 0, [&m] { m.cmdcancel(); });
    exit->setVisible(false);
    setCancelButton(exit);
    onResize = [this, edit, exit] {
      edit->setGeometry(0, 0, body()->width(), body()->height());
      exit->setVisible(false);
    };
    edit->setFocus();
  }
};

// frmSleepCommandWin: two centred lines on white, no title bar; a key press
// or a click inside it asks the run to end.
class SleepWindow : public QWidget {
 public:
  SleepWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("frmSleepCommandWin");
    resize(320, 60);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setObjectName("lblsleepmessage");
    m_message->setAlignment(Qt::AlignCenter);
    auto* exitLine = new QLabel(QStringLiteral("(press any key to interrupt)"), this);
    exitLine->setObjectName("lblsleepexit");
    exitLine->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_message);
    layout->addWidget(exitLine);
    setCursor(Qt::BlankCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  void setMessage(const std::string& text) { m_message->setText(toQ(text)); }
  // Set by a key or a click and never cleared; sleepShow makes a fresh window for the next sleep.
  bool interrupted = false;

 protected:
  void keyPressEvent(QKeyEvent*) override { interrupted = true; }
  void mousePressEvent(QMouseEvent*) override { interrupted = true; }

 private:
  QLabel* m_message;
};

class DesktopFrontEnd : public ScriptFrontEnd {
 public:
  void browse(ScriptResultSet& result, const std::string& caption) override {
    // The result belongs to the caller and the form is a local, so showForm has to finish with
    // both before it returns.
    ScriptBrowse form(result, [this, &result] {
      (void)exportPrompt(result, "Copy SQL Result Set to a File");
    });
    form.ccaption = caption;
    shell::Desktop::current().showForm(form);
  }

  tabula::Status exportPrompt(ScriptResultSet& result, const std::string& caption) override {
    // The export dialog works on a cursor: the result set is copied into one.
    auto cursor = resultSetCursor(result);
    if (!cursor) return cursor.status();
    tabula::table::WorkAreaSet areas;
    // The alias given here must equal the one passed to exporttofilesql, which finds the rows by
    // it.
    auto adopted = areas.adopt(std::move(cursor).value(), "CurSQLExecResult");
    if (!adopted) return adopted.status();
    exporttofilesql(areas, "CurSQLExecResult", std::string(), caption);
    // Ok means only that the dialog ran; a copy that failed was shown to the user there, and a
    // cancelled one is not told apart.
    return tabula::Status::ok();
  }

  void playSound(const std::string& file) override {
    // A machine without sound output plays nothing.
    m_sound = std::make_unique<QSoundEffect>();
    m_sound->setSource(QUrl::fromLocalFile(QFileInfo(toQ(file)).absoluteFilePath()));
    m_sound->setLoopCount(1);
    // Playing goes on after the call returns, so the effect is held in a member; the next sound
    // replaces it and ends this one.
    m_sound->play();
  }

  void sleepShow() override {
    // A key pressed before the sleep (the one that closed a browse window,
    // say) must not end it.
    QApplication::processEvents();
    while (shell::Desktop::current().pollKeyboard() != shell::PolledKey::None) {
    }
    m_sleep = std::make_unique<SleepWindow>();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      m_sleep->move(screen->availableGeometry().center() - m_sleep->rect().center());
    }
    m_sleep->show();
    m_sleep->raise();
    m_sleep->activateWindow();
    m_sleep->setFocus();
  }
  // True also when no sleep window has been made.
  bool sleepClosed() override { return !m_sleep || !m_sleep->isVisible(); }
  void sleepProgress(const std::string& text) override {
    if (m_sleep) m_sleep->setMessage(text);
    // The script holds the user-interface thread, so events are run here to get the new text
    // painted.
    QApplication::processEvents();
  }
  // Waits up to the given time and gives true as soon as the sleep is interrupted, false when the
  // time runs out. A round handles events for up to 20 ms and then rests 20 ms, so the wait can
  // run over by about one round; with 0 no round runs and the answer is false.
  bool sleepWait(int milliseconds) override {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      // The events just run may have set the flag or removed the window, so both are looked at
      // again.
      if (!m_sleep || m_sleep->interrupted) return true;
      // Catches keys that reach the desktop rather than the sleep window.
      if (shell::Desktop::current().pollKeyboard() != shell::PolledKey::None) return true;
      QThread::msleep(20);
    }
    return false;
  }
  void sleepClose() override { m_sleep.reset(); }

 private:
  std::unique_ptr<QSoundEffect> m_sound;
  std::unique_ptr<SleepWindow> m_sleep;
};

template <typename Model, typename Form>
void add(const char* name) {
  // Registers Form under the name for models of type Model; another type gives null and no form.
  shell::qt::registerForm(name, [](shell::FormModel& model, QWidget* parent) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<Model>(model)) return new Form(*own, parent);
    return nullptr;
  });
}

}  // namespace

void registerScriptForms() {
  add<ScriptBrowse, FrmScriptBrowse>("frmScriptBrowse");
  add<ShowScriptSyntax, FrmShowScriptSyntax>("frmShowScriptSyntax");
  // Also brings in the SQL command window and its browse, so one call covers the whole group.
  registerSqlExecForms();
}

std::unique_ptr<ScriptFrontEnd> makeDesktopFrontEnd() { return std::make_unique<DesktopFrontEnd>(); }

}  // namespace script::qt
