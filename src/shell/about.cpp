/*
 * Shows the About box and opens the download page after a short connection test. checknewerversion
 * calls checkinternetstatus, which runs canConnect under a wait window with the shared settings; a
 * failed test leads to a question, not a refusal. No version numbers are compared here: the user
 * is simply taken to the page.
 */
#include "shell/about.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"

namespace shell {

// One instance for the whole program, created on first use. A change made through the reference
// applies to the next check.
NewerVersionSettings& newerVersionSettings() {
  static NewerVersionSettings settings;
  return settings;
}

ShowAboutProg::ShowAboutProg(bool menuVariant) : FormModel("frmShowAboutProg", menuVariant) {}

// Built from the globals on each call. A number without a text gives an empty string, so the form
// can ask for unused labels.
std::string ShowAboutProg::lblmessage(int n) const {
  const Globals& g = globals();
  switch (n) {
    case 1: return alltrim(g.gselfappname) + " ver " + g.gaboutver;
    case 2: return g.gaboutmessage2;
    case 3: return g.gaboutmessage3;
    case 4: return "This program was written entirely in Tabula© 9";
    case 5: return "All ODBC operations are done via SQL Pass Through (SPT)";
    case 6: return "All efforts were been made for this tool to work properly";
    default: return "";
  }
}

std::string ShowAboutProg::logoFile() const { return globals().gquillmosslogo; }

void ShowAboutProg::cmdok() {
  QM_TRACE_AS("cmdok.click");
  release();
}

void showaboutprog() {
  QM_TRACE();
  ShowAboutProg form(globals().gformshavemenus);
  form.ccaption = "Quillmoss - With a Quill in the Moss ";
  // The menus stay disabled for as long as the box is shown and are enabled again only after
  // endMenuWait().
  disablemenus();
  Desktop::current().showForm(form);
  endMenuWait();
  enablemenus();
}

bool canConnect(const std::string& host, int port, int timeoutMs) {
  // Asynchronous, so that the time-out also bounds the name lookup (a blocking
  // lookup can hang far longer when no name server answers). User input waits.
  QTcpSocket socket;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  // Connected, error and time-out all just end the loop; the socket's state afterwards tells which
  // it was.
  QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  socket.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
  timer.start(timeoutMs);
  // An attempt that has already ended may have sent its signal before the loop runs, and waiting
  // would then last until the timer. The loop is entered only while the outcome is open.
  if (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState)
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  // After a time-out the socket is still looking up or connecting, which counts as not connected.
  const bool ok = socket.state() == QAbstractSocket::ConnectedState;
  socket.abort();
  return ok;
}

// The result is inverted: true means failure. The wait window is closed before returning, so it
// does not stand behind the caller's question.
bool checkinternetstatus() {
  Desktop& d = Desktop::current();
  d.showWaitWindow("Wait, checking internet connection status...");
  const NewerVersionSettings& s = newerVersionSettings();
  const bool failed = !canConnect(s.testHost, s.testPort, s.timeoutMs);
  endMenuWait();
  d.closeWaitWindow();
  return failed;
}

void checknewerversion() {
  QM_TRACE();
  const std::string ccaption = " Check For Newer Version ";
  if (checkinternetstatus()) {
    const MessageAnswer a = messageBox(
        ccaption,
        "It seems that your internet connection is down or too slow.\r\rDo you want to try access "
        "Quillmoss download page anyway ?",
        MessageIcon::Question, MessageButtons::YesNo, 2);
    if (a != MessageAnswer::Yes) return;
  }
  Desktop::current().openDocument(newerVersionSettings().downloadPage);
}

}  // namespace shell
