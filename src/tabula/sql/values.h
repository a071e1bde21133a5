#pragma once
// How table values meet SQL values, in one place.
//
//   field type                      SQL value
//   C character                     TEXT without trailing blanks
//   V varchar                       TEXT as stored
//   M memo                          TEXT (a binary memo: BLOB)
//   G general, W blob, Q varbinary  BLOB
//   N, F numeric without decimals   INTEGER (REAL when the value is no whole
//                                   number or too large for 64 bits)
//   N, F with decimals              REAL
//   I integer                       INTEGER
//   B double, Y currency            REAL
//   D date                          TEXT YYYY-MM-DD
//   T datetime                      TEXT YYYY-MM-DD HH:MM:SS
//   L logical                       INTEGER 1 or 0
//   .NULL.                          NULL
//   a blank number, date, datetime
//   or logical                      NULL (COUNT(col), SUM, AVG skip them)
//
// The other way (INSERT, UPDATE): NULL writes .NULL. into a field that can
// hold it and a blank otherwise; text into a date must be YYYY-MM-DD, into
// a datetime YYYY-MM-DD[ HH:MM[:SS]]; a number into a logical is true when
// it is not 0. A value a field cannot take is refused with a reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "tabula/core/result.h"
#include "tabula/core/value.h"
#include "tabula/table/field.h"

namespace tabula::sql {

// The declared column type of a field in a virtual table: "TEXT",
// "INTEGER", "REAL" or "BLOB".
const char* declaredType(const table::Field& field);

// Sets `ctx`'s result to value `v` of `field` as the table above says.
void resultOfField(sqlite3_context* ctx, const table::Field& field, const Value& v);
// A value of the expression language as SQL: C text as it is, N INTEGER
// when whole, D and T as ISO text, L 1/0, .NULL. NULL, Q BLOB.
void resultOfValue(sqlite3_context* ctx, const Value& v);
// Binds a value of the expression language (as resultOfValue()).
int bindValue(sqlite3_stmt* stmt, int index, const Value& v);

// The SQL value `v` for field `field` (INSERT, UPDATE); a failure names
// the reason without the field.
Result<Value> valueForField(sqlite3_value* v, const table::Field& field);
// The SQL value as a value of the expression language: NULL .NULL.,
// INTEGER and REAL N, TEXT C, BLOB Q.
Value plainValue(sqlite3_value* v);

// ISO texts of dates and datetimes, and their reading (nullopt when `text`
// is not of that form).
std::string isoDate(Date d);
std::string isoDateTime(DateTime t);
std::optional<Date> parseIsoDate(std::string_view text);
// YYYY-MM-DD, YYYY-MM-DD HH:MM, YYYY-MM-DD HH:MM:SS (or a T for the blank).
std::optional<DateTime> parseIsoDateTime(std::string_view text, bool dateAlone = true);

// The subtype our functions give their logical results.
constexpr unsigned kLogicalSubtype = 'L';

}  // namespace tabula::sql
