// Two users of one shared table, each a process running programs of the
// language: record and file locks, REPROCESS, errors 108 and 109, appends
// from both.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "lang_test_support.h"
#include "support/peer_process.h"

namespace {

using namespace tabula;
using langtest::Session;

volatile std::sig_atomic_t gStop = 0;
void onStop(int) { gStop = 1; }

// A user in a process of its own, with its own work areas and variables.
// It runs each program text it is sent in one runner (so that its tables,
// locks and settings stay from one to the next) and sends back what the
// program printed as it printed it, each error as "! line: message" and,
// when the program is done, the errors it met ("! line: message" each)
// and an end mark. SIGUSR1 stops the running program
// as Ctrl+C does in a run of the command line. Each step of a test waits
// for the other side's answer, never for a clock.
class User {
 public:
  explicit User(const std::string& dir) {
    const auto peer = qmtest::startPeer([&](int in, int out) { serve(dir, in, out); });
    m_pid = peer.pid;
    m_to = peer.to;
    m_from = peer.from;
  }
  ~User() {
    ::close(m_to);  // end of input: the user leaves
    qmtest::waitForPeer(m_pid);
    ::close(m_from);
  }
  void send(const std::string& program) {
    std::string message = std::to_string(program.size()) + "\n" + program;
    EXPECT_EQ(::write(m_to, message.data(), message.size()), static_cast<ssize_t>(message.size()));
  }
  // What the program sent printed, up to its end.
  std::string receive() { return readUntil(kEnd); }
  std::string run(const std::string& program) {
    send(program);
    return receive();
  }
  // Reads until `text` has been printed (the program goes on).
  void waitFor(const std::string& text) {
    m_seen = readUntil(text, false);
  }
  void stop() { ::kill(m_pid, SIGUSR1); }

 private:
  static constexpr const char* kEnd = "\x04";
  std::string readUntil(const std::string& mark, bool consume = true) {
    std::string& got = m_buffer;
    while (got.find(mark) == std::string::npos) {
      char chunk[512];
      ssize_t n = ::read(m_from, chunk, sizeof chunk);
      if (n <= 0) return got + "<user gone>";
      got.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t at = got.find(mark) + (consume ? 0 : mark.size());
    std::string out = got.substr(0, at);
    got.erase(0, consume ? at + mark.size() : at);
    if (consume && !m_seen.empty()) out.insert(0, m_seen), m_seen.clear();
    return out;
  }

  static void serve(const std::string& dir, int in, int out) {
    std::signal(SIGUSR1, onStop);
    Environment::current().defaultDirectory = dir;
    table::WorkAreaSet areas;
    expr::MemoryVariables variables;
    lang::Runner runner(areas, variables);
    auto put = [out](std::string_view s) {
      while (!s.empty()) {
        ssize_t n = ::write(out, s.data(), s.size());
        if (n <= 0) return;
        s.remove_prefix(static_cast<std::size_t>(n));
      }
    };
    runner.setOutput(put);
    std::string errors;
    runner.setErrorHook([&](int line, const std::string& m) { errors += "! " + std::to_string(line) + ": " + m + "\n"; });
    runner.setPoll([] {
      if (!gStop) return false;
      gStop = 0;
      return true;
    });
    FILE* from = ::fdopen(in, "r");
    std::size_t size = 0;
    while (std::fscanf(from, "%zu", &size) == 1 && std::fgetc(from) == '\n') {
      std::string text(size, '\0');
      if (std::fread(text.data(), 1, size, from) != size) break;
      auto program = lang::compileProgram(text);
      if (!program->errors.empty()) {
        put("! compile: " + program->errors[0].message + "\n");
      } else if (Status s = runner.run(*program); !s) {
        errors += "! " + s.message() + "\n";
      }
      put(errors);
      errors.clear();
      put(kEnd);
    }
    (void)areas.closeAll();
  }

  pid_t m_pid = -1;
  int m_to = -1;
  int m_from = -1;
  std::string m_buffer;
  std::string m_seen;
};

// The users start before anything of this process opens the table (a file
// open here would be open in their copies too).
TEST(LangLocks, ConcurrentReplaceOfOneRecord) {
  Session session;
  User a(session.dir()), b(session.dir());
  EXPECT_EQ(a.run("USE people\nGO 2\n? RLOCK(), age\n"), ".T.  45\n");
  // The other user cannot lock it nor replace in it; other records it can.
  EXPECT_EQ(b.run("USE people\nGO 2\nSET REPROCESS TO 2\n? RLOCK(), ISRLOCKED()\nREPLACE age WITH 99\n"
                  "ON ERROR ? 'trapped', ERROR(), MESSAGE()\nDELETE\nON ERROR\nGO 3\nREPLACE age WITH 23\n"
                  "? RECNO(), age, ISRLOCKED()\nGO 2\n? age, DELETED()\n"),
            ".F. .F.\ntrapped        109 Record is in use by another user.\n"
            "         3  23 .F.\n 45 .F.\n! 5: Record is in use by another user.\n");
  // Waiting for it: the replace goes through once the holder unlocks, after
  // the holder's own change.
  EXPECT_EQ(b.run("SET REPROCESS TO 1\n? RLOCK()\n"), ".F.\n");
  b.send("SET REPROCESS TO AUTOMATIC\nREPLACE age WITH age + 1\n? age, ISRLOCKED()\n");
  EXPECT_EQ(a.run("REPLACE age WITH 50\n? age\nUNLOCK\n? ISRLOCKED()\n"), " 50\n.F.\n");
  EXPECT_EQ(b.receive(), " 51 .F.\n");
  EXPECT_EQ(a.run("GO 2\n? RLOCK(), age\n"), ".T.  51\n");
  // REPROCESS TO n SECONDS waits as long before it gives up.
  EXPECT_EQ(b.run("SET REPROCESS TO 1 SECONDS\n? RLOCK()\n"), ".F.\n");
}

TEST(LangLocks, AppendBlankFromBoth) {
  Session session;
  User a(session.dir()), b(session.dir());
  const char* program =
      "USE people\nFOR i = 1 TO 40\n  APPEND BLANK\n  REPLACE name WITH '%s' + LTRIM(STR(i)), age WITH RECNO()\n"
      "ENDFOR\n? 'done'\n";
  char forA[256], forB[256];
  std::snprintf(forA, sizeof forA, program, "X");
  std::snprintf(forB, sizeof forB, program, "Y");
  a.send(forA);
  b.send(forB);
  EXPECT_EQ(a.receive(), "done\n");
  EXPECT_EQ(b.receive(), "done\n");
  // Every row there once, each where it was appended.
  EXPECT_EQ(a.run("COUNT FOR LEFT(name, 1) = 'X' TO nx\nCOUNT FOR LEFT(name, 1) = 'Y' TO ny\nCOUNT FOR age = RECNO() TO nr\n"
                  "? RECCOUNT(), nx, ny, nr\n"),
            "        85         40         40         80\n");
}

TEST(LangLocks, FileLockHeldByOne) {
  Session session;
  User a(session.dir()), b(session.dir());
  EXPECT_EQ(a.run("USE people\n? FLOCK(), ISFLOCKED()\n"), ".T. .T.\n");
  EXPECT_EQ(b.run("USE people\nSET REPROCESS TO 2\n? RLOCK(), FLOCK(), RLOCK('4,5')\nREPLACE age WITH 1\n"
                  "REPLACE ALL age WITH 0\nAPPEND BLANK\nRECALL\nON ERROR ? ERROR(), MESSAGE()\nDELETE ALL\nON ERROR\n"
                  "SCATTER MEMVAR\nGATHER MEMVAR\nINSERT INTO people (name) VALUES ('Zed')\nDIMENSION arr(1, 3)\n"
                  "APPEND FROM ARRAY arr\n? RECCOUNT(), age\n"),
            ".F. .F. .F.\n       108 File is in use by another user.\n         5  30\n"
            "! 4: Record is in use by another user.\n! 5: File is in use by another user.\n"
            "! 6: File is in use by another user.\n! 7: Record is in use by another user.\n"
            "! 12: Record is in use by another user.\n! 13: File is in use by another user.\n"
            "! 15: File is in use by another user.\n");
  // The holder writes and appends under its lock.
  EXPECT_EQ(a.run("REPLACE ALL age WITH age + 1\nAPPEND BLANK\n? RECCOUNT(), ISFLOCKED()\nUNLOCK\n"), "         6 .T.\n");
  EXPECT_EQ(b.run("? RLOCK(), FLOCK(), age, RECCOUNT()\n"), ".T. .T.  31          6\n");
  EXPECT_EQ(a.run("SET REPROCESS TO 1\n? RLOCK(), FLOCK()\nAPPEND BLANK\n"),
            ".F. .F.\n! 3: File is in use by another user.\n");
  // Closing the table gives its locks up.
  EXPECT_EQ(b.run("USE\n"), "");
  EXPECT_EQ(a.run("? FLOCK()\n"), ".T.\n");
}

// A table another user has open exclusively cannot be opened (error 108);
// one open shared elsewhere cannot be opened exclusively.
TEST(LangLocks, ExclusiveUseKeepsTheOtherUserOut) {
  Session session;
  User a(session.dir()), b(session.dir());
  EXPECT_EQ(a.run("USE people EXCLUSIVE\n? ISEXCLUSIVE()\n"), ".T.\n");
  EXPECT_EQ(b.run("ON ERROR ? ERROR()\nUSE people\n? USED('people')\n"), "       108\n.F.\n");
  EXPECT_EQ(a.run("USE people SHARED\n? ISEXCLUSIVE()\n"), ".F.\n");
  EXPECT_EQ(b.run("USE people EXCLUSIVE\n? USED('people')\nUSE people\n? USED('people')\n"), "       108\n.F.\n.T.\n");
}

// The SQL statements of the language lock the records they change as they
// change them (the header for the rows they insert), waiting as SET
// REPROCESS says, and meet another user's lock with errors 109 and 108 as
// the other statements do.
TEST(LangLocks, SqlChangesFollowReprocess) {
  Session session;
  User a(session.dir()), b(session.dir());
  EXPECT_EQ(a.run("USE people\nGO 2\n? RLOCK()\n"), ".T.\n");
  EXPECT_EQ(b.run("USE people\nSET REPROCESS TO 2\nUPDATE people SET age = 0 WHERE name = 'Bob'\n"
                  "ON ERROR ? 'trapped', ERROR(), MESSAGE()\nDELETE FROM people WHERE age = 45\nON ERROR\n"
                  "UPDATE people SET age = 23 WHERE name = 'Cid'\n? _TALLY\nGO 2\n? age, DELETED()\nGO 3\n? age\n"),
            "trapped        109 Record is in use by another user.\n         1\n 45 .F.\n 23\n"
            "! 3: Record is in use by another user.\n");
  // Waiting for it: the change goes through once the holder unlocks. (Had
  // the holder changed the row after the statement read it, the statement
  // would stop there rather than write over it: see the SQL engine's tests.)
  b.send("SET REPROCESS TO AUTOMATIC\nUPDATE people SET city = 'Moss' WHERE name = 'Bob'\n? _TALLY\nGO 2\n"
         "? age, city, ISRLOCKED()\n");
  EXPECT_EQ(a.run("UNLOCK\n? ISRLOCKED()\n"), ".F.\n");
  EXPECT_EQ(b.receive(), "         1\n 45 Moss     .F.\n");
  // The file's lock: no record can be changed, no row inserted.
  EXPECT_EQ(a.run("? FLOCK()\n"), ".T.\n");
  EXPECT_EQ(b.run("SET REPROCESS TO 1\nON ERROR ? ERROR(), MESSAGE()\nUPDATE people SET age = 1\n"
                  "INSERT INTO people (name, age) SELECT name, age FROM staff WHERE age > 60\n"
                  "DELETE FROM people WHERE name = 'Eve'\nON ERROR\n? RECCOUNT()\n"),
            "       109 Record is in use by another user.\n       108 File is in use by another user.\n"
            "       109 Record is in use by another user.\n         5\n");
  EXPECT_EQ(a.run("UNLOCK\n"), "");
  EXPECT_EQ(b.run("INSERT INTO people (name, age) SELECT name, age FROM staff WHERE age > 60\n? _TALLY, RECCOUNT()\n"),
            "         1          6\n");
}

// SET REPROCESS TO AUTOMATIC waits until the lock is had, or until the run
// is stopped (Ctrl+C on the command line): a stop ends the wait of the
// language's statements and of its SQL statements alike, the record as it was.
struct StoppedWait {
  const char* name;
  const char* lock;     // the first user's, who holds a record
  const char* change;   // the second user's, who waits for it
  const char* release;  // what the first user does then (nullptr: nothing)
  const char* look;     // the second user's look at the record after
  const char* seen;
};

const StoppedWait kStoppedWaits[] = {
    {"replace", "USE people\n? RLOCK()\n", "REPLACE age WITH 2", nullptr, "? age, ISRLOCKED()\n", " 30 .F.\n"},
    {"sql_update", "USE people\nGO 4\n? RLOCK()\n", "UPDATE people SET age = 2", "UNLOCK\n",
     "GO 4\n? age, ISRLOCKED()\n", " 61 .F.\n"},
};

class LangLocksStoppedWait : public ::testing::TestWithParam<StoppedWait> {};

TEST_P(LangLocksStoppedWait, EndsWhenTheRunIsStopped) {
  const StoppedWait& c = GetParam();
  Session session;
  User a(session.dir()), b(session.dir());
  EXPECT_EQ(a.run(c.lock), ".T.\n");
  b.send(std::string("USE people\nSET REPROCESS TO AUTOMATIC\n? 'waiting'\n") + c.change + "\n? 'after'\n");
  b.waitFor("waiting");
  b.stop();
  EXPECT_EQ(b.receive(), "waiting\n! Program interrupted.\n");
  if (c.release) {
    EXPECT_EQ(a.run(c.release), "");
  }
  EXPECT_EQ(b.run(c.look), c.seen);
}

INSTANTIATE_TEST_SUITE_P(Lang, LangLocksStoppedWait, ::testing::ValuesIn(kStoppedWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// Record 0 is the table's header: RLOCK("0") keeps other users from
// appending while their record locks go on; SYS(2011) tells the current
// record's state and DISPLAY STATUS the locks each table holds.
TEST(LangLocks, HeaderLockAndLockStatus) {
  Session session;
  User a(session.dir()), b(session.dir());
  EXPECT_EQ(a.run("USE people\n? RLOCK('0'), ISRLOCKED(0), ISRLOCKED(), SYS(2011)\n"),
            ".T. .T. .F. Record Unlocked\n");
  EXPECT_EQ(b.run("USE people\nSET REPROCESS TO 2\nINSERT INTO people (name) SELECT name FROM staff WHERE age > 60\n"
                  "APPEND BLANK\n? RLOCK('0'), ISRLOCKED(0), RLOCK(), SYS(2011), RECCOUNT()\n"
                  "UPDATE people SET age = 1 WHERE name = 'Ann'\n? _TALLY\n"),
            ".F. .F. .T. Record Locked          5\n         1\n"
            "! 3: File is in use by another user.\n! 4: File is in use by another user.\n");
  // One record lock at a time unless MULTILOCKS is ON: a record's lock lets
  // the header go, as it lets other records go.
  const std::string areaLine =
      "Current Select area:   1, Table in Use: " + session.dir() + "/people.dbf    Alias: PEOPLE\n";
  std::string shown = a.run("SET MULTILOCKS ON\n? RLOCK('2,4'), SYS(2011)\nGO 4\n? SYS(2011)\nDISPLAY STATUS\n");
  EXPECT_EQ(shown.substr(0, shown.find("Current")), ".T. Record Unlocked\nRecord Locked\n");
  EXPECT_NE(shown.find(areaLine + "    Lock(s): 0, 2, 4\nDefault directory:"), std::string::npos) << shown;
  EXPECT_EQ(a.run("UNLOCK RECORD 0\n? ISRLOCKED(0), ISRLOCKED(2)\nSET MULTILOCKS OFF\n? RLOCK('0'), ISRLOCKED(2)\n"
                  "GO 3\n? RLOCK(), ISRLOCKED(0), LOCK('0', 'people')\nUNLOCK RECORD 0\n"),
            ".F. .T.\n.T. .F.\n.T. .F. .T.\n");
  EXPECT_EQ(b.run("UNLOCK\nINSERT INTO people (name) SELECT name FROM staff WHERE age > 60\n? _TALLY, RECCOUNT()\n"),
            "         1          6\n");
  // The file's lock: every record and the header.
  shown = a.run("UNLOCK\n? FLOCK(), SYS(2011), ISRLOCKED(0)\nDISPLAY STATUS\n");
  EXPECT_EQ(shown.substr(0, shown.find("Current")), ".T. File Locked .T.\n");
  EXPECT_NE(shown.find(areaLine + "    Lock(s): File Locked\n"), std::string::npos) << shown;
  // No locks: no line of them; an exclusive table is "Exclusive".
  EXPECT_EQ(b.run("USE\n"), "");
  shown = a.run("UNLOCK\nDISPLAY STATUS\nUSE people EXCLUSIVE\n? SYS(2011), RLOCK('0'), ISRLOCKED(0)\nUSE\n? SYS(2011)\n");
  EXPECT_NE(shown.find(areaLine + "Default directory:"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.find("Exclusive")), "Exclusive .T. .T.\n\n");
}

}  // namespace
