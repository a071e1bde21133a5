#pragma once
// The target of a copy as the export dialogs check it before the rows are
// written: its name with the extension of the chosen type, and the creation
// test that proves it can be written.
//
// The creation test never empties a file that already exists: it stays whole
// until the finished copy replaces it, so a copy that fails part-way loses
// nothing. A file of a table open in the work areas (the table, its memo or
// its index file) is never touched at all.
// Single-threaded, like the work areas.

#include <string>
#include <string_view>

#include "tabula/table/work_areas.h"

namespace tabula::transfer {

// The trimmed name with its extension replaced by `extension` (added when it
// has none). An empty or blank name stays empty.
std::string withExtension(std::string_view name, std::string_view extension);

// Whether `path` is a file of a table open in one of the areas (the table,
// its memo file or its index file). Cursors have no files.
bool isOpenAsTable(table::WorkAreaSet& areas, const std::string& path);

enum class CreationTest {
  Created,   // the name was new: an empty file now stands there
  Writable,  // an existing file can be written; it is left as it was
  Refused,   // it cannot be written, or it is a file of an open table
};

// The creation test of `path`.
CreationTest proveWritable(table::WorkAreaSet& areas, const std::string& path);

// Removes `path` when it is (still) an empty file: what a creation test that
// gave Created leaves behind when the copy then fails.
void removeIfEmpty(const std::string& path);

}  // namespace tabula::transfer
