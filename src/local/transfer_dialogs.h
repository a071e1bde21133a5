#pragma once
// What the export and append dialogs share: their file-type options, the
// choice of a type and the count in their reports.
// Single-threaded, like the dialogs.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// A count grouped in thousands with the separator of the environment
// ("1,234"; "1,234,567" past the six digits of the dialogs' mask).
std::string groupedCount(std::int64_t count);

// Choosing option `option` (counted from 1) of `options`: its number and
// extension are stored; a name in the box, trimmed, gets that extension in
// place of any other (an empty box stays empty). False, and nothing changed,
// for an option that does not exist.
bool chooseFileType(const std::vector<FileTypeOption>& options, int option, int& nexpotype,
                    std::string& cexpotype, std::string& txtfilename);

// The "Settings" buttons open the general settings dialog through this
// procedure, set by start-up (nothing happens while none is set).
void setGeneralSettingsProcedure(std::function<void()> procedure);
void runGeneralSettings();

}  // namespace local
