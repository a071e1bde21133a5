#include "local/register_procedures.h"

#include "local/qt/tables_list_forms.h"
#include "local/tables_list.h"
#include "shell/main_menu.h"

namespace local {

void registerProcedures() {
  shell::DialogTable& table = shell::dialogTable();
  table.add(shell::kLocalShowTableList, [](const std::string&) {
    showtablelist(tabula::table::defaultWorkAreas(), TableList::run());
  });
  qt::registerTablesListForms();
  registerLanguageTables();
}

}  // namespace local
