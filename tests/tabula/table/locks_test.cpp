// Locks a program holds on a shared table (record, file and appends' locks)
// against another process that uses the same file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "support/peer_process.h"
#include "table_test_support.h"

namespace tabula::table {
namespace {
using namespace testing;

// Another process with the table open shared: it carries out one command a
// line from its pipe and answers one line ("1"/"0", "ok", or an error text),
// so that each step waits for the other side's answer, not for a clock.
class Peer {
 public:
  explicit Peer(const std::string& path) {
    const auto peer = qmtest::startPeer([&](int in, int out) { serve(path, in, out); });
    m_pid = peer.pid;
    m_out = ::fdopen(peer.to, "w");
    m_in = ::fdopen(peer.from, "r");
    EXPECT_EQ(ask("open"), "ok");
  }
  ~Peer() {
    if (m_out) std::fclose(m_out);  // end of input: the peer leaves
    if (m_in) std::fclose(m_in);
    qmtest::waitForPeer(m_pid);
  }
  std::string ask(const std::string& command) {
    std::fprintf(m_out, "%s\n", command.c_str());
    std::fflush(m_out);
    char line[512];
    if (!std::fgets(line, sizeof line, m_in)) return "<peer gone>";
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

 private:
  static void serve(const std::string& path, int in, int out) {
    FILE* from = ::fdopen(in, "r");
    FILE* to = ::fdopen(out, "w");
    std::unique_ptr<Table> t;
    char line[512];
    while (std::fgets(line, sizeof line, from)) {
      std::istringstream words(line);
      std::string verb;
      long n = 0;
      words >> verb >> n;
      const auto rec = static_cast<RecordNumber>(n);
      std::string answer = "?";
      auto yes = [](bool b) { return std::string(b ? "1" : "0"); };
      if (verb == "open") {
        t.reset();
        auto opened = Table::open(path);
        answer = opened ? "ok" : opened.status().message();
        if (opened) t = std::move(opened.value());
      } else if (verb == "rlock") {
        auto r = t->lockRecords({rec});
        answer = r ? yes(*r) : r.status().message();
      } else if (verb == "flock") {
        answer = yes(t->lockFile());
      } else if (verb == "alock") {
        answer = yes(t->lockAppends());
      } else if (verb == "unlock") {
        t->unlockRecord(rec);
        answer = "ok";
      } else if (verb == "unlockall") {
        t->unlockAll();
        answer = "ok";
      } else if (verb == "append" || verb == "tryappend") {
        // tryappend: a single attempt at the header's lock.
        std::optional<LockWaitScope> once;
        if (verb == "tryappend") once.emplace([](const LockAttempt& attempt) -> Result<bool> { return attempt(); });
        auto r = t->appendRow({Value::number(n)});
        answer = r ? std::to_string(*r) : r.status().message();
      } else if (verb == "count") {
        (void)t->refresh();
        answer = std::to_string(t->recordCount());
      } else if (verb == "id") {
        (void)t->refresh();
        auto v = t->value(rec, 0);
        answer = v ? std::to_string(static_cast<long>(v->num())) : v.status().message();
      }
      std::fprintf(to, "%s\n", answer.c_str());
      std::fflush(to);
    }
  }
  pid_t m_pid = -1;
  FILE* m_out = nullptr;
  FILE* m_in = nullptr;
};

class LocksTest : public ScratchDir {
 protected:
  // A table of n rows of one field ID N(6) = 1..n.
  std::string makeTable(int n) {
    auto t = Table::create(path("l.dbf"), FieldList{makeField("ID", FieldType::Numeric, 6)});
    EXPECT_TRUE(t) << t.status().message();
    for (int i = 1; i <= n; ++i) EXPECT_TRUE((*t)->appendRow({Value::number(i)}));
    return path("l.dbf");
  }
};

TEST_F(LocksTest, RecordLocksStayUntilReleasedAndKeepOthersOut) {
  std::string p = makeTable(10);
  Peer peer(p);
  auto t = mustOpen(p);
  ASSERT_TRUE(t);
  ASSERT_TRUE(*t->lockRecords({2}));
  EXPECT_TRUE(t->isRecordLocked(2));
  EXPECT_FALSE(t->isRecordLocked(3));
  EXPECT_EQ(peer.ask("rlock 2"), "0");
  EXPECT_EQ(peer.ask("rlock 3"), "1");
  // A change of a record this table holds keeps the program's lock.
  ASSERT_TRUE(t->replace(2, 0, Value::number(20)));
  EXPECT_EQ(peer.ask("rlock 2"), "0") << "the replace's own lock must not release the program's";
  EXPECT_EQ(peer.ask("id 2"), "20");
  // Locking again what is held, and a record the other holds.
  EXPECT_TRUE(*t->lockRecords({2}));
  EXPECT_FALSE(*t->lockRecords({3}));
  EXPECT_FALSE(t->isRecordLocked(3));
  // A list is locked whole or not at all.
  EXPECT_FALSE(*t->lockRecords({1, 3, 9}));
  EXPECT_FALSE(t->isRecordLocked(1));
  EXPECT_EQ(peer.ask("rlock 1"), "1");
  EXPECT_EQ(peer.ask("unlockall"), "ok");
  EXPECT_TRUE(*t->lockRecords({1, 5, 9}));
  EXPECT_EQ(peer.ask("rlock 5"), "0");
  t->unlockRecord(5);
  EXPECT_EQ(peer.ask("rlock 5"), "1");
  EXPECT_EQ(peer.ask("rlock 9"), "0");
  t->unlockAll();
  EXPECT_FALSE(t->isRecordLocked(2));
  EXPECT_EQ(peer.ask("rlock 9"), "1");
  EXPECT_EQ(peer.ask("rlock 2"), "1");
  // Out of range, after reading the count again: a row the other appended
  // can be locked.
  EXPECT_EQ(peer.ask("unlockall"), "ok");
  EXPECT_FALSE(t->lockRecords({12}).isOk());
  EXPECT_EQ(peer.ask("append 11"), "11");
  EXPECT_TRUE(*t->lockRecords({11}));
  EXPECT_EQ(peer.ask("rlock 11"), "0");
}

TEST_F(LocksTest, FileLockKeepsOtherWritersOutAndOwnLocksIn) {
  std::string p = makeTable(5);
  Peer peer(p);
  auto t = mustOpen(p);
  ASSERT_TRUE(t);
  // Another user's record lock or append lock stands in the file lock's way.
  EXPECT_EQ(peer.ask("rlock 3"), "1");
  EXPECT_FALSE(t->lockFile());
  EXPECT_EQ(peer.ask("unlockall"), "ok");
  EXPECT_EQ(peer.ask("alock"), "1");
  EXPECT_FALSE(t->lockFile());
  EXPECT_EQ(peer.ask("unlockall"), "ok");
  // A record held here does not.
  ASSERT_TRUE(*t->lockRecords({4}));
  ASSERT_TRUE(t->lockFile());
  EXPECT_TRUE(t->isFileLocked());
  EXPECT_TRUE(t->isRecordLocked(2));
  EXPECT_EQ(peer.ask("rlock 1"), "0");
  EXPECT_EQ(peer.ask("alock"), "0");
  // Others still open the table (and read it).
  EXPECT_EQ(peer.ask("open"), "ok");
  EXPECT_EQ(peer.ask("id 5"), "5");
  // Appends and changes under the file lock leave it whole.
  ASSERT_TRUE(t->appendRow({Value::number(6)}));
  ASSERT_TRUE(t->replace(1, 0, Value::number(10)));
  EXPECT_EQ(peer.ask("alock"), "0") << "an append under the file lock must not release the header";
  EXPECT_EQ(peer.ask("rlock 1"), "0");
  EXPECT_EQ(peer.ask("count"), "6");
  // A record released under the file lock stays locked with the file.
  t->unlockRecord(4);
  EXPECT_EQ(peer.ask("rlock 4"), "0");
  // Releasing the file keeps the records still held.
  ASSERT_TRUE(*t->lockRecords({2}));
  t->unlockFile();
  EXPECT_FALSE(t->isFileLocked());
  EXPECT_EQ(peer.ask("rlock 2"), "0");
  EXPECT_EQ(peer.ask("rlock 1"), "1");
  EXPECT_EQ(peer.ask("rlock 4"), "1");
  EXPECT_EQ(peer.ask("alock"), "1");
  EXPECT_EQ(peer.ask("unlockall"), "ok");
  // Closing releases everything.
  ASSERT_TRUE(t->lockFile());
  EXPECT_EQ(peer.ask("flock"), "0");
  ASSERT_TRUE(t->close());
  EXPECT_EQ(peer.ask("flock"), "1");
}

TEST_F(LocksTest, AppendsLockKeepsOtherAppendsOutButNotRecordLocks) {
  std::string p = makeTable(3);
  Peer peer(p);
  auto t = mustOpen(p);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->lockAppends());
  EXPECT_EQ(peer.ask("alock"), "0");
  EXPECT_EQ(peer.ask("flock"), "0");
  EXPECT_EQ(peer.ask("rlock 1"), "1");
  ASSERT_TRUE(t->appendRow({Value::number(4)}));
  EXPECT_EQ(peer.ask("alock"), "0") << "the append must keep the program's lock of the header";
  EXPECT_EQ(peer.ask("tryappend 9"), "The table header is locked by another user.");
  // Others still open the table and read it meanwhile.
  EXPECT_EQ(peer.ask("open"), "ok");
  EXPECT_EQ(peer.ask("count"), "4");
  EXPECT_EQ(peer.ask("id 4"), "4");
  // With the file's lock too, letting either go keeps the other's hold.
  ASSERT_TRUE(t->lockFile());
  t->unlockAppends();
  EXPECT_EQ(peer.ask("alock"), "0");
  EXPECT_EQ(peer.ask("tryappend 9"), "The table header is locked by another user.");
  ASSERT_TRUE(t->lockAppends());
  t->unlockFile();
  EXPECT_EQ(peer.ask("rlock 2"), "1");
  EXPECT_EQ(peer.ask("alock"), "0");
  ASSERT_TRUE(t->appendRow({Value::number(5)}));
  t->unlockAppends();
  EXPECT_EQ(peer.ask("alock"), "1");
  // The other's hold keeps this table's hold and file lock out.
  EXPECT_FALSE(t->lockAppends());
  EXPECT_EQ(peer.ask("unlock 2"), "ok");
  EXPECT_FALSE(t->lockFile());
  EXPECT_EQ(peer.ask("append 6"), "6");
  EXPECT_EQ(peer.ask("unlockall"), "ok");
  EXPECT_TRUE(t->lockFile());
  EXPECT_EQ(peer.ask("tryappend 9"), "The table header is locked by another user.");
  t->unlockAll();
  EXPECT_EQ(peer.ask("tryappend 7"), "7");
  EXPECT_EQ(peer.ask("count"), "7");
}

// A walk over a shared table's rows (COUNT, REPLACE ALL, LIST) meets the
// rows other users appended since the count was last read.
TEST_F(LocksTest, WalksOfASharedTableSeeRowsOthersAppended) {
  std::string p = makeTable(3);
  Peer peer(p);
  auto t = mustOpen(p);
  ASSERT_TRUE(t);
  expr::EvalContext ctx;
  EXPECT_EQ(*t->countRows(Scope{Scope::Kind::All, 0, nullptr, nullptr}, ctx), 3u);
  EXPECT_EQ(peer.ask("append 4"), "4");
  EXPECT_EQ(*t->countRows(Scope{Scope::Kind::All, 0, nullptr, nullptr}, ctx), 4u);
  ASSERT_TRUE(t->goTo(2));
  EXPECT_EQ(peer.ask("append 5"), "5");
  EXPECT_EQ(*t->countRows(Scope{Scope::Kind::Rest, 0, nullptr, nullptr}, ctx), 4u);  // 2 to 5
}

TEST_F(LocksTest, ExclusiveTablesAndCursorsGrantEveryLock) {
  std::string p = makeTable(3);
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  auto c = Table::cursor(FieldList{makeField("ID", FieldType::Numeric, 6)});
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->appendRow({Value::number(1)}));
  for (Table* table : {t.get(), c->get()}) {
    EXPECT_TRUE(*table->lockRecords({1}));
    EXPECT_TRUE(table->isRecordLocked(1));
    EXPECT_TRUE(table->lockFile());
    EXPECT_TRUE(table->lockAppends());
    EXPECT_TRUE(table->appendRow({Value::number(9)}));
    table->unlockAll();
    EXPECT_FALSE(table->isFileLocked());
    EXPECT_FALSE(table->isRecordLocked(1));
    EXPECT_FALSE(table->lockRecords({99}).isOk());
  }
}

// A change that meets another user's lock waits as the lock wait in effect
// says (the language's SET REPROCESS), and its refusal carries the number
// programs know it by: 109 for a record, 108 for the header.
TEST_F(LocksTest, ChangesWaitAsTheLockWaitInEffectSays) {
  std::string p = makeTable(3);
  Peer peer(p);
  auto t = mustOpen(p);
  ASSERT_TRUE(t);
  EXPECT_EQ(peer.ask("rlock 2"), "1");
  EXPECT_EQ(peer.ask("alock"), "1");
  int attempts = 0;
  {
    // Three attempts, then it gives up.
    LockWaitScope waits([&](const LockAttempt& attempt) -> Result<bool> {
      for (int i = 0; i < 3; ++i, ++attempts)
        if (attempt()) return true;
      return false;
    });
    Status s = t->replace(2, 0, Value::number(20));
    EXPECT_EQ(s.number(), kRecordLockRefused) << s.message();
    EXPECT_EQ(s.message(), "Record 2 is locked by another user.");
    EXPECT_EQ(attempts, 3);
    auto a = t->appendRow({Value::number(4)});
    ASSERT_FALSE(a.isOk());
    EXPECT_EQ(a.status().number(), kFileLockRefused) << a.status().message();
    EXPECT_EQ(attempts, 6);
    // A record nobody else holds is had at the first attempt.
    EXPECT_TRUE(t->replace(3, 0, Value::number(30)));
    EXPECT_EQ(attempts, 6);
    {
      // An inner scope's wait is the one in effect; its failure ends the change.
      LockWaitScope stop([](const LockAttempt&) -> Result<bool> {
        return Status::error(ErrorCode::Cancelled, "Program interrupted.");
      });
      Status c = t->setDeleted(2, true);
      EXPECT_EQ(c.code(), ErrorCode::Cancelled);
    }
    // Once the other user lets go, the attempt has it.
    EXPECT_EQ(peer.ask("unlockall"), "ok");
    EXPECT_TRUE(t->replace(2, 0, Value::number(20)));
    EXPECT_TRUE(t->appendRow({Value::number(4)}));
  }
  EXPECT_EQ(peer.ask("id 2"), "20");
  EXPECT_EQ(peer.ask("count"), "4");
  EXPECT_FALSE(t->isRecordLocked(2));
}

}  // namespace
}  // namespace tabula::table
