#include "tabula/expr/memory_variables.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "tabula/expr/errors.h"

namespace tabula::expr {

namespace {

// Tests plain character ranges, so the result does not depend on the C locale. The first character
// can't be a digit: "_A1" passes, "1A" and an empty name fail.
bool validName(std::string_view name) {
  if (name.empty() || name.size() > 254) return false;
  auto alpha = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  if (!alpha(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

std::string upperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

const char* scopeText(VariableScope s) {
  switch (s) {
    case VariableScope::Public: return "Pub";
    case VariableScope::Private: return "Priv";
    case VariableScope::Local: return "Local";
  }
  // Reached only if the value is none of the three enumerators.
  return "Priv";
}

}  // namespace

MemoryVariables::MemoryVariables() { bumpGeneration(); }

void MemoryVariables::bumpGeneration() {
  static std::atomic<std::uint64_t> next{1};
  m_generation = next.fetch_add(1, std::memory_order_relaxed);
}
MemoryVariables::~MemoryVariables() = default;

MemoryVariables& MemoryVariables::current() {
  static MemoryVariables store;
  return store;
}

void MemoryVariables::pushLevel() {
  ++m_level;
  bumpGeneration();  // the locals of the level left are out of sight
}

void MemoryVariables::popLevel() {
  if (m_level == 0) return;
  for (auto it = m_byName.begin(); it != m_byName.end();) {
    auto& stack = it->second;
    while (!stack.empty() && stack.back()->scope != VariableScope::Public &&
           stack.back()->level >= m_level) {
      Variable* gone = stack.back().get();
      m_order.erase(std::remove(m_order.begin(), m_order.end(), gone), m_order.end());
      stack.pop_back();
    }
    it = stack.empty() ? m_byName.erase(it) : std::next(it);
  }
  --m_level;
  bumpGeneration();
}

const Variable* MemoryVariables::find(std::string_view name) const {
  return const_cast<MemoryVariables*>(this)->find(name);
}

Variable* MemoryVariables::find(std::string_view name) {
  std::string key = upperName(name);
  auto it = m_byName.find(key);
  if (it == m_byName.end()) return nullptr;
  auto& stack = it->second;
  for (auto v = stack.rbegin(); v != stack.rend(); ++v) {
    // A caller's local is skipped, not treated as a miss: with a public X and a local X from level
    // 1, a lookup at level 2 finds the public.
    if ((*v)->scope == VariableScope::Local && (*v)->level != m_level) continue;
    return v->get();
  }
  return nullptr;
}

Status MemoryVariables::declare(std::string_view name, VariableScope scope, Variable** made) {
  if (!validName(name)) return syntaxError();
  std::string key = upperName(name);
  auto& stack = m_byName[key];
  int level = scope == VariableScope::Public ? 0 : m_level;
  for (auto& v : stack) {
    if (v->scope == scope && v->level == level) {
      *made = v.get();
      return Status::ok();
    }
  }
  auto v = std::make_unique<Variable>();
  v->name = key;
  v->scope = scope;
  v->level = level;
  *made = v.get();
  m_order.push_back(v.get());
  if (scope == VariableScope::Public) {
    // A public lives below every private and local of the same name.
    stack.insert(stack.begin(), std::move(v));
  } else {
    stack.push_back(std::move(v));
  }
  bumpGeneration();
  return Status::ok();
}

Status MemoryVariables::declarePublic(std::string_view name) {
  Variable* v = nullptr;
  return declare(name, VariableScope::Public, &v);
}
Status MemoryVariables::declarePrivate(std::string_view name) {
  Variable* v = nullptr;
  return declare(name, VariableScope::Private, &v);
}
Status MemoryVariables::declareLocal(std::string_view name) {
  Variable* v = nullptr;
  return declare(name, VariableScope::Local, &v);
}

Status MemoryVariables::declareArray(std::string_view name, int rows, int cols,
                                     VariableScope scope) {
  if (rows < 1 || cols < 0 ||
      static_cast<std::int64_t>(rows) * std::max(cols, 1) > kMaxElements) {
    return subscriptError();
  }
  Variable* v = find(name);
  if (v == nullptr || v->scope != scope) {
    Status s = declare(name, scope, &v);
    if (!s) return s;
  }
  std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(std::max(cols, 1));
  if (!v->isArray) {
    v->elements.assign(count, Value::logical(false));
  } else {
    v->elements.resize(count, Value::logical(false));
  }
  v->isArray = true;
  v->rows = rows;
  v->cols = cols;
  v->value = Value::logical(false);
  bumpGeneration();
  return Status::ok();
}

Status MemoryVariables::assign(std::string_view name, Value value) {
  Variable* v = find(name);
  if (v == nullptr) {
    Status s = declare(name, VariableScope::Private, &v);
    if (!s) return s;
  }
  if (v->isArray) {
    std::fill(v->elements.begin(), v->elements.end(), value);
  } else {
    v->value = std::move(value);
  }
  return Status::ok();
}

std::int64_t MemoryVariables::elementIndex(const Variable& v, std::int64_t row, std::int64_t col) {
  if (!v.isArray) return -1;
  // A two-dimensional array also accepts a single subscript: in a 2x3 array, row 4 with col 0
  // gives index 3, the same element as (2,1).
  if (v.cols == 0 || col == 0) {
    // One subscript addresses the elements in row-major order.
    std::int64_t n = static_cast<std::int64_t>(v.elements.size());
    if (col != 0 || row < 1 || row > n) return -1;
    return row - 1;
  }
  if (row < 1 || row > v.rows || col < 1 || col > v.cols) return -1;
  return (row - 1) * v.cols + (col - 1);
}

Status MemoryVariables::assignElement(std::string_view name, int row, int col, Value value) {
  Variable* v = find(name);
  if (v == nullptr) return variableNotFound(name);
  if (!v->isArray) return notAnArray(name);
  std::int64_t i = elementIndex(*v, row, col);
  if (i < 0) return subscriptError();
  v->elements[static_cast<std::size_t>(i)] = std::move(value);
  return Status::ok();
}

Status MemoryVariables::release(std::string_view name) {
  Variable* v = find(name);
  if (v == nullptr) return variableNotFound(name);
  auto& stack = m_byName[v->name];
  std::string key = v->name;
  m_order.erase(std::remove(m_order.begin(), m_order.end(), v), m_order.end());
  stack.erase(std::remove_if(stack.begin(), stack.end(),
                             [&](const std::unique_ptr<Variable>& p) { return p.get() == v; }),
              stack.end());
  if (stack.empty()) m_byName.erase(key);
  bumpGeneration();
  return Status::ok();
}

void MemoryVariables::clear() {
  m_byName.clear();
  m_order.clear();
  bumpGeneration();
}

std::vector<VariableListingRow> MemoryVariables::listing() const {
  std::vector<VariableListingRow> rows;
  // Runs from the newest creation to the oldest, hidden variables included.
  for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
    const Variable& v = **it;
    VariableListingRow row;
    row.name = v.name;
    row.scope = scopeText(v.scope);
    if (!v.isArray) {
      row.type = static_cast<char>(v.value.type());
      row.value = displayValue(v.value);
      rows.push_back(std::move(row));
      continue;
    }
    row.type = 'A';
    rows.push_back(std::move(row));
    for (std::size_t i = 0; i < v.elements.size(); ++i) {
      VariableListingRow e;
      char label[48];
      if (v.cols == 0) {
        std::snprintf(label, sizeof label, "(%4zu)", i + 1);
      } else {
        std::size_t cols = static_cast<std::size_t>(v.cols);
        // Turns the flat index back into 1-based subscripts: with 3 columns, i = 4 gives row 4 / 3
        // + 1 = 2 and column 4 % 3 + 1 = 2. One-dimensional arrays take the other branch, as their
        // cols of 0 can't be a divisor.
        std::snprintf(label, sizeof label, "(%4zu,%4zu)", i / cols + 1, i % cols + 1);
      }
      e.element = label;
      e.type = static_cast<char>(v.elements[i].type());
      e.value = displayValue(v.elements[i]);
      rows.push_back(std::move(e));
    }
  }
  return rows;
}

}  // namespace tabula::expr
