#include "shell/qt/qt_desktop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/exception_boundary.h"
#include "shell/form_model.h"
#include "shell/menu_loop.h"
#include "shell/qt/artwork.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"
#include "tabula/os/os.h"

namespace shell::qt {

namespace {

// Read end and write end; -1 means that no signal handlers are installed. It is a global because a
// signal handler gets no object to work on.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where write() is permitted but Qt calls and memory allocation are not.
// The byte wakes the notifier set up in installSignalHandlers(), and the real work happens there.
extern "C" void onShutdownSignal(int) {
  const char byte = 1;
  if (g_signalPipe[1] >= 0) {
    ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
  }
}

QString nativeDir(const std::string& dir) { return dir.empty() ? QDir::currentPath() : toQ(dir); }

std::string withSeparator(const QString& dir) {
  return tabula::os::withTrailingSeparator(fromQ(QDir::toNativeSeparators(dir)));
}

// Turns a comma list into the patterns of a Qt name filter: "txt, csv" gives "*.txt *.csv", and an
// empty list gives "*".
QString extensionPatterns(const std::string& extensions) {
  QStringList patterns;
  for (const QString& ext : toQ(extensions).split(',', Qt::SkipEmptyParts))
    patterns << "*." + ext.trimmed();
  return patterns.isEmpty() ? QString("*") : patterns.join(' ');
}

// The picker's filter: a description that names its patterns already
// ("Table (*.dbf)") as it is, another with the patterns of `extensions` after it.
QString nameFilter(const std::string& description, const std::string& extensions) {
  const QString d = toQ(description).trimmed();
  static const QRegularExpression namesPatterns(R"(\(\s*\*[^()]*\)$)");
  if (namesPatterns.match(d).hasMatch()) return d;
  return (d.isEmpty() ? QString() : d + " ") + "(" + extensionPatterns(extensions) + ")";
}

}  // namespace

// ---- main window ------------------------------------------------------------

QuillmossMainWindow::QuillmossMainWindow() : m_area(new QWidget(this)), m_messageLine(new QLabel) {
  setObjectName("quillmoss");
  setFont(QFont("Courier New", 10));
  setMinimumSize(600, 200);
  resize(1010, 670);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_area->setParent(central);
  m_area->setObjectName("desktoparea");
  m_area->setAutoFillBackground(true);
  // The stretch factor gives the area all spare height; the message line keeps its own.
  layout->addWidget(m_area, 1);
  m_messageLine->setParent(central);
  m_messageLine->setObjectName("messageline");
  m_messageLine->setText(" ");
  layout->addWidget(m_messageLine);
  setCentralWidget(central);
}

void QuillmossMainWindow::closeEvent(QCloseEvent* e) {
  // The close box behaves as Exit; the loop ends and the program quits itself.
  e->ignore();
  // Since the event is ignored the window stays open, and what follows is up to the hook. The
  // signal notifier runs the same one.
  guardProcedure("endquillmoss", [] { runShutdownHook(); });
}

// ---- desktop ----------------------------------------------------------------

QtDesktop::QtDesktop() : m_main(std::make_unique<QuillmossMainWindow>()) {
  // A filter on the application object is asked before the receiver's own handlers, which is what
  // lets eventFilter() hold input back from any widget.
  qApp->installEventFilter(this);
  registerShellForms();
  // A child of the area that is not put into its layout, so sendMessage() places it by hand and it
  // floats over the rest.
  m_statusWindow = new QWidget(m_main->desktopArea());
  m_statusWindow->setObjectName("statuswindow");
  m_statusWindow->setAutoFillBackground(true);
  QPalette p = m_statusWindow->palette();
  p.setColor(QPalette::Window, QColor(255, 255, 225));
  m_statusWindow->setPalette(p);
  auto* l = new QVBoxLayout(m_statusWindow);
  l->setContentsMargins(8, 4, 8, 4);
  m_statusText = new QLabel(m_statusWindow);
  m_statusText->setFont(QFont("Arial", 9));
  l->addWidget(m_statusText);
  m_statusWindow->hide();
  // Created after the status window and therefore stacked above it, which is why sendMessage() and
  // showOutputPane() raise the status window.
  m_outputPane = new QPlainTextEdit(m_main->desktopArea());
  m_outputPane->setObjectName("outputpane");
  m_outputPane->setAccessibleName("outputpane");
  m_outputPane->setReadOnly(true);
  m_outputPane->setFont(QFont("Courier New", 10));
  m_outputPane->setFrameShape(QFrame::NoFrame);
  auto* paneLayout = new QVBoxLayout(m_main->desktopArea());
  paneLayout->setContentsMargins(0, 0, 0, 0);
  paneLayout->addWidget(m_outputPane);
  m_outputPane->hide();
}

QtDesktop::~QtDesktop() {
  qApp->removeEventFilter(this);
  if (g_signalPipe[0] >= 0) {
    // The default actions come back before the descriptors are closed; otherwise a late signal
    // would write to a closed descriptor, or to another file that had been given its number.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }
  // The wait window has no parent, so Qt does not delete it along with the main window.
  delete m_waitWindow;
}

MessageAnswer QtDesktop::messageBox(const MessageBoxSpec& spec) {
  QMessageBox box(m_main->isVisible() ? m_main.get() : nullptr);
  box.setWindowTitle(toQ(spec.caption));
  QString text = toQ(spec.text);
  // Pairs go first: "a\r\nb" becomes "a\nb", whereas replacing the single \r first would give two
  // line breaks.
  text.replace("\r\n", "\n").replace('\r', '\n');
  box.setText(text);
  switch (spec.icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MessageIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
  }
  struct B {
    QMessageBox::StandardButton qt;
    MessageAnswer answer;
  };
  // The order matters here, not on the screen, where Qt arranges the buttons itself: defaultButton
  // counts along this list, and the last entry is the fallback answer.
  std::vector<B> buttons;
  using S = QMessageBox;
  using A = MessageAnswer;
  switch (spec.buttons) {
    case MessageButtons::Ok: buttons = {{S::Ok, A::Ok}}; break;
    case MessageButtons::OkCancel: buttons = {{S::Ok, A::Ok}, {S::Cancel, A::Cancel}}; break;
    case MessageButtons::AbortRetryIgnore:
      buttons = {{S::Abort, A::Abort}, {S::Retry, A::Retry}, {S::Ignore, A::Ignore}};
      break;
    case MessageButtons::YesNoCancel:
      buttons = {{S::Yes, A::Yes}, {S::No, A::No}, {S::Cancel, A::Cancel}};
      break;
    case MessageButtons::YesNo: buttons = {{S::Yes, A::Yes}, {S::No, A::No}}; break;
    case MessageButtons::RetryCancel: buttons = {{S::Retry, A::Retry}, {S::Cancel, A::Cancel}}; break;
  }
  QMessageBox::StandardButtons all;
  for (const B& b : buttons) all |= b.qt;
  box.setStandardButtons(all);
  // defaultButton is 1-based. With YesNoCancel, 2 gives index 1, the No button; 0 or 4 is out of
  // range and falls back to the first, Yes.
  const int def = spec.defaultButton >= 1 && spec.defaultButton <= static_cast<int>(buttons.size())
                      ? spec.defaultButton - 1
                      : 0;
  box.setDefaultButton(buttons[def].qt);
  const auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const B& b : buttons)
    if (b.qt == chosen) return b.answer;
  // Closed without a button: Cancel where there is one, else the last button.
  for (const B& b : buttons)
    if (b.answer == A::Cancel) return A::Cancel;
  // Reached when the set has no Cancel: YesNo then answers No, AbortRetryIgnore answers Ignore and
  // a lone Ok answers Ok.
  return buttons.back().answer;
}

std::optional<std::string> QtDesktop::pickOpenFile(const OpenFileSpec& spec) {
  QFileDialog dlg(m_main.get(), toQ(spec.title), nativeDir(spec.startDir));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(spec.allowNew ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setNameFilter(nameFilter(spec.filter, spec.extensions));
  if (!spec.buttonText.empty()) dlg.setLabelText(QFileDialog::Accept, toQ(spec.buttonText));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return fromQ(QDir::toNativeSeparators(dlg.selectedFiles().first()));
}

std::optional<std::string> QtDesktop::pickSaveFile(const SaveFileSpec& spec) {
  QFileDialog dlg(m_main.get(), toQ(spec.title.empty() ? "Save As" : spec.title), nativeDir(spec.startDir));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  // An existing file is returned without a question, so a caller that wants a confirmation has to
  // ask for it before writing.
  dlg.setOption(QFileDialog::DontConfirmOverwrite);
  if (!spec.prompt.empty()) dlg.setLabelText(QFileDialog::FileName, toQ(spec.prompt));
  if (!spec.extension.empty()) {
    // Completes a name typed without a suffix: "report" with the extension "txt" comes back as
    // "report.txt".
    dlg.setDefaultSuffix(toQ(spec.extension));
    dlg.setNameFilter("(*." + toQ(spec.extension) + ")");
  }
  if (!spec.defaultName.empty()) dlg.selectFile(toQ(spec.defaultName));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return fromQ(QDir::toNativeSeparators(dlg.selectedFiles().first()));
}

std::optional<std::string> QtDesktop::pickDirectory(const DirectorySpec& spec) {
  QFileDialog dlg(m_main.get(), toQ(spec.title), nativeDir(spec.startDir));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly);
  if (!spec.prompt.empty()) dlg.setLabelText(QFileDialog::LookIn, toQ(spec.prompt));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  // Unlike the file pickers, this result ends in a separator, so a file name can be appended
  // directly.
  return withSeparator(dlg.selectedFiles().first());
}

std::optional<int> QtDesktop::pickColor(int initial) {
  const QColor c = QColorDialog::getColor(colorFromWin(initial), m_main.get());
  if (!c.isValid()) return std::nullopt;
  return winFromColor(c);
}

// Returns "name,size,style", for example "Arial,10,BI" for bold italic and "Arial,10,N" for plain,
// or an empty string when the dialog is cancelled. The style letters of the initial font are
// searched for singly, so their order does not matter.
std::string QtDesktop::pickFont(const FontSpec& initial) {
  QFont start(toQ(initial.name), initial.size);
  start.setBold(initial.style.find('B') != std::string::npos);
  start.setItalic(initial.style.find('I') != std::string::npos);
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, start, m_main.get());
  if (!ok) return {};
  std::string style;
  if (f.bold()) style += "B";
  if (f.italic()) style += "I";
  if (style.empty()) style = "N";
  // pointSize() is -1 for a font whose size was set in pixels; the initial size stands in then.
  return fromQ(f.family()) + "," + std::to_string(f.pointSize() > 0 ? f.pointSize() : initial.size) + "," + style;
}

std::optional<std::string> QtDesktop::pickPrinter() {
  QPrinter printer;
  QPrintDialog dlg(&printer, m_main.get());
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return fromQ(printer.printerName());
}

std::optional<std::string> QtDesktop::askText(const std::string& prompt, const std::string& caption,
                                              const std::string& initial) {
  QInputDialog dlg(m_main.get());
  dlg.setWindowTitle(toQ(caption));
  dlg.setLabelText(toQ(prompt));
  dlg.setTextValue(toQ(initial));
  // Cancel gives nullopt, while OK on an empty field gives an empty string; callers can tell the
  // two apart.
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return fromQ(dlg.textValue());
}

void QtDesktop::sendMessage(const std::string& text) {
  m_statusText->setText(toQ(text));
  // The size has to follow the new text before the width is used below. In an area 1000 wide, a
  // box 200 wide goes to 1000 - 200 - 10 = 790; a box too wide for the area starts at 0 instead of
  // left of it.
  m_statusWindow->adjustSize();
  QWidget* area = m_main->desktopArea();
  m_statusWindow->move(std::max(0, area->width() - m_statusWindow->width() - 10), 10);
  m_statusWindow->show();
  m_statusWindow->raise();
  m_main->messageLine()->setText(toQ(" " + text));
}

void QtDesktop::clearMessage() {
  m_statusWindow->hide();
  m_main->messageLine()->setText(" ");
}

void QtDesktop::showWaitWindow(const std::string& text) {
  // A second call replaces the window of the first, so there is one at a time.
  delete m_waitWindow;
  m_waitWindow = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  m_waitWindow->setObjectName("frmNoWaitWinMessage");
  m_waitWindow->resize(310, 60);
  m_waitWindow->setAutoFillBackground(true);
  QPalette p = m_waitWindow->palette();
  p.setColor(QPalette::Window, Qt::white);
  m_waitWindow->setPalette(p);
  auto* label = new QLabel(QString::fromStdString(text).trimmed(), m_waitWindow);
  label->setFont(QFont("Arial", 8));
  label->setAlignment(Qt::AlignCenter);
  label->setGeometry(5, 0, 300, 60);
  const WindowRect r = mainWindowRect();
  // Centres the 310 by 60 window on the main window: at left 100, top 50 and a size of 1010 by 670
  // it goes to 100 + 350 = 450 and 50 + 305 = 355.
  m_waitWindow->move(r.left + (r.width - 310) / 2, r.top + (r.height - 60) / 2);
  m_waitWindow->show();
  // Let it be drawn before the slow call starts.
  QApplication::processEvents();
  // The pause gives the window system time to answer the show request, and the second round paints
  // on that answer. Both rounds can deliver other events too, so handlers may run before this
  // method returns.
  QThread::msleep(100);
  QApplication::processEvents();
}

void QtDesktop::closeWaitWindow() {
  delete m_waitWindow;
  // Cleared because showWaitWindow() and the destructor delete whatever this pointer holds; with
  // nullptr, closing twice does no harm.
  m_waitWindow = nullptr;
}

void QtDesktop::showForm(FormModel& form) {
  refreshPads();
  const FormFactory* factory = findForm(form.baseClassName());
  // Empty in two cases: no factory is registered under the name, or none of those registered takes
  // this model.
  std::unique_ptr<ClassQuillmossForm> f(factory ? (*factory)(form, m_main.get()) : nullptr);
  if (!f) {
    // A model without a Qt form is a programming error; treat it as closed.
    form.cmdcancel();
    form.release();
    return;
  }
  // run() blocks until the form is closed, and a form opened meanwhile passes through here again,
  // so the list runs from the outermost form to the innermost.
  m_openForms.push_back(f.get());
  f->run();
  m_openForms.erase(std::remove(m_openForms.begin(), m_openForms.end(), f.get()), m_openForms.end());
  refreshPads();
}

void QtDesktop::releaseAllForms() {
  // Innermost first. The list is not changed here: a released form returns from its run(), and the
  // showForm() call that entered it takes it out.
  for (auto it = m_openForms.rbegin(); it != m_openForms.rend(); ++it) (*it)->model().release();
  closeWaitWindow();
}

void QtDesktop::processEvents() { QApplication::processEvents(); }

PolledKey QtDesktop::pollKeyboard() {
  QApplication::processEvents();
  const PolledKey k = m_lastKey;
  m_lastKey = PolledKey::None;
  m_polledText = std::move(m_lastKeyText);
  m_lastKeyText.clear();
  return k;
}

// Enabling depends on program state that sends no signal, so it is evaluated anew at each call;
// showForm() calls this before and after a form.
void QtDesktop::refreshPads() {
  for (auto& [action, item] : m_pads) action->setEnabled(item.isEnabled());
}

void QtDesktop::defineMainMenu(const MainMenuModel& menu) {
  clearMainMenu();
  m_lastMenu = menu;
  // Owner of one menu's objects. Deleting it later removes the plain pads as its children and the
  // popups through the connection below.
  m_menuOwner = new QObject(this);
  QMenuBar* bar = m_main->menuBar();
  for (const MenuItem& item : menu.pads) {
    if (item.separator) continue;
    QAction* a = nullptr;
    if (item.hasPopup()) {
      auto* popup = new QMenu(accessKeyCaption(item.prompt));
      // A QMenu is a widget and cannot be the child of a plain QObject, so its deletion is tied to
      // the owner's destroyed signal.
      QObject::connect(m_menuOwner, &QObject::destroyed, popup, &QObject::deleteLater);
      fillMenu(popup, item.popup);
      a = bar->addMenu(popup);
    } else {
      a = new QAction(accessKeyCaption(item.prompt), m_menuOwner);
      // The item is captured by value and does not depend on the caller's menu model. Its
      // condition is tested again at the click, since the state may have changed after the last
      // refreshPads().
      QObject::connect(a, &QAction::triggered, a, [item] {
        if (item.isEnabled()) item.action();
      });
      bar->addAction(a);
    }
    a->setObjectName(toQ(item.name));
    m_pads.emplace_back(a, item);
  }
  refreshPads();
}

void QtDesktop::clearMainMenu() {
  m_main->menuBar()->clear();
  // The list holds bare action pointers, so it is emptied before the owner that deletes those
  // actions goes.
  m_pads.clear();
  // The running action may belong to the old menu: delete it later.
  if (m_menuOwner) m_menuOwner->deleteLater();
  m_menuOwner = nullptr;
}

void QtDesktop::waitForEvents() {
  // An end asked for before the wait began is used up here: the call returns at once instead of
  // blocking for an end that has already come.
  if (m_endRequested) {
    m_endRequested = false;
    return;
  }
  m_wait.exec();
  m_endRequested = false;
}

// The early request is a flag, not a count: two calls before a wait end one wait, not two.
void QtDesktop::endWait() {
  if (m_wait.isRunning())
    m_wait.quit();
  else
    m_endRequested = true;
}

WindowRect QtDesktop::mainWindowRect() {
  const QRect g = m_main->geometry();
  // WindowRect takes top, left, height, width, while QRect works with left and top first.
  // geometry() leaves out the window frame, as setGeometry() in setMainWindowRect() does, so a
  // stored rectangle can be set again without a shift.
  return {g.top(), g.left(), g.height(), g.width()};
}

WindowRect QtDesktop::desktopAreaRect() {
  // Laid out first: before the main window is shown its area has no size yet.
  if (QLayout* l = m_main->layout()) l->activate();
  QWidget* area = m_main->desktopArea();
  const QPoint at = m_main->geometry().topLeft() + area->mapTo(m_main.get(), QPoint(0, 0));
  return {at.y(), at.x(), area->height(), area->width()};
}

std::vector<WindowRect> QtDesktop::screenRects() {
  std::vector<WindowRect> out;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect a = screen->availableGeometry();
    out.push_back({a.top(), a.left(), a.height(), a.width()});
  }
  return out;
}

void QtDesktop::setMainWindowRect(const WindowRect& r) {
  // The lower bounds equal the window's minimum size: a stored 400 by 100 becomes 600 by 200. The
  // position is taken as given; a caller can check it against screenRects() first.
  m_main->setGeometry(r.left, r.top, std::max(r.width, 600), std::max(r.height, 200));
  m_positioned = true;
}

void QtDesktop::setMainWindowCaption(const std::string& caption) { m_main->setWindowTitle(toQ(caption)); }

void QtDesktop::setMainWindowIcon(const std::string& iconFile) {
  const QIcon icon = programIcon(iconFile);
  m_main->setWindowIcon(icon);
  QApplication::setWindowIcon(icon);
}

void QtDesktop::setMainWindowBackColor(int color) {
  m_backColor = color;
  QWidget* area = m_main->desktopArea();
  QPalette p = area->palette();
  p.setColor(QPalette::Window, colorFromWin(color));
  area->setPalette(p);
}

void QtDesktop::showMainWindow() {
  // Centres the window at the first showing, unless setMainWindowRect() has placed it; later
  // showings leave it where it is.
  if (!m_positioned) {
    if (QScreen* s = QApplication::primaryScreen()) {
      const QRect avail = s->availableGeometry();
      m_main->resize(1010, 670);
      // 505 and 335 are half of 1010 and 670 and have to change with them. On a free area of 1920
      // by 1080 at the origin the centre is (959, 539), and the window goes to (454, 204).
      m_main->move(avail.center() - QPoint(505, 335));
    }
    m_positioned = true;
  }
  m_main->show();
}

void QtDesktop::hideMainWindow() { m_main->hide(); }

void QtDesktop::raiseMainWindow() {
  m_main->raise();
  m_main->activateWindow();
}

void QtDesktop::showOutputPane(bool on) {
  m_outputPane->setVisible(on);
  if (on) {
    m_statusWindow->raise();
    // Shown after text was written while hidden: the newest line in view.
    if (QLayout* l = m_main->desktopArea()->layout()) l->activate();
    m_outputPane->verticalScrollBar()->setValue(m_outputPane->verticalScrollBar()->maximum());
  }
}

void QtDesktop::writeOutput(const std::string& text) {
  // A cursor of its own writes at the end of the document, wherever the user has put the pane's
  // cursor or selection. Read-only mode stops the user's typing, not this.
  QTextCursor end(m_outputPane->document());
  end.movePosition(QTextCursor::End);
  QString t = toQ(text);
  t.replace("\r\n", "\n").replace('\r', '\n');
  end.insertText(t);
  m_outputPane->verticalScrollBar()->setValue(m_outputPane->verticalScrollBar()->maximum());
}

void QtDesktop::clearOutput() { m_outputPane->clear(); }

void QtDesktop::replaceMainMenuBar(const MenuBarItems& pads) {
  // Has to come before defineMainMenu(), which overwrites m_lastMenu. One menu is kept, so each
  // replacement needs its restoreMainMenuBar() before the next; a second one would save the first
  // replacement instead of the original.
  m_savedMenu = m_lastMenu;
  defineMainMenu(MainMenuModel{pads});
}

void QtDesktop::restoreMainMenuBar() { defineMainMenu(m_savedMenu); }

// QMainWindow creates its status bar on the first statusBar() call, even when that call is to hide
// it.
void QtDesktop::setStatusBarVisible(bool on) { m_main->statusBar()->setVisible(on); }

void QtDesktop::openDocument(const std::string& target) {
  // The shell's open operation reports nothing to the user.
  (void)tabula::os::openWithDefaultHandler(target);
}

void QtDesktop::installSignalHandlers() {
  // A second call changes nothing. If the socket pair cannot be made, the signals keep the
  // handling they have.
  if (g_signalPipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
  m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
  QObject::connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
    char byte;
    // The byte has to be taken out, or the notifier would fire again without a new signal.
    ssize_t ignored = ::read(g_signalPipe[0], &byte, 1);
    (void)ignored;
    guardProcedure("endquillmoss", [] { runShutdownHook(); });
    // A message box or picker still open would hold the run: leave every
    // event loop (later ones return at once) so that the loop can end.
    if (QApplication::activeModalWidget()) QCoreApplication::exit(0);
  });
  // Installed last, when the notifier is already there to read what the handler writes.
  struct sigaction sa {};
  sa.sa_handler = onShutdownSignal;
  sigemptyset(&sa.sa_mask);
  // System calls that the signal interrupts are resumed where possible instead of failing with
  // EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

void QtDesktop::holdInput(bool on) { m_holdInput = on; }

void QtDesktop::setMessageLine(const std::string& text) {
  m_main->messageLine()->setText(toQ(text.empty() ? std::string(" ") : text));
}

// While input is held, keys and clicks reach only a message box shown
// meanwhile (the question an Esc asks); an Esc is noted for the poll.
bool QtDesktop::heldBack(QObject* watched, QEvent* event) {
  // The listed input types go on to the checks below; all others, such as painting and timers,
  // pass, so windows stay up to date during the hold.
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::Close:
      break;
    default:
      return false;
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && qobject_cast<QMessageBox*>(modal)) {
    // The box's own window first gets the input it then hands to its widgets.
    if (watched == static_cast<QObject*>(modal->windowHandle())) return false;
    if (watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w == modal || modal->isAncestorOf(w)) return false;
    }
  }
  if (event->type() == QEvent::KeyPress) noteKey(static_cast<QKeyEvent*>(event));
  // A close event starts out accepted, and swallowing it in that state would let Qt hide the
  // window; ignoring it keeps the window open.
  if (event->type() == QEvent::Close) event->ignore();
  return true;
}

void QtDesktop::noteKey(const QKeyEvent* key) {
  if (m_lastKey == PolledKey::Stop) return;
  const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  m_lastKeyText.clear();
  if (key->key() == Qt::Key_Q && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    m_lastKey = PolledKey::Stop;
  } else if (key->key() == Qt::Key_Escape) {
    m_lastKey = PolledKey::Escape;
    m_lastKeyText = "\x1b";
  } else if (!m_holdInput) {  // held input notes only Esc and the stop chord
    m_lastKey = PolledKey::Other;
    // Enter and the keys that type nothing printable give no character.
    const QString text = key->text();
    if (!text.isEmpty() && text.at(0).isPrint()) m_lastKeyText = text.toStdString();
  }
}

bool QtDesktop::eventFilter(QObject* watched, QEvent* event) {
  if (m_holdInput && heldBack(watched, event)) return true;
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F7 && !key->isAutoRepeat() && scratchpadHotKey()) {
      guardProcedure("scratchpad", [] { runScratchpadHotKey(); });
      return true;
    }
    noteKey(key);
  } else if (event->type() == QEvent::MouseButtonPress) {
    if (m_lastKey == PolledKey::None) {
      m_lastKey = PolledKey::Other;
      m_lastKeyText.clear();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace shell::qt
