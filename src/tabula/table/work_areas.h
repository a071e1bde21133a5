#pragma once
// WorkAreaSet: the numbered work areas, each a Table (file or cursor) under
// an alias, with a current area. Implements the expression language's view
// of them (expr::WorkAreas), so filters, FOR and WHILE conditions compiled
// through context() read fields of any open area.
//
// Aliases are unique and compared case-insensitively. Closing an area closes
// its table; a cursor's data goes with it.
// Thread-safety: single-threaded.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/expr/expression.h"
#include "tabula/expr/work_areas.h"
#include "tabula/table/table.h"

namespace tabula::table {

class WorkAreaSet final : public expr::WorkAreas {
 public:
  WorkAreaSet() { m_generation = expr::newAreasGeneration(); }
  ~WorkAreaSet() override;

  // Opens `path` in the lowest free area under `alias` (the file's base name
  // when empty) and selects it; returns the area number.
  Result<int> use(const std::string& path, std::string alias, const OpenOptions& options = {});
  // Opens `path` in area `area` under `alias` (the file's base name when
  // empty), closing the table open there first, and selects the area.
  Result<int> useIn(int area, const std::string& path, std::string alias, const OpenOptions& options = {});
  // Opens the table of area `source` again in area `area` (USE ... AGAIN):
  // another cursor over the same open file (Table::again()), read-only with
  // `noUpdate`. Its alias is `alias`; without one the file's base name when
  // no other area has that alias, else the area's own name (A to J for
  // areas 1 to 10, W11 and on past them). Closes the table open in `area`
  // first and selects the area.
  Result<int> useAgainIn(int area, int source, std::string alias, bool noUpdate = false);
  // The area a table file is open in (any spelling of its path), other than
  // `except`; 0 when none.
  int areaOfFile(const std::string& path, int except = 0) const;
  // What DBF() names a cursor of `alias` by (no such file exists).
  static std::string cursorFileName(const std::string& alias);
  // The name of area `area` as an alias: A to J, then W11, W12...
  static std::string areaName(int area);
  // Puts an existing table (a cursor, a created table) into an area.
  Result<int> adopt(std::unique_ptr<Table> table, std::string alias);
  Status select(std::string_view alias);
  Status selectArea(int area);
  Status close(std::string_view alias);
  Status closeArea(int area);
  Status closeAll();

  Table* table(int area = 0);              // nullptr when not in use
  Table* table(std::string_view alias);
  expr::EvalContext context() { return expr::EvalContext{this, nullptr}; }
  // Compiles `text` as a filter for the area and sets it ("" clears).
  Status setFilter(std::string_view text, int area = 0);

  // --- relations: the child area follows the parent's record. Each time
  // the parent is on another record than when the child last followed,
  // the child is moved before it is read: a seek of the expression's value
  // (evaluated on the parent's row) in the child's order, or, when the
  // child has no order, a go to the record number it gives; no match
  // leaves the child at the end of the file.
  // `additive` keeps the parent's other relations. A relation making a
  // cycle is refused ("Cyclic relation.").
  Status setRelation(int parent, std::string_view expression, int child, bool additive);
  // Ends the parent's relations (child 0: all of them).
  void clearRelations(int parent, int child = 0);
  // The n-th relation (1-based) of `parent` (0 = current): its expression
  // and its child's alias; empty past the last.
  std::string relationExpression(int n, int parent) const;
  std::string relationTarget(int n, int parent) const;
  bool hasRelations() const { return !m_links.empty(); }
  // Brings every child to its parent's record (the language does this
  // before each statement, since statements move tables directly).
  void followRelations();
  // The child areas of `parent`, in the order they were related.
  std::vector<int> children(int parent) const;
  // SET SKIP (one parent row per child row): moves `child` to its next
  // record when that one still holds its parent's key; false when it does
  // not (the child follows its parent again at the parent's next move).
  bool advanceChild(int child);
  // The child seeks its parent's key again when next read.
  void refollow(int child);

  // SET FIELDS TO: the fields named for area `area` (0 = current), upper
  // case, in the order named; empty when none were. nullptr when no table
  // is open there. The list goes when the area closes.
  std::vector<std::string>* fieldList(int area = 0);
  void clearFieldLists();

  // expr::WorkAreas
  int areaOf(std::string_view alias) const override;
  int currentArea() const override { return m_current; }
  std::optional<expr::FieldRef> resolveField(int area, std::string_view name) const override;
  Status readField(const expr::FieldRef& ref, expr::FieldView& out) override;
  bool readFieldFast(const expr::FieldRef& ref, expr::FieldView& out) override;
  const expr::RecordWindow* recordWindow(int area) override;
  std::int64_t recno(int area) const override;
  std::int64_t reccount(int area) const override;
  bool deleted(int area) const override;
  bool eof(int area) const override;
  bool bof(int area) const override;
  bool found(int area) const override;
  std::string alias(int area) const override;
  std::string dbf(int area) const override;
  std::string field(int index, int area) const override;
  int fcount(int area) const override;
  int fsize(std::string_view fieldName, int area) const override;
  std::string tag(int index, int area) const override;
  std::string key(int index, int area) const override;
  std::string order(int area) const override;
  int tagCount(int area) const override;
  int select(int area) const override;
  int unusedArea() const override;
  bool used(int area) const override;
  std::string filter(int area) const override;

 private:
  struct Area {
    std::string alias;
    std::unique_ptr<Table> table;
    std::vector<std::string> fieldList;  // SET FIELDS TO
  };
  const Area* at(int area) const;
  void reindex();
  struct Link {
    int parent = 0;
    std::string text;
    std::optional<expr::CompiledExpression> key;
    std::optional<expr::CompiledExpression> childKey;  // the child's order key, for SET SKIP
    std::string childKeyText;
    std::int64_t seen = -2;  // the parent's record when the child last followed (-1: end)
    bool following = false;  // being moved (a relation read while it moves is not followed again)
  };
  // Moves `child` to its parent's record when the parent moved since.
  void follow(int child) const;
  bool linked(int area) const {
    return area > 0 && static_cast<std::size_t>(area) < m_linked.size() && m_linked[static_cast<std::size_t>(area)];
  }
  void relink();
  mutable std::map<int, Link> m_links;  // by child area
  std::vector<int> m_linkOrder;         // children in the order related
  std::vector<char> m_linked;           // by area number: a child of a relation
  std::map<int, Area> m_areas;
  std::vector<Table*> m_tables;  // by area number, for the expression reads
  int m_current = 1;
};

// The work areas of the process: one session of numbered areas, as the
// platform has, shared by the dialogs, the command language and the
// expression language's work-area functions. Created on first use; the
// tables still open in it are closed (their pending rows written) when the
// process ends normally, after everything that used it.
WorkAreaSet& defaultWorkAreas();

}  // namespace tabula::table
