// Taking back appended rows: a failed append leaves the table as it was,
// with the file cut, the header count rewritten and the index told.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "table_test_support.h"

namespace tabula::table {
namespace {
using namespace testing;

// An index that keeps the set of record numbers it has entries for.
class EntrySet final : public StructuralIndex {
 public:
  // The set belongs to the test and is held by reference, so it must outlive the index. This lets
  // the test look at the entries while the table owns the index object.
  explicit EntrySet(std::set<RecordNumber>& entries) : m_entries(entries) {}
  const std::string& path() const override { return m_path; }
  std::vector<TagInfo> tags() const override { return {}; }
  Result<IndexOrder*> order(std::string_view) override {
    return Status::error(ErrorCode::NotFound, "No tags.");
  }
  Status onAppend(RecordNumber rec, std::string_view) override {
    m_entries.insert(rec);
    return Status::ok();
  }
  Status onReplace(RecordNumber, std::string_view, std::string_view) override { return Status::ok(); }
  Status onDeleteFlag(RecordNumber, bool) override { return Status::ok(); }
  Status onZap() override {
    m_entries.clear();
    return Status::ok();
  }
  // Entries leave the set only here and in onZap. The vector is indexed by old record number minus
  // one, and 0 marks a record that is gone; numbers past its end are dropped as well. With entries
  // {1, 2, 3} and oldToNew {1, 0, 2}, record 2 goes and record 3 becomes 2, leaving {1, 2}.
  Status onPack(const std::vector<RecordNumber>& oldToNew) override {
    std::set<RecordNumber> next;
    for (RecordNumber r : m_entries)
      if (r <= oldToNew.size() && oldToNew[r - 1]) next.insert(oldToNew[r - 1]);
    m_entries = next;
    return Status::ok();
  }
  Status onStructureChange() override { return Status::ok(); }
  Status flush() override { return Status::ok(); }
  Status close() override { return Status::ok(); }

 private:
  std::set<RecordNumber>& m_entries;
  std::string m_path = "entries";
};

FieldList fields() {
  return {makeField("ID", FieldType::Numeric, 8), makeField("NAME", FieldType::Character, 40)};
}

std::vector<Value> row(int i) { return {Value::number(i), Value::character("row " + std::to_string(i))}; }

class TakeBack : public ScratchDir {
 protected:
  std::string makeTable(int rows) {
    auto t = Table::create(path("t.dbf"), fields());
    EXPECT_TRUE(t);
    for (int i = 1; i <= rows; ++i) EXPECT_TRUE((*t)->appendRow(row(i)));
    EXPECT_TRUE((*t)->close());
    return path("t.dbf");
  }
  // The header, the records and the single end-of-file byte of a DBF file. Widening before the
  // multiplication keeps the product from overflowing in a narrower type.
  static std::uint64_t expectedSize(const Table& t, RecordNumber count) {
    return std::uint64_t(t.headerLength()) + std::uint64_t(count) * t.recordLength() + 1;
  }
};

// Rows still gathered in memory and rows already written are both taken back.
TEST_F(TakeBack, RowsAppendedSinceTheMarkGoAndTheFileIsWhole) {
  for (int added : {3, 20000}) {
    std::string p = makeTable(5);
    auto t = Table::open(p, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t);
    // The five rows were written before the index is attached, so no onAppend tells it of them and
    // the set has to start with them.
    std::set<RecordNumber> entries{1, 2, 3, 4, 5};
    ASSERT_TRUE((*t)->attachStructuralIndex(std::make_unique<EntrySet>(entries)));
    RecordNumber mark = (*t)->recordCount();
    for (int i = 0; i < added; ++i) ASSERT_TRUE((*t)->appendRow(row(100 + i)));
    // Leaves the current record on a row that is about to go; afterwards the table must stand at
    // end of file, not on a record number that no longer exists.
    ASSERT_TRUE((*t)->goBottom());
    ASSERT_TRUE((*t)->truncateRecords(mark)) << added;
    EXPECT_EQ((*t)->recordCount(), 5u);
    EXPECT_TRUE((*t)->eof());
    EXPECT_EQ(entries, (std::set<RecordNumber>{1, 2, 3, 4, 5}));
    // Appends go on after the kept rows.
    auto next = (*t)->appendRow(row(6));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 6u);
    (void)(*t)->detachStructuralIndex();
    ASSERT_TRUE((*t)->close());
    auto again = Table::open(p);
    ASSERT_TRUE(again);
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE((*again)->damage().empty()) << (*again)->damage().front();
    EXPECT_EQ((*again)->recordCount(), 6u);
    EXPECT_EQ(std::filesystem::file_size(p), expectedSize(**again, 6));
    // Character values come back padded to the field's 40 places, hence the comparison of the
    // first five only.
    EXPECT_EQ((*again)->value(6, 1)->text().substr(0, 5), "row 6");
    ASSERT_TRUE((*again)->close());
    std::filesystem::remove(p);
  }
}

TEST_F(TakeBack, CursorRowsAreTakenBack) {
  auto c = Table::cursor(fields());
  ASSERT_TRUE(c);
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE((*c)->appendRow(row(i)));
  ASSERT_TRUE((*c)->truncateRecords(4));
  EXPECT_EQ((*c)->recordCount(), 4u);
  EXPECT_EQ(*(*c)->visibleCount(), 4u);
  ASSERT_TRUE((*c)->appendRow(row(50)));
  // The new row takes number 5, straight after the four kept ones, not 11.
  EXPECT_EQ((*c)->value(5, 0)->num(), 50);
}

TEST_F(TakeBack, RefusedWhereItWouldLoseOthersRows) {
  std::string p = makeTable(5);
  auto shared = Table::open(p);
  ASSERT_TRUE(shared);
  Status s = (*shared)->truncateRecords(3);
  EXPECT_EQ(s.message(), "The table must be open exclusively.");
  EXPECT_EQ((*shared)->recordCount(), 5u);
  ASSERT_TRUE((*shared)->close());

  auto t = Table::open(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  // The mark may equal the record count but not pass it: with five rows, 6 is refused, while 5
  // succeeds and changes nothing.
  EXPECT_EQ((*t)->truncateRecords(6).message(), "Record 6 is out of range.");
  EXPECT_TRUE((*t)->truncateRecords(5));
  EXPECT_EQ((*t)->recordCount(), 5u);
}

// A disk that fills up during an append (the file-size limit stands in for
// it): the batch that failed never counts, the rows before it are taken back,
// and the table opens sound with the old rows.
TEST_F(TakeBack, AppendThatFillsTheDiskLeavesTheOldTable) {
  std::string p = makeTable(100);
  std::uint64_t before = std::filesystem::file_size(p);
  // The limit is set in a child process because its hard value is lowered too, which an
  // unprivileged process cannot undo. The child reports through exit codes, one for each step,
  // since a failed test macro there would not reach the parent. It leaves by _exit so that the
  // parent's exit handlers and buffered output are not run twice.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process; when it is ignored, the write past the limit fails
    // with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    auto t = Table::open(p, OpenOptions{.exclusive = true});
    if (!t) ::_exit(2);
    std::set<RecordNumber> entries;
    for (RecordNumber r = 1; r <= 100; ++r) entries.insert(r);
    (void)(*t)->attachStructuralIndex(std::make_unique<EntrySet>(entries));
    rlimit limit{before + 600000, before + 600000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    RecordNumber mark = (*t)->recordCount();
    Status failure;
    // A default Status counts as success, so the loop runs until an append replaces it with an
    // error. 100000 rows of at least 48 bytes come to 4.8 million, far beyond the 600000 bytes
    // allowed.
    for (int i = 0; i < 100000 && failure; ++i) {
      auto r = (*t)->appendRow(row(1000 + i));
      if (!r) failure = r.status();
    }
    // Rows may still be waiting in memory when the loop ends, so the error may show only at the
    // flush.
    if (failure) failure = (*t)->flush();
    if (failure) ::_exit(4);  // the limit never hit
    if ((*t)->recordCount() <= mark) ::_exit(5);  // earlier batches were written
    if (!(*t)->truncateRecords(mark)) ::_exit(6);
    // Record numbers start at 1, so 100 different entries with 100 as the greatest can only be 1
    // to 100.
    if (entries.size() != 100 || *entries.rbegin() != 100) ::_exit(7);
    (void)(*t)->detachStructuralIndex();
    if (!(*t)->close()) ::_exit(8);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::filesystem::file_size(p), before);
  auto t = Table::open(p);
  ASSERT_TRUE(t);
  EXPECT_TRUE((*t)->damage().empty()) << (*t)->damage().front();
  EXPECT_EQ((*t)->recordCount(), 100u);
  EXPECT_EQ((*t)->value(100, 0)->num(), 100);
}

// Rows still gathered in memory that the disk has no room for: the flush or
// the close that meets the failure reports it, with an index attached too.
TEST_F(TakeBack, FlushOrCloseThatCannotWriteTheRowsSaysSo) {
  for (bool viaClose : {false, true}) {
    std::string p = makeTable(10);
    std::uint64_t before = std::filesystem::file_size(p);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      auto t = Table::open(p, OpenOptions{.exclusive = true});
      if (!t) ::_exit(2);
      std::set<RecordNumber> entries;
      (void)(*t)->attachStructuralIndex(std::make_unique<EntrySet>(entries));
      rlimit limit{before + 200, before + 200};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
      for (int i = 0; i < 50; ++i)
        if (!(*t)->appendRow(row(100 + i))) ::_exit(4);  // gathered, not yet written
      Status s = viaClose ? (*t)->close() : (*t)->flush();
      ::_exit(s ? 9 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (viaClose ? "close" : "flush");
    auto t = Table::open(p);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)->recordCount(), 10u);
    ASSERT_TRUE((*t)->close());
    std::filesystem::remove(p);
  }
}

}  // namespace
}  // namespace tabula::table
