#pragma once
// showtablelist: the remote table list (frmGetShowTableList / M), the hub of
// the remote explorer. The catalogue of the active connection is read once
// per opening into CurATables; CurOTables is the shown list (owner choice and
// lookup prefix applied, in name order), CurOwners feeds the Owner drop-down.
// Row counts live in the shown list until the next rebuild.
// Logic only; the Qt form is in src/explorer/qt/table_list_form.cpp.
// Single-threaded.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explorer/catalogue.h"
#include "shell/form_model.h"
#include "tabula/odbc/connection.h"

namespace explorer {

inline constexpr const char* kTableListCaption = "List of ODBC Available Tables";

// What the list's buttons open for one table; an unset action leaves its
// button disabled.
struct TableActions {
  std::function<void(const CatalogueTable&)> browse;
  std::function<void(CatalogueTable&)> copyTo;  // writes the row's count
  std::function<void(const CatalogueTable&)> columns;
  std::function<void(const CatalogueTable&)> indexes;
  std::function<void(const std::vector<CatalogueTable>&)> copyList;
};
TableActions& tableActions();

class TableList : public shell::FormModel {
 public:
  TableList(bool menuVariant, tabula::odbc::Connection* connection, std::vector<CatalogueTable> all);

  std::vector<CatalogueTable> CurATables;
  std::vector<CatalogueTable> CurOTables;
  std::vector<std::string> CurOwners;
  std::string txtlookup;       // the lookup box's text
  std::size_t cboowner = 0;    // entry picked in CurOwners (0: the blank first entry)
  std::size_t current = 0;     // current row of CurOTables

  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  shell::MenuBarItems shortcutMenu();

  bool rowsEnabled() const { return !CurOTables.empty(); }
  bool actionEnabled(const std::function<void(const CatalogueTable&)>& action) const {
    return rowsEnabled() && static_cast<bool>(action);
  }

  void rebuild();
  void lookupChanged(const std::string& text);
  void gridClick(std::size_t row);
  void ownerChosen(std::size_t entry);

  void cmdexecsql();
  void cmdbrowse();
  void cmdcopyto();
  void cmdallrows();
  void cmdrowcount();
  void cmdcolumns();
  void cmdindexes();
  void cmdcopylist();
  void cmdcancel() override;

  std::string tableRef(const CatalogueTable& table) const;

 private:
  void showError(const std::string& lead, const tabula::Status& status, const std::string& where);
  tabula::odbc::Connection* m_connection;
};

// The owners list of a table list: a blank entry, then the distinct owners in order.
std::vector<std::string> ownersOf(const std::vector<CatalogueTable>& all);

void showtablelist();

}  // namespace explorer
