#pragma once
// Connection strings: "KEY=value;KEY={va;lue};..." as ODBC defines them.
//
// The password never leaves the layer in the clear: maskPassword() is for
// every string that is shown (messages, grids, logs), stripPassword() for
// every string that is stored (files).

#include <optional>
#include <string>
#include <string_view>

namespace tabula::odbc {

// The value of `key` (compared case-insensitively), braces removed.
std::optional<std::string> connectionStringValue(std::string_view text, std::string_view key);

// PWD (and PASSWORD) values replaced by "********".
std::string maskPassword(std::string_view text);
// PWD (and PASSWORD) parts removed altogether.
std::string stripPassword(std::string_view text);
// Replaces (or appends) `key`'s value.
std::string withValue(std::string_view text, std::string_view key, std::string_view value);

}  // namespace tabula::odbc
