#pragma once
// frmPrintReport: the small printer dialog shown before a report runs.
//
// The rows of cboprinters are the installed printers, each preceded by one
// blank, or a single empty row when none is installed; the system's default
// printer is preselected (matched ignoring case; the first row otherwise).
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

  // Builds the rows from `installed` and preselects `defaultPrinter`.
  void setPrinters(const std::vector<std::string>& installed, const std::string& defaultPrinter);
  // The printer of the selected row; empty for the empty row.
  std::string selectedPrinter() const;

  // cboprinters.interactivechange
  void cboprinters(int row);
  void cmdprtconfig();
  void cmdvisualiza();
  void cmdimprime();
  void cmdcancel() override;
};

}  // namespace console
