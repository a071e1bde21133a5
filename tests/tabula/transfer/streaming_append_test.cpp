// Appends that stream: files read in pieces (records across the pieces'
// ends), rows written past the table's end in blocks and counted only at the
// end, so that a malformed row late in a large file, or a process killed
// part way, leaves the table and its index as they were.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"
#include "tabula/transfer/table_transfer.h"
#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

using table::FieldType;
using table::makeField;

class StreamingAppend : public ScratchDir {
 protected:
  static void SetUpTestSuite() { cdx::registerCompoundIndex(); }

  // ID N(7), NAME C(30), AMOUNT N(10, 2), BORN D, tagged on NAME; `rows` rows.
  std::string makeTable(int rows) {
    const std::string p = path("t.dbf");
    auto t = table::Table::create(p, {makeField("ID", FieldType::Numeric, 7), makeField("NAME", FieldType::Character, 30),
                                      makeField("AMOUNT", FieldType::Numeric, 10, 2),
                                      makeField("BORN", FieldType::Date, 8)},
                                  table::CreateOptions{.replace = true});
    EXPECT_TRUE(t) << t.status().message();
    for (int i = 1; i <= rows; ++i)
      EXPECT_TRUE((*t)->appendRow({Value::number(i), Value::character("old " + std::to_string(i)),
                                   Value::number(i / 4.0), Value::date(Date{jdn(2000, 1, 1) + i})}));
    cdx::IndexOnOptions o;
    o.tag = "NAME";
    o.key = "NAME";
    EXPECT_TRUE(cdx::indexOn(**t, o));
    EXPECT_TRUE((*t)->close());
    return p;
  }

  // A CSV of `rows` rows after a header; row `bad` (1-based, 0 for none)
  // holds a date that is none. Every 1000th name is quoted and spans lines.
  std::string makeCsv(int rows, int bad) {
    const std::string p = path("in.csv");
    std::ofstream out(p, std::ios::binary);
    out << "ID,NAME,AMOUNT,BORN\r\n";
    for (int i = 1; i <= rows; ++i) {
      out << 100000 + i << ',';
      if (i % 1000 == 0)
        out << "\"new, \"\"" << i << "\"\"\r\nline\"";
      else
        out << "new " << i;
      out << ',' << i << ".5," << (i == bad ? "2001-02-30" : "1999-12-31") << "\r\n";
    }
    return p;
  }

  // The table as the next user opens it: whole, its tag agreeing with its rows.
  void expectSound(const std::string& p, std::uint32_t rows, const std::string& what) {
    auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
    ASSERT_TRUE(t) << what << ": " << t.status().message();
    EXPECT_TRUE((*t)->damage().empty()) << what << ": " << (*t)->damage().front();
    EXPECT_EQ((*t)->indexProblem(), "") << what;
    EXPECT_EQ((*t)->recordCount(), rows) << what;
    auto* ci = dynamic_cast<cdx::CompoundIndex*>((*t)->structuralIndex());
    ASSERT_NE(ci, nullptr) << what;
    EXPECT_TRUE(ci->check().sound()) << what;
    auto damage = ci->verifyEntries();
    EXPECT_TRUE(damage.empty()) << what << ": " << damage.front();
    EXPECT_FALSE(std::filesystem::exists(table::Table::stagedAppendMarker(p))) << what;
  }
};

TEST_F(StreamingAppend, RecordsAcrossTheReadersPiecesArriveWhole) {
  // 60,000 rows: several pieces of the file, many blocks of rows.
  const std::string p = makeTable(3);
  const std::string csv = makeCsv(60000, 0);
  ASSERT_GT(std::filesystem::file_size(csv), 2u << 20);
  auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  auto r = appendToTable(**t, csv, FileType::Csv);
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_EQ(r->rows, 60000);
  ASSERT_EQ((*t)->recordCount(), 60003u);
  for (int i : {1, 999, 1000, 1001, 30000, 59999, 60000}) {
    const table::RecordNumber rec = static_cast<table::RecordNumber>(3 + i);
    EXPECT_EQ((*t)->value(rec, 0)->num(), 100000 + i);
    const std::string name = (*t)->value(rec, 1)->text();
    if (i % 1000 == 0)
      EXPECT_EQ(name.substr(0, name.find_last_not_of(' ') + 1), "new, \"" + std::to_string(i) + "\"\r\nline");
    else
      EXPECT_EQ(name.substr(0, name.find_last_not_of(' ') + 1), "new " + std::to_string(i));
    EXPECT_DOUBLE_EQ((*t)->value(rec, 2)->num(), i + 0.5);
  }
  ASSERT_TRUE((*t)->close());
  expectSound(p, 60003, "the whole append");

  // The same rows as fixed-width text, read in pieces too.
  auto again = table::Table::open(p, table::OpenOptions{.exclusive = true});
  ASSERT_TRUE(again);
  ASSERT_TRUE(copyTable(**again, path("all.txt"), FileType::Txt));
  ASSERT_TRUE((*again)->truncateRecords(3));
  auto fixed = appendToTable(**again, path("all.txt"), FileType::Txt);
  ASSERT_TRUE(fixed) << fixed.status().message();
  EXPECT_EQ(fixed->rows, 60003);
  EXPECT_EQ((*again)->value(60006, 0)->num(), 160000);
}

TEST_F(StreamingAppend, AMalformedRowLateInALargeFileLeavesTheTableByteForByte) {
  const std::string p = makeTable(50);
  const int bad = 38999;
  const std::string csv = makeCsv(40000, bad);
  const int line = 1 + bad + (bad - 1) / 1000;  // the header, the rows, the names of two lines
  const std::string before = slurp(p);
  const std::string indexBefore = slurp(path("t.cdx"));
  {
    auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
    ASSERT_TRUE(t);
    auto r = appendToTable(**t, csv, FileType::Csv);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.status().message().rfind("File " + csv + ", line " + std::to_string(line) + ": field BORN:", 0), 0u)
        << r.status().message();
    EXPECT_EQ((*t)->recordCount(), 50u);
    ASSERT_TRUE((*t)->close());
  }
  EXPECT_EQ(slurp(p), before);
  expectSound(p, 50, "after the failed append");
}

TEST_F(StreamingAppend, AKillAtAnyBatchLeavesTheTableAsItWas) {
  const std::string csv = makeCsv(40000, 0);
  bool reached = true;
  for (int batch = 1; reached; batch += 3) {
    const std::string what = "killed after batch " + std::to_string(batch);
    const std::string p = makeTable(50);
    const std::string before = slurp(p);
    pid_t pid = fork();
    if (pid == 0) {
      auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
      if (!t) _exit(2);
      int written = 0;
      (*t)->TEST_onRunWritten([&](table::RecordNumber, table::RecordNumber) {
        if (++written == batch) ::kill(::getpid(), SIGKILL);
      });
      auto r = appendToTable(**t, csv, FileType::Csv);
      _exit(r ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    reached = WIFSIGNALED(status);
    if (!reached) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      expectSound(p, 40050, "the append done");
      break;
    }
    EXPECT_TRUE(std::filesystem::exists(table::Table::stagedAppendMarker(p))) << what;
    expectSound(p, 50, what);
    EXPECT_EQ(slurp(p).substr(12), before.substr(12)) << what << ": only the header's date may differ";
    ASSERT_LT(batch, 100) << "the append never finished";
  }
}

// A marker left beside a table whose file already ends before the rows its
// header counts (damage of its own): the recovery only ever cuts, so the
// file keeps its bytes and the open reports the damage, never rows of zeros.
TEST_F(StreamingAppend, AMarkerNeverGrowsAShortFile) {
  const std::string p = makeTable(5);
  std::uint64_t header = 0, length = 0;
  {
    auto t = table::Table::open(p);
    ASSERT_TRUE(t);
    header = (*t)->headerLength();
    length = (*t)->recordLength();
    ASSERT_TRUE((*t)->close());
  }
  std::filesystem::resize_file(p, header + 3 * length);
  const std::string before = slurp(p);
  { std::ofstream(table::Table::stagedAppendMarker(p)) << "5\n"; }
  auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
  ASSERT_TRUE(t) << t.status().message();
  EXPECT_EQ((*t)->recordCount(), 3u);
  EXPECT_FALSE((*t)->damage().empty());
  ASSERT_TRUE((*t)->close());
  EXPECT_EQ(slurp(p), before);
}

// A marker left after its rows were already cut (an open that went no
// further than the cut): the index still follows the rows kept.
TEST_F(StreamingAppend, AMarkerLeftAfterTheCutStillBringsTheIndexInStep) {
  const std::string p = makeTable(5);
  std::uint64_t header = 0, length = 0;
  {
    auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
    ASSERT_TRUE(t);
    header = (*t)->headerLength();
    length = (*t)->recordLength();
    for (int i = 6; i <= 7; ++i)
      ASSERT_TRUE((*t)->appendRow({Value::number(i), Value::character("gone " + std::to_string(i)),
                                   Value::number(1), Value::date(Date{jdn(2000, 1, 1)})}));
    ASSERT_TRUE((*t)->close());
  }
  // The rows and the count as they were before the append; the index as it was after.
  std::string bytes = slurp(p).substr(0, header + 5 * length) + '\x1A';
  bytes[4] = 5;
  { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }
  { std::ofstream(table::Table::stagedAppendMarker(p)) << "5\n"; }
  expectSound(p, 5, "marker after the cut");
}

// Whether a number of the file fits a numeric field is decided from its
// rounded digits, as the table stores it: the append takes exactly the
// numbers the table can hold, each stored as given here.
TEST_F(StreamingAppend, NumbersFitAFieldAsTheTableStoresThem) {
  struct Case {
    int width, decimals;
    const char* text;
    const char* stored;  // nullptr: "does not fit"
  };
  const Case cases[] = {
      {5, 2, "99.99", "99.99"},    {5, 2, "99.995", nullptr},  {5, 2, "99.994", "99.99"},
      {5, 2, "-9.99", "-9.99"},    {5, 2, "-99.99", nullptr},  {4, 2, "-0.001", "0.00"},
      {3, 0, "999", "999"},        {3, 0, "999.5", nullptr},   {3, 0, "-99", "-99"},
      {1, 0, "-0.4", "0"},         {1, 0, "9.4", "9"},         {1, 0, "9.5", nullptr},
      {10, 3, "123456.0004", "123456.000"}, {10, 3, "1234567", nullptr},
      {20, 0, "12345678901234567", "12345678901234568"}, {16, 0, "1234567890123456", "1234567890123456"}, {6, 0, "1e300", nullptr},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.text) + " in N(" + std::to_string(c.width) + "," +
                             std::to_string(c.decimals) + ")";
    auto t = table::Table::create(path("n.dbf"), {makeField("N", FieldType::Numeric, c.width, c.decimals)},
                                  table::CreateOptions{.replace = true});
    ASSERT_TRUE(t) << what;
    {
      std::ofstream out(path("n.csv"), std::ios::binary);
      out << "N\r\n" << c.text << "\r\n";
    }
    auto r = appendToTable(**t, path("n.csv"), FileType::Csv);
    if (!c.stored) {
      ASSERT_FALSE(r) << what;
      EXPECT_NE(r.status().message().find("does not fit N("), std::string::npos) << what << ": " << r.status().message();
      EXPECT_EQ((*t)->recordCount(), 0u) << what;
    } else {
      ASSERT_TRUE(r) << what << ": " << r.status().message();
      auto bytes = (*t)->record(1);
      ASSERT_TRUE(bytes) << what;
      std::string field(bytes->substr(1));
      EXPECT_EQ(field.substr(field.find_first_not_of(' ') == std::string::npos ? 0 : field.find_first_not_of(' ')),
                std::string(c.stored).substr(std::string(c.stored).find_first_not_of(' ')))
          << what;
    }
    ASSERT_TRUE((*t)->close());
  }
}

}  // namespace
}  // namespace tabula::transfer::testing
