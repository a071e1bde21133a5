#pragma once
// What the export and append dialogs share: their file-type options, the
// file-name rules, the creation test and the count in their reports.
// Single-threaded, like the dialogs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/table/work_areas.h"
#include "tabula/transfer/transfer.h"

namespace local {

struct FileTypeOption {
  std::string caption;  // "XLS", "TXT", ...
  tabula::transfer::FileType type;
};

// "XLS", "TXT", "CSV", "XML", "XML+XSD", "DBF" and, with `withCdx`, "DBF+CDX".
std::vector<FileTypeOption> exportTypeOptions(bool withCdx);
// "TXT", "DBF", "XLS", "CSV".
std::vector<FileTypeOption> appendTypeOptions();

// The trimmed name with its extension replaced by `extension` (added when it
// has none). An empty or blank name stays empty.
std::string withExtension(std::string_view name, std::string_view extension);

// Whether `path` is a file of a table open in one of the areas (the table,
// its memo file or its index file).
bool isOpenAsTable(tabula::table::WorkAreaSet& areas, const std::string& path);

// Creates the file empty and closes it again, proving it can be written;
// false when it cannot. A file open as a table is never emptied: false.
bool createEmptyFile(tabula::table::WorkAreaSet& areas, const std::string& path);

// A count grouped in thousands with the separator of the environment
// ("1,234"; "1,234,567" past the six digits of the dialogs' mask).
std::string groupedCount(std::int64_t count);

// The message of a failed copy or append, as the dialog shows it.
std::string failureText(const tabula::Status& status);

}  // namespace local

#include <functional>

namespace local {

// The "Settings" buttons open the general settings dialog through this
// procedure, set by start-up (nothing happens while none is set).
void setGeneralSettingsProcedure(std::function<void()> procedure);
void runGeneralSettings();

}  // namespace local
