/*
 * Enters the script dialogs in the dialog table under fixed names and registers their forms, so
 * that both are in place once registerProcedures has run.
 */
#include "script/register_procedures.h"

#include "script/qt/script_forms.h"
#include "script/script_connections.h"
#include "script/script_run.h"
#include "script/script_windows.h"
#include "script/sql_exec_command.h"
#include "shell/main_menu.h"

namespace script {

void registerProcedures() {
  shell::DialogTable& table = shell::dialogTable();
  table.add("executescriptcall", [](const std::string&) {
    // Built anew for a run and kept alive until executescriptcall returns.
    OdbcScriptConnections connections;
    auto frontEnd = qt::makeDesktopFrontEnd();
    executescriptcall(connections, *frontEnd);
  });
  table.add("showscriptsyntax", [](const std::string&) { showscriptsyntax(); });
  table.add("sqlexeccommand", [](const std::string&) { sqlexeccommand(tabula::table::defaultWorkAreas()); });
  qt::registerScriptForms();
}

}  // namespace script
