#pragma once
/* The system's <sql.h> (odbc32) needs the basic Windows types before it; with
 * this directory first on the Windows build's include path, every
 * #include <sql.h> gets them. */
#include <windef.h>
#include_next <sql.h>
