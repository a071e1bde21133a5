/*
 * Swaps the process-wide state that console code reads for known test values, one test at a time.
 * SetUp resets the shared tables, then saves the working directory, the environment and the
 * printer service before changing them; TearDown puts the saved ones back. A derived fixture that
 * overrides either must call the base version, first in its SetUp and last in its TearDown.
 */
#pragma once
// A fresh run for the program procedures' tests: default globals, an empty
// dialog table, the scripted desktop, a scratch directory of the process's
// own as glastuseddir, the overwrite confirmation on, no memory variables,
// and a fake print system.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/printers.h"
#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/menu_loop.h"
#include "support/scripted_desktop.h"
#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"

namespace consoletest {

namespace fs = std::filesystem;

// Answers from public fields that a test fills in and records the configure calls in order. It
// reports success for any name, installed or not.
class FakePrinters : public console::PrinterService {
 public:
  std::vector<std::string> installed;
  std::string defaultName;
  std::vector<std::string> configured;
  std::vector<std::string> installedPrinters() override { return installed; }
  std::string defaultPrinter() override { return defaultName; }
  bool configure(const std::string& printer) override {
    configured.push_back(printer);
    return true;
  }
};

class ConsoleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::globals() = shell::Globals{};
    shell::dialogTable() = shell::DialogTable{};
    m_cwd = fs::current_path();
    // The process id and the test name keep test processes that run side by side out of each
    // other's directory.
    dir = fs::temp_directory_path() /
          ("qm_programs_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    shell::globals().glastuseddir = dir.string() + "/";
    m_env = tabula::Environment::current();
    tabula::Environment::current().safety = true;
    tabula::Environment::current().printer.clear();
    tabula::expr::MemoryVariables::current().clear();
    // The earlier service is kept as a plain pointer and is not owned here. TearDown has to put it
    // back before the member printers is destroyed.
    m_previousPrinters = console::setPrinterService(&printers);
  }
  void TearDown() override {
    console::setPrinterService(m_previousPrinters);
    tabula::Environment::current() = m_env;
    tabula::expr::MemoryVariables::current().clear();
    shell::dialogTable() = shell::DialogTable{};
    // Leave the scratch directory before it is removed, in case a test made it the working
    // directory.
    fs::current_path(m_cwd);
    fs::remove_all(dir);
  }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    // Binary mode keeps line ends and single bytes as given. The temporary stream closes at the
    // end of the statement, so the file is complete when the path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The text of memory variable `name`; "<none>" when it does not exist.
  static std::string variable(const std::string& name) {
    const auto* v = tabula::expr::MemoryVariables::current().find(name);
    if (!v) return "<none>";
    return tabula::expr::displayValue(v->value);
  }

  testsupport::ScriptedDesktop desk;
  FakePrinters printers;
  fs::path dir;

 private:
  fs::path m_cwd;
  tabula::Environment m_env;
  console::PrinterService* m_previousPrinters = nullptr;
};

}  // namespace consoletest
