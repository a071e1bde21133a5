/*
 * Keeps the one printer service in use and falls back to one that reports no printers while none
 * is installed.
 */
#include "console/printers.h"

namespace console {

namespace {

class NoPrinters : public PrinterService {
 public:
  std::vector<std::string> installedPrinters() override { return {}; }
  std::string defaultPrinter() override { return {}; }
  bool configure(const std::string&) override { return false; }
};

PrinterService*& installed() {
  static PrinterService* service = nullptr;
  return service;
}

}  // namespace

PrinterService& printerService() {
  static NoPrinters none;
  // Decided at each call, so a reference a caller has kept does not follow a later
  // setPrinterService().
  return installed() ? *installed() : none;
}

PrinterService* setPrinterService(PrinterService* service) {
  PrinterService* previous = installed();
  installed() = service;
  return previous;
}

}  // namespace console
