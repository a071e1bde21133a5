#pragma once
// The expression language's functions as SQL functions.
//
// Each function of the language that SQLite has no function of that name
// for (ALLTRIM, PADL, DTOS, CTOD, YEAR, INLIST, BETWEEN, EMPTY, STR, VAL,
// TRANSFORM, ...) is an SQL function with the language's semantics and the
// session's switches (SET DATE, EXACT, CENTURY, POINT...). Where SQLite has
// a function of the same name (UPPER, SUBSTR, TRIM, IIF, ROUND, MAX, DATE,
// ...) SQLite's stays. Arguments arrive as SQL values: a text YYYY-MM-DD
// (or YYYY-MM-DD HH:MM:SS) where a function takes a date (a datetime)
// becomes one, 1/0 where it takes a logical; results go back as values.h
// says, logicals as 1/0. A NULL stands for a blank field, so EMPTY(NULL)
// is true in SQL.
//
// TAG(n [, table]) and KEY(n [, table]) give the name and key expression of
// the n-th tag of the structural index of the one table the statement reads
// (or of the table named).
#include <sqlite3.h>

#include "tabula/core/result.h"

namespace tabula::sql {

class Engine;

Status registerFunctions(sqlite3* db, Engine& engine);

}  // namespace tabula::sql
