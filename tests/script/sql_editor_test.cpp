// The SQL editors' reading of the text: the statement under the caret, the
// word being completed and what completes it; the history kept between runs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "script/sql_editor.h"
#include "script/sql_history.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"

namespace {

namespace fs = std::filesystem;
using script::CatalogueCache;

// The text with "|" marking the caret; returns the text without it.
std::string withCaret(std::string marked, std::size_t& caret) {
  caret = marked.find('|');
  marked.erase(caret, 1);
  return marked;
}

TEST(SqlEditor, TheStatementUnderTheCaret) {
  struct Case {
    const char* text;  // "|" is the caret
    const char* statement;
  } cases[] = {
      {"select 1;| select 2", "select 1"},
      {"select 1; sel|ect 2", "select 2"},
      {"select 1;\nselect 2;\n|", "select 2"},
      {"|  select 1  ", "select 1"},
      {"select 'a;b' fr|om t; select 2", "select 'a;b' from t"},
      {"select 1 -- not; here\nfrom t|; x", "select 1 -- not; here\nfrom t"},
      {"select /* ; */ 1|", "select /* ; */ 1"},
      {"select 1\nfrom t\n\nselect| 2\nfrom u", "select 2\nfrom u"},
      {"select 1\n   \t\nselect 2|", "select 2"},
      {"select '\n\n' |from t", "select '\n\n' from t"},
      {"select 1\n\n|\n\nselect 2", "select 1"},
      {"|", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t caret = 0;
    std::string text = withCaret(c.text, caret);
    script::TextRange r = script::statementAt(text, caret);
    EXPECT_EQ(text.substr(r.begin, r.end - r.begin), c.statement);
  }
}

TEST(SqlEditor, TheWordBeforeTheCaretAndItsTable) {
  struct Case {
    const char* text;
    const char* prefix;
    const char* qualifier;
  } cases[] = {
      {"select cu|", "cu", ""},
      {"select c.na|", "na", "c"},
      {"select c.|", "", "c"},
      {"select \"order lines\".qu|", "qu", "order lines"},
      {"select `t`.|", "", "t"},
      {"select [my t].x|", "x", "my t"},
      {"select Émi|", "Émi", ""},
      {"select (|", "", ""},
      {"? cust->na|", "na", "cust"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t caret = 0;
    std::string text = withCaret(c.text, caret);
    auto ctx = shell::completionAt(text, caret);
    EXPECT_EQ(ctx.prefix, c.prefix);
    EXPECT_EQ(ctx.qualifier, c.qualifier);
    EXPECT_EQ(ctx.wordBegin, caret - ctx.prefix.size());
  }
}

TEST(SqlEditor, AliasesOfTheStatementsTables) {
  auto a = script::statementAliases(
      "select * from customers c join orders as o on o.customer_id = c.id, "
      "left join \"order lines\" ol where x = 1");
  EXPECT_EQ(a["c"], "customers");
  EXPECT_EQ(a["o"], "orders");
  EXPECT_EQ(a["ol"], "\"order lines\"");
  auto b = script::statementAliases("select * from sales.t1 x, t2 y where x.a = y.a");
  EXPECT_EQ(b["x"], "sales.t1");
  EXPECT_EQ(b["y"], "t2");
  auto none = script::statementAliases("select * from t where a = 1 order by a");
  EXPECT_EQ(none.count("where"), 0u);
  EXPECT_TRUE(none.empty());
}

class Completion : public ::testing::Test {
 protected:
  int tableCalls = 0;
  std::vector<std::string> columnCalls;
  CatalogueCache cache{[this] {
    CatalogueCache::Source s;
    s.tables = [this]() -> tabula::Result<std::vector<std::string>> {
      ++tableCalls;
      return std::vector<std::string>{"orders", "Customers", "order lines"};
    };
    s.columns = [this](const std::string& t) -> tabula::Result<std::vector<std::string>> {
      columnCalls.push_back(t);
      if (t == "Customers") return std::vector<std::string>{"id", "name", "city"};
      if (t == "order lines") return std::vector<std::string>{"order_id", "Quantity"};
      return std::vector<std::string>{"id", "customer_id"};
    };
    s.quote = [](const std::string& n) { return n.find(' ') == std::string::npos ? n : "\"" + n + "\""; };
    return s;
  }()};

  std::vector<std::string> at(const char* marked) {
    std::size_t caret = 0;
    std::string text = withCaret(marked, caret);
    return script::completionsAt(text, caret, &cache);
  }
};

TEST_F(Completion, TablesThenKeywordsColumnsAfterATableOrAliasAndQuotedAsTheServerNeeds) {
  EXPECT_EQ(at("select * from or|"), (std::vector<std::string>{"\"order lines\"", "orders", "or", "order"}));
  EXPECT_EQ(at("SELECT * FROM CU|"), (std::vector<std::string>{"Customers"}));
  EXPECT_EQ(at("sel|"), (std::vector<std::string>{"select"}));
  EXPECT_EQ(at("SEL|"), (std::vector<std::string>{"SELECT"}));
  EXPECT_EQ(at("select c.| from customers c"), (std::vector<std::string>{"id", "name", "city"}));
  EXPECT_EQ(at("select customers.n| from customers"), (std::vector<std::string>{"name"}));
  EXPECT_EQ(at("select ol.q| from \"order lines\" ol"), (std::vector<std::string>{"Quantity"}));
  // An alias of another statement does not count.
  EXPECT_EQ(at("select * from customers c; select c.| from orders"), (std::vector<std::string>{"id", "customer_id"}));
  // The catalogue is asked once; each table's columns once, in its own spelling.
  EXPECT_EQ(tableCalls, 1);
  EXPECT_EQ(columnCalls, (std::vector<std::string>{"Customers", "order lines", "c"}));
  cache.refresh();
  (void)at("select * from o|");
  EXPECT_EQ(tableCalls, 2);
  EXPECT_TRUE(script::completionsAt("select x.|", 9, nullptr).empty());
}

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::globals() = shell::Globals{};
    m_dir = fs::temp_directory_path() / ("qm_sqlhistory_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    shell::globals().gprogramdir = m_dir.string() + "/";
  }
  void TearDown() override { fs::remove_all(m_dir); }
  static script::SqlHistoryEntry entry(const std::string& statement, std::int64_t rows, const char* conn = "demo") {
    script::SqlHistoryEntry e;
    e.connection = conn;
    e.executed = tabula::DateTime{2461410, 3600000};
    e.rows = rows;
    e.statement = statement;
    return e;
  }
  fs::path m_dir;
};

TEST_F(History, KeptBetweenRunsMaskedCappedAndFoundAgain) {
  script::SqlHistory h = script::SqlHistory::ofProgram();
  EXPECT_EQ(h.path(), m_dir.string() + "/Quillmoss_SqlHistory.Dbf");
  ASSERT_TRUE(h.load());
  EXPECT_TRUE(h.load()->empty());
  ASSERT_TRUE(h.add(entry("select * from customers", 12), 3));
  {
    auto s = h.add(entry("select name from customers where city = 'Zürich' -- 佐藤", -1, "Démo"), 3);
    ASSERT_TRUE(s) << s.message();
  }
  ASSERT_TRUE(h.add(entry("x = SQLCONNECT('dsn', 'me', 'secret')", 0), 3));
  ASSERT_TRUE(h.add(entry("update orders set total = 0", 7), 3));
  auto back = script::SqlHistory(h.path()).load();
  ASSERT_TRUE(back) << back.status().message();
  ASSERT_EQ(back->size(), 3u);  // the oldest went
  EXPECT_EQ((*back)[0].statement, "select name from customers where city = 'Zürich' -- 佐藤");
  EXPECT_EQ((*back)[0].connection, "Démo");
  EXPECT_EQ((*back)[0].rows, -1);
  EXPECT_EQ((*back)[1].statement, "x = SQLCONNECT('dsn', 'me', '****')");
  EXPECT_EQ((*back)[2].rows, 7);
  EXPECT_EQ((*back)[2].executed, (tabula::DateTime{2461410, 3600000}));
  // Newest first, every word of the filter in the statement or connection.
  auto found = script::matchingEntries(*back, "CUSTOMERS démo");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rows, -1);
  EXPECT_EQ(script::matchingEntries(*back, "").front().statement, "update orders set total = 0");
  ASSERT_TRUE(h.trim(1));
  EXPECT_EQ(h.load()->size(), 1u);
  // Nothing but the table and its memo lie beside the history.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(m_dir)) {
    std::string n = e.path().filename().string();
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"quillmoss_sqlhistory.dbf", "quillmoss_sqlhistory.fpt"}));
}

// The servers' own statements that set a password keep it out of the file
// as the connection strings and SQLCONNECT calls do.
TEST_F(History, PasswordsInTheServersStatementsAreMasked) {
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"CREATE LOGIN bob WITH PASSWORD = 'S3cret!'", "CREATE LOGIN bob WITH PASSWORD = '****'"},
      {"alter user bob with password 's3cret'", "alter user bob with password '****'"},
      {"ALTER ROLE bob ENCRYPTED PASSWORD 'it''s'", "ALTER ROLE bob ENCRYPTED PASSWORD '****'"},
      {"CREATE USER 'bob'@'%' IDENTIFIED BY 's3cret'", "CREATE USER 'bob'@'%' IDENTIFIED BY '****'"},
      {"alter user bob identified by s3cret;", "alter user bob identified by ****;"},
      {"CREATE USER bob IDENTIFIED WITH mysql_native_password BY \"s3cret\"",
       "CREATE USER bob IDENTIFIED WITH mysql_native_password BY \"****\""},
      {"select password from users", "select password from users"},
      {"select \"password\", name from users where name = \"bob\"",
       "select \"password\", name from users where name = \"bob\""},
      {"select [Password] from users", "select [Password] from users"},
      {"select * from t where note = 'identified by name'", "select * from t where note = 'identified by name'"},
  };
  script::SqlHistory h = script::SqlHistory::ofProgram();
  for (const Case& c : cases) ASSERT_TRUE(h.add(entry(c.typed, 0), 100)) << c.typed;
  auto back = h.load();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ((*back)[i].statement, cases[i].kept);
}

TEST_F(History, AFileThatIsNoHistoryIsReportedAndNotWrittenOver) {
  script::SqlHistory h = script::SqlHistory::ofProgram();
  std::ofstream(h.path()) << "not a table";
  EXPECT_FALSE(h.add(entry("select 1", 1), 10));
  std::ifstream in(h.path());
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "not a table");
}

TEST_F(History, TheListFiltersAsYouTypeAndADoubleClickChoosesAStatement) {
  script::SqlHistory h = script::SqlHistory::ofProgram();
  ASSERT_TRUE(h.add(entry("select * from customers", 12), 100));
  ASSERT_TRUE(h.add(entry("select * from orders", 3), 100));
  ASSERT_TRUE(h.add(entry("delete from orders", 3), 100));
  testsupport::ScriptedDesktop desk;
  desk.onForm<script::SqlHistoryList>([&](script::SqlHistoryList& f) {
    EXPECT_EQ(f.className(), "frmSqlHistory");
    ASSERT_EQ(f.shown.size(), 3u);
    EXPECT_EQ(f.shown[0].statement, "delete from orders");
    f.txtfilterChange("select ord");
    ASSERT_EQ(f.shown.size(), 1u);
    f.txtfilterChange("select");
    ASSERT_EQ(f.shown.size(), 2u);
    f.spnkeep = 2;
    f.lsthistoryDblClick(1);
    EXPECT_TRUE(f.released());
  });
  auto chosen = script::choosefromsqlhistory();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, "select * from customers");
  EXPECT_EQ(shell::globals().gsqlhistorykeep, 2);
  EXPECT_EQ(h.load()->size(), 2u);
  // Cancelled: nothing chosen, and a number changed before Exit cuts nothing.
  desk.onForm<script::SqlHistoryList>([&](script::SqlHistoryList& f) {
    f.spnkeep = 1;
    f.cmdcancel();
  });
  EXPECT_FALSE(script::choosefromsqlhistory());
  EXPECT_EQ(shell::globals().gsqlhistorykeep, 2);
  EXPECT_EQ(h.load()->size(), 2u);
  // OK with nothing found keeps the number and chooses nothing.
  desk.onForm<script::SqlHistoryList>([&](script::SqlHistoryList& f) {
    f.txtfilterChange("nothing like this");
    f.spnkeep = 1;
    f.cmdok();
    EXPECT_TRUE(f.released());
  });
  EXPECT_FALSE(script::choosefromsqlhistory());
  EXPECT_EQ(h.load()->size(), 1u);
}

}  // namespace
