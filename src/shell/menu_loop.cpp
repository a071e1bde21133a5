/*
 * Runs the shell's menu as a loop: build the model from the globals, hand it to the desktop, wait,
 * and repeat until bendofjob is set. The toggles change a global, clear the shown menu and end the
 * wait, so the next pass builds the menu from the new values. Quitting asks the registered guards
 * first, then closes the windows, sets the flag and ends the wait.
 */
#include "shell/menu_loop.h"

#include <vector>

#include "shell/about.h"
#include "shell/appearance.h"
#include "shell/desktop.h"
#include "shell/general_settings.h"
#include "shell/globals.h"
#include "shell/preferences.h"
#include "shell/trace.h"

namespace shell {

namespace {
MenuLanguage g_language = MenuLanguage::English;
bool g_shutdownHook = false;
bool g_scratchpadHotKey = false;

// Removes the menu and ends the wait, so that the loop defines it anew.
void redefineMenu() {
  Desktop::current().clearMainMenu();
  Desktop::current().endWait();
}
}  // namespace

void setMenuLanguage(MenuLanguage language) { g_language = language; }
MenuLanguage menuLanguage() { return g_language; }

void build_menu() {
  Globals& g = globals();
  // Cleared on entry, since a true value left by an earlier run would end the loop before the
  // first menu.
  g.bendofjob = false;
  while (!g.bendofjob) {
    Desktop::current().defineMainMenu(buildMainMenuModel(g_language));
    Desktop::current().waitForEvents();
  }
}

namespace {
struct GuardEntry {
  int id;
  std::function<bool()> mayQuit;
};
std::vector<GuardEntry>& quitGuards() {
  static std::vector<GuardEntry> guards;
  return guards;
}
int g_nextGuard = 0;
}  // namespace

// Ids start at 1 and are not reused, so the destructor finds its own entry even after erasures
// have shifted the positions.
QuitGuard::QuitGuard(std::function<bool()> mayQuit) : m_id(++g_nextGuard) {
  quitGuards().push_back({m_id, std::move(mayQuit)});
}

QuitGuard::~QuitGuard() {
  auto& guards = quitGuards();
  for (auto it = guards.begin(); it != guards.end(); ++it)
    if (it->id == m_id) {
      guards.erase(it);
      break;
    }
}

bool quitGuardsAllow() {
  // A guard that closes its window removes itself: walk a copy.
  const std::vector<GuardEntry> guards = quitGuards();
  // The first refusal stops the walk, so guards registered earlier are not asked. An empty
  // function counts as consent.
  for (auto it = guards.rbegin(); it != guards.rend(); ++it)
    if (it->mayQuit && !it->mayQuit()) return false;
  return true;
}

void endquillmoss() {
  QM_TRACE();
  // A refusal returns before the main window is hidden or the hook removed, and the loop goes on.
  if (!quitGuardsAllow()) return;
  Desktop& d = Desktop::current();
  d.hideMainWindow();
  d.releaseAllForms();
  removeShutdownHook();
  // Set before the wait ends, because build_menu tests it as soon as waitForEvents returns.
  globals().bendofjob = true;
  d.endWait();
}

void disablemenus() { globals().gmenusenabled = false; }
void enablemenus() { globals().gmenusenabled = true; }

void showhidetbxmenus() {
  QM_TRACE();
  globals().godbconly = !globals().godbconly;
  redefineMenu();
}

void showhidemenusonforms() {
  QM_TRACE();
  Globals& g = globals();
  g.gformshavemenus = !g.gformshavemenus;
  g.gshowmenubuttons = g.gformshavemenus;
  redefineMenu();
}

void showhidegridlines() {
  QM_TRACE();
  Globals& g = globals();
  // A nonzero value turns to 0 and 0 turns to 3, so a loaded 2 becomes 0 and then 3, not 2 again.
  g.ggridlines = g.ggridlines == 0 ? 3 : 0;
  redefineMenu();
}

void endMenuWait() {
  if (Desktop* d = Desktop::currentOrNull()) d->endWait();
}

void installShutdownHook() { g_shutdownHook = true; }
void removeShutdownHook() { g_shutdownHook = false; }
bool shutdownHookInstalled() { return g_shutdownHook; }

bool runShutdownHook() {
  if (!g_shutdownHook) return false;
  endquillmoss();
  return true;
}

void setScratchpadHotKey(bool on) { g_scratchpadHotKey = on; }
bool scratchpadHotKey() { return g_scratchpadHotKey; }

void runScratchpadHotKey() {
  if (g_scratchpadHotKey) dialogTable().run("scratchpad");
}

void registerShellProcedures() {
  DialogTable& t = dialogTable();
  t.add("showhidetbxmenus", [](const std::string&) { showhidetbxmenus(); });
  t.add("showhidemenusonforms", [](const std::string&) { showhidemenusonforms(); });
  t.add("showhidegridlines", [](const std::string&) { showhidegridlines(); });
  t.add("endquillmoss", [](const std::string&) { endquillmoss(); });
  t.add("setdesktopbackgroundcolor", [](const std::string&) { setdesktopbackgroundcolor(); });
  t.add("windowsfontproperties", [](const std::string&) { windowsfontproperties(); });
  t.add("showaboutprog", [](const std::string&) { showaboutprog(); });
  t.add("checknewerversion", [](const std::string&) { checknewerversion(); });
  t.add("generalsettings", [](const std::string& showWhat) { (void)generalsettings(showWhat); });
  registerPreferencesProcedures();
}

}  // namespace shell
