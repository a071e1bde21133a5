#include "register_subsystems.h"

#ifdef QM_REGISTER_ODBC
#include "odbc/register_procedures.h"
#endif
#ifdef QM_REGISTER_EXPLORER
#include "explorer/register_procedures.h"
#endif
#ifdef QM_REGISTER_SCRIPT
#include "script/register_procedures.h"
#endif
#ifdef QM_REGISTER_LOCAL
#include "local/register_procedures.h"
#endif
#ifdef QM_REGISTER_CONSOLE
#include "console/register_procedures.h"
#endif

namespace app {

void registerSubsystems() {
#ifdef QM_REGISTER_ODBC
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
