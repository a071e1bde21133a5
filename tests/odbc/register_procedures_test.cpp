// The ODBC subsystem's share of the program's end and of the fatal report's
// variable listing, on the project's fixture-driven test driver.
#include "odbc/register_procedures.h"

#include <gtest/gtest.h>

#include "odbc/registry.h"
#include "shell/globals.h"
#include "shell/variable_listing.h"
#include "tabula/odbc/connection.h"
#include "tabula/odbc/handles.h"

#ifdef QM_ODBC_TEST_DRIVER

namespace odbc {
namespace {

// The password "tiger" goes into this string and also into the row's password field, so the
// listing test can search for one word to cover both places.
std::string oracleString() {
  return std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" + QM_ODBC_TEST_FIXTURES +
         "/oracle.fixture;UID=scott;PWD=tiger";
}

// Gives each test an empty registry and an open working list. TearDown only resets the registry,
// so the tests that open connections call disconnectregisteredconnections themselves.
class RegisteredConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    initconnectionregistry();
    openworkinglist();
  }
  void TearDown() override {
    closeworkinglist();
    initconnectionregistry();
  }
  // Opens a connection on the test driver and registers it as the active one.
  int open(const std::string& dsn) {
    auto c = tabula::odbc::Connection::openConnectString(oracleString());
    EXPECT_TRUE(c.isOk()) << c.status().message();
    if (!c.isOk()) return 0;
    // The connection moves into the handle table, and from here on it is reached only by number
    // through connectionOf. The registry row stores that number, which is how the disconnect at
    // the end finds it.
    const int handle = tabula::odbc::registerConnection(std::move(c).value());
    addtabconnection({dsn, "scott", "tiger", "Oracle", "O", handle, oracleString()});
    return handle;
  }
};

TEST_F(RegisteredConnections, EndOfTheRunDisconnectsEveryOneAndEmptiesTheRegistry) {
  const int first = open("first");
  const int second = open("second");
  ASSERT_NE(tabula::odbc::connectionOf(first), nullptr);
  ASSERT_NE(tabula::odbc::connectionOf(second), nullptr);
  closeworkinglist();  // the manager is closed; the registry alone knows them
  disconnectregisteredconnections();
  EXPECT_EQ(tabula::odbc::connectionOf(first), nullptr);
  EXPECT_EQ(tabula::odbc::connectionOf(second), nullptr);
  EXPECT_EQ(shell::globals().gsqlconnections, 0);
  EXPECT_EQ(shell::globals().gsqlhandle, 0);
  // An empty registry still has one blank row, so the size is 1 while gsqlconnections is 0.
  EXPECT_EQ(gsqltabconnectds().size(), 1u);
  EXPECT_FALSE(CurConnectDS().has_value());
}

TEST_F(RegisteredConnections, ARowWhoseHandleIsGoneDoesNotKeepTheOthersOpen) {
  const int kept = open("kept");
  // No connection was registered under this number. The row was added last and is therefore the
  // active one, yet the real connection must still be closed and the count must reach zero.
  addtabconnection({"stale", "u", "p", "Oracle", "O", 987654, "DSN=stale"});
  disconnectregisteredconnections();
  EXPECT_EQ(tabula::odbc::connectionOf(kept), nullptr);
  EXPECT_EQ(shell::globals().gsqlconnections, 0);
}

// The dump file must never hold a password, whatever column it sits in.
TEST_F(RegisteredConnections, ListingShowsTheRegistryWithThePasswordColumnMasked) {
  open("listed");
  const int id = shell::addVariableProvider(connectionregistryrows);
  const std::string listing = shell::variablelisting();
  // Providers are registered for the whole program, so this one is removed before the checks. The
  // listing has to be taken before the disconnect, while the row still exists.
  shell::removeVariableProvider(id);
  disconnectregisteredconnections();
  EXPECT_NE(listing.find("GSQLTABCONNECTDS"), std::string::npos);
  EXPECT_NE(listing.find("\"listed\""), std::string::npos);
  EXPECT_NE(listing.find("\"scott\""), std::string::npos);
  EXPECT_EQ(listing.find("tiger"), std::string::npos);
}

// Works without the fixture class: the handles 11 and 12 are mere numbers, and nothing is opened
// or disconnected.
TEST(ConnectionRegistryRows, ArrayOfNineColumnsPerRowPasswordsSecret) {
  initconnectionregistry();
  openworkinglist();
  addtabconnection({"a", "u1", "p1", "Oracle", "O", 11, "DSN=a"});
  addtabconnection({"b", "u2", "p2", "Oracle", "O", 12, "DSN=b"});
  closeworkinglist();
  const auto rows = connectionregistryrows();
  initconnectionregistry();
  // One element for the array itself comes first, then nine per row, so two rows give 19. The
  // password is the third column: elements 3 and 12 both satisfy (i - 1) % 9 == 2.
  ASSERT_EQ(rows.size(), 1u + 2 * 9);
  EXPECT_EQ(rows[0].name, "gsqltabconnectds");
  EXPECT_EQ(rows[0].type, 'A');
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].secret, (i - 1) % 9 == 2) << "element " << i;
  // The provider hands out the password in the clear and only flags it as secret; the masking
  // happens when the listing is written.
  EXPECT_EQ(rows[3].value, "\"p1\"");
  EXPECT_EQ(rows[7].value, "11");
}

}  // namespace
}  // namespace odbc

#endif
