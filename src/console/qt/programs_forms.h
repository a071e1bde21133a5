#pragma once
// The Qt forms of the program procedures: the program editor, the printer
// dialog frmPrintReport, the print system's printers and the editing
// commands sent to the focused control.

namespace console {
class PrinterService;
}

namespace console::qt {
// The installed printers as Qt's printer support lists them.
PrinterService& qtPrinterService();
void registerPrintReportForm();
// Registers the forms with the form kit and installs the printer service
// (unless one is installed already).
void registerProgramForms();
}  // namespace console::qt
