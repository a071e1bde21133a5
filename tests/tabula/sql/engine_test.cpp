// The engine over local tables: values, name resolution, plans, writes,
// safety and cancellation.
#include "sql_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <tuple>

#include "tabula/table/work_areas.h"

namespace tabula::sql::testing {
namespace {

TEST_F(SqlTest, ValuesAsSqlHasThem) {
  makePeople();
  EXPECT_EQ(rows("SELECT name, typeof(name), age, typeof(age), hired, active, salary, typeof(salary) FROM people "
                 "WHERE rowid IN (1, 4) ORDER BY rowid"),
            "Smith\ttext\t41\tinteger\t2020-01-15\t1\t3500.5\treal\n"
            "Smithson\ttext\tNULL\tnull\tNULL\tNULL\t0.0\treal\n");
  // Blank numbers, dates and logicals are NULL: COUNT(col) and AVG skip them.
  EXPECT_EQ(rows("SELECT COUNT(*), COUNT(age), AVG(age), COUNT(hired), SUM(active) FROM people"), "5\t4\t35.0\t4\t3\n");
  EXPECT_EQ(rows("SELECT notes FROM people WHERE rowid = 4"), "long notes\n");
}

// Numbers with decimals are read straight from the record's digits: each
// is the double nearest to its decimal text (as strtod() reads it), and
// those of more digits than a double holds exactly go the general way.
TEST_F(SqlTest, NumbersWithDecimalsAreTheDoublesNearestTheirDigits) {
  const std::vector<std::string> texts = {"0.1",      "0.07",        "-0.07",        "123.45",         "99999999.99",
                                          "0.3",      "-12345.678",  "1.5",          "2.675",          "1234567890.12345",
                                          "0.00001",  "-99999.99999", "4503599627.37049", "9007199254.74099", ".5"};
  table::FieldList fields = {makeField("A", FieldType::Numeric, 18, 5), makeField("B", FieldType::Float, 18, 5)};
  std::vector<std::vector<Value>> data;
  for (const std::string& t : texts) data.push_back({n(std::strtod(t.c_str(), nullptr)), n(std::strtod(t.c_str(), nullptr))});
  makeTable("nums", fields, data, {{"A", "A"}});
  auto st = engine().prepare("SELECT a, b FROM nums ORDER BY rowid");
  ASSERT_TRUE(st);
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(*(*st)->step());
    const double want = std::strtod(t.c_str(), nullptr);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(sqlite3_value_type((*st)->sqlValue(i)), SQLITE_FLOAT);
      EXPECT_EQ(sqlite3_value_double((*st)->sqlValue(i)), want);
    }
  }
  EXPECT_FALSE(*(*st)->step());
  // The tag's walk compares the same numbers.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM nums WHERE a BETWEEN 0.07 AND 2.675"), "6\n");
}

// Each predicate gives the same rows whichever way it is read: through the
// tag it can use (the plan names it) and with the tags out of the way
// (unary + on the column keeps SQLite from handing it to the table).
TEST_F(SqlTest, TagsServePredicatesAndGiveTheSameRows) {
  makePeople();
  {
    // Rows none of the predicates picks, so that reading a few through a
    // tag costs less than reading them all.
    auto t = table::Table::open(path("people.dbf"));
    ASSERT_TRUE(t);
    for (int i = 0; i < 300; ++i)
      ASSERT_TRUE((*t)->appendRow({c("#" + std::to_string(i)), c("Filler"), Value::blank(ValueType::Numeric),
                                   Value::blank(ValueType::Date)}));
    ASSERT_TRUE((*t)->close());
  }
  struct Case {
    const char* where;
    const char* plainWhere;
    const char* plan;  // the virtual table's plan: "INDEX plan:use" (0 scan)
    const char* rows;
  };
  const Case cases[] = {
      {"name = 'Smith'", "+name = 'Smith'", "INDEX 2:0", "1\n"},
      {"name > 'S'", "+name > 'S'", "INDEX 19:0", "1\n2\n4\n"},
      {"name BETWEEN 'B' AND 'Smith'", "+name BETWEEN 'B' AND 'Smith'", "INDEX 51:0", "1\n3\n"},
      {"name IN ('Adams', 'jones', 'zed')", "+name IN ('Adams', 'jones', 'zed')", "INDEX 2:0", "2\n5\n"},
      {"name GLOB 'Smi*'", "+name GLOB 'Smi*'", "INDEX 68:0", "1\n4\n"},
      {"city LIKE 'os%'", "+city LIKE 'os%'", "INDEX 4:1", "1\n2\n"},
      {"city = 'Oslo'", "+city = 'Oslo'", "INDEX 2:1", "1\n"},
      {"age = 35", "+age = 35", "INDEX 2:2", "3\n5\n"},
      {"age >= 35", "+age >= 35", "INDEX 19:2", "1\n3\n5\n"},
      // Blank ages are NULL in SQL but sort first in the tag (as 0): reading
      // them all through it would cost more than the scan.
      {"age < 35", "+age < 35", "INDEX 0", "2\n"},
      {"hired < '2020-01-15'", "+hired < '2020-01-15'", "INDEX 0", "3\n"},
      {"hired > '2022-01-15'", "+hired > '2022-01-15'", "INDEX 19:3", "5\n"},
      {"hired BETWEEN '2020-01-01' AND '2021-12-31'", "+hired BETWEEN '2020-01-01' AND '2021-12-31'", "INDEX 51:3",
       "1\n2\n"},
      {"rowid = 3", "+rowid = 3", "INDEX 1", "3\n"},
      {"RECNO() BETWEEN 2 AND 3", "+rowid BETWEEN 2 AND 3", "INDEX 48", "2\n3\n"},
      // A value of another type than the field's: SQLite's comparison decides.
      {"age = '35'", "+age = 35", "INDEX 2:2", "3\n5\n"},
      {"name = 35", "+name = 35", "INDEX 2:0", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    std::string p = plan(std::string("SELECT rowid FROM people WHERE ") + k.where);
    EXPECT_NE(p.find(k.plan), std::string::npos) << p;
    EXPECT_EQ(rows(std::string("SELECT rowid FROM people WHERE ") + k.where + " ORDER BY 1"), k.rows);
    EXPECT_EQ(rows(std::string("SELECT rowid FROM people WHERE ") + k.plainWhere + " ORDER BY 1"), k.rows);
  }
  // LIKE ignores case: a tag of NAME as it is reads only the range of keys
  // from 'SM' to 'sn' that SQLite derives from the pattern; no tag serves a
  // pattern that starts with a wildcard.
  EXPECT_NE(plan("SELECT * FROM people WHERE name LIKE 'sm%'").find("INDEX 51:0"), std::string::npos);
  EXPECT_EQ(rows("SELECT rowid FROM people WHERE name LIKE 'sm%' ORDER BY 1"), "1\n4\n");
  EXPECT_NE(plan("SELECT * FROM people WHERE city LIKE '%o'").find("INDEX 0"), std::string::npos);
}

// The costs follow the tags' own counts: a selective value takes the tag, a
// value most rows hold, or no predicate at all, the scan.
TEST_F(SqlTest, CostsChooseBetweenTagAndScan) {
  table::FieldList fields = {makeField("K", FieldType::Numeric, 6), makeField("G", FieldType::Character, 4)};
  std::vector<std::vector<Value>> data;
  for (int i = 1; i <= 2000; ++i) data.push_back({n(i), c(i % 100 == 0 ? "rare" : "many")});
  makeTable("big", fields, data, {{"K", "K"}, {"G", "G"}});
  EXPECT_NE(plan("SELECT * FROM big WHERE k = 17").find("INDEX 2:0"), std::string::npos);
  EXPECT_NE(plan("SELECT * FROM big WHERE g = 'rare'").find("INDEX 2:1"), std::string::npos);
  EXPECT_NE(plan("SELECT * FROM big WHERE g = 'many'").find("INDEX 0"), std::string::npos);
  EXPECT_NE(plan("SELECT * FROM big WHERE k > 1990").find("INDEX 19:0"), std::string::npos);
  EXPECT_NE(plan("SELECT * FROM big WHERE k > 10").find("INDEX 0"), std::string::npos);
  EXPECT_NE(plan("SELECT * FROM big").find("INDEX 0"), std::string::npos);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM big WHERE g = 'rare'"), "20\n");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM big WHERE k > 1990"), "10\n");
  // A join on an indexed key reads the inner table through its tag.
  makeTable("small", {makeField("K", FieldType::Numeric, 6)}, {{n(5)}, {n(1999)}, {n(4000)}});
  std::string p = plan("SELECT small.k, big.g FROM small JOIN big ON big.k = small.k");
  EXPECT_NE(p.find("big VIRTUAL TABLE INDEX 2:0"), std::string::npos) << p;
  EXPECT_EQ(rows("SELECT small.k, big.g FROM small JOIN big ON big.k = small.k ORDER BY 1"), "5\tmany\n1999\tmany\n");
}

// A tag serves an ORDER BY of its key, ascending or descending (walked from
// its end; a DESCENDING tag's entries are in the same order), and ranges
// whose bounds are not ASCII. The rows come as SQLite's own sort gives them
// (ORDER BY +col, an expression, is sorted by SQLite), with text in a table
// of another code page than UTF-8 and keys with bytes below a blank.
TEST_F(SqlTest, TagsServeOrderByAndDescendingWalksInSqlitesOrder) {
  for (int cp : {1252, 850}) {
    SCOPED_TRACE(cp);
    std::vector<std::string> words = {"K",  "Kö", "Ka", "K a", "K\x01", "K \x01", "",   "é",   "É",    "e",
                                      "Zürich", "Ärger", "Äa", "Öl",  "Kz",   "K",     "kö", "Ké",  "Kä",   "Kâ",
                                      "Ka\x01", "~x", "\x7f", " lead"};
    if (cp == 1252) words.insert(words.end(), {"K€", "Œuvre", "K‰"});
    m_engine.reset();
    table::CreateOptions o;
    o.replace = true;
    o.codePage = cp;
    auto t = table::Table::create(path("words.dbf"),
                                  {makeField("WORD", FieldType::Character, 10), makeField("N", FieldType::Numeric, 4),
                                   makeField("D", FieldType::Date)},
                                  o);
    ASSERT_TRUE(t) << t.status().message();
    int i = 0;
    for (const std::string& w : words) {
      ++i;
      ASSERT_TRUE((*t)->appendRow({c(w), i % 5 == 0 ? Value::blank(ValueType::Numeric) : n(i % 7 - 3),
                                   i % 4 == 0 ? Value::blank(ValueType::Date) : d(2020, 1 + i % 12, 1 + i % 27)}));
    }
    // Rows far from the ranges below, so that their tags are worth reading.
    for (int k = 0; k < 400; ++k)
      ASSERT_TRUE((*t)->appendRow({c("zz" + std::to_string(k)), n(500 + k), d(2030, 1, 1 + k % 28)}));
    for (const auto& [tag, key, descending] :
         {std::tuple{"WORD", "WORD", false}, std::tuple{"N", "N", true}, std::tuple{"D", "D", false}}) {
      cdx::IndexOnOptions io;
      io.tag = tag;
      io.key = key;
      io.descending = descending;
      ASSERT_TRUE(cdx::indexOn(**t, io));
    }
    ASSERT_TRUE((*t)->close());

    struct Case {
      const char* where;   // with the ORDER BY
      const char* column;  // the column ordered and shown
      const char* plan;    // the virtual table's plan ("INDEX idxNum:tag")
    };
    const Case cases[] = {
        {"ORDER BY word", "word", "INDEX 259:0"},
        {"ORDER BY word DESC", "word", "INDEX 387:0"},
        {"WHERE word >= 'K' AND word < 'Kö' ORDER BY word", "word", "INDEX 307:0"},
        {"WHERE word > 'Ä' AND word < 'Ö' ORDER BY word DESC", "word", "INDEX 435:0"},
        {"WHERE word BETWEEN 'Ka' AND 'Kö'", "word", "INDEX 51:0"},
        {"WHERE word < 'K'", "word", "INDEX 35:0"},  // blank text is '', not NULL
        {"WHERE word GLOB 'K*' ORDER BY word DESC", "word", "INDEX 452:0"},
        {"WHERE word = 'K' ORDER BY word", "word", "INDEX 2:0"},
        {"WHERE n BETWEEN -3 AND 10 ORDER BY n DESC", "n", "INDEX 179:1"},
        {"WHERE n < 3 ORDER BY n", "n", "INDEX 35:1"},
        {"WHERE d < '2020-06-01' ORDER BY d DESC", "d", "INDEX 163:2"},
        {"WHERE d >= '2020-02-01' AND d < '2021-01-01' ORDER BY d", "d", "INDEX 51:2"},
        // Entries of one key are in record order: the rowid after the key too.
        {"ORDER BY word, rowid", "word, rowid", "INDEX 259:0"},
        {"WHERE word = 'K' ORDER BY word, rowid", "word, rowid", "INDEX 2:0"},
        {"WHERE n BETWEEN -3 AND 10 ORDER BY n DESC, rowid DESC", "n, rowid", "INDEX 179:1"},
        {"WHERE d >= '2020-02-01' ORDER BY d, rowid", "d, rowid", "INDEX 19:2"},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.where);
      const std::string sql = std::string("SELECT ") + k.column + " FROM words " + k.where;
      const std::string p = plan(sql);
      EXPECT_NE(p.find(std::string(k.plan) + "\n"), std::string::npos) << p;
      const bool ordered = std::string(k.where).find("ORDER BY") != std::string::npos;
      if (ordered) {
        EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << p;
      }
      std::string plain = sql;
      if (auto at = plain.find("ORDER BY "); at != std::string::npos) plain.insert(at + 9, "+");
      else plain += std::string(" ORDER BY +") + k.column;
      EXPECT_NE(plan(plain).find("TEMP B-TREE"), std::string::npos);
      const std::string sorted = rows(plain);
      EXPECT_GE(std::count(sorted.begin(), sorted.end(), '\n'), 2) << sorted;
      std::string got = rows(sql);
      if (!ordered) got = rows(sql + " ORDER BY +" + k.column);
      EXPECT_EQ(got, sorted);
    }
  }
}

TEST_F(SqlTest, DeletedRowsFollowSetDeleted) {
  makePeople();
  {
    auto t = table::Table::open(path("people.dbf"));
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->setDeleted(1, true));
    ASSERT_TRUE((*t)->close());
  }
  EnvironmentGuard guard;
  Environment::current().deleted = true;
  EXPECT_EQ(rows("SELECT rowid FROM people WHERE name = 'Smith'"), "");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM people"), "4\n");
  Environment::current().deleted = false;
  EXPECT_EQ(rows("SELECT rowid FROM people WHERE name = 'Smith'"), "1\n");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM people"), "5\n");
}

TEST_F(SqlTest, TableNamesAliasesFilesAndPaths) {
  makePeople();
  table::WorkAreaSet areas;
  ASSERT_TRUE(areas.use(path("orders.dbf"), "sales"));
  EngineOptions o;
  o.areas = &areas;
  engine(o);
  // An alias of the session (its filter and order do not apply), a file by
  // its name in any case, a quoted path, alias.field.
  ASSERT_TRUE(areas.setFilter("ID > 3"));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sales"), "5\n");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM PEOPLE"), "5\n");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM \"" + path("people.dbf") + "\""), "5\n");
  EXPECT_EQ(rows("SELECT p.name, s.amount FROM people p JOIN sales s ON s.person = p.name WHERE s.id = 3"),
            "Brown\t7.25\n");
  // The file open in a work area is read there, not opened twice.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM orders"), "5\n");
  EXPECT_EQ(rows("SELECT * FROM nosuch"),
            "ERROR: Table nosuch is not found: no alias of that name is open and there is no file nosuch.dbf in " +
                dir() + ".");
  // A name never reaches a work area by its letter.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM a").substr(0, 23), "ERROR: Table a is not f");
}

TEST_F(SqlTest, JoinsGroupsSubqueriesWindowsAndCtes) {
  makePeople();
  EXPECT_EQ(rows("SELECT p.name, COUNT(o.id), SUM(o.amount) FROM people p LEFT JOIN orders o ON o.person = p.name "
                 "GROUP BY p.name HAVING COUNT(o.id) > 0 ORDER BY 1"),
            "Adams\t1\tNULL\nBrown\t1\t7.25\nSmith\t2\t30.5\n");
  EXPECT_EQ(rows("SELECT name FROM people WHERE name IN (SELECT person FROM orders) ORDER BY name"),
            "Adams\nBrown\nSmith\n");
  EXPECT_EQ(rows("SELECT name, RANK() OVER (ORDER BY age DESC, name) FROM people WHERE age IS NOT NULL ORDER BY 2"),
            "Smith\t1\nAdams\t2\nBrown\t3\njones\t4\n");
  EXPECT_EQ(rows("WITH t AS (SELECT UPPER(city) c, COUNT(*) n FROM people GROUP BY 1) SELECT * FROM t ORDER BY n DESC, c"),
            "BERGEN\t2\nOSLO\t2\nTROMSO\t1\n");
  EXPECT_EQ(rows("SELECT person FROM orders UNION SELECT name FROM people WHERE age > 40 ORDER BY 1"),
            "Adams\nBrown\nNobody\nSmith\n");
}

TEST_F(SqlTest, LanguageFunctionsBesideSqlites) {
  makePeople();
  EnvironmentGuard guard;
  Environment::current().dateFormat = DateFormat::British;
  Environment::current().century = true;
  EXPECT_EQ(rows("SELECT DTOS(hired), YEAR(hired), DTOC(hired), PADL(name, 8, '*'), ALLTRIM('  x  '), LEN(name) "
                 "FROM people WHERE rowid = 1"),
            "20200115\t2020\t15/01/2020\t***Smith\tx\t5\n");
  EXPECT_EQ(rows("SELECT CTOD('31/12/2023'), GOMONTH(hired, 1), INLIST(age, 29, 41), BETWEEN(age, 30, 40), "
                 "EMPTY(age), EMPTY(name), UPPER('abc'), IIF(age > 30, 'old', 'young') FROM people WHERE rowid = 1"),
            "2023-12-31\t2020-02-15\t1\t0\t0\t0\tABC\told\n");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM people WHERE EMPTY(hired)"), "1\n");
  EXPECT_EQ(rows("SELECT STR(salary, 10, 1), VAL('12.5') * 2, TRANSFORM(age) FROM people WHERE rowid = 3"),
            "    4100.3\t25.0\t35\n");
  EXPECT_EQ(rows("SELECT DTOS('not a date')").substr(0, 13), "ERROR: DTOS()");
}

// The platform engine's index listing: TAG(n), KEY(n) and RECNO() of the one
// table a statement reads.
TEST_F(SqlTest, TagAndKeyProbe) {
  makePeople();
  auto probe = [&](int k) {
    return rows("Select Tag (" + std::to_string(k) + ") as MyTag,        Key (" + std::to_string(k) +
                ") as MyKey  From people Where RecNo () = 1");
  };
  EXPECT_EQ(probe(1), "NAME\tNAME\n");
  EXPECT_EQ(probe(2), "CITY\tUPPER(CITY)\n");
  EXPECT_EQ(probe(5), "\t\n");
  EXPECT_EQ(rows("SELECT TAG(1, 'orders') FROM people p, orders o WHERE p.rowid = 1 AND o.rowid = 1"), "PERSON\n");
  EXPECT_EQ(rows("SELECT TAG(1) FROM people p, orders o WHERE p.rowid = 1 AND o.rowid = 1").substr(0, 12),
            "ERROR: TAG()");
}

TEST_F(SqlTest, WritesGoThroughTheEngine) {
  makePeople();
  EXPECT_EQ(*engine().execute("INSERT INTO people (name, city, age, hired, active, notes) "
                              "VALUES ('Zed', 'Oslo', 50, '2023-05-06', 1, 'a memo of some length')"),
            1);
  EXPECT_EQ(*engine().execute("UPDATE people SET age = age + 1, city = 'Bodo' WHERE name LIKE 'smith%'"), 2);
  EXPECT_EQ(*engine().execute("DELETE FROM people WHERE name = 'Brown'"), 1);
  // A value a field cannot take stops the statement, naming the record.
  auto bad = engine().execute("UPDATE people SET hired = 'soon' WHERE rowid = 2");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.status().message(), "Table people.dbf, record 2: field HIRED: \"soon\" is not a date (YYYY-MM-DD).");
  EXPECT_FALSE(engine().execute("UPDATE people SET rowid = 9 WHERE rowid = 2"));
  m_engine.reset();
  // The files afterwards: values, memo, deleted flag and index.
  auto t = table::Table::open(path("people.dbf"));
  ASSERT_TRUE(t);
  table::Table& tb = **t;
  ASSERT_EQ(tb.recordCount(), 6u);
  EXPECT_EQ(tb.value(6, 0)->text(), "Zed         ");
  EXPECT_EQ(tb.value(6, 6)->text(), "a memo of some length");
  EXPECT_EQ(tb.value(6, 3)->dateValue(), dateFromYmd(2023, 5, 6));
  EXPECT_EQ(tb.value(1, 2)->num(), 42);
  EXPECT_TRUE(tb.value(4, 2)->isBlank() || tb.value(4, 2)->num() == 1);
  EXPECT_EQ(tb.value(4, 1)->text(), "Bodo      ");
  EXPECT_TRUE(*tb.isDeleted(3));
  EXPECT_EQ(tb.value(2, 3)->dateValue(), dateFromYmd(2021, 6, 1));
  ASSERT_TRUE(tb.setOrder("AGE"));
  ASSERT_TRUE(tb.seek(Value::number(50)));
  EXPECT_EQ(tb.recno(), 6u);
  ASSERT_TRUE(tb.setOrder("CITY"));
  ASSERT_TRUE(tb.seek(Value::character("BODO")));
  EXPECT_EQ(tb.recno(), 1u);
  EXPECT_TRUE(tb.indexProblem().empty());
}

TEST_F(SqlTest, AttachExtensionsAndModuleAreRefused) {
  makePeople();
  for (const char* sql : {"ATTACH DATABASE '/tmp/x.db' AS x", "SELECT load_extension('/tmp/x.so')",
                          "CREATE VIRTUAL TABLE t USING tabula", "VACUUM INTO '/tmp/qm_sql_vacuum.db'",
                          "DETACH DATABASE main"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(rows(sql).substr(0, 6), "ERROR:");
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/qm_sql_vacuum.db"));
}

TEST_F(SqlTest, ReadOnlyEngineRefusesWrites) {
  makePeople();
  EngineOptions o;
  o.readOnly = true;
  engine(o);
  EXPECT_EQ(rows("DELETE FROM people"), "ERROR: Table people.dbf cannot be changed here: the SQL engine reads only.");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM people"), "5\n");
}

TEST_F(SqlTest, DamagedTableIsNamed) {
  makePeople();
  std::filesystem::resize_file(path("orders.dbf"), std::filesystem::file_size(path("orders.dbf")) - 7);
  std::string r = rows("SELECT * FROM orders");
  EXPECT_EQ(r.substr(0, 35), "ERROR: Table orders.dbf is damaged:") << r;
}

TEST_F(SqlTest, InterruptStopsALongStatement) {
  makePeople();
  Engine& e = engine();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    e.interrupt();
  });
  std::string r = rows("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) FROM n, people");
  stopper.join();
  EXPECT_EQ(r, "ERROR: Statement interrupted.");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM people"), "5\n");
}

}  // namespace
}  // namespace tabula::sql::testing
