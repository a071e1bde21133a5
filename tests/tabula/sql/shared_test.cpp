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
