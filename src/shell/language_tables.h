#pragma once
// The command language's interactive table statements in the desktop
// (BROWSE, EDIT, CHANGE, APPEND, MODIFY STRUCTURE, the rows of a SELECT):
// the session's host hands them to the handler the local tables' library
// installs, which opens the workbench's own window over the current work
// area and returns when it is closed. Single-threaded.

#include <functional>
#include <string>

#include "tabula/core/result.h"

namespace shell {

// `statement` as the language names it ("BROWSE", "MODIFY STRUCTURE"...),
// `clauses` the rest of its text. "SELECT" is the browse of a SELECT without
// INTO over its result cursor, whose alias (QUERY) `clauses` holds.
using LanguageTables = std::function<tabula::Status(const std::string& statement, const std::string& clauses)>;

void setLanguageTables(LanguageTables handler);
// The handler, or an empty function when none is installed.
const LanguageTables& languageTables();

}  // namespace shell
