#pragma once
// The printers of the system as the report dialog sees them: the installed
// printers by name and the default one, and the printer setup dialog of one
// of them. The Qt side (qt/printers_qt.cpp) asks the print system; tests
// install a fake.
// Single-threaded.

#include <string>
#include <vector>

namespace console {

class PrinterService {
 public:
  virtual ~PrinterService() = default;
  // Names of the installed printers, in the system's order.
  virtual std::vector<std::string> installedPrinters() = 0;
  // The system's default printer; empty when there is none.
  virtual std::string defaultPrinter() = 0;
  // Opens the printer setup dialog on `printer`; false when it cannot be shown.
  virtual bool configure(const std::string& printer) = 0;
};

// The run's service; a service that knows no printers when none was installed.
PrinterService& printerService();
// Installs `service` (not owned; nullptr: back to the empty one) and returns the previous one.
PrinterService* setPrinterService(PrinterService* service);

}  // namespace console
