// The runner's own arithmetic for the numeric shapes loops are made of:
// `i + 1`, `i < n`, `i % 2 = 0`. The results are those of the expression
// engine (the same kinds, decimals and comparison); anything else, and any
// value that is not a plain number, goes to the engine.
#include <cmath>
#include <cstdlib>
#include <optional>

#include "tabula/expr/memory_variables.h"
#include "tabula/expr/program.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/source.h"
#include "tabula/table/work_areas.h"

namespace tabula::lang {

namespace {

// One pass over the text with the cursor m_i: a helper that succeeds leaves m_i just after what it
// read, and a false from it gives up the whole parse, so nothing has to be rewound.
class FastParser {
 public:
  explicit FastParser(std::string_view t) : m_t(t) {}

  // Accepts one arith, or two joined by a comparison, with nothing but blanks after them. `a + b +
  // c` is refused: after `a + b` the second `+` is no comparison, so the text stays with the
  // engine.
  std::optional<FastNumeric> parse() {
    FastNumeric f;
    if (!arith(f.left)) return std::nullopt;
    skip();
    if (m_i < m_t.size()) {
      if (!comparison(f.cmp) || !arith(f.right)) return std::nullopt;
      skip();
      if (m_i < m_t.size()) return std::nullopt;
    }
    return f;
  }

 private:
  void skip() {
    while (m_i < m_t.size() && (m_t[m_i] == ' ' || m_t[m_i] == '\t')) ++m_i;
  }
  bool term(FastTerm& out) {
    skip();
    if (m_i >= m_t.size()) return false;
    unsigned char c = static_cast<unsigned char>(m_t[m_i]);
    if (c >= '0' && c <= '9') {
      std::size_t b = m_i;
      while (m_i < m_t.size() && m_t[m_i] >= '0' && m_t[m_i] <= '9') ++m_i;
      int decimals = 0;
      if (m_i < m_t.size() && m_t[m_i] == '.') {
        ++m_i;
        std::size_t d = m_i;
        while (m_i < m_t.size() && m_t[m_i] >= '0' && m_t[m_i] <= '9') ++m_i;
        decimals = static_cast<int>(m_i - d);
        // `5.` has no digit after the point and is refused here.
        if (decimals == 0 || decimals > 18) return false;
      }
      // The length counts the decimal point too, so a number with decimals has at most 14 digits.
      if (m_i - b > 15) return false;  // within a double's exact digits
      // Refuses `2x` and also `1e5`, so exponents are left to the engine.
      if (m_i < m_t.size() && isNameChar(static_cast<unsigned char>(m_t[m_i]))) return false;
      out.value = std::strtod(std::string(m_t.substr(b, m_i - b)).c_str(), nullptr);
      out.decimals = static_cast<std::int16_t>(decimals);
      return true;
    }
    if (!isNameStart(c)) return false;
    // The prefix is dropped, so `m.i` and `i` both become the name I; fastForm() then treats both
    // as possibly hidden by a field.
    if (m_i + 1 < m_t.size() && (c == 'm' || c == 'M') && m_t[m_i + 1] == '.') m_i += 2;
    std::size_t b = m_i;
    while (m_i < m_t.size() && isNameChar(static_cast<unsigned char>(m_t[m_i]))) ++m_i;
    if (m_i == b) return false;
    out.name = upperAscii(m_t.substr(b, m_i - b));
    // Not a call, an element, a field of an alias or a keyword constant.
    std::size_t j = m_i;
    while (j < m_t.size() && (m_t[j] == ' ' || m_t[j] == '\t')) ++j;
    // The look-ahead runs on j, so the blanks stay unread for the caller's own skip().
    if (j < m_t.size() && (m_t[j] == '(' || m_t[j] == '[' || m_t[j] == '.' || m_t[j] == '&')) return false;
    if (j + 1 < m_t.size() && m_t[j] == '-' && m_t[j + 1] == '>') return false;
    return true;
  }
  // Reads at most one operator, so no precedence has to be decided. An op of 0 is what
  // arithValue() takes as a lone term.
  bool arith(FastArith& out) {
    if (!term(out.a)) return false;
    skip();
    if (m_i < m_t.size() && (m_t[m_i] == '+' || m_t[m_i] == '-' || m_t[m_i] == '*' || m_t[m_i] == '%')) {
      // ** is a power, -> a field reference
      if (m_t[m_i] == '*' && m_i + 1 < m_t.size() && m_t[m_i + 1] == '*') return false;
      out.op = m_t[m_i++];
      if (!term(out.b)) return false;
    }
    return true;
  }
  // Reduces the operator to one character for fastCondition(): `#`, `!=` and `<>` become '#', `<=`
  // becomes 'l' and `>=` becomes 'g'. The two-character forms are tested before `<` and `>`, or
  // `<=` would be read as `<` with a stray `=` behind it.
  bool comparison(char& out) {
    skip();
    auto next = [&](char c) { return m_i + 1 < m_t.size() && m_t[m_i + 1] == c; };
    if (m_i >= m_t.size()) return false;
    switch (m_t[m_i]) {
      case '=':
        if (next('=')) return false;  // == compares texts exactly: left to the engine
        out = '=';
        ++m_i;
        return true;
      case '#': out = '#'; ++m_i; return true;
      case '!':
        if (!next('=')) return false;
        out = '#';
        m_i += 2;
        return true;
      case '<':
        if (next('>')) { out = '#'; m_i += 2; return true; }
        if (next('=')) { out = 'l'; m_i += 2; return true; }
        out = '<';
        ++m_i;
        return true;
      case '>':
        if (next('=')) { out = 'g'; m_i += 2; return true; }
        out = '>';
        ++m_i;
        return true;
      default: return false;
    }
  }

  std::string_view m_t;
  std::size_t m_i = 0;
};

struct Number {
  double value;
  int decimals;
  NumericKind kind;
};

}  // namespace

// Gives the parsed form kept in the expression, or null when the engine must evaluate it. The text
// is parsed once; whether its names are free of fields is worked out again after a change of
// m_epoch.
const FastNumeric* Runner::fastForm(const Expr& e) {
  if (!e.fastParsed) {
    // Set before parsing, so a text that does not fit the grammar is not tried again on the next
    // pass of a loop.
    e.fastParsed = true;
    if (!e.macro && e.text.size() < 200) {
      if (auto f = FastParser(e.text).parse()) e.fast = std::make_shared<const FastNumeric>(std::move(*f));
    }
  }
  if (!e.fast) return nullptr;
  // Code that changes the current table or its fields has to change m_epoch, or a name that now
  // means a field would still be read as a variable.
  if (e.fastEpoch != m_epoch) {
    // Names bind to fields of the current table before variables.
    e.fastEpoch = m_epoch;
    e.fastUsable = true;
    const int area = m_areas.currentArea();
    // Constants and terms that were not given have an empty name and are passed over. One name
    // that resolves to a field is enough to rule the form out.
    for (const FastTerm* t : {&e.fast->left.a, &e.fast->left.b, &e.fast->right.a, &e.fast->right.b})
      if (!t->name.empty() && m_areas.resolveField(area, t->name)) e.fastUsable = false;
  }
  return e.fastUsable ? e.fast.get() : nullptr;
}

namespace {

// Reads a constant or a memory variable as a plain number; false for a missing variable, an array,
// a value that is not numeric, or currency.
bool termValue(const FastTerm& t, expr::MemoryVariables& vars, Number& out) {
  if (t.name.empty()) {
    out = {t.value, t.decimals, NumericKind::Float};
    return true;
  }
  const expr::Variable* v;
  // The pointer kept in the term holds only for the same store at the same generation. A null is
  // kept as well, so a missing name is not searched for again until the generation changes.
  if (t.store == &vars && t.generation == vars.generation()) {
    v = static_cast<const expr::Variable*>(t.variable);
  } else {
    v = vars.find(t.name);
    t.variable = v;
    t.store = &vars;
    t.generation = vars.generation();
  }
  if (v == nullptr || v->isArray || v->value.type() != ValueType::Numeric) return false;
  const Numeric& n = v->value.numeric();
  if (n.kind == NumericKind::Currency) return false;
  // A negative decimals count becomes 0, so the sums in arithValue() start from a real count.
  out = {n.value, std::max<int>(n.decimals, 0), n.kind};
  return true;
}

// As the engine's arithmetic: false where it would fail (the engine then
// gives the error).
bool arithValue(const FastArith& a, expr::MemoryVariables& vars, Number& out) {
  Number x;
  if (!termValue(a.a, vars, x)) return false;
  if (a.op == 0) {
    out = x;
    return true;
  }
  Number y;
  if (!termValue(a.b, vars, y)) return false;
  NumericKind kind = x.kind == NumericKind::Double || y.kind == NumericKind::Double ? NumericKind::Double
                                                                                   : NumericKind::Float;
  double r;
  int decimals = std::max(x.decimals, y.decimals);
  switch (a.op) {
    case '+': r = x.value + y.value; break;
    case '-': r = x.value - y.value; break;
    case '*':
      r = x.value * y.value;
      decimals = std::min(x.decimals + y.decimals, 18);
      break;
    default: {
      if (y.value == 0) return false;
      if (std::fabs(x.value) < 2.0e9 && std::fabs(y.value) < 2.0e9 && x.value == std::trunc(x.value) &&
          y.value == std::trunc(y.value)) {
        // The common counters: a 32-bit division, much the quicker.
        r = static_cast<double>(static_cast<std::int32_t>(x.value) % static_cast<std::int32_t>(y.value));
      } else if (std::fabs(x.value) < 9.0e15 && std::fabs(y.value) < 9.0e15 && x.value == std::trunc(x.value) &&
                 y.value == std::trunc(y.value)) {
        r = static_cast<double>(static_cast<std::int64_t>(x.value) % static_cast<std::int64_t>(y.value));
      } else {
        r = std::fmod(x.value, y.value);
      }
      if (r != 0 && ((r < 0) != (y.value < 0))) r += y.value;
    }
  }
  if (!std::isfinite(r)) return false;
  out = {r, decimals, kind};
  return true;
}

}  // namespace

// Returns 1 with `out` set, or 0 with `out` untouched when the engine has to do the work.
// Comparisons are refused here and belong to fastCondition().
int Runner::fastValue(const Expr& e, Value& out) {
  const FastNumeric* f = fastForm(e);
  // A lone term keeps its width and blank mark in the engine: not here.
  if (f == nullptr || f->cmp != 0 || f->left.op == 0) return 0;
  Number n;
  if (!arithValue(f->left, m_variables, n)) return 0;
  out = Value::number(n.value, n.kind, -1, n.decimals);
  return 1;
}

int Runner::fastAssign(const Expr& e, Value& target) {
  const FastNumeric* f = fastForm(e);
  if (f == nullptr || f->cmp != 0 || f->left.op == 0) return 0;
  Number n;
  if (!arithValue(f->left, m_variables, n)) return 0;
  // A number replaces a number in place: what Value::number() would make.
  if (Numeric* held = target.numericIfAny()) {
    *held = Numeric{n.value, n.kind, -1, static_cast<std::int16_t>(n.decimals)};
    return 1;
  }
  target = Value::number(n.value, n.kind, -1, n.decimals);
  return 1;
}

// Returns 1 or 0 for the truth of the comparison and -1 when the engine has to decide, so the
// result must not be used directly as a bool.
int Runner::fastCondition(const Expr& e) {
  const FastNumeric* f = fastForm(e);
  if (f == nullptr || f->cmp == 0) return -1;
  Number a, b;
  if (!arithValue(f->left, m_variables, a) || !arithValue(f->right, m_variables, b)) return -1;
  // r is negative, zero or positive. For `i <= 10` with i at 10, r is 0 and the case 'l' gives 1.
  const int r = expr::detail::compareNumbers(a.value, b.value);
  switch (f->cmp) {
    case '=': return r == 0;
    case '#': return r != 0;
    case '<': return r < 0;
    case '>': return r > 0;
    case 'l': return r <= 0;
    // What is left is 'g', the code for `>=`.
    default: return r >= 0;
  }
}

}  // namespace tabula::lang
