/*
 * Covers the chooser at two levels. Some tests build frmSelectDataSource directly, set current and
 * attributes, then press cmdok or read connectString. Others call selectdatasource, or open a
 * connection through the installed prompt, and so must script the answer on a ScriptedDesktop
 * before the call. With the shared lists below, entry 0 is the user source, 1 the system source
 * and 2 the driver, and the tests pick by these numbers.
 */
#include "odbc/data_source_chooser.h"

#include <gtest/gtest.h>

#include "support/scripted_desktop.h"
#include "tabula/odbc/connection.h"

namespace odbc {
namespace {

using tabula::odbc::DataSourceInfo;
using tabula::odbc::DriverInfo;

// The system source stands first here although the chooser lists user sources first, so the
// expected order can only come from the form's own sorting.
const std::vector<DataSourceInfo> kSources = {{"sales", "PostgreSQL Unicode", true},
                                              {"mine", "SQLite3", false}};
const std::vector<DriverInfo> kDrivers = {{"SQLite3", {"Driver=libsqlite3odbc.so"}}};

TEST(DataSourceChooser, ListsUserThenSystemSourcesThenDrivers) {
  frmSelectDataSource f(kSources, kDrivers, false);
  ASSERT_EQ(f.entries.size(), 3u);
  EXPECT_EQ(f.entries[0].label, "mine  (SQLite3, user data source)");
  EXPECT_EQ(f.entries[1].label, "sales  (PostgreSQL Unicode, system data source)");
  EXPECT_EQ(f.entries[2].label, "Driver: SQLite3");
  EXPECT_EQ(f.ccaption, "Select Data Source");
}

TEST(DataSourceChooser, ChoiceAndAttributesMakeTheConnectionString) {
  testsupport::ScriptedDesktop desk;
  desk.onForm<frmSelectDataSource>([](frmSelectDataSource& f) {
    // Two sources precede the driver, so index 2 yields DRIVER= instead of DSN=. The blanks around
    // the attributes are dropped, and NoCreat=1 is added because the driver is SQLite.
    f.current = 2;
    f.attributes = " Database=/tmp/x.sqlite ";
    f.cmdok();
  });
  EXPECT_EQ(selectdatasource(kSources, kDrivers), "DRIVER={SQLite3};Database=/tmp/x.sqlite;NoCreat=1");
}

TEST(DataSourceChooser, CancelGivesNothingAndFailsTheConnection) {
  testsupport::ScriptedDesktop desk;
  desk.onForm<frmSelectDataSource>([](frmSelectDataSource& f) { f.cmdcancel(); });
  EXPECT_FALSE(selectdatasource(kSources, kDrivers).has_value());

  installdatasourcechooser();
  desk.onForm<frmSelectDataSource>([](frmSelectDataSource& f) { f.cmdcancel(); });
  auto c = tabula::odbc::Connection::openWithPrompt();
  ASSERT_FALSE(c.isOk());
  EXPECT_EQ(c.status().message(), "Connection cancelled: no data source was chosen");
  // The environment is one shared instance, so the prompt is taken out again instead of staying
  // set for later tests.
  tabula::odbc::Environment::instance().setDataSourcePrompt(nullptr);
}

TEST(DataSourceChooser, OkWithAnEmptyListSaysSoAndStaysOpen) {
  testsupport::ScriptedDesktop desk;
  frmSelectDataSource f({}, {}, false);
  EXPECT_EQ(f.current, -1);
  f.cmdok();
  EXPECT_FALSE(f.released());
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Choose a data source or a driver first.");
}

}  // namespace
}  // namespace odbc

namespace odbc {
namespace {

// A driver alone names no database: it is refused rather than connected with
// nothing (the SQLite driver would create a file named after the string).
TEST(DataSourceChooser, ADriverNeedsItsAttributesAndSqliteItsDatabase) {
  testsupport::ScriptedDesktop desk;
  struct Case {
    const char* attributes;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {"", "A driver connects only with its attributes: give them (for example Database=... for a file database)."},
      {"StepAPI=1", "Give the database file of this driver (Database=...)."},
      {"Database=/tmp/x.db", nullptr},
  };
  // Each case gets a fresh form, because an accepted one is released. "StepAPI=1" passes the check
  // for empty attributes but still names no database, so it reaches the second message.
  for (const Case& c : cases) {
    frmSelectDataSource f(kSources, kDrivers, false);
    f.current = 2;
    f.attributes = c.attributes;
    f.cmdok();
    EXPECT_EQ(f.released(), c.message == nullptr) << c.attributes;
    if (c.message) {
      EXPECT_EQ(desk.lastMessage(), c.message);
    }
  }
}

TEST(DataSourceChooser, SqliteSourcesDoNotCreateTheirDatabaseUnlessTold) {
  frmSelectDataSource f(kSources, kDrivers, false);
  f.current = 0;  // "mine", a data source of the SQLite driver
  EXPECT_EQ(f.connectString(), "DSN=mine;NoCreat=1");
  // A NoCreat given by the user replaces the default; it is not added a second time.
  f.attributes = "NoCreat=0";
  EXPECT_EQ(f.connectString(), "DSN=mine;NoCreat=0");
  f.current = 1;  // PostgreSQL
  f.attributes = "";
  EXPECT_EQ(f.connectString(), "DSN=sales");
}

}  // namespace
}  // namespace odbc
