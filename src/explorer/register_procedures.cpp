/*
 * Connects the explorer's parts by filling the shared table of actions, so the dialogs can call
 * one another's procedures without including each other, and then registers the Qt forms.
 */
#include "explorer/register_procedures.h"

#include "explorer/qt/explorer_forms.h"
#include "explorer/copy_lists.h"
#include "explorer/table_attributes.h"
#include "explorer/table_browse.h"
#include "explorer/table_indexes.h"
#include "explorer/table_list.h"
#include "shell/main_menu.h"

namespace explorer {

void registerProcedures() {
  shell::dialogTable().add(shell::kRemoteShowTableList, [](const std::string&) { showtablelist(); });
  // Any mode but "C" shows the dialog.
  tableActions().columns = [](const CatalogueTable& t) { showtableattributes(t, "S"); };
  tableActions().indexes = [](const CatalogueTable& t) { showtableindexes(t); };
  // This hook supplies the index text that cmdgensql appends to the Create Table statement.
  indexTextForCreateTable() = [](const CatalogueTable& t) { return buildindexesstringsql(t, false); };
  // The work areas are asked for at each call, not at registration.
  tableActions().browse = [](const CatalogueTable& t) { browsetablesql(tabula::table::defaultWorkAreas(), t); };
  tableActions().copyTo = [](CatalogueTable& t) { copyTableTo(tabula::table::defaultWorkAreas(), t); };
  tableActions().copyList = [](const std::vector<CatalogueTable>& tables) {
    listoftablescopyattr(tabula::table::defaultWorkAreas(), tables);
  };
  qt::registerExplorerForms();
}

}  // namespace explorer
