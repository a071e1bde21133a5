#include "script/export_to_file_sql.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/transfer/table_transfer.h"

namespace script {

namespace {

using tabula::transfer::FileType;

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

std::string withExtension(const std::string& name, const std::string& extension) {
  std::string n = trimmed(name);
  if (n.empty()) return n;
  std::size_t slash = n.find_last_of("/\\");
  std::size_t dot = n.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) n.erase(dot);
  return n + "." + extension;
}

// Counts grouped in thousands ("1,234"), wider than the six digits of the
// mask where the count needs it.
std::string grouped(std::int64_t count) {
  std::string mask = "999,999";
  for (std::int64_t limit = 999999; count > limit && mask.size() < 27; limit = limit * 1000 + 999)
    mask = "999," + mask;
  std::string s = tabula::formatMask(static_cast<double>(count), mask);
  std::size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? s : s.substr(b);
}

bool samePath(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// A file of a table open in this run is never emptied by the creation test.
bool openAsTable(tabula::table::WorkAreaSet& areas, const std::string& path) {
  for (int area = 1; area <= 32767; ++area) {
    if (!areas.used(area)) continue;
    auto* t = areas.table(area);
    if (!t || t->isCursor()) continue;
    if (samePath(path, t->tablePath()) || samePath(path, t->memoPath())) return true;
    if (auto* index = t->structuralIndex(); index && samePath(path, index->path())) return true;
  }
  return false;
}

}  // namespace

const std::vector<ExportToFileSQL::Option>& ExportToFileSQL::fileTypes() {
  static const std::vector<Option> kTypes{{"XLS", FileType::Xls}, {"TXT", FileType::Txt},
                                          {"CSV", FileType::Csv}, {"XML", FileType::Xml},
                                          {"XML+XSD", FileType::XmlXsd}, {"DBF", FileType::Dbf}};
  return kTypes;
}

ExportToFileSQL::ExportToFileSQL(bool menuVariant, tabula::table::WorkAreaSet& areas)
    : FormModel("frmExportToFileSQL", menuVariant), m_areas(areas) {}

void ExportToFileSQL::opgfiletype(int option) {
  QM_TRACE_AS("opgfiletype.interactivechange");
  if (option < 1 || option > static_cast<int>(fileTypes().size())) return;
  nexpotype = option;
  cexpotype = tabula::transfer::extensionOf(fileTypes()[option - 1].type);
  if (!trimmed(txtfilename).empty()) txtfilename = withExtension(txtfilename, cexpotype);
  cfilename = txtfilename;
  focus = "txtfilename";
}

void ExportToFileSQL::cmdfindfile() {
  QM_TRACE_AS("cmdfindfile.click");
  shell::SaveFileSpec spec;
  spec.prompt = "File Name:";
  spec.defaultName = cfilename;
  if (auto chosen = shell::Desktop::current().pickSaveFile(spec)) {
    txtfilename = lower(*chosen);
    focus = "cmdcopy";
  }
}

void ExportToFileSQL::cmdcopy() {
  QM_TRACE_AS("cmdcopy.click");
  using shell::MessageIcon;
  std::string name = trimmed(txtfilename);
  cfilename = txtfilename;
  FileType type = fileTypes()[nexpotype - 1].type;
  if (name.empty()) {
    focus = "txtfilename";
    shell::messageBox(ccaption, "Must enter file name.", MessageIcon::Stop);
    return;
  }
  std::error_code ec;
  bool exists = std::filesystem::exists(name, ec);
  if (exists && shell::messageBox(ccaption, "File " + name + " already exists. \rOverwrite it ?",
                                  MessageIcon::Question, shell::MessageButtons::YesNo,
                                  1) != shell::MessageAnswer::Yes)
    return;
  // The creation test: an existing file is proved writable without being
  // emptied (it stays whole until the new file replaces it).
  bool created = false, writable = false;
  if (!openAsTable(m_areas, name)) {
    std::FILE* f = std::fopen(name.c_str(), exists ? "ab" : "wb");
    writable = f && std::fclose(f) == 0;
    created = writable && !exists;
  }
  if (!writable) {
    shell::messageBox(ccaption, "File " + name + " could not be created.", MessageIcon::Stop);
    return;
  }
  shell::sendmessage("Copying to file " + name + "...");
  auto* t = m_areas.table(ccursor);
  tabula::Result<tabula::transfer::CopyReport> copied =
      t ? tabula::transfer::copyTable(*t, name, type)
        : tabula::Result<tabula::transfer::CopyReport>(tabula::Status::error(
              tabula::ErrorCode::NotFound,
              "File " + name + " could not be written: the rows to copy are no longer open."));
  shell::clearmessage();
  if (!copied) {
    if (created && std::filesystem::file_size(name, ec) == 0 && !ec)
      std::filesystem::remove(name, ec);
    shell::messageBox(ccaption, copied.status().message(), MessageIcon::Stop);
    return;
  }
  std::string text = grouped(copied->rows) + " records copied to file " + name + ".";
  if (!copied->skippedFields.empty()) {
    text += "\rMemo fields cannot be written in fixed width and were left out:";
    for (std::size_t i = 0; i < copied->skippedFields.size(); ++i)
      text += (i ? ", " : " ") + copied->skippedFields[i];
    text += ".";
  }
  shell::messageBox(ccaption, text, MessageIcon::Information);
  release();
}

void exporttofilesql(tabula::table::WorkAreaSet& areas, const std::string& pcursor,
                     std::optional<std::string> pfilename, std::optional<std::string> pcaption) {
  QM_TRACE();
  std::string filename = pfilename.value_or("CopyFile");
  std::error_code ec;
  auto savedDir = std::filesystem::current_path(ec);
  std::filesystem::path suggested(filename);
  if (suggested.has_parent_path() && std::filesystem::is_directory(suggested.parent_path(), ec))
    std::filesystem::current_path(suggested.parent_path(), ec);
  {
    tabula::SwitchGuard safety(tabula::Environment::current().safety, false);
    ExportToFileSQL form(shell::globals().gformshavemenus, areas);
    form.ccaption = pcaption.value_or(" Copy To File");
    form.ccursor = pcursor;
    form.cfilename = filename;
    form.txtfilename = filename;
    shell::Desktop::current().showForm(form);
  }
  if (!savedDir.empty()) std::filesystem::current_path(savedDir, ec);
  shell::endMenuWait();
}

}  // namespace script
