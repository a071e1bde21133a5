#pragma once
// A fresh run state for the shell's dialog tests: default globals, an empty
// dialog table with the shell's own procedures, a scripted desktop.

#include <gtest/gtest.h>

#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/menu_loop.h"
#include "support/scripted_desktop.h"

namespace shelltest {

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::globals() = shell::Globals{};
    shell::dialogTable() = shell::DialogTable{};
    shell::registerShellProcedures();
    shell::setMenuLanguage(shell::MenuLanguage::English);
  }
  void TearDown() override {
    shell::dialogTable() = shell::DialogTable{};
    shell::removeShutdownHook();
  }

  // Registers a procedure that records its calls as "name(argument)".
  void registerRecorder(const std::string& name) {
    shell::dialogTable().add(name, [this, name](const std::string& arg) { calls.push_back(name + "(" + arg + ")"); });
  }

  testsupport::ScriptedDesktop desk;
  std::vector<std::string> calls;
};

}  // namespace shelltest
