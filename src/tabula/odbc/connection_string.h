#pragma once
// Connection strings: "KEY=value;KEY={va;lue};..." as ODBC defines them.
//
// The password never leaves the layer in the clear: maskPassword() is for
// every string that is shown (messages, grids, logs), stripPassword() for
// every string that is stored (files).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabula::odbc {

// The value of `key` (compared case-insensitively), braces removed.
std::optional<std::string> connectionStringValue(std::string_view text, std::string_view key);

// PWD (and PASSWORD) values replaced by "********".
std::string maskPassword(std::string_view text);
// PWD (and PASSWORD) parts removed altogether.
std::string stripPassword(std::string_view text);
// Replaces (or appends) `key`'s value.
std::string withValue(std::string_view text, std::string_view key, std::string_view value);
// The parts of the keys given removed (compared case-insensitively).
std::string withoutKeys(std::string_view text, const std::vector<std::string>& keys);

// Results stream by default. The PostgreSQL and MariaDB (MySQL) drivers hold
// a whole result in client memory unless the string tells them otherwise;
// the options that make them hand it over as it comes are added when
// connecting, to the string as the user gave it, each only where the string
// does not set it already (the string the user sees and saves stays theirs).
enum class DriverKind { Other, PostgreSql, MariaDb };
// The kind of a driver by its name or the file of its library.
DriverKind driverKindOf(std::string_view driverName);
// Rows the PostgreSQL driver fetches per round trip when it streams.
constexpr int kStreamFetchRows = 1000;
// `text` with the streaming options of `kind`: PostgreSQL UseDeclareFetch=1
// and Fetch=kStreamFetchRows; MariaDB NO_CACHE=1 with FORWARDONLY=1 (the
// no-cache option works with forward-only cursors only, the layer's only
// kind; drivers before it was added ignore the key and hold the result).
// The keys added go to `added`.
std::string withStreamingOptions(std::string_view text, DriverKind kind, std::vector<std::string>* added = nullptr);

}  // namespace tabula::odbc
