/*
 * Opens the desktop's file pickers in the remembered directory and works out the directory to
 * remember next. The pickers never update glastuseddir themselves; the caller does so through
 * rememberDirectoryOf. Opening a picker also moves the working directory, against which later
 * relative paths are resolved.
 */
#include "shell/file_pickers.h"

#include <filesystem>
#include <system_error>

#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "tabula/os/os.h"

namespace shell {

namespace {

// The working directory and the picker's start: glastuseddir.
const std::string& enterLastUsedDir() {
  const std::string& dir = globals().glastuseddir;
  // A failed change is ignored: the picker still gets dir as its start.
  if (!dir.empty()) (void)tabula::os::changeDirectory(dir);
  return dir;
}

}  // namespace

std::optional<std::string> pickOpenFileInLastUsedDir(OpenFileSpec spec) {
  spec.startDir = enterLastUsedDir();
  return Desktop::current().pickOpenFile(spec);
}

std::optional<std::string> pickSaveFileInLastUsedDir(SaveFileSpec spec) {
  spec.startDir = enterLastUsedDir();
  return Desktop::current().pickSaveFile(spec);
}

std::string lastUsedDirOf(const std::string& file) {
  std::string path = file;
  const char sep = tabula::os::nativeSeparator();
  for (char& c : path)
    if ((c == '/' || c == '\\') && c != sep) c = sep;
  std::error_code ec;
  // The error_code overload reports failure without throwing; the path is then used unresolved.
  // With /work as working directory, "a\b.txt" gives "/work/a/".
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  const std::string dir = (ec ? std::filesystem::path(path) : absolute).parent_path().string();
  return tabula::os::withTrailingSeparator(properPath(dir));
}

void rememberDirectoryOf(const std::string& file) { globals().glastuseddir = lastUsedDirOf(file); }

}  // namespace shell
