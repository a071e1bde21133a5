#include "shell/startup.h"

#include <filesystem>

#include "shell/close_all.h"
#include "shell/desktop.h"
#include "shell/environment_defaults.h"
#include "shell/exception_boundary.h"
#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/os/os.h"

namespace shell {

namespace {

std::function<void()> g_startupHook;

struct EntryOptions {
  bool localized = false;
  std::string searchPath;
  bool hasActivation = false;
  std::string activation;
};

int runEntry(const EntryOptions& options) {
  Desktop& d = Desktop::current();
  // 2-4: the environment and the globals (the search path stays as the entry set it).
  defaultsets();
  applyEntryOverrides();
  if (!options.searchPath.empty()) tabula::Environment::current().path = options.searchPath;
  declare_public_vars();
  Globals& g = globals();
  g.activationParameter = lowerAscii(alltrim(options.activation));
  if (options.localized) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(g.gprogramdir) / "TempWork", ec);
  }
  (void)tabula::os::makeDirectories(g.gtempdir);

  // 5: the activation parameter.
  g.godbconly = false;
  if (options.hasActivation) {
    if (g.activationParameter == "odbconly") {
      g.godbconly = true;
    } else {
      messageBox(" Quillmoss SetUp",
                 "Wrong activation parameter: '" + alltrim(options.activation) + "'.",
                 MessageIcon::Stop);
      return 1;
    }
  }

  // 6-7: the procedures and the error hooks.
  registerShellProcedures();
  setMenuLanguage(options.localized ? MenuLanguage::Finnish : MenuLanguage::English);
  if (g_startupHook) g_startupHook();
  QM_TRACE_AS(options.localized ? "mossling" : "quillmoss");

  // 10-11: working directory and shutdown hook.
  (void)tabula::os::changeDirectory(g.gprogramdir);
  installShutdownHook();

  // 12: the main window (still hidden).
  g.gscreencaption = screenCaption(options.localized);
  g.gscreenbackcolor = kScreenBackColor;
  g.gscreenbgcolorsave = g.gscreenbackcolor;
  d.setMainWindowCaption(g.gscreencaption);
  d.setMainWindowIcon(g.gdesktopico);
  d.setMainWindowBackColor(g.gscreenbackcolor);

  // 13-14: events, then the preferences (when the file exists and its loader is there).
  d.processEvents();
  if (std::filesystem::exists("Quillmoss_Preferences.Dbf")) dialogTable().run("loadpreferences", "false");

  // 15: position from the preferences, then show.
  if (g._tabscreenpos.top != -1) {
    d.setMainWindowRect({g._tabscreenpos.top, g._tabscreenpos.left, g._tabscreenpos.height,
                         g._tabscreenpos.width});
  }
  d.showMainWindow();

  // 16-17
  QM_TRACE_AS(options.localized ? "mossling" : "quillmoss");
  setScratchpadHotKey(true);
  build_menu();

  // 18
  QM_TRACE_AS(options.localized ? "mossling" : "quillmoss");
  closeAllData();
  removeShutdownHook();
  setScratchpadHotKey(false);
  return 0;
}

int run(const EntryOptions& options) {
  // Stays 1 when an exception leaves runEntry before it returns.
  int rc = 1;
  guardEntry(options.localized ? "mossling" : "quillmoss", [&] { rc = runEntry(options); });
  return rc;
}

}  // namespace

std::string screenCaption(bool localized) {
  const Globals& g = globals();
  return alltrim(g.gselfappname) + " " + g.gaboutver +
         (localized ? " - Tabulaa mosslingilla (" : " - With a Quill in the Moss (") + g.gusername + ")";
}

// Keeps one hook; a later call replaces it. Set it before the entry runs; an empty function means
// none.
void setStartupHook(std::function<void()> hook) { g_startupHook = std::move(hook); }

int quillmoss(const std::vector<std::string>& args) {
  EntryOptions o;
  if (!args.empty()) {
    o.hasActivation = true;
    o.activation = args[0];
  }
  return run(o);
}

int mossling(const std::vector<std::string>& args) {
  EntryOptions o;
  o.localized = true;
  // The search path comes first and applies before anything else.
  if (!args.empty() && !alltrim(args[0]).empty()) {
    o.searchPath = alltrim(args[0]);
    tabula::Environment::current().path = o.searchPath;
  }
  // The position counts: with a blank first argument and "odbconly" second, the search path is
  // left alone and the activation still applies.
  if (args.size() > 1) {
    o.hasActivation = true;
    o.activation = args[1];
  }
  return run(o);
}

}  // namespace shell
