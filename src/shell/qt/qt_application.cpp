#include "shell/qt/qt_application.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "shell/error_report.h"
#include "shell/exception_boundary.h"
#include "shell/menu_loop.h"
#include "shell/qt/qt_desktop.h"
#include "shell/startup.h"

namespace shell::qt {

namespace {

bool g_errorHook = false;

class QtFatalReportHost : public FatalReportHost {
 public:
  void removeShutdownHook() override { shell::removeShutdownHook(); }
  void removeErrorHook() override { g_errorHook = false; }
  void endProgram() override {
    std::fflush(nullptr);
    std::_Exit(1);
  }
};

// Fatal signals: only what is safe inside a signal handler, a fixed line on
// standard error, then the default action (core dump or termination).
extern "C" void onFatalSignal(int sig) {
  static const char text[] = "Quillmoss: fatal signal, the run was ended.\n";
  ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  std::raise(sig);  // the handler was reset: the default action follows
}

void installFatalSignalHandlers() {
  // An alternate stack, so that a stack overflow is reported too.
  static std::vector<char> altStack(64 * 1024);
  stack_t ss{};
  ss.ss_sp = altStack.data();
  ss.ss_size = altStack.size();
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

}  // namespace

QuillmossApplication::QuillmossApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QuillmossApplication::notify(QObject* receiver, QEvent* event) {
  if (!g_errorHook) return QApplication::notify(receiver, event);
  bool result = false;
  // Qt cannot carry an exception through its event loop: every one that
  // escapes an event handler ends the run here.
  guardEvent([&] { result = QApplication::notify(receiver, event); });
  return result;
}

int runEntry(int argc, char** argv, bool localized, void (*registerProcedures)()) {
  QuillmossApplication app(argc, argv);
  // QApplication takes the user's locale for the C library too. Numbers in
  // tables, expressions, files and SQL are always read and written with a
  // point; the environment's point and separator apply only where the program
  // formats them itself. So C-library number conversions stay in the C locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(localized ? "Mossling" : "Quillmoss");
  QApplication::setQuitOnLastWindowClosed(false);
  QtDesktop desktop;
  Desktop::setCurrent(&desktop);
  QtFatalReportHost host;
  setFatalReportHost(&host);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  setStartupHook([&desktop, registerProcedures] {
    if (registerProcedures) registerProcedures();
    g_errorHook = true;
    desktop.installSignalHandlers();
    installFatalSignalHandlers();
  });
  const int rc = localized ? shell::mossling(args) : shell::quillmoss(args);
  g_errorHook = false;
  setStartupHook(nullptr);
  setFatalReportHost(nullptr);
  Desktop::setCurrent(nullptr);
  return rc;
}

}  // namespace shell::qt
