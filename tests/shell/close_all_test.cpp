/*
 * Checks the list of close hooks that closeAllData runs in reverse order of adding. Hooks made by
 * add() write their names to `calls`, so a test can compare the order, including hooks that throw.
 */
#include "shell/close_all.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class CloseAllTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The hook list outlives the test, and these hooks capture `this`.
    for (int id : ids) shell::removeCloseAllHook(id);
  }
  void add(const std::string& name, bool fails = false) {
    ids.push_back(shell::addCloseAllHook([this, name, fails] {
      // The name is recorded before the throw, so a failing hook still shows in `calls`.
      calls.push_back(name);
      if (fails) throw std::runtime_error(name + " failed");
    }));
  }
  std::vector<int> ids;
  std::vector<std::string> calls;
};

TEST_F(CloseAllTest, HooksRunLastAddedFirstAndARemovedOneNotAtAll) {
  add("tables");
  add("connections");
  add("gone");
  shell::removeCloseAllHook(ids.back());
  shell::removeCloseAllHook(9999);  // unknown: nothing happens
  shell::closeAllData();
  EXPECT_EQ(calls, (std::vector<std::string>{"connections", "tables"}));
}

// One failing close must not leave the other tables and connections open.
TEST_F(CloseAllTest, AFailingHookDoesNotStopTheOthersAndItsErrorComesAfterAll) {
  add("tables");
  add("connections", true);
  add("files", true);
  try {
    shell::closeAllData();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // "files" ran first, so its error is the one rethrown; that of "connections" is dropped.
    EXPECT_STREQ(e.what(), "files failed");
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"files", "connections", "tables"}));
}

TEST_F(CloseAllTest, AHookMayRemoveItselfWhileClosing) {
  int self = 0;
  // Captured by reference because the id is known only after the hook is added.
  self = shell::addCloseAllHook([&] {
    calls.push_back("once");
    shell::removeCloseAllHook(self);
  });
  add("other");
  shell::closeAllData();
  shell::closeAllData();
  EXPECT_EQ(calls, (std::vector<std::string>{"other", "once", "other"}));
}

}  // namespace
