#include "console/print_report.h"

#include <filesystem>

#include "console/printers.h"
#include "shell/desktop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/os/os.h"

namespace console {

PrintReport::PrintReport() : FormModel("frmPrintReport", false) { ccaption = "Run Report"; }

void PrintReport::setPrinters(const std::vector<std::string>& installed, const std::string& defaultPrinter) {
  printers = installed;
  rows.clear();
  for (const std::string& name : installed) rows.push_back(" " + name);
  if (rows.empty()) rows.push_back("");
  rows.push_back(kPdfRow);
  selected = 0;
  const std::string wanted = shell::lowerAscii(defaultPrinter);
  for (std::size_t i = 0; i < installed.size(); ++i) {
    if (!wanted.empty() && shell::lowerAscii(installed[i]) == wanted) {
      selected = static_cast<int>(i);
      break;
    }
  }
}

std::string PrintReport::selectedPrinter() const {
  if (selected < 0 || static_cast<std::size_t>(selected) >= printers.size()) return {};
  return printers[static_cast<std::size_t>(selected)];
}

void PrintReport::cboprinters(int row) {
  // A row outside the list leaves the earlier choice standing.
  if (row >= 0 && static_cast<std::size_t>(row) < rows.size()) selected = row;
}

void PrintReport::cmdprtconfig() {
  QM_TRACE_AS("cmdprtconfig.click");
  if (pdfSelected()) return;  // a file has no setup
  const std::string printer = selectedPrinter();
  if (printer.empty()) {
    shell::messageBox(ccaption, "No printer is installed.", shell::MessageIcon::Stop);
    return;
  }
  printerService().configure(printer);
}

void PrintReport::cmdvisualiza() {
  QM_TRACE_AS("cmdvisualiza.click");
  result = "V";
  // Preview goes ahead without a printer, unlike Print; the name is empty then.
  chosenPrinter = selectedPrinter();
  release();
}

void PrintReport::cmdimprime() {
  QM_TRACE_AS("cmdimprime.click");
  if (pdfSelected()) {
    shell::SaveFileSpec spec;
    spec.title = "Print Report to a PDF File";
    spec.prompt = "Name";
    spec.extension = "pdf";
    spec.startDir = tabula::os::currentDirectory();
    std::filesystem::path name = std::filesystem::path(reportFile).filename();
    spec.defaultName = name.empty() ? "report.pdf" : name.replace_extension(".pdf").string();
    const auto chosen = shell::Desktop::current().pickSaveFile(spec);
    if (!chosen) return;  // back in the dialog
    std::filesystem::path file(*chosen);
    if (!file.has_extension()) file += ".pdf";
    result = "I";
    chosenPrinter.clear();
    pdfFile = file.string();
    release();
    return;
  }
  if (selectedPrinter().empty()) {
    // Nothing could be printed: say so and leave the dialog open for Preview or Exit.
    shell::messageBox(ccaption, "No printer is installed.", shell::MessageIcon::Stop);
    return;
  }
  result = "I";
  chosenPrinter = selectedPrinter();
  release();
}

void PrintReport::cmdcancel() {
  QM_TRACE_AS("cmdcancel.click");
  result = "C";
  chosenPrinter.clear();
  release();
}

}  // namespace console
