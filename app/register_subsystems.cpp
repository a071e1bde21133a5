/*
 * Connects the subsystems built into the program to the shell. Both entry points pass
 * registerSubsystems to shell::qt::runEntry. The QM_HAVE_ macros guard hooks and forms installed
 * directly here, while the QM_REGISTER_ macros guard calls to a subsystem's own
 * registerProcedures. Script and console meet only here, through a callback that exists when both
 * are built.
 */
#include "register_subsystems.h"

#include "shell/variable_listing.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/expr/memory_variables.h"

#ifdef QM_REGISTER_ODBC
#include "odbc/register_procedures.h"
#endif
#ifdef QM_REGISTER_EXPLORER
#include "explorer/register_procedures.h"
#endif
#ifdef QM_REGISTER_SCRIPT
#include "script/register_procedures.h"
#endif
#ifdef QM_HAVE_SCRIPT
#include "script/qt/export_to_file_sql_form.h"
#endif
#ifdef QM_REGISTER_LOCAL
#include "local/register_procedures.h"
#endif
#ifdef QM_HAVE_LOCAL
#include "local/qt/transfer_forms.h"
#include "local/transfer_dialogs.h"
#include "shell/general_settings.h"
#endif
#ifdef QM_REGISTER_CONSOLE
#include "console/register_procedures.h"
#endif
#if defined(QM_HAVE_SCRIPT) && defined(QM_HAVE_CONSOLE)
#include "console/report_output.h"
#include "script/script_report.h"
#include "tabula/report/definition.h"
#endif

namespace app {

namespace {

// The language's memory variables (command window, programs) in the fatal
// report's listing, after the shell's own state.
std::vector<shell::VariableRow> memoryVariableRows() {
  std::vector<shell::VariableRow> rows;
  for (const auto& r : tabula::expr::MemoryVariables::current().listing())
    rows.push_back({r.name, r.element, r.scope, r.type, r.value, false});
  return rows;
}

}  // namespace

void registerSubsystems() {
  // Tables opened anywhere in the program get their structural index.
  tabula::cdx::registerCompoundIndex();
  // Hands over the function rather than its rows, so the variables are read when the listing asks
  // for them, not at registration.
  shell::addVariableProvider(memoryVariableRows);
#ifdef QM_HAVE_SCRIPT
  script::qt::registerExportToFileSqlForm();
#endif
#if defined(QM_HAVE_SCRIPT) && defined(QM_HAVE_CONSOLE)
  // @REPORT of scripts: the console's preview, printer dialog and printer.
  script::setReportRunner([](tabula::table::WorkAreaSet& areas, int area, const std::string& file, bool preview,
                             bool prompt) -> tabula::Status {
    // A report that fails to load returns its own status before any destination is chosen.
    auto def = tabula::report::loadReport(file);
    if (!def) return def.status();
    console::ReportDestination d;
    // Preview decides the destination alone: with preview and prompt both true the kind is
    // Preview, and prompt is still passed along.
    d.kind = preview ? console::ReportDestination::Kind::Preview : console::ReportDestination::Kind::Printer;
    d.prompt = prompt;
    return console::runReportOver(*def, areas, area, d, console::errorMessageBoxes("Run Report"));
  });
#endif
#ifdef QM_HAVE_LOCAL
  local::qt::registerTransferForms();
  // The export and append dialogs' "Settings" buttons.
  local::setGeneralSettingsProcedure([] { (void)shell::generalsettings("V"); });
#endif
#ifdef QM_REGISTER_ODBC
  // From here on each call depends on the header included under the same macro at the top, so a
  // new subsystem needs both blocks.
  odbc::registerProcedures();
#endif
#ifdef QM_REGISTER_EXPLORER
  explorer::registerProcedures();
#endif
#ifdef QM_REGISTER_SCRIPT
  script::registerProcedures();
#endif
#ifdef QM_REGISTER_LOCAL
  local::registerProcedures();
#endif
#ifdef QM_REGISTER_CONSOLE
  console::registerProcedures();
#endif
}

}  // namespace app
