#pragma once
/* The name of the system's ANSI code page ("CP1252"), for libraries that ask
 * for it (freexl); see iconv.h beside this file. */

#ifdef __cplusplus
extern "C" {
#endif

const char* locale_charset(void);

#ifdef __cplusplus
}
#endif
