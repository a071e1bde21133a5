#pragma once
// The Qt form of the result-set export dialog (frmExportToFileSQL and its
// menu variant).

namespace script::qt {

// Registers the form with the form kit; called once at start-up.
void registerExportToFileSqlForm();

}  // namespace script::qt
