#pragma once
// frmPrintReport: the small printer dialog shown before a report runs.
//
// The rows of cboprinters are the installed printers, each preceded by one
// blank, or a single empty row when none is installed, and last the PDF row
// (kPdfRow): Print there asks for a PDF file, starting in the working
// directory. The system's default printer is preselected (matched ignoring
// case; the first row otherwise).
// Choosing a row only selects it: the choice becomes the current printer
// when the user leaves with Preview or Print, never with Exit.
// Single-threaded.

#include <string>
#include <vector>

#include "shell/form_model.h"

namespace console {

class PrintReport : public shell::FormModel {
 public:
  static constexpr int kWidth = 370;
  static constexpr int kHeight = 100;

  static constexpr const char* kPdfRow = " PDF file...";

  PrintReport();
  shell::FormHeights heights() const override { return {kHeight, kHeight}; }

  // The printers the rows were built from (without the leading blank).
  std::vector<std::string> printers;
  std::vector<std::string> rows;  // cboprinters
  int selected = 0;               // 0-based row
  // "C" (Exit), "V" (Preview) or "I" (Print).
  std::string result = "C";
  // The printer chosen at Preview or Print; empty when none is installed.
  std::string chosenPrinter;
  // The PDF file chosen at Print on the PDF row; empty otherwise.
  std::string pdfFile;
  // The report's file: the PDF file's name is offered after it.
  std::string reportFile;

  // Builds the rows from `installed` and preselects `defaultPrinter`.
  void setPrinters(const std::vector<std::string>& installed, const std::string& defaultPrinter);
  // The printer of the selected row; empty for the empty row and the PDF row.
  std::string selectedPrinter() const;
  bool pdfSelected() const { return !rows.empty() && selected == static_cast<int>(rows.size()) - 1; }

  // cboprinters.interactivechange
  void cboprinters(int row);
  void cmdprtconfig();
  void cmdvisualiza();
  void cmdimprime();
  void cmdcancel() override;
};

}  // namespace console
