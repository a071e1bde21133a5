#pragma once
// Conversions between the program's UTF-8 text and the driver manager's wide
// characters (SQLWCHAR: UTF-16 code units on every platform unixODBC and the
// system driver manager support). Invalid input never throws: a malformed
// UTF-8 sequence or a lone surrogate becomes U+FFFD.

#include "tabula/odbc/sql_api.h"

#include <string>
#include <string_view>

namespace tabula::odbc {

using WideString = std::basic_string<SQLWCHAR>;

WideString toWide(std::string_view utf8);
// `units` code units starting at `text` (no terminator needed).
std::string fromWide(const SQLWCHAR* text, std::size_t units);
inline std::string fromWide(const WideString& text) { return fromWide(text.data(), text.size()); }
// A NUL-terminated wide buffer of at most `capacity` units.
std::string fromWideBuffer(const SQLWCHAR* text, std::size_t capacity);

}  // namespace tabula::odbc
