/*
 * Translates field type codes to names and back by searching one table, so a pair added to kTypes
 * serves both directions.
 */
#include "local/field_types.h"

#include <array>
#include <utility>

#include "shell/shared_routines.h"

namespace local {

namespace {

// The size must match the pairs: too small does not compile, too large leaves null pointers for
// the searches to read.
constexpr std::array<std::pair<const char*, const char*>, 14> kTypes{{
    {"C", "Character"}, {"N", "Numeric"}, {"D", "Date"},     {"T", "DateTime"},
    {"I", "Integer"},   {"F", "Float"},   {"B", "Double"},   {"M", "Memo"},
    {"G", "General"},   {"L", "Logical"}, {"Y", "Currency"}, {"V", "Varchar"},
    {"Q", "Varbinary"}, {"W", "Blob"},
}};

}  // namespace

std::string fieldtypestr(std::string_view code) {
  std::string proper = shell::xproper(code);
  for (const auto& [c, name] : kTypes)
    if (proper == c) return name;
  return proper;
}

std::string fieldtypechar(std::string_view name) {
  // Both sides are lowered, so " MEMO " finds "Memo" and gives "M".
  std::string lowered = shell::lowerAscii(shell::alltrim(name));
  for (const auto& [c, n] : kTypes)
    if (lowered == shell::lowerAscii(n)) return c;
  return shell::xproper(name);
}

}  // namespace local
