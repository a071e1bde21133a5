#pragma once
// The ODBC subsystem's part of start-up: its forms in the form kit, the
// data-source chooser as the connection layer's prompt, the closing of every
// registered connection when the program ends, and the connection registry
// in the variable listing of the fatal report.

#include <vector>

#include "shell/variable_listing.h"

namespace odbc {
void registerProcedures();

// Rolls back and disconnects every connection of the registry, then empties
// it (one empty row, no active connection). A failing disconnect does not keep
// the others open.
void disconnectregisteredconnections();

// The registry as the variable listing shows it: the public array
// gsqltabconnectds, rows x 9, with the password column secret.
std::vector<shell::VariableRow> connectionregistryrows();
}  // namespace odbc
