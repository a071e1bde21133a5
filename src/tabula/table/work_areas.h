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
  WorkAreaSet() = default;
  ~WorkAreaSet() override;

  // Opens `path` in the lowest free area under `alias` (the file's base name
  // when empty) and selects it; returns the area number.
  Result<int> use(const std::string& path, std::string alias, const OpenOptions& options = {});
  // Opens `path` in area `area` under `alias` (the file's base name when
  // empty), closing the table open there first, and selects the area.
  Result<int> useIn(int area, const std::string& path, std::string alias, const OpenOptions& options = {});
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

  // expr::WorkAreas
  int areaOf(std::string_view alias) const override;
  int currentArea() const override { return m_current; }
  std::uint64_t generation() const override { return m_generation; }
  std::optional<expr::FieldRef> resolveField(int area, std::string_view name) const override;
  Status readField(const expr::FieldRef& ref, expr::FieldView& out) override;
  bool readFieldFast(const expr::FieldRef& ref, expr::FieldView& out) override;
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
  };
  const Area* at(int area) const;
  void reindex();
  std::map<int, Area> m_areas;
  std::vector<Table*> m_tables;  // by area number, for the expression reads
  int m_current = 1;
  std::uint64_t m_generation = 1;  // bumped whenever an area opens or closes
};

// The work areas of the process: one session of numbered areas, as the
// platform has, shared by the dialogs, the command language and the
// expression language's work-area functions. Created on first use; the
// tables still open in it are closed (their pending rows written) when the
// process ends normally, after everything that used it.
WorkAreaSet& defaultWorkAreas();

}  // namespace tabula::table
