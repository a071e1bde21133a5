// Scoped changes (REPLACE, DELETE, RECALL over a scope) write their records
// in runs of contiguous records: a process killed after any run, or at any
// write of the table, its journal or its index (also one cut off in the
// middle), leaves every record either as it was or as the change made it,
// the changed ones in record order up to a run's end, and every tag
// agreeing with the rows once the table is opened again.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "table_test_support.h"
#include "tabula/core/environment.h"
#include "tabula/expr/expression.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace cdxtest;
using tabula::table::Scope;
using tabula::table::WorkAreaSet;
using tabula::table::TEST_setWriteHook;

// Records of 29 bytes: a run holds 2,259 of them, so 8,000 rows make four runs.
constexpr int kRows = 8000;


class BulkWriteKill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerCompoundIndex(); }

  // ID N(6), NAME C(12), AMOUNT N(10, 2); tags on the names, the amounts and
  // the rows not deleted; every third row deleted. `pad` adds that many
  // C(254) fields, so that a run holds fewer records.
  // Made once for each shape and copied for each run.
  std::string makeTable(int rows = kRows, int pad = 0) {
    const std::string p = m_dir.file("b.dbf");
    const std::string seed = m_seeds.file("s" + std::to_string(rows) + "_" + std::to_string(pad) + ".dbf");
    const auto cdx = [](const std::string& dbf) { return fs::path(dbf).replace_extension(".cdx"); };
    if (!fs::exists(seed)) {
      tabula::table::FieldList pads;
      for (int i = 0; i < pad; ++i) pads.push_back(makeField("PAD" + std::to_string(i), FieldType::Character, 254));
      makeBulkTable(seed, rows, pads);
    }
    emptyDirectoryOf(p);
    fs::copy_file(seed, p);
    fs::copy_file(cdx(seed), cdx(p));
    return p;
  }

  // Runs `op` (a scoped change compiled in the table's work area) in a child
  // killed after run `run` was written; true when it died there.
  bool runKilledAfter(const std::string& path, int run, const std::function<Status(Table&, WorkAreaSet&)>& op) {
    pid_t pid = fork();
    if (pid == 0) {
      tabula::Environment::current().deleted = false;  // SET DELETED OFF: every row is visited
      WorkAreaSet areas;
      if (!areas.use(path, "B", OpenOptions{.exclusive = true})) _exit(2);
      Table& t = *areas.table();
      int written = 0;
      t.TEST_onRunWritten([&](RecordNumber, RecordNumber) {
        if (++written == run) ::kill(::getpid(), SIGKILL);
      });
      Status s = op(t, areas);
      _exit(s ? 0 : 3);
    }
    return childWasKilled(pid);
  }

  // Runs `op` in a child killed just before write `step` of the table, its
  // journal or its index. With `cut` only the writes a kill can cut off
  // count, and the child writes their first part itself before it dies: up
  // to the first 4 KB page boundary they cross, and in a write of several
  // records of the table up to the middle of the NAME field of the record
  // in the middle of it. True when it died there; false when the operation
  // finished first.
  bool runKilledAtWrite(const std::string& path, int step, bool cut, bool shared,
                        const std::function<Status(Table&, WorkAreaSet&)>& op) {
    pid_t pid = fork();
    if (pid == 0) {
      tabula::Environment::current().deleted = false;
      WorkAreaSet areas;
      if (!areas.use(path, "B", OpenOptions{.exclusive = !shared})) _exit(2);
      int writes = 0;
      const std::uint64_t header = static_cast<std::uint64_t>(areas.table()->headerLength());
      const std::uint64_t length = static_cast<std::uint64_t>(areas.table()->recordLength());
      TEST_setWriteHook([&](const std::string& file, std::uint64_t offset, const char* data, std::size_t size) {
        std::uint64_t end = (offset / 4096 + 1) * 4096;
        if (file == path && size > length && offset >= header) {
          const std::uint64_t middle = (offset + size / 2 - header) / length;
          end = std::max(offset + 1, header + middle * length + 12);
        }
        if (cut && offset + size <= end) return Status::ok();
        if (++writes < step) return Status::ok();
        if (cut) {
          const int fd = ::open(file.c_str(), O_WRONLY);
          if (fd < 0 || ::pwrite(fd, data, end - offset, static_cast<off_t>(offset)) < 0) _exit(4);
        }
        ::kill(::getpid(), SIGKILL);
        return Status::ok();
      });
      Status s = op(*areas.table(), areas);
      _exit(s ? 0 : 3);
    }
    return childWasKilled(pid);
  }

  TempDir m_dir{"qm_bulk_kill_"};
  TempDir m_seeds{"qm_bulk_seed_"};
};

struct Change {
  const char* name;
  const char* forCondition;   // "" for every row
  const char* newName;        // NAME WITH this, or nullptr
  int deleted;                // -1: flags untouched; 0: RECALL; 1: DELETE
  // Whether record `id` is one the change makes different.
  std::function<bool(int id)> touches;
};

const std::vector<Change>& changes() {
  static const std::vector<Change> list = {
      {"replace all", "", "UPPER(TRIM(name)) + \"x\"", -1, [](int) { return true; }},
      {"replace for", "id % 2 = 0", "\"even\"", -1, [](int id) { return id % 2 == 0; }},
      {"delete all", "", nullptr, 1, [](int id) { return id % 3 != 0; }},
      {"recall all", "", nullptr, 0, [](int id) { return id % 3 == 0; }},
  };
  return list;
}

// The change as the language runs it: compiled in the table's work area.
Status runChange(const Change& c, Table& t, WorkAreaSet& areas) {
  auto ctx = areas.context();
  std::optional<tabula::expr::CompiledExpression> cond;
  if (*c.forCondition) {
    auto e = tabula::expr::compileExpression(c.forCondition, ctx);
    if (!e) return e.status();
    cond = std::move(*e);
  }
  Scope scope{Scope::Kind::All, 0, cond ? &*cond : nullptr, nullptr};
  if (c.newName) {
    auto value = tabula::expr::compileExpression(c.newName, ctx);
    if (!value) return value.status();
    return t.replaceRows(scope, ctx, t.fieldIndex("NAME"), *value).status();
  }
  return c.deleted ? t.deleteRows(scope, ctx).status() : t.recallRows(scope, ctx).status();
}

// Opens the table as a killed change left it and checks it: sound, every
// record old or new (the new ones first, in record order), every tag equal
// to the keys of the rows. `finished`: the change ran to its end. Returns
// the number of records found changed.
int checkLeftOver(const std::string& p, const Change& c, int rows, bool finished, const std::string& what) {
  auto opened = Table::open(p, OpenOptions{.exclusive = true});
  EXPECT_TRUE(opened.isOk()) << what << ": " << opened.status().message();
  if (!opened) return -1;
  Table& t = **opened;
  EXPECT_TRUE(t.damage().empty()) << what;
  EXPECT_TRUE(t.indexProblem().empty()) << what << ": " << t.indexProblem();
  EXPECT_FALSE(fs::exists(Table::bulkWriteJournal(p))) << what << ": the journal stays";
  EXPECT_EQ(t.recordCount(), static_cast<std::uint32_t>(rows)) << what;
  bool oldSeen = false;
  int changed = 0;
  for (RecordNumber r = 1; r <= t.recordCount(); ++r) {
    const int id = static_cast<int>(t.value(r, 0)->num());
    EXPECT_EQ(id, static_cast<int>(r)) << what;
    const std::string name = t.value(r, 1)->text();
    const bool deleted = *t.isDeleted(r);
    bool isNew = false;
    if (c.newName) {
      const std::string fresh = std::string(c.newName).find("even") != std::string::npos
                                    ? "even"
                                    : "N" + std::to_string(100000 - id) + "x";
      const bool isOld = name.rfind(bulkNameOf(id), 0) == 0;
      isNew = c.touches(id) && name.rfind(fresh, 0) == 0;
      EXPECT_TRUE(isOld || isNew) << what << ": record " << r << " holds " << name;
      EXPECT_EQ(deleted, id % 3 == 0) << what;
    } else {
      EXPECT_EQ(name.rfind(bulkNameOf(id), 0), 0u) << what;
      isNew = c.touches(id) && deleted == (c.deleted == 1);
    }
    if (!c.touches(id)) continue;
    if (isNew) {
      EXPECT_FALSE(oldSeen) << what << ": record " << r << " is new after an old one";
      ++changed;
    } else {
      oldSeen = true;
    }
  }
  if (finished) {
    EXPECT_FALSE(oldSeen) << c.name << " done";
  }
  auto* ci = dynamic_cast<CompoundIndex*>(t.structuralIndex());
  EXPECT_NE(ci, nullptr) << what;
  if (!ci) return changed;
  EXPECT_TRUE(ci->check().sound()) << what;
  std::vector<std::string> damage = ci->verifyEntries();
  EXPECT_TRUE(damage.empty()) << what << ": " << (damage.empty() ? "" : damage.front());
  return changed;
}

TEST_F(BulkWriteKill, AKillAfterAnyRunLeavesOldOrNewRowsAndTheIndexAgreeing) {
  for (const Change& c : changes()) {
    bool reached = true;
    for (int run = 1; reached; ++run) {
      const std::string what = std::string(c.name) + " killed after run " + std::to_string(run);
      const std::string p = makeTable();
      reached = runKilledAfter(p, run, [&](Table& t, WorkAreaSet& areas) { return runChange(c, t, areas); });
      const int changed = checkLeftOver(p, c, kRows, !reached, what);
      // A run written is the file's: a kill after it keeps it.
      if (reached) EXPECT_GT(changed, 0) << what;
      ASSERT_LT(run, 10) << c.name << " never finished";
    }
  }
}

// Rows of 2,061 bytes: 31 to a run, so 70 rows make three runs.
constexpr int kWideRows = 70;
constexpr int kPad = 8;

// Shared, the same (the runs are written under the stretch's locks), for a
// change that passes records over and one of flags.
TEST_F(BulkWriteKill, AKillAtAnyWriteLeavesOldOrNewRowsAndTheIndexAgreeing) {
  for (const Change& c : changes())
    for (const bool shared : {false, true})
    for (const bool cut : {false, true}) {
      if (shared && c.newName == nullptr && c.deleted == 1) continue;
      if (shared && c.newName != nullptr && *c.forCondition == '\0') continue;
      bool reached = true;
      int step = 1;
      for (; reached; ++step) {
        const std::string what = std::string(c.name) + (shared ? ", shared," : "") +
                                 (cut ? " cut off at write " : " killed at write ") + std::to_string(step);
        const std::string p = makeTable(kWideRows, kPad);
        reached = runKilledAtWrite(p, step, cut, shared,
                                   [&](Table& t, WorkAreaSet& areas) { return runChange(c, t, areas); });
        checkLeftOver(p, c, kWideRows, !reached, what);
        if (HasFailure()) return;
        ASSERT_LT(step, 3000) << c.name << " never finished";
      }
      // Every run's write crosses pages: the cut writes were met.
      EXPECT_GT(step, cut ? 3 : 20) << c.name;
    }
}

}  // namespace

namespace {

// A killed change's journal that could not be mended at once (another user
// had the table open) must never put its old bytes back over a record
// changed since: by a later session of ours that opened the table while a
// reader held it, or by another program that knows nothing of journals.
TEST_F(BulkWriteKill, AStaleJournalNeverPutsOldBytesOverLaterChanges) {
  const Change& c = changes().front();  // replace all
  for (const bool otherProgram : {false, true}) {
    const std::string what = otherProgram ? "changed by another program" : "changed in a later session";
    const std::string p = makeTable();
    // Killed just before the first run reaches the table: the journal holds it.
    pid_t pid = fork();
    if (pid == 0) {
      tabula::Environment::current().deleted = false;
      WorkAreaSet areas;
      if (!areas.use(p, "B", OpenOptions{.exclusive = true})) _exit(2);
      const std::uint64_t length = static_cast<std::uint64_t>(areas.table()->recordLength());
      TEST_setWriteHook([&](const std::string& file, std::uint64_t, const char*, std::size_t size) {
        if (file == p && size > length) ::kill(::getpid(), SIGKILL);
        return Status::ok();
      });
      _exit(runChange(c, *areas.table(), areas) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << what;
    ASSERT_GT(fs::file_size(Table::bulkWriteJournal(p)), 64u) << what << ": the journal holds the run";

    if (otherProgram) {
      // Record 1's NAME (after the flag and ID N(6)) written in place.
      const int fd = ::open(p.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      auto peek = Table::open(p, OpenOptions{.readOnly = true});
      ASSERT_TRUE(peek.isOk());
      const off_t at = static_cast<off_t>((*peek)->headerLength()) + 1 + 6;
      peek->reset();
      ASSERT_EQ(::pwrite(fd, "later       ", 12, at), 12);
      ::close(fd);
    } else {
      // A reader holds the table open while a later session changes record 1.
      int ready[2], done[2];
      ASSERT_EQ(::pipe(ready), 0);
      ASSERT_EQ(::pipe(done), 0);
      pid_t reader = fork();
      if (reader == 0) {
        auto t = Table::open(p, OpenOptions{.readOnly = true});
        char b = t ? 'y' : 'n';
        if (::write(ready[1], &b, 1) != 1) _exit(2);
        if (::read(done[0], &b, 1) != 1) _exit(2);
        _exit(0);
      }
      char b = 0;
      ASSERT_EQ(::read(ready[0], &b, 1), 1);
      ASSERT_EQ(b, 'y');
      {
        auto t = Table::open(p, OpenOptions{});
        ASSERT_TRUE(t.isOk()) << t.status().message();
        ASSERT_TRUE((*t)->replaceFields(1, {{(*t)->fieldIndex("NAME"), Value::character("later")}}));
        ASSERT_TRUE((*t)->close());
      }
      ASSERT_EQ(::write(done[1], "x", 1), 1);
      waitpid(reader, &status, 0);
      for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    }

    auto t = Table::open(p, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t.isOk()) << what << ": " << t.status().message();
    EXPECT_EQ((*t)->value(1, 1)->text(), "later       ") << what;
    EXPECT_TRUE((*t)->indexProblem().empty()) << what;
    auto* ci = dynamic_cast<CompoundIndex*>((*t)->structuralIndex());
    ASSERT_NE(ci, nullptr);
    std::vector<std::string> damage = ci->verifyEntries();
    EXPECT_TRUE(damage.empty()) << what << ": " << (damage.empty() ? "" : damage.front());
  }
}

}  // namespace
