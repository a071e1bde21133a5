#pragma once
// The data-source chooser: what "connecting through the driver manager's
// prompt" shows. The driver manager here has no dialog of its own, so the
// program lists the user and system data sources and the installed drivers,
// lets the user pick one (and add attributes such as Database=... or UID=...)
// and hands the resulting connection string to the connection layer.
// Cancelling gives no string: the connection fails with a clear text.
//
// frmSelectDataSource is the dialog's model (shown through shell::Desktop);
// selectdatasource() runs it; installdatasourcechooser() makes it the
// connection layer's prompt.
// Single-threaded (the user-interface thread).

#include <optional>
#include <string>
#include <vector>

#include "shell/form_model.h"
#include "tabula/odbc/environment.h"

namespace odbc {

struct ChooserEntry {
  std::string label;          // as listed
  std::string connectString;  // "DSN=name" or "DRIVER={name}"
  bool driver = false;
  bool sqlite = false;        // the SQLite driver (or a data source of it)
};

class frmSelectDataSource : public shell::FormModel {
 public:
  frmSelectDataSource(const std::vector<tabula::odbc::DataSourceInfo>& dataSources,
                      const std::vector<tabula::odbc::DriverInfo>& drivers, bool menuVariant);

  // Data sources first (user, then system), then drivers.
  std::vector<ChooserEntry> entries;
  int current = 0;         // 0-based; -1 when the list is empty
  std::string attributes;  // typed by the user, "KEY=value;..."

  // The connection string of the current entry with the attributes. A SQLite
  // one does not create a database that is not there (NoCreat=1) unless the
  // attributes say otherwise.
  std::string connectString() const;
  // OK: takes the current entry (a message when there is none, and when a
  // driver is chosen without the attributes it needs: some at all, and the
  // database for SQLite).
  void cmdok();
  void cmdcancel() override;

  const std::optional<std::string>& result() const { return m_result; }

 private:
  std::optional<std::string> m_result;
};

std::optional<std::string> selectdatasource(
    const std::vector<tabula::odbc::DataSourceInfo>& dataSources,
    const std::vector<tabula::odbc::DriverInfo>& drivers);

void installdatasourcechooser();

}  // namespace odbc
