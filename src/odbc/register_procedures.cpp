#include "odbc/register_procedures.h"

#include "odbc/connection_manager.h"
#include "odbc/data_source_chooser.h"
#include "odbc/qt/odbc_forms.h"
#include "odbc/registry.h"
#include "shell/close_all.h"
#include "shell/globals.h"
#include "shell/main_menu.h"
#include "tabula/odbc/handles.h"

namespace odbc {

namespace {
constexpr int kRegistryColumns = 9;
constexpr int kPasswordColumn = 3;  // 1-based, as the listing counts
}  // namespace

void registerProcedures() {
  installdatasourcechooser();
  qt::registerOdbcForms();
  shell::addCloseAllHook(disconnectregisteredconnections);
  shell::addVariableProvider(connectionregistryrows);
  shell::dialogTable().add("connectionmanager", [](const std::string&) { connectionmanager(); });
}

void disconnectregisteredconnections() {
  const int open = shell::globals().gsqlconnections;
  const auto& registry = gsqltabconnectds();
  for (int i = 0; i < open && i < static_cast<int>(registry.size()); ++i) {
    const int handle = registry[static_cast<std::size_t>(i)].sqlhandle;
    // Uncommitted work of a manual-mode connection is discarded, as when the
    // user closes a connection. A connection that will not disconnect is let
    // go: the driver frees it with the handle.
    if (auto* connection = tabula::odbc::connectionOf(handle)) (void)connection->rollback();
    if (!tabula::odbc::disconnectHandle(handle)) tabula::odbc::releaseHandle(handle);
  }
  closeworkinglist();
  initconnectionregistry();
}

std::vector<shell::VariableRow> connectionregistryrows() {
  const auto& registry = gsqltabconnectds();
  std::vector<tabula::Value> elements;
  elements.reserve(registry.size() * kRegistryColumns);
  for (const ConnectionRow& r : registry) {
    elements.push_back(tabula::Value::character(r.sqldatasource));
    elements.push_back(tabula::Value::character(r.sqluserid));
    elements.push_back(tabula::Value::character(r.sqlpassword));
    elements.push_back(tabula::Value::character(r.sqlenginename));
    elements.push_back(tabula::Value::character(r.sqlstatus));
    elements.push_back(tabula::Value::character(r.sqlengine));
    elements.push_back(tabula::Value::integer(r.sqlhandle));
    elements.push_back(tabula::Value::logical(r.sqlhasupdatecmds));
    elements.push_back(tabula::Value::character(r.sqlconnectstring));
  }
  std::vector<shell::VariableRow> rows =
      shell::arrayRows("gsqltabconnectds", "Pub", static_cast<int>(registry.size()),
                       kRegistryColumns, elements);
  // rows[0] is the array's own line; element k (0-based) follows it.
  for (std::size_t k = 0; k + 1 < rows.size(); ++k)
    if (static_cast<int>(k % kRegistryColumns) + 1 == kPasswordColumn) rows[k + 1].secret = true;
  return rows;
}

}  // namespace odbc
