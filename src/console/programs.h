#pragma once
// The program editor and the procedures that edit, compile and run programs and run reports.

namespace console {
// Adds the dialog procedures and forms of this part to the dialog table and form kit.
void registerPrograms();
}  // namespace console
