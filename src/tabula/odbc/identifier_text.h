#pragma once
// Names of catalogue objects written into statement text.
//
// A catalogue gives a table's owner and name in its own spelling; a statement
// names the table by that spelling. A part goes as it is when it is a plain
// identifier (letters, digits and "_", not starting with a digit) in the case
// the server folds unquoted names to; otherwise it is enclosed in the
// driver's identifier quote, a quote inside it doubled. A driver that does
// not quote names (a blank quote) gets every part as it is.
// Pure functions.

#include <string>
#include <string_view>

namespace tabula::odbc {

// How a server folds unquoted names: PostgreSQL to lower case, the engines of
// the standard's upper case (Oracle, FireBird, InterBase) to upper case;
// None for servers that keep or ignore the case (MariaDB, SQLite, ...).
enum class IdentifierFold { None, Lower, Upper };

// The fold of a server by its SQL_DBMS_NAME.
IdentifierFold identifierFold(std::string_view dbmsName);

bool plainIdentifier(std::string_view name);

// One part, quoted when it needs to be. An empty `quote` is taken as "\"".
std::string quotedIdentifierPart(std::string_view name, std::string_view quote, IdentifierFold fold);

// owner + "." + name, or the name alone when the owner is empty; each part
// quoted on its own.
std::string qualifiedTableName(std::string_view owner, std::string_view name, std::string_view quote,
                               IdentifierFold fold);

}  // namespace tabula::odbc
