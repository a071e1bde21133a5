#pragma once
// The Qt application of both entries: the QApplication whose event delivery
// sends escaping exceptions to the fatal report, the host of the fatal reports,
// and runEntry(), which the two mains call.

#include <QApplication>

namespace shell::qt {

class QuillmossApplication : public QApplication {
 public:
  QuillmossApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Creates the application and the desktop, installs the fatal report host,
// the signal handlers and the error hooks, and runs the entry with the
// program's arguments. registerProcedures (may be empty) fills the dialog
// table with the subsystems' procedures once the QApplication exists.
// Returns the exit code.
int runEntry(int argc, char** argv, bool localized, void (*registerProcedures)() = nullptr);

}  // namespace shell::qt
