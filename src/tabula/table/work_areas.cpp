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
  // toupper is undefined for negative values other than EOF, so each char goes through unsigned
  // char first.
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}
}  // namespace

// A destructor has no way to report a failed close, so the status is dropped; call closeAll()
// first when it matters.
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

// The current area may hold no table, so even area 0 can give null. The pointer refers into the
// map and dies when that area is closed.
const WorkAreaSet::Area* WorkAreaSet::at(int area) const {
  auto it = m_areas.find(area == 0 ? m_current : area);
  return it == m_areas.end() ? nullptr : &it->second;
}

Result<int> WorkAreaSet::adopt(std::unique_ptr<Table> table, std::string alias) {
  alias = upper(alias);
  if (alias.empty()) return Status::error(ErrorCode::InvalidArgument, "An alias is needed.");
  // areaOf also reads letters and numbers as areas, so alias "C" is refused while area 3 is open,
  // whatever alias that table has. If area 3 is free, "C" is accepted.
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
  // Checked before opening, so a taken alias never touches the file; adopt repeats the test for
  // callers that bring their own table.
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
  // The area being replaced may itself hold the alias, since its table is about to be closed.
  if (holder && holder != area && m_areas.count(holder))
    return Status::error(ErrorCode::Exists, fmt::format("Alias name {} is already in use.", alias));
  // The old table goes before the new one is opened. If the open then fails, the area stays empty
  // and the current area is unchanged.
  if (auto s = closeArea(area); !s) return s;
  auto t = Table::open(path, options);
  if (!t) return t.status();
  m_areas[area] = Area{alias, std::move(t.value())};
  m_current = area;
  reindex();
  return area;
}

Result<int> WorkAreaSet::useAgainIn(int area, int source, std::string alias, bool noUpdate) {
  if (area < 1) return Status::error(ErrorCode::InvalidArgument, "Invalid work area number.");
  Table* first = table(source);
  if (!first || source == 0) return Status::error(ErrorCode::NotFound, "No table is open in this work area.", 52);
  if (area == source) return Status::error(ErrorCode::InvalidArgument, "File is in use.", 3);
  const auto takenElsewhere = [&](const std::string& name) {
    int holder = areaOf(name);
    return holder && holder != area && m_areas.count(holder);
  };
  alias = upper(alias);
  if (alias.empty()) {
    alias = upper(std::filesystem::path(first->tablePath()).stem().string());
    if (alias.empty()) alias = m_areas.at(source).alias;  // a cursor: taken, so the area's letter
    if (takenElsewhere(alias)) alias = areaName(area);
  }
  if (takenElsewhere(alias))
    return Status::error(ErrorCode::Exists, fmt::format("Alias name {} is already in use.", alias));
  auto t = first->again(noUpdate);
  if (!t) return t.status();
  if (auto s = closeArea(area); !s) return s;
  m_areas[area] = Area{alias, std::move(t.value())};
  m_current = area;
  reindex();
  return area;
}

// A cursor has no file of its own: DBF() names it by a stand-in in the
// temporary directory, which USE ... AGAIN takes back to the cursor.
std::string WorkAreaSet::cursorFileName(const std::string& alias) {
  std::error_code ec;
  return (std::filesystem::temp_directory_path(ec) / (upper(alias) + ".TMP")).string();
}

int WorkAreaSet::areaOfFile(const std::string& path, int except) const {
  std::error_code ec;
  for (auto& [n, a] : m_areas)
    if (n != except && a.table && a.table->isCursor() && a.table->tablePath().empty() &&
        path == cursorFileName(a.alias))
      return n;
  if (!std::filesystem::exists(path, ec)) return 0;
  for (auto& [n, a] : m_areas)
    if (n != except && a.table && !a.table->isCursor() &&
        std::filesystem::equivalent(path, a.table->tablePath(), ec))
      return n;
  return 0;
}

std::string WorkAreaSet::areaName(int area) {
  if (area >= 1 && area <= 10) return std::string(1, static_cast<char>('A' + area - 1));
  return fmt::format("W{}", area);
}

Status WorkAreaSet::select(std::string_view alias) {
  int a = areaOf(alias);
  if (!a || !m_areas.count(a))
    return Status::error(ErrorCode::NotFound, fmt::format("Alias {} is not found.", upper(alias)));
  m_current = a;
  return Status::ok();
}

// An area without a table may be selected, unlike selection by alias, which needs an open one.
Status WorkAreaSet::selectArea(int area) {
  if (area < 1) return Status::error(ErrorCode::InvalidArgument, "Invalid work area number.");
  m_current = area;
  return Status::ok();
}

Status WorkAreaSet::closeArea(int area) {
  auto it = m_areas.find(area == 0 ? m_current : area);
  if (it == m_areas.end()) return Status::ok();
  // Its relations go with it, as parent and as child.
  if (!m_links.empty()) {
    const int n = it->first;
    for (auto l = m_links.begin(); l != m_links.end();)
      l = (l->first == n || l->second.parent == n) ? m_links.erase(l) : std::next(l);
    relink();
  }
  Status s = it->second.table->close();
  m_areas.erase(it);
  reindex();
  return s;
}

std::vector<std::string>* WorkAreaSet::fieldList(int area) {
  auto it = m_areas.find(area == 0 ? m_current : area);
  return it == m_areas.end() ? nullptr : &it->second.fieldList;
}

void WorkAreaSet::clearFieldLists() {
  for (auto& [n, a] : m_areas) a.fieldList.clear();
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
    // Later failures do not replace the first one, and the loop still goes on to close the
    // remaining tables.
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
  // Zero must be caught here, because table(0) would return the current area's table for an
  // unknown alias.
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
  // Restored before the result is examined, so a failed compile leaves the selection as it was.
  m_current = saved;
  if (!e) return e.status();
  if (e->resultType() != ValueType::Logical && e->resultType() != ValueType::Null)
    return Status::error(ErrorCode::Type, "Operator/operand type mismatch.");
  const int owner = area ? area : saved;
  // The callback recompiles the text in the area the filter was set for, whichever is current by
  // then. It keeps its own copy of the text, since the view may not outlive this call, and it
  // holds this, so the set must outlive the callback.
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

// Real aliases win over the letter and number forms: "C" gives 3 and "12" gives 12 unless a table
// bears that alias. The result may be an area with no table, which is why callers also look in
// m_areas. Zero means no match.
int WorkAreaSet::areaOf(std::string_view alias) const {
  std::string a = upper(alias);
  for (auto& [n, area] : m_areas)
    if (area.alias == a) return n;
  if (a.size() == 1 && a[0] >= 'A' && a[0] <= 'J') return a[0] - 'A' + 1;
  // At most five digits are taken, which keeps stoi within int range; "123456" gives 0.
  if (!a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
      a.size() < 6)
    return std::stoi(a);
  return 0;
}

std::optional<expr::FieldRef> WorkAreaSet::resolveField(int area, std::string_view name) const {
  // The reference gets the real number, never 0, because readField rejects area 0 and the current
  // area may change later.
  int n = area == 0 ? m_current : area;
  const Area* a = at(n);
  if (!a) return std::nullopt;
  int i = a->table->resolveFieldName(name);
  if (i < 0) return std::nullopt;
  return fieldRefOf(*a->table, i, n);
}

void WorkAreaSet::reindex() {
  m_generation = expr::newAreasGeneration();
  m_tables.assign(m_areas.empty() ? 0 : m_areas.rbegin()->first + 1, nullptr);
  for (auto& [n, a] : m_areas) m_tables[n] = a.table.get();
}

// ---------------------------------------------------------------- relations

void WorkAreaSet::relink() {
  m_generation = expr::newAreasGeneration();  // the areas read through windows change
  m_linked.assign(m_links.empty() ? 0 : static_cast<std::size_t>(m_links.rbegin()->first) + 1, 0);
  for (auto& [child, link] : m_links) m_linked[static_cast<std::size_t>(child)] = 1;
  m_linkOrder.erase(std::remove_if(m_linkOrder.begin(), m_linkOrder.end(),
                                   [&](int c) { return m_links.count(c) == 0; }),
                    m_linkOrder.end());
}

Status WorkAreaSet::setRelation(int parent, std::string_view expression, int child, bool additive) {
  parent = parent == 0 ? m_current : parent;
  if (!table(parent)) return Status::error(ErrorCode::NotFound, "No table is open in the current work area.", 52);
  if (!table(child)) return Status::error(ErrorCode::NotFound, "Alias is not found.", 13);
  // The child may not lead back to the parent.
  for (int a = parent; a != 0;) {
    if (a == child) return Status::error(ErrorCode::InvalidArgument, "Cyclic relation.", 44);
    auto up = m_links.find(a);
    a = up == m_links.end() ? 0 : up->second.parent;
  }
  if (!additive) clearRelations(parent);
  const int saved = m_current;
  m_current = parent;
  auto ctx = context();
  auto key = expr::compileExpression(expression, ctx);
  m_current = saved;
  if (!key) return key.status();
  Link link;
  link.parent = parent;
  link.text = std::string(expression);
  link.key = std::move(key.value());
  m_links[child] = std::move(link);
  m_linkOrder.erase(std::remove(m_linkOrder.begin(), m_linkOrder.end(), child), m_linkOrder.end());
  m_linkOrder.push_back(child);
  relink();
  follow(child);
  return Status::ok();
}

void WorkAreaSet::clearRelations(int parent, int child) {
  parent = parent == 0 ? m_current : parent;
  for (auto l = m_links.begin(); l != m_links.end();)
    l = (l->second.parent == parent && (child == 0 || l->first == child)) ? m_links.erase(l) : std::next(l);
  relink();
}

std::vector<int> WorkAreaSet::children(int parent) const {
  parent = parent == 0 ? m_current : parent;
  std::vector<int> out;
  for (int c : m_linkOrder) {
    auto it = m_links.find(c);
    if (it != m_links.end() && it->second.parent == parent) out.push_back(c);
  }
  return out;
}

std::string WorkAreaSet::relationExpression(int n, int parent) const {
  auto kids = children(parent);
  if (n < 1 || n > static_cast<int>(kids.size())) return "";
  return upper(m_links.at(kids[static_cast<std::size_t>(n - 1)]).text);
}

std::string WorkAreaSet::relationTarget(int n, int parent) const {
  auto kids = children(parent);
  if (n < 1 || n > static_cast<int>(kids.size())) return "";
  return alias(kids[static_cast<std::size_t>(n - 1)]);
}

void WorkAreaSet::followRelations() {
  for (int child : m_linkOrder) follow(child);
}

void WorkAreaSet::follow(int child) const {
  auto it = m_links.find(child);
  if (it == m_links.end()) return;
  Link& link = it->second;
  if (link.following) return;
  auto* self = const_cast<WorkAreaSet*>(this);
  // A grandchild follows its child, which follows its own parent first.
  if (linked(link.parent)) follow(link.parent);
  Table* parent = self->table(link.parent);
  Table* t = self->table(child);
  if (parent == nullptr || t == nullptr) return;
  const std::int64_t at = parent->eof() ? -1 : static_cast<std::int64_t>(parent->recno());
  if (at == link.seen) return;
  link.seen = at;
  link.following = true;
  auto toEnd = [&] {
    if (t->eof()) return;
    (void)t->goBottom();
    if (!t->eof()) (void)t->skip(1);
  };
  if (at < 0) {
    toEnd();
  } else {
    const int saved = self->m_current;
    self->m_current = link.parent;
    auto ctx = self->context();
    auto key = link.key->evaluate(ctx);
    self->m_current = saved;
    if (!key) {
      toEnd();
    } else if (!t->order().empty()) {
      auto r = t->seek(*key, false);
      if (!r || !r->found) {
        toEnd();
      } else if (auto shown = t->passes(t->recno()); shown && !*shown) {
        // The key's first row is hidden (deleted, filtered out): the next row
        // shown relates when its key still matches.
        const bool related = self->advanceChild(child);
        link.following = true;
        if (!related) toEnd();
      }
    } else if (key->type() == ValueType::Numeric && key->num() >= 1 &&
               key->num() <= static_cast<double>(t->recordCount())) {
      if (!t->goTo(static_cast<RecordNumber>(key->num()))) toEnd();
    } else {
      toEnd();
    }
  }
  link.following = false;
}

void WorkAreaSet::refollow(int child) {
  auto it = m_links.find(child);
  if (it != m_links.end()) it->second.seen = -2;
}

bool WorkAreaSet::advanceChild(int child) {
  auto it = m_links.find(child);
  if (it == m_links.end()) return false;
  follow(child);
  Link& link = it->second;
  Table* parent = table(link.parent);
  Table* t = table(child);
  if (parent == nullptr || t == nullptr || parent->eof() || t->eof() || t->order().empty()) return false;
  const std::string keyText = key(0, child);
  if (keyText.empty()) return false;
  if (!link.childKey || link.childKeyText != keyText) {
    const int saved = m_current;
    m_current = child;
    auto ctx = context();
    auto k = expr::compileExpression(keyText, ctx);
    m_current = saved;
    if (!k) return false;
    link.childKey = std::move(k.value());
    link.childKeyText = keyText;
  }
  const int saved = m_current;
  m_current = link.parent;
  auto ctx = context();
  auto wanted = link.key->evaluate(ctx);
  m_current = saved;
  if (!wanted) return false;
  link.following = true;  // the child moves on its own here
  Status moved = t->skip(1);
  link.following = false;
  if (!moved || t->eof()) return false;
  m_current = child;
  ctx = context();
  auto have = link.childKey->evaluate(ctx);
  m_current = saved;
  if (!have || have->type() != wanted->type()) return false;
  if (have->type() == ValueType::Character) {
    // As the seek matched: the key begins with the value looked for.
    std::string_view w = wanted->text();
    while (!w.empty() && w.back() == ' ') w.remove_suffix(1);
    return have->text().compare(0, w.size(), w) == 0;
  }
  if (have->type() == ValueType::Numeric) return have->num() == wanted->num();
  if (have->type() == ValueType::Date) return have->dateValue() == wanted->dateValue();
  if (have->type() == ValueType::Logical) return have->boolean() == wanted->boolean();
  return false;
}

Status WorkAreaSet::readField(const expr::FieldRef& ref, expr::FieldView& out) {
  if (linked(ref.area)) [[unlikely]] follow(ref.area);
  Table* t = ref.area > 0 && ref.area < static_cast<int>(m_tables.size()) ? m_tables[ref.area] : nullptr;
  if (!t) return Status::error(ErrorCode::NotFound, "No table is open in this work area.");
  return t->readField(ref.field, out);
}

bool WorkAreaSet::readFieldFast(const expr::FieldRef& ref, expr::FieldView& out) {
  if (linked(ref.area)) [[unlikely]] follow(ref.area);
  Table* t = ref.area > 0 && ref.area < static_cast<int>(m_tables.size()) ? m_tables[ref.area] : nullptr;
  return t != nullptr && t->readFieldFast(ref.field, out);
}

const expr::RecordWindow* WorkAreaSet::recordWindow(int area) {
  // A related area moves with its parent on each read: not through a window.
  if (area <= 0 || linked(area)) return nullptr;
  Table* t = area < static_cast<int>(m_tables.size()) ? m_tables[area] : nullptr;
  return t != nullptr ? &t->recordWindow() : nullptr;
}

#define QM_AREA_OR(def) \
  if (!m_links.empty()) follow(area == 0 ? m_current : area); \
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
std::string WorkAreaSet::dbf(int area) const {
  QM_AREA_OR(std::string());
  return t.isCursor() && t.tablePath().empty() ? cursorFileName(a->alias) : t.tablePath();
}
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
