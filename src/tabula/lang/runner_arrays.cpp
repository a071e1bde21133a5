// The array functions: ALEN(), AELEMENT(), ASUBSCRIPT(), ASORT(), ADEL(),
// AINS(), ASCAN(), ACOPY(). Each gets its array's name as text (see
// quoteArrayArguments()). Element numbers count in row-major order from 1.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tabula/core/environment.h"
#include "tabula/expr/errors.h"
#include "tabula/expr/text.h"
#include "tabula/lang/host_functions.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/runner_parts.h"
#include "tabula/lang/source.h"

namespace tabula::lang {

namespace {

// Where types differ: character, then numbers, dates, datetimes, logicals,
// nulls last (a stable order, so that a sort of mixed elements is repeatable).
int typeRank(const Value& v) {
  switch (v.type()) {
    case ValueType::Character:
    case ValueType::Binary: return 0;
    case ValueType::Numeric: return 1;
    case ValueType::Date: return 2;
    case ValueType::DateTime: return 3;
    case ValueType::Logical: return 4;
    default: return 5;
  }
}

int compareElements(const Value& a, const Value& b, bool caseless) {
  int ra = typeRank(a);
  int rb = typeRank(b);
  if (ra != rb || ra == 5) return ra < rb ? -1 : (ra > rb ? 1 : 0);
  switch (a.type()) {
    case ValueType::Character:
    case ValueType::Binary: {
      if (!caseless) return a.text().compare(b.text());
      std::string x, y;
      expr::text::upper(a.text(), x);
      expr::text::upper(b.text(), y);
      return x.compare(y);
    }
    case ValueType::Numeric: return a.num() < b.num() ? -1 : (a.num() > b.num() ? 1 : 0);
    case ValueType::Date: return a.dateValue() < b.dateValue() ? -1 : (a.dateValue() > b.dateValue() ? 1 : 0);
    case ValueType::DateTime:
      return a.dateTimeValue() < b.dateTimeValue() ? -1 : (a.dateTimeValue() > b.dateTimeValue() ? 1 : 0);
    case ValueType::Logical: return static_cast<int>(a.boolean()) - static_cast<int>(b.boolean());
    default: return 0;
  }
}

// ASCAN()'s match: the types agree; texts compare as = does (with EXACT off
// the element need only begin with the text looked for).
bool matches(const Value& element, const Value& wanted, bool caseless, bool exact) {
  if (element.isNull() || wanted.isNull()) return false;
  const bool textual = [](ValueType t) { return t == ValueType::Character || t == ValueType::Binary; }(element.type());
  if (textual) {
    if (wanted.type() != ValueType::Character && wanted.type() != ValueType::Binary) return false;
    std::string a = element.text();
    std::string b = wanted.text();
    if (caseless) {
      std::string x, y;
      expr::text::upper(a, x);
      expr::text::upper(b, y);
      a = std::move(x);
      b = std::move(y);
    }
    if (exact) return expr::text::trimRight(a) == expr::text::trimRight(b);
    return a.compare(0, b.size(), b) == 0;
  }
  if (element.type() != wanted.type()) return false;
  return compareElements(element, wanted, false) == 0;
}

}  // namespace

Result<Value> Runner::arrayFunction(int id, std::vector<Value>& args) {
  auto atMost = [&](std::size_t n) -> Status { return args.size() > n ? expr::tooManyArguments() : Status::ok(); };
  auto atLeast = [&](std::size_t n) -> Status { return args.size() < n ? expr::tooFewArguments() : Status::ok(); };
  // A whole number argument, `def` when left out (or .F. for an optional one).
  auto whole = [&](std::size_t i, std::int64_t def) -> Result<std::int64_t> {
    if (i >= args.size() || args[i].type() == ValueType::Logical) return def;
    if (args[i].type() != ValueType::Numeric) return expr::invalidArgument();
    double d = std::trunc(args[i].num());
    if (!(d >= -1e9 && d <= 1e9)) return expr::invalidArgument();
    return static_cast<std::int64_t>(d);
  };
  auto arrayNamed = [&](std::size_t i) -> Result<expr::Variable*> {
    if (i >= args.size() || args[i].type() != ValueType::Character) return expr::invalidArgument();
    std::string name = upperAscii(trim(args[i].text()));
    expr::Variable* v = m_variables.find(name);
    if (v == nullptr) return expr::variableNotFound(name);
    if (!v->isArray) return expr::notAnArray(name);
    return v;
  };
  if (auto s = atLeast(1); !s) return s;
  if (id == kHfAcopy) {
    if (auto s = atLeast(2); !s) return s;
    if (auto s = atMost(5); !s) return s;
    auto src = arrayNamed(0);
    if (!src) return src.status();
    if (args[1].type() != ValueType::Character) return expr::invalidArgument();
    const std::string dstName = upperAscii(trim(args[1].text()));
    const std::int64_t size = static_cast<std::int64_t>((*src)->elements.size());
    auto first = whole(2, 1);
    auto count = whole(3, -1);
    auto at = whole(4, 1);
    if (!first) return first.status();
    if (!count) return count.status();
    if (!at) return at.status();
    if (*first < 1 || *first > size || *at < 1) return expr::subscriptError();
    std::int64_t n = *count < 0 ? size - *first + 1 : std::min(*count, size - *first + 1);
    // The elements first: the destination may be the source itself.
    std::vector<Value> taken((*src)->elements.begin() + (*first - 1), (*src)->elements.begin() + (*first - 1 + n));
    const int srcRows = (*src)->rows;
    const int srcCols = (*src)->cols;
    expr::Variable* dst = m_variables.find(dstName);
    if (dst == nullptr || !dst->isArray) {
      // A destination that is no array yet gets the source's shape.
      expr::VariableScope scope = dst ? dst->scope : expr::VariableScope::Private;
      if (auto s = m_variables.declareArray(dstName, srcRows, srcCols, scope); !s) return s;
      bumpEpoch();
      dst = m_variables.find(dstName);
    }
    const std::int64_t need = *at - 1 + n;
    if (need > static_cast<std::int64_t>(dst->elements.size())) {
      // Too small: it grows by whole rows.
      const int cols = std::max(dst->cols, 1);
      const int rows = static_cast<int>((need + cols - 1) / cols);
      if (auto s = m_variables.declareArray(dstName, rows, dst->cols, dst->scope); !s) return s;
      dst = m_variables.find(dstName);
    }
    std::copy(taken.begin(), taken.end(), dst->elements.begin() + (*at - 1));
    return Value::integer(n);
  }
  auto a = arrayNamed(0);
  if (!a) return a.status();
  expr::Variable& v = **a;
  const std::int64_t size = static_cast<std::int64_t>(v.elements.size());
  const std::int64_t cols = std::max(v.cols, 1);
  const std::int64_t rows = v.cols == 0 ? size : v.rows;
  switch (id) {
    case kHfAlen: {
      if (auto s = atMost(2); !s) return s;
      auto which = whole(1, 0);
      if (!which) return which.status();
      if (*which == 0) return Value::integer(size);
      if (*which == 1) return Value::integer(rows);
      if (*which == 2) return Value::integer(v.cols);
      return expr::invalidArgument();
    }
    case kHfAelement: {
      if (auto s = atLeast(2); !s) return s;
      if (auto s = atMost(3); !s) return s;
      auto row = whole(1, 0);
      auto col = whole(2, 0);
      if (!row) return row.status();
      if (!col) return col.status();
      if (args.size() < 3 || v.cols == 0) {
        if (*row < 1 || *row > size || (args.size() == 3 && *col != 1)) return expr::subscriptError();
        return Value::integer(*row);
      }
      if (*row < 1 || *row > rows || *col < 1 || *col > cols) return expr::subscriptError();
      return Value::integer((*row - 1) * cols + *col);
    }
    case kHfAsubscript: {
      if (auto s = atLeast(3); !s) return s;
      if (auto s = atMost(3); !s) return s;
      auto n = whole(1, 0);
      auto which = whole(2, 0);
      if (!n) return n.status();
      if (!which) return which.status();
      if (*n < 1 || *n > size) return expr::subscriptError();
      if (*which == 1) return Value::integer(v.cols == 0 ? *n : (*n - 1) / cols + 1);
      if (*which == 2) {
        if (v.cols == 0) return expr::invalidArgument();
        return Value::integer((*n - 1) % cols + 1);
      }
      return expr::invalidArgument();
    }
    case kHfAsort: {
      if (auto s = atMost(5); !s) return s;
      auto start = whole(1, 1);
      auto count = whole(2, -1);
      auto order = whole(3, 0);
      auto flags = whole(4, 0);
      if (!start) return start.status();
      if (!count) return count.status();
      if (!order) return order.status();
      if (!flags) return flags.status();
      if (*start < 1 || *start > size) return expr::subscriptError();
      const bool caseless = (*flags & 1) != 0;
      const bool descending = *order == 1;
      // Rows from the one holding the start element, by its column.
      const std::int64_t firstRow = (*start - 1) / cols;
      const std::int64_t column = (*start - 1) % cols;
      std::int64_t n = rows - firstRow;
      if (*count >= 0) n = std::min(n, *count);
      std::vector<std::vector<Value>> block(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
      for (std::int64_t r = 0; r < n; ++r) {
        auto from = v.elements.begin() + (firstRow + r) * cols;
        block[static_cast<std::size_t>(r)].assign(from, from + cols);
      }
      std::stable_sort(block.begin(), block.end(), [&](const auto& x, const auto& y) {
        int c = compareElements(x[static_cast<std::size_t>(column)], y[static_cast<std::size_t>(column)], caseless);
        return descending ? c > 0 : c < 0;
      });
      for (std::int64_t r = 0; r < n; ++r)
        std::copy(block[static_cast<std::size_t>(r)].begin(), block[static_cast<std::size_t>(r)].end(),
                  v.elements.begin() + (firstRow + r) * cols);
      return Value::integer(1);
    }
    case kHfAdel:
    case kHfAins: {
      if (auto s = atLeast(2); !s) return s;
      if (auto s = atMost(3); !s) return s;
      auto n = whole(1, 0);
      auto dim = whole(2, 1);
      if (!n) return n.status();
      if (!dim) return dim.status();
      const bool del = id == kHfAdel;
      auto& e = v.elements;
      if (v.cols == 0) {
        if (*n < 1 || *n > size) return expr::subscriptError();
        auto at = e.begin() + (*n - 1);
        if (del) {
          std::move(at + 1, e.end(), at);
          e.back() = Value::logical(false);
        } else {
          std::move_backward(at, e.end() - 1, e.end());
          *at = Value::logical(false);
        }
        return Value::integer(1);
      }
      if (*dim == 2) {
        // A column: in every row, the elements right of it move.
        if (*n < 1 || *n > cols) return expr::subscriptError();
        for (std::int64_t r = 0; r < rows; ++r) {
          auto rowStart = e.begin() + r * cols;
          auto at = rowStart + (*n - 1);
          auto rowEnd = rowStart + cols;
          if (del) {
            std::move(at + 1, rowEnd, at);
            *(rowEnd - 1) = Value::logical(false);
          } else {
            std::move_backward(at, rowEnd - 1, rowEnd);
            *at = Value::logical(false);
          }
        }
        return Value::integer(1);
      }
      if (*dim != 1) return expr::invalidArgument();
      if (*n < 1 || *n > rows) return expr::subscriptError();
      auto at = e.begin() + (*n - 1) * cols;
      if (del) {
        std::move(at + cols, e.end(), at);
        std::fill(e.end() - cols, e.end(), Value::logical(false));
      } else {
        std::move_backward(at, e.end() - cols, e.end());
        std::fill(at, at + cols, Value::logical(false));
      }
      return Value::integer(1);
    }
    case kHfAscan: {
      if (auto s = atLeast(2); !s) return s;
      if (auto s = atMost(6); !s) return s;
      auto start = whole(2, 1);
      auto count = whole(3, -1);
      auto column = whole(4, -1);
      auto flags = whole(5, 0);
      if (!start) return start.status();
      if (!count) return count.status();
      if (!column) return column.status();
      if (!flags) return flags.status();
      if (*start < 1 || *start > size) return expr::subscriptError();
      if (*column > cols || *column == 0 || (*column > 0 && v.cols == 0 && *column != 1))
        return expr::subscriptError();
      const bool caseless = (*flags & 1) != 0;
      bool exact = Environment::current().exact;
      if (*flags & 4) exact = true;
      else if (*flags & 2) exact = false;
      const bool rowNumber = (*flags & 8) != 0 && v.cols != 0;
      std::int64_t last = *count < 0 ? size : std::min(size, *start - 1 + *count);
      for (std::int64_t i = *start; i <= last; ++i) {
        if (*column > 0 && v.cols != 0 && (i - 1) % cols != *column - 1) continue;
        if (matches(v.elements[static_cast<std::size_t>(i - 1)], args[1], caseless, exact))
          return Value::integer(rowNumber ? (i - 1) / cols + 1 : i);
      }
      return Value::integer(0);
    }
    default: return expr::invalidArgument();
  }
}

}  // namespace tabula::lang
