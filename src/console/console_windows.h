#pragma once
// The command window, the statement-sequence window and the scratch pad, and
// what the three share: the remembered window place and the "Edit" pad.

#include <functional>
#include <string>

#include "shell/desktop.h"
#include "shell/form_model.h"
#include "shell/globals.h"

namespace console {

// Adds the dialog procedures and forms of this part to the dialog table and form kit.
void registerConsoleWindows();

// The size and place of the resizable console windows at first.
inline constexpr int kConsoleInitialHeight = 320;
inline constexpr int kConsoleInitialWidth = 600;
inline constexpr int kConsoleMinHeight = 50;
inline constexpr int kConsoleMinWidth = 245;
// The distance from the output area's top and right edges at the default place.
inline constexpr int kConsoleMargin = 10;

// Where a window of remembered place `pos` opens: -1 in top or left means
// the default position, at the right of the main window's output area just
// below its menu bar; a place over the menu bar or left of the main window
// is corrected to it; height and width always from `pos`.
shell::WindowRect rememberedPlace(const shell::WindowPos& pos, bool menuVariant);
inline shell::WindowPos toWindowPos(const shell::WindowRect& r) { return {r.top, r.left, r.height, r.width}; }

// The "Edit" pad: the nine bars of the edit-box context menu, each handing
// its command to `send` (which sends the keystrokes to the text area).
shell::MenuItem editPad(const std::function<void(shell::EditCommand)>& send);

}  // namespace console
