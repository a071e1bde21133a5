#pragma once
// The Qt forms of the command window, the statement-sequence window and the
// scratch pad (frmCommandWindow, frmExec_Script, frmScratchWindow and their
// menu variants).

namespace console::qt {
void registerConsoleWindowForms();
}
