#pragma once
// The main menu loop and the procedures of the main menu's own entries.
//
// build_menu() defines the menu from the globals, waits in the event loop
// until some code ends the wait (every dialog, every toggle, endquillmoss), and
// repeats until bendofjob is true. Single-threaded.

#include <functional>

#include "shell/main_menu.h"

namespace shell {

// The language of the menu's prompts (the localized entry uses Finnish).
void setMenuLanguage(MenuLanguage language);
MenuLanguage menuLanguage();

// The menu loop: returns when bendofjob is true.
void build_menu();
// Ends the menu loop after closing every window. A window holding unsaved
// work is asked first (see QuitGuard); when it stays open the program does
// not end.
void endquillmoss();

// Windows with unsaved work (the program editor, the report designer)
// register a guard while they are open: endquillmoss calls each, the last
// registered first, and goes on only when every one answers true (the
// window saved or dropped its work after asking, and closed).
class QuitGuard {
 public:
  explicit QuitGuard(std::function<bool()> mayQuit);
  ~QuitGuard();
  QuitGuard(const QuitGuard&) = delete;
  QuitGuard& operator=(const QuitGuard&) = delete;

 private:
  int m_id;
};
// True when every registered guard lets the program end.
bool quitGuardsAllow();

void disablemenus();
void enablemenus();

// The three menu toggles: each inverts its flag, removes the menu and ends the wait.
void showhidetbxmenus();
void showhidemenusonforms();
void showhidegridlines();

// Ends the wait of the menu loop, so that the menu is defined again (every
// dialog procedure calls this after its form was released).
void endMenuWait();

// The shutdown hook: closing the main window or a shutdown request from the
// system (SIGTERM) runs it while installed. endquillmoss removes it.
void installShutdownHook();
void removeShutdownHook();
bool shutdownHookInstalled();
// Runs endquillmoss when the hook is installed; returns whether it ran.
bool runShutdownHook();

// The F7 hot key of the scratch pad (off while the scratch pad is open).
void setScratchpadHotKey(bool on);
bool scratchpadHotKey();
// What F7 does: runs the scratchpad procedure when the hot key is assigned.
void runScratchpadHotKey();

// Registers the shell's own procedures in the dialog table: the toggles,
// endquillmoss and the dialogs of the shell (appearance, About, newer version,
// settings, saving and loading the preferences).
void registerShellProcedures();

}  // namespace shell
