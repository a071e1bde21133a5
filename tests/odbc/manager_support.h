#pragma once
// Shared pieces of the connection manager tests: a temporary program
// directory, a private odbc.ini naming fixtures of the test driver, and a
// clean registry around each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "odbc/registry.h"
#include "odbc/saved_connections.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/odbc/connection_string.h"
#include "tabula/odbc/handles.h"

namespace odbc::testing {

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PostgreSQL-like driver: the returned string lists every default and the
// password in the clear (559 characters in all).
inline std::string longOutput() {
  std::string s = "DRIVER={Quillmoss Test};SERVER=127.0.0.1;PORT=5432;DATABASE=sales;UID=scott;PWD={PWD};";
  for (int i = 0; s.size() < 559; ++i) s += "Opt" + std::to_string(i) + "=0;";
  return s.substr(0, 559);
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("qm_connmgr_" + std::to_string(::getpid()) + "_" + std::to_string(++counter()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_oldCwd = fs::current_path();
    auto& g = shell::globals();
    m_oldProgramDir = g.gprogramdir;
    g.gprogramdir = m_dir.string() + "/";
    g.gformshavemenus = false;
    g.gsqltransproc = 1;
    initconnectionregistry();
    setdemodatabasepath((m_dir / "no-demo.sqlite").string());
    sharedDataSources();
  }
  // The data sources qm_secure, qm_plain, qm_dead and qm_stuck of a private
  // odbc.ini, made once for the process: the driver manager keeps what it
  // read of an odbc.ini, so the file stays where it is for every test.
  static void sharedDataSources() {
    static const fs::path dir = [] {
      fs::path d = fs::temp_directory_path() / ("qm_connmgr_dsn_" + std::to_string(::getpid()));
      fs::remove_all(d);
      fs::create_directories(d);
      auto write = [&](const char* name, const std::string& text) {
        std::ofstream(d / (std::string(name) + ".fixture")) << text;
      };
      write("secure", "[connect]\ndbms: Oracle\npassword: s3cret!\n"
                      "error: 28000 1045 [Quillmoss Test]Access denied for scott (tried PWD={PWD})\n"
                      "output: " + longOutput() + "\n");
      write("plain", "[connect]\ndbms: Oracle\n");
      write("dead", "[connect]\ndbms: Oracle\nrollback: 08S01 10054 [Quillmoss Test]Communication link failure\n");
      write("stuck", "[connect]\ndbms: Oracle\ndisconnect: 08S01 10054 [Quillmoss Test]Communication link failure\n"
                     "rollback: 08S01 10054 [Quillmoss Test]Communication link failure\n");
      std::ofstream ini(d / "odbc.ini");
      for (const char* name : {"secure", "plain", "dead", "stuck"})
        ini << "[qm_" << name << "]\nDriver=" << QM_ODBC_TEST_DRIVER << "\nFixture=" << (d / (std::string(name) + ".fixture")).string() << "\n";
      // The real drivers' data sources: SQLite on a file here, the test
      // servers when scripts/test-servers.sh runs them.
      ini << "[qm_lite]\nDriver=" << sqliteDriver() << "\nDatabase=" << (d / "lite.db").string() << "\n";
      auto server = [&](const char* name, const char* env, const char* hostKey) {
        const char* cs = std::getenv(env);
        if (!cs || !*cs) return;
        auto value = [&](const char* key) { return tabula::odbc::connectionStringValue(cs, key).value_or(""); };
        ini << "[" << name << "]\nDriver=" << value("DRIVER") << "\n" << hostKey << "=" << value("SERVER")
            << "\nPort=" << value("PORT") << "\nDatabase=" << value("DATABASE") << "\n";
      };
      server("qm_pg", "QM_TEST_PG_CONNSTR", "Servername");
      server("qm_maria", "QM_TEST_MARIADB_CONNSTR", "Server");
      ini.close();
      std::atexit([] {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / ("qm_connmgr_dsn_" + std::to_string(::getpid())), ec);
      });
      return d;
    }();
    ::setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
  }
  static std::string sqliteDriver() {
    const char* d = std::getenv("QM_TEST_SQLITE_DRIVER");
    return d && *d ? d : "SQLite3";
  }
  static fs::path sharedDir() { return fs::temp_directory_path() / ("qm_connmgr_dsn_" + std::to_string(::getpid())); }
  static std::string sharedFixture(const std::string& name) {
    return (fs::temp_directory_path() / ("qm_connmgr_dsn_" + std::to_string(::getpid())) / (name + ".fixture")).string();
  }
  void TearDown() override {
    closeworkinglist();
    const auto rows = gsqltabconnectds();
    for (int i = 0; i < shell::globals().gsqlconnections && i < static_cast<int>(rows.size()); ++i)
      tabula::odbc::releaseHandle(rows[static_cast<std::size_t>(i)].sqlhandle);
    initconnectionregistry();
    setdemodatabasepath("");
    shell::globals().gprogramdir = m_oldProgramDir;
    shell::globals().gsqltransproc = 1;
    std::error_code ec;
    fs::current_path(m_oldCwd, ec);
    fs::remove_all(m_dir, ec);
  }

  std::string fixturePath(const std::string& name) const { return (m_dir / (name + ".fixture")).string(); }
  void fixture(const std::string& name, const std::string& text) { std::ofstream(fixturePath(name)) << text; }
  // A connection string of the test driver on fixture `name` (a shared one,
  // or one the test wrote).
  std::string driverString(const std::string& name, const std::string& password = "") const {
    const std::string path = fs::exists(fixturePath(name)) ? fixturePath(name) : sharedFixture(name);
    std::string s = std::string("DRIVER=") + QM_ODBC_TEST_DRIVER + ";FIXTURE=" + path + ";UID=scott";
    if (!password.empty()) s += ";PWD=" + password;
    return s;
  }

  static int& counter() {
    static int n = 0;
    return n;
  }

  testsupport::ScriptedDesktop desk;
  fs::path m_dir;
  fs::path m_oldCwd;
  std::string m_oldProgramDir;
};

}  // namespace odbc::testing
