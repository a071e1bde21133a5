#pragma once
/* The system's <sqlext.h> (odbc32) needs the basic Windows types before it; with
 * this directory first on the Windows build's include path, every
 * #include <sqlext.h> gets them. */
#include <windef.h>
#include_next <sqlext.h>
