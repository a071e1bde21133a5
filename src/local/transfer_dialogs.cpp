#include "local/transfer_dialogs.h"

#include "shell/shared_routines.h"

#include "tabula/core/format.h"
#include "tabula/transfer/target.h"

namespace local {

using tabula::transfer::FileType;

std::vector<FileTypeOption> exportTypeOptions(bool withCdx) {
  std::vector<FileTypeOption> out{{"XLS", FileType::Xls}, {"TXT", FileType::Txt},
                                  {"CSV", FileType::Csv}, {"XML", FileType::Xml},
                                  {"XML+XSD", FileType::XmlXsd}, {"DBF", FileType::Dbf}};
  if (withCdx) out.push_back({"DBF+CDX", FileType::DbfCdx});
  out.insert(out.end(), {{"XLSX", FileType::Xlsx}, {"JSON", FileType::Json}, {"JSONL", FileType::Jsonl}});
  return out;
}

std::vector<FileTypeOption> appendTypeOptions() {
  return {{"TXT", FileType::Txt},   {"DBF", FileType::Dbf},   {"XLS", FileType::Xls},
          {"CSV", FileType::Csv},   {"XLSX", FileType::Xlsx}, {"JSON", FileType::Json},
          {"JSONL", FileType::Jsonl}};
}

std::string groupedCount(std::int64_t count) {
  return count < 0 ? "-" + shell::groupedCount(static_cast<std::uint64_t>(-count))
                   : shell::groupedCount(static_cast<std::uint64_t>(count));
}

bool chooseFileType(const std::vector<FileTypeOption>& options, int option, int& nexpotype,
                    std::string& cexpotype, std::string& txtfilename) {
  if (option < 1 || option > static_cast<int>(options.size())) return false;
  nexpotype = option;
  // Options count from 1 and the vector from 0: with the export list, option 2 reads element 1,
  // "TXT".
  cexpotype = tabula::transfer::extensionOf(options[static_cast<std::size_t>(option - 1)].type);
  if (std::string named = tabula::transfer::withExtension(txtfilename, cexpotype); !named.empty())
    txtfilename = std::move(named);
  return true;
}

namespace {
// Created at the first call, so start-up code can set it whatever the order of static
// initialization.
std::function<void()>& settingsProcedure() {
  static std::function<void()> procedure;
  return procedure;
}
}  // namespace

void setGeneralSettingsProcedure(std::function<void()> procedure) {
  settingsProcedure() = std::move(procedure);
}

void runGeneralSettings() {
  if (settingsProcedure()) settingsProcedure()();
}

}  // namespace local
