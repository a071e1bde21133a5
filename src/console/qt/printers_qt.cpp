// The printers of the print system (CUPS here) through Qt's printer support.

#include <QApplication>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "console/printers.h"
#include "console/qt/programs_forms.h"
#include "shell/qt/qt_text.h"

namespace console::qt {

namespace {

// Asks Qt afresh on each call and caches nothing, so printers added while the program runs can
// appear.
class QtPrinters : public PrinterService {
 public:
  std::vector<std::string> installedPrinters() override {
    std::vector<std::string> names;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(shell::qt::fromQ(n));
    return names;
  }
  std::string defaultPrinter() override { return shell::qt::fromQ(QPrinterInfo::defaultPrinterName()); }
  // False means that no printer of this name exists. True means that the page setup dialog was
  // shown, even if the user cancelled it.
  bool configure(const std::string& name) override {
    const QPrinterInfo info = QPrinterInfo::printerInfo(shell::qt::toQ(name));
    if (info.isNull()) return false;
    QPrinter printer(info);
    QPageSetupDialog dialog(&printer, QApplication::activeWindow());
    dialog.exec();
    return true;
  }
};

}  // namespace

// One stateless instance, made at the first call and shared by all callers.
PrinterService& qtPrinterService() {
  static QtPrinters printers;
  return printers;
}

}  // namespace console::qt
