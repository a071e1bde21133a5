#include "local/export_steps.h"

#include <filesystem>
#include <system_error>

#include "local/transfer_dialogs.h"
#include "shell/desktop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/transfer/table_transfer.h"
#include "tabula/transfer/target.h"

namespace local {

ExportStep checkTarget(tabula::table::WorkAreaSet& areas, ExportRequest& request) {
  using shell::MessageIcon;
  // Written back into the request, so the tests and the later copy use the same name; a name of
  // blanks becomes empty and ends as NoName.
  request.fileName = shell::alltrim(request.fileName);
  const std::string& name = request.fileName;
  if (name.empty()) {
    shell::messageBox(request.caption, "Must enter file name.", MessageIcon::Stop);
    return ExportStep::NoName;
  }
  // With an error code the test does not throw. If it fails it gives false, so no overwrite
  // question is asked and the creation test below decides.
  std::error_code ec;
  bool exists = std::filesystem::exists(name, ec);
  if (exists &&
      shell::messageBox(request.caption,
                        "File " + name + " already exists. " + request.overwriteBreak +
                            "Overwrite it ?",
                        MessageIcon::Question, shell::MessageButtons::YesNo,
                        1) != shell::MessageAnswer::Yes)
    return ExportStep::Declined;
  tabula::transfer::CreationTest test = tabula::transfer::proveWritable(areas, name);
  request.createdEmpty = test == tabula::transfer::CreationTest::Created;
  if (test == tabula::transfer::CreationTest::Refused) {
    shell::messageBox(request.caption, "File " + name + " could not be created.",
                      MessageIcon::Stop);
    return ExportStep::NotCreated;
  }
  return ExportStep::Ready;
}

bool copyAndReport(const ExportRequest& request, tabula::table::Table* table) {
  const std::string& name = request.fileName;
  shell::sendmessage("Copying to file " + name + "...");
  tabula::Result<tabula::transfer::CopyReport> copied =
      table ? tabula::transfer::copyTable(*table, name, request.type)
            : tabula::Result<tabula::transfer::CopyReport>(tabula::Status::error(
                  tabula::ErrorCode::NotFound, "File " + name + " could not be written: the "
                                               "rows to copy are no longer open."));
  shell::clearmessage();
  if (!copied) {
    if (request.createdEmpty) tabula::transfer::removeIfEmpty(name);
    shell::messageBox(request.caption, copied.status().message(), shell::MessageIcon::Stop);
    return false;
  }
  std::string text = groupedCount(copied->rows) + " records copied to file " + name + ".";
  if (!copied->skippedFields.empty()) {
    text += "\rMemo fields cannot be written in fixed width and were left out:";
    for (std::size_t i = 0; i < copied->skippedFields.size(); ++i)
      text += (i ? ", " : " ") + copied->skippedFields[i];
    text += ".";
  }
  if (copied->cutCells > 0)
    text += "\r" + groupedCount(copied->cutCells) +
            " cells held more than the 32,767 characters a spreadsheet cell holds and were cut.";
  if (!copied->renamedFields.empty()) {
    text += "\rFields renamed in the copy:";
    for (std::size_t i = 0; i < copied->renamedFields.size(); ++i) {
      const auto& r = copied->renamedFields[i];
      text += (i ? ", " : " ") + r.from + " (" + std::to_string(r.position) + ") as " + r.to;
    }
    text += ".";
  }
  shell::messageBox(request.caption, text, shell::MessageIcon::Information);
  return true;
}

std::optional<std::string> pickTargetFile(const std::string& current) {
  shell::SaveFileSpec spec;
  spec.prompt = "File Name:";
  spec.defaultName = current;
  auto chosen = shell::Desktop::current().pickSaveFile(spec);
  if (!chosen) return std::nullopt;
  return shell::lowerAscii(*chosen);
}

}  // namespace local
