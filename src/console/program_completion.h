#pragma once
// What completes a word in the program editor: the tables of the
// directories the program's tables are found in (its own directory, then the
// working directory) and their fields. After "name." or "name->" the fields
// of that table: an alias the program gives with USE ... ALIAS, or the table
// of that name. Otherwise the tables, then the fields of every table the
// program opens with USE. Names are offered as the files and headers spell
// them, fields in upper case; a table that cannot be read offers nothing.
// Reads table headers only (read-only, without their indexes); no Qt.

#include <string>
#include <vector>

#include "shell/word_completion.h"

namespace console {

shell::Completions programCompletions(const std::string& text, std::size_t caret,
                                      const std::vector<std::string>& directories);

}  // namespace console
