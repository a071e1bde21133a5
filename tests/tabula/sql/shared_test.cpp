// Shared tables read by another process's writes: the SQL engine's reading
// locks in shared use. (Processes made the POSIX way: left out of the
// Windows build.)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "sql_fixture.h"

namespace tabula::sql::testing {
namespace {

// A statement that only reads takes a shared table's index lock once for a
// walk of its tag (not at each step of the walk) and lets it go at the
// walk's end or when the statement gives a row: another user's write then
// goes through, and is seen.
// Statements that write take the locks their writes need as before.
TEST_F(SqlTest, ASharedTagIsReadUnderOneLockThatTheEndOfTheWalkLetsGo) {
  makePeople();
  // Another user appends a row, in a process of its own; true when it could.
  auto otherAppends = [&](const std::string& name, int age) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      table::OpenOptions shared;
      shared.exclusive = false;
      auto t = table::Table::open(path("people.dbf"), shared);
      bool ok = t && (*t)->appendRow({c(name), c("Oslo"), n(age)}) && (*t)->close();
      std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  const std::string range = "SELECT name FROM people WHERE name >= 'B' AND name < 'T' ORDER BY name";
  ASSERT_NE(plan(range).find("INDEX 307:0"), std::string::npos) << plan(range);
  EXPECT_EQ(rows(range), "Brown\nSmith\nSmithson\n");
  ASSERT_TRUE(otherAppends("Baker", 50));
  EXPECT_EQ(rows(range), "Baker\nBrown\nSmith\nSmithson\n");
  {
    // No lock stays while the caller has a row: another user writes between
    // two rows of a walk.
    auto st = engine().prepare(range);
    ASSERT_TRUE(st);
    ASSERT_TRUE(*(*st)->step());
    EXPECT_EQ((*st)->text(0), "Baker");
    ASSERT_TRUE(otherAppends("Bell", 51));
    std::string rest;
    while (*(*st)->step()) rest += (*st)->text(0) + "\n";
    EXPECT_EQ(rest.substr(rest.size() - 15), "Smith\nSmithson\n") << rest;
  }
  EXPECT_EQ(rows("SELECT COUNT(*) FROM people WHERE name BETWEEN 'B' AND 'Bz'"), "3\n");
  // A join reads its inner table through the tag once per outer row.
  EXPECT_EQ(rows("SELECT o.id FROM people p JOIN orders o ON o.person = p.name WHERE p.name = 'Smith' ORDER BY 1"),
            "1\n2\n");
  // Writes through the tag in shared use.
  EXPECT_EQ(rows("UPDATE people SET age = age + 1 WHERE name = 'Smith'"), "");
  EXPECT_EQ(rows("UPDATE people SET age = 0 WHERE name BETWEEN 'Bell' AND 'Brown'"), "");
  EXPECT_EQ(rows("SELECT name, age FROM people WHERE name >= 'B' AND name < 'Sn' ORDER BY name"),
            "Baker\t50\nBell\t0\nBrown\t0\nSmith\t42\nSmithson\tNULL\n");
  m_engine.reset();
  ASSERT_TRUE(otherAppends("Zed", 1));
}

// An UPDATE works its new values out from the rows as it read them. One
// that another user changed before the statement had its lock is left as
// that user wrote it: the statement stops there (what it wrote before
// stays, as after any failed row), rather than lose the other's change.
TEST_F(SqlTest, AnUpdateNeverWritesOverAChangeAnotherUserMadeAfterItRead) {
  makePeople();
  // The other user holds Smith's record (1) until told, then changes its
  // age and lets it go; each side waits for the other's byte, not a clock.
  int toOther[2], fromOther[2];
  ASSERT_EQ(::pipe(toOther), 0);
  ASSERT_EQ(::pipe(fromOther), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    table::OpenOptions shared;
    shared.exclusive = false;
    auto t = table::Table::open(path("people.dbf"), shared);
    char go = 0;
    bool ok = t && *(*t)->lockRecords({1}) && ::write(fromOther[1], "L", 1) == 1 && ::read(toOther[0], &go, 1) == 1 &&
              (*t)->replace(1, 2, n(50)) && ((*t)->unlockAll(), true) && ::write(fromOther[1], "D", 1) == 1;
    if (t) (void)(*t)->close();
    std::_Exit(ok ? 0 : 1);
  }
  char got = 0;
  ASSERT_EQ(::read(fromOther[0], &got, 1), 1);
  ASSERT_EQ(got, 'L');
  int waits = 0;
  {
    // The first time the statement waits, the other user changes the row.
    table::LockWaitScope waitsHere([&](const table::LockAttempt& attempt) -> Result<bool> {
      if (waits++ == 0) {
        char done = 0;
        if (::write(toOther[1], "R", 1) != 1 || ::read(fromOther[0], &done, 1) != 1) return false;
      }
      return attempt();
    });
    EXPECT_EQ(rows("UPDATE people SET age = age + 1 WHERE city = 'Oslo' OR name = 'Brown'"),
              "ERROR: Table people.dbf, record 1: Record 1 was changed by another user after it was read.");
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(rows("SELECT name, age FROM people WHERE rowid <= 3"), "Smith\t50\njones\t29\nBrown\t35\n");
  // Read again, under no other lock, the statement goes through.
  EXPECT_EQ(rows("UPDATE people SET age = age + 1 WHERE city = 'Oslo' OR name = 'Brown'"), "");
  EXPECT_EQ(rows("SELECT name, age FROM people WHERE rowid <= 3"), "Smith\t51\njones\t29\nBrown\t36\n");
}

// An UPDATE ... FROM whose row meets several rows of the other table writes
// it once for each (the last one wins, as the row is for SQLite); its own
// earlier write of the row is no other user's change.
TEST_F(SqlTest, AnUpdateWritingItsRowAgainIsNotRefusedAsAnotherUsersChange) {
  makePeople();
  auto st = engine().prepare("UPDATE people SET age = age + orders.id FROM orders WHERE orders.person = people.name");
  ASSERT_TRUE(st) << st.status().message();
  auto done = (*st)->step();
  ASSERT_TRUE(done) << done.status().message();
  EXPECT_EQ((*st)->changes(), 3);  // Smith (two orders), Brown and Adams, each once
  const std::string smith = rows("SELECT age FROM people WHERE name = 'Smith'");
  EXPECT_TRUE(smith == "42\n" || smith == "43\n") << smith;
  EXPECT_EQ(rows("SELECT name, age FROM people WHERE rowid IN (2, 3)"), "jones\t29\nBrown\t38\n");
}

// Inside a transaction (BEGIN ... COMMIT) the records a statement changed
// reach the file when it ends, and the locks it took for them go: another
// user changes one of them before the COMMIT.
TEST_F(SqlTest, AStatementInsideATransactionLetsItsLocksGoWhenItEnds) {
  makePeople();
  auto otherReplaces = [&](table::RecordNumber rec, int age) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      table::OpenOptions shared;
      shared.exclusive = false;
      auto t = table::Table::open(path("people.dbf"), shared);
      bool ok = t && (*t)->replaceFields(rec, {{2, n(age)}}) && (*t)->close();
      std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_EQ(rows("BEGIN"), "");
  EXPECT_EQ(rows("UPDATE people SET age = 7"), "");
  EXPECT_FALSE(std::filesystem::exists(path("people.dbf.bulk")));
  ASSERT_TRUE(otherReplaces(1, 99));
  EXPECT_EQ(rows("UPDATE people SET age = age + 1 WHERE age = 7"), "");
  EXPECT_EQ(rows("COMMIT"), "");
  EXPECT_EQ(rows("SELECT age FROM people WHERE rowid = 1"), "99\n");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM people WHERE age = 8"), rows("SELECT COUNT(*) - 1 FROM people"));
}

}  // namespace
}  // namespace tabula::sql::testing
