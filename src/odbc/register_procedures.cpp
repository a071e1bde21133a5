#include "odbc/register_procedures.h"

#include "odbc/data_source_chooser.h"
#include "odbc/qt/odbc_forms.h"

namespace odbc {

void registerProcedures() {
  installdatasourcechooser();
  qt::registerOdbcForms();
}

}  // namespace odbc
