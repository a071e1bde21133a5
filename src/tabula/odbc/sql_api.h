#pragma once
// The ODBC API: the driver manager's headers (unixODBC), or on Windows the
// system's (odbc32), which need the basic Windows types before them (only
// those: <windows.h> would bring macros such as CopyFile into every user).

#ifdef _WIN32
#include <windef.h>
#endif
#include <sql.h>
#include <sqlext.h>
