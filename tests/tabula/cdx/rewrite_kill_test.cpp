// Rewrites killed at every step of their commit: the table, its memo and its
// index that the next opening sees belong to one state (all old or all new),
// no staged or marker file is left, and every tag's entries match the rows.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <set>

#include "table_test_support.h"
#include "tabula/table/file_commit.h"

namespace {

using namespace cdxtest;
using tabula::table::FieldChange;

constexpr int kRows = 60;

std::string noteOf(int id) {
  // Some notes span several memo blocks, so that a memo of another state
  // could not pass for this one.
  return id % 7 == 0 ? std::string(200, static_cast<char>('a' + id % 26)) + std::to_string(id)
                     : "note " + std::to_string(id);
}

class RewriteKill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerCompoundIndex(); }
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qm_kill_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // ID N(6), NAME C(12), NOTE M with three tags (one with FOR); every
  // fifth row flagged as deleted.
  std::string makeTable() {
    const std::string p = (m_dir / m_name).string();
    for (const auto& e : fs::directory_iterator(m_dir)) fs::remove(e.path());
    auto t = Table::create(p, {makeField("ID", FieldType::Numeric, 6), makeField("NAME", FieldType::Character, 12),
                               makeField("NOTE", FieldType::Memo)});
    EXPECT_TRUE(t.isOk()) << t.status().message();
    for (int id = 1; id <= kRows; ++id) {
      auto r = (*t)->appendBlank();
      EXPECT_TRUE(r.isOk());
      // Names run against the record order, so that an index of other rows
      // cannot pass.
      EXPECT_TRUE((*t)->replaceFields(*r, {{0, Value::number(id)},
                                           {1, Value::character("n" + std::to_string(1000 - id))},
                                           {2, Value::character(noteOf(id))}}));
      if (id % 5 == 0) {
        EXPECT_TRUE((*t)->setDeleted(*r, true));
      }
    }
    EXPECT_TRUE(indexOn(**t, {"NAME", "UPPER(NAME)", "", false, false, false}));
    EXPECT_TRUE(indexOn(**t, {"ID", "ID", "", true, false, false}));
    EXPECT_TRUE(indexOn(**t, {"LIVE", "ID", ".NOT. DELETED()", false, false, false}));
    EXPECT_TRUE((*t)->close());
    return p;
  }

  // Files beside the table that no state of it should leave.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(m_dir)) {
      const std::string name = e.path().filename().string();
      if (name.find(".new") != std::string::npos || name.find(".commit") != std::string::npos ||
          name.find(".tmp") != std::string::npos)
        out.push_back(name);
    }
    return out;
  }

  // Runs `op` on the table in a child killed at commit step `step`; true
  // when the child reached that step (and died there).
  bool runKilledAt(const std::string& path, int step, const std::function<Status(Table&)>& op) {
    pid_t pid = fork();
    if (pid == 0) {
      auto t = Table::open(path, OpenOptions{.exclusive = true});
      if (!t) _exit(2);
      tabula::table::commitStepHookForTesting() = [step](int s) {
        if (s == step) ::kill(::getpid(), SIGKILL);
      };
      Status s = op(**t);
      _exit(s ? 0 : 3);
    }
    return childWasKilled(pid);
  }

  // The table as the next user opens it: whole, sound, and its index matching
  // its rows. Returns the IDs of its rows in record order.
  std::vector<int> checkWhole(const std::string& path, const std::string& what) {
    auto t = Table::open(path, OpenOptions{.exclusive = true});
    EXPECT_TRUE(t.isOk()) << what << ": " << t.status().message();
    if (!t) return {};
    Table& table = **t;
    EXPECT_TRUE(leftovers().empty()) << what << ": " << leftovers().front();
    EXPECT_TRUE(table.damage().empty()) << what << ": " << table.damage().front();
    EXPECT_EQ(table.indexProblem(), "") << what;
    std::vector<int> ids;
    const int id = table.fieldIndex("ID");
    const int note = table.fieldIndex("NOTE");
    for (RecordNumber r = 1; r <= table.recordCount(); ++r) {
      auto v = table.value(r, id);
      EXPECT_TRUE(v.isOk()) << what;
      if (!v) continue;
      const int n = static_cast<int>(v->type() == tabula::ValueType::Character ? std::stoi(v->text()) : v->num());
      ids.push_back(n);
      if (note >= 0) {
        auto m = table.value(r, note);
        EXPECT_TRUE(m.isOk() && m->text() == noteOf(n)) << what << ": the memo of record " << r;
      }
    }
    auto* ci = dynamic_cast<CompoundIndex*>(table.structuralIndex());
    EXPECT_NE(ci, nullptr) << what;
    if (ci) {
      EXPECT_TRUE(ci->check().sound()) << what;
      std::vector<std::string> damage = ci->verifyEntries();
      EXPECT_TRUE(damage.empty()) << what << ": " << damage.front();
      EXPECT_EQ(ci->tagCount(), 3u) << what;
    }
    return ids;
  }

  fs::path m_dir;
  std::string m_name = "k.dbf";
};

std::vector<int> allIds() {
  std::vector<int> ids;
  for (int id = 1; id <= kRows; ++id) ids.push_back(id);
  return ids;
}

std::vector<int> packedIds() {
  std::vector<int> ids;
  for (int id = 1; id <= kRows; ++id)
    if (id % 5 != 0) ids.push_back(id);
  return ids;
}

struct Rewrite {
  const char* name;
  std::function<Status(Table&)> op;
  std::vector<int> after;  // the rows of the new state
};

TEST_F(RewriteKill, EveryStepLeavesOneWholeStateOfTableMemoAndIndex) {
  const std::vector<Rewrite> rewrites = {
      {"pack", [](Table& t) { return t.pack().status(); }, packedIds()},
      {"zap", [](Table& t) { return t.zap(); }, {}},
      {"reindex", [](Table& t) { return reindex(t); }, allIds()},
      {"add field", [](Table& t) { return t.addField(makeField("EXTRA", FieldType::Logical)); }, allIds()},
      {"widen a key field",
       [](Table& t) { return t.changeField("NAME", FieldChange{"NAME", FieldType::Character, 20, 0, false}); },
       allIds()},
      {"key field to text",
       [](Table& t) { return t.changeField("ID", FieldChange{"ID", FieldType::Character, 6, 0, false}); },
       allIds()},
  };
  for (const auto& rw : rewrites) {
    bool reached = true;
    for (int step = 0; reached; ++step) {
      const std::string what = std::string(rw.name) + " killed at step " + std::to_string(step);
      const std::string p = makeTable();
      reached = runKilledAt(p, step, rw.op);
      std::vector<int> ids = checkWhole(p, reached ? what : std::string(rw.name) + " done");
      EXPECT_TRUE(ids == allIds() || ids == rw.after) << what << ": " << ids.size() << " rows";
      if (!reached) {
        EXPECT_EQ(ids, rw.after) << rw.name;
      }
      ASSERT_LT(step, 20) << rw.name << " never finished";
    }
  }
}

// A table whose extension is neither lower nor upper case: its staged
// companions are named after its own (Mixed.Fpt) and recovered as well.
TEST_F(RewriteKill, ATableOfMixedCaseExtensionIsRecoveredAtEveryStep) {
  m_name = "Mixed.Dbf";
  bool reached = true;
  for (int step = 0; reached; ++step) {
    const std::string what = "pack killed at step " + std::to_string(step);
    const std::string p = makeTable();
    EXPECT_TRUE(fs::exists(m_dir / "Mixed.Fpt"));
    EXPECT_TRUE(fs::exists(m_dir / "Mixed.Cdx"));
    reached = runKilledAt(p, step, [](Table& t) { return t.pack().status(); });
    std::vector<int> ids = checkWhole(p, reached ? what : std::string("pack done"));
    EXPECT_TRUE(ids == allIds() || ids == packedIds()) << what;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Mixed.Cdx", "Mixed.Dbf", "Mixed.Fpt"})) << what;
    ASSERT_LT(step, 20) << "pack never finished";
  }
}

TEST_F(RewriteKill, ARewriteThatCannotWriteItsFilesLeavesTheOldOnesByteForByte) {
  // A file-size limit makes the staged table, the memo or the index fail
  // part way (the old files: table 1,773 bytes, memo 5,888, index 6,144).
  struct Limited {
    bool structure;
    rlim_t limit;
  };
  for (auto [structure, limit] : {Limited{false, 700}, Limited{false, 2000}, Limited{false, 5500},
                                  Limited{true, 700}, Limited{true, 4000}, Limited{true, 6000}}) {
    {
      const std::string p = makeTable();
      std::vector<std::pair<std::string, std::string>> before;
      for (const auto& e : fs::directory_iterator(m_dir))
        before.emplace_back(e.path().filename().string(), readFile(e.path().string()));
      std::sort(before.begin(), before.end());
      pid_t pid = fork();
      if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        auto t = Table::open(p, OpenOptions{.exclusive = true});
        if (!t) _exit(2);
        rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        Status s = structure ? (*t)->addField(makeField("EXTRA", FieldType::Character, 30)) : (*t)->pack().status();
        _exit(s ? 0 : s.message().empty() ? 4 : 3);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      const std::string what = (structure ? "add field" : "pack") + std::string(" limited to ") + std::to_string(limit);
      ASSERT_TRUE(WIFEXITED(status)) << what;
      EXPECT_EQ(WEXITSTATUS(status), 3) << what << ": the rewrite should fail with a message";
      std::vector<std::pair<std::string, std::string>> after;
      for (const auto& e : fs::directory_iterator(m_dir))
        after.emplace_back(e.path().filename().string(), readFile(e.path().string()));
      std::sort(after.begin(), after.end());
      ASSERT_EQ(after.size(), before.size()) << what << ": " << (leftovers().empty() ? "" : leftovers().front());
      for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].first, before[i].first) << what;
        EXPECT_TRUE(after[i].second == before[i].second) << what << ": " << after[i].first << " changed";
      }
    }
  }
}

TEST_F(RewriteKill, APackCommittedByTheNextOpeningAlsoBringsItsIndex) {
  // The case seen in the field: the table was packed but the index stayed
  // the old one. Killed just before the marker goes, the commit is complete
  // only after the next opening finished it.
  const std::string p = makeTable();
  ASSERT_TRUE(runKilledAt(p, 4, [](Table& t) { return t.pack().status(); }));
  EXPECT_TRUE(fs::exists(tabula::table::commitMarkerName(p)));
  EXPECT_EQ(checkWhole(p, "after the next opening"), packedIds());
}

TEST_F(RewriteKill, AnIndexOfOtherRowsIsDamageNotAShortWalk) {
  // An index left from before a pack done without it: entries past the end
  // and keys of other rows.
  const std::string p = makeTable();
  const std::string cdx = tabula::table::companionPath(p, "cdx");
  const std::string old = readFile(cdx);
  {
    auto t = Table::open(p, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t.isOk());
    ASSERT_TRUE((*t)->pack().isOk());
  }
  {
    std::ofstream out(cdx, std::ios::binary | std::ios::trunc);
    out << old;
  }
  auto t = Table::open(p, OpenOptions{.readOnly = true});
  ASSERT_TRUE(t.isOk());
  auto* ci = dynamic_cast<CompoundIndex*>((*t)->structuralIndex());
  ASSERT_NE(ci, nullptr);
  // Opening a small file checks every tag: NAME and ID hold 60 entries for
  // 48 rows and name records past the end; LIVE (with FOR) names them too.
  std::vector<std::string> problems = ci->problems();
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("Tag NAME"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("it holds record 60, but the table has 48 records"), std::string::npos)
      << problems[0];
  EXPECT_FALSE((*t)->setOrder("NAME"));
}

}  // namespace
