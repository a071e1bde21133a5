#include "local/export_steps.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "local/transfer_dialogs.h"
#include "shell/desktop.h"
#include "shell/trace.h"
#include "tabula/transfer/table_transfer.h"

namespace local {

namespace {

std::string trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

ExportStep checkTarget(tabula::table::WorkAreaSet& areas, ExportRequest& request) {
  using shell::MessageIcon;
  request.fileName = trimmed(request.fileName);
  const std::string& name = request.fileName;
  if (name.empty()) {
    shell::messageBox(request.caption, "Must enter file name.", MessageIcon::Stop);
    return ExportStep::NoName;
  }
  std::error_code ec;
  bool exists = std::filesystem::exists(name, ec);
  if (exists &&
      shell::messageBox(request.caption,
                        "File " + name + " already exists. " + request.overwriteBreak +
                            "Overwrite it ?",
                        MessageIcon::Question, shell::MessageButtons::YesNo,
                        1) != shell::MessageAnswer::Yes)
    return ExportStep::Declined;
  bool writable = false;
  if (isOpenAsTable(areas, name)) {
    writable = false;
  } else if (exists) {
    std::FILE* f = std::fopen(name.c_str(), "ab");
    writable = f && std::fclose(f) == 0;
  } else {
    writable = createEmptyFile(areas, name);
    request.createdEmpty = writable;
  }
  if (!writable) {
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
    std::error_code ec;
    if (request.createdEmpty && std::filesystem::file_size(name, ec) == 0 && !ec)
      std::filesystem::remove(name, ec);
    shell::messageBox(request.caption, failureText(copied.status()), shell::MessageIcon::Stop);
    return false;
  }
  std::string text = groupedCount(copied->rows) + " records copied to file " + name + ".";
  if (!copied->skippedFields.empty()) {
    text += "\rMemo fields cannot be written in fixed width and were left out:";
    for (std::size_t i = 0; i < copied->skippedFields.size(); ++i)
      text += (i ? ", " : " ") + copied->skippedFields[i];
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
  return lower(*chosen);
}

}  // namespace local
