// Bulk changes (REPLACE, DELETE, RECALL over a scope) of a table open shared
// while another process has it open too: the records go out in runs, a few
// writes for thousands of rows, under locks taken once for a stretch; every
// tag keeps agreeing with the rows. A record another user holds locked keeps
// its holder's bytes: the change waits for it as a single change does, and
// fails there when it stays locked, the records before it changed and none
// after.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "table_test_support.h"
#include "tabula/core/environment.h"
#include "tabula/expr/expression.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace cdxtest;
using tabula::table::Scope;
using tabula::table::WorkAreaSet;

// Records of 39 bytes: a run holds 1,680 of them, so 6,000 rows make four runs.
constexpr int kRows = 6000;

// A name as NAME holds it.
std::string stored(const std::string& name) { return (name + std::string(12, ' ')).substr(0, 12); }

// A pipe a child and its parent pass one byte at a time through.
struct Signal {
  int fd[2] = {-1, -1};
  Signal() { EXPECT_EQ(::pipe(fd), 0); }
  ~Signal() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  void send() const { EXPECT_EQ(::write(fd[1], "x", 1), 1); }
  bool wait() const {
    char c;
    return ::read(fd[0], &c, 1) == 1;
  }
};

class SharedBulk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerCompoundIndex(); }
  // SET DELETED OFF: the changes visit every row.
  void SetUp() override { tabula::Environment::current().deleted = false; }
  void TearDown() override {
    tabula::table::TEST_setWriteHook({});
    tabula::Environment::current().deleted = m_deleted;
  }

  // ID N(6), NAME C(12), AMOUNT N(10, 2), NOTE C(10) (in no tag); tags on
  // the names, the amounts and the ids of rows not deleted; every third row
  // deleted.
  std::string makeTable() {
    const std::string p = m_dir.file("s.dbf");
    emptyDirectoryOf(p);
    makeBulkTable(p, kRows, {makeField("NOTE", FieldType::Character, 10)}, {Value::character("note")});
    return p;
  }

  // A child that opens the table shared and runs `work` (given the table
  // and the signals: `toParent` it sends on, `fromParent` it waits on),
  // then keeps the table open until the parent says it may go.
  pid_t startOther(const std::string& path, const std::function<void(Table&)>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      auto t = Table::open(path, OpenOptions{});
      if (!t) _exit(2);
      work(**t);
      m_toParent.send();
      m_fromParent.wait();
      (void)(*t)->close();
      _exit(0);
    }
    return pid;
  }
  void endOther(pid_t pid) {
    m_fromParent.send();
    expectChildSucceeded(pid);
  }

  // Runs `statement` (REPLACE when `value` is given, DELETE or RECALL) over
  // the table open shared in this process.
  Status run(WorkAreaSet& areas, const char* forCondition, const char* value, bool deleted) {
    Table& t = *areas.table();
    auto ctx = areas.context();
    std::optional<tabula::expr::CompiledExpression> cond;
    if (*forCondition) {
      auto e = tabula::expr::compileExpression(forCondition, ctx);
      if (!e) return e.status();
      cond = std::move(*e);
    }
    Scope scope{Scope::Kind::All, 0, cond ? &*cond : nullptr, nullptr};
    if (value) {
      auto v = tabula::expr::compileExpression(value, ctx);
      if (!v) return v.status();
      return t.replaceRows(scope, ctx, t.fieldIndex("NAME"), *v).status();
    }
    return deleted ? t.deleteRows(scope, ctx).status() : t.recallRows(scope, ctx).status();
  }

  void expectTagsAgree(const std::string& path, const std::string& what) {
    auto t = Table::open(path, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t.isOk()) << what << ": " << t.status().message();
    auto* ci = dynamic_cast<CompoundIndex*>((*t)->structuralIndex());
    ASSERT_NE(ci, nullptr) << what;
    EXPECT_TRUE(ci->check().sound()) << what;
    const std::vector<std::string> damage = ci->verifyEntries();
    EXPECT_TRUE(damage.empty()) << what << ": " << damage.front();
    EXPECT_FALSE(fs::exists(Table::bulkWriteJournal(path))) << what;
  }

  const bool m_deleted = tabula::Environment::current().deleted;
  TempDir m_dir{"qm_shared_bulk_"};
  Signal m_toParent;
  Signal m_fromParent;
};

TEST_F(SharedBulk, ChangesWriteRunsAndKeepEveryTagRight) {
  struct Case {
    const char* what;
    const char* forCondition;
    const char* value;  // REPLACE name WITH this; nullptr: DELETE or RECALL
    bool deleted;
    std::function<std::string(int id)> name;    // expected afterwards
    std::function<bool(int id)> deletedAfter;   // expected afterwards
  };
  const std::vector<Case> cases = {
      {"replace all", "", "UPPER(TRIM(name)) + \"x\"", false,
       [](int id) { return "N" + std::to_string(100000 - id) + "x"; }, [](int id) { return id % 3 == 0; }},
      {"replace for", "id % 2 = 0", "\"even\"", false,
       [](int id) { return id % 2 == 0 ? std::string("even") : bulkNameOf(id); }, [](int id) { return id % 3 == 0; }},
      {"delete all", "", nullptr, true, bulkNameOf, [](int) { return true; }},
      {"recall all", "", nullptr, false, bulkNameOf, [](int) { return false; }},
  };
  for (const Case& c : cases) {
    const std::string p = makeTable();
    const pid_t other = startOther(p, [](Table&) {});
    ASSERT_TRUE(m_toParent.wait());
    int tableWrites = 0;
    {
      WorkAreaSet areas;
      ASSERT_TRUE(areas.use(p, "S", OpenOptions{}));
      tabula::table::TEST_setWriteHook([&](const std::string& file, std::uint64_t, const char*, std::size_t) {
        if (file == p) ++tableWrites;
        return Status::ok();
      });
      Status s = run(areas, c.forCondition, c.value, c.deleted);
      tabula::table::TEST_setWriteHook({});
      EXPECT_TRUE(s) << c.what << ": " << s.message();
      Table& t = *areas.table();
      for (RecordNumber r = 1; r <= t.recordCount(); ++r) {
        const int id = static_cast<int>(r);
        ASSERT_EQ(t.value(r, 1)->text(), stored(c.name(id))) << c.what << ", " << r;
        ASSERT_EQ(*t.isDeleted(r), c.deletedAfter(id)) << c.what << ", " << r;
      }
    }
    // A handful of runs (each a write of up to 1,680 records), not one
    // write per record.
    EXPECT_LT(tableWrites, 20) << c.what;
    endOther(other);
    expectTagsAgree(p, c.what);
  }
}

// Another user holds record 2001 locked and changes its note (a field in no
// tag) while this process's REPLACE FOR passes over it: its bytes are never
// written back as they were read, whatever run the records around it join.
TEST_F(SharedBulk, ARecordPassedOverKeepsWhatItsHolderWrote) {
  const std::string p = makeTable();
  Signal go, written;
  const pid_t other = startOther(p, [&](Table& t) {
    auto locked = t.lockRecords({2001});
    if (!locked || !*locked) _exit(5);
    m_toParent.send();
    // The note is written straight into the record, the moment the parent
    // is about to write the records next to it.
    if (!go.wait()) _exit(6);
    const int fd = ::open(p.c_str(), O_WRONLY);
    const std::uint64_t at = std::uint64_t(t.headerLength()) + std::uint64_t(2000) * t.recordLength() + 29;
    if (fd < 0 || ::pwrite(fd, "holder's  ", 10, static_cast<off_t>(at)) != 10) _exit(7);
    ::close(fd);
    written.send();
  });
  ASSERT_TRUE(m_toParent.wait());  // locked
  {
    WorkAreaSet areas;
    ASSERT_TRUE(areas.use(p, "S", OpenOptions{}));
    bool first = true;
    const std::uint64_t next = std::uint64_t(areas.table()->headerLength()) + 2001ull * areas.table()->recordLength();
    tabula::table::TEST_setWriteHook([&](const std::string& file, std::uint64_t offset, const char*, std::size_t size) {
      if (first && file == p && offset <= next && next < offset + size) {
        first = false;
        go.send();
        written.wait();
      }
      return Status::ok();
    });
    Status s = run(areas, "id % 2 = 0", "\"even\"", false);
    tabula::table::TEST_setWriteHook({});
    EXPECT_TRUE(s) << s.message();
    Table& t = *areas.table();
    EXPECT_EQ(t.value(2001, 3)->text(), "holder's  ");
    EXPECT_EQ(t.value(2001, 1)->text(), stored(bulkNameOf(2001)));
    EXPECT_EQ(t.value(2000, 1)->text(), "even        ");
    EXPECT_EQ(t.value(2002, 1)->text(), "even        ");
    EXPECT_EQ(t.value(2003, 3)->text(), "note      ");
  }
  ASSERT_TRUE(m_toParent.wait());
  endOther(other);
  expectTagsAgree(p, "passed over");
}

// A record another user holds: released soon, the change waits for it and
// goes on; kept locked, the change fails there after the wait a single
// change makes, the records before it changed and none after it.
TEST_F(SharedBulk, ALockedRecordIsWaitedForOrStopsTheChangeThere) {
  for (const bool released : {true, false}) {
    const std::string what = released ? "released" : "kept";
    const std::string p = makeTable();
    const pid_t other = startOther(p, [&](Table& t) {
      auto locked = t.lockRecords({3000});
      if (!locked || !*locked) _exit(5);
      m_toParent.send();
      if (released) {
        ::usleep(300 * 1000);
        t.unlockRecord(3000);
      }
    });
    ASSERT_TRUE(m_toParent.wait());  // locked
    WorkAreaSet areas;
    ASSERT_TRUE(areas.use(p, "S", OpenOptions{}));
    const auto start = std::chrono::steady_clock::now();
    Status s = run(areas, "", "\"all\"", false);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Table& t = *areas.table();
    if (released) {
      EXPECT_TRUE(s) << s.message();
      EXPECT_GT(waited, 0.2);
      for (RecordNumber r = 1; r <= t.recordCount(); ++r) ASSERT_EQ(t.value(r, 1)->text(), "all         ") << r;
    } else {
      EXPECT_EQ(s.message(), "Record 3000 is locked by another user.");
      for (RecordNumber r = 1; r <= t.recordCount(); ++r)
        ASSERT_EQ(t.value(r, 1)->text(), stored(r < 3000 ? std::string("all") : bulkNameOf(static_cast<int>(r))))
            << r;
    }
    ASSERT_TRUE(areas.closeAll());
    ASSERT_TRUE(m_toParent.wait());
    endOther(other);
    expectTagsAgree(p, what);
  }
}

}  // namespace
