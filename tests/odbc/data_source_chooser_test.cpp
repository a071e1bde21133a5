#include "odbc/data_source_chooser.h"

#include <gtest/gtest.h>

#include "support/scripted_desktop.h"
#include "tabula/odbc/connection.h"

namespace odbc {
namespace {

using tabula::odbc::DataSourceInfo;
using tabula::odbc::DriverInfo;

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
