#pragma once
/* iconv on Windows, which has none: conversions between the system's code
 * pages (CP437 ... CP1258, the Mac pages), UTF-8, UTF-16LE and UTF-32LE over
 * MultiByteToWideChar and WideCharToMultiByte (src/tabula/os/win32/iconv.cpp).
 * Each call converts whole input: a sequence cut at the end of the input is
 * invalid (EINVAL), a character the target cannot hold stops the conversion
 * there (EILSEQ), like glibc's without //TRANSLIT. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif
