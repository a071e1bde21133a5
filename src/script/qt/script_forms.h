#pragma once
// The Qt side of the script language: the forms frmScriptBrowse and
// frmShowScriptSyntax, and the desktop program's front end of a run (the
// sleep window frmSleepCommandWin, wave sounds, the browse window, the export
// dialog).
// Single-threaded (the user-interface thread).

#include <memory>

#include "script/script_interpreter.h"

namespace script::qt {

// Registers the forms with the form kit.
void registerScriptForms();

// The front end of a run started from the main menu.
std::unique_ptr<ScriptFrontEnd> makeDesktopFrontEnd();

}  // namespace script::qt
