#pragma once
// The Qt side of the ODBC subsystem's dialogs: frmSelectDataSource.
// Single-threaded (the user-interface thread).

namespace odbc::qt {

// Registers the forms with the form kit.
void registerOdbcForms();

}  // namespace odbc::qt
