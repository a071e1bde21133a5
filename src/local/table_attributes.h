#pragma once
// The make-up of an open local table: the attributes dialog
// (showtableattributes, frmShowTableAttributes) with its field list
// (CurColumns), the generated CREATE TABLE window (frmGenSQLCreateTable) and
// the indexes view (showtableindexes, frmShowTableIndexes).
// Single-threaded, like the dialogs.

#include <string>
#include <vector>

#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace local {

// One row of CurColumns.
struct ColumnRow {
  int order = 0;          // position in the table, from 1
  std::string fieldname;  // proper-cased
  std::string fieldtype;  // type name (fieldtypestr)
  int width = 0;
  int decplaces = 0;
  std::string nulls;  // "yes" or "no"
  std::string type;   // one-letter type code
};

std::vector<ColumnRow> buildCurColumns(const tabula::table::Table& table);

// The index definitions text of the table's structural index: one
// "INDEX ON <key> TAG <name>[ For <filter>][ Descending]" line per tag, each
// ended by a carriage return, the keys filled to one width; empty without tags.
std::string indexDefinitions(const tabula::table::Table& table);
std::string buildindexesstringtbx(tabula::table::WorkAreaSet& areas, const std::string& tableName,
                                  const std::string& alias);

// The CREATE TABLE text for `columns` in the order given, followed (after
// two carriage returns) by `indexes` when it is not empty.
std::string createTableText(const std::string& tableName, const std::vector<ColumnRow>& columns,
                            const std::string& indexes);

// frmShowTableAttributes / frmShowTableAttributesM.
class ShowTableAttributes : public shell::FormModel {
 public:
  ShowTableAttributes(bool menuVariant, tabula::table::WorkAreaSet& areas);

  std::string ctablename;
  std::string calias;
  std::string copenmode;
  std::vector<ColumnRow> curcolumns;  // in the order shown
  std::string corder = "order";       // "order" or "fieldname"
  int current = 0;

  shell::FormHeights heights() const override { return {470, 440}; }
  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;

  // A click on the header " Order " ("order") or " Field Name " ("fieldname").
  void headerclick(const std::string& tag);
  void cmdbrowse();
  void cmdgensql() { gensqlcreatetable(); }
  void cmdcopyto() { tablecopyattr(); }
  void gensqlcreatetable();
  void tablecopyattr();

 private:
  tabula::table::WorkAreaSet& m_areas;
};

// frmGenSQLCreateTable and frmShowTableIndexes: a text shown in a fixed-pitch
// edit box, with Browse and Exit.
class TextViewForm : public shell::FormModel {
 public:
  TextViewForm(std::string className, bool menuVariant, tabula::table::WorkAreaSet& areas);

  std::string ctablename;
  std::string calias;
  std::string copenmode;
  std::string edttext;

  shell::FormHeights heights() const override { return {470, 440}; }
  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;
  void cmdbrowse();

 private:
  tabula::table::WorkAreaSet& m_areas;
};

// functionCode "S" shows the dialog; "C" puts the rows into *target only.
void showtableattributes(tabula::table::WorkAreaSet& areas, const std::string& tableName,
                         const std::string& alias, const std::string& openMode,
                         const std::string& functionCode = "S",
                         std::vector<ColumnRow>* target = nullptr);
void showtableindexes(tabula::table::WorkAreaSet& areas, const std::string& tableName,
                      const std::string& alias, const std::string& openMode);

}  // namespace local
