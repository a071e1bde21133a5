#pragma once
// The connection handle numbers the program passes around (the platform's
// connection handles: positive integers, 0 and below never valid).
// Single-threaded: used from the user-interface thread.

#include <memory>

#include "tabula/core/result.h"
#include "tabula/odbc/connection.h"

namespace tabula::odbc {

// Takes ownership; returns the new handle number (1, 2, ...; never reused).
int registerConnection(std::unique_ptr<Connection> connection);
// The connection of a handle, or nullptr.
Connection* connectionOf(int handle);
// Disconnects and forgets the handle. An unknown handle is NotFound; a failed
// disconnect keeps the handle (the connection stays usable for a retry).
Status disconnectHandle(int handle);
// Forgets the handle without disconnecting (the connection goes with it).
void releaseHandle(int handle);

}  // namespace tabula::odbc
