#pragma once
// The command window, the statement-sequence window and the scratch pad.

namespace console {
// Adds the dialog procedures and forms of this part to the dialog table and form kit.
void registerConsoleWindows();
}  // namespace console
