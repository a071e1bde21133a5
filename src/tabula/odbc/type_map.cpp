#include "tabula/odbc/type_map.h"

#include "tabula/odbc/sql_api.h"

#include <algorithm>
#include <cctype>

namespace tabula::odbc {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Longest text or binary value kept in a fixed-width field: a size of 254 gives C or Q, 255 gives
// M or W.
constexpr std::size_t kMaxCharacterWidth = 254;

}  // namespace

// January and February count as months 10 and 11 of the year before, which puts the leap day last.
// For 2000-01-01, a = 1, yy = 6799 and mm = 10, giving 2451545. An all-zero date returns 0 without
// the formula.
int julianDay(int y, int m, int d) {
  if (y == 0 && m == 0 && d == 0) return 0;
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

NativeType mapSqlType(int sqlType, std::size_t size, int digits, const std::string& typeName) {
  const std::string tn = lower(typeName);
  if (tn == "money" || tn == "smallmoney" || tn == "currency")
    return {'Y', 8, 4, ReadAs::Double, false};
  if (tn == "bool" || tn == "boolean") {
    if (sqlType == SQL_BIT) return {'L', 1, 0, ReadAs::Bit, false};
    // A driver may report a boolean under a type code other than SQL_BIT; it is then read through
    // its text.
    return {'L', 1, 0, ReadAs::BoolText, false};
  }
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      // A size of 0 means no usable limit is known, so it goes to a memo like an overlong one.
      if (size > 0 && size <= kMaxCharacterWidth)
        return {'C', static_cast<int>(size), 0, ReadAs::Text, false};
      return {'M', 4, 0, ReadAs::Text, true};
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      return {'M', 4, 0, ReadAs::Text, true};
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      // The limit is applied before the cast, so a huge reported size cannot overflow the int.
      int precision = size > 0 ? static_cast<int>(std::min<std::size_t>(size, 38)) : 18;
      int scale = std::clamp(digits, 0, precision);
      // Room for a sign, and for a decimal point when there are decimals: size 10 with 2 digits
      // gives width 12. Size 30 with 25 digits is capped at width 20, and the next line cuts its
      // scale to 18.
      int width = std::min(precision + (scale > 0 ? 2 : 1), 20);
      scale = std::min(scale, std::max(0, width - 2));
      return {'N', width, scale, ReadAs::Double, false};
    }
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
      return {'I', 4, 0, ReadAs::Integer, false};
    case SQL_BIGINT:
      // 20 places hold a sign and the 19 digits of a 64-bit integer.
      return {'N', 20, 0, ReadAs::BigInt, false};
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return {'B', 8, 0, ReadAs::Double, false};
    // The ODBC 2 and ODBC 3 codes for dates and times are both accepted, since which one arrives
    // depends on the declared version and the driver.
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return {'D', 8, 0, ReadAs::Date, false};
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      return {'T', 8, 0, ReadAs::Timestamp, false};
    case SQL_TIME:
    case SQL_TYPE_TIME:
      return {'C', 8, 0, ReadAs::Text, false};
    case SQL_GUID:
      return {'C', 36, 0, ReadAs::Text, false};
    case SQL_BIT:
      return {'L', 1, 0, ReadAs::Bit, false};
    case SQL_BINARY:
    case SQL_VARBINARY:
      if (size > 0 && size <= kMaxCharacterWidth)
        return {'Q', static_cast<int>(size), 0, ReadAs::Binary, false};
      return {'W', 4, 0, ReadAs::Binary, true};
    case SQL_LONGVARBINARY:
      return {'W', 4, 0, ReadAs::Binary, true};
    default:
      // Intervals and types the layer does not know: their text, whole.
      return {'M', 4, 0, ReadAs::Text, true};
  }
}

// Fills in the three native fields from the driver's description, which must be set beforehand;
// the way of reading is not kept in the column.
void applyNativeType(ResultColumn& column) {
  NativeType t = mapSqlType(column.sqlType, column.size, column.digits, column.typeName);
  column.fieldType = t.fieldType;
  column.width = t.width;
  column.decimals = t.decimals;
}

}  // namespace tabula::odbc
