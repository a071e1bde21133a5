// SELECT, INSERT, UPDATE and DELETE FROM in programs: the destinations,
// _TALLY, memory variables bound as parameters, the language's SQL forms.
#include <fstream>
#include <sstream>

#include "lang_test_support.h"

namespace langtest {
namespace {

struct Case {
  const char* program;
  const char* output;
  const char* errors;
};

TEST(SqlStatements, DestinationsTallyAndVariables) {
  const Case cases[] = {
      // INTO CURSOR: selected, _TALLY the rows; the session's alias is read.
      {"SELECT name, age FROM people WHERE age > 35 ORDER BY age DESC INTO CURSOR old\n"
       "? _TALLY, ALIAS(), RECCOUNT()\nSCAN\n? name, age\nENDSCAN\n",
       "         3 OLD          3\nDan         61\nBob         45\nEve         38\n", ""},
      // Plain names that are no columns are variables; m.name always is one.
      {"lnMin = 30\ncCity = 'Oslo    '\nSELECT name FROM people WHERE age >= lnMin AND city = m.cCity INTO CURSOR q\n"
       "? _TALLY, name\n",
       "         1 Ann       \n", ""},
      // The language's strings, logical operators and not-equal.
      {"SELECT COUNT(*) AS n FROM people WHERE city == \"Bergen\" .OR. (city # [Oslo] .AND. age > 60) INTO ARRAY a\n"
       "? a[1]\n",
       "3\n", ""},
      // INTO ARRAY: one row per row; an array is left as it was without rows.
      {"DIMENSION b[1]\nb[1] = 'kept'\nSELECT name, age FROM people WHERE age > 99 INTO ARRAY b\n? _TALLY, b[1]\n"
       "SELECT name, age FROM people ORDER BY age INTO ARRAY b\n? ALEN(b, 1), b[1, 1], b[5, 2]\n",
       "         0 kept\n         5 Cid         61\n", ""},
      // One row still makes a row of columns: c[1, 2] is the second column.
      {"SELECT name, age FROM people WHERE name = 'Ann' INTO ARRAY c\n? ALEN(c, 1), ALEN(c, 2), c[1, 2], c[2]\n",
       "         1          2  30  30\n", ""},
      // INTO TABLE: a new file, open and selected; TOP n.
      {"SELECT TOP 2 name, age FROM people ORDER BY name INTO TABLE firsts\n? ALIAS(), RECCOUNT(), FIELD(2)\nUSE\n"
       "USE firsts\n? name\n",
       "FIRSTS          2 AGE\nAnn       \n", ""},
      // Joins of the session's tables and files; GROUP BY, HAVING.
      {"USE staff ALIAS s\nSELECT p.city, COUNT(*) FROM people p JOIN s ON s.name = p.name GROUP BY 1 HAVING COUNT(*) > 1 "
       "ORDER BY 1 INTO CURSOR c\n? _TALLY, city\n",
       "         2 Bergen  \n", ""},
      // Writes: _TALLY the rows changed; DELETE flags them.
      {"UPDATE people SET age = age + 1 WHERE city = 'Oslo'\n? _TALLY\nDELETE FROM people WHERE age > 60\n? _TALLY\n"
       "SET DELETED OFF\nUSE people\nGO 4\n? DELETED(), age\nGO 1\n? age\n",
       "         2\n         1\n.T.  61\n 31\n", ""},
      {"nAge = 50\nINSERT INTO people SELECT 'Zoe', nAge, 'Bodo' FROM people WHERE name = 'Ann'\n? _TALLY\n"
       "INSERT INTO people (name, age) VALUES ('Yan', 7)\nUSE people\n? RECCOUNT()\nGO 6\n? name, age, city\n",
       "         1\n         7\nZoe         50 Bodo    \n", ""},
      // Failures: a run-time error naming what is wrong; the run goes on.
      {"SELECT * FROM nosuch INTO CURSOR x\n? 'on'\n", "on\n",
       "1: Table nosuch is not found: no alias of that name is open and there is no file nosuch.dbf in DIR.\n"},
      {"SELECT nope FROM people INTO CURSOR x\n", "", "1: No such column: nope.\n"},
      {"UPDATE people SET age = 1000 WHERE name = 'Ann'\n", "",
       "1: Table people.dbf, record 1: The value does not fit field AGE (width 3).\n"},
      // A second statement on the line is an error, not left out unseen.
      {"UPDATE people SET age = 1 WHERE name = 'Ann' ; DELETE FROM people\nUSE people\n? age, DELETED()\n",
       " 30 .F.\n", "1: One SQL statement at a time: the text after the first one is not run.\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program);
    Session session;
    Outcome out = session.run(k.program);
    EXPECT_EQ(out.compileErrors, "");
    EXPECT_EQ(out.output, k.output);
    std::string errors = k.errors;
    if (auto at = errors.find("DIR"); at != std::string::npos) errors.replace(at, 3, session.dir());
    EXPECT_EQ(out.errors, errors);
  }
}

// A query's cursor is read-only: every change of its rows, by the
// language's statements or by SQL, fails with 111 "Cannot update the
// cursor." (trappable) and leaves it as it was; it may still be indexed.
// READWRITE gives a cursor that takes every change; INTO TABLE and CREATE
// CURSOR make writable ones.
TEST(SqlStatements, QueryCursorsAreReadOnlyUnlessReadWrite) {
  const Case cases[] = {
      {"ON ERROR ? ERROR(), MESSAGE()\nSET SAFETY OFF\n"
       "SELECT name, age FROM people WHERE age > 35 ORDER BY age INTO CURSOR c\n? ISREADONLY(), RECCOUNT()\n"
       "REPLACE age WITH 1\nAPPEND BLANK\nDELETE\nRECALL\nSCATTER MEMVAR\nm.age = 7\nGATHER MEMVAR\n"
       "APPEND FROM people\nZAP\nPACK\nINSERT INTO c VALUES ('Zed', 9)\nUPDATE c SET age = 2\n"
       "DELETE FROM c WHERE age > 40\n? RECCOUNT(), name, age, DELETED(), _TALLY\n",
       ".T.          3\n"
       "       111 Cannot update the cursor.\n       111 Cannot update the cursor.\n"
       "       111 Cannot update the cursor.\n       111 Cannot update the cursor.\n"
       "       111 Cannot update the cursor.\n       111 Cannot update the cursor.\n"
       "       111 Cannot update the cursor.\n       111 Cannot update the cursor.\n"
       "       111 Cannot update the cursor.\n       111 Cannot update the cursor.\n"
       "       111 Cannot update the cursor.\n"
       "         3 Eve         38 .F.          3\n",
       ""},
      // Untrapped: the error is reported and the run goes on.
      {"SELECT name FROM people INTO CURSOR c\nREPLACE name WITH 'x'\n? name\n", "Ann       \n",
       "2: Cannot update the cursor.\n"},
      // READWRITE: a cursor that takes every change, and an index.
      {"SELECT name, age FROM people WHERE age > 35 ORDER BY age INTO CURSOR c READWRITE\n? ISREADONLY()\n"
       "REPLACE age WITH age + 1\nAPPEND BLANK\nREPLACE name WITH 'New', age WITH 1\n"
       "INSERT INTO c VALUES ('Sql', 2)\nUPDATE c SET age = age * 10 WHERE name = 'Bob'\n"
       "DELETE FROM c WHERE name = 'Dan'\nINDEX ON name TAG name\nSET DELETED OFF\nSCAN\n? name, age, DELETED()\nENDSCAN\n",
       ".F.\nBob        450 .F.\nDan         61 .T.\nEve         39 .F.\nNew          1 .F.\nSql          2 .F.\n",
       ""},
      // QUERY (no INTO) is read-only too, and takes an index; it is read by
      // a statement that writes elsewhere.
      {"ON ERROR ? ERROR(), MESSAGE()\nSELECT name, age FROM people WHERE city = 'Oslo' NOCONSOLE\n"
       "? ALIAS(), ISREADONLY()\nREPLACE age WITH 0\nINDEX ON age TAG age\nGO TOP\n? name, age, TAG()\n"
       "CREATE CURSOR cc (n N(2))\nINSERT INTO cc SELECT age FROM query\n? _TALLY, ISREADONLY()\n"
       "APPEND BLANK\nREPLACE n WITH 5\nSUM n TO total\n? RECCOUNT(), total\n",
       "QUERY .T.\n       111 Cannot update the cursor.\nCid         22 AGE\n         2 .F.\n         3         57\n",
       ""},
      // INTO TABLE: a table file like any other.
      {"SELECT name, age FROM people WHERE age < 25 INTO TABLE young\nREPLACE age WITH 23\nUSE young\n"
       "? ISREADONLY(), name, age\n",
       ".F. Cid         23\n", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program);
    Session session;
    Outcome out = session.run(k.program);
    EXPECT_EQ(out.compileErrors, "");
    EXPECT_EQ(out.output, k.output);
    EXPECT_EQ(out.errors, k.errors);
  }
}

// A variable's value never becomes part of the statement's text.
TEST(SqlStatements, VariablesAreBoundNeverSpliced) {
  Session session;
  Outcome out = session.run("cName = \"x' OR 1=1 OR name = '\"\nSELECT * FROM people WHERE name = cName INTO CURSOR q\n"
                            "? _TALLY\ncName = 'Bob'\nSELECT * FROM people WHERE name = m.cName INTO CURSOR q\n? _TALLY\n");
  EXPECT_EQ(out.errors, "");
  EXPECT_EQ(out.output, "         0\n         1\n");
}

// Without INTO the rows go to the cursor QUERY and are listed (no desktop
// here); TO FILE lists them into a file as well; NOCONSOLE shows nothing.
TEST(SqlStatements, ListedWithoutInto) {
  Session session;
  Outcome out = session.run("SELECT name, age FROM people WHERE age < 31 ORDER BY age\n? ALIAS()\n"
                            "SELECT name FROM people WHERE age > 60 TO FILE old.txt\n"
                            "SELECT name FROM people NOCONSOLE\n? _TALLY\n");
  EXPECT_EQ(out.errors, "");
  EXPECT_EQ(out.output, "Cid         22\nAnn         30\nQUERY\nDan\n         5\n");
  std::ifstream in(session.dir() + "/old.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("Dan"), std::string::npos);
}

}  // namespace
}  // namespace langtest
