#pragma once
// The field type vocabulary of local tables: one-letter codes and the type
// names the dialogs show ("C" <-> "Character", ...).

#include <string>
#include <string_view>

namespace local {

// Type name of a code; the proper-cased argument when no code matches.
std::string fieldtypestr(std::string_view code);
// Code of a type name, the whole name compared without regard to letter
// case; the proper-cased argument when no name matches.
std::string fieldtypechar(std::string_view name);

}  // namespace local
