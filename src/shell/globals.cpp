#include "shell/globals.h"

#include <cstdlib>
#include <filesystem>

#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/os/os.h"

namespace shell {

Globals& globals() {
  static Globals g;
  return g;
}

std::string defaultTempDirectory() {
#ifdef _WIN32
  return "C:\\Temp\\";
#else
  return tabula::os::systemTempDirectory();
#endif
}

std::string installedDataDirectory(const std::string& executable) {
  namespace fs = std::filesystem;
  if (executable.empty()) return "";
  const fs::path bin = fs::path(executable).parent_path();
  if (bin.filename() != "bin") return "";
  const fs::path data = bin.parent_path() / "share" / "quillmoss";
  std::error_code ec;
  if (!fs::is_directory(data, ec)) return "";
  return tabula::os::withTrailingSeparator(data.string());
}

std::string programDirectoryFor(const std::string& executable, const std::string& workingDirectory,
                                const char* xdgConfigHome, const char* home) {
#ifdef _WIN32
  // Programs there keep their files beside them, as they always did.
  (void)executable;
  (void)xdgConfigHome;
  (void)home;
  return workingDirectory;
#else
  if (installedDataDirectory(executable).empty()) return workingDirectory;
  const std::string sep(1, tabula::os::nativeSeparator());
  if (xdgConfigHome && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + sep + "quillmoss";
  if (home && home[0] == '/') return std::string(home) + sep + ".config" + sep + "quillmoss";
  return workingDirectory;
#endif
}

void declare_public_vars() {
  Globals& g = globals();
  Globals fresh;
  // The entry's own globals stay as the entry set them.
  fresh.activationParameter = g.activationParameter;
  fresh.godbconly = g.godbconly;
  fresh.gscreencaption = g.gscreencaption;
  fresh.gscreenbackcolor = g.gscreenbackcolor;
  fresh.gscreenbgcolorsave = g.gscreenbgcolorsave;
  fresh.bendofjob = g.bendofjob;

  const std::string cwd = tabula::os::currentDirectory();
  const std::string programDir = programDirectoryFor(tabula::os::executablePath(), cwd,
                                                     std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  // An installed program's configuration directory is made on its first start.
  if (programDir != cwd) (void)tabula::os::makeDirectories(programDir);
  fresh.gprogramdir = tabula::os::withTrailingSeparator(properPath(programDir));
  fresh.gtempdir = defaultTempDirectory();
  // The file pickers start where the program was started (the program
  // directory itself in a build tree).
  fresh.glastuseddir = tabula::os::withTrailingSeparator(properPath(cwd));
  fresh.gselfappname = kSelfAppName;
  fresh.gselfappname.resize(40, ' ');
  fresh.gusername = xproper(alltrim(getloguser()));
  g = std::move(fresh);

  resetTraceStack();
}

}  // namespace shell
