#include "tabula/table/work_areas.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tabula/table/self_areas.h"

namespace tabula::table {

namespace {
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}
}  // namespace

WorkAreaSet::~WorkAreaSet() { (void)closeAll(); }

WorkAreaSet& defaultWorkAreas() {
  // The engine's own registries (files open in this process, code pages,
  // index kinds) must outlive the set, whose destructor closes its tables:
  // statics are destroyed in the reverse order of their construction, so
  // they are made first.
  static const bool registriesReady = (detail::keepEngineRegistries(), true);
  (void)registriesReady;
  static WorkAreaSet areas;
  return areas;
}

const WorkAreaSet::Area* WorkAreaSet::at(int area) const {
  auto it = m_areas.find(area == 0 ? m_current : area);
  return it == m_areas.end() ? nullptr : &it->second;
}

Result<int> WorkAreaSet::adopt(std::unique_ptr<Table> table, std::string alias) {
  alias = upper(alias);
  if (alias.empty()) return Status::error(ErrorCode::InvalidArgument, "An alias is needed.");
  if (areaOf(alias) && m_areas.count(areaOf(alias)))
    return Status::error(ErrorCode::Exists, fmt::format("Alias name {} is already in use.", alias));
  int area = unusedArea();
  m_areas[area] = Area{alias, std::move(table)};
  m_current = area;
  reindex();
  return area;
}

Result<int> WorkAreaSet::use(const std::string& path, std::string alias, const OpenOptions& options) {
  if (alias.empty()) alias = std::filesystem::path(path).stem().string();
  if (areaOf(alias) && m_areas.count(areaOf(alias)))
    return Status::error(ErrorCode::Exists, fmt::format("Alias name {} is already in use.", upper(alias)));
  auto t = Table::open(path, options);
  if (!t) return t.status();
  return adopt(std::move(t.value()), alias);
}

Result<int> WorkAreaSet::useIn(int area, const std::string& path, std::string alias,
                                const OpenOptions& options) {
  if (area < 1) return Status::error(ErrorCode::InvalidArgument, "Invalid work area number.");
  if (alias.empty()) alias = std::filesystem::path(path).stem().string();
  alias = upper(alias);
  int holder = areaOf(alias);
  if (holder && holder != area && m_areas.count(holder))
    return Status::error(ErrorCode::Exists, fmt::format("Alias name {} is already in use.", alias));
  if (auto s = closeArea(area); !s) return s;
  auto t = Table::open(path, options);
  if (!t) return t.status();
  m_areas[area] = Area{alias, std::move(t.value())};
  m_current = area;
  reindex();
  return area;
}

Status WorkAreaSet::select(std::string_view alias) {
  int a = areaOf(alias);
  if (!a || !m_areas.count(a))
    return Status::error(ErrorCode::NotFound, fmt::format("Alias {} is not found.", upper(alias)));
  m_current = a;
  return Status::ok();
}

Status WorkAreaSet::selectArea(int area) {
  if (area < 1) return Status::error(ErrorCode::InvalidArgument, "Invalid work area number.");
  m_current = area;
  return Status::ok();
}

Status WorkAreaSet::closeArea(int area) {
  auto it = m_areas.find(area == 0 ? m_current : area);
  if (it == m_areas.end()) return Status::ok();
  Status s = it->second.table->close();
  m_areas.erase(it);
  reindex();
  return s;
}

Status WorkAreaSet::close(std::string_view alias) {
  int a = areaOf(alias);
  if (!a || !m_areas.count(a))
    return Status::error(ErrorCode::NotFound, fmt::format("Alias {} is not found.", upper(alias)));
  return closeArea(a);
}

Status WorkAreaSet::closeAll() {
  Status first;
  while (!m_areas.empty()) {
    Status s = closeArea(m_areas.begin()->first);
    if (!s && first) first = s;
  }
  m_current = 1;
  return first;
}

Table* WorkAreaSet::table(int area) {
  const Area* a = at(area);
  return a ? a->table.get() : nullptr;
}

Table* WorkAreaSet::table(std::string_view alias) {
  int a = areaOf(alias);
  return a ? table(a) : nullptr;
}

Status WorkAreaSet::setFilter(std::string_view text, int area) {
  Table* t = table(area);
  if (!t) return Status::error(ErrorCode::NotFound, "No table is open in this work area.");
  int saved = m_current;
  m_current = area ? area : m_current;
  if (text.empty()) {
    t->setFilter(std::nullopt, context());
    m_current = saved;
    return Status::ok();
  }
  auto ctx = context();
  auto e = expr::compileExpression(text, ctx);
  m_current = saved;
  if (!e) return e.status();
  if (e->resultType() != ValueType::Logical && e->resultType() != ValueType::Null)
    return Status::error(ErrorCode::Type, "Operator/operand type mismatch.");
  const int owner = area ? area : saved;
  t->setFilter(std::move(e.value()), context(), [this, owner, source = std::string(text)] {
    const int before = m_current;
    m_current = owner;
    auto ctx = context();
    auto again = expr::compileExpression(source, ctx);
    m_current = before;
    return again;
  });
  return Status::ok();
}

int WorkAreaSet::areaOf(std::string_view alias) const {
  std::string a = upper(alias);
  for (auto& [n, area] : m_areas)
    if (area.alias == a) return n;
  if (a.size() == 1 && a[0] >= 'A' && a[0] <= 'J') return a[0] - 'A' + 1;
  if (!a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
      a.size() < 6)
    return std::stoi(a);
  return 0;
}

std::optional<expr::FieldRef> WorkAreaSet::resolveField(int area, std::string_view name) const {
  int n = area == 0 ? m_current : area;
  const Area* a = at(n);
  if (!a) return std::nullopt;
  int i = a->table->resolveFieldName(name);
  if (i < 0) return std::nullopt;
  return fieldRefOf(*a->table, i, n);
}

void WorkAreaSet::reindex() {
  ++m_generation;
  m_tables.assign(m_areas.empty() ? 0 : m_areas.rbegin()->first + 1, nullptr);
  for (auto& [n, a] : m_areas) m_tables[n] = a.table.get();
}

Status WorkAreaSet::readField(const expr::FieldRef& ref, expr::FieldView& out) {
  Table* t = ref.area > 0 && ref.area < static_cast<int>(m_tables.size()) ? m_tables[ref.area] : nullptr;
  if (!t) return Status::error(ErrorCode::NotFound, "No table is open in this work area.");
  return t->readField(ref.field, out);
}

bool WorkAreaSet::readFieldFast(const expr::FieldRef& ref, expr::FieldView& out) {
  Table* t = ref.area > 0 && ref.area < static_cast<int>(m_tables.size()) ? m_tables[ref.area] : nullptr;
  return t != nullptr && t->readFieldFast(ref.field, out);
}

#define QM_AREA_OR(def) \
  const Area* a = at(area); \
  if (!a) return def;     \
  const Table& t = *a->table

std::int64_t WorkAreaSet::recno(int area) const { QM_AREA_OR(0); return t.recno(); }
std::int64_t WorkAreaSet::reccount(int area) const { QM_AREA_OR(0); return t.recordCount(); }
bool WorkAreaSet::deleted(int area) const {
  QM_AREA_OR(false);
  if (t.eof()) return false;
  auto d = const_cast<Table&>(t).isDeleted(t.recno());
  return d && *d;
}
bool WorkAreaSet::eof(int area) const { QM_AREA_OR(true); return t.eof(); }
bool WorkAreaSet::bof(int area) const { QM_AREA_OR(true); return t.bof(); }
bool WorkAreaSet::found(int area) const { QM_AREA_OR(false); return t.found(); }
std::string WorkAreaSet::alias(int area) const {
  const Area* a = at(area);
  return a ? a->alias : std::string();
}
std::string WorkAreaSet::dbf(int area) const { QM_AREA_OR(std::string()); return t.tablePath(); }
std::string WorkAreaSet::field(int index, int area) const {
  QM_AREA_OR(std::string());
  if (index < 1 || index > t.fieldCount()) return "";
  return upper(t.fields()[index - 1].name);
}
int WorkAreaSet::fcount(int area) const { QM_AREA_OR(0); return t.fieldCount(); }
int WorkAreaSet::fsize(std::string_view name, int area) const {
  QM_AREA_OR(0);
  int i = t.resolveFieldName(name);
  return i < 0 ? 0 : t.fields()[i].width;
}
std::string WorkAreaSet::tag(int index, int area) const {
  QM_AREA_OR(std::string());
  if (!t.structuralIndex()) return "";
  auto tags = t.structuralIndex()->tags();
  if (index < 1 || index > static_cast<int>(tags.size())) return "";
  return tags[index - 1].name;
}
std::string WorkAreaSet::key(int index, int area) const {
  QM_AREA_OR(std::string());
  if (!t.structuralIndex()) return "";
  auto tags = t.structuralIndex()->tags();
  if (index == 0) {
    for (auto& tg : tags)
      if (tg.name == t.order()) return tg.key;
    return "";
  }
  if (index < 1 || index > static_cast<int>(tags.size())) return "";
  return tags[index - 1].key;
}
std::string WorkAreaSet::order(int area) const { QM_AREA_OR(std::string()); return t.order(); }
int WorkAreaSet::tagCount(int area) const {
  QM_AREA_OR(0);
  return t.structuralIndex() ? static_cast<int>(t.structuralIndex()->tags().size()) : 0;
}
int WorkAreaSet::select(int area) const { return area == 0 ? m_current : area; }
int WorkAreaSet::unusedArea() const {
  int n = 1;
  while (m_areas.count(n)) ++n;
  return n;
}
bool WorkAreaSet::used(int area) const { return at(area) != nullptr; }
std::string WorkAreaSet::filter(int area) const { QM_AREA_OR(std::string()); return t.filterText(); }

#undef QM_AREA_OR

}  // namespace tabula::table
