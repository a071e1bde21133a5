/*
 * Holds the program's one Globals object and gives it its start values. declare_public_vars builds
 * a fresh object, carries over the entry's fields and assigns it over the old one, so references
 * obtained from globals() stay valid. Calling it again resets every other field, connection data
 * included.
 */
#include "shell/globals.h"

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

void declare_public_vars() {
  Globals& g = globals();
  Globals fresh;
  // The entry's own globals stay as the entry set them.
  fresh.activationParameter = g.activationParameter;
  // A new field owned by the entry must be copied here too, or it falls back to its default.
  fresh.godbconly = g.godbconly;
  fresh.gscreencaption = g.gscreencaption;
  fresh.gscreenbackcolor = g.gscreenbackcolor;
  fresh.gscreenbgcolorsave = g.gscreenbgcolorsave;
  fresh.bendofjob = g.bendofjob;

  // Taken from the working directory, so this must run before a file picker changes it.
  fresh.gprogramdir = tabula::os::withTrailingSeparator(properPath(tabula::os::currentDirectory()));
  fresh.gtempdir = defaultTempDirectory();
  fresh.glastuseddir = fresh.gprogramdir;
  fresh.gselfappname = kSelfAppName;
  // Nine letters plus 31 blanks.
  fresh.gselfappname.resize(40, ' ');
  fresh.gusername = xproper(alltrim(getloguser()));
  g = std::move(fresh);

  resetTraceStack();
}

}  // namespace shell
