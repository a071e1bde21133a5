#pragma once
// What a person is told when an operation meets a damaged compound index
// (a tag whose pages or keys are not sound): the engine's message, then
// how to rebuild the index from here or from the command line.

#include <string>

#include "tabula/core/result.h"
#include "tabula/table/table.h"

namespace browse {

// The message of `s` with the remedy added when `s` is the index of
// `table` found damaged; other messages as they are.
std::string withIndexRemedy(const tabula::Status& s, const tabula::table::Table& table);

}  // namespace browse
