// Several processes using one table shared at once: appends and key
// replacements in two and four processes leave every tag's entries equal to
// the rows, and walks in key order beside a writer never meet a change of
// the index half made.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "table_test_support.h"

namespace {

using namespace cdxtest;

// Small pauses now and then, so that the processes interleave differently
// in every run.
void jitter(std::mt19937& rng) {
  const unsigned r = rng() % 64;
  if (r == 0) ::usleep(200 + rng() % 800);
  else if (r < 8) ::usleep(rng() % 50);
}

class SharedWriters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerCompoundIndex(); }

  // ID N(8), WHO N(2), NAME C(16): tags on the name, on the writer and the
  // id (a compound key), and on the id of live rows only (a FOR).
  std::string makeTable() {
    const std::string p = m_dir.file("shared.dbf");
    auto t = Table::create(p, {makeField("ID", FieldType::Numeric, 8), makeField("WHO", FieldType::Numeric, 2),
                               makeField("NAME", FieldType::Character, 16)});
    EXPECT_TRUE(t.isOk()) << t.status().message();
    for (int i = 1; i <= 5; ++i) {
      auto r = (*t)->appendBlank();
      EXPECT_TRUE(r.isOk());
      EXPECT_TRUE((*t)->replaceFields(*r, {{0, Value::number(i)}, {2, Value::character("seed " + std::to_string(i))}}));
    }
    EXPECT_TRUE(indexOn(**t, {"NAME", "NAME", "", false, false, false}));
    EXPECT_TRUE(indexOn(**t, {"WHOID", "STR(WHO, 2) + STR(ID, 8)", "", false, false, false}));
    EXPECT_TRUE(indexOn(**t, {"LIVE", "ID", ".NOT. DELETED()", true, false, false}));
    EXPECT_TRUE((*t)->close());
    return p;
  }

  // Runs `body` in a child process; its failure text goes to a file beside
  // the table and the exit code says whether there was one.
  pid_t spawn(int who, const std::function<std::string(int)>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::string failure = body(who);
      if (!failure.empty()) {
        std::ofstream(m_dir.file("failure" + std::to_string(who) + ".txt")) << failure;
        _exit(1);
      }
      _exit(0);
    }
    return pid;
  }

  void waitAll(const std::vector<pid_t>& pids) {
    for (std::size_t i = 0; i < pids.size(); ++i) {
      int status = 0;
      ::waitpid(pids[i], &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << "process " << i << " ended by a signal";
      EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << i << ": " << readFile(m_dir.file("failure" + std::to_string(i) + ".txt"));
    }
  }

  // Appends `rows` rows as writer `who`, names them, and now and then gives
  // one of its earlier rows a new name or flags it as deleted.
  static std::string write(const std::string& path, int who, int rows) {
    // Later writers open the table while the first ones are at work.
    ::usleep(static_cast<useconds_t>(who) * 40000);
    auto opened = Table::open(path, OpenOptions{});
    if (!opened) return "open: " + opened.status().message();
    Table& t = **opened;
    if (!t.structuralIndex()) return "opened without its index: " + t.indexProblem();
    std::mt19937 rng(static_cast<unsigned>(::getpid()) * 7919u + static_cast<unsigned>(who));
    std::vector<RecordNumber> mine;
    for (int i = 1; i <= rows; ++i) {
      auto r = t.appendBlank();
      if (!r) return "append: " + r.status().message();
      jitter(rng);
      const std::string name = std::to_string(rng() % 100000) + "-" + std::to_string(who);
      if (Status s = t.replaceFields(*r, {{0, Value::number(who * 100000 + i)},
                                          {1, Value::number(who)},
                                          {2, Value::character(name)}});
          !s)
        return "replace: " + s.message();
      mine.push_back(*r);
      if (i % 5 == 0) {
        const RecordNumber old = mine[rng() % mine.size()];
        if (Status s = t.replace(old, 2, Value::character("re" + std::to_string(rng() % 100000))); !s)
          return "rename: " + s.message();
      }
      if (i % 11 == 0) {
        if (Status s = t.setDeleted(mine[rng() % mine.size()], true); !s) return "delete: " + s.message();
      }
      if (!t.indexProblem().empty()) return "index: " + t.indexProblem();
    }
    if (Status s = t.close(); !s) return "close: " + s.message();
    return {};
  }

  // The table as the next user sees it: every row there, every tag sound
  // and holding exactly the rows' keys.
  void expectSound(const std::string& path, RecordNumber rows) {
    auto t = Table::open(path, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    EXPECT_EQ((*t)->recordCount(), rows);
    auto* ci = dynamic_cast<CompoundIndex*>((*t)->structuralIndex());
    ASSERT_NE(ci, nullptr) << (*t)->indexProblem();
    CheckReport report = ci->check();
    EXPECT_TRUE(report.sound()) << report.damage.front();
    const std::vector<std::string> damage = ci->verifyEntries();
    EXPECT_TRUE(damage.empty()) << damage.front();
    EXPECT_TRUE(ci->problems().empty()) << ci->problems().front();
  }

  void runWriters(int processes, int rows) {
    const std::string path = makeTable();
    std::vector<pid_t> pids;
    for (int who = 0; who < processes; ++who)
      pids.push_back(spawn(who, [&](int w) { return write(path, w, rows); }));
    waitAll(pids);
    expectSound(path, 5 + static_cast<RecordNumber>(processes * rows));
  }

  TempDir m_dir{"qm_shared_"};
};

TEST_F(SharedWriters, TwoProcessesAppendingAndReplacingKeepEveryTagRight) { runWriters(2, 3000); }

TEST_F(SharedWriters, FourProcessesAppendingAndReplacingKeepEveryTagRight) { runWriters(4, 1500); }

TEST_F(SharedWriters, AWalkInKeyOrderBesideAWriterNeverMeetsAHalfMadeChange) {
  const std::string path = makeTable();
  constexpr int kRows = 3000;
  std::vector<pid_t> pids;
  const std::string done = m_dir.file("done");
  pids.push_back(spawn(0, [&](int w) {
    std::string failure = write(path, w, kRows);
    std::ofstream{done};
    return failure;
  }));
  pids.push_back(spawn(1, [&](int) -> std::string {
    auto opened = Table::open(path, OpenOptions{});
    if (!opened) return "open: " + opened.status().message();
    Table& t = **opened;
    if (Status s = t.setOrder("NAME"); !s) return "order: " + s.message();
    const int name = t.fieldIndex("NAME");
    // Walks until the writer is done, and once more after. Rows change
    // under the walk, so their values need not come in order; what the walk
    // must never meet is a page of the index half changed (damage, a step
    // that fails) or, at the end, a row missing.
    for (int walks = 0; walks < 100000; ++walks) {
      const bool last = fs::exists(done);
      if (Status s = t.goTop(); !s) return "top: " + s.message();
      std::uint64_t seen = 0;
      while (!t.eof()) {
        auto v = t.value(t.recno(), name);
        if (!v) return "read: " + v.status().message();
        ++seen;
        if (Status s = t.skip(1); !s) return "skip after " + std::to_string(seen) + ": " + s.message();
      }
      if (!t.indexProblem().empty()) return "index: " + t.indexProblem();
      if (auto* ci = dynamic_cast<CompoundIndex*>(t.structuralIndex()); ci && !ci->problems().empty())
        return "index: " + ci->problems().front();
      if (last) {
        // Deleted rows are passed over.
        std::uint64_t live = 0;
        for (RecordNumber r = 1; r <= t.recordCount(); ++r) {
          auto deleted = t.isDeleted(r);
          if (!deleted) return "read: " + deleted.status().message();
          live += *deleted ? 0 : 1;
        }
        if (t.recordCount() != 5 + kRows || seen != live)
          return "the last walk saw " + std::to_string(seen) + " of " + std::to_string(live) + " rows";
        return {};
      }
    }
    return "the writer did not finish";
  }));
  // And openings of the table meet the index in the middle of changes: each
  // finds the index whole, as it is under its lock.
  pids.push_back(spawn(2, [&](int) -> std::string {
    for (int opens = 0; !fs::exists(done) && opens < 100000; ++opens) {
      auto opened = Table::open(path, OpenOptions{});
      if (!opened) return "open: " + opened.status().message();
      if (!(*opened)->structuralIndex()) return "opened without its index: " + (*opened)->indexProblem();
      auto* ci = dynamic_cast<CompoundIndex*>((*opened)->structuralIndex());
      if (!ci->problems().empty()) return "opened: " + ci->problems().front();
    }
    return {};
  }));
  waitAll(pids);
  expectSound(path, 5 + kRows);
}

}  // namespace
