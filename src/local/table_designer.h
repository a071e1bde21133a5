#pragma once
// The table designer (frmTableDesigner) that New and the browser's Modify
// open: a fields page (name, type, width, decimals, null support; insert,
// delete, move) and an indexes page (tag name, kind, key, FOR filter,
// descending). OK checks every name and expression against the new field
// list, lists what the change would lose and asks, then rewrites the table
// once with all field changes and applies the tag changes. Cancel changes
// nothing. Logic only; the Qt form is in src/local/qt/. Single-threaded.

#include <string>
#include <vector>

#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace local {

struct DesignerField {
  std::string name;
  std::string type = "C";  // one-letter code
  int width = 10;
  int decimals = 0;
  bool nullable = false;
  int source = -1;  // the old field it comes from (0-based), -1 for a new one
};

struct DesignerTag {
  std::string name;
  int kind = 1;  // 1 regular, 2 unique, 3 candidate
  std::string key;
  std::string forExpr;
  bool descending = false;
  std::string original;  // the tag it was read from, empty for a new one
};

// The fourteen type codes in the designer's list, and their rules.
const std::vector<std::string>& designerTypes();
// The width a type always has (0 when the user chooses it).
int fixedWidth(const std::string& code);
bool takesDecimals(const std::string& code);

// An expression with every use of the field `oldName` (outside quoted
// constants, not a function call) renamed to `newName`.
std::string renameFieldInExpression(const std::string& expression, const std::string& oldName,
                                    const std::string& newName);

class TableDesigner : public shell::FormModel {
 public:
  TableDesigner(bool menuVariant, tabula::table::WorkAreaSet& areas, std::string alias);

  std::vector<DesignerField> fields;
  std::vector<DesignerTag> tags;
  int page = 1;  // 1 fields, 2 indexes
  bool applied = false;

  shell::FormHeights heights() const override { return {470, 470}; }
  bool hasButtonsPad() const override { return false; }

  void insertField(int at);  // a new field before row `at` (at the end past the last)
  void deleteField(int at);
  void moveField(int from, int to);
  // The type of a field: a fixed width filled in, decimals cleared where
  // the type has none.
  void setFieldType(int row, const std::string& code);
  void insertTag(int at);
  void deleteTag(int at);

  void cmdok();

 private:
  std::string check(const tabula::table::FieldList& newFields,
                    const std::vector<DesignerTag>& finalTags) const;
  tabula::table::WorkAreaSet& m_areas;
  std::string m_alias;
  std::vector<DesignerTag> m_originalTags;
};

// Opens the designer on the table of `alias`; true when it changed it.
bool tabledesigner(tabula::table::WorkAreaSet& areas, const std::string& alias);

}  // namespace local
