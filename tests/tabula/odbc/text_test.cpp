// Connection strings, parameter markers, wide text and the type mapping:
// the parts of the layer that need no driver.
#include <gtest/gtest.h>
#include "tabula/odbc/sql_api.h"

#include "tabula/odbc/connection.h"
#include "tabula/odbc/connection_string.h"
#include "tabula/odbc/type_map.h"
#include "tabula/odbc/wide_text.h"

namespace tabula::odbc {
namespace {

TEST(ConnectionString, PasswordIsMaskedWhereverItStands) {
  // The mask is eight asterisks whatever the password's length, so "secret" and "p" look alike.
  // The key keeps its own spelling.
  EXPECT_EQ(maskPassword("DSN=a;UID=b;PWD=secret"), "DSN=a;UID=b;PWD=********");
  // A semicolon within braces belongs to the value. Stopping at the first one would leave "cret}"
  // readable.
  EXPECT_EQ(maskPassword("pwd={se;cret};DSN=a;"), "pwd=********;DSN=a;");
  EXPECT_EQ(maskPassword("DRIVER={X};Password=p"), "DRIVER={X};Password=********");
  EXPECT_EQ(maskPassword("DSN=a"), "DSN=a");
}

TEST(ConnectionString, StrippedStringKeepsEverythingButThePassword) {
  // The entry goes together with one separator, so no empty entry remains between DSN and UID.
  EXPECT_EQ(stripPassword("DSN=a;PWD={x;y};UID=b"), "DSN=a;UID=b");
  EXPECT_EQ(stripPassword("PWD=x"), "");
}

TEST(ConnectionString, ValuesAreFoundCaseInsensitivelyWithoutBraces) {
  EXPECT_EQ(connectionStringValue("driver={PostgreSQL Unicode};dsn=x", "DRIVER"), "PostgreSQL Unicode");
  // A key that is present but empty gives an empty string, while a missing key gives no value at
  // all. Callers can tell the two apart.
  EXPECT_EQ(connectionStringValue("DSN=;Database=f", "dsn"), "");
  EXPECT_FALSE(connectionStringValue("Database=f", "DSN").has_value());
  // The replaced entry keeps its place and the spelling of its key, although the key was asked for
  // in lower case.
  EXPECT_EQ(withValue("DSN=a;UID=b", "uid", "c"), "DSN=a;UID=c");
}

TEST(ConnectionString, StreamingOptionsAreAddedOnlyWhereTheStringIsSilent) {
  struct Case {
    const char* given;
    DriverKind kind;
    const char* connected;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"DRIVER={PostgreSQL Unicode};SERVER=h", DriverKind::PostgreSql,
       "DRIVER={PostgreSQL Unicode};SERVER=h;UseDeclareFetch=1;Fetch=1000", {"UseDeclareFetch", "Fetch"}},
      {"DSN=pg;usedeclarefetch=0;", DriverKind::PostgreSql, "DSN=pg;usedeclarefetch=0;Fetch=1000", {"Fetch"}},
      {"DSN=pg;Fetch=50;UseDeclareFetch=1", DriverKind::PostgreSql, "DSN=pg;Fetch=50;UseDeclareFetch=1", {}},
      {"DRIVER={MariaDB Unicode};SERVER=h", DriverKind::MariaDb,
       "DRIVER={MariaDB Unicode};SERVER=h;NO_CACHE=1;FORWARDONLY=1", {"NO_CACHE", "FORWARDONLY"}},
      {"DSN=m;NO_CACHE=0", DriverKind::MariaDb, "DSN=m;NO_CACHE=0;FORWARDONLY=1", {"FORWARDONLY"}},
      {"DRIVER={SQLite3};Database=x", DriverKind::Other, "DRIVER={SQLite3};Database=x", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> added;
    EXPECT_EQ(withStreamingOptions(c.given, c.kind, &added), c.connected) << c.given;
    EXPECT_EQ(added, c.added) << c.given;
    // The string kept afterwards is the user's again.
    EXPECT_EQ(withoutKeys(withStreamingOptions(c.given, c.kind), added), withoutKeys(c.given, {})) << c.given;
  }
  EXPECT_EQ(driverKindOf("PostgreSQL Unicode"), DriverKind::PostgreSql);
  EXPECT_EQ(driverKindOf("Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so"), DriverKind::PostgreSql);
  EXPECT_EQ(driverKindOf("MariaDB Unicode"), DriverKind::MariaDb);
  EXPECT_EQ(driverKindOf("libmaodbc.so"), DriverKind::MariaDb);
  EXPECT_EQ(driverKindOf("MySQL ODBC 8.0 Unicode Driver"), DriverKind::MariaDb);
  EXPECT_EQ(driverKindOf("SQLite3"), DriverKind::Other);
}

TEST(ParameterMarkers, NamedMarkersOutsideQuotesBecomePlain) {
  std::vector<std::string> names;
  // The names are collected in the order of their markers, so the first "?" belongs to cName and
  // the second to n_2. The quoted '?x' is plain text and gives no name.
  EXPECT_EQ(rewriteParameterMarkers("select * from t where a = ?cName and b = '?x' and c=?n_2",
                                    names),
            "select * from t where a = ? and b = '?x' and c=?");
  EXPECT_EQ(names, (std::vector<std::string>{"cName", "n_2"}));
  names.clear();
  // A bare "?" is already in the form the driver takes and adds no name; double quotes protect
  // their content just as single quotes do.
  EXPECT_EQ(rewriteParameterMarkers("a = ? or b = \"?q\"", names), "a = ? or b = \"?q\"");
  EXPECT_TRUE(names.empty());
}

TEST(WideText, RoundTripKeepsEveryCharacter) {
  std::string text = "Grüße, Ελλάδα, 日本, \xF0\x9F\x98\x80";
  EXPECT_EQ(fromWide(toWide(text)), text);
  EXPECT_EQ(toWide("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
  // A byte that is not valid UTF-8 becomes U+FFFD, three bytes long, and the text around it
  // survives. The spaces after the escapes matter: a hex escape takes in every hex digit that
  // follows, so a "b" directly behind it would be swallowed.
  EXPECT_EQ(fromWide(toWide("bad \xFF byte")), "bad \xEF\xBF\xBD byte");
}

struct TypeCase {
  int sqlType;
  std::size_t size;
  int digits;
  // The driver's own name for the type can outweigh the type code, as the "money" and "bool" cases
  // show.
  const char* typeName;
  char letter;
  int width;
  int decimals;
};

class TypeMapping : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeMapping, GivesTheClosestNativeType) {
  const auto& c = GetParam();
  NativeType t = mapSqlType(c.sqlType, c.size, c.digits, c.typeName);
  EXPECT_EQ(t.fieldType, c.letter);
  EXPECT_EQ(t.width, c.width);
  EXPECT_EQ(t.decimals, c.decimals);
}

// A numeric width adds one for the sign and one for a decimal point: 12 digits with 2 decimals
// give 14, 10 without decimals give 11. The result stops at 20, so 38 digits do not give 40. Text
// stays C up to 254 characters; 255, or an unknown size of 0, becomes a memo of width 4. A code
// without a mapping, such as -150, also ends as a memo.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeMapping,
    ::testing::Values(TypeCase{SQL_VARCHAR, 40, 0, "varchar", 'C', 40, 0},
                      TypeCase{SQL_WVARCHAR, 254, 0, "", 'C', 254, 0},
                      TypeCase{SQL_WCHAR, 10, 0, "", 'C', 10, 0},
                      TypeCase{SQL_VARCHAR, 255, 0, "", 'M', 4, 0},
                      TypeCase{SQL_VARCHAR, 0, 0, "", 'M', 4, 0},
                      TypeCase{SQL_WLONGVARCHAR, 65535, 0, "TEXT", 'M', 4, 0},
                      TypeCase{SQL_LONGVARCHAR, 8190, 0, "text", 'M', 4, 0},
                      TypeCase{SQL_NUMERIC, 12, 2, "numeric", 'N', 14, 2},
                      TypeCase{SQL_DECIMAL, 10, 0, "DECIMAL", 'N', 11, 0},
                      TypeCase{SQL_DECIMAL, 38, 4, "", 'N', 20, 4},
                      TypeCase{SQL_INTEGER, 10, 0, "int4", 'I', 4, 0},
                      TypeCase{SQL_SMALLINT, 5, 0, "", 'I', 4, 0},
                      TypeCase{SQL_BIGINT, 19, 0, "", 'N', 20, 0},
                      TypeCase{SQL_DOUBLE, 15, 0, "", 'B', 8, 0},
                      TypeCase{SQL_FLOAT, 15, 0, "money", 'Y', 8, 4},
                      TypeCase{SQL_DATE, 10, 0, "", 'D', 8, 0},
                      TypeCase{SQL_TYPE_DATE, 10, 0, "", 'D', 8, 0},
                      TypeCase{SQL_TIMESTAMP, 26, 6, "", 'T', 8, 0},
                      TypeCase{SQL_TYPE_TIMESTAMP, 19, 0, "", 'T', 8, 0},
                      TypeCase{SQL_BIT, 1, 0, "", 'L', 1, 0},
                      TypeCase{SQL_VARCHAR, 5, 0, "bool", 'L', 1, 0},
                      TypeCase{SQL_VARBINARY, 16, 0, "", 'Q', 16, 0},
                      TypeCase{SQL_LONGVARBINARY, 0, 0, "bytea", 'W', 4, 0},
                      TypeCase{SQL_GUID, 36, 0, "", 'C', 36, 0},
                      TypeCase{-150, 0, 0, "geometry", 'M', 4, 0}));

TEST(JulianDay, KnownDates) {
  EXPECT_EQ(julianDay(2000, 1, 1), 2451545);
  // This is 10957 days before the date above: 30 years of 365 days and 7 leap days.
  EXPECT_EQ(julianDay(1970, 1, 1), 2440588);
  // An all-zero date gives 0 and not what the calendar arithmetic would yield for it.
  EXPECT_EQ(julianDay(0, 0, 0), 0);
}

}  // namespace
}  // namespace tabula::odbc
