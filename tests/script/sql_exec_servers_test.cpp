// The SQL command window on PostgreSQL and MariaDB (scripts/test-servers.sh
// start writes build/test-servers.env; without it these tests skip).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "script/sql_exec_command.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "support/scripted_desktop.h"
#include "tabula/odbc/handles.h"

namespace {

using shell::MessageAnswer;
using script::SqlExecCommand;

// The name serves twice: as the data source name in the shell's globals and as the suffix of the
// generated test name.
struct Server {
  const char* name;
  const char* variable;
  const char* streaming;  // a SELECT of 3,000,000 rows the server produces as they are fetched
};

// Both streaming statements draw their rows from a series the server generates, so no table of
// that size has to be filled first.
const Server kServers[] = {
    {"PostgreSQL", "QM_TEST_PG_CONNSTR", "select x, 'row ' || x as label from generate_series(1, 3000000) as g(x)"},
    {"MariaDB", "QM_TEST_MARIADB_CONNSTR", "select seq, concat('row ', seq) as label from seq_1_to_3000000"},
};

class SqlExecServer : public testing::TestWithParam<Server> {
 protected:
  // GoogleTest calls TearDown even after a skip or a failed assertion here, and m_handle is then
  // still 0.
  void SetUp() override {
    const char* value = std::getenv(GetParam().variable);
    if (!value || !*value)
      GTEST_SKIP() << GetParam().variable << " is not set (run scripts/test-servers.sh start and "
                   << "source build/test-servers.env)";
    shell::globals() = shell::Globals{};
    auto c = tabula::odbc::Connection::openConnectString(value);
    ASSERT_TRUE(c) << c.status().message();
    m_handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = m_handle;
    g.gsqlconnections = 1;
    g.gsqldatasource = GetParam().name;
    // The process id keeps two runs against the same server from using one table.
    m_table = "qm_sqlexec_" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (!m_handle) return;
    (void)areas.closeAll();
    // Results are ignored because the table may not exist if the test stopped early. Transactions
    // go back to 1 before the drop, since a test that stops in manual mode could leave the drop
    // uncommitted.
    tabula::odbc::ResultSet ignored;
    auto* c = tabula::odbc::connectionOf(m_handle);
    (void)c->setProperty("Transactions", 1);
    (void)c->execute("drop table " + m_table, ignored);
    (void)tabula::odbc::disconnectHandle(m_handle);
  }
  // The handler must be in place before sqlexeccommand opens the form. A failed ASSERT inside the
  // script returns from that lambda alone, so the form is still closed here.
  void inWindow(const std::function<void(SqlExecCommand&)>& script) {
    desk.onForm<SqlExecCommand>([&](SqlExecCommand& f) {
      script(f);
      desk.answer(MessageAnswer::Yes);
      if (!f.released()) f.cmdcancel();
    });
    script::sqlexeccommand(areas);
  }
  // Clearing the messages first makes front() the first message of this statement. The queued No
  // declines the browse question that a SELECT ends with.
  std::string execute(SqlExecCommand& f, const std::string& sql) {
    desk.messages.clear();
    f.edtsqlcommand = sql;
    desk.answer(MessageAnswer::No);
    f.cmdexecute();
    return desk.messages.empty() ? std::string() : desk.messages.front().text;
  }

  tabula::table::WorkAreaSet areas;
  testsupport::ScriptedDesktop desk;
  int m_handle = 0;
  std::string m_table;
};

TEST_P(SqlExecServer, StatementsTransactionsAndAnInterruptedFetch) {
  inWindow([&](SqlExecCommand& f) {
    EXPECT_EQ(execute(f, "create table " + m_table + " (n integer, amount numeric(12,2))"), "SQL Command executed.");
    EXPECT_EQ(execute(f, "insert into " + m_table + " values (1, 10.25)"), "SQL Command executed.");
    EXPECT_EQ(execute(f, "select * from " + m_table), "Do you want to browse the resulting record set ? (1 rows)");
    // The first 18 characters are the fixed prefix; the text after it may differ between servers.
    EXPECT_EQ(execute(f, "select * from nosuch_" + m_table).substr(0, 18), "SQL command error ");
    // Row 1 went in automatically, row 2 is kept by the commit and row 3 is undone by the
    // rollback, which leaves the 2 rows counted below.
    f.opgtransactionsChange(2);
    EXPECT_EQ(desk.lastMessage(), "From now on transactions will be processed MANUALLY.");
    EXPECT_EQ(execute(f, "insert into " + m_table + " values (2, 1)"), "SQL Command executed.");
    EXPECT_EQ(execute(f, "commit;"), "SQL Command executed.");
    EXPECT_EQ(execute(f, "insert into " + m_table + " values (3, 1)"), "SQL Command executed.");
    EXPECT_EQ(execute(f, "Rollback Work"), "SQL Command executed.");
    f.opgtransactionsChange(1);
    EXPECT_EQ(execute(f, "select * from " + m_table), "Do you want to browse the resulting record set ? (2 rows)");

    desk.messages.clear();
    // Escape waits for the progress line, so the fetch is known to have delivered records before
    // it is interrupted. Yes then answers the first question and No the browse question.
    desk.onPoll = [&] {
      if (!desk.messageLines.empty() && desk.messageLines.back().find("records already fetched") != std::string::npos) {
        desk.onPoll = nullptr;
        desk.pressKey(shell::PolledKey::Escape);
        desk.answer(MessageAnswer::Yes);
        desk.answer(MessageAnswer::No);
      }
    };
    f.edtsqlcommand = GetParam().streaming;
    f.cmdexecute();
    auto* t = areas.table("SQLcurSelect");
    ASSERT_NE(t, nullptr);
    // An interrupted fetch keeps its partial result in the cursor: more than 0 rows, fewer than
    // 3,000,000.
    EXPECT_GT(t->recordCount(), 0u);
    EXPECT_LT(t->recordCount(), 3000000u);
    ASSERT_EQ(desk.messages.size(), 2u);
    EXPECT_EQ(desk.messages[1].text,
              "Do you want to browse the resulting record set ? (" + shell::groupedCount(t->recordCount()) + " rows)");
    // The connection still answers.
    EXPECT_EQ(execute(f, "select count(*) from " + m_table), "Do you want to browse the resulting record set ? (1 rows)");
  });
}

INSTANTIATE_TEST_SUITE_P(Servers, SqlExecServer, testing::ValuesIn(kServers),
                         [](const testing::TestParamInfo<Server>& i) { return std::string(i.param.name); });

}  // namespace
