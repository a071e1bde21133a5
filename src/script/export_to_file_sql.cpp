#include "script/export_to_file_sql.h"

#include <filesystem>
#include <system_error>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/table/codepage.h"
#include "tabula/transfer/table_transfer.h"
#include "tabula/transfer/target.h"

namespace script {

namespace {

using tabula::transfer::FileType;

}  // namespace

const std::vector<ExportToFileSQL::Option>& ExportToFileSQL::fileTypes() {
  static const std::vector<Option> kTypes{{"XLS", FileType::Xls}, {"TXT", FileType::Txt},
                                          {"CSV", FileType::Csv}, {"XML", FileType::Xml},
                                          {"XML+XSD", FileType::XmlXsd}, {"DBF", FileType::Dbf},
                                          {"XLSX", FileType::Xlsx},      {"JSON", FileType::Json},
                                          {"JSONL", FileType::Jsonl}};
  return kTypes;
}

ExportToFileSQL::ExportToFileSQL(bool menuVariant, tabula::table::WorkAreaSet& areas)
    : FormModel("frmExportToFileSQL", menuVariant), m_areas(areas) {}

void ExportToFileSQL::opgfiletype(int option) {
  QM_TRACE_AS("opgfiletype.interactivechange");
  // Numbers outside the table are dropped here, which keeps nexpotype a valid index for cmdcopy.
  if (option < 1 || option > static_cast<int>(fileTypes().size())) return;
  nexpotype = option;
  cexpotype = tabula::transfer::extensionOf(fileTypes()[option - 1].type);
  // An empty answer from withExtension leaves the typed name as it was.
  if (std::string named = tabula::transfer::withExtension(txtfilename, cexpotype); !named.empty())
    txtfilename = std::move(named);
  cfilename = txtfilename;
  focus = "txtfilename";
}

const std::vector<ExportToFileSQL::CodePageChoice>& ExportToFileSQL::codePages() {
  static const std::vector<CodePageChoice> kPages = [] {
    std::vector<CodePageChoice> v;
    for (int n : tabula::table::CodePage::tableCodePages())
      v.push_back({n, std::to_string(n) + " " + tabula::table::CodePage::description(n)});
    return v;
  }();
  return kPages;
}

bool ExportToFileSQL::codePageEnabled() const { return fileTypes()[nexpotype - 1].type == FileType::Dbf; }

void ExportToFileSQL::cbocodepage(std::size_t index) {
  if (index < codePages().size()) ncodepage = codePages()[index].number;
}

void ExportToFileSQL::cmdfindfile() {
  QM_TRACE_AS("cmdfindfile.click");
  shell::SaveFileSpec spec;
  spec.prompt = "File Name:";
  // The picker starts from the snapshot in cfilename; a cancelled pick changes neither the name
  // nor the focus.
  spec.defaultName = cfilename;
  if (auto chosen = shell::Desktop::current().pickSaveFile(spec)) {
    txtfilename = shell::properPath(*chosen);
    focus = "cmdcopy";
  }
}

void ExportToFileSQL::cmdcopy() {
  QM_TRACE_AS("cmdcopy.click");
  using shell::MessageIcon;
  std::string name = shell::alltrim(txtfilename);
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
  tabula::transfer::CreationTest test = tabula::transfer::proveWritable(m_areas, name);
  if (test == tabula::transfer::CreationTest::Refused) {
    shell::messageBox(ccaption, "File " + name + " could not be created.", MessageIcon::Stop);
    return;
  }
  shell::sendmessage("Copying to file " + name + "...");
  auto* t = m_areas.table(ccursor);
  tabula::Result<tabula::transfer::CopyReport> copied =
      t ? tabula::transfer::copyTable(*t, name, type, tabula::transfer::DbfOptions{ncodepage, lreplace})
        : tabula::Result<tabula::transfer::CopyReport>(tabula::Status::error(
              tabula::ErrorCode::NotFound,
              "File " + name + " could not be written: the rows to copy are no longer open."));
  shell::clearmessage();
  if (!copied) {
    if (test == tabula::transfer::CreationTest::Created) tabula::transfer::removeIfEmpty(name);
    shell::messageBox(ccaption, copied.status().message(), MessageIcon::Stop);
    return;
  }
  std::string text = shell::groupedCount(copied->rows) + " records copied to file " + name + ".";
  if (!copied->skippedFields.empty()) {
    text += "\rMemo fields cannot be written in fixed width and were left out:";
    for (std::size_t i = 0; i < copied->skippedFields.size(); ++i)
      text += (i ? ", " : " ") + copied->skippedFields[i];
    text += ".";
  }
  if (copied->cutCells > 0)
    text += "\r" + shell::groupedCount(copied->cutCells) +
            " cells held more than the 32,767 characters a spreadsheet cell holds and were cut.";
  if (!copied->renamedFields.empty()) {
    text += "\rFields renamed in the copy:";
    for (std::size_t i = 0; i < copied->renamedFields.size(); ++i) {
      const auto& r = copied->renamedFields[i];
      text += (i ? ", " : " ") + r.from + " (" + std::to_string(r.position) + ") as " + r.to;
    }
    text += ".";
  }
  if (copied->replacedCharacters)
    text += "\r" + shell::groupedCount(copied->replacedCharacters) +
            " characters that code page " + std::to_string(ncodepage) + " cannot hold were written as \"?\".";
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
    if (auto* t = areas.table(pcursor)) form.ncodepage = tabula::transfer::defaultCopyCodePage(*t);
    form.cfilename = filename;
    form.txtfilename = filename;
    shell::Desktop::current().showForm(form);
  }
  if (!savedDir.empty()) std::filesystem::current_path(savedDir, ec);
  shell::endMenuWait();
}

}  // namespace script
