// The SQL command window over the Quillmoss Tables driver, on a folder of
// tables: free SQL (a join with GROUP BY, the explorer's tag probe, an
// UPDATE that lands in the file, a table that is not there), driven headless.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "script/sql_exec_command.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/odbc/handles.h"
#include "tabula/table/table.h"

#ifdef QM_TABLES_DRIVER

namespace {

using shell::MessageAnswer;
using shell::MessageIcon;
using script::SqlExecCommand;
using tabula::Value;
using tabula::table::FieldType;
using tabula::table::makeField;
namespace fs = std::filesystem;

class SqlExecTables : public ::testing::Test {
 protected:
  void SetUp() override {
    tabula::cdx::registerCompoundIndex();
    shell::globals() = shell::Globals{};
    m_dir = fs::temp_directory_path() / ("qm_sqlexec_tables_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    makeTable("members", {makeField("ID", FieldType::Numeric, 4), makeField("NAME", FieldType::Character, 12)},
              {{Value::number(1), Value::character("Ada")},
               {Value::number(2), Value::character("Bo")},
               {Value::number(3), Value::character("Cy")}},
              "ID");
    makeTable("visits", {makeField("MEMBER", FieldType::Numeric, 4), makeField("HOURS", FieldType::Numeric, 5, 1)},
              {{Value::number(1), Value::number(2.5)},
               {Value::number(2), Value::number(1)},
               {Value::number(1), Value::number(4)},
               {Value::number(3), Value::number(0.5)},
               {Value::number(1), Value::number(1)}},
              "MEMBER");
    auto c = tabula::odbc::Connection::openConnectString(std::string("DRIVER=") + QM_TABLES_DRIVER +
                                                         ";Database=" + m_dir.string());
#ifdef QM_SANITIZED_BUILD
    if (!c) GTEST_SKIP() << "the driver built with the sanitizers does not load here: " << c.status().message();
#endif
    ASSERT_TRUE(c) << c.status().message();
    m_handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = m_handle;
    g.gsqlconnections = 1;
    g.gsqldatasource = "QuillmossTables";
    g.gprogramdir = m_dir.string() + "/";
    g.glastuseddir = g.gprogramdir;
  }
  void TearDown() override {
    (void)areas.closeAll();
    if (m_handle) (void)tabula::odbc::disconnectHandle(m_handle);
    fs::remove_all(m_dir);
  }
  void makeTable(const std::string& name, const tabula::table::FieldList& fields,
                 const std::vector<std::vector<Value>>& rows, const std::string& tag) {
    tabula::table::CreateOptions o;
    o.replace = true;
    auto t = tabula::table::Table::create((m_dir / (name + ".dbf")).string(), fields, o);
    ASSERT_TRUE(t) << t.status().message();
    for (const auto& r : rows) ASSERT_TRUE((*t)->appendRow(r));
    tabula::cdx::IndexOnOptions io;
    io.tag = io.key = tag;
    ASSERT_TRUE(tabula::cdx::indexOn(**t, io));
    ASSERT_TRUE((*t)->close());
  }
  // Runs `statement` in the window; `browse` answers the question to browse.
  void run(const std::string& statement) {
    desk.messages.clear();
    desk.onForm<SqlExecCommand>([&](SqlExecCommand& f) {
      f.edtsqlcommand = statement;
      desk.answer(MessageAnswer::No);  // no browse of the rows
      f.cmdexecute();
      rows.clear();
      if (tabula::table::Table* t = areas.table(script::kSqlResultAlias)) {
        for (tabula::table::RecordNumber r = 1; r <= t->recordCount(); ++r) {
          std::string line;
          for (int i = 0; i < t->fieldCount(); ++i) {
            auto v = t->value(r, i);
            ASSERT_TRUE(v);
            std::string text;
            if (v->type() == tabula::ValueType::Character) {
              text = v->text();
            } else {
              char b[64];
              std::snprintf(b, sizeof b, "%g", v->num());  // the value whole, whatever the column's decimals
              text = b;
            }
            while (!text.empty() && text.back() == ' ') text.pop_back();
            while (!text.empty() && text.front() == ' ') text.erase(0, 1);
            line += (i ? "|" : "") + text;
          }
          rows.push_back(line);
        }
      }
      desk.answer(MessageAnswer::Yes);  // discard the rows on Exit
      f.cmdcancel();
    });
    script::sqlexeccommand(areas);
  }

  tabula::table::WorkAreaSet areas;
  testsupport::ScriptedDesktop desk;
  std::vector<std::string> rows;
  fs::path m_dir;
  int m_handle = 0;
};

TEST_F(SqlExecTables, FreeSqlRunsOnTheFolderOfTables) {
  EXPECT_EQ(shell::globals().gsqldatasource, "QuillmossTables");
  struct Case {
    const char* statement;
    const char* firstBox;  // a prefix of the first box's text
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"SELECT m.name, COUNT(*) AS visits, SUM(v.hours) AS hours FROM members m JOIN visits v ON v.member = m.id "
       "GROUP BY m.name HAVING COUNT(*) > 0 ORDER BY hours DESC, m.name",
       "Do you want to browse the resulting record set ? (3 rows)",
       {"Ada|3|7.5", "Bo|1|1", "Cy|1|0.5"}},
      {"Select Tag (1) as MyTag, Key (1) as MyKey From visits Where RecNo () = 1",
       "Do you want to browse the resulting record set ? (1 rows)",
       {"MEMBER|MEMBER"}},
      {"SELECT name FROM members WHERE id IN (SELECT member FROM visits WHERE hours >= 1) ORDER BY 1",
       "Do you want to browse the resulting record set ? (2 rows)",
       {"Ada", "Bo"}},
      {"UPDATE visits SET hours = hours * 2 WHERE member = 1", "SQL Command executed.", {}},
      {"SELECT SUM(hours) FROM visits WHERE member = 1", "Do you want to browse the resulting record set ? (1 rows)",
       {"15"}},
      {"SELECT * FROM nosuch", "SQL command error ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    run(c.statement);
    ASSERT_FALSE(desk.messages.empty());
    EXPECT_EQ(desk.messages[0].text.substr(0, std::string(c.firstBox).size()), c.firstBox);
    EXPECT_EQ(rows, c.rows);
  }
  EXPECT_NE(desk.messages[0].text.find("nosuch"), std::string::npos) << desk.messages[0].text;
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);

  // The UPDATE is in the table's file, its tag kept current.
  (void)tabula::odbc::disconnectHandle(m_handle);
  m_handle = 0;
  auto t = tabula::table::Table::open((m_dir / "visits.dbf").string());
  ASSERT_TRUE(t) << t.status().message();
  double sum = 0;
  for (tabula::table::RecordNumber r = 1; r <= (*t)->recordCount(); ++r)
    if ((*t)->value(r, 0)->num() == 1) sum += (*t)->value(r, 1)->num();
  EXPECT_EQ(sum, 15.0);
  ASSERT_TRUE((*t)->setOrder("MEMBER"));
  auto found = (*t)->seek(Value::number(3));
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->found);
  EXPECT_EQ(found->record, 4u);
}

}  // namespace

#endif
