#pragma once
// The ODBC subsystem's part of start-up: its forms in the form kit and the
// data-source chooser as the connection layer's prompt.

namespace odbc {
void registerProcedures();
}
