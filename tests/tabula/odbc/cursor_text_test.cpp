// Text widths of result cursors: the widths the sink chooses and the bytes
// the cursor stores count in one unit, the cursor's code page, for texts of
// every kind as the longest value of the first block or of a later one.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "live_support.h"
#include "tabula/odbc/cursor_sink.h"

namespace tabula::odbc {
namespace {

using namespace tabula::odbc::testing;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct TextCase {
  const char* what;
  const char* longest;
  int codePage;
};

const TextCase kTexts[] = {
    {"accented, UTF-8", "Émile Fournier", 65001},          // 14 characters, 15 bytes
    {"accented, 1252", "Émile Fournier", 1252},            // 14 of each
    {"decomposed accents", "E\xCC\x81mile Fournier", 65001},
    {"CJK, UTF-8", "佐藤花子", 65001},                      // 4 characters, 12 bytes
    {"CJK, 936", "佐藤花子", 936},                          // 8 bytes
    {"emoji", "\xF0\x9F\x99\x82 party \xF0\x9F\x8E\x89", 65001},
    {"long enough for a memo", nullptr, 65001},
};

// Blocks straight into the sink: the longest text in the first block, then
// (a fresh sink) in a later block after a block of short texts.
TEST(CursorText, WidthsAndFillsCountTheSameBytes) {
  const std::string memoText = std::string(250, 'x') + "日本";  // 252 characters, 256 bytes
  for (const auto& c : kTexts) {
    const std::string longest = c.longest ? c.longest : memoText;
    for (bool later : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (later ? ", later block" : ", first block"));
      ResultColumn column;
      column.name = "NAME";
      column.sqlType = SQL_WVARCHAR;
      column.size = 14;
      column.fieldType = 'C';
      column.width = 14;
      table::CursorOptions options;
      options.codePage = c.codePage;
      CursorSink sink(options);
      ASSERT_TRUE(sink.begin({column}));
      std::vector<std::vector<std::string>> blocks =
          later ? std::vector<std::vector<std::string>>{{"ab", "Zoé"}, {"cd", longest, "ef"}}
                : std::vector<std::vector<std::string>>{{"ab", longest, "Zoé"}, {"cd"}};
      for (const auto& block : blocks) {
        std::vector<Value> cells;
        for (const auto& t : block) cells.push_back(Value::character(t));
        Status s = sink.append(cells, block.size());
        ASSERT_TRUE(s) << s.message();
      }
      table::Table* cursor = sink.cursor();
      ASSERT_NE(cursor, nullptr);
      ASSERT_EQ(cursor->recordCount(), blocks[0].size() + blocks[1].size());
      table::RecordNumber r = 0;
      for (const auto& block : blocks)
        for (const auto& t : block) EXPECT_EQ(trimmed(cursor->value(++r, 0)->text()), t);
      if (c.longest)
        EXPECT_EQ(cursor->fields()[0].type, table::FieldType::Character);
      else
        EXPECT_EQ(cursor->fields()[0].type, table::FieldType::Memo);
    }
  }
}

// The person's case over the SQLite driver: the longest NAME is accented.
TEST(CursorText, SelectWhoseLongestValueIsNotAscii) {
  auto c = openOrFail(sqliteConnectString(freshSqliteFile("cursortext")));
  ASSERT_TRUE(c);
  ResultSet ignored;
  ASSERT_TRUE(c->execute("CREATE TABLE customers (id INTEGER, name VARCHAR(14))", ignored));
  ASSERT_TRUE(c->execute("INSERT INTO customers VALUES (1, 'Ann Lee'), (2, 'Émile Fournier'), "
                         "(3, '佐藤花子'), (4, '\xF0\x9F\x99\x82 ok')",
                         ignored));
  ASSERT_TRUE(c->execute("WITH RECURSIVE s(g) AS (SELECT 10 UNION ALL SELECT g + 1 FROM s WHERE g < 1200) "
                         "INSERT INTO customers SELECT g, CASE WHEN g = 1100 THEN 'Ærøskøbing Ålborg' "
                         "ELSE 'n' || g END FROM s",
                         ignored));
  CursorSink sink;
  auto r = c->execute("SELECT * FROM customers ORDER BY id", sink);
  ASSERT_TRUE(r.isOk()) << r.status().message();
  table::Table* cursor = sink.cursor();
  ASSERT_NE(cursor, nullptr);
  ASSERT_EQ(cursor->recordCount(), 1195u);
  EXPECT_EQ(trimmed(cursor->value(2, 1)->text()), "Émile Fournier");
  EXPECT_EQ(trimmed(cursor->value(3, 1)->text()), "佐藤花子");
  EXPECT_EQ(trimmed(cursor->value(4, 1)->text()), "\xF0\x9F\x99\x82 ok");
  EXPECT_EQ(trimmed(cursor->value(1095, 1)->text()), "Ærøskøbing Ålborg");
}

}  // namespace
}  // namespace tabula::odbc
