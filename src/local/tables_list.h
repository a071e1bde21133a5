#pragma once
// The Tables Manager (showtablelist, frmGetShowTableList) and the Open Table
// dialog (opentablemanager, frmOpenTableManager) of the local workbench, with
// the run's list of open tables (CurTBXTables) and the alias numbering.
// Single-threaded, like the dialogs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace local {

// One row of CurTBXTables.
struct TableListRow {
  std::string tablename;   // file name without directory and extension, lower case
  std::string tablealias;  // "Table" followed by its number
  std::string openmode;    // "Exclusive", or empty for shared use
  std::int64_t activerows = 0;
  std::int64_t deleterows = 0;
  std::string fullpath;    // the file's path as found, kept whole
};

// CurTBXTables: the tables opened or created through the Tables Manager, kept
// for the whole run in name order.
class TableList {
 public:
  std::vector<TableListRow> rows;  // in name order
  int current = 0;                 // 0-based; meaningless while empty

  // Adds a row in its name place and makes it current.
  void add(TableListRow row);
  void removeCurrent();
  const TableListRow* currentRow() const;
  // Drops every row whose alias no longer holds its own file (closed or
  // reused elsewhere), without closing anything.
  void dropStale(tabula::table::WorkAreaSet& areas);

  static TableList& run();  // the run's list
};

// The alias numbers (gtablealiasno): the next number whose "TableN" alias is
// free in `areas`; giveBackAlias returns a number only while it is the last
// one taken (nothing opened under it).
int takeAliasNumber(const tabula::table::WorkAreaSet& areas);
void giveBackAlias(int number);
std::string aliasOf(int number);

// A table file `path` names, whatever the case of its ".dbf" extension (the
// path gets that extension in place of any other); empty when none exists.
std::string findTableFile(const std::string& path);

// frmOpenTableManager / frmOpenTableManagerM.
class OpenTableManager : public shell::FormModel {
 public:
  OpenTableManager(bool menuVariant, tabula::table::WorkAreaSet& areas, TableList& list);

  int opgopenmode = 1;  // 1 Shared, 2 Exclusive
  int opgsource = 1;    // 1 single table, 2 all tables of a directory
  std::string txttablename;
  std::string txtdirectory;
  std::string focus = "txttablename";
  int opened = 0;  // tables opened by the Open that closed the dialog

  shell::FormHeights heights() const override { return {150, 150}; }
  bool hasButtonsPad() const override { return false; }

  void opgsourcechange(int option);
  void cmdfindtable();
  void cmdfinddir();
  void cmdopen();
  int opensingletable(const std::string& path, const std::string& mode);
  int openmultipletables(const std::string& directory, const std::string& mode);

 private:
  bool openOne(const std::string& path, const std::string& mode, bool report);
  tabula::table::WorkAreaSet& m_areas;
  TableList& m_list;
};

// The number of tables opened, 0 when none.
int opentablemanager(tabula::table::WorkAreaSet& areas, TableList& list);

// frmGetShowTableList / frmGetShowTableListM.
class GetShowTableList : public shell::FormModel {
 public:
  GetShowTableList(bool menuVariant, tabula::table::WorkAreaSet& areas, TableList& list);

  std::string txtlookup;
  std::string focus = "txtlookup";
  int ntables = 0;
  bool tablesListed() const { return ntables > 0; }

  shell::FormHeights heights() const override { return {500, 440}; }
  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  // The shortcut menu's bars, also the "Actions" pad's popup.
  shell::MenuBarItems actionBars();

  void init() override { refreshcursor(); }
  void refreshcursor();
  void enabledisablebuttons();
  void lookup(const std::string& text);

  void cmdcopylist();
  void cmdopen();
  void cmdclose();
  void cmdsettings();
  void cmdnew();
  void cmdcopyto();
  void cmdappend();
  void cmdbrowse();
  void cmdallrows();
  void cmdfields();
  void cmdindexes();

  TableList& list() { return m_list; }

 private:
  bool pickRow(std::string& name, std::string& alias, std::string& mode);
  tabula::table::WorkAreaSet& m_areas;
  TableList& m_list;
};

// The Tables Manager. When it closes, the table of the row it was left on
// becomes the current work area.
void showtablelist(tabula::table::WorkAreaSet& areas, TableList& list);
// New: a new table under the next alias, its row added to `list`.
bool createnewfile(tabula::table::WorkAreaSet& areas, TableList& list);
// Copy List: the columns of every listed table to a file.
void listoftablescopyattr(tabula::table::WorkAreaSet& areas, TableList& list);

}  // namespace local
