#pragma once
// The file pickers of the dialogs and the directory they remember: a picker
// opens in glastuseddir (made the working directory first), and the
// directory of the file chosen becomes glastuseddir (proper-cased, with a
// trailing separator).
//
//   auto chosen = shell::pickOpenFileInLastUsedDir(spec);
//   if (chosen) shell::rememberDirectoryOf(*chosen);

#include <optional>
#include <string>

#include "shell/desktop.h"

namespace shell {

// `spec.startDir` is set to glastuseddir; nullopt when cancelled.
std::optional<std::string> pickOpenFileInLastUsedDir(OpenFileSpec spec);
std::optional<std::string> pickSaveFileInLastUsedDir(SaveFileSpec spec);

// The directory of `file` as glastuseddir keeps it.
std::string lastUsedDirOf(const std::string& file);
// glastuseddir becomes the directory of `file`.
void rememberDirectoryOf(const std::string& file);

}  // namespace shell
