// The SQL command window and its result browse on the SQLite driver, over
// the demo database (scripts/demo-data.sql), driven headless.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "browse/delete_recall.h"
#include "browse/order_filter_index.h"
#include "script/export_to_file_sql.h"
#include "script/sql_exec_browse.h"
#include "script/sql_exec_command.h"
#include "script/sql_history.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/odbc/handles.h"

namespace {

using shell::MessageAnswer;
using shell::MessageIcon;
using script::SqlExecBrowse;
using script::SqlExecCommand;
namespace fs = std::filesystem;

// A variable that is set but empty counts as unset and also falls back to the default name.
std::string sqliteDriver() {
  const char* v = std::getenv("QM_TEST_SQLITE_DRIVER");
  return v && *v ? v : "SQLite3";
}

// Gives each test its own database, connection and globals. The registered handle in the globals
// is how the window finds the connection, so SetUp must finish before inWindow is called.
class SqlExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed before a test builds an index on the result cursor, as the browse test does.
    tabula::cdx::registerCompoundIndex();
    // The globals outlive a test within the process; without the reset the last statement or
    // transaction mode of one test would reach the next.
    shell::globals() = shell::Globals{};
    m_dir = fs::temp_directory_path() / ("qm_sqlexec_" + std::to_string(::getpid()));
    // Tests in one process share the directory name, so leftovers are cleared before the database
    // is built.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    const fs::path db = m_dir / "demo.sqlite";
    const std::string sql = std::string(QM_SCRIPT_SOURCE_DIR) + "/scripts/demo-data.sql";
    // -bail makes sqlite3 stop with an error code at the first bad statement, so a half-built
    // database skips the test instead of giving wrong counts. The quotes keep paths with blanks in
    // one piece.
    if (std::system(("sqlite3 -bail '" + db.string() + "' < '" + sql + "'").c_str()) != 0)
      GTEST_SKIP() << "sqlite3 could not build the demo database";
    auto c = tabula::odbc::Connection::openConnectString("DRIVER={" + sqliteDriver() + "};Database=" + db.string());
    ASSERT_TRUE(c) << c.status().message();
    // The connection is moved into the registry; from here on the fixture knows it only by its
    // number and gets it back through connectionOf.
    m_handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = m_handle;
    g.gsqlconnections = 1;
    g.gsqldatasource = "demo";
    g.gprogramdir = m_dir.string() + "/";
    g.glastuseddir = g.gprogramdir;
  }
  void TearDown() override {
    (void)areas.closeAll();
    // Still 0 when SetUp ended early, as TearDown also runs after a skip. The work areas are
    // closed first, while the connection is still there.
    if (m_handle) (void)tabula::odbc::disconnectHandle(m_handle);
    std::error_code ec;
    // Leaves the test directory before deleting it. The error-code overloads keep a failed
    // clean-up from throwing.
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(m_dir, ec);
  }
  tabula::odbc::Connection& connection() { return *tabula::odbc::connectionOf(m_handle); }
  // Reads the database directly, past the window, for use as the expected value. An empty result
  // gives 0, and so can a failed statement, which is also recorded as a test failure.
  std::uint64_t scalar(const std::string& sql) {
    tabula::odbc::ResultSet rs;
    auto r = connection().execute(sql, rs);
    EXPECT_TRUE(r) << r.status().message();
    return rs.rowCount() ? static_cast<std::uint64_t>(rs.value(0, 0).num()) : 0;
  }
  // Opens the window, runs `script` in it, closes it.
  void inWindow(const std::function<void(SqlExecCommand&)>& script) {
    // The handler has to be registered before sqlexeccommand opens the form, since it runs while
    // the form is up.
    desk.onForm<SqlExecCommand>([&](SqlExecCommand& f) {
      script(f);
      // A test may have closed the window itself; cancelling again is then skipped.
      if (!f.released()) {
        desk.answer(MessageAnswer::Yes);  // a discard question, when one comes
        f.cmdcancel();
      }
    });
    script::sqlexeccommand(areas);
  }

  tabula::table::WorkAreaSet areas;
  testsupport::ScriptedDesktop desk;
  fs::path m_dir;
  int m_handle = 0;
};

TEST_F(SqlExecTest, EachStatementOutcomeShowsItsBox) {
  const std::uint64_t customers = scalar("select count(*) from customers");
  ASSERT_GT(customers, 0u);
  const std::string rows = std::to_string(customers);
  struct Case {
    std::string statement;
    std::vector<std::string> boxes;  // texts, in order; a prefix ending in "..." matches the start
    // Checked against Copy To as well as Browse: the two buttons go on and off together.
    bool browseEnabled;
  };
  const std::vector<Case> cases = {
      {"   ", {"There is no SQL command to be executed."}, false},
      {"SeLeCt * from customers", {"Do you want to browse the resulting record set ? (" + rows + " rows)"}, true},
      {"select * from customers where 1 = 0", {}, true},
      {"select * from nosuch", {"SQL command error ..."}, false},
      {"update customers set city = city", {"SQL Command executed."}, false},
      {"update nosuch set x = 1", {"SQL command error ..."}, false},
      {"pragma table_info(customers)", {"Do you want to browse the resulting record set ? (9 rows)"}, true},
      {"vacuum", {"SQL Command executed."}, false},
      {"select id -- the key\n, name from customers\nwhere name <> 'a\nb' and id = 1",
       {"Do you want to browse the resulting record set ? (1 rows)"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    // The desktop is shared by all cases, so earlier boxes have to go before this case's are
    // counted.
    desk.messages.clear();
    inWindow([&](SqlExecCommand& f) {
      EXPECT_EQ(f.ccaption, " Execute SQL Commands [demo]");
      // Each opening starts with a single blank, even after earlier cases have run statements.
      EXPECT_EQ(f.edtsqlcommand, " ");
      f.edtsqlcommand = c.statement;
      f.cmdexecute();
      EXPECT_EQ(f.cmdbrowseEnabled, c.browseEnabled);
      EXPECT_EQ(f.cmdcopytoEnabled, c.browseEnabled);
      // Answers the discard question that comes when the window is closed over a result with rows.
      desk.answer(MessageAnswer::Yes);
      f.cmdcancel();
    });
    std::vector<std::string> shown;
    // The discard question belongs to closing the window, not to the statement, so it is left out
    // of the comparison.
    for (const auto& m : desk.messages)
      if (m.text.rfind("You have a result set", 0) != 0) shown.push_back(m.text);
    // Must stop on a difference, since the loop uses one index for both lists.
    ASSERT_EQ(shown.size(), c.boxes.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::string& want = c.boxes[i];
      // For "SQL command error ..." the three dots are cut off and the first 18 characters are
      // compared, so the driver's own wording is free to vary.
      if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0)
        EXPECT_EQ(shown[i].substr(0, want.size() - 3), want.substr(0, want.size() - 3));
      else
        EXPECT_EQ(shown[i], want);
      // The unfiltered list can take the same index because the discard question comes last, after
      // the statement's own boxes.
      EXPECT_EQ(desk.messages[i].caption, "Execute SQL Command");
    }
  }
  // What the last case leaves as the remembered statement: the comment is gone and line breaks
  // outside quotes are blanks, hence two blanks after "id", one from before the comment and one
  // from the line break. The break inside 'a\nb' belongs to the value and stays.
  EXPECT_EQ(shell::globals().gobjtsqlcommand, "select id  , name from customers where name <> 'a\nb' and id = 1");
}

// The smallest 64-bit integer has no positive counterpart, so SQLite's abs() raises an overflow
// while evaluating a row, not while parsing the statement.
TEST_F(SqlExecTest, AFailedSelectShowsTheServerErrorFirst) {
  inWindow([&](SqlExecCommand& f) {
    // Prepared fine; fails only when it runs.
    f.edtsqlcommand = "select abs(-9223372036854775807 - 1) from customers";
    f.cmdexecute();
  });
  ASSERT_GE(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].text.substr(0, 18), "SQL command error ");
  EXPECT_NE(desk.messages[0].text.find("integer overflow"), std::string::npos) << desk.messages[0].text;
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  // The failed select also left no rows, so the usual box for an empty outcome follows the error.
  EXPECT_EQ(desk.messages[1].text, "No records found. Please check your Select command.");
}

// A result of many rows that SQLite produces as it is fetched.
const char* kStreaming =
    "select x, 'row ' || x as label from (with recursive c(x) as (select 1 union all select x + 1 from c "
    "where x < 3000000) select x from c)";

TEST_F(SqlExecTest, EscDuringAStreamingFetchKeepsTheRowsFetched) {
  bool heldWhilePolling = false;
  desk.onPoll = [&] {
    // Sampled during the fetch, because by the time the test can look for itself the hold has been
    // released again.
    heldWhilePolling = desk.inputHeld;
    // Waits for a progress line before pressing Esc, so some rows are certain to have arrived.
    // Pressing it earlier would test the empty outcome instead.
    if (!desk.messageLines.empty() && desk.messageLines.back().find("records already fetched") != std::string::npos) {
      desk.onPoll = nullptr;
      desk.pressKey(shell::PolledKey::Escape);
      desk.answer(MessageAnswer::Yes);  // stop fetching
      desk.answer(MessageAnswer::No);   // do not browse
    }
  };
  std::uint64_t kept = 0;
  inWindow([&](SqlExecCommand& f) {
    f.edtsqlcommand = kStreaming;
    f.cmdexecute();
    auto* t = areas.table("SQLcurSelect");
    ASSERT_NE(t, nullptr);
    // Read while the window is open: closing it discards the cursor.
    kept = t->recordCount();
    EXPECT_TRUE(f.cmdbrowseEnabled);
  });
  EXPECT_TRUE(heldWhilePolling);
  EXPECT_FALSE(desk.inputHeld);
  EXPECT_EQ(desk.messageLines.front(), " Prepairing to fetch records. Please wait...");
  EXPECT_GT(kept, 0u);
  // Fewer rows than the query can produce shows that the fetch really stopped and did not merely
  // ask.
  EXPECT_LT(kept, 3000000u);
  ASSERT_GE(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].text.substr(0, 50), "Interrupted. Do you want to stop record fetching ?");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Exclamation);
  EXPECT_EQ(desk.messages[0].defaultButton, 2);
  EXPECT_EQ(desk.messages[1].text,
            "Do you want to browse the resulting record set ? (" + shell::groupedCount(kept) + " rows)");
  // The connection goes on working after the cancel.
  EXPECT_EQ(scalar("select count(*) from orders"), scalar("select count(*) from orders"));
}

TEST_F(SqlExecTest, ACancelBeforeAnyRowIsNoRecordsFound) {
  // The first poll discards waiting keys; Esc comes at the second.
  int polls = 0;
  desk.onPoll = [&] {
    // Acts exactly once; later polls pass the counter by, so no second Esc or answer is queued.
    if (++polls != 2) return;
    desk.pressKey(shell::PolledKey::Escape);
    desk.answer(MessageAnswer::Yes);
  };
  inWindow([&](SqlExecCommand& f) {
    // No x is below zero, so SQLite works through the whole recursion without delivering a row.
    // That leaves the second poll time to come before any result.
    f.edtsqlcommand =
        "select x from (with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000000) "
        "select x from c) where x < 0";
    f.cmdexecute();
    EXPECT_FALSE(f.cmdbrowseEnabled);
    EXPECT_FALSE(f.cmdcopytoEnabled);
    EXPECT_EQ(areas.table("SQLcurSelect"), nullptr);
  });
  // The stop question and the empty-result box. With no rows kept, closing the window asks
  // nothing.
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[1].text, "No records found. Please check your Select command.");
}

TEST_F(SqlExecTest, AnsweringNoGoesOnFetchingAndAsksOnce) {
  // Two Esc waiting: the one that asks, and the one that answered the box.
  int polls = 0;
  desk.onPoll = [&] {
    if (++polls != 2) return;
    // Both keys are queued at one poll. Were the second still waiting after the box is answered,
    // it would raise the question again and the message count below would be higher.
    desk.pressKey(shell::PolledKey::Escape);
    desk.pressKey(shell::PolledKey::Escape);
    desk.answer(MessageAnswer::No);
  };
  inWindow([&](SqlExecCommand& f) {
    // The multiples of 250000 up to 1000000 are 250000, 500000, 750000 and 1000000, hence four
    // rows. They are far enough apart for the polls to fall between them.
    f.edtsqlcommand =
        "select x from (with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000) "
        "select x from c) where x % 250000 = 0";
    // Queued before the answer given at the second poll, but both are No, so it does not matter
    // which box takes which.
    desk.answer(MessageAnswer::No);  // do not browse
    f.cmdexecute();
    ASSERT_NE(areas.table("SQLcurSelect"), nullptr);
    EXPECT_EQ(areas.table("SQLcurSelect")->recordCount(), 4u);
  });
  // The interruption, the browse question, and the discard question when inWindow closes the
  // window over the four rows.
  ASSERT_EQ(desk.messages.size(), 3u);
  EXPECT_EQ(desk.messages[0].text.substr(0, 11), "Interrupted");
  EXPECT_EQ(desk.messages[1].text, "Do you want to browse the resulting record set ? (4 rows)");
}

TEST_F(SqlExecTest, ManualTransactionsWithTypedCommitAndRollback) {
  inWindow([&](SqlExecCommand& f) {
    // Option 2 is manual and 1 automatic; the change takes effect at once and is confirmed by a
    // box.
    f.opgtransactionsChange(2);
    EXPECT_EQ(desk.lastMessage(), "From now on transactions will be processed MANUALLY.");
    EXPECT_EQ(desk.messages.back().caption, "Transaction Processing");
    // The commits and the rollback are spelled differently, in case, closing word and semicolon,
    // and each has to be recognised. Row 1 is committed, row 2 rolled back and row 3 committed,
    // which leaves 1 and 3: a count of 2 and a sum of 4.
    for (const char* s : {"create table t (n integer)", "insert into t values (1)", "Commit Work ;",
                          "insert into t values (2)", "ROLLBACK", "insert into t values (3)", "commit transaction"}) {
      // Cleared so that the box checked below can only come from this statement.
      desk.messages.clear();
      f.edtsqlcommand = s;
      f.cmdexecute();
      EXPECT_EQ(desk.lastMessage(), "SQL Command executed.") << s;
    }
    f.opgtransactionsChange(1);
    EXPECT_EQ(desk.lastMessage(), "From now on transactions will be processed AUTOMATICALLY.");
  });
  EXPECT_EQ(shell::globals().gsqltransproc, 1);
  EXPECT_EQ(scalar("select count(*) from t"), 2u);
  EXPECT_EQ(scalar("select sum(n) from t"), 4u);
}

TEST_F(SqlExecTest, ExitAsksBeforeDiscardingRowsAndLastSqlComesBack) {
  inWindow([&](SqlExecCommand& f) {
    // There is nothing to bring back until a statement has been executed.
    EXPECT_FALSE(f.cmdlastsqlEnabled);
    f.edtsqlcommand = "select * from orders";
    desk.answer(MessageAnswer::No);
    f.cmdexecute();
    EXPECT_TRUE(f.cmdlastsqlEnabled);
    // No to the discard question keeps the window open with its rows, which the checks after it
    // rely on.
    desk.answer(MessageAnswer::No);
    f.cmdcancel();
    EXPECT_FALSE(f.released());
    const auto& q = desk.messages.back();
    EXPECT_EQ(q.text, "You have a result set with " + std::to_string(scalar("select count(*) from orders")) +
                          " rows. Discard it ?");
    EXPECT_EQ(q.defaultButton, 2);
    EXPECT_EQ(q.caption, " Execute SQL Commands [demo]");
    f.cmdclear();
    EXPECT_EQ(f.edtsqlcommand, "");
    f.cmdlastsql();
    // The remembered statement has a blank at its end that was not typed; the history entries
    // below carry it too.
    EXPECT_EQ(f.edtsqlcommand, "select * from orders ");
    // The session's history beyond Last SQL.
    f.edtsqlcommand = "select 1";
    desk.answer(MessageAnswer::No);
    f.cmdexecute();
    // The first step back gives the statement just run, the second the one before it; Next then
    // moves forward again.
    f.historyPrevious();
    EXPECT_EQ(f.edtsqlcommand, "select 1 ");
    f.historyPrevious();
    EXPECT_EQ(f.edtsqlcommand, "select * from orders ");
    f.historyNext();
    EXPECT_EQ(f.edtsqlcommand, "select 1 ");
    desk.answer(MessageAnswer::Yes);
    f.cmdcancel();
    EXPECT_TRUE(f.released());
  });
  // Closing with Yes removes the result cursor from the work areas together with the window.
  EXPECT_EQ(areas.table("SQLcurSelect"), nullptr);
}

TEST_F(SqlExecTest, ActionsPopupSkipsDisabledEntries) {
  inWindow([&](SqlExecCommand& f) {
    auto prompts = [&] {
      std::vector<std::string> p;
      for (const auto& i : f.actionsPopup()) p.push_back(i.separator ? "---" : i.prompt);
      return p;
    };
    EXPECT_EQ(prompts(), (std::vector<std::string>{"Execute", "---", "Load SQL", "Save SQL", "Clear", "History...", "---", "Exit"}));
    f.edtsqlcommand = "select * from customers";
    desk.answer(MessageAnswer::No);
    f.cmdexecute();
    EXPECT_EQ(prompts(), (std::vector<std::string>{"Execute", "Browse", "Copy To", "---", "Load SQL", "Save SQL",
                                                   "Last SQL", "Clear", "History...", "---", "Exit"}));
  });
}

TEST_F(SqlExecTest, SaveAndLoadSql) {
  const std::string file = (m_dir / "Query One.sql").string();
  inWindow([&](SqlExecCommand& f) {
    // Blanks alone count as no statement and are refused with a message.
    f.edtsqlcommand = "  ";
    f.cmdsavesql();
    EXPECT_EQ(desk.lastMessage(), "There is no SQL command to be saved.");
    f.edtsqlcommand = " select 'é' ";
    desk.answerPicker(file);
    f.cmdsavesql();
    // The directory does not exist, so the picker's answer is accepted and the failure comes when
    // the file is written.
    desk.answerPicker((m_dir / "no such dir" / "x.sql").string());
    f.cmdsavesql();
    EXPECT_EQ(desk.lastMessage(), "File " + (m_dir / "no such dir" / "x.sql").string() + " could not be written.");
    desk.answerPicker(file);
    f.cmdsavesql();
    // The name that failed is offered again as the default, so it was remembered although nothing
    // was written.
    EXPECT_EQ(desk.pickers.back().defaultName, (m_dir / "no such dir" / "x.sql").string());
  });
  std::ifstream in(file, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  // The blanks around the statement are trimmed on saving, and no line end or byte order mark is
  // added.
  EXPECT_EQ(saved, "select 'é'");
  // Load: UTF-8 as it is, anything else as code page 1252.
  const std::string latin = (m_dir / "latin.sql").string();
  // A lone E9 byte followed by a quote is not valid UTF-8, so the loader has to fall back to code
  // page 1252, where it is é.
  std::ofstream(latin, std::ios::binary) << "select 'caf\xE9'";
  inWindow([&](SqlExecCommand& f) {
    desk.answerPicker(file);
    f.cmdloadsql();
    EXPECT_EQ(f.edtsqlcommand, "select 'é'");
    desk.answerPicker(latin);
    f.cmdloadsql();
    EXPECT_EQ(f.edtsqlcommand, "select 'café'");
    EXPECT_EQ(desk.pickers.back().title, "Load Script");
    EXPECT_EQ(desk.pickers.back().filter, "Script (*.sql)");
  });
  // The directory of the chosen file is remembered with its closing slash, the form SetUp also
  // uses.
  EXPECT_EQ(shell::globals().glastuseddir, m_dir.string() + "/");
}

TEST_F(SqlExecTest, ResultBrowseCaptionToolsAndExport) {
  const std::uint64_t orders = scalar("select count(*) from orders");
  const std::string xls = (m_dir / "out.csv").string();
  inWindow([&](SqlExecCommand& f) {
    f.edtsqlcommand = "select * from orders";
    desk.answer(MessageAnswer::Yes);  // browse
    // Handlers are registered ahead of the action that opens their form, here cmdexecute at the
    // end, and the dialogs inside follow the same order.
    desk.onForm<SqlExecBrowse>([&](SqlExecBrowse& b) {
      EXPECT_EQ(b.ccaption, "Browse of SQL Select Result Set  (" + std::to_string(orders) + " records)");
      EXPECT_FALSE(b.cmdsetorderEnabled());
      desk.onForm<browse::GetSetFilter>([](browse::GetSetFilter& t) {
        t.edtfilter = "status = 'open'";
        t.cmdsetfilter();
      });
      b.cmdsetfilter();
      // Counting the open orders on the server gives the expected number without relying on the
      // filter being tested.
      const std::uint64_t open = scalar("select count(*) from orders where status = 'open'");
      EXPECT_EQ(b.ccaption, "Browse of SQL Select Result Set  (" + std::to_string(open) +
                                " records) - Filter Set To status = 'open'");
      desk.onForm<browse::CreateIndex>([](browse::CreateIndex& t) {
        // The tag name is typed in lower case. The caption repeats it as typed, while the table
        // itself reports the order as AMOUNT.
        t.edtindexexpr = "amount";
        t.txttagname = "amount";
        t.opgorder = 2;
        t.cmdindexon();
      });
      b.cmdindexon();
      // Disabled at first, Set Order becomes available once the cursor has an index to choose.
      EXPECT_TRUE(b.cmdsetorderEnabled());
      EXPECT_EQ(b.ccaption, "Browse of SQL Select Result Set  (" + std::to_string(open) +
                                " records) - Order Set To amount - Filter Set To status = 'open'");
      // Cancelling Set Order forgets the order text; the cursor stays ordered.
      b.cmdsetorder();
      b.updatecaption();
      EXPECT_EQ(b.ccaption, "Browse of SQL Select Result Set  (" + std::to_string(open) +
                                " records) - Filter Set To status = 'open'");
      EXPECT_EQ(areas.table("SQLcurSelect")->order(), "AMOUNT");
      // Delete every shown row, then copy: only what the cursor presents.
      desk.onForm<browse::DeleteRecall>([](browse::DeleteRecall& t) {
        t.chooseScope(1);
        t.cmdaction();
      });
      // Compared after the delete: one redraw for the whole operation, not one for each deleted
      // row.
      const int before = b.redraws;
      b.cmddelete();
      EXPECT_EQ(desk.lastMessage(), std::to_string(open) + " records successfully Deleted.");
      EXPECT_EQ(b.redraws, before + 1);
      // Adds a blank row whose status is not 'open', so the filter hides it. The copy therefore
      // finds neither this row nor the deleted ones.
      b.cmdappend();
      desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& t) {
        t.opgfiletype(3);
        t.txtfilename = xls;
        t.cmdcopy();
      });
      b.cmdcopyto();
      EXPECT_EQ(desk.lastMessage(), "0 records copied to file " + xls + ".");
      // Deleted rows are only marked and still count, so the cursor holds the original orders plus
      // the appended row.
      EXPECT_EQ(areas.table("SQLcurSelect")->recordCount(), orders + 1);
    });
    f.cmdexecute();
  });
  // The server's rows are untouched.
  EXPECT_EQ(scalar("select count(*) from orders"), orders);
}

TEST_F(SqlExecTest, DecimalsOfNumericColumnsSurviveTheCopy) {
  inWindow([&](SqlExecCommand& f) {
    f.edtsqlcommand = "select balance from customers where id = 1";
    desk.answer(MessageAnswer::No);
    f.cmdexecute();
    auto* t = areas.table("SQLcurSelect");
    ASSERT_NE(t, nullptr);
    // The query declares no decimals for the value, so the grid is checked first: a fraction lost
    // here would be missing from the copies as well.
    browse::BrowseGrid grid(*t, false);
    EXPECT_EQ(grid.text(0, 0), "1250.5");
    // Types 2 and 3 are searched as text; type 6 writes a table, which is opened and compared as a
    // number.
    for (int type : {2, 3, 6}) {
      const std::string out = (m_dir / ("balance." + std::to_string(type))).string();
      // Registered anew on each pass, because the handler refers to this pass's type and file
      // name.
      desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& e) {
        e.opgfiletype(type);
        e.txtfilename = out;
        e.cmdcopy();
      });
      script::exporttofilesql(areas, "SQLcurSelect", out);
      if (type == 6) {
        auto copy = tabula::table::Table::open(out);
        ASSERT_TRUE(copy) << copy.status().message();
        // The table counts records from 1, while the grid above counts rows from 0; both calls
        // read the same single value.
        EXPECT_EQ((*copy)->value(1, 0)->num(), 1250.5);
        continue;
      }
      std::ifstream in(out, std::ios::binary);
      std::string written((std::istreambuf_iterator<char>(in)), {});
      EXPECT_NE(written.find("1250.5"), std::string::npos) << type << ": " << written;
    }
  });
}

}  // namespace

namespace {

TEST(SqlExecBrowseEditor, AnEditorTheEngineRefusesStopsEveryActionAndExit) {
  testsupport::ScriptedDesktop desk;
  tabula::table::WorkAreaSet areas;
  auto c = tabula::table::Table::cursor({tabula::table::makeField("N", tabula::table::FieldType::Numeric, 5)});
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->appendRow({tabula::Value::number(1)}));
  // The cursor is moved into the work areas under the name that browsesqlexec is given below,
  // which is how the browse finds it. No connection is involved.
  ASSERT_TRUE(areas.adopt(std::move(c).value(), "SQLcurSelect"));
  desk.onForm<SqlExecBrowse>([&](SqlExecBrowse& b) {
    bool editorAccepted = false;
    // Asked before an action runs; returning false calls the action off. The flag is captured by
    // reference, so changing it later changes the answer.
    b.beforeAction = [&] { return editorAccepted; };
    b.cmdappend();
    b.cmdcancel();
    EXPECT_FALSE(b.released());
    // Still the one row from the setup: the append was called off and not put aside for later.
    EXPECT_EQ(areas.table("SQLcurSelect")->recordCount(), 1u);
    // Goes through the menu entry as well, to show that it asks the same question as the button.
    for (const auto& item : b.actionsPopup())
      if (item.prompt == "Exit") item.action();
    EXPECT_FALSE(b.released());
    // With the editor accepted, the same cancel now closes the form, so it was the refusal that
    // had kept it open.
    editorAccepted = true;
    b.cmdcancel();
    EXPECT_TRUE(b.released());
  });
  // Opens the form and runs the handler above; the checks inside it would not happen without this
  // call.
  script::browsesqlexec(areas, "SQLcurSelect", "SQLcurSelect");
  EXPECT_EQ(desk.forms.back().caption, "Browse of SQL Select Result Set  (1 records)");
}

}  // namespace

#include "script/register_procedures.h"
#include "shell/main_menu.h"

namespace {

TEST(SqlExecMenu, ExecuteSqlCommandsIsEnabledOnceAConnectionIsOpen) {
  shell::globals() = shell::Globals{};
  // The dialog table is shared by the process. It is emptied here so that only registerProcedures
  // fills it, and again at the end so the entries do not reach other tests.
  shell::dialogTable() = shell::DialogTable{};
  script::registerProcedures();
  // Builds the menu afresh on each call, so the second call sees the changed connection count.
  auto entry = [] {
    const auto menu = shell::buildMainMenuModel(shell::MenuLanguage::English);
    // The blanks around the prompts are part of the text being looked up, here and for the entry
    // below.
    const auto* pad = shell::findByPrompt(menu.pads, " ODBC Connection ");
    EXPECT_NE(pad, nullptr);
    // A failed EXPECT does not stop the lambda, so a missing pad or entry is handled here and
    // counts as disabled.
    const auto* bar = pad ? shell::findByPrompt(pad->popup, "  Execute SQL Commands       ") : nullptr;
    EXPECT_NE(bar, nullptr);
    return bar ? bar->isEnabled() : false;
  };
  EXPECT_FALSE(entry());
  // Only the count is raised and no connection is opened: the entry depends on this number.
  shell::globals().gsqlconnections = 1;
  EXPECT_TRUE(entry());
  shell::dialogTable() = shell::DialogTable{};
}

}  // namespace

#ifdef QM_ODBC_TEST_DRIVER
namespace {

TEST(SqlExecTransactions, AModeTheDriverRefusesIsReportedAndTheOptionPutBack) {
  shell::globals() = shell::Globals{};
  testsupport::ScriptedDesktop desk;
  tabula::table::WorkAreaSet areas;
  // AUTOCOMMITONLY=1 makes the test driver refuse manual commit, which gives the refusal this test
  // needs.
  auto c = tabula::odbc::Connection::openConnectString(std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" +
                                                       QM_SCRIPT_FIXTURES + "/script.fixture;UID=scott;PWD=tiger;AUTOCOMMITONLY=1");
  ASSERT_TRUE(c) << c.status().message();
  const int handle = tabula::odbc::registerConnection(std::move(c).value());
  shell::globals().gsqlhandle = handle;
  desk.onForm<SqlExecCommand>([&](SqlExecCommand& f) {
    f.opgtransactionsChange(2);
    // The option goes back to 1 within the same call, so the window does not show a mode the
    // connection lacks.
    EXPECT_EQ(f.opgtransactions, 1);
  });
  script::sqlexeccommand(areas);
  // One box only: the refusal is shown in place of the confirmation that a successful change
  // brings.
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Transaction Processing");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  EXPECT_NE(desk.messages[0].text.find("Manual commit is not supported"), std::string::npos) << desk.messages[0].text;
  EXPECT_EQ(desk.messages[0].text.substr(0, 23), "SQL command error 0077.");
  // The global mode has to agree with the option, as it outlasts the window.
  EXPECT_EQ(shell::globals().gsqltransproc, 1);
  (void)tabula::odbc::disconnectHandle(handle);
}

}  // namespace
#endif

namespace {

TEST_F(SqlExecTest, StatementsGoToTheHistoryOfRunsWithTheirRowsAndCtrlEnterRunsTheOneUnderTheCaret) {
  const std::uint64_t customers = scalar("select count(*) from customers");
  inWindow([&](SqlExecCommand& f) {
    f.edtsqlcommand = "select * from customers;\n\nupdate customers set city = city where id = 1;\nselect * from nosuch";
    // The caret in the second statement: only it runs.
    f.cmdexecuteatcaret(f.edtsqlcommand.find("city ="));
    EXPECT_EQ(shell::globals().gusersqlcommand, "update customers set city = city where id = 1 ");
    f.cmdexecuteatcaret(0);
    desk.answer(MessageAnswer::No);  // no browse
    f.cmdexecuteatcaret(f.edtsqlcommand.size());
  });
  auto entries = script::SqlHistory::ofProgram().load();
  ASSERT_TRUE(entries) << entries.status().message();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].statement, "update customers set city = city where id = 1");
  EXPECT_EQ((*entries)[0].rows, 1);
  EXPECT_EQ((*entries)[0].connection, "demo");
  EXPECT_EQ((*entries)[1].statement, "select * from customers");
  EXPECT_EQ((*entries)[1].rows, static_cast<std::int64_t>(customers));
  EXPECT_EQ((*entries)[2].statement, "select * from nosuch");
  EXPECT_EQ((*entries)[2].rows, -1);
  // A later window finds them again.
  desk.onForm<SqlExecCommand>([&](SqlExecCommand& f) {
    f.cmdhistory();
    EXPECT_EQ(f.edtsqlcommand, "select * from nosuch");
    f.cmdcancel();
  });
  desk.onForm<script::SqlHistoryList>([&](script::SqlHistoryList& h) {
    h.txtfilterChange("nosuch");
    h.cmdok();
  });
  script::sqlexeccommand(areas);
}

TEST_F(SqlExecTest, CompletionOffersTheConnectionsTablesAndColumns) {
  inWindow([&](SqlExecCommand& f) {
    auto tables = f.completions("select * from ord", 17);
    EXPECT_NE(std::find(tables.begin(), tables.end(), "orders"), tables.end());
    EXPECT_NE(std::find(tables.begin(), tables.end(), "\"order lines\""), tables.end());
    EXPECT_NE(std::find(tables.begin(), tables.end(), "order"), tables.end());  // the keyword
    const std::string text = "select c.na from customers c";
    auto columns = f.completions(text, text.find(" from"));
    EXPECT_EQ(columns, (std::vector<std::string>{"name"}));
  });
}

}  // namespace
