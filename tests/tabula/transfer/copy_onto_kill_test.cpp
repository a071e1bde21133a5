// A copy onto an existing native table, killed at every step of the commit
// that replaces it: the next opening of the target sees the old table or the
// new one whole, with the memo and index of the same state, and no scratch
// or marker file stays beside it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tabula/cdx/compound_index.h"
#include "tabula/table/file_commit.h"
#include "tabula/table/table.h"
#include "tabula/transfer/table_transfer.h"

namespace {

using namespace tabula;
namespace fs = std::filesystem;

class CopyOntoKill : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the tables are made and opened, as the test expects a compound index on
    // the opened target.
    cdx::registerCompoundIndex();
    m_dir = fs::temp_directory_path() / ("qm_copykill_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

  // NAME C(10), NOTE M, tagged on NAME: `rows` rows named prefix + number.
  void makeTable(const std::string& p, const std::string& prefix, int rows) {
    auto t = table::Table::create(p, {table::makeField("NAME", table::FieldType::Character, 10),
                                      table::makeField("NOTE", table::FieldType::Memo)});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    // Counting down puts the highest number in record 1, so key order differs from record order:
    // "old3", "old2", "old1" are records 1 to 3 but sort the other way round.
    for (int i = rows; i >= 1; --i) {
      auto r = (*t)->appendBlank();
      ASSERT_TRUE(r.isOk());
      const std::string name = prefix + std::to_string(i);
      // The memo repeats the name, so a memo file from the other state, or a memo of another row,
      // shows up as a mismatch.
      ASSERT_TRUE((*t)->replaceFields(*r, {{0, Value::character(name)}, {1, Value::character("memo of " + name)}}));
    }
    cdx::IndexOnOptions o;
    o.tag = "NAME";
    o.key = "NAME";
    ASSERT_TRUE(cdx::indexOn(**t, o));
    ASSERT_TRUE((*t)->close());
  }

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

  fs::path m_dir;
};

TEST_F(CopyOntoKill, TheTargetIsTheOldTableOrTheNewOneWhole) {
  // Each round kills the child one step later. The round in which the child exits by itself has
  // gone past the last step: it checks the finished copy and ends the loop.
  bool reached = true;
  for (int step = 0; reached; ++step) {
    for (const auto& e : fs::directory_iterator(m_dir)) fs::remove(e.path());
    makeTable(path("src.dbf"), "new", 12);
    makeTable(path("out.dbf"), "old", 3);
    pid_t pid = fork();
    if (pid == 0) {
      auto src = table::Table::open(path("src.dbf"));
      if (!src) _exit(2);
      // The hook is set after the fork, so it exists in the child only and the parent's own
      // opening of the target is never killed. SIGKILL cannot be caught, so no destructor or
      // cleanup code gets to tidy up.
      table::commitStepHookForTesting() = [step](int s) {
        if (s == step) ::kill(::getpid(), SIGKILL);
      };
      auto copied = transfer::copyTable(**src, path("out.dbf"), transfer::FileType::DbfCdx);
      _exit(copied ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    reached = WIFSIGNALED(status);
    if (!reached) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    const std::string what = "killed at step " + std::to_string(step);

    // This opening comes before the look for leftovers because it is what has to settle an
    // interrupted commit.
    auto t = table::Table::open(path("out.dbf"), table::OpenOptions{.exclusive = true});
    ASSERT_TRUE(t.isOk()) << what << ": " << t.status().message();
    EXPECT_TRUE(leftovers().empty()) << what << ": " << leftovers().front();
    EXPECT_TRUE((*t)->damage().empty()) << what;
    const std::uint32_t rows = (*t)->recordCount();
    // The row counts tell the states apart: 3 is the old table, 12 the new one. The count then
    // picks the prefix that every name must carry.
    EXPECT_TRUE(rows == 3 || rows == 12) << what << ": " << rows;
    if (!reached) {
      EXPECT_EQ(rows, 12u);
    }
    const std::string prefix = rows == 12 ? "new" : "old";
    for (table::RecordNumber r = 1; r <= rows; ++r) {
      auto name = (*t)->value(r, 0);
      auto note = (*t)->value(r, 1);
      ASSERT_TRUE(name.isOk() && note.isOk()) << what;
      std::string n = name->text();
      // Cuts the padding of the ten-place field: in "new12" with five blanks the last other
      // character is at 4, so the erase starts at 5. An all-blank name becomes empty, as npos + 1
      // wraps to 0.
      n.erase(n.find_last_not_of(' ') + 1);
      EXPECT_EQ(n.rfind(prefix, 0), 0u) << what << ": " << n;
      EXPECT_EQ(note->text(), "memo of " + n) << what;
    }
    auto* ci = dynamic_cast<cdx::CompoundIndex*>((*t)->structuralIndex());
    ASSERT_NE(ci, nullptr) << what;
    EXPECT_TRUE(ci->problems().empty()) << what << ": " << ci->problems().front();
    EXPECT_TRUE(ci->verifyEntries().empty()) << what;
    // A child that crashes also counts as killed by a signal, so without this bound a copy that
    // crashed every time would loop for ever.
    ASSERT_LT(step, 20);
  }
}

}  // namespace
