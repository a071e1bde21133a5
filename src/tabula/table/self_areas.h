#pragma once
// SingleTableAreas: one table seen by the expression language as area 1.
// Used to compile index keys and FOR conditions against a table whether or
// not it is in a work area. Internal to the engine.

#include "tabula/expr/work_areas.h"

namespace tabula::table {

class Table;

class SingleTableAreas final : public expr::WorkAreas {
 public:
  // A generation of its own, so that what was found through another set is
  // found again.
  explicit SingleTableAreas(Table& table) : m_table(table) { m_generation = expr::newAreasGeneration(); }
  int areaOf(std::string_view alias) const override;
  int currentArea() const override { return 1; }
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
  int select(int area) const override { return 1; }
  int unusedArea() const override { return 2; }
  bool used(int area) const override { return area == 0 || area == 1; }
  std::string filter(int area) const override;

 private:
  Table& m_table;
};

// Field reference of field `index` of `table` in area `area`.
expr::FieldRef fieldRefOf(const Table& table, int index, int area);

namespace detail {
// Constructs the engine's process-wide registries, so that an object made
// after this call and destroyed at exit still finds them.
void keepEngineRegistries();
}  // namespace detail

}  // namespace tabula::table
