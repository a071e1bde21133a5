/*
 * Lists data sources and drivers as rows that each carry the start of a connection string, checks
 * the user's choice on OK and hands back the finished string, or nothing after a cancel. The
 * constructor builds the rows, connectString() composes the text afresh from the current row and
 * the typed attributes, and cmdok() tests that before storing it as the result selectdatasource()
 * returns. The connection layer reaches all this only after installdatasourcechooser() has run.
 */
#include "odbc/data_source_chooser.h"

#include <cctype>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "tabula/odbc/connection_string.h"

namespace odbc {

namespace {

// Leading semicolons go along with the blanks, so the ";" that connectString() puts in front is
// not doubled: " ;UID=a " gives "UID=a". Text of nothing but blanks and semicolons gives an empty
// string.
std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n;");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool namesSqlite(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.find("SQLITE") != std::string::npos;
}

std::string braced(const std::string& value) {
  return value.find_first_of(";{}") == std::string::npos ? value : "{" + value + "}";
}

}  // namespace

frmSelectDataSource::frmSelectDataSource(const std::vector<tabula::odbc::DataSourceInfo>& dataSources,
                                         const std::vector<tabula::odbc::DriverInfo>& drivers,
                                         bool menuVariant)
    : shell::FormModel("frmSelectDataSource", menuVariant) {
  ccaption = "Select Data Source";
  // Two passes over one list put the user sources before the system ones and keep the given order
  // inside each group.
  for (bool system : {false, true}) {
    for (const auto& ds : dataSources) {
      if (ds.system != system) continue;
      entries.push_back({ds.name + "  (" + ds.description + (system ? ", system" : ", user") +
                             " data source)",
                         "DSN=" + braced(ds.name), false, namesSqlite(ds.description)});
    }
  }
  for (const auto& d : drivers)
    entries.push_back({"Driver: " + d.name, "DRIVER={" + d.name + "}", true, namesSqlite(d.name)});
  current = entries.empty() ? -1 : 0;
}

std::string frmSelectDataSource::connectString() const {
  if (current < 0 || current >= static_cast<int>(entries.size())) return {};
  std::string cs = entries[static_cast<std::size_t>(current)].connectString;
  std::string extra = trimmed(attributes);
  if (!extra.empty()) cs += ";" + extra;
  // The lookup runs on the composed string, so a NoCreat typed among the attributes stands and no
  // second one is added.
  if (entries[static_cast<std::size_t>(current)].sqlite &&
      !tabula::odbc::connectionStringValue(cs, "NoCreat"))
    cs += ";NoCreat=1";
  return cs;
}

void frmSelectDataSource::cmdok() {
  if (current < 0 || current >= static_cast<int>(entries.size())) {
    shell::messageBox(ccaption, "Choose a data source or a driver first.", shell::MessageIcon::Stop);
    return;
  }
  const ChooserEntry& entry = entries[static_cast<std::size_t>(current)];
  if (entry.driver && trimmed(attributes).empty()) {
    shell::messageBox(ccaption,
                      "A driver connects only with its attributes: give them (for example "
                      "Database=... for a file database).",
                      shell::MessageIcon::Stop);
    return;
  }
  // Only a bare driver is held to this; a data source may name its database in its own settings. A
  // blank Database= counts as missing.
  if (entry.driver && entry.sqlite) {
    const auto database = tabula::odbc::connectionStringValue(connectString(), "Database");
    if (!database || trimmed(*database).empty()) {
      shell::messageBox(ccaption, "Give the database file of this driver (Database=...).",
                        shell::MessageIcon::Stop);
      return;
    }
  }
  m_result = connectString();
  release();
}

void frmSelectDataSource::cmdcancel() {
  m_result.reset();
  shell::FormModel::cmdcancel();
}

std::optional<std::string> selectdatasource(
    const std::vector<tabula::odbc::DataSourceInfo>& dataSources,
    const std::vector<tabula::odbc::DriverInfo>& drivers) {
  frmSelectDataSource form(dataSources, drivers, shell::globals().gformshavemenus);
  shell::Desktop::current().showForm(form);
  // The result is copied out before the local form is destroyed.
  return form.result();
}

void installdatasourcechooser() {
  tabula::odbc::Environment::instance().setDataSourcePrompt(selectdatasource);
}

}  // namespace odbc
