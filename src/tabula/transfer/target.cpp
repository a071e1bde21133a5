/*
 * Prepares the name of an output file and tests whether it can be written. proveWritable first
 * refuses paths that belong to a table open in a work area, then opens the file for real. That
 * trial can leave a new empty file behind, which its result reports as Created and removeIfEmpty
 * can delete.
 */
#include "tabula/transfer/target.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tabula/table/table.h"

namespace tabula::transfer {

std::string withExtension(std::string_view name, std::string_view extension) {
  std::size_t b = name.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  std::size_t e = name.find_last_not_of(' ');
  std::string n(name.substr(b, e - b + 1));
  std::size_t slash = n.find_last_of("/\\");
  std::size_t dot = n.rfind('.');
  // Only a dot after the last slash starts an extension: with csv, v1.2/report.txt and v1.2/report
  // both become v1.2/report.csv.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) n.erase(dot);
  return n + "." + std::string(extension);
}

namespace {

bool samePath(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  // equivalent() needs existing files, so paths that do not exist yet are compared in normalized
  // form.
  auto ca = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  auto cb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace

bool isOpenAsTable(table::WorkAreaSet& areas, const std::string& path) {
  for (int area = 1; area <= 32767; ++area) {
    if (!areas.used(area)) continue;
    table::Table* t = areas.table(area);
    if (!t || t->isCursor()) continue;
    if (samePath(path, t->tablePath()) || samePath(path, t->memoPath())) return true;
    if (auto* index = t->structuralIndex(); index && samePath(path, index->path())) return true;
  }
  return false;
}

CreationTest proveWritable(table::WorkAreaSet& areas, const std::string& path) {
  if (isOpenAsTable(areas, path)) return CreationTest::Refused;
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  // Append mode leaves the contents of an existing file intact, where "wb" would empty it.
  std::FILE* f = std::fopen(path.c_str(), exists ? "ab" : "wb");
  if (!f) return CreationTest::Refused;
  if (std::fclose(f) != 0) return CreationTest::Refused;
  return exists ? CreationTest::Writable : CreationTest::Created;
}

void removeIfEmpty(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 &&
      !ec)
    std::filesystem::remove(path, ec);
}

}  // namespace tabula::transfer
