/*
 * Gives a test a clean world to run in and takes it down again. SetUp builds a directory, copies
 * the fixture table into it as people.dbf and resets the process-wide state; TearDown resets that
 * state once more and deletes the directory. Derived fixtures that override SetUp must call this
 * one first, because path(), tempDir() and the globals' directories depend on it. The QM_FIXTURES
 * variable has to name the fixture root.
 */
#pragma once
// What the console's tests share: a scratch directory of their own (with a
// copy of a fixture table and the temporary directory), fresh globals,
// environment, memory variables and work areas, and the scripted desktop.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/table/work_areas.h"

namespace consoletest {

namespace fs = std::filesystem;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tabula::cdx::registerCompoundIndex();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name keep tests running at the same time out of each other's
    // files.
    m_dir = fs::temp_directory_path() /
            (std::string("qm_console_") + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "tmp");
    const char* fixtures = std::getenv("QM_FIXTURES");
    // A fatal failure here ends SetUp, and the test body is then not run.
    ASSERT_NE(fixtures, nullptr);
    fs::copy_file(fs::path(fixtures) / "xbase" / "plain" / "dbase_03.dbf", m_dir / "people.dbf");
    shell::globals() = shell::Globals{};
    // Set after the globals were replaced, since the replacement would wipe it.
    shell::globals().gtempdir = (m_dir / "tmp").string() + "/";
    shell::globals().glastuseddir = m_dir.string() + "/";
    tabula::Environment::current() = tabula::Environment{};
    tabula::expr::MemoryVariables::current().clear();
    (void)tabula::table::defaultWorkAreas().closeAll();
  }
  // Tables are closed before their files are deleted, and the process leaves the directory in case
  // a test made it current. The error codes keep a failed cleanup from throwing.
  void TearDown() override {
    (void)tabula::table::defaultWorkAreas().closeAll();
    tabula::expr::MemoryVariables::current().clear();
    tabula::Environment::current() = tabula::Environment{};
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(m_dir, ec);
  }
  std::string path(const std::string& rel) const { return (m_dir / rel).string(); }
  std::string tempDir() const { return (m_dir / "tmp").string(); }
  // Names of the files left in the temporary directory.
  std::vector<std::string> tempFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(m_dir / "tmp")) out.push_back(e.path().filename().string());
    return out;
  }
  // Returns the bytes unchanged, and an empty string when the file cannot be opened.
  static std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

  testsupport::ScriptedDesktop desk;
  fs::path m_dir;
};

}  // namespace consoletest
