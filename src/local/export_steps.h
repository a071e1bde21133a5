#pragma once
// The steps every export dialog takes once the user presses Copy: the checks
// of the target file and the copy with its report. Each step shows its
// message itself, under the dialog's caption.

#include <optional>
#include <string>

#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"
#include "tabula/transfer/transfer.h"

namespace local {

struct ExportRequest {
  std::string caption;
  std::string fileName;  // as typed; trimmed by the checks
  tabula::transfer::FileType type = tabula::transfer::FileType::Xls;
  // Line breaks between "already exists. " and "Overwrite it ?".
  std::string overwriteBreak = "\r";
  // Set by checkTarget: whether the creation test made a new file.
  bool createdEmpty = false;
};

enum class ExportStep { NoName, Declined, NotCreated, Ready };

// Steps 2 to 4: a name, the overwrite question, the creation test. An
// existing file is proved writable without being emptied, so that it stays
// whole until the new file replaces it; a new name is created empty.
ExportStep checkTarget(tabula::table::WorkAreaSet& areas, ExportRequest& request);

// The status text, the copy of the rows `table` presents and the report.
// A failure is shown in a message box under the caption, and the empty file
// of the creation test removed; returns whether the copy was made.
bool copyAndReport(const ExportRequest& request, tabula::table::Table* table);

// "Find File": the save picker with the prompt "File Name:"; the chosen name
// in lower case.
std::optional<std::string> pickTargetFile(const std::string& current);

}  // namespace local
