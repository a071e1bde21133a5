#include "local/transfer_dialogs.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tabula/core/format.h"
#include "tabula/table/table.h"

namespace local {

using tabula::transfer::FileType;

std::vector<FileTypeOption> exportTypeOptions(bool withCdx) {
  std::vector<FileTypeOption> out{{"XLS", FileType::Xls}, {"TXT", FileType::Txt},
                                  {"CSV", FileType::Csv}, {"XML", FileType::Xml},
                                  {"XML+XSD", FileType::XmlXsd}, {"DBF", FileType::Dbf}};
  if (withCdx) out.push_back({"DBF+CDX", FileType::DbfCdx});
  return out;
}

std::vector<FileTypeOption> appendTypeOptions() {
  return {{"TXT", FileType::Txt}, {"DBF", FileType::Dbf}, {"XLS", FileType::Xls},
          {"CSV", FileType::Csv}};
}

std::string withExtension(std::string_view name, std::string_view extension) {
  std::size_t b = name.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  std::size_t e = name.find_last_not_of(' ');
  std::string n(name.substr(b, e - b + 1));
  std::size_t slash = n.find_last_of("/\\");
  std::size_t dot = n.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) n.erase(dot);
  return n + "." + std::string(extension);
}

namespace {

bool samePath(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  auto ca = std::filesystem::weakly_canonical(a, ec);
  auto cb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace

bool isOpenAsTable(tabula::table::WorkAreaSet& areas, const std::string& path) {
  for (int area = 1; area <= 32767; ++area) {
    if (!areas.used(area)) continue;
    tabula::table::Table* t = areas.table(area);
    if (!t || t->isCursor()) continue;
    if (samePath(path, t->tablePath()) || samePath(path, t->memoPath())) return true;
    if (auto* index = t->structuralIndex(); index && samePath(path, index->path())) return true;
  }
  return false;
}

bool createEmptyFile(tabula::table::WorkAreaSet& areas, const std::string& path) {
  if (isOpenAsTable(areas, path)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  return std::fclose(f) == 0;
}

std::string groupedCount(std::int64_t count) {
  std::string mask = "999,999";
  for (std::int64_t limit = 999999; count > limit && mask.size() < 27; limit = limit * 1000 + 999)
    mask = "999," + mask;
  std::string s = tabula::formatMask(static_cast<double>(count), mask);
  std::size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? s : s.substr(b);
}

std::string failureText(const tabula::Status& status) { return status.message(); }

}  // namespace local

namespace local {

namespace {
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
