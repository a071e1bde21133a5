// The compiler: a lexer and a recursive-descent parser that build the node
// tree, with the operator nodes.
//
// Precedence, loosest first:
//   .OR.
//   .AND.
//   .NOT. !
//   = == <> # != < > <= >= $
//   + -
//   * / %
//   unary + -
//   ^ **
//   literals, names, calls, ( )
// Every level is left-associative. Recursion is bounded by kMaxParseDepth and
// the tree's depth by kMaxTreeDepth, so no text can exhaust the stack, in
// compiling or in evaluating.

#include <cmath>
#include <cstring>
#include <optional>

#include "tabula/core/format.h"
#include "tabula/expr/errors.h"
#include "tabula/expr/expression.h"
#include "tabula/expr/nodes.h"
#include "tabula/expr/text.h"

namespace tabula::expr::detail {

namespace {

// Turns expression text into a tree of nodes and evaluates operators, variables, array elements
// and host calls. parseProgram runs a Parser that pulls tokens from the Lexer one at a time and,
// in finish, replaces constant subtrees by their value. Nodes hand each other Slots and share a
// Frame with the context, the switches, the error and a text budget; false from eval or kFailed
// from cond means the error is already in the Frame. Text in a Slot is only a view, so it must be
// used before its source changes or its node runs again.
std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only a to z change, whatever the locale, so the bytes of UTF-8 sequences pass through
    // untouched and the length stays the same.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Bytes above the ASCII range are no identifier characters. A non-ASCII letter outside quotes
// therefore falls through to lexOperator and becomes an Error token.
bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------- lexer

enum class Tok {
  End, Number, Currency, String, Ident, DateLit, True, False, Null,
  And, Or, Not, LParen, RParen, LBracket, RBracket, Comma, Dot, Arrow,
  Plus, Minus, Star, Slash, Percent, Power, Eq, EqEq, Ne, Lt, Gt, Le, Ge, Dollar,
  At,  // @name: an argument passed by reference
  Error,
};

// The text member views the source text, which has to outlive the token. The position is a byte
// offset into that source and is what the parser reports as the place of an error.
struct Token {
  Tok kind = Tok::End;
  std::size_t pos = 0;
  std::string_view text;  // identifier, string body, number, date body
  double number = 0;
  int decimals = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : m_s(s) {}

  Token next() {
    skipBlanks();
    Token t;
    t.pos = m_i;
    if (m_i >= m_s.size()) {
      t.kind = Tok::End;
      m_prev = t.kind;
      return t;
    }
    char c = m_s[m_i];
    if (isIdentStart(c)) {
      std::size_t start = m_i;
      while (m_i < m_s.size() && isIdentChar(m_s[m_i])) ++m_i;
      t.kind = Tok::Ident;
      t.text = m_s.substr(start, m_i - start);
    } else if (isDigit(c) || (c == '.' && m_i + 1 < m_s.size() && isDigit(m_s[m_i + 1]))) {
      lexNumber(t);
    } else if (c == '.') {
      lexDotted(t);
    } else if (c == '"' || c == '\'' ||
               (c == '[' && m_prev != Tok::Ident && m_prev != Tok::RParen &&
                m_prev != Tok::RBracket)) {
      // After a name, ')' or ']' a '[' opens subscripts, so a[1] never gets here; anywhere else,
      // as in x = [abc], it opens a string closed by ']'.
      char close = c == '[' ? ']' : c;
      std::size_t end = m_s.find(close, m_i + 1);
      // There are no escapes: the body ends at the first closing character. Without one the cursor
      // stays where it is, so each further call would return the same Error token; the parser's
      // loops end because its advance() records the failure.
      if (end == std::string_view::npos) {
        t.kind = Tok::Error;
      } else {
        t.kind = Tok::String;
        t.text = m_s.substr(m_i + 1, end - m_i - 1);
        m_i = end + 1;
      }
    } else if (c == '{') {
      std::size_t end = m_s.find('}', m_i + 1);
      if (end == std::string_view::npos) {
        t.kind = Tok::Error;
      } else {
        t.kind = Tok::DateLit;
        // The body is passed on raw. parseDateLiteral reads it later, since its meaning may depend
        // on the date order in force.
        t.text = m_s.substr(m_i + 1, end - m_i - 1);
        m_i = end + 1;
      }
    } else if (c == '$' && m_i + 1 < m_s.size() &&
               (isDigit(m_s[m_i + 1]) || m_s[m_i + 1] == '.')) {
      // A '$' directly before a digit or a point starts a currency amount, as in $12.50. With a
      // blank after it, it reaches lexOperator and becomes the containment operator.
      ++m_i;
      lexNumber(t);
      if (t.kind == Tok::Number) t.kind = Tok::Currency;
    } else {
      lexOperator(t);
    }
    m_prev = t.kind;
    return t;
  }

 private:
  void skipBlanks() {
    while (m_i < m_s.size() &&
           (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\r' || m_s[m_i] == '\n')) {
      ++m_i;
    }
  }

  // Reads digits, an optional fraction and an optional exponent, and counts the fraction's digits
  // for display: 12.50 has two decimals, and 1.5e3 has one, since the exponent does not change the
  // count.
  void lexNumber(Token& t) {
    std::size_t start = m_i;
    while (m_i < m_s.size() && isDigit(m_s[m_i])) ++m_i;
    int decimals = 0;
    // The point belongs to the number only when a digit follows. In 1.AND.x the number ends at 1,
    // which leaves .AND. whole for lexDotted.
    if (m_i < m_s.size() && m_s[m_i] == '.' && m_i + 1 < m_s.size() && isDigit(m_s[m_i + 1])) {
      ++m_i;
      while (m_i < m_s.size() && isDigit(m_s[m_i])) {
        ++m_i;
        ++decimals;
      }
    }
    if (m_i < m_s.size() && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
      // An 'e' without digits after it is no exponent. The cursor goes back to it, so 2e gives the
      // number 2 and then the name e.
      std::size_t save = m_i;
      ++m_i;
      if (m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-')) ++m_i;
      if (m_i < m_s.size() && isDigit(m_s[m_i])) {
        while (m_i < m_s.size() && isDigit(m_s[m_i])) ++m_i;
      } else {
        m_i = save;
      }
    }
    t.kind = Tok::Number;
    t.text = m_s.substr(start, m_i - start);
    t.number = text::parseNumber(t.text);
    t.decimals = decimals;
  }

  void lexDotted(Token& t) {
    // .AND. .OR. .NOT. .T. .F. .Y. .N. .NULL., else a plain dot.
    static const struct {
      const char* word;
      Tok kind;
    } kWords[] = {{"AND", Tok::And}, {"OR", Tok::Or},     {"NOT", Tok::Not}, {"NULL", Tok::Null},
                  {"T", Tok::True},  {"F", Tok::False},   {"Y", Tok::True},  {"N", Tok::False}};
    for (const auto& w : kWords) {
      std::size_t n = std::strlen(w.word);
      // The closing dot has to lie inside the text. For .T. at offset 0 the word is 1 long, the
      // dot is looked for at offset 2, and a match moves the cursor on by 3.
      if (m_i + n + 1 >= m_s.size()) continue;
      if (m_s[m_i + n + 1] != '.') continue;
      if (upperAscii(m_s.substr(m_i + 1, n)) != w.word) continue;
      t.kind = w.kind;
      m_i += n + 2;
      return;
    }
    t.kind = Tok::Dot;
    ++m_i;
  }

  void lexOperator(Token& t) {
    char c = m_s[m_i];
    char d = m_i + 1 < m_s.size() ? m_s[m_i + 1] : '\0';
    auto one = [&](Tok k) {
      t.kind = k;
      m_i += 1;
    };
    auto two = [&](Tok k) {
      t.kind = k;
      m_i += 2;
    };
    switch (c) {
      case '(': return one(Tok::LParen);
      case ')': return one(Tok::RParen);
      case '[': return one(Tok::LBracket);
      case ']': return one(Tok::RBracket);
      case ',': return one(Tok::Comma);
      case '+': return one(Tok::Plus);
      case '-': return d == '>' ? two(Tok::Arrow) : one(Tok::Minus);
      case '*': return d == '*' ? two(Tok::Power) : one(Tok::Star);
      case '/': return one(Tok::Slash);
      case '%': return one(Tok::Percent);
      case '^': return one(Tok::Power);
      case '=': return d == '=' ? two(Tok::EqEq) : one(Tok::Eq);
      case '#': return one(Tok::Ne);
      case '!': return d == '=' ? two(Tok::Ne) : one(Tok::Not);
      case '<':
        if (d == '>') return two(Tok::Ne);
        return d == '=' ? two(Tok::Le) : one(Tok::Lt);
      case '>': return d == '=' ? two(Tok::Ge) : one(Tok::Gt);
      case '$': return one(Tok::Dollar);
      case '@': return one(Tok::At);
      default: t.kind = Tok::Error; return;
    }
  }

  std::string_view m_s;
  std::size_t m_i = 0;
  Tok m_prev = Tok::End;
};

// ---------------------------------------------------------------- operator nodes

enum class Op { Add, Sub, Mul, Div, Mod, Pow, Eq, EqEq, Ne, Lt, Gt, Le, Ge, Contains };

// Works by the order of the enumerators: the relations must stay together from Eq to Contains. An
// operator put between them would be treated as a comparison.
bool isRelation(Op op) { return op >= Op::Eq && op <= Op::Contains; }

// A result of arithmetic; currency keeps four decimals within its range.
bool checkNumber(Frame& f, double v, Slot& out, int decimals, NumericKind kind) {
  // Currency is rounded before the range test, so the limit applies to the value that is stored. A
  // NaN passes that test, as it compares false with everything, and is caught by the finite test
  // below.
  if (kind == NumericKind::Currency) {
    v = text::roundDecimal(v, 4);
    decimals = 4;
    if (std::fabs(v) > text::kCurrencyLimit) return f.fail(numericOverflow());
  }
  if (!std::isfinite(v)) return f.fail(numericOverflow());
  out = Slot::number(v, decimals, kind);
  return true;
}

constexpr std::int32_t kMinJdn = 1721426;  // 0001-01-01
constexpr std::int32_t kMaxJdn = 5373484;  // 9999-12-31
constexpr std::int64_t kMsPerDay = 86400000;

// The range test is written as a negated "inside" so that a NaN fails it too. It also has to come
// before the cast, which is undefined for a double outside the integer's range.
bool makeDate(Frame& f, double jdn, Slot& out) {
  if (!(jdn >= kMinJdn && jdn <= kMaxJdn)) return f.fail(invalidDate());
  out = Slot::ofDate(Date{static_cast<std::int32_t>(jdn)});
  return true;
}

// Splits a count of milliseconds into day and time by rounding the day down, which keeps the time
// within 0 to 86399999. Two seconds after 23:59:59 is 86401000 ms into the day, giving the next
// day and 1000 ms.
bool makeDateTime(Frame& f, double totalMs, Slot& out) {
  double days = std::floor(totalMs / kMsPerDay);
  if (!(days >= kMinJdn && days <= kMaxJdn)) return f.fail(invalidDate());
  double ms = totalMs - days * kMsPerDay;
  out = Slot::ofDateTime(DateTime{static_cast<std::int32_t>(days), static_cast<std::int32_t>(ms)});
  return true;
}

// The largest result, about 4.6e14 for the last day allowed, is far below 2^53, so whole
// milliseconds are exact in a double and differences of datetimes lose nothing.
double totalMs(DateTime t) { return static_cast<double>(t.jdn) * kMsPerDay + t.msec; }

// Currency wins over Double, and Double over the rest. Two integers give Float, so the Integer
// kind does not survive arithmetic.
NumericKind mergeKind(const Slot& a, const Slot& b) {
  if (a.kind == NumericKind::Currency || b.kind == NumericKind::Currency) {
    return NumericKind::Currency;
  }
  if (a.kind == NumericKind::Double || b.kind == NumericKind::Double) return NumericKind::Double;
  return NumericKind::Float;
}

// Whether two types may meet in a comparison.
bool comparable(ValueType a, ValueType b) {
  auto textual = [](ValueType t) { return t == ValueType::Character || t == ValueType::Binary; };
  auto temporal = [](ValueType t) { return t == ValueType::Date || t == ValueType::DateTime; };
  return a == b || (textual(a) && textual(b)) || (temporal(a) && temporal(b));
}

class BinaryNode : public Node {
 public:
  explicit BinaryNode(Op op) : m_op(op) {}
  bool readsOnlyFields(std::vector<FieldRef>& fields) const override {
    return kidsReadOnlyFields(*this, fields);
  }

  bool eval(Frame& f, Slot& out) override {
    Slot a;
    Slot b;
    if (!kids[0]->eval(f, a) || !kids[1]->eval(f, b)) return false;
    return apply(f, a, b, out);
  }

  bool apply(Frame& f, const Slot& a, const Slot& b, Slot& out) {
    if (a.isNull() || b.isNull()) {
      // A null result still carries a type. A comparison gives a logical null, two dates or two
      // datetimes subtracted give a numeric one, and a bare .NULL., which counts as Logical, takes
      // the type of the other side.
      ValueType at = a.effectiveType();
      ValueType bt = b.effectiveType();
      if (isRelation(m_op)) {
        out = Slot::null(ValueType::Logical);
      } else if (at == ValueType::Date || at == ValueType::DateTime) {
        out = Slot::null((m_op == Op::Sub && bt == at) ? ValueType::Numeric : at);
      } else {
        out = Slot::null(at == ValueType::Logical ? bt : at);
      }
      return true;
    }
    if (isRelation(m_op)) return relate(f, a, b, out);
    ValueType at = a.type;
    ValueType bt = b.type;
    if (at == ValueType::Numeric && bt == ValueType::Numeric) return arith(f, a, b, out);
    switch (m_op) {
      case Op::Add:
        if ((at == ValueType::Character || at == ValueType::Binary) &&
            (bt == ValueType::Character || bt == ValueType::Binary)) {
          // The length limit and the budget are both checked before any byte is copied, so an
          // oversized join costs no memory.
          if (a.str.size() + b.str.size() > kMaxString) return f.fail(stringTooLong());
          if (!f.spend(a.str.size() + b.str.size())) return false;
          m_buf.assign(a.str.data(), a.str.size());
          m_buf.append(b.str.data(), b.str.size());
          out = Slot::character(m_buf);
          // The left side decides the type: binary plus text is binary, text plus binary is text.
          // makeBinary gives the node's shape by the same rule.
          out.type = at;
          return true;
        }
        if (at == ValueType::Date && bt == ValueType::Numeric) return addDays(f, a, b.num, out);
        if (at == ValueType::Numeric && bt == ValueType::Date) return addDays(f, b, a.num, out);
        if (at == ValueType::DateTime && bt == ValueType::Numeric) return addSecs(f, a, b.num, out);
        if (at == ValueType::Numeric && bt == ValueType::DateTime) return addSecs(f, b, a.num, out);
        break;
      case Op::Sub:
        if ((at == ValueType::Character || at == ValueType::Binary) &&
            (bt == ValueType::Character || bt == ValueType::Binary)) {
          // The trailing blanks of the left side move to the end.
          if (a.str.size() + b.str.size() > kMaxString) return f.fail(stringTooLong());
          if (!f.spend(a.str.size() + b.str.size())) return false;
          // "ab  " - "cd" gives "abcd  ": the two blanks are counted, the rest is joined and the
          // blanks are put back at the end. The length is the sum of both sides, as with +, so the
          // width worked out when compiling holds for both operators.
          std::string_view left = text::trimRight(a.str);
          std::size_t blanks = a.str.size() - left.size();
          m_buf.assign(left.data(), left.size());
          m_buf.append(b.str.data(), b.str.size());
          m_buf.append(blanks, ' ');
          out = Slot::character(m_buf);
          out.type = at;
          return true;
        }
        if (at == ValueType::Date && bt == ValueType::Numeric) return addDays(f, a, -b.num, out);
        if (at == ValueType::Date && bt == ValueType::Date) {
          // The empty date is day 0, so a plain subtraction would return a whole day number of
          // over two million. With an empty side the difference is 0 instead.
          if (a.date.isEmpty() || b.date.isEmpty()) {
            out = Slot::number(0, 0);
          } else {
            out = Slot::number(static_cast<double>(a.date.jdn) - b.date.jdn, 0);
          }
          return true;
        }
        if (at == ValueType::DateTime && bt == ValueType::Numeric) {
          return addSecs(f, a, -b.num, out);
        }
        if (at == ValueType::DateTime && bt == ValueType::DateTime) {
          if (a.dt.isEmpty() || b.dt.isEmpty()) {
            out = Slot::number(0, 0);
          } else {
            // Datetimes differ in seconds, while dates differ in days. A fraction of a second
            // stays in the value; the 0 only sets the decimals shown.
            out = Slot::number((totalMs(a.dt) - totalMs(b.dt)) / 1000.0, 0);
          }
          return true;
        }
        break;
      default: break;
    }
    return f.fail(typeMismatch());
  }

  Op op() const { return m_op; }

 private:
  // Only whole days count: adding 1.9 or -1.9 moves the date by one day. An empty date stays empty
  // whatever is added, and a result outside the calendar fails in makeDate.
  bool addDays(Frame& f, const Slot& d, double days, Slot& out) {
    if (!std::isfinite(days)) return f.fail(numericOverflow());
    if (d.date.isEmpty()) {
      out = d;
      return true;
    }
    return makeDate(f, d.date.jdn + std::trunc(days), out);
  }
  // The seconds are rounded to whole milliseconds before they are added, so 0.0004 s changes
  // nothing. An empty datetime stays empty.
  bool addSecs(Frame& f, const Slot& t, double secs, Slot& out) {
    if (!std::isfinite(secs)) return f.fail(numericOverflow());
    if (t.dt.isEmpty()) {
      out = t;
      return true;
    }
    return makeDateTime(f, totalMs(t.dt) + std::round(secs * 1000.0), out);
  }

  // Besides the value it settles the decimals shown. Sums take the larger count, products the sum
  // of both up to 18 (1.25 * 0.5 shows three), and quotients and powers at least the environment's
  // setting. Negative counts, which mean "not given", are taken as 0.
  bool arith(Frame& f, const Slot& a, const Slot& b, Slot& out) {
    NumericKind kind = mergeKind(a, b);
    int da = std::max<int>(a.decimals, 0);
    int db = std::max<int>(b.decimals, 0);
    switch (m_op) {
      case Op::Add: return checkNumber(f, a.num + b.num, out, std::max(da, db), kind);
      case Op::Sub: return checkNumber(f, a.num - b.num, out, std::max(da, db), kind);
      case Op::Mul: return checkNumber(f, a.num * b.num, out, std::min(da + db, 18), kind);
      case Op::Div:
        if (b.num == 0) return f.fail(divisionByZero());
        return checkNumber(f, a.num / b.num, out, std::max(std::max(da, db), f.env->decimals), kind);
      case Op::Mod: {
        if (b.num == 0) return f.fail(divisionByZero());
        double r;
        // Whole numbers (the usual i % 2) without the library's fmod.
        if (std::fabs(a.num) < 9.0e15 && std::fabs(b.num) < 9.0e15 && a.num == std::trunc(a.num) &&
            b.num == std::trunc(b.num)) {
          // Below 9.0e15 both values fit a 64-bit integer exactly. The whole-number test also
          // keeps a divisor such as 0.5 out of here, where the cast would turn it into 0.
          r = static_cast<double>(static_cast<std::int64_t>(a.num) % static_cast<std::int64_t>(b.num));
        } else {
          r = std::fmod(a.num, b.num);
        }
        // The remainder takes the sign of the divisor, while % and fmod give that of the dividend.
        // For -7 % 3 they give -1, and adding 3 makes 2; for 7 % -3 they give 1, which becomes -2.
        if (r != 0 && ((r < 0) != (b.num < 0))) r += b.num;
        return checkNumber(f, r, out, std::max(da, db), kind);
      }
      case Op::Pow: {
        double r = std::pow(a.num, b.num);
        return checkNumber(f, r, out, std::max(std::max(da, db), f.env->decimals), kind);
      }
      default: return f.fail(typeMismatch());
    }
  }

  bool relate(Frame& f, const Slot& a, const Slot& b, Slot& out) {
    if (m_op == Op::Contains) {
      if ((a.type != ValueType::Character && a.type != ValueType::Binary) ||
          (b.type != ValueType::Character && b.type != ValueType::Binary)) {
        return f.fail(typeMismatch());
      }
      // The left side is looked for inside the right one, hence the swapped arguments. This
      // bypasses compareText, so EXACT and ANSI play no part.
      out = Slot::logical(text::find(b.str, a.str) != std::string_view::npos);
      return true;
    }
    int r = 0;
    // One three-way ordering serves all the other relations. The flag tells compareText that ==
    // was asked for, which overrides the text switches.
    if (!compareSlots(f, a, b, m_op == Op::EqEq, r)) return false;
    bool v = false;
    switch (m_op) {
      case Op::Eq:
      case Op::EqEq: v = r == 0; break;
      case Op::Ne: v = r != 0; break;
      case Op::Lt: v = r < 0; break;
      case Op::Gt: v = r > 0; break;
      case Op::Le: v = r <= 0; break;
      case Op::Ge: v = r >= 0; break;
      default: break;
    }
    out = Slot::logical(v);
    return true;
  }

  Op m_op;
  std::string m_buf;
};

// A field compared with a constant: the common filter, read without copying.
//
// Where the field and the constant are both numbers, or both text compared
// for (in)equality, the comparison is worked out when compiling for each of
// the text rules (blank-padded under EXACT or ANSI, up to the end of the
// constant without them, byte for byte with ==), so that a row costs the read
// and one compare of bytes or numbers.
class FieldConstCompare final : public Node {
 public:
  // Prepares all that a row's test can reuse: the kind of comparison, the orderings that satisfy
  // the relation and the padded constant. The constant must not be null, which makeBinary checks
  // before it builds this node.
  FieldConstCompare(Op op, const FieldRef& ref, const Slot& constant)
      : m_op(op), m_ref(ref), m_const(constant) {
    if (constant.type == ValueType::Character || constant.type == ValueType::Binary) {
      m_text.assign(constant.str.data(), constant.str.size());
      // The slot has to view this node's own copy of the text, because the constant's node is
      // dropped as soon as makeBinary returns.
      m_const.str = m_text;
    }
    // Dates, logicals and binary data are not fast: they go through eval() and compareSlots, and
    // they also keep a condition from being flattened by collectConjunction.
    m_fast = (ref.type == ValueType::Numeric && constant.type == ValueType::Numeric) ||
             (ref.type == ValueType::Character && constant.type == ValueType::Character);
    m_number = m_fast && ref.type == ValueType::Numeric;
    // Which orderings (<0, 0, >0) make the relation hold, one bit each.
    switch (op) {
      // Bit 0 stands for less, bit 1 for equal, bit 2 for greater, the numbering holds() reads.
      // For <= the mask is 011: less and equal hold, greater does not.
      case Op::Eq:
      case Op::EqEq: m_truth = 0b010; break;
      case Op::Ne: m_truth = 0b101; break;
      case Op::Lt: m_truth = 0b001; break;
      case Op::Gt: m_truth = 0b100; break;
      case Op::Le: m_truth = 0b011; break;
      case Op::Ge: m_truth = 0b110; break;
      default: m_truth = 0; break;
    }
    m_equality = m_fast && !m_number && (op == Op::Eq || op == Op::EqEq || op == Op::Ne);
    if (m_equality) {
      // Blank-padded rule: the stored field (its full width, blanks as
      // stored) equals the constant padded to that width, trailing blanks
      // of the constant aside.
      std::string_view c = m_text;
      while (!c.empty() && c.back() == ' ') c.remove_suffix(1);
      // A constant longer than the field gets no padded copy, and rows then take the slow
      // comparison. For a field of width 5 the constant "ab " becomes "ab" plus three blanks.
      if (ref.width > 0 && c.size() <= static_cast<std::size_t>(ref.width)) {
        m_padded.assign(c.data(), c.size());
        m_padded.resize(static_cast<std::size_t>(ref.width), ' ');
        m_hasPadded = true;
      }
    }
    shape.known = true;
    shape.type = ValueType::Logical;
  }

  // The text rule of an evaluation, looked up once per condition.
  static bool padsText(const Frame& f) { return f.sql ? f.env->ansi : f.env->exact; }

  int cond(Frame& f) override { return fastCond(f, padsText(f)); }

  // The common filter: a number or a text field against a constant, read
  // straight from the engine's view of the row. The rarer paths are kept out
  // of line so that this one stays short.
  [[gnu::always_inline]] int fastCond(Frame& f, bool pad) {
    WorkAreas* areas = f.ctx->areas;
    if (areas == nullptr || !m_fast) [[unlikely]] return Node::cond(f);
    FieldView view;
    if (!readFromWindow(m_window, m_ref.field, view) && !areas->readFieldFast(m_ref, view)) [[unlikely]] {
      if (!readSlowly(f, areas, view)) return kFailed;
    }
    if (view.isNull) [[unlikely]] return kNull;
    if (m_number) return holds(compareNumbers(view.number, m_const.num));
    if (m_equality) {
      std::string_view t = view.text;
      int equal;
      if (m_op == Op::EqEq) {
        equal = t.size() == m_text.size() && sameBytes(t.data(), m_text.data(), t.size());
      } else if (pad) {
        if (!m_hasPadded || t.size() != m_padded.size()) [[unlikely]]
          return compareTextSide(f, t);
        equal = sameBytes(t.data(), m_padded.data(), t.size());
      } else {
        // Up to the end of the constant; a shorter field differs (the SQL
        // rule, which compares to the shorter length, goes the long way).
        if (t.size() < m_text.size()) [[unlikely]] return compareTextSide(f, t);
        equal = sameBytes(t.data(), m_text.data(), m_text.size());
      }
      return (m_op == Op::Ne) ^ equal ? kTrue : kFalse;
    }
    return compareTextSide(f, view.text);
  }
  int fastCond(Frame& f) { return fastCond(f, padsText(f)); }

  [[gnu::noinline]] static int failed(Frame& f, Status s) {
    f.fail(std::move(s));
    return kFailed;
  }

  // The read the engine's fast one declined; false (and the error in the
  // frame) when it fails.
  [[gnu::noinline]] bool readSlowly(Frame& f, WorkAreas* areas, FieldView& view) const {
    Status s = areas->readField(m_ref, view);
    if (s.isOk()) return true;
    f.fail(std::move(s));
    return false;
  }

  [[gnu::noinline]] int compareTextSide(Frame& f, std::string_view t) const {
    return holds(compareText(t, m_const.str, m_op == Op::EqEq, f));
  }

  bool windowSlot(WindowSlot& out) override {
    out = {&m_ref, &m_window};
    return true;
  }

  bool eval(Frame& f, Slot& out) override {
    FieldView view;
    Slot a;
    if (!readField(f, m_ref, m_window, view, a)) return false;
    if (a.isNull()) {
      out = Slot::null(ValueType::Logical);
      return true;
    }
    int r = 0;
    if (a.type == ValueType::Numeric && m_const.type == ValueType::Numeric) {
      r = compareNumbers(a.num, m_const.num);
    } else if (a.type == ValueType::Character && m_const.type == ValueType::Character) {
      r = compareText(a.str, m_const.str, m_op == Op::EqEq, f);
    } else if (!compareSlots(f, a, m_const, m_op == Op::EqEq, r)) {
      return false;
    }
    out = Slot::logical(holds(r) == kTrue);
    return true;
  }
  bool varies() const override { return true; }
  bool readsOnlyFields(std::vector<FieldRef>& fields) const override {
    fields.push_back(m_ref);
    return kidsReadOnlyFields(*this, fields);
  }
  bool isFast() const { return m_fast; }

 private:
  // kTrue when the ordering `r` (<0, 0, >0) satisfies the relation.
  int holds(int r) const {
    // An ordering of -1, 0 or 1 picks bit 0, 1 or 2. With the mask 110 of >=, equal picks bit 1
    // and holds, while less picks bit 0 and does not.
    unsigned bit = r < 0 ? 0u : (r == 0 ? 1u : 2u);
    return (m_truth >> bit) & 1u ? kTrue : kFalse;
  }

  // Byte equality of short texts without a library call: overlapping word
  // loads for up to 16 bytes, memcmp beyond.
  [[gnu::always_inline]] static bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
      if (n > 16) return std::memcmp(a, b, n) == 0;
      std::uint64_t x0, y0, x1, y1;
      std::memcpy(&x0, a, 8);
      std::memcpy(&y0, b, 8);
      std::memcpy(&x1, a + n - 8, 8);
      std::memcpy(&y1, b + n - 8, 8);
      return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }
    if (n >= 4) {
      std::uint32_t x0, y0, x1, y1;
      std::memcpy(&x0, a, 4);
      std::memcpy(&y0, b, 4);
      std::memcpy(&x1, a + n - 4, 4);
      std::memcpy(&y1, b + n - 4, 4);
      return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  Op m_op;
  FieldRef m_ref;
  const RecordWindow* m_window = nullptr;
  Slot m_const;
  std::string m_text;
  std::string m_padded;  // the trimmed constant blank-filled to the field width
  bool m_fast = false;
  bool m_number = false;
  bool m_equality = false;
  bool m_hasPadded = false;
  unsigned m_truth = 0;
};

class UnaryNode : public Node {
 public:
  enum Kind { Neg, Plus, Not };
  explicit UnaryNode(Kind k) : m_kind(k) {}
  bool readsOnlyFields(std::vector<FieldRef>& fields) const override {
    return kidsReadOnlyFields(*this, fields);
  }
  int cond(Frame& f) override {
    if (m_kind != Not) return Node::cond(f);
    int r = kids[0]->cond(f);
    if (r == kNotLogical) {
      f.fail(typeMismatch());
      return kFailed;
    }
    return r == kTrue ? kFalse : (r == kFalse ? kTrue : r);
  }
  bool eval(Frame& f, Slot& out) override {
    if (!kids[0]->eval(f, out)) return false;
    if (out.isNull()) return true;
    if (m_kind == Not) {
      if (out.type != ValueType::Logical) return f.fail(typeMismatch());
      out.b = !out.b;
      out.blank = false;
      return true;
    }
    if (out.type != ValueType::Numeric) return f.fail(typeMismatch());
    if (m_kind == Neg) {
      out.num = -out.num;
      out.blank = false;
    }
    return true;
  }

 private:
  Kind m_kind;
};

class LogicNode final : public Node {
 public:
  explicit LogicNode(bool isAnd) : m_and(isAnd) {
    shape.known = true;
    shape.type = ValueType::Logical;
  }

  bool readsOnlyFields(std::vector<FieldRef>& fields) const override {
    return kidsReadOnlyFields(*this, fields);
  }

  // Short-circuit: .F. .AND. x is .F. and .T. .OR. x is .T. whatever x is;
  // a .NULL. side leaves the result .NULL. unless the other side decides it.
  bool isAnd() const { return m_and; }

  // Called once the two sides are in place.
  void prepare() {
    // The cast is done once when compiling instead of once per row. The pointers refer to nodes
    // owned by `kids`, so the children must not be replaced afterwards without calling this again.
    for (int i = 0; i < 2; ++i) m_compare[i] = dynamic_cast<FieldConstCompare*>(kids[i].get());
  }

  int cond(Frame& f) override {
    int a = side(0, f);
    if (a == kFailed) return kFailed;
    if (a == kNotLogical) return mismatch(f);
    int decisive = m_and ? kFalse : kTrue;
    // The right side is not evaluated at all here, so an error it would raise, such as a division
    // by zero, does not appear.
    if (a == decisive) return a;
    int b = side(1, f);
    if (b == kFailed) return kFailed;
    if (b == kNotLogical) return mismatch(f);
    if (b == decisive) return b;
    // Tested only after both sides failed to decide. A null left side does not stop earlier,
    // because .NULL. .AND. .F. is .F. and not .NULL.
    if (a == kNull || b == kNull) return kNull;
    return m_and ? kTrue : kFalse;
  }

  bool eval(Frame& f, Slot& out) override {
    int r = cond(f);
    if (r == kFailed) return false;
    out = r == kNull ? Slot::null(ValueType::Logical) : Slot::logical(r == kTrue);
    return true;
  }

 private:
  // A field-against-constant side is called directly, not through the vtable.
  int side(int i, Frame& f) {
    return m_compare[i] != nullptr ? m_compare[i]->fastCond(f) : kids[i]->cond(f);
  }
  static int mismatch(Frame& f) {
    f.fail(typeMismatch());
    return kFailed;
  }
  bool m_and;
  FieldConstCompare* m_compare[2] = {nullptr, nullptr};
};

// Looks its variable up by name at run time and keeps the pointer between evaluations. The slot it
// returns views the variable's own text and holds only while that variable is unchanged.
class VariableNode : public Node {
 public:
  explicit VariableNode(std::string name) : m_name(std::move(name)) {}
  bool eval(Frame& f, Slot& out) override {
    const Variable* v = lookup(f);
    if (v == nullptr) return f.fail(variableNotFound(m_name));
    // The bare name of an array stands for its first element.
    const Value& value = v->isArray ? v->elements.front() : v->value;
    out = slotOf(value);
    return true;
  }
  // The value may change between evaluations. ElementNode relies on this too: with constant
  // subscripts only, a[1] would otherwise be folded to its present value.
  bool varies() const override { return true; }

 protected:
  const Variable* lookup(Frame& f) {
    MemoryVariables* vars = f.ctx->variables;
    if (vars == nullptr) return nullptr;
    // The cached pointer is good only for the same store at the same generation, so the store has
    // to change its generation whenever variables are added, moved or released. A failed search is
    // remembered in the same way.
    if (vars != m_store || vars->generation() != m_generation) {
      m_cached = vars->find(m_name);
      m_store = vars;
      m_generation = vars->generation();
    }
    return m_cached;
  }
  std::string m_name;

 private:
  const MemoryVariables* m_store = nullptr;
  std::uint64_t m_generation = 0;
  const Variable* m_cached = nullptr;
};

// The node holds one or two subscripts. The parser refuses more, which is what keeps the two-place
// array below from being overrun.
class ElementNode : public VariableNode {
 public:
  explicit ElementNode(std::string name) : VariableNode(std::move(name)) {}
  bool eval(Frame& f, Slot& out) override {
    double sub[2] = {0, 0};
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Slot s;
      if (!kids[i]->eval(f, s)) return false;
      if (s.type != ValueType::Numeric) return f.fail(subscriptError());
      // Fractions are cut off, so a[2.9] is a[2]. The range test comes before the casts to integer
      // and also turns away a NaN.
      sub[i] = std::trunc(s.num);
      if (!(sub[i] >= 1 && sub[i] <= 1e9)) return f.fail(subscriptError());
    }
    // The search comes after the subscripts, because evaluating them may call a host function that
    // changes the variables, and a pointer taken earlier could be stale by now.
    const Variable* v = lookup(f);
    if (v == nullptr) return f.fail(variableNotFound(m_name));
    if (!v->isArray) return f.fail(notAnArray(m_name));
    // An absent second subscript is passed as 0, which cannot be confused with a written one,
    // since those are at least 1. A negative index means that the element does not exist.
    std::int64_t index = MemoryVariables::elementIndex(
        *v, static_cast<std::int64_t>(sub[0]), static_cast<std::int64_t>(sub[1]));
    if (index < 0) return f.fail(subscriptError());
    out = slotOf(v->elements[static_cast<std::size_t>(index)]);
    return true;
  }
};

// @name as an argument of a user function: the variable's value (an array's
// first element); the call hands the name over so that the function's
// parameter is bound to the variable itself.
class RefNode final : public VariableNode {
 public:
  explicit RefNode(std::string name) : VariableNode(std::move(name)) {}
  bool eval(Frame& f, Slot& out) override {
    const Variable* v = lookup(f);
    if (v == nullptr) {
      // A variable the function is to create (AFIELDS(@a) style): none yet.
      out = Slot::logical(false);
      return true;
    }
    out = slotOf(v->isArray ? v->elements.front() : v->value);
    return true;
  }
};

// alias->field and alias.field: the alias is looked up when evaluated, and
// again whenever the work areas change (an area opened or closed), so a
// program, a filter or a key may name a table opened after it was compiled,
// and one reopened in another area.
class AliasFieldNode final : public Node {
 public:
  AliasFieldNode(std::string alias, std::string field) : m_alias(std::move(alias)), m_field(std::move(field)) {}
  void bind(const WorkAreas* areas, const FieldRef& ref) {
    m_areas = areas;
    m_generation = areas->generation();
    m_ref = ref;
    m_bound = true;
  }
  bool eval(Frame& f, Slot& out) override {
    WorkAreas* areas = f.ctx->areas;
    if (areas == nullptr) return f.fail(aliasNotFound(m_alias));
    if (!m_bound || areas != m_areas || areas->generation() != m_generation) [[unlikely]] {
      if (!resolve(f, areas)) return false;
    }
    FieldView view;
    return readField(f, m_ref, view, out);
  }
  bool varies() const override { return true; }

 private:
  bool resolve(Frame& f, WorkAreas* areas) {
    m_bound = false;
    int area = areas->areaOf(m_alias);
    if (area == 0 || !areas->used(area)) return f.fail(aliasNotFound(m_alias));
    auto ref = areas->resolveField(area, m_field);
    if (!ref) return f.fail(variableNotFound(upperAscii(m_field)));
    bind(areas, *ref);
    return true;
  }
  std::string m_alias;
  std::string m_field;
  const WorkAreas* m_areas = nullptr;
  std::uint64_t m_generation = 0;
  FieldRef m_ref;
  bool m_bound = false;
};

// A call of a name that was neither a function nor an array when compiled:
// looked up when evaluated, as an array of that name, a host function (a
// procedure the host found by then), else the host's call by name, which
// reports "File 'name.prg' does not exist." when there is no such program.
class LateCallNode final : public Node {
 public:
  explicit LateCallNode(std::string name) : m_name(std::move(name)) {}
  bool eval(Frame& f, Slot& out) override {
    if (f.ctx->variables != nullptr) {
      const Variable* v = f.ctx->variables->find(m_name);
      if (v != nullptr && v->isArray) return element(f, *v, out);
    }
    m_args.clear();
    for (auto& k : kids) {
      Slot s;
      if (!k->eval(f, s)) return false;
      m_args.push_back(valueOf(s));
    }
    if (f.ctx->functions == nullptr) return f.fail(unknownFunction(m_name));
    const int id = f.ctx->functions->findFunction(m_name);
    Result<Value> r = id >= 0 ? f.ctx->functions->callWithRefs(id, m_args, refs)
                              : f.ctx->functions->callByName(m_name, m_args, refs);
    if (!r) return f.fail(r.status());
    m_result = std::move(r.value());
    out = slotOf(m_result);
    return true;
  }
  bool varies() const override { return true; }
  std::vector<std::string> refs;  // as HostCallNode's

 private:
  bool element(Frame& f, const Variable& v, Slot& out) {
    if (kids.empty() || kids.size() > 2) return f.fail(subscriptError());
    double sub[2] = {0, 0};
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Slot s;
      if (!kids[i]->eval(f, s)) return false;
      if (s.type != ValueType::Numeric) return f.fail(subscriptError());
      sub[i] = std::trunc(s.num);
      if (!(sub[i] >= 1 && sub[i] <= 1e9)) return f.fail(subscriptError());
    }
    std::int64_t index = MemoryVariables::elementIndex(v, static_cast<std::int64_t>(sub[0]),
                                                       static_cast<std::int64_t>(sub[1]));
    if (index < 0) return f.fail(subscriptError());
    out = slotOf(v.elements[static_cast<std::size_t>(index)]);
    return true;
  }
  std::string m_name;
  std::vector<Value> m_args;
  Value m_result;
};

// A call of a function the host adds (EvalContext::functions). The result
// is kept in the node, so its text stays valid until the next evaluation.
class HostCallNode : public Node {
 public:
  explicit HostCallNode(int id) : m_id(id) {}
  bool eval(Frame& f, Slot& out) override {
    if (f.ctx->functions == nullptr) return f.fail(invalidArgument());
    m_args.clear();
    for (auto& k : kids) {
      Slot s;
      if (!k->eval(f, s)) return false;
      m_args.push_back(valueOf(s));
    }
    auto r = refs.empty() ? f.ctx->functions->callFunction(m_id, m_args)
                          : f.ctx->functions->callWithRefs(m_id, m_args, refs);
    if (!r) return f.fail(r.status());
    m_result = std::move(r.value());
    out = slotOf(m_result);
    return true;
  }
  bool varies() const override { return true; }
  // Per argument: the variable passed by reference (@name), else empty.
  std::vector<std::string> refs;

 private:
  int m_id;
  std::vector<Value> m_args;
  Value m_result;
};

// ---------------------------------------------------------------- parser

class Parser {
 public:
  // Loads the first token at once, because every parse method expects its first token in m_tok
  // already and leaves the first unused one there. The context and the options are held by
  // reference and must outlive the parser.
  Parser(std::string_view text, EvalContext& ctx, const CompileOptions& options)
      : m_text(text), m_lex(text), m_ctx(ctx), m_options(options) {
    advance();
  }

  Result<NodePtr> parse() {
    NodePtr root = parseOr();
    // The recorded error decides, not the returned pointer. Tokens left over are an error too: "1
    // 2" stops after the 1 and is refused at offset 2.
    if (!m_error.isOk()) return m_error;
    if (m_tok.kind != Tok::End) {
      fail(syntaxError(), m_tok.pos);
      return m_error;
    }
    return root;
  }

  std::size_t errorOffset() const { return m_errorPos; }

 private:
  // --- helpers
  void advance() {
    m_tok = m_lex.next();
    // A bad character becomes an error as soon as it is read ahead, before any grammar rule looks
    // at it. This is why callers test failed() after moving on.
    if (m_tok.kind == Tok::Error && m_error.isOk()) fail(syntaxError(), m_tok.pos);
  }
  // Keeps only the first error, so that follow-up complaints from outer levels cannot replace the
  // real cause or its position. It returns a null pointer so that parse methods can report and
  // leave in one statement.
  std::nullptr_t fail(Status s, std::size_t pos) {
    if (m_error.isOk()) {
      m_error = std::move(s);
      m_errorPos = pos;
    }
    return nullptr;
  }
  bool failed() const { return !m_error.isOk(); }

  // Counts a level for as long as the method runs and releases it on every way out. One pair of
  // parentheses costs two levels, one in parsePrimary and one in parseOr.
  struct DepthGuard {
    explicit DepthGuard(Parser& p) : p(p) { ++p.m_depth; }
    ~DepthGuard() { --p.m_depth; }
    Parser& p;
  };
  bool tooDeep() {
    if (m_depth > kMaxParseDepth) {
      fail(tooComplex(), m_tok.pos);
      return true;
    }
    return false;
  }

  // Finishes a node: depth, folding of constant parts.
  NodePtr finish(NodePtr node, std::size_t pos) {
    if (!node) return nullptr;
    // The depth is one more than that of the deepest child. Long chains such as a + b + c + ...
    // are built by loops and do not nest in the parser, yet each operator makes the tree deeper,
    // so it needs this limit of its own.
    int depth = 1;
    bool allConst = true;
    for (auto& k : node->kids) {
      depth = std::max(depth, k->depth + 1);
      if (dynamic_cast<ConstNode*>(k.get()) == nullptr) allConst = false;
    }
    node->depth = depth;
    if (depth > kMaxTreeDepth) return fail(tooComplex(), pos);
    // A node without children passes the constant test as well, so a node whose result may change
    // has to say so through varies().
    if (allConst && !node->varies() && dynamic_cast<ConstNode*>(node.get()) == nullptr &&
        !dependsOnEnvironment(*node)) {
      Slot s;
      Status err;
      // A part that cannot be evaluated now is simply kept, and its error is dropped: 1/0 compiles
      // and fails when it runs. Results with very long text are not stored either, and the budget
      // is shared by all folds of one expression.
      if (evalOnce(*node, m_ctx, m_options.sqlComparison, s, &err, &m_foldBudget) &&
          s.str.size() <= kMaxFoldedText) {
        // The constant is made while the node is still alive, because the slot may view text in
        // the node's buffer. For a null the node's own shape is kept, as it tells more than the
        // value does.
        Shape keep = node->shape;
        auto folded = std::make_unique<ConstNode>(s);
        if (s.type == ValueType::Character) {
          folded->shape.width = static_cast<int>(text::length(folded->value().str));
        } else if (s.type == ValueType::Null) {
          folded->shape = keep;
        }
        return folded;
      }
    }
    return node;
  }

  static bool dependsOnEnvironment(const Node& node) {
    // Comparing texts follows EXACT/ANSI, which may change after compiling.
    if (auto b = dynamic_cast<const BinaryNode*>(&node)) {
      // Only the node itself is looked at. That is enough, because a comparison left unfolded is
      // no constant and so stops every node above it from being folded.
      if (isRelation(b->op())) {
        for (auto& k : node.kids) {
          if (!k->shape.known || k->shape.type == ValueType::Character ||
              k->shape.type == ValueType::Binary) {
            return true;
          }
        }
      }
    }
    return false;
  }

  // --- grammar
  NodePtr parseOr() {
    DepthGuard g(*this);
    if (tooDeep()) return nullptr;
    NodePtr left = parseAnd();
    while (!failed() && m_tok.kind == Tok::Or) {
      std::size_t pos = m_tok.pos;
      // From here the right side is read by the next tighter level and joined to what stands on
      // the left, so a .OR. b .OR. c becomes (a .OR. b) .OR. c. The other binary levels work the
      // same way.
      advance();
      NodePtr right = parseAnd();
      if (failed()) return nullptr;
      left = makeLogic(false, std::move(left), std::move(right), pos);
    }
    return failed() ? nullptr : std::move(left);
  }

  NodePtr parseAnd() {
    NodePtr left = parseNot();
    while (!failed() && m_tok.kind == Tok::And) {
      std::size_t pos = m_tok.pos;
      advance();
      NodePtr right = parseNot();
      if (failed()) return nullptr;
      left = makeLogic(true, std::move(left), std::move(right), pos);
    }
    return failed() ? nullptr : std::move(left);
  }

  NodePtr makeLogic(bool isAnd, NodePtr a, NodePtr b, std::size_t pos) {
    if (!a || !b) return nullptr;
    for (auto* k : {a.get(), b.get()}) {
      if (k->shape.known && k->shape.type != ValueType::Logical && !m_options.deferTypeErrors) {
        return fail(typeMismatch(), pos);
      }
    }
    auto n = std::make_unique<LogicNode>(isAnd);
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    n->prepare();
    return finish(std::move(n), pos);
  }

  NodePtr parseNot() {
    if (m_tok.kind == Tok::Not) {
      DepthGuard g(*this);
      if (tooDeep()) return nullptr;
      std::size_t pos = m_tok.pos;
      advance();
      NodePtr operand = parseNot();
      if (failed()) return nullptr;
      if (operand->shape.known && operand->shape.type != ValueType::Logical &&
          !m_options.deferTypeErrors) {
        return fail(typeMismatch(), pos);
      }
      auto n = std::make_unique<UnaryNode>(UnaryNode::Not);
      n->shape.known = true;
      n->shape.type = ValueType::Logical;
      n->kids.push_back(std::move(operand));
      return finish(std::move(n), pos);
    }
    return parseRelation();
  }

  static std::optional<Op> relationOf(Tok t) {
    switch (t) {
      case Tok::Eq: return Op::Eq;
      case Tok::EqEq: return Op::EqEq;
      case Tok::Ne: return Op::Ne;
      case Tok::Lt: return Op::Lt;
      case Tok::Gt: return Op::Gt;
      case Tok::Le: return Op::Le;
      case Tok::Ge: return Op::Ge;
      case Tok::Dollar: return Op::Contains;
      default: return std::nullopt;
    }
  }

  // Chained comparisons go from left to right, so a = b = c compares the logical result of a = b
  // with c.
  NodePtr parseRelation() {
    NodePtr left = parseAdditive();
    while (!failed()) {
      auto op = relationOf(m_tok.kind);
      if (!op) break;
      std::size_t pos = m_tok.pos;
      advance();
      NodePtr right = parseAdditive();
      if (failed()) return nullptr;
      left = makeBinary(*op, std::move(left), std::move(right), pos);
    }
    return failed() ? nullptr : std::move(left);
  }

  NodePtr parseAdditive() {
    NodePtr left = parseMultiplicative();
    while (!failed() && (m_tok.kind == Tok::Plus || m_tok.kind == Tok::Minus)) {
      Op op = m_tok.kind == Tok::Plus ? Op::Add : Op::Sub;
      std::size_t pos = m_tok.pos;
      advance();
      NodePtr right = parseMultiplicative();
      if (failed()) return nullptr;
      left = makeBinary(op, std::move(left), std::move(right), pos);
    }
    return failed() ? nullptr : std::move(left);
  }

  NodePtr parseMultiplicative() {
    NodePtr left = parseUnary();
    while (!failed() &&
           (m_tok.kind == Tok::Star || m_tok.kind == Tok::Slash || m_tok.kind == Tok::Percent)) {
      Op op = m_tok.kind == Tok::Star ? Op::Mul : (m_tok.kind == Tok::Slash ? Op::Div : Op::Mod);
      std::size_t pos = m_tok.pos;
      advance();
      NodePtr right = parseUnary();
      if (failed()) return nullptr;
      left = makeBinary(op, std::move(left), std::move(right), pos);
    }
    return failed() ? nullptr : std::move(left);
  }

  NodePtr parseUnary() {
    if (m_tok.kind == Tok::Minus || m_tok.kind == Tok::Plus) {
      DepthGuard g(*this);
      if (tooDeep()) return nullptr;
      bool neg = m_tok.kind == Tok::Minus;
      std::size_t pos = m_tok.pos;
      advance();
      NodePtr operand = parseUnary();
      if (failed()) return nullptr;
      bool mismatch = operand->shape.known && operand->shape.type != ValueType::Numeric;
      if (mismatch && !m_options.deferTypeErrors) return fail(typeMismatch(), pos);
      auto n = std::make_unique<UnaryNode>(neg ? UnaryNode::Neg : UnaryNode::Plus);
      n->shape = mismatch ? Shape{} : operand->shape;
      n->kids.push_back(std::move(operand));
      return finish(std::move(n), pos);
    }
    return parsePower();
  }

  NodePtr parsePower() {
    NodePtr left = parsePrimary();
    while (!failed() && m_tok.kind == Tok::Power) {
      std::size_t pos = m_tok.pos;
      advance();
      NodePtr right;
      // A sign is allowed directly after the operator, as in 2^-1, which is 0.5; parsePrimary
      // alone would refuse it. Without signs the chain groups from the left: 2^3^2 is 8^2, or 64.
      if (m_tok.kind == Tok::Minus || m_tok.kind == Tok::Plus) {
        right = parseUnary();
      } else {
        right = parsePrimary();
      }
      if (failed()) return nullptr;
      left = makeBinary(Op::Pow, std::move(left), std::move(right), pos);
    }
    return failed() ? nullptr : std::move(left);
  }

  NodePtr makeBinary(Op op, NodePtr a, NodePtr b, std::size_t pos) {
    if (!a || !b) return nullptr;
    Shape sa = a->shape;
    Shape sb = b->shape;
    Shape out;
    if (sa.known && sb.known) {
      ValueType ta = sa.type;
      ValueType tb = sb.type;
      bool ok = false;
      auto textual = [](ValueType t) {
        return t == ValueType::Character || t == ValueType::Binary;
      };
      if (isRelation(op)) {
        ok = op == Op::Contains ? (textual(ta) && textual(tb)) : comparable(ta, tb);
        out = {true, ValueType::Logical, -1, -1};
      } else if (ta == ValueType::Numeric && tb == ValueType::Numeric) {
        ok = true;
        out = {true, ValueType::Numeric, -1, -1};
      } else if ((op == Op::Add || op == Op::Sub) && textual(ta) && textual(tb)) {
        ok = true;
        int w = (sa.width >= 0 && sb.width >= 0) ? sa.width + sb.width : -1;
        out = {true, ta, w, -1};
      } else if (op == Op::Add && ((ta == ValueType::Date || ta == ValueType::DateTime) &&
                                   tb == ValueType::Numeric)) {
        ok = true;
        out = {true, ta, -1, -1};
      } else if (op == Op::Add && ((tb == ValueType::Date || tb == ValueType::DateTime) &&
                                   ta == ValueType::Numeric)) {
        ok = true;
        out = {true, tb, -1, -1};
      } else if (op == Op::Sub && (ta == ValueType::Date || ta == ValueType::DateTime)) {
        ok = tb == ValueType::Numeric || tb == ta;
        out = {true, tb == ta ? ValueType::Numeric : ta, -1, -1};
      }
      if (!ok) {
        if (!m_options.deferTypeErrors) return fail(typeMismatch(), pos);
        out = isRelation(op) ? Shape{true, ValueType::Logical, -1, -1} : Shape{};
      }
    } else if (isRelation(op)) {
      out = {true, ValueType::Logical, -1, -1};
    }
    // A field against a constant gets the fast comparison.
    if (isRelation(op) && op != Op::Contains) {
      auto* field = dynamic_cast<FieldNode*>(a.get());
      auto* constant = dynamic_cast<ConstNode*>(b.get());
      if (field != nullptr && constant != nullptr && !constant->value().isNull() &&
          comparable(field->ref().type, constant->value().type)) {
        auto n = std::make_unique<FieldConstCompare>(op, field->ref(), constant->value());
        return finish(std::move(n), pos);
      }
    }
    auto n = std::make_unique<BinaryNode>(op);
    n->shape = out;
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    return finish(std::move(n), pos);
  }

  NodePtr constant(const Slot& s) {
    auto n = std::make_unique<ConstNode>(s);
    if (s.type == ValueType::Character) {
      n->shape.width = static_cast<int>(text::length(n->value().str));
    }
    return n;
  }

  NodePtr parsePrimary() {
    DepthGuard g(*this);
    if (tooDeep()) return nullptr;
    // Copied because advance() overwrites m_tok, while the value and the position are still needed
    // after it.
    Token t = m_tok;
    // A literal such as 1e999 is refused when compiling. The currency test is written as a
    // negation so that a NaN is refused as well.
    if ((t.kind == Tok::Number && !std::isfinite(t.number)) ||
        (t.kind == Tok::Currency && !(std::fabs(t.number) <= text::kCurrencyLimit))) {
      return fail(numericOverflow(), t.pos);
    }
    switch (t.kind) {
      case Tok::Number:
        advance();
        return constant(Slot::number(t.number, t.decimals));
      case Tok::Currency:
        advance();
        return constant(Slot::number(text::roundDecimal(t.number, 4), 4, NumericKind::Currency));
      case Tok::String:
        advance();
        return constant(Slot::character(t.text));
      case Tok::True:
      case Tok::False:
        advance();
        return constant(Slot::logical(t.kind == Tok::True));
      case Tok::Null:
        advance();
        return constant(Slot::null(ValueType::Logical));
      case Tok::DateLit: {
        advance();
        Slot s;
        if (!parseDateLiteral(t.text, s)) return fail(invalidDate(), t.pos);
        return constant(s);
      }
      case Tok::LParen: {
        advance();
        // Starts again from the loosest level, so parentheses may hold a full expression. They
        // leave no node behind; the inner tree is returned as it is.
        NodePtr inner = parseOr();
        if (failed()) return nullptr;
        if (m_tok.kind != Tok::RParen) return fail(syntaxError(), m_tok.pos);
        advance();
        return inner;
      }
      case Tok::Ident: return parseName();
      case Tok::End: return fail(syntaxError(), t.pos);
      default: return fail(syntaxError(), t.pos);
    }
  }

  bool parseDateLiteral(std::string_view body, Slot& out) {
    std::string_view b = text::trimRight(text::trimLeft(body));
    // {}, {//}, {--}, {..}, {/:}, {:}: the empty date or datetime.
    bool onlySeparators = true;
    bool hasColon = false;
    for (char c : b) {
      if (c == ':') hasColon = true;
      if (c != '/' && c != '-' && c != '.' && c != ':' && c != ' ') onlySeparators = false;
    }
    // A colon alone decides whether the empty value is a datetime or a date. A body of nothing but
    // blanks gives the empty date.
    if (onlySeparators) {
      out = hasColon ? Slot::ofDateTime(DateTime{}) : Slot::ofDate(Date{});
      return true;
    }
    if (!b.empty() && b[0] == '^') {
      return parseStrictDate(b.substr(1), out);
    }
    // The environment's own order, as when typed into a date field.
    if (hasColon) {
      // Read with the date order in force while compiling, after which the constant is fixed. Only
      // the form with ^ does not depend on that setting.
      auto t = parseDateTime(b);
      // The blank forms were dealt with above, so an empty result here means text that names no
      // date, and the literal is refused.
      if (!t || t->isEmpty()) return false;
      out = Slot::ofDateTime(*t);
      return true;
    }
    auto d = parseDate(b);
    if (!d || d->isEmpty()) return false;
    out = Slot::ofDate(*d);
    return true;
  }

  // name, name(args), name[i, j], alias.field, alias->field, m.var
  NodePtr parseName() {
    // The name is kept aside because what it stands for depends on the token after it: a
    // qualifier, a call, an element or a plain name.
    Token name = m_tok;
    advance();
    if (failed()) return nullptr;
    if (m_tok.kind == Tok::Arrow || m_tok.kind == Tok::Dot) {
      std::size_t pos = m_tok.pos;
      advance();
      if (m_tok.kind != Tok::Ident) return fail(syntaxError(), m_tok.pos);
      Token member = m_tok;
      advance();
      return qualified(name, member, pos);
    }
    if (m_tok.kind == Tok::LParen) return parseCall(name);
    if (m_tok.kind == Tok::LBracket) return parseElement(name, Tok::RBracket);
    return bareName(name);
  }

  NodePtr qualified(const Token& alias, const Token& member, std::size_t pos) {
    std::string a = upperAscii(alias.text);
    if (a == "M") return variable(member, true);
    WorkAreas* areas = m_ctx.areas;
    int area = areas ? areas->areaOf(alias.text) : 0;
    if (area != 0 && !areas->used(area)) area = 0;
    auto node = std::make_unique<AliasFieldNode>(std::string(alias.text), std::string(member.text));
    if (area == 0) {
      // Program text: the alias may be opened by the time it runs.
      if (!m_options.requireNames) return node;
      return fail(aliasNotFound(alias.text), alias.pos);
    }
    auto ref = areas->resolveField(area, member.text);
    if (!ref) {
      if (!m_options.requireNames) return node;
      return fail(variableNotFound(member.text), member.pos);
    }
    node->bind(areas, *ref);
    node->shape = FieldNode(*ref).shape;
    return node;
  }

  NodePtr bareName(const Token& name) {
    // Fields come first, so a field hides a variable of the same name; m.name still reaches the
    // variable.
    if (m_ctx.areas != nullptr) {
      auto ref = m_ctx.areas->resolveField(0, name.text);
      if (ref) return std::make_unique<FieldNode>(*ref);
    }
    return variable(name, false);
  }

  NodePtr variable(const Token& name, bool qualifiedName) {
    std::string upper = upperAscii(name.text);
    const Variable* v = m_ctx.variables ? m_ctx.variables->find(upper) : nullptr;
    // With requireNames an unknown variable stops the compiling. Otherwise the node is built all
    // the same and VariableNode looks the name up when it runs, which allows for variables created
    // later.
    if (v == nullptr && m_options.requireNames) return fail(variableNotFound(upper), name.pos);
    // A variable's shape stays open: its type may change after compiling.
    return std::make_unique<VariableNode>(upper);
  }

  // Serves both a[1, 2] and a(1, 2); the caller passes the bracket that has to close the list. At
  // least one subscript is needed, since an empty list fails in parseOr.
  NodePtr parseElement(const Token& name, Tok close) {
    std::size_t open = m_tok.pos;
    advance();
    std::vector<NodePtr> subs;
    while (!failed()) {
      NodePtr s = parseOr();
      if (failed()) return nullptr;
      subs.push_back(std::move(s));
      if (m_tok.kind == Tok::Comma) {
        advance();
        continue;
      }
      break;
    }
    if (failed()) return nullptr;
    if (m_tok.kind != close) return fail(close == Tok::RParen ? missingParen() : syntaxError(),
                                         m_tok.pos);
    advance();
    if (subs.size() > 2) return fail(subscriptError(), open);
    std::string upper = upperAscii(name.text);
    const Variable* v = m_ctx.variables ? m_ctx.variables->find(upper) : nullptr;
    if (v == nullptr && m_options.requireNames) return fail(variableNotFound(upper), name.pos);
    // An existing variable that is no array is refused even without requireNames. An unknown one
    // is let through, and ElementNode makes the same check at run time.
    if (v != nullptr && !v->isArray) return fail(notAnArray(upper), name.pos);
    auto n = std::make_unique<ElementNode>(upper);
    for (auto& s : subs) {
      if (s->shape.known && s->shape.type != ValueType::Numeric) {
        return fail(subscriptError(), open);
      }
      n->kids.push_back(std::move(s));
    }
    return finish(std::move(n), name.pos);
  }

  NodePtr parseHostCall(const Token& name, int id) {
    auto call = std::make_unique<HostCallNode>(id);
    if (!parseUserArguments(*call, call->refs)) return nullptr;
    return finish(std::move(call), name.pos);
  }

  NodePtr parseLateCall(const Token& name) {
    auto call = std::make_unique<LateCallNode>(upperAscii(name.text));
    if (!parseUserArguments(*call, call->refs)) return nullptr;
    return finish(std::move(call), name.pos);
  }

  // The arguments of a call of a host or user function, from the opening
  // parenthesis to the closing one: expressions, or @name (m.name) for a
  // variable passed by reference, whose name goes to `refs`.
  bool parseUserArguments(Node& call, std::vector<std::string>& refs) {
    advance();  // (
    bool anyRef = false;
    if (m_tok.kind != Tok::RParen) {
      while (!failed()) {
        if (m_tok.kind == Tok::At) {
          advance();
          if (m_tok.kind != Tok::Ident) return fail(syntaxError(), m_tok.pos), false;
          Token var = m_tok;
          advance();
          if (m_tok.kind == Tok::Dot && upperAscii(var.text) == "M") {
            advance();
            if (m_tok.kind != Tok::Ident) return fail(syntaxError(), m_tok.pos), false;
            var = m_tok;
            advance();
          }
          refs.resize(call.kids.size());
          refs.push_back(upperAscii(var.text));
          anyRef = true;
          call.kids.push_back(std::make_unique<RefNode>(upperAscii(var.text)));
        } else {
          NodePtr a = parseOr();
          if (failed()) return false;
          call.kids.push_back(std::move(a));
        }
        if (m_tok.kind == Tok::Comma) {
          advance();
          continue;
        }
        break;
      }
    }
    if (failed()) return false;
    if (m_tok.kind != Tok::RParen) return fail(missingParen(), m_tok.pos), false;
    advance();
    if (anyRef) refs.resize(call.kids.size());
    return true;
  }

  NodePtr parseCall(const Token& name) {
    std::string upper = upperAscii(name.text);
    // An array of that name takes the parentheses as its subscripts.
    if (m_ctx.variables != nullptr) {
      const Variable* v = m_ctx.variables->find(upper);
      if (v != nullptr && v->isArray) return parseElement(name, Tok::RParen);
    }
    const FunctionInfo* fn = findFunction(upper);
    if (fn == nullptr && m_ctx.functions != nullptr) {
      int id = m_ctx.functions->findFunction(upper);
      if (id >= 0) return parseHostCall(name, id);
    }
    if (fn == nullptr) {
      if (m_options.deferTypeErrors) return parseLateCall(name);
      if (!m_options.requireNames) return parseElement(name, Tok::RParen);
      return fail(unknownFunction(name.text), name.pos);
    }
    advance();  // (
    std::vector<NodePtr> args;
    if (m_tok.kind != Tok::RParen) {
      while (!failed()) {
        NodePtr a = parseOr();
        if (failed()) return nullptr;
        args.push_back(std::move(a));
        if (m_tok.kind == Tok::Comma) {
          advance();
          continue;
        }
        break;
      }
    }
    if (failed()) return nullptr;
    if (m_tok.kind != Tok::RParen) return fail(missingParen(), m_tok.pos);
    advance();
    auto call = makeCall(fn, std::move(args), m_ctx, m_options.sqlComparison, !m_options.deferTypeErrors);
    if (!call) return fail(call.status(), name.pos);
    return finish(std::move(call.value()), name.pos);
  }

  std::string_view m_text;
  Lexer m_lex;
  EvalContext& m_ctx;
  const CompileOptions& m_options;
  Token m_tok;
  Status m_error;
  std::size_t m_errorPos = 0;
  int m_depth = 0;
  std::size_t m_foldBudget = kTextBudget;  // text all folding of this text may build
};

}  // namespace

// ---------------------------------------------------------------- shared

bool parseStrictDate(std::string_view s, Slot& out) {
  // A small scanner over the text: each helper moves the shared index, and the && chain below
  // stops at the first piece that is missing.
  std::size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
  };
  auto num = [&](int maxDigits, int& v) {
    int n = 0;
    v = 0;
    while (i < s.size() && isDigit(s[i]) && n < maxDigits) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    return n > 0;
  };
  auto sep = [&] {
    if (i < s.size() && (s[i] == '-' || s[i] == '/' || s[i] == '.')) {
      ++i;
      return true;
    }
    return false;
  };
  int y = 0, m = 0, d = 0;
  skip();
  if (!num(4, y) || !sep() || !num(2, m) || !sep() || !num(2, d)) return false;
  Date date = dateFromYmd(y, m, d);
  // An impossible day, such as 2023-02-29, comes back as the empty date and is refused instead of
  // being moved to March.
  if (date.isEmpty()) return false;
  skip();
  if (i < s.size() && (s[i] == ',' || s[i] == 'T' || s[i] == 't')) ++i;
  skip();
  // Without a time the result is a date, not a datetime at midnight. A comma or T with nothing
  // behind it changes nothing.
  if (i >= s.size()) {
    out = Slot::ofDate(date);
    return true;
  }
  int hh = 0, mi = 0, ss = 0;
  if (!num(2, hh)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!num(2, mi)) return false;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!num(2, ss)) return false;
    }
  }
  skip();
  if (i < s.size()) {
    // All that is left must be the AM/PM mark, so any other trailing text makes the literal
    // invalid.
    std::string ampm = upperAscii(s.substr(i));
    if (ampm == "AM" || ampm == "A") {
      if (hh < 1 || hh > 12) return false;
      // 12 AM is hour 0 and 12 PM stays 12. With a mark the hour must be 1 to 12, so 13 PM is
      // refused instead of becoming 25.
      if (hh == 12) hh = 0;
    } else if (ampm == "PM" || ampm == "P") {
      if (hh < 1 || hh > 12) return false;
      if (hh != 12) hh += 12;
    } else {
      return false;
    }
  }
  if (hh > 23 || mi > 59 || ss > 59) return false;
  // The largest time, 23:59:59, gives 86399 * 1000 = 86399000, which fits the 32-bit field.
  out = Slot::ofDateTime(DateTime{date.jdn, ((hh * 60 + mi) * 60 + ss) * 1000});
  return true;
}


// Compares before it subtracts, because the budget is unsigned and would wrap round to a huge
// value. A refused request leaves the budget as it was.
bool Frame::spend(std::size_t bytes) {
  if (bytes > textBudget) return fail(outOfMemory());
  textBudget -= bytes;
  return true;
}

namespace {
[[gnu::noinline]] bool readFieldSlowly(Frame& f, WorkAreas* areas, const FieldRef& ref, FieldView& view) {
  Status s = areas->readField(ref, view);
  if (s.isOk()) return true;
  return f.fail(std::move(s));
}
}  // namespace

bool readField(Frame& f, const FieldRef& ref, FieldView& view, Slot& out) {
  return readField(f, ref, nullptr, view, out);
}

bool readField(Frame& f, const FieldRef& ref, const RecordWindow* window, FieldView& view, Slot& out) {
  WorkAreas* areas = f.ctx->areas;
  if (areas == nullptr) return f.fail(aliasNotFound(""));
  if (!readFromWindow(window, ref.field, view) && !areas->readFieldFast(ref, view) &&
      !readFieldSlowly(f, areas, ref, view))
    return false;
  if (view.isNull) {
    out = Slot::null(ref.type);
    return true;
  }
  switch (ref.type) {
    case ValueType::Character:
    case ValueType::Binary:
      out.type = ref.type;
      out.str = view.text;
      out.width = static_cast<std::int16_t>(ref.width);
      break;
    case ValueType::Numeric:
      out = Slot::number(view.number, ref.decimals, ref.kind);
      out.width = static_cast<std::int16_t>(ref.width);
      out.blank = view.blank;
      break;
    case ValueType::Date: out = Slot::ofDate(view.date); break;
    case ValueType::DateTime: out = Slot::ofDateTime(view.dateTime); break;
    case ValueType::Logical:
      out = Slot::logical(view.logical);
      out.blank = view.blank;
      break;
    case ValueType::Null: out = Slot::null(ValueType::Logical); break;
  }
  return true;
}

bool FieldNode::eval(Frame& f, Slot& out) {
  FieldView view;
  return readField(f, m_ref, m_window, view, out);
}

int compareText(std::string_view a, std::string_view b, bool exactOp, const Frame& f) {
  bool pad = false;
  if (exactOp) {
    pad = false;
  } else if (f.sql) {
    if (f.env->ansi) {
      pad = true;
    } else {
      // This rule is the same in both directions: "Sm" and "Smith" are equal whichever stands on
      // the left, since both are cut to two bytes.
      std::size_t n = std::min(a.size(), b.size());
      a = a.substr(0, n);
      b = b.substr(0, n);
    }
  } else if (f.env->exact) {
    pad = true;
  } else if (b.size() <= a.size()) {
    // Up to the end of the right-hand side.
    a = a.substr(0, b.size());
  }
  std::size_t n = std::min(a.size(), b.size());
  // The test for zero keeps memcmp from being handed the null pointer that an empty view may hold.
  // Otherwise bytes are ordered as unsigned values, not by a language's alphabet.
  int r = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (r != 0) return r < 0 ? -1 : 1;
  // Without padding, "Smith" = "Sm" was cut to two bytes and ends here as equal. The reverse, "Sm"
  // = "Smith", is not cut, so the shorter left side counts as less. Under == a single trailing
  // blank is enough to differ.
  if (a.size() == b.size()) return 0;
  if (pad) {
    // The shorter side counts as blank-filled.
    std::string_view rest = a.size() > b.size() ? a.substr(n) : b.substr(n);
    // The first non-blank byte of the longer side decides. "ab" against "ab" plus a tab: the tab
    // sorts below a blank, so the longer text is the smaller one and the result is 1.
    int sign = a.size() > b.size() ? 1 : -1;
    for (char c : rest) {
      auto u = static_cast<unsigned char>(c);
      if (u != ' ') return u > ' ' ? sign : -sign;
    }
    return 0;
  }
  return a.size() < b.size() ? -1 : 1;
}

// Orders two slots of matching types into -1, 0 or 1. It has no rule for null and would report a
// type mismatch, so BinaryNode and FieldConstCompare settle nulls before they call it.
bool compareSlots(Frame& f, const Slot& a, const Slot& b, bool exactOp, int& r) {
  auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  ValueType ta = a.type;
  ValueType tb = b.type;
  if ((ta == ValueType::Character || ta == ValueType::Binary) &&
      (tb == ValueType::Character || tb == ValueType::Binary)) {
    r = compareText(a.str, b.str, exactOp, f);
    return true;
  }
  if (ta == ValueType::Numeric && tb == ValueType::Numeric) {
    r = compareNumbers(a.num, b.num);
    return true;
  }
  if (ta == ValueType::Logical && tb == ValueType::Logical) {
    r = order(a.b ? 1 : 0, b.b ? 1 : 0);
    return true;
  }
  if (ta == ValueType::Date && tb == ValueType::Date) {
    r = order(a.date.jdn, b.date.jdn);
    return true;
  }
  if ((ta == ValueType::Date || ta == ValueType::DateTime) &&
      (tb == ValueType::Date || tb == ValueType::DateTime)) {
    // A date meets a datetime as midnight of its day: it equals that day at 00:00 and is less than
    // any later time on it.
    double x = ta == ValueType::Date ? static_cast<double>(a.date.jdn) * kMsPerDay : totalMs(a.dt);
    double y = tb == ValueType::Date ? static_cast<double>(b.date.jdn) * kMsPerDay : totalMs(b.dt);
    r = order(x, y);
    return true;
  }
  return f.fail(typeMismatch());
}

// Runs a node outside a compiled program, with a frame of its own. Text in the result may still
// view the node's buffer, so it has to be used before the node is evaluated again or destroyed.
bool evalOnce(Node& node, EvalContext& ctx, bool sql, Slot& out, Status* error,
              std::size_t* budget) {
  Status failure;
  Frame f;
  f.ctx = &ctx;
  f.env = &environment();
  f.error = &failure;
  f.sql = sql;
  if (budget != nullptr) f.textBudget = *budget;
  bool ok = node.eval(f, out);
  // The remainder is handed back even after a failure, so a caller that passes the same budget
  // again cannot exceed the total.
  if (budget != nullptr) *budget = f.textBudget;
  if (!ok && error != nullptr) *error = std::move(failure);
  return ok;
}

// Text and binary data are not copied, so the Value has to outlive the slot. HostCallNode keeps
// its result as a member for this reason.
Slot slotOf(const Value& v) {
  switch (v.type()) {
    case ValueType::Character: return Slot::character(v.text());
    case ValueType::Numeric: {
      const Numeric& n = v.numeric();
      Slot s = Slot::number(n.value, n.decimals, n.kind);
      s.width = n.width;
      s.blank = n.blank;
      return s;
    }
    case ValueType::Date: return Slot::ofDate(v.dateValue());
    case ValueType::DateTime: return Slot::ofDateTime(v.dateTimeValue());
    case ValueType::Logical: {
      Slot s = Slot::logical(v.boolean());
      s.blank = v.isBlank();
      return s;
    }
    case ValueType::Binary: {
      Slot s = Slot::character(v.bytes());
      s.type = ValueType::Binary;
      return s;
    }
    case ValueType::Null: return Slot::null(v.nullType());
  }
  return Slot::null(ValueType::Logical);
}

// The way back from slotOf: text is copied into a string of its own, so the Value stays good after
// the node or row behind the slot has changed.
Value valueOf(const Slot& s) {
  switch (s.type) {
    case ValueType::Character: return Value::character(std::string(s.str));
    case ValueType::Binary: return Value::binary(std::string(s.str));
    case ValueType::Numeric: return Value::number(s.num, s.kind, s.width, s.decimals);
    case ValueType::Date: return Value::date(s.date);
    case ValueType::DateTime: return Value::dateTime(s.dt);
    case ValueType::Logical: return Value::logical(s.b);
    case ValueType::Null: return Value::null(s.nullOf);
  }
  return Value::null();
}

// Flattens a condition made only of fast comparisons joined by .AND. into a list. It is all or
// nothing: on false the list may be partly filled and must be discarded. The entries remain owned
// by the tree.
bool collectConjunction(Node* root, std::vector<Node*>& out) {
  if (auto* c = dynamic_cast<FieldConstCompare*>(root)) {
    if (!c->isFast()) return false;
    out.push_back(c);
    return true;
  }
  auto* logic = dynamic_cast<LogicNode*>(root);
  if (logic == nullptr || !logic->isAnd()) return false;
  // The left side goes first, so a .AND. b .AND. c is listed as a, b, c and rows are tested in the
  // order written.
  return collectConjunction(logic->kids[0].get(), out) &&
         collectConjunction(logic->kids[1].get(), out);
}

// Node::cond of the conjunction, with .AND.'s short-circuit.
[[gnu::always_inline]] inline int conjunctionOf(const Program& p, Frame& f) {
  int result = Node::kTrue;
  bool pad = FieldConstCompare::padsText(f);
  for (Node* n : p.conjunction) {
    // The cast is unchecked and relies on collectConjunction, which puts nothing but
    // FieldConstCompare nodes into the list.
    int r = static_cast<FieldConstCompare*>(n)->fastCond(f, pad);
    if (r == Node::kFalse || r == Node::kFailed) return r;
    // A null does not end the loop, because a later comparison may still be false or fail, and
    // either outranks it, just as in LogicNode::cond.
    if (r == Node::kNull) result = Node::kNull;
  }
  return result;
}

}  // namespace tabula::expr::detail

namespace tabula::expr {

// Here rather than with the rest of CompiledExpression, so that the
// comparisons of a conjunction are inlined into it.
Result<bool> CompiledExpression::evaluateCondition(EvalContext& context) const {
  detail::Frame f;
  f.ctx = &context;
  f.env = &detail::environment();
  f.error = &m_program->lastError;
  f.sql = m_program->sql;
  detail::bindWindows(*m_program, context.areas);
  const detail::Program& p = *m_program;
  int r = p.conjunction.empty() ? m_root->cond(f) : detail::conjunctionOf(p, f);
  switch (r) {
    case detail::Node::kTrue: return true;
    case detail::Node::kFalse:
    case detail::Node::kNull: return false;
    case detail::Node::kNotLogical: return typeMismatch();
    default: return std::move(m_program->lastError);
  }
}

int CompiledExpression::testCondition(EvalContext& context, Status& error) const {
  detail::Frame f;
  f.ctx = &context;
  f.env = &detail::environment();
  f.error = &m_program->lastError;
  f.sql = m_program->sql;
  detail::bindWindows(*m_program, context.areas);
  const detail::Program& p = *m_program;
  int r = p.conjunction.empty() ? m_root->cond(f) : detail::conjunctionOf(p, f);
  if (r == detail::Node::kTrue) [[unlikely]] return 1;
  if (r == detail::Node::kFalse || r == detail::Node::kNull) [[likely]] return 0;
  error = r == detail::Node::kNotLogical ? typeMismatch() : std::move(m_program->lastError);
  return -1;
}

}  // namespace tabula::expr

namespace tabula::expr::detail {

// The parser lives only for this call, while the tree it returns belongs to the caller. The offset
// is written only on failure and counts bytes from the start of the text.
Result<NodePtr> parseProgram(std::string_view text, EvalContext& ctx,
                             const CompileOptions& options, std::size_t* errorOffset) {
  Parser p(text, ctx, options);
  auto r = p.parse();
  if (!r && errorOffset != nullptr) *errorOffset = p.errorOffset();
  return r;
}

}  // namespace tabula::expr::detail
