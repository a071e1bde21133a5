#pragma once
// A statement's rows as a cursor of the table engine (INTO CURSOR, INTO
// TABLE, the CLI's --to, the workbench's result browse).
//
// A column that reads a field as it is keeps that field's type, width and
// decimals. Any other column takes its type from its values:
//   text            C as wide as the longest value (at least 1); M past 254
//   all YYYY-MM-DD  D;   all YYYY-MM-DD HH:MM:SS   T
//   numbers         N with the decimals seen (at most 9; B past 20 digits)
//   1/0 of a logical function or comparison   L
//   blobs           W
//   only NULLs      C(1)
// Column names become field names: a name that is a plain identifier in
// upper case, any other EXP_n (n its position); a name met again gets _A,
// _B... in place of the earlier's. NULLs are .NULL. in fields that allow
// them: every expression column allows them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/sql/engine.h"
#include "tabula/table/table.h"

namespace tabula::sql {

struct FetchOptions {
  table::CursorOptions cursor;
};

// Runs `st` to its end into a new cursor; `*rows` gets the row count.
Result<std::unique_ptr<table::Table>> fetchCursor(Statement& st, const FetchOptions& options = {},
                                                  std::uint64_t* rows = nullptr);

// The field names of the columns as fetchCursor() gives them.
std::vector<std::string> cursorFieldNames(const Statement& st);

}  // namespace tabula::sql
