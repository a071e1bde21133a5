#pragma once
// The Qt forms of the export and append dialogs (frmExportToFile,
// frmExportToFileTBX, frmAppendFromFileTBX, each with its menu variant).

namespace local::qt {

// Registers the forms with the form kit; called once at start-up.
void registerTransferForms();

}  // namespace local::qt
