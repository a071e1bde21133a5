#pragma once
// The order, filter and index tools every browse offers.
//
//   getsetordertbx / getsetordersql   frmGetSetOrderTBX / frmGetSetOrderSQL
//   getsetfiltertbx / getsetfiltersql frmGetSetFilterTBX / frmGetSetFilterSQL
//   createindexsql                    frmCreateIndexSQL
//
// Each returns what it applied (a tag name, a filter, an index expression;
// empty when an order or filter was cleared) or the cancel marker
// (browse_state.h) when the user left without applying. Filters and keys are
// compiled as one expression of the expression language and handed to the
// table engine; they are never pasted into a command text.
// Single-threaded.

#include <string>
#include <vector>

#include "browse/browse_state.h"
#include "browse/tag_names.h"
#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace browse {

class GetSetOrder : public shell::FormModel {
 public:
  // `sql`: frmGetSetOrderSQL (a cursor of fetched rows), else frmGetSetOrderTBX.
  GetSetOrder(bool sql, bool menuVariant, tabula::table::WorkAreaSet& areas, std::string alias);

  std::string txttagname;  // read-only
  std::string txtkeyexpr;  // read-only
  std::vector<TagNameRow> curtagnames;
  int cbotagnames = 0;  // row of curtagnames chosen (0: the blank row)
  std::string result = kCancelMarker;

  shell::FormHeights heights() const override { return {150, 150}; }

  void chooseTag(int row);
  void cmdclear();
  void cmdsetorder();

 private:
  tabula::table::WorkAreaSet& m_areas;
  std::string m_alias;
};

class GetSetFilter : public shell::FormModel {
 public:
  GetSetFilter(bool sql, bool menuVariant, tabula::table::WorkAreaSet& areas, std::string alias);

  std::string edtfilter;
  std::string focus = "edtfilter";
  std::string result = kCancelMarker;

  shell::FormHeights heights() const override { return {190, 190}; }

  void cmdclear();
  void cmdsetfilter();

 private:
  tabula::table::WorkAreaSet& m_areas;
  std::string m_alias;
};

class CreateIndex : public shell::FormModel {
 public:
  CreateIndex(bool menuVariant, tabula::table::WorkAreaSet& areas, std::string alias);

  static constexpr std::size_t kTagNameLength = 10;
  std::string edtindexexpr;
  std::string txttagname;  // at most 10 characters
  int opgorder = 1;        // 1 Ascending, 2 Descending
  std::string focus = "edtindexexpr";
  std::string result = kCancelMarker;

  shell::FormHeights heights() const override { return {200, 200}; }

  void cmdindexon();

 private:
  tabula::table::WorkAreaSet& m_areas;
  std::string m_alias;
};

std::string getsetordertbx(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                           const std::string& ptable_alias);
std::string getsetordersql(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                           const std::string& ptable_alias);
std::string getsetfiltertbx(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                            const std::string& ptable_alias);
std::string getsetfiltersql(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                            const std::string& ptable_alias);
std::string createindexsql(tabula::table::WorkAreaSet& areas, const std::string& ptable_name,
                           const std::string& ptable_alias);

// A browse window's Set Order, Set Filter or Index On: runs the tool on the
// browse's table (state.tableName, state.alias), takes its result into
// `state` and, when something was applied, goes to the first row. True then:
// the window redraws its grid and updates its caption.
enum class BrowseTool { OrderTbx, OrderSql, FilterTbx, FilterSql, IndexSql };
bool runBrowseTool(BrowseTool tool, tabula::table::WorkAreaSet& areas, BrowseState& state);

// Sets `text` as the filter of `alias` (empty clears). A text that does not
// compile, or that fails on a row, is refused and the previous filter put
// back; the refusal's message comes back.
tabula::Status applyFilter(tabula::table::WorkAreaSet& areas, const std::string& alias,
                           const std::string& text);

}  // namespace browse
