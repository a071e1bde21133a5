// Records read out of physical order from a table file large enough to be
// mapped: what this process writes, what another process writes, and a file
// that gets shorter must all read right.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "table_test_support.h"
#include "tabula/core/environment.h"

namespace tabula::table {
namespace {
using namespace testing;

// Checks that reads through a mapped file stay right while the file changes. A helper writes
// numbered rows, and a second reads them in shuffled order, comparing each with the generation the
// test has on record for it. Tests replace, append, truncate and pack rows, or let a forked child
// write, and update that list in step, so stale bytes show up as an old generation. The last test
// works one layer lower, on the disk storage alone.
class MappedRead : public ScratchDir {
 protected:
  // n rows of 51 bytes (ID N(10), NAME C(40)): 2000 rows are about 100 KB.
  std::string makeTable(const std::string& name, int n) {
    auto t = Table::create(path(name), {makeField("ID", FieldType::Numeric, 10),
                                         makeField("NAME", FieldType::Character, 40)});
    EXPECT_TRUE(t) << t.status().message();
    for (int i = 1; i <= n; ++i)
      EXPECT_TRUE((*t)->appendRow({Value::number(i), Value::character(nameOf(i, 0))}));
    EXPECT_TRUE((*t)->close());
    return path(name);
  }
  // The generation tells a rewritten row from its former text: "row 2 gen 1" against "row 2 gen
  // 0". Padding to the field width of 40 allows a direct comparison with the raw record bytes.
  static std::string nameOf(int id, int generation) {
    std::string s = "row " + std::to_string(id) + " gen " + std::to_string(generation);
    s.resize(40, ' ');
    return s;
  }
  // Reads every record in a shuffled order and checks its ID and NAME.
  static void expectRows(Table& t, const std::vector<int>& generationOf) {
    ASSERT_EQ(t.recordCount(), generationOf.size());
    std::vector<RecordNumber> order(generationOf.size());
    std::iota(order.begin(), order.end(), RecordNumber{1});
    // The fixed seed repeats the same order on each run, so a failure can be reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (RecordNumber r : order) {
      auto bytes = t.record(r);
      ASSERT_TRUE(bytes) << bytes.status().message();
      const std::string id = std::to_string(r);
      // Byte 0 is the deletion flag, so the right-aligned number fills bytes 1 to 10 and the name
      // starts at 11.
      EXPECT_EQ(std::string(bytes->substr(1, 10)), std::string(10 - id.size(), ' ') + id) << "record " << r;
      EXPECT_EQ(std::string(bytes->substr(11, 40)), nameOf(static_cast<int>(r), generationOf[r - 1]))
          << "record " << r;
    }
  }
};

TEST_F(MappedRead, ReplacesAppendsAndCutsOfThisProcessAreSeen) {
  std::string p = makeTable("m.dbf", 2000);
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  std::vector<int> gen(2000, 0);
  expectRows(*t, gen);
  // Replaces land under records already read in place.
  for (RecordNumber r : {1u, 777u, 2000u}) {
    ASSERT_TRUE(t->replace(r, 1, Value::character(nameOf(static_cast<int>(r), 1))));
    gen[r - 1] = 1;
  }
  expectRows(*t, gen);
  // A few appends (the file grows a little past what was read) and many
  // (it grows by megabytes).
  for (int batch : {5, 30000}) {
    // At 51 bytes a row, the batches add 255 bytes and about 1.5 million.
    for (int i = 0; i < batch; ++i) {
      const int id = static_cast<int>(gen.size()) + 1;
      ASSERT_TRUE(t->appendRow({Value::number(id), Value::character(nameOf(id, 2))}));
      gen.push_back(2);
    }
    expectRows(*t, gen);
  }
  // Cut back below the first size, then grow with other bytes.
  ASSERT_TRUE(t->truncateRecords(1500));
  gen.resize(1500);
  expectRows(*t, gen);
  // These rows fall where generation 0 rows stood before the cut, so a stale mapping would return
  // the old names.
  for (int id = 1501; id <= 1600; ++id) {
    ASSERT_TRUE(t->appendRow({Value::number(id), Value::character(nameOf(id, 3))}));
    gen.push_back(3);
  }
  expectRows(*t, gen);
  // Record 1601 existed earlier in this test; the refusal shows that the old count is gone.
  EXPECT_FALSE(t->record(1601));
}

TEST_F(MappedRead, ASharedTableSeesAnotherProcessAfterRefresh) {
  std::string p = makeTable("s.dbf", 2000);
  auto t = mustOpen(p);
  ASSERT_TRUE(t);
  std::vector<int> gen(2000, 0);
  expectRows(*t, gen);
  // The child's row count also serves as the generation of record 2, so the two rounds leave
  // different names there.
  for (int rows : {3, 25000}) {
    const int before = static_cast<int>(gen.size());
    pid_t pid = fork();
    if (pid == 0) {
      // The child opens the table for itself and leaves through _exit, which keeps it from running
      // the test framework's or the parent table's cleanup. Each failure has its own exit code.
      auto other = Table::open(p);
      if (!other) _exit(1);
      if (!(*other)->replace(2, 1, Value::character(nameOf(2, rows)))) _exit(2);
      for (int id = before + 1; id <= before + rows; ++id)
        if (!(*other)->appendRow({Value::number(id), Value::character(nameOf(id, 4))})) _exit(3);
      _exit((*other)->close() ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    gen[1] = rows;
    // The parent's table was opened before the child wrote, so it must refresh before the new
    // count and bytes are checked.
    ASSERT_TRUE(t->refresh());
    gen.resize(before + rows, 4);
    expectRows(*t, gen);
  }
}

TEST_F(MappedRead, PackedTableReadsItsNewRows) {
  std::string p = makeTable("p.dbf", 4000);
  EnvironmentGuard env;
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  expectRows(*t, std::vector<int>(4000, 0));
  for (RecordNumber r = 1; r <= 4000; ++r) {
    // Keeps records 1, 5, 9 and so on up to 3997: 1000 of the 4000.
    if (r % 4 != 1) {
      ASSERT_TRUE(t->setDeleted(r, true));
    }
  }
  auto removed = t->pack();
  ASSERT_TRUE(removed) << removed.status().message();
  EXPECT_EQ(*removed, 3000u);
  ASSERT_EQ(t->recordCount(), 1000u);
  for (RecordNumber r = 1000; r >= 1; --r) {
    auto v = t->value(r, 0);
    ASSERT_TRUE(v);
    // New record r was old record (r - 1) * 4 + 1, so record 1000 must hold 3997.
    EXPECT_EQ(v->num(), (r - 1) * 4 + 1);
  }
  EXPECT_FALSE(t->record(1001));
}

TEST(MappedStorage, AFileCutByAnotherHandFailsCleanlyPastItsNewEnd) {
  const std::string p = (std::filesystem::temp_directory_path() /
                         ("qm_mapped_" + std::to_string(::getpid()) + ".bin")).string();
  std::string bytes(300000, '\0');
  // A repeating alphabet makes a read from a wrong offset visible unless it is off by a multiple
  // of 26.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  writeFile(p, bytes);
  auto s = DiskStorage::open(p, false);
  ASSERT_TRUE(s);
  auto& disk = *s.value();
  const char* far = disk.view(250000, 100);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(std::string(far, 100), bytes.substr(250000, 100));
  ASSERT_EQ(::truncate(p.c_str(), 100000), 0);
  // The size and any mapping are out of date after the cut. The pointer taken above must not be
  // read again, since touching a mapped page past the end of the file raises SIGBUS.
  disk.invalidate();
  EXPECT_EQ(disk.size(), 100000u);
  EXPECT_EQ(disk.view(250000, 100), nullptr);
  char out[100];
  EXPECT_FALSE(disk.read(250000, 100, out));
  // The last 100 bytes of the shortened file, ending exactly at 100000, must still be readable.
  ASSERT_TRUE(disk.read(99900, 100, out));
  EXPECT_EQ(std::string(out, 100), bytes.substr(99900, 100));
  std::filesystem::remove(p);
}

}  // namespace
}  // namespace tabula::table
