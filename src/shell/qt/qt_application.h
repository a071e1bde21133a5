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
// program's arguments. Returns the exit code.
int runEntry(int argc, char** argv, bool localized);

}  // namespace shell::qt
