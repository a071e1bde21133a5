#pragma once
// Mapping of driver column types to native field types.
//
//   character up to 254 (char, varchar and their wide forms)   C width
//   longer, unsized or long text                                M
//   numeric/decimal(p,s)                                        N p+2,s (p+1 when s is 0)
//   smallint, integer, tinyint                                  I 4
//   bigint                                                      N 20,0
//   real, float, double                                         B 8
//   money, smallmoney, currency (by type name)                  Y 8,4
//   date                                                        D 8
//   timestamp, datetime                                         T 8
//   time, guid, intervals                                       C (their text)
//   bit, boolean (also a driver's "bool" sent as text)          L 1
//   binary, varbinary up to 254                                 Q width
//   longer and long binary                                      W
// A type never seen before is read as text into a memo: it loses nothing.

#include <cstddef>
#include <string>

#include "tabula/odbc/result_sink.h"

namespace tabula::odbc {

// How the fetch reads a column's values.
enum class ReadAs { Text, Integer, BigInt, Double, Date, Timestamp, Bit, BoolText, Binary };

struct NativeType {
  char fieldType = 'C';
  int width = 0;
  int decimals = 0;
  ReadAs readAs = ReadAs::Text;
  bool isLong = false;  // memo/blob: read in pieces, never cut
};

NativeType mapSqlType(int sqlType, std::size_t size, int digits, const std::string& typeName);

// Fills fieldType/width/decimals of `column` from its driver description.
void applyNativeType(ResultColumn& column);

// The Julian day number of a calendar date (proleptic Gregorian); 0 for 0/0/0.
int julianDay(int year, int month, int day);

}  // namespace tabula::odbc
