// Filtered walks read records in place and decode the common field kinds on
// a fast path; these tests hold them to what the general reads give.
#include <gtest/gtest.h>

#include <cstring>

#include "table_test_support.h"
#include "tabula/core/environment.h"
#include "tabula/table/work_areas.h"

namespace tabula::table {
namespace {
using namespace testing;

FieldList scanFields() {
  return {makeField("ID", FieldType::Integer), makeField("CITY", FieldType::Character, 10),
          makeField("AMOUNT", FieldType::Numeric, 10, 2), makeField("NOTE", FieldType::Character, 3)};
}

// Numeric field texts as other writers leave them, beside the usual ones.
const char* kAmounts[] = {"    500.25", "   -500.25", "500.25    ", "       .50", "     501. ",
                          "  1.2.3   ", "**********", "     1e3  ", "          ", "  -0.00   ",
                          "0000000042", "     - 7  "};

struct ScanCase {
  const char* filter;
  bool hideDeleted;
};

class Scan : public ScratchDir, public ::testing::WithParamInterface<ScanCase> {
 protected:
  // Rows with every amount text above and cities with and without accents.
  std::string makeTable() {
    std::string p = path("scan.dbf");
    auto t = Table::create(p, scanFields());
    EXPECT_TRUE(t);
    const char* cities[] = {"Oslo", "Troms\xC3\xB8", "Bergen"};
    int n = 0;
    for (int rep = 0; rep < 3; ++rep)
      for (std::size_t a = 0; a < std::size(kAmounts); ++a) {
        ++n;
        EXPECT_TRUE((*t)->appendRow({Value::integer(n), Value::character(cities[n % 3]), Value::number(0),
                                     Value::character(n % 4 ? "abc" : "\xC3\xA6")}));
      }
    EXPECT_TRUE((*t)->close());
    // The amounts go in as raw bytes.
    std::string bytes = readFile(p);
    auto reopened = Table::open(p);
    EXPECT_TRUE(reopened);
    int header = (*reopened)->headerLength(), length = (*reopened)->recordLength();
    int offset = (*reopened)->fields()[2].offset;
    (void)(*reopened)->close();
    for (int r = 0; r < n; ++r) {
      std::memcpy(bytes.data() + header + r * length + offset, kAmounts[r % std::size(kAmounts)], 10);
      if (r % 5 == 0) bytes[header + r * length] = '*';
    }
    writeFile(p, bytes);
    return p;
  }
};

TEST_P(Scan, WalkSeesWhatTheGeneralReadsSee) {
  EnvironmentGuard env;
  Environment::current().deleted = GetParam().hideDeleted;
  WorkAreaSet areas;
  ASSERT_TRUE(areas.use(makeTable(), "SCAN"));
  Table& t = *areas.table();
  // Expected: the condition evaluated on each row as the current record.
  auto ctx = areas.context();
  auto condition = expr::compileExpression(GetParam().filter, ctx);
  ASSERT_TRUE(condition) << condition.status().message();
  std::vector<RecordNumber> expected;
  for (RecordNumber r = 1; r <= t.recordCount(); ++r) {
    ASSERT_TRUE(t.goTo(r));
    if (GetParam().hideDeleted && *t.isDeleted(r)) continue;
    auto v = condition->evaluateCondition(ctx);
    ASSERT_TRUE(v) << v.status().message();
    if (*v) expected.push_back(r);
  }
  ASSERT_TRUE(areas.setFilter(GetParam().filter));
  std::vector<RecordNumber> forward, backward;
  ASSERT_TRUE(t.goTop());
  while (!t.eof()) {
    forward.push_back(t.recno());
    ASSERT_TRUE(t.skip(1));
  }
  ASSERT_TRUE(t.goBottom());
  while (!t.bof() && !t.eof()) {
    backward.insert(backward.begin(), t.recno());
    ASSERT_TRUE(t.skip(-1));
  }
  EXPECT_EQ(forward, expected);
  EXPECT_EQ(backward, expected);
  EXPECT_EQ(*t.visibleCount(), expected.size());
  EXPECT_FALSE(expected.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Filters, Scan,
    ::testing::Values(ScanCase{"amount > 500", false}, ScanCase{"amount > 500", true},
                      ScanCase{"amount < 0", false}, ScanCase{"amount = 0", true},
                      ScanCase{"amount > 0.4 .AND. amount < 0.6", false},
                      ScanCase{"city = \"Oslo\" .AND. amount > 500", false},
                      ScanCase{"city = \"Troms\xC3\xB8\"", true}, ScanCase{"note = \"\xC3\xA6\"", false},
                      ScanCase{"id % 3 = 1 .AND. RECNO() > 4", true}));

// Reads of the current record outside a filter's test take it in place, or
// from the run of records a bulk change has gathered and not yet written:
// each gives what the general decoding of the record gives.
class ScanReads : public Scan {};

TEST_F(ScanReads, TheCurrentRecordReadInPlaceIsWhatTheGeneralDecodeGives) {
  EnvironmentGuard env;
  WorkAreaSet areas;
  ASSERT_TRUE(areas.use(makeTable(), "SCAN", OpenOptions{.exclusive = true}));
  Table& t = *areas.table();
  int inPlace = 0;
  auto check = [&](const char* when) {
    for (RecordNumber r = 1; r <= t.recordCount(); ++r) {
      ASSERT_TRUE(t.goTo(r));
      auto bytes = t.recordBytes(r);
      ASSERT_TRUE(bytes);
      for (int f = 0; f < t.fieldCount(); ++f) {
        expr::FieldView fast;
        if (!t.readFieldFast(f, fast)) continue;
        ++inPlace;
        auto general = t.decode(*bytes, f);
        ASSERT_TRUE(general) << general.status().message();
        if (general->type() == ValueType::Character)
          EXPECT_EQ(std::string(fast.text), general->text()) << when << " record " << r << " field " << f;
        else
          EXPECT_EQ(fast.number, general->num()) << when << " record " << r << " field " << f;
      }
    }
  };
  check("as stored");
  t.beginBulkWrites();
  for (RecordNumber r = 1; r <= t.recordCount(); r += 2) {
    ASSERT_TRUE(t.replace(r, 1, Value::character("Bodo")));
    ASSERT_TRUE(t.replace(r, 2, Value::number(-12.5)));
  }
  ASSERT_TRUE(t.goTo(3));
  expr::FieldView city;
  ASSERT_TRUE(t.readFieldFast(1, city));
  EXPECT_EQ(std::string(city.text), "Bodo      ");
  check("gathered");
  ASSERT_TRUE(t.endBulkWrites());
  check("written");
  EXPECT_GT(inPlace, 0);
}

// A cursor keeps its rows in chunks; a run of rows read in place never
// reaches across the end of one.
TEST(ScanCursor, RowsAcrossChunksAreReadWhole) {
  EnvironmentGuard env;
  Environment::current().deleted = false;
  auto c = Table::cursor(scanFields());
  ASSERT_TRUE(c);
  const int rows = 2 * static_cast<int>(MemoryStorage::kChunk) / (*c)->recordLength() + 7;
  for (int i = 1; i <= rows; ++i)
    ASSERT_TRUE((*c)->appendRow({Value::integer(i), Value::character(i % 7 ? "Bergen" : "Oslo"),
                                 Value::number(i % 1000)}));
  WorkAreaSet areas;
  ASSERT_TRUE(areas.adopt(std::move(*c), "CUR"));
  ASSERT_TRUE(areas.setFilter("city = \"Oslo\" .AND. id % 7 = 0"));
  Table& t = *areas.table();
  int seen = 0;
  ASSERT_TRUE(t.goTop());
  while (!t.eof()) {
    ++seen;
    ASSERT_EQ(t.recno() % 7, 0u);
    ASSERT_TRUE(t.skip(1));
  }
  EXPECT_EQ(seen, rows / 7);
}

// A walk over a table that was closed under its work area used to read
// through the storage it had let go of.
TEST(ScanClosed, WalkOverAClosedTableFailsCleanly) {
  EnvironmentGuard env;
  auto c = Table::cursor(scanFields());
  ASSERT_TRUE(c);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE((*c)->appendRow({Value::integer(i)}));
  WorkAreaSet areas;
  ASSERT_TRUE(areas.adopt(std::move(*c), "CUR"));
  ASSERT_TRUE(areas.setFilter("id > 1"));
  Table& t = *areas.table();
  ASSERT_TRUE(t.goTop());
  ASSERT_TRUE(t.close());
  Status s = t.skip(1);
  EXPECT_EQ(s.message(), "The table is closed.");
}

}  // namespace
}  // namespace tabula::table

namespace tabula::table {
namespace {
using namespace testing;

class ScanFailure : public ScratchDir {};

// A condition that stops being logical part-way through a walk stops it
// with the language's message, forward and back.
TEST_F(ScanFailure, AConditionThatFailsPartWayStopsTheWalkWithItsMessage) {
  EnvironmentGuard env;
  Environment::current().deleted = false;
  std::string p = path("fail.dbf");
  {
    auto t = Table::create(p, scanFields());
    ASSERT_TRUE(t);
    for (int i = 1; i <= 20; ++i)
      ASSERT_TRUE((*t)->appendRow({Value::integer(i), Value::character("Oslo"), Value::number(i), Value::character("a")}));
    ASSERT_TRUE((*t)->close());
  }
  WorkAreaSet areas;
  ASSERT_TRUE(areas.use(p, "F"));
  ASSERT_TRUE(areas.setFilter("IIF(id < 10 .OR. id > 12, id % 2 = 0, \"text\")"));
  Table& t = *areas.table();
  ASSERT_TRUE(t.goTop());
  EXPECT_EQ(t.recno(), 2u);
  for (RecordNumber want : {4u, 6u, 8u}) {
    ASSERT_TRUE(t.skip(1));
    EXPECT_EQ(t.recno(), want);
  }
  Status s = t.skip(1);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message(), "Operator/operand type mismatch.");
  ASSERT_TRUE(t.goTo(14));
  Status back = t.skip(-1);
  EXPECT_FALSE(back);
  EXPECT_EQ(back.message(), "Operator/operand type mismatch.");
}

}  // namespace
}  // namespace tabula::table
