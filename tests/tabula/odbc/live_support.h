#pragma once
// Shared pieces of the tests that talk to real drivers: where the servers
// are (from scripts/test-servers.sh), fresh SQLite files, and waiting for a
// running statement.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tabula/odbc/connection.h"

namespace tabula::odbc::testing {

inline std::string envOr(const char* name, const std::string& fallback = {}) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

inline std::string sqliteDriver() { return envOr("QM_TEST_SQLITE_DRIVER", "SQLite3"); }

// A new, empty SQLite database file under the test temporary directory.
inline std::string freshSqliteFile(const std::string& stem) {
  static int counter = 0;
  const std::string name =
      "qm_odbc_" + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".sqlite";
#ifdef _WIN32
  // Under wine the SQLite driver is the host's own, which reads a drive path
  // as a relative name: a name in the working directory means the same file
  // to both sides.
  std::filesystem::path path(name);
#else
  auto path = std::filesystem::path(::testing::TempDir()) / name;
#endif
  std::filesystem::remove(path);
  return path.string();
}

inline std::string sqliteConnectString(const std::string& file) {
  return "DRIVER={" + sqliteDriver() + "};Database=" + file;
}

inline std::unique_ptr<Connection> openOrFail(const std::string& cs) {
  auto c = Connection::openConnectString(cs);
  if (!c) {
    ADD_FAILURE() << "connect failed: " << c.status().number() << " " << c.status().message();
    return nullptr;
  }
  return std::move(c).value();
}

// Waits (bounded) until `pred` holds; the bound only keeps a broken run from
// hanging, the tests do not measure time.
template <typename Pred>
bool eventually(Pred pred, std::chrono::seconds bound = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

}  // namespace tabula::odbc::testing
