#pragma once
// The start-up sequences of the two entries, as procedures over the desktop
// seam: quillmoss(args) and mossling(args). Each prepares the run, shows the
// main window, runs the menu loop and returns the process's exit code when
// the loop ends (0), or 1 at once for a wrong activation parameter.
// REQUIRES: Desktop::current() is set.

#include <functional>
#include <string>
#include <vector>

namespace shell {

// The standard entry: at most one argument, the activation parameter "odbconly".
int quillmoss(const std::vector<std::string>& args);

// The localized entry: a search path, the activation parameter (examined only
// when more than one argument was passed) and seven more that are ignored.
int mossling(const std::vector<std::string>& args);

// The main window caption for the current globals: trimmed gselfappname, a
// blank, gaboutver, then the entry's suffix with gusername.
std::string screenCaption(bool localized);

// Hooks the Qt shell installs before calling an entry: run after the checks of
// the activation parameter, before the main window is shown (the platform's
// error hooks, signal handlers, the F7 key).
void setStartupHook(std::function<void()> hook);

}  // namespace shell
