#pragma once
// Environment: the one ODBC environment of the process.
//
// It is declared as ODBC 2 on purpose: in that mode the catalogue calls of the
// SQLite and PostgreSQL drivers name their columns TABLE_QUALIFIER/TABLE_OWNER
// (and PRECISION/LENGTH/SCALE/RADIX), MariaDB's driver keeps TABLE_CAT/
// TABLE_SCHEM, and the per-engine catalogue rules are written for exactly
// that. Block fetch (row arrays, SQLFetchScroll) and the diagnostics work the
// same in both modes; SQLSTATEs come in their ODBC 2 spelling (S1000, ...),
// which nothing here depends on: cancels are known by the layer's own flag.
//
// The "driver manager's prompt" is the program's own data-source chooser: the
// shell installs it with setDataSourcePrompt(); without one (headless runs)
// prompting fails like a cancelled chooser.
// Thread-safety: created on first use; the lists may be read from any thread.

#include "tabula/odbc/sql_api.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tabula/core/result.h"

namespace tabula::odbc {

struct DataSourceInfo {
  std::string name;
  std::string description;  // the driver's name
  bool system = false;      // a system data source (else a user one)
};

struct DriverInfo {
  std::string name;
  std::vector<std::string> attributes;  // "Driver=...", "Setup=..." as listed
};

// Shows the chooser; returns the connection string made from the user's
// choice, or nothing when the user cancelled.
using DataSourcePrompt = std::function<std::optional<std::string>(
    const std::vector<DataSourceInfo>& dataSources, const std::vector<DriverInfo>& drivers)>;

class Environment {
 public:
  static Environment& instance();

  // REQUIRES: ok() — check once before connecting.
  SQLHENV handle() const { return m_env; }
  Status status() const { return m_status; }

  std::vector<DataSourceInfo> dataSources() const;
  std::vector<DriverInfo> drivers() const;

  void setDataSourcePrompt(DataSourcePrompt prompt);
  // Asks the installed prompt; nothing when there is none or the user cancelled.
  std::optional<std::string> promptForConnectString() const;

  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  Environment();
  ~Environment();
  SQLHENV m_env = SQL_NULL_HENV;
  Status m_status;
  mutable std::mutex m_mutex;
  DataSourcePrompt m_prompt;
};

}  // namespace tabula::odbc
