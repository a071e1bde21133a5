// Result columns as fields of a cursor.
#include "sql_fixture.h"

#include "tabula/sql/result_cursor.h"

namespace tabula::sql::testing {
namespace {

TEST_F(SqlTest, ResultColumnsBecomeFields) {
  makePeople();
  auto st = engine().prepare(
      "SELECT name, hired, active, salary, notes, UPPER(city) AS city, age * 2, salary / 4 AS quarter, "
      "date(hired, '+1 day') AS next, hired || ' 10:30:00' AS stamp, age > 30 AS old, EMPTY(hired) blank, "
      "COUNT(*) OVER () AS n, NULL AS nada, 1e21 AS huge, name AS name, printf('%300s', 'x') AS wide "
      "FROM people ORDER BY rowid");
  ASSERT_TRUE(st) << st.status().message();
  std::uint64_t count = 0;
  auto cursor = fetchCursor(**st, {}, &count);
  ASSERT_TRUE(cursor) << cursor.status().message();
  EXPECT_EQ(count, 5u);
  struct Want {
    const char* name;
    char type;
    int width, decimals;
  };
  const Want want[] = {
      {"NAME_A", 'C', 12, 0}, {"HIRED", 'D', 8, 0},   {"ACTIVE", 'L', 1, 0},   {"SALARY", 'N', 8, 2},
      {"NOTES", 'M', 4, 0},   {"CITY", 'C', 6, 0},    {"EXP_7", 'N', 2, 0},    {"QUARTER", 'N', 9, 4},
      {"NEXT", 'D', 8, 0},    {"STAMP", 'T', 8, 0},   {"OLD", 'L', 1, 0},      {"BLANK", 'L', 1, 0},
      {"N", 'N', 1, 0},       {"NADA", 'C', 1, 0}, {"HUGE", 'B', 8, 0},     {"NAME_B", 'C', 12, 0},
      {"WIDE", 'M', 4, 0},
  };
  const auto& fields = (*cursor)->fields();
  ASSERT_EQ(fields.size(), std::size(want));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(fields[i].name, want[i].name);
    EXPECT_EQ(static_cast<char>(fields[i].type), want[i].type);
    EXPECT_EQ(fields[i].width, want[i].width);
    EXPECT_EQ(fields[i].decimals, want[i].decimals);
  }
  table::Table& t = **cursor;
  EXPECT_EQ(t.value(1, 0)->text(), "Smith       ");
  EXPECT_EQ(t.value(1, 1)->dateValue(), dateFromYmd(2020, 1, 15));
  EXPECT_TRUE(t.value(1, 2)->boolean());
  EXPECT_EQ(t.value(1, 7)->num(), 875.125);
  EXPECT_EQ(t.value(1, 9)->dateTimeValue().msec, (10 * 60 + 30) * 60 * 1000);
  EXPECT_TRUE(t.value(1, 10)->boolean());
  EXPECT_TRUE(t.value(4, 2)->isBlank());    // a blank logical stays blank in a field that keeps its type
  EXPECT_TRUE(t.value(4, 6)->isNull());     // NULL of an expression
  EXPECT_TRUE(t.value(4, 11)->boolean());   // EMPTY() of a blank date
  EXPECT_EQ(t.value(4, 4)->text(), "long notes");
}

}  // namespace
}  // namespace tabula::sql::testing
