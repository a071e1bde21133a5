// The remote table browse and the table list's Copy To.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "explorer/table_browse.h"
#include "shell/globals.h"
#include "shell/shared_routines.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/odbc/handles.h"
#include "tabula/table/work_areas.h"

namespace {

using explorer::CatalogueTable;
namespace fs = std::filesystem;

// Checks how a remote table is fetched into a local work area and shown in the browse form, and
// how Copy To fetches one for the export dialog. The work area exists only while its form is open,
// so the tests read it inside the onForm handler and find it gone after the call. The SQLite tests
// use a real database; the others use fixtures of the ODBC test driver for a failing and a slow
// fetch. The helper here keeps the given case for the catalogue name and lowers it for the
// displayed one.
CatalogueTable named(const std::string& name) {
  CatalogueTable t;
  t.catalogueName = name;
  t.table_name = shell::lowerAscii(name);
  return t;
}

// Lets a machine name its driver differently; an empty variable is treated like a missing one.
std::string sqliteDriver() {
  const char* v = std::getenv("QM_TEST_SQLITE_DRIVER");
  return v && *v ? v : "SQLite3";
}

// Holds a table with two rows and one with none, both rebuilt for each test. A missing sqlite3
// program or driver skips the test.
class BrowseSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    tabula::cdx::registerCompoundIndex();
    shell::globals() = shell::Globals{};
    m_dir = fs::temp_directory_path() / ("qm_explorer_browse_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    const fs::path db = m_dir / "x.sqlite";
    // This time the shell argument is in single quotes, so the SQL uses double ones throughout.
    // SQLite reads "a" and "b" as texts because no columns have those names.
    if (std::system(("sqlite3 -bail '" + db.string() +
                     "' 'create table \"order details\" (id integer, label varchar(20)); insert into \"order "
                     "details\" values (1, \"a\"), (2, \"b\"); create table empty_one (id integer);'")
                        .c_str()) != 0)
      GTEST_SKIP() << "sqlite3 could not build the database";
    auto c = tabula::odbc::Connection::openConnectString("DRIVER={" + sqliteDriver() + "};Database=" + db.string());
    if (!c) GTEST_SKIP() << "no SQLite driver";
    m_handle = tabula::odbc::registerConnection(std::move(c).value());
    auto& g = shell::globals();
    g.gsqlhandle = m_handle;
    g.gsqlengine = "L";
    g.gsqlenginename = "SQLite";
    // The slash is added because a path turned into a string does not end with one.
    g.gprogramdir = m_dir.string() + "/";
  }
  void TearDown() override {
    (void)areas.closeAll();
    // By now the work areas are closed; the connection follows, and the database file is removed
    // last.
    if (m_handle) (void)tabula::odbc::disconnectHandle(m_handle);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  testsupport::ScriptedDesktop desk;
  tabula::table::WorkAreaSet areas;
  fs::path m_dir;
  int m_handle = 0;
};

TEST_F(BrowseSqlite, BrowsesTheRowsWithTheirCountAndTimeInTheCaption) {
  std::uint64_t rows = 0;
  desk.onForm<explorer::TableBrowse>([&](explorer::TableBrowse& f) {
    EXPECT_EQ(f.className(), "frmSQLtableBrowse");
    EXPECT_EQ(f.ccaption, "Browse of table order details (2 records in  less than 1 second)");
    // Read here because the alias is closed when browsetablesql returns, as the null check further
    // down expects.
    rows = areas.table(explorer::kRemoteBrowseAlias)->recordCount();
    // Appending takes the local table from 2 records to 3, which shows that the fetched copy can
    // be edited.
    f.cmdappend();
    EXPECT_EQ(areas.table(explorer::kRemoteBrowseAlias)->recordCount(), 3u);
  });
  explorer::browsetablesql(areas, named("order details"));
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(areas.table(explorer::kRemoteBrowseAlias), nullptr);
  // The appended row stayed local.
  tabula::odbc::ResultSet count;
  // The server is asked again and must still count 2 rows, not the 3 of the local copy.
  ASSERT_TRUE(tabula::odbc::connectionOf(m_handle)->execute("select count(*) from \"order details\"", count));
  EXPECT_EQ(count.value(0, 0).num(), 2);
}

TEST_F(BrowseSqlite, EmptyTablesAreReportedWithoutAFetch) {
  explorer::browsetablesql(areas, named("empty_one"));
  CatalogueTable t = named("empty_one");
  explorer::copyTableTo(areas, t);
  // One message for each call, in the order of the calls: the browse first, then the copy. They
  // differ in the last word and in the caption.
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].text, "Table empty_one has no rows to browse.");
  EXPECT_EQ(desk.messages[0].caption, "Browse Table");
  EXPECT_EQ(desk.messages[1].text, "Table empty_one has no rows to copy.");
  EXPECT_EQ(desk.messages[1].caption, "Copy To");
  EXPECT_TRUE(desk.forms.empty());
}

TEST_F(BrowseSqlite, CopyToOpensTheExportDialogWithAValidDefaultName) {
  CatalogueTable t = named("order details");
  explorer::copyTableTo(areas, t);
  // The count is written back into the caller's row, which is why t is a variable and not a
  // temporary.
  EXPECT_EQ(t.reccount, 2u);
  // No handler is registered for this dialog; the desktop still records that it was opened, and
  // with which caption.
  ASSERT_EQ(desk.forms.size(), 1u) << desk.lastMessage();
  EXPECT_EQ(desk.forms[0].caption, "Copy Table Records to a File");
  // The work area with the fetched rows must not outlast the dialog.
  EXPECT_EQ(areas.table("SQLcurCopyTo"), nullptr);
  // Characters that cannot stand in a file name become underscores, one for one: the slash and the
  // colon in a/b:c give a_b_c.
  EXPECT_EQ(explorer::fileNameFor("a/b:c"), "a_b_c");
}

// A time of 0 seconds has its own wording, with two blanks after "in"; from 12 seconds the number
// is shown. Records are grouped in thousands, 1234567 as 1,234,567.
TEST(BrowseCaption, GroupsRowsAndNamesSeconds) {
  EXPECT_EQ(explorer::fetchedCaption("t", 1234567, 12), "Browse of table t (1,234,567 records in 12 seconds)");
  EXPECT_EQ(explorer::fetchedCaption("t", 5, 0), "Browse of table t (5 records in  less than 1 second)");
}

#ifdef QM_ODBC_TEST_DRIVER
// A fetch that breaks off on an error is not the same as one the user interrupts: no rows are
// shown, only the error.
TEST(BrowseTestDriver, AFetchThatFailsShowsAnErrorAndNoRows) {
  shell::globals() = shell::Globals{};
  auto c = tabula::odbc::Connection::openConnectString(std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" +
                                                       QM_EXPLORER_FIXTURES + "/fetch_fails.fixture");
  ASSERT_TRUE(c) << c.status().message();
  const int handle = tabula::odbc::registerConnection(std::move(c).value());
  shell::globals().gsqlhandle = handle;
  shell::globals().gsqlengine = "G";
  testsupport::ScriptedDesktop desk;
  tabula::table::WorkAreaSet areas;
  explorer::browsetablesql(areas, named("ITEMS"));
  EXPECT_TRUE(desk.forms.empty());
  ASSERT_EQ(desk.messages.size(), 1u);
  // The text is put together from the driver's error number, the step and procedure that failed,
  // and the driver's message.
  EXPECT_EQ(desk.messages[0].text,
            "SQL error (2013) issuing Select * From, procedure BrowseTableSQL.\r\r"
            "[Test]Lost connection to server during query");
  // The connection is shared with the rest of the shell, so after a failed fetch too it has to be
  // back in synchronous mode with no time limit.
  EXPECT_FALSE(tabula::odbc::connectionOf(handle)->asynchronous());
  EXPECT_EQ(tabula::odbc::connectionOf(handle)->queryTimeout(), 0);
  (void)tabula::odbc::disconnectHandle(handle);
}

TEST(BrowseTestDriver, AnInterruptedFetchShowsTheRowsFetchedSoFar) {
  shell::globals() = shell::Globals{};
  auto c = tabula::odbc::Connection::openConnectString(std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" +
                                                       QM_EXPLORER_FIXTURES + "/slow_rows.fixture");
  ASSERT_TRUE(c) << c.status().message();
  const int handle = tabula::odbc::registerConnection(std::move(c).value());
  shell::globals().gsqlhandle = handle;
  shell::globals().gsqlengine = "G";
  testsupport::ScriptedDesktop desk;
  tabula::table::WorkAreaSet areas;
  // Esc once some rows have come; the question is answered Yes.
  bool pressed = false;
  // The desktop calls this while the fetch polls for keys. More than two message lines show that
  // the fetch is under way; the flag makes the key press happen once. Key and answer are given
  // together, so the answer is ready when the question comes.
  desk.onPoll = [&] {
    if (!pressed && desk.messageLines.size() > 2) {
      desk.pressKey(shell::PolledKey::Escape);
      desk.answer(shell::MessageAnswer::Yes);
      pressed = true;
    }
  };
  std::uint64_t rows = 0;
  std::string caption;
  desk.onForm<explorer::TableBrowse>([&](explorer::TableBrowse& f) {
    caption = f.ccaption;
    rows = areas.table(explorer::kRemoteBrowseAlias)->recordCount();
  });
  explorer::browsetablesql(areas, named("SLOW"));
  // Without this check a fetch that never polled for keys would be taken for an interrupted one.
  ASSERT_TRUE(pressed);
  ASSERT_EQ(desk.forms.size(), 1u) << desk.lastMessage();
  // How many rows arrive before Esc takes effect depends on timing, so a range is checked: at
  // least one and fewer than 20.
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, 20u);
  // The caption must give the count of rows actually kept. The time behind it varies and is not
  // compared.
  EXPECT_EQ(caption.rfind("Browse of table slow (" + std::to_string(rows) + " records in ", 0), 0u) << caption;
  (void)tabula::odbc::disconnectHandle(handle);
}
#endif

}  // namespace
