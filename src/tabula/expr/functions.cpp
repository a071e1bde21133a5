// The built-in functions of the expression language.
//
// Each function is a row of kFunctions: its name, how many arguments it takes,
// the type each argument must have, what it returns and the code that computes
// it. Arguments are checked against the row once when compiling (where their
// types are known) and again when evaluating. Unless a function handles .NULL.
// itself, a .NULL. argument makes its result .NULL..
// A name may be shortened to its first four letters or more, when that leaves
// only one function.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "tabula/core/format.h"
#include "tabula/expr/errors.h"
#include "tabula/expr/nodes.h"
#include "tabula/expr/text.h"

namespace tabula::expr::detail {

namespace {

// Declared ahead because the types refer to each other in a circle: Impl takes a CallNode, and
// CallNode points to a FunctionInfo that holds an Impl.
class CallNode;
using Impl = bool (*)(CallNode& c, Frame& f, Slot& out);
using ShapeFn = Shape (*)(const std::vector<NodePtr>& args);

// Bits that can be combined with |, as TRANSFORM does with kVaries | kHandlesNull.
enum Flags : unsigned {
  kNone = 0,
  // Passed on to the tree by varies(). A function that depends on more than its arguments needs
  // it; STR, for one, reads the decimal point from the environment.
  kVaries = 1,       // reads the clock, the tables, the file system or the switches
  kHandlesNull = 2,  // sees .NULL. arguments itself
  // CallNode::eval() then skips its argument loop, so arg(), num() and str() hold nothing current
  // and the implementation has to evaluate and type-check the kids itself.
  kLazy = 4,         // evaluates its own arguments (IIF)
};

}  // namespace

// Stands outside the unnamed namespace because findFunction() and makeCall() carry it in their
// signatures. The rows live in a static table, so call nodes can keep plain pointers to them.
struct FunctionInfo {
  // In upper case, since findFunction() compares it byte for byte with an upper-case name.
  const char* name;
  int minArgs;
  int maxArgs;
  // One letter per argument: C text, N number, D date, T datetime, d date or
  // datetime, L logical, c text or binary, a alias (text or number), * any.
  // The last letter holds for every further argument.
  const char* argTypes;
  char result;  // the result's type letter, '?' when it depends on the arguments
  unsigned flags;
  // Returns false when the evaluation failed, with the error already recorded in the frame; out is
  // then not a result.
  Impl impl;
  // Works out the result's shape when compiling. With nullptr, defaultShape() derives it from the
  // result letter. It runs after the argument count was checked, so it may index the first minArgs
  // arguments without looking.
  ShapeFn shapeFn;
};

namespace {

// Functions that vary only with the switches (SET POINT, SET DATE,
// SET DECIMALS...): within one evaluation of their arguments they give the
// same value for the same arguments, unlike those reading the clock, the
// tables, the file system or text they evaluate.
bool variesWithSwitchesOnly(const FunctionInfo* fn) {
  static constexpr std::string_view kNames[] = {"STR",  "VAL",  "TRANSFORM", "DTOC", "CTOD",
                                                "TTOC", "CTOT", "SQRT",      "EXP",  "LOG",
                                                "LOG10", "PI",  "MDY",       "DMY"};
  const std::string_view name(fn->name);
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

class CallNode : public Node {
 public:
  CallNode(const FunctionInfo* fn, std::vector<NodePtr> args) : m_fn(fn) {
    kids = std::move(args);
    // Sized from kids, because args is empty after the move.
    args_.resize(kids.size());
  }

  bool eval(Frame& f, Slot& out) override {
    if ((m_fn->flags & kLazy) != 0) return m_fn->impl(*this, f, out);
    bool anyNull = false;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (!kids[i]->eval(f, args_[i])) return false;
      const Slot& a = args_[i];
      if (a.isNull()) {
        anyNull = true;
        continue;
      }
      if (!argOk(m_fn, i, a.type)) return f.fail(invalidArgument());
    }
    if (anyNull && (m_fn->flags & kHandlesNull) == 0) {
      out = Slot::null(shape.known ? shape.type : nullTypeOf());
      return true;
    }
    return m_fn->impl(*this, f, out);
  }
  bool varies() const override { return (m_fn->flags & kVaries) != 0; }
  bool readsOnlyFields(std::vector<FieldRef>& fields) const override {
    if ((m_fn->flags & kVaries) != 0 && !variesWithSwitchesOnly(m_fn)) return false;
    return kidsReadOnlyFields(*this, fields);
  }

  // Tests one argument against its letter. For i = 2 and the letters "N", the scan meets the end
  // of the string at k = 1, so n becomes 1 and the last letter, at index min(2, 0) = 0, applies.
  // Stopping there also keeps the scan from reading past the string. Null arguments are not passed
  // here by eval().
  static bool argOk(const FunctionInfo* fn, std::size_t i, ValueType t) {
    // A row without letters takes no arguments; the count itself is checked in makeCall().
    if (fn->argTypes[0] == '\0') return true;
    std::size_t n = i + 1;
    for (std::size_t k = 0; k <= i; ++k) {
      if (fn->argTypes[k] == '\0') {
        n = k;
        break;
      }
    }
    char want = fn->argTypes[std::min(i, n - 1)];
    switch (want) {
      case 'C': return t == ValueType::Character;
      case 'c': return t == ValueType::Character || t == ValueType::Binary;
      case 'N': return t == ValueType::Numeric;
      case 'D': return t == ValueType::Date;
      case 'T': return t == ValueType::DateTime;
      case 'd': return t == ValueType::Date || t == ValueType::DateTime;
      case 'L': return t == ValueType::Logical;
      case 'a': return t == ValueType::Character || t == ValueType::Numeric;
      default: return true;
    }
  }

  ValueType nullTypeOf() const {
    switch (m_fn->result) {
      case 'C': return ValueType::Character;
      case 'N': return ValueType::Numeric;
      case 'D': return ValueType::Date;
      case 'T': return ValueType::DateTime;
      case 'L': return ValueType::Logical;
      // With result '?' the first argument gives the type, so this needs args_ to be filled
      // already.
      default: return kids.empty() ? ValueType::Logical : args_[0].effectiveType();
    }
  }

  std::size_t count() const { return kids.size(); }
  const Slot& arg(std::size_t i) const { return args_[i]; }
  // The fallback serves an omitted optional argument. The slot's type is not looked at, so this
  // relies on the check against the argument letters.
  double num(std::size_t i, double fallback) const {
    return i < args_.size() ? args_[i].num : fallback;
  }
  // Has no fallback, unlike num(): ask count() before reading an optional argument.
  std::string_view str(std::size_t i) const { return args_[i].str; }

  // Holds the result text that out points into. It is kept between evaluations so that its
  // capacity is reused; writing to it invalidates the previous result.
  std::string buf;
  // Scratch for a second text that must exist while buf is being built, such as the folded subject
  // of STRTRAN or the text form of a padded number.
  std::string buf2;
  std::string buf3;
  // EVALUATE()'s last compiled text, reused while the text stays the same.
  std::string cachedText;
  // Belongs to cachedText; evaluateNested() keeps the two in step. TYPE() uses the pair as well.
  std::shared_ptr<Program> cached;

 private:
  const FunctionInfo* m_fn;
  // One slot per kid, overwritten on each evaluation and left untouched by lazy functions.
  std::vector<Slot> args_;
};

// ---------------------------------------------------------------- helpers

// A count or position from a number: truncated and clamped, so that no value
// (negative, huge, not finite) overflows an integer conversion.
std::int64_t toCount(double v) {
  // Written as a negated comparison so that NaN lands here too and becomes 0. Other values
  // truncate toward zero, so -2.7 gives -2. The limit of 1e15 leaves ample room in 64 bits for the
  // small sums callers make with the result.
  if (!(v > -1e15)) return std::isnan(v) ? 0 : -1000000000000000LL;
  if (v > 1e15) return 1000000000000000LL;
  return static_cast<std::int64_t>(std::trunc(v));
}

// Hands out the call's buffer as the result, counting it against the text
// budget. Functions that can make text much longer than their arguments
// (REPLICATE, SPACE, PADx) pay before they build and use textOutPaid().
bool textOutPaid(Frame& f, CallNode& c, Slot& out) {
  // Checks the length but spends nothing, so the caller must have called spend() for this text
  // already.
  if (c.buf.size() > kMaxString) return f.fail(stringTooLong());
  out = Slot::character(c.buf);
  return true;
}
bool textOut(Frame& f, CallNode& c, Slot& out) {
  // Text over the limit skips the budget, so the user is told that the string is too long and not
  // that memory ran out.
  if (c.buf.size() <= kMaxString && !f.spend(c.buf.size())) return false;
  return textOutPaid(f, c, out);
}

// A width of -1 means a character result whose length is not fixed. Decimals are left open for the
// same reason.
Shape known(ValueType t, int width = -1) { return Shape{true, t, width, -1}; }
int widthOf(const NodePtr& n) {
  return n->shape.known && n->shape.type == ValueType::Character ? n->shape.width : -1;
}
// Sees numbers that are constant nodes when the call is built. A variable or field gives nullopt,
// and the shape functions then leave the width open.
std::optional<double> constNum(const NodePtr& n) {
  auto* c = dynamic_cast<const ConstNode*>(n.get());
  if (c == nullptr || c->value().type != ValueType::Numeric) return std::nullopt;
  return c->value().num;
}
// The view points into the constant node, so it must not outlive the argument.
std::optional<std::string_view> constStr(const NodePtr& n) {
  auto* c = dynamic_cast<const ConstNode*>(n.get());
  if (c == nullptr || c->value().type != ValueType::Character) return std::nullopt;
  return c->value().str;
}

// Reads an optional alias argument (text alias or area number) into an area
// number; 0 stands for the current area.
bool areaArg(CallNode& c, Frame& f, std::size_t i, int& area, bool quietMiss = false) {
  area = 0;
  if (i >= c.count()) return true;
  const Slot& a = c.arg(i);
  if (a.type == ValueType::Numeric) {
    std::int64_t n = toCount(a.num);
    // Bounded before the cast to int. Whether a table is open in that area is left to the
    // WorkAreas call that follows.
    if (n < 0 || n > 32767) return f.fail(invalidArgument());
    area = static_cast<int>(n);
    return true;
  }
  WorkAreas* w = f.ctx->areas;
  // Without work areas an alias cannot be found, so it takes the same path as an unknown one.
  area = w ? w->areaOf(text::trimRight(text::trimLeft(a.str))) : 0;
  if (area == 0) {
    // A quiet miss is marked with -1, because 0 already means the current area. SELECT() and
    // USED() test for it.
    area = -1;
    if (quietMiss) return true;
    return f.fail(aliasNotFound(text::trimRight(text::trimLeft(a.str))));
  }
  return true;
}

// ---------------------------------------------------------------- string functions

bool fnAlltrim(CallNode& c, Frame&, Slot& out) {
  // Trimming merely narrows the view of the argument, so nothing is copied and no text budget is
  // spent.
  out = Slot::character(text::trimRight(text::trimLeft(c.str(0))));
  return true;
}
bool fnLtrim(CallNode& c, Frame&, Slot& out) {
  out = Slot::character(text::trimLeft(c.str(0)));
  return true;
}
bool fnRtrim(CallNode& c, Frame&, Slot& out) {
  out = Slot::character(text::trimRight(c.str(0)));
  return true;
}
bool fnUpper(CallNode& c, Frame& f, Slot& out) {
  text::upper(c.str(0), c.buf);
  return textOut(f, c, out);
}
bool fnLower(CallNode& c, Frame& f, Slot& out) {
  text::lower(c.str(0), c.buf);
  return textOut(f, c, out);
}
// Makes a letter upper case at the start and after a blank, and lower case elsewhere. Other
// separators do not start a word: "o'neil smith-jones" becomes "O'neil Smith-jones".
bool fnProper(CallNode& c, Frame& f, Slot& out) {
  std::string_view s = c.str(0);
  c.buf.clear();
  bool start = true;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t from = pos;
    char32_t cp = text::next(s, pos);
    // A step of a single byte at 0x80 or above is a stray byte and not a whole multi-byte
    // character. It is copied as it is, since append() would write it as a character of its own.
    if (pos - from == 1 && static_cast<unsigned char>(s[from]) >= 0x80) {
      c.buf.push_back(s[from]);
      start = false;
      continue;
    }
    text::append(c.buf, start ? text::toUpper(cp) : text::toLower(cp));
    start = cp == ' ';
  }
  return textOut(f, c, out);
}
bool fnLeft(CallNode& c, Frame&, Slot& out) {
  std::int64_t n = toCount(c.num(1, 0));
  // Zero and negative counts are handled before the call, where a negative one would turn into a
  // huge unsigned length.
  out = Slot::character(n <= 0 ? std::string_view() : text::substr(c.str(0), 0, n));
  return true;
}
bool fnRight(CallNode& c, Frame&, Slot& out) {
  std::int64_t n = toCount(c.num(1, 0));
  std::string_view s = c.str(0);
  std::size_t len = text::length(s);
  if (n <= 0) {
    out = Slot::character({});
  } else if (static_cast<std::size_t>(n) >= len) {
    out = Slot::character(s);
  } else {
    // With five characters and n = 2 this starts at character 3. The count len is more than
    // remains, so the text runs to its end.
    out = Slot::character(text::substr(s, len - static_cast<std::size_t>(n), len));
  }
  return true;
}
bool fnSubstr(CallNode& c, Frame&, Slot& out) {
  std::int64_t start = toCount(c.num(1, 1));
  // Without a length the count is larger than a text can be, which takes everything from start on.
  std::int64_t n = c.count() > 2 ? toCount(c.num(2, 0)) : 1000000000000000LL;
  // A start below 1 gives an empty text and is not moved up to 1: SUBSTR("abc", 0, 2) is "". The
  // test also keeps start - 1 from wrapping around.
  if (start < 1 || n <= 0) {
    out = Slot::character({});
    return true;
  }
  out = Slot::character(text::substr(c.str(0), static_cast<std::size_t>(start - 1),
                                     static_cast<std::size_t>(n)));
  return true;
}
bool fnLen(CallNode& c, Frame&, Slot& out) {
  const Slot& a = c.arg(0);
  // Binary data is counted in bytes, text in characters, so text with multi-byte characters has a
  // length below its byte size.
  std::size_t n = a.type == ValueType::Binary ? a.str.size() : text::length(a.str);
  out = Slot::number(static_cast<double>(n), 0);
  return true;
}

// AT()/ATC(): the character position of the n-th occurrence, 0 when none.
bool atCommon(CallNode& c, Frame& f, Slot& out, bool fold) {
  std::string_view needle = c.str(0);
  std::string_view hay = c.str(1);
  std::int64_t nth = c.count() > 2 ? toCount(c.num(2, 1)) : 1;
  if (nth < 1) return f.fail(invalidArgument());
  if (fold) {
    text::fold(needle, c.buf);
    text::fold(hay, c.buf2);
    // From here on both views refer to the folded copies, so the position found is counted in the
    // folded text.
    needle = c.buf;
    hay = c.buf2;
  }
  out = Slot::number(0, 0);
  // An empty search text is never found. The result 0 set above stands.
  if (needle.empty()) return true;
  std::size_t pos = 0;
  for (std::int64_t i = 0;; ++i) {
    pos = text::find(hay, needle, pos);
    if (pos == std::string_view::npos) return true;
    if (i + 1 == nth) break;
    // Moves on by one character and not by the length of the match, so overlapping occurrences
    // count: AT("aa", "aaaa", 2) finds the second at byte 1 and returns 2.
    text::next(hay, pos);
  }
  // pos is a byte offset; counting the characters before it and adding 1 gives the position the
  // language uses.
  out = Slot::number(static_cast<double>(text::length(hay.substr(0, pos)) + 1), 0);
  return true;
}
bool fnAt(CallNode& c, Frame& f, Slot& out) { return atCommon(c, f, out, false); }
bool fnAtc(CallNode& c, Frame& f, Slot& out) { return atCommon(c, f, out, true); }
bool fnRat(CallNode& c, Frame& f, Slot& out) {
  std::string_view needle = c.str(0);
  std::string_view hay = c.str(1);
  std::int64_t nth = c.count() > 2 ? toCount(c.num(2, 1)) : 1;
  if (nth < 1) return f.fail(invalidArgument());
  out = Slot::number(0, 0);
  if (needle.empty()) return true;
  // Two forward passes: count, then walk to the n-th from the right.
  std::int64_t total = 0;
  // Steps by one character like atCommon(), so both passes see overlapping matches too. For
  // RAT("a", "banana") total is 3 and want is 2; the walk stops at the third match, byte 5, and
  // returns 6.
  for (std::size_t pos = 0; (pos = text::find(hay, needle, pos)) != std::string_view::npos;) {
    ++total;
    text::next(hay, pos);
  }
  if (total < nth) return true;
  std::int64_t want = total - nth;
  std::size_t pos = 0;
  for (std::int64_t i = 0;; ++i) {
    pos = text::find(hay, needle, pos);
    // Ends the loop without a test for npos, because total >= nth guarantees that match number
    // want exists.
    if (i == want) break;
    text::next(hay, pos);
  }
  out = Slot::number(static_cast<double>(text::length(hay.substr(0, pos)) + 1), 0);
  return true;
}
bool fnOccurs(CallNode& c, Frame&, Slot& out) {
  std::string_view needle = c.str(0);
  std::string_view hay = c.str(1);
  double n = 0;
  if (!needle.empty()) {
    for (std::size_t pos = 0; (pos = text::find(hay, needle, pos)) != std::string_view::npos;) {
      ++n;
      // Skips the whole match, so occurrences do not overlap here: OCCURS("aa", "aaaa") is 2,
      // although RAT() counts three starting points.
      pos += needle.size();
    }
  }
  out = Slot::number(n, 0);
  return true;
}
// Replaces howMany occurrences beginning with number first. Matches are found in hay, but the
// pieces are copied from s, so the letter case of the kept text survives a folded search.
bool fnStrtran(CallNode& c, Frame& f, Slot& out) {
  std::string_view s = c.str(0);
  std::string_view search = c.str(1);
  std::string_view repl = c.count() > 2 ? c.str(2) : std::string_view();
  std::int64_t first = c.count() > 3 ? toCount(c.num(3, 1)) : 1;
  // -1 stands for no limit, 0 for no replacement.
  std::int64_t howMany = c.count() > 4 ? toCount(c.num(4, -1)) : -1;
  // Bit 0 of the sixth argument turns on the search that ignores case.
  bool fold = c.count() > 5 && (toCount(c.num(5, 0)) & 1) != 0;
  if (first < 1) first = 1;
  // An empty search text would match without moving forward, so it is turned away together with a
  // count of 0, and the subject is returned as it is.
  if (search.empty() || howMany == 0) {
    out = Slot::character(s);
    return true;
  }
  std::string_view hay = s;
  std::string_view needle = search;
  if (fold) {
    // Offsets found in the folded copy are applied to s below, which requires fold() to keep byte
    // positions.
    text::fold(s, c.buf2);
    text::fold(search, c.buf3);
    hay = c.buf2;
    needle = c.buf3;
  }
  c.buf.clear();
  // at is the first byte of s not yet copied. STRTRAN("a-b-c", "-", "+", 2, 1) skips the match at
  // 1, copies "a-b" up to the match at 3, adds "+", sets at to 4 and finally appends "c": "a-b+c".
  std::size_t at = 0;
  std::int64_t seen = 0;
  std::int64_t done = 0;
  for (std::size_t pos = 0; (pos = text::find(hay, needle, pos)) != std::string_view::npos;) {
    ++seen;
    if (seen < first) {
      pos += needle.size();
      continue;
    }
    c.buf.append(s.substr(at, pos - at));
    c.buf.append(repl);
    // Tested inside the loop so that a long replacement stops growing soon after it passes a
    // limit. The budget is compared here and spent once, in textOut().
    if (c.buf.size() > kMaxString) return f.fail(stringTooLong());
    if (c.buf.size() > f.textBudget) return f.fail(outOfMemory());
    pos += needle.size();
    at = pos;
    // With a negative howMany the counter is not touched and the loop runs to the last match.
    if (howMany > 0 && ++done >= howMany) break;
  }
  c.buf.append(s.substr(at));
  return textOut(f, c, out);
}
// Replaces n characters from start by the fourth argument. STUFF("abcdef", 3, 2, "XY") has from =
// 2 and to = 4 and gives "abXYef"; with n = 0 it inserts. A start below 1 counts as 1 and a
// negative n as 0.
bool fnStuff(CallNode& c, Frame& f, Slot& out) {
  std::string_view s = c.str(0);
  std::int64_t start = std::max<std::int64_t>(toCount(c.num(1, 1)), 1);
  std::int64_t n = std::max<std::int64_t>(toCount(c.num(2, 0)), 0);
  std::size_t from = text::offsetOf(s, static_cast<std::size_t>(start - 1));
  // Measured from the cut, since n counts characters and from is a byte offset.
  std::size_t to = from + text::offsetOf(s.substr(from), static_cast<std::size_t>(n));
  if (s.size() + c.str(3).size() > kMaxString) return f.fail(stringTooLong());
  c.buf.assign(s.substr(0, from));
  c.buf.append(c.str(3));
  c.buf.append(s.substr(to));
  return textOut(f, c, out);
}
// Maps characters by position. CHRTRAN("cab", "abc", "xy") drops c, whose position 2 has no
// partner in "xy", and turns a and b into x and y: "xy".
bool fnChrtran(CallNode& c, Frame& f, Slot& out) {
  std::string_view s = c.str(0);
  std::string_view from = c.str(1);
  std::string_view to = c.str(2);
  c.buf.clear();
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t cp = text::next(s, pos);
    // Position of cp in `from`, then the character at that position in `to`.
    std::size_t index = 0;
    bool hit = false;
    // The increment does not run on the break, so index stays on the hit. Where a character occurs
    // twice in from, its first position decides.
    for (std::size_t fp = 0; fp < from.size(); ++index) {
      if (text::next(from, fp) == cp) {
        hit = true;
        break;
      }
    }
    if (!hit) {
      c.buf.append(s.substr(start, pos - start));
      continue;
    }
    std::string_view rep = text::substr(to, index, 1);
    c.buf.append(rep);
    // A replacement can take more bytes than the character it replaces, so the result can outgrow
    // the subject.
    if (c.buf.size() > kMaxString) return f.fail(stringTooLong());
  }
  return textOut(f, c, out);
}
// A count of zero or less, or an empty text, gives an empty result.
bool fnReplicate(CallNode& c, Frame& f, Slot& out) {
  std::string_view s = c.str(0);
  std::int64_t n = toCount(c.num(1, 0));
  c.buf.clear();
  if (n > 0 && !s.empty()) {
    // Multiplied as doubles, because n can be 1e15 and the product of integers might overflow.
    // Once this test has passed, the product fits a size_t.
    if (static_cast<double>(s.size()) * static_cast<double>(n) > kMaxString) {
      return f.fail(stringTooLong());
    }
    // Paid before the memory is reserved, so a call beyond the budget fails without building
    // anything.
    if (!f.spend(s.size() * static_cast<std::size_t>(n))) return false;
    c.buf.reserve(s.size() * static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) c.buf.append(s);
  }
  return textOutPaid(f, c, out);
}
bool fnSpace(CallNode& c, Frame& f, Slot& out) {
  std::int64_t n = toCount(c.num(0, 0));
  if (n > static_cast<std::int64_t>(kMaxString)) return f.fail(stringTooLong());
  // The upper bound was tested above, and a negative count becomes 0 before it turns unsigned.
  std::size_t size = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
  if (!f.spend(size)) return false;
  c.buf.assign(size, ' ');
  return textOutPaid(f, c, out);
}

// PADL/PADR/PADC: 0 = left, 1 = right, 2 = centre.
bool padCommon(CallNode& c, Frame& f, Slot& out, int where) {
  std::int64_t n = toCount(c.num(1, 0));
  if (n > static_cast<std::int64_t>(kMaxString)) return f.fail(stringTooLong());
  // Just the first character of the fill text is used; an empty one falls back to a blank.
  std::string_view fill = c.count() > 2 ? text::substr(c.str(2), 0, 1) : std::string_view(" ");
  if (fill.empty()) fill = " ";
  std::string_view s;
  if (c.arg(0).type == ValueType::Character) {
    s = c.arg(0).str;
  } else {
    // Values that are not text are padded in their display form. It goes to buf2, since buf
    // receives the result while s is still being read.
    slotToText(c.arg(0), *f.env, c.buf2);
    s = c.buf2;
  }
  c.buf.clear();
  if (n <= 0) return textOut(f, c, out);
  std::size_t len = text::length(s);
  std::size_t width = static_cast<std::size_t>(n);
  if (len >= width) {
    // Text that is too long loses its right end for all three functions: PADL("abcdef", 3) is
    // "abc".
    c.buf.assign(text::substr(s, 0, width));
    return textOut(f, c, out);
  }
  std::size_t pad = width - len;
  if (pad * fill.size() + s.size() > kMaxString) return f.fail(stringTooLong());
  // Counts bytes, with a fill character of several bytes counted in full.
  if (!f.spend(pad * fill.size() + s.size())) return false;
  // In PADC() an odd blank goes to the right: "abc" padded to 6 has pad = 3, one on the left and
  // two on the right.
  std::size_t left = where == 0 ? pad : (where == 1 ? 0 : pad / 2);
  for (std::size_t i = 0; i < left; ++i) c.buf.append(fill);
  c.buf.append(s);
  for (std::size_t i = left; i < pad; ++i) c.buf.append(fill);
  return textOutPaid(f, c, out);
}
bool fnPadl(CallNode& c, Frame& f, Slot& out) { return padCommon(c, f, out, 0); }
bool fnPadr(CallNode& c, Frame& f, Slot& out) { return padCommon(c, f, out, 1); }
bool fnPadc(CallNode& c, Frame& f, Slot& out) { return padCommon(c, f, out, 2); }

bool fnChr(CallNode& c, Frame& f, Slot& out) {
  std::int64_t n = toCount(c.num(0, 0));
  if (n < 0 || n > 255) return f.fail(invalidArgument());
  c.buf.clear();
  // The number is appended as a character code, so what fnAsc() reads back with text::next() is a
  // character and not a byte.
  text::append(c.buf, static_cast<char32_t>(n));
  return textOut(f, c, out);
}
bool fnAsc(CallNode& c, Frame&, Slot& out) {
  std::string_view s = c.str(0);
  std::size_t pos = 0;
  // An empty text gives 0, which is also the code of CHR(0).
  out = Slot::number(s.empty() ? 0 : static_cast<double>(text::next(s, pos)), 0);
  return true;
}
// The test is a template argument, so each use becomes a plain function of type Impl that the
// table can hold. An empty text gives .F..
template <bool (*Test)(char32_t)>
bool firstCharIs(CallNode& c, Frame&, Slot& out) {
  std::string_view s = c.str(0);
  std::size_t pos = 0;
  out = Slot::logical(!s.empty() && Test(text::next(s, pos)));
  return true;
}
bool isDigitCp(char32_t c) { return c >= '0' && c <= '9'; }

// Matches greedily with a single fallback point, the last * seen. On a mismatch that * takes one
// more character and matching resumes after it. Earlier ones need no retry.
bool fnLike(CallNode& c, Frame& f, Slot& out) {
  // * matches any run of characters, ? any one; trailing blanks of both sides
  // are ignored.
  std::string_view p = text::trimRight(c.str(0));
  std::string_view s = text::trimRight(c.str(1));
  std::size_t pi = 0;
  std::size_t si = 0;
  // starP is the pattern position after the last *, or npos before the first; starS is where the
  // text that follows this * is currently tried.
  std::size_t starP = std::string_view::npos;
  std::size_t starS = 0;
  std::uint64_t budget = 50000000;  // steps; a plain match of the longest text takes far fewer
  while (si < s.size()) {
    // Going back after a * repeats comparisons, so long texts and patterns can multiply. The step
    // count puts an end to that with an error.
    if (--budget == 0) return f.fail(tooComplex());
    if (pi < p.size() && p[pi] == '*') {
      starP = ++pi;
      starS = si;
      continue;
    }
    if (pi < p.size()) {
      std::size_t pn = pi;
      std::size_t sn = si;
      char32_t pc = text::next(p, pn);
      char32_t sc = text::next(s, sn);
      // The pattern and the text advance by whole characters, so ? stands for one character even
      // if it takes several bytes.
      if (pc == '?' || pc == sc) {
        pi = pn;
        si = sn;
        continue;
      }
    }
    if (starP == std::string_view::npos) {
      out = Slot::logical(false);
      return true;
    }
    // LIKE("a*c", "abcc") comes here at b, then again after the first c used up the pattern too
    // early. The third try starts at the last c and matches.
    pi = starP;
    text::next(s, starS);
    si = starS;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up; it matches if nothing but * was left of the pattern.
  out = Slot::logical(pi == p.size());
  return true;
}

// With an empty set of delimiters nothing matches, so forEachWord() sees the whole text as one
// word.
bool isDelimiter(char32_t cp, std::string_view delims) {
  for (std::size_t pos = 0; pos < delims.size();) {
    if (text::next(delims, pos) == cp) return true;
  }
  return false;
}
// Calls visit(word) for each word; stops when it returns false.
template <typename Visit>
void forEachWord(std::string_view s, std::string_view delims, Visit visit) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    std::size_t after = pos;
    char32_t cp = text::next(s, after);
    // Delimiters are skipped one at a time before a word begins, so a run of them yields no empty
    // words: "a,,b" split at "," has two.
    if (isDelimiter(cp, delims)) {
      pos = after;
      continue;
    }
    pos = start;
    std::size_t end = pos;
    while (end < s.size()) {
      std::size_t nxt = end;
      if (isDelimiter(text::next(s, nxt), delims)) break;
      end = nxt;
    }
    if (!visit(s.substr(start, end - start))) return;
    // Stays on the delimiter that ended the word; the next round skips it.
    pos = end;
  }
}
constexpr std::string_view kWordDelims = " \t\r\n";
bool fnGetwordcount(CallNode& c, Frame&, Slot& out) {
  std::string_view delims = c.count() > 1 ? c.str(1) : kWordDelims;
  double n = 0;
  forEachWord(c.str(0), delims, [&](std::string_view) {
    ++n;
    return true;
  });
  out = Slot::number(n, 0);
  return true;
}
bool fnGetwordnum(CallNode& c, Frame&, Slot& out) {
  std::string_view delims = c.count() > 2 ? c.str(2) : kWordDelims;
  std::int64_t want = toCount(c.num(1, 0));
  std::int64_t i = 0;
  // Stands when the number is below 1 or beyond the last word: GETWORDNUM("a b", 3) is "".
  out = Slot::character({});
  forEachWord(c.str(0), delims, [&](std::string_view w) {
    // Words are counted from 1. Returning false ends the walk as soon as the wanted one is found.
    if (++i == want) {
      out = Slot::character(w);
      return false;
    }
    return true;
  });
  return true;
}

// ---------------------------------------------------------------- conversion

bool fnStr(CallNode& c, Frame& f, Slot& out) {
  // Ten characters and no decimals are the defaults. strWidth() gives the same 10 for STR(x), so
  // the two must change together.
  std::int64_t width = c.count() > 1 ? toCount(c.num(1, 10)) : 10;
  std::int64_t dec = c.count() > 2 ? toCount(c.num(2, 0)) : 0;
  // Bounds both numbers before they are narrowed to int.
  if (width < 1 || width > 1024 || dec < 0 || dec > 18) return f.fail(invalidArgument());
  c.buf = formatNumber(c.num(0, 0), static_cast<int>(width), static_cast<int>(dec), *f.env);
  return textOut(f, c, out);
}
// Reads the number at the start of the text and ignores what follows. The accepted characters are
// gathered in buf, with a plain '.' as the point, and converted in one go.
bool fnVal(CallNode& c, Frame& f, Slot& out) {
  std::string_view s = text::trimLeft(c.str(0));
  c.buf.clear();
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) c.buf.push_back(s[i++]);
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    c.buf.push_back(s[i++]);
    digits = true;
  }
  // Takes the point of the environment as well as '.'. With a comma as the point, "12,5kg" is
  // gathered as "12.5".
  if (i < s.size() && (s[i] == f.env->point || s[i] == '.')) {
    c.buf.push_back('.');
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      c.buf.push_back(s[i++]);
      digits = true;
    }
  }
  if (digits && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // The exponent counts only if a digit follows it: "2e3" is 2000, while "5e" and "5em" stay 5.
    if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      c.buf.append(s.substr(i, j - i));
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') c.buf.push_back(s[j++]);
    }
  }
  // A lone sign or point has no digits and gives 0.
  double v = digits ? text::parseNumber(c.buf) : 0;
  if (!std::isfinite(v)) return f.fail(numericOverflow());
  out = Slot::number(v, f.env->decimals);
  return true;
}

// The picture of TRANSFORM() for text: ! makes a letter upper case, other
// picture letters copy a character, anything else is copied itself.
void pictureText(std::string_view s, std::string_view picture, std::string& out) {
  // Picture "!X-99" turns "ab12" into "Ab-12": the hyphen is copied without using up a character.
  // Text longer than the picture is cut off, shorter text is filled with blanks.
  out.clear();
  std::size_t pos = 0;
  for (char p : picture) {
    bool slot = p == '!' || p == 'X' || p == 'x' || p == '9' || p == 'A' || p == 'a' ||
                p == 'N' || p == 'n' || p == '#' || p == 'Y' || p == 'L';
    if (!slot) {
      out.push_back(p);
      continue;
    }
    if (pos >= s.size()) {
      out.push_back(' ');
      continue;
    }
    char32_t cp = text::next(s, pos);
    text::append(out, p == '!' ? text::toUpper(cp) : cp);
  }
}

// The @L function code: the blank digit positions (and the separators between
// them) left of the number show zeros, a minus sign moves to the front.
// `shown` is formatMask()'s text of `mask`, one character per mask character.
void fillLeadingZeros(std::string_view mask, const Environment& env, std::string& shown) {
  // Positions in shown are looked up in mask, so the lengths must agree. A text with '*' is left
  // as it is.
  if (shown.size() != mask.size() || shown.find('*') != std::string::npos) return;
  std::size_t minus = shown.find('-');
  // Blanked so that the loop below can run across the sign; it is put back at the end.
  if (minus != std::string::npos) shown[minus] = ' ';
  std::size_t first = std::string::npos;
  // Ends at the first character of the number. Mask "99,999" turns "   -42" first into "00,042";
  // the sign then replaces the first filled position: "-0,042".
  for (std::size_t i = 0; i < shown.size() && shown[i] == ' '; ++i) {
    char m = mask[i];
    if (m == '9' || m == '#') {
      shown[i] = '0';
    } else if (m == ',') {
      shown[i] = env.separator;
    } else {
      // Other mask characters keep their blank and do not become the place for the sign.
      continue;
    }
    if (first == std::string::npos) first = i;
  }
  // If nothing was filled, the sign returns to where it stood.
  if (minus != std::string::npos) shown[first == std::string::npos ? minus : first] = '-';
}

bool fnTransform(CallNode& c, Frame& f, Slot& out) {
  const Slot& v = c.arg(0);
  if (v.isNull()) {
    c.buf = ".NULL.";
    return textOut(f, c, out);
  }
  // A null picture is treated like an omitted one.
  std::string_view mask = c.count() > 1 && !c.arg(1).isNull() ? c.str(1) : std::string_view();
  // "@!" and other function codes up to a blank, then the picture.
  bool upper = false;
  bool blankZero = false;
  bool leadingZeros = false;
  if (!mask.empty() && mask[0] == '@') {
    std::size_t end = mask.find(' ');
    // Leaves out the '@' and the blank: for "@L 999" end is 2, codes is "L" and the mask that
    // remains is "999". Without a blank there are codes and no picture.
    std::string_view codes = mask.substr(1, end == std::string_view::npos ? mask.npos : end - 1);
    // Takes an upper-case letter and looks for either case; '!' has no case and is searched for
    // directly.
    auto has = [&](char code) {
      return codes.find(code) != std::string_view::npos ||
             codes.find(static_cast<char>(code - 'A' + 'a')) != std::string_view::npos;
    };
    upper = codes.find('!') != std::string_view::npos;
    blankZero = has('Z');
    leadingZeros = has('L');
    mask = end == std::string_view::npos ? std::string_view() : mask.substr(end + 1);
  }
  if (v.type == ValueType::Numeric && !mask.empty()) {
    c.buf = formatMask(v.num, mask, *f.env);
    // Z wins over L, so a zero shows as blanks although leading zeros were asked for. The width of
    // the picture is kept.
    if (blankZero && v.num == 0) {
      std::fill(c.buf.begin(), c.buf.end(), ' ');
    } else if (leadingZeros) {
      fillLeadingZeros(mask, *f.env, c.buf);
    }
    return textOut(f, c, out);
  }
  if (v.type == ValueType::Character && !mask.empty()) {
    pictureText(v.str, mask, c.buf);
  } else {
    slotToText(v, *f.env, c.buf);
    // Without a picture Z still applies: the number's display text is blanked to its own length.
    if (v.type == ValueType::Numeric && blankZero && v.num == 0) {
      std::fill(c.buf.begin(), c.buf.end(), ' ');
    }
  }
  if (upper) {
    text::upper(c.buf, c.buf2);
    // textOut() hands out buf, so the upper-case text is swapped into it.
    c.buf.swap(c.buf2);
  }
  return textOut(f, c, out);
}

// Drops the time of a datetime. For other types it would read a date that was not set, so callers
// rely on the argument letter d, or on a slot filled by parseStrictDate().
Date dateOf(const Slot& s) {
  return s.type == ValueType::DateTime ? Date{s.dt.jdn} : s.date;
}

void dtos(Date d, std::string& out) {
  int y = 0, m = 0, day = 0;
  if (!ymdFromDate(d, y, m, day)) {
    // An empty date keeps the width of 8, as width8() promises for index keys, and sorts before
    // dates written in digits.
    out.assign(8, ' ');
    return;
  }
  char p[8];
  // Fills the year from the right, which gives leading zeros: 987 becomes "0987".
  for (int i = 3; i >= 0; --i, y /= 10) p[i] = static_cast<char>('0' + y % 10);
  p[4] = static_cast<char>('0' + m / 10);
  p[5] = static_cast<char>('0' + m % 10);
  p[6] = static_cast<char>('0' + day / 10);
  p[7] = static_cast<char>('0' + day % 10);
  out.assign(p, 8);
}

bool fnDtoc(CallNode& c, Frame& f, Slot& out) {
  Date d = dateOf(c.arg(0));
  if (c.count() > 1 && toCount(c.num(1, 0)) == 1) {
    dtos(d, c.buf);
  } else {
    c.buf = formatDate(d, *f.env);
  }
  return textOut(f, c, out);
}
bool fnDtos(CallNode& c, Frame& f, Slot& out) {
  dtos(dateOf(c.arg(0)), c.buf);
  return textOut(f, c, out);
}
// The strict forms read alike under every date format: "^2024-03-01 14:30",
// and the "2024-03-01T14:30:00" that TTOC(t, 3) writes.
bool parseStrictText(std::string_view s, Slot& out) {
  s = text::trimLeft(s);
  if (!s.empty() && s[0] == '^') return parseStrictDate(s.substr(1), out);
  bool iso = s.size() > 10 && s[4] == '-' && (s[10] == 'T' || s[10] == 't');
  for (std::size_t i = 0; iso && i < 4; ++i) iso = s[i] >= '0' && s[i] <= '9';
  return iso && parseStrictDate(s, out);
}
bool fnCtod(CallNode& c, Frame& f, Slot& out) {
  Slot strict;
  if (parseStrictText(c.str(0), strict)) {
    out = Slot::ofDate(dateOf(strict));
    return true;
  }
  auto d = parseDate(c.str(0), *f.env);
  out = Slot::ofDate(d ? *d : Date{});
  return true;
}
bool fnCtot(CallNode& c, Frame& f, Slot& out) {
  Slot strict;
  if (parseStrictText(c.str(0), strict)) {
    out = strict.type == ValueType::Date ? Slot::ofDateTime(DateTime{strict.date.jdn, 0}) : strict;
    return true;
  }
  auto t = parseDateTime(c.str(0), *f.env);
  out = Slot::ofDateTime(t ? *t : DateTime{});
  return true;
}
bool fnTtoc(CallNode& c, Frame& f, Slot& out) {
  const Slot& a = c.arg(0);
  DateTime t = a.type == ValueType::Date ? DateTime{a.date.jdn, 0} : a.dt;
  std::int64_t mode = c.count() > 1 ? toCount(c.num(1, 0)) : 0;
  int y = 0, m = 0, d = 0;
  bool have = ymdFromDate(Date{t.jdn}, y, m, d);
  int secs = shownSeconds(t);
  int hh = secs / 3600, mi = secs / 60 % 60, ss = secs % 60;
  char b[32];
  if (mode == 1) {
    if (!have) {
      c.buf.assign(14, ' ');
    } else {
      std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", y, m, d, hh, mi, ss);
      c.buf = b;
    }
  } else if (mode == 3) {
    if (!have) {
      c.buf.clear();
    } else {
      std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, hh, mi, ss);
      c.buf = b;
    }
  } else if (mode == 2) {
    std::string full = formatDateTime(t, *f.env);
    std::string date = formatDate(Date{t.jdn}, *f.env);
    std::string_view rest(full);
    if (rest.size() >= date.size() && rest.substr(0, date.size()) == date) {
      rest.remove_prefix(date.size());
    }
    c.buf = text::trimLeft(rest);
  } else {
    c.buf = formatDateTime(t, *f.env);
  }
  return textOut(f, c, out);
}
bool fnDtot(CallNode& c, Frame&, Slot& out) {
  out = Slot::ofDateTime(DateTime{c.arg(0).date.jdn, 0});
  return true;
}
bool fnTtod(CallNode& c, Frame&, Slot& out) {
  out = Slot::ofDate(dateOf(c.arg(0)));
  return true;
}
bool fnNtom(CallNode& c, Frame& f, Slot& out) {
  double v = text::roundDecimal(c.num(0, 0), 4);
  if (!(std::fabs(v) <= text::kCurrencyLimit)) return f.fail(numericOverflow());
  out = Slot::number(v, 4, NumericKind::Currency);
  return true;
}
bool fnMton(CallNode& c, Frame&, Slot& out) {
  out = Slot::number(c.num(0, 0), 4, NumericKind::Float);
  return true;
}

bool fnEvaluate(CallNode& c, Frame& f, Slot& out) {
  // A local slot, so that out is not touched when the nested evaluation fails.
  Slot r;
  if (!evaluateNested(f, c.str(0), c.cached, c.cachedText, r)) return false;
  // The nested program's text buffers live on, but copy text into the call's
  // own buffer so that the slot does not depend on them.
  if (r.type == ValueType::Character || r.type == ValueType::Binary) {
    c.buf.assign(r.str);
    r.str = c.buf;
  }
  out = r;
  return true;
}

// ---------------------------------------------------------------- memo lines

// The lines of `s` at `width` characters (SET MEMOWIDTH), as MLINE() and
// MEMLINES() count them: a hard line break ends a line; a longer line breaks
// after its last blank within the width, or at the width when it has none.
// Calls `visit(start, end)` with byte offsets; false from it stops.
template <typename Visit>
void forEachMemoLine(std::string_view s, std::size_t width, Visit visit) {
  if (width < 1) width = 1;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t hard = s.find_first_of("\r\n", pos);
    std::size_t lineEnd = hard == std::string_view::npos ? s.size() : hard;
    // Wrap the hard line [pos, lineEnd).
    while (true) {
      std::string_view rest = s.substr(pos, lineEnd - pos);
      if (text::length(rest) <= width) {
        if (!visit(pos, lineEnd)) return;
        break;
      }
      std::size_t cut = text::offsetOf(rest, width);  // bytes of `width` characters
      std::size_t brk = std::string_view::npos;
      if (rest[cut] == ' ') {
        brk = cut;
      } else {
        std::size_t b = rest.rfind(' ', cut);
        if (b != std::string_view::npos && b > 0) brk = b;
      }
      std::size_t end = brk == std::string_view::npos ? cut : brk;
      std::size_t trimmed = end;
      while (trimmed > 0 && rest[trimmed - 1] == ' ') --trimmed;
      if (!visit(pos, pos + (trimmed == 0 ? end : trimmed))) return;
      pos += end;
      while (pos < lineEnd && s[pos] == ' ') ++pos;
      if (pos >= lineEnd) break;
    }
    if (hard == std::string_view::npos) return;
    pos = hard + 1;
    if (s[hard] == '\r' && pos < s.size() && s[pos] == '\n') ++pos;
    if (pos >= s.size()) {
      if (!visit(pos, pos)) return;  // a break at the very end opens an empty line
    }
  }
}

std::size_t memoWidthOf(const Frame& f) {
  return static_cast<std::size_t>(std::clamp(f.env->memoWidth, 8, 8192));
}

bool fnMline(CallNode& c, Frame& f, Slot& out) {
  std::string_view s = c.str(0);
  std::int64_t want = c.count() > 1 ? toCount(c.num(1, 1)) : 1;
  std::size_t offset = c.count() > 2 ? static_cast<std::size_t>(std::max<std::int64_t>(0, toCount(c.num(2, 0)))) : 0;
  if (offset > 0) s = text::substr(s, offset, s.size());
  std::int64_t n = 0;
  c.buf.clear();
  forEachMemoLine(s, memoWidthOf(f), [&](std::size_t a, std::size_t b) {
    if (++n == want) {
      c.buf.assign(s.substr(a, b - a));
      return false;
    }
    return true;
  });
  return textOut(f, c, out);
}
bool fnMemlines(CallNode& c, Frame& f, Slot& out) {
  double n = 0;
  forEachMemoLine(c.str(0), memoWidthOf(f), [&](std::size_t, std::size_t) {
    ++n;
    return true;
  });
  out = Slot::number(n, 0);
  return true;
}
bool atLineCommon(CallNode& c, Frame& f, Slot& out, bool fold) {
  std::string_view needle = c.str(0);
  std::string_view hay = c.str(1);
  out = Slot::number(0, 0);
  if (needle.empty()) return true;
  std::size_t at;
  if (fold) {
    std::string hayUp, needleUp;
    text::upper(hay, hayUp);
    text::upper(needle, needleUp);
    at = hayUp.size() == hay.size() ? hayUp.find(needleUp) : text::find(hay, needle);
  } else {
    at = text::find(hay, needle);
  }
  if (at == std::string_view::npos) return true;
  double n = 0;
  double line = 0;
  forEachMemoLine(hay, memoWidthOf(f), [&](std::size_t, std::size_t b) {
    ++n;
    if (at < b || b == hay.size()) {
      line = n;
      return false;
    }
    return true;
  });
  out = Slot::number(line == 0 ? n : line, 0);
  return true;
}
bool fnAtline(CallNode& c, Frame& f, Slot& out) { return atLineCommon(c, f, out, false); }
bool fnAtcline(CallNode& c, Frame& f, Slot& out) { return atLineCommon(c, f, out, true); }

// STREXTRACT(text, begin, end [, occurrence [, flags]]): what stands between
// the n-th `begin` and the `end` after it. Flags: 1 case-insensitive, 2 the
// end need not be there (the rest of the text), 4 the delimiters included.
bool fnStrextract(CallNode& c, Frame& f, Slot& out) {
  std::string_view s = c.str(0);
  std::string_view begin = c.str(1);
  std::string_view end = c.count() > 2 ? c.str(2) : std::string_view();
  std::int64_t nth = c.count() > 3 ? toCount(c.num(3, 1)) : 1;
  std::int64_t flags = c.count() > 4 ? toCount(c.num(4, 0)) : 0;
  if (nth < 1) return f.fail(invalidArgument());
  std::string sUp, bUp, eUp;
  std::string_view hay = s, b = begin, e = end;
  if (flags & 1) {
    text::upper(s, sUp);
    text::upper(begin, bUp);
    text::upper(end, eUp);
    if (sUp.size() == s.size()) {
      hay = sUp;
      b = bUp;
      e = eUp;
    }
  }
  c.buf.clear();
  std::size_t from = 0;
  std::size_t start = 0;
  if (!b.empty()) {
    for (std::int64_t i = 0; i < nth; ++i) {
      std::size_t at = hay.find(b, from);
      if (at == std::string_view::npos) return textOut(f, c, out);
      start = at;
      from = at + b.size();
    }
  }
  std::size_t stop;
  if (e.empty()) {
    stop = s.size();
  } else {
    stop = hay.find(e, from);
    if (stop == std::string_view::npos) {
      if ((flags & 2) == 0) return textOut(f, c, out);
      stop = s.size();
    }
  }
  if (flags & 4) {
    std::size_t last = stop == s.size() ? stop : stop + e.size();
    c.buf.assign(s.substr(b.empty() ? 0 : start, last - (b.empty() ? 0 : start)));
  } else {
    c.buf.assign(s.substr(from, stop - from));
  }
  return textOut(f, c, out);
}

// TEXTMERGE(text): each <<expression>> replaced by its value as text.
bool fnTextmerge(CallNode& c, Frame& f, Slot& out) {
  std::string_view s = c.str(0);
  std::string result;
  std::size_t pos = 0;
  std::string piece;
  while (pos < s.size()) {
    std::size_t open = s.find("<<", pos);
    if (open == std::string_view::npos) break;
    std::size_t close = s.find(">>", open + 2);
    if (close == std::string_view::npos) break;
    result.append(s.substr(pos, open - pos));
    std::shared_ptr<Program> keep;
    std::string keptText;
    Slot v;
    if (!evaluateNested(f, s.substr(open + 2, close - open - 2), keep, keptText, v)) return false;
    slotToText(v, *f.env, piece);
    result.append(piece);
    pos = close + 2;
  }
  result.append(s.substr(pos));
  c.buf = std::move(result);
  return textOut(f, c, out);
}

bool fnGetenv(CallNode& c, Frame& f, Slot& out) {
  std::string name(c.str(0));
  const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
  c.buf.assign(v ? v : "");
  return textOut(f, c, out);
}

bool fnEvl(CallNode& c, Frame& f, Slot& out) {
  Slot test;
  if (!c.kids[0]->eval(f, test)) return false;
  bool empty = false;
  switch (test.type) {
    case ValueType::Null: empty = true; break;
    case ValueType::Character:
      empty = std::all_of(test.str.begin(), test.str.end(),
                          [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; });
      break;
    case ValueType::Binary: empty = test.str.empty(); break;
    case ValueType::Numeric: empty = test.num == 0; break;
    case ValueType::Date: empty = test.date.isEmpty(); break;
    case ValueType::DateTime: empty = test.dt.isEmpty(); break;
    case ValueType::Logical: empty = !test.b; break;
  }
  if (!empty) {
    out = test;
    return true;
  }
  return c.kids[1]->eval(f, out);
}
// ICASE(c1, r1 [, c2, r2 ...] [, otherwise]): the result of the first true
// condition, else the last (odd) argument, else .NULL.
bool fnIcase(CallNode& c, Frame& f, Slot& out) {
  std::size_t n = c.count();
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    Slot cond;
    if (!c.kids[i]->eval(f, cond)) return false;
    if (!cond.isNull() && cond.type != ValueType::Logical) return f.fail(invalidArgument());
    if (!cond.isNull() && cond.b) return c.kids[i + 1]->eval(f, out);
  }
  if (n % 2 == 1) return c.kids[n - 1]->eval(f, out);
  out = Slot::null(ValueType::Logical);
  return true;
}

// ---------------------------------------------------------------- file names

std::string_view fileNameOf(std::string_view p) {
  std::size_t slash = p.find_last_of("/\\");
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}
bool fnJustfname(CallNode& c, Frame& f, Slot& out) {
  c.buf.assign(fileNameOf(c.str(0)));
  return textOut(f, c, out);
}
bool fnJustpath(CallNode& c, Frame& f, Slot& out) {
  std::string_view p = c.str(0);
  std::size_t slash = p.find_last_of("/\\");
  c.buf.assign(slash == std::string_view::npos ? std::string_view() : p.substr(0, slash == 0 ? 1 : slash));
  return textOut(f, c, out);
}
bool fnJuststem(CallNode& c, Frame& f, Slot& out) {
  std::string_view n = fileNameOf(c.str(0));
  std::size_t dot = n.rfind('.');
  c.buf.assign(dot == std::string_view::npos ? n : n.substr(0, dot));
  return textOut(f, c, out);
}
bool fnJustext(CallNode& c, Frame& f, Slot& out) {
  std::string_view n = fileNameOf(c.str(0));
  std::size_t dot = n.rfind('.');
  c.buf.assign(dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1));
  return textOut(f, c, out);
}
bool fnJustdrive(CallNode& c, Frame& f, Slot& out) {
  std::string_view p = c.str(0);
  c.buf.assign(p.size() >= 2 && p[1] == ':' ? p.substr(0, 2) : std::string_view());
  return textOut(f, c, out);
}
bool fnForceext(CallNode& c, Frame& f, Slot& out) {
  std::string_view p = c.str(0);
  std::string_view ext = c.str(1);
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  std::string_view n = fileNameOf(p);
  std::size_t dot = n.rfind('.');
  std::string_view base = dot == std::string_view::npos ? p : p.substr(0, p.size() - n.size() + dot);
  c.buf.assign(base);
  if (!ext.empty()) {
    c.buf.push_back('.');
    c.buf.append(ext);
  }
  return textOut(f, c, out);
}
bool fnDefaultext(CallNode& c, Frame& f, Slot& out) {
  std::string_view p = c.str(0);
  if (fileNameOf(p).find('.') != std::string_view::npos) {
    c.buf.assign(p);
    return textOut(f, c, out);
  }
  return fnForceext(c, f, out);
}
bool fnForcepath(CallNode& c, Frame& f, Slot& out) {
  std::string_view dir = c.str(1);
  c.buf.assign(dir);
  if (!c.buf.empty() && c.buf.back() != '/' && c.buf.back() != '\\') c.buf.push_back(std::filesystem::path::preferred_separator);
  c.buf.append(fileNameOf(c.str(0)));
  return textOut(f, c, out);
}
bool fnAddbs(CallNode& c, Frame& f, Slot& out) {
  std::string_view p = text::trimRight(c.str(0));
  c.buf.assign(p);
  if (!c.buf.empty() && c.buf.back() != '/' && c.buf.back() != '\\') c.buf.push_back(std::filesystem::path::preferred_separator);
  return textOut(f, c, out);
}
bool fnFullpath(CallNode& c, Frame& f, Slot& out) {
  std::filesystem::path p(std::string(c.str(0)));
  if (p.is_relative()) {
    std::error_code ec;
    std::filesystem::path base =
        f.env->defaultDirectory.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(f.env->defaultDirectory);
    p = base / p;
  }
  c.buf = p.lexically_normal().string();
  return textOut(f, c, out);
}

// ---------------------------------------------------------------- soundex

std::string soundexOf(std::string_view s) {
  static const char kCodes[] = "01230120022455012623010202";  // A..Z
  std::string r;
  char last = 0;
  for (char ch : s) {
    char u = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (u < 'A' || u > 'Z') continue;
    char code = kCodes[u - 'A'];
    if (r.empty()) {
      r.push_back(u);
      last = code;
      continue;
    }
    if (code != '0' && code != last) r.push_back(code);
    if (u != 'H' && u != 'W') last = code;
    if (r.size() == 4) break;
  }
  if (r.empty()) return "0000";
  r.resize(4, '0');
  return r;
}
bool fnSoundex(CallNode& c, Frame& f, Slot& out) {
  c.buf = soundexOf(c.str(0));
  return textOut(f, c, out);
}
bool fnDifference(CallNode& c, Frame&, Slot& out) {
  std::string a = soundexOf(c.str(0));
  std::string b = soundexOf(c.str(1));
  double same = 0;
  for (int i = 0; i < 4; ++i) same += a[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(i)] ? 1 : 0;
  out = Slot::number(same, 0);
  return true;
}

// ---------------------------------------------------------------- numeric
// ---------------------------------------------------------------- numeric

bool fnAbs(CallNode& c, Frame&, Slot& out) {
  // Copies the whole slot so that the kind and decimals carry over. The result is computed, so it
  // no longer counts as a blank field.
  out = c.arg(0);
  out.num = std::fabs(out.num);
  out.blank = false;
  return true;
}
bool fnInt(CallNode& c, Frame&, Slot& out) {
  // Cuts toward zero, where FLOOR() goes down: INT(-2.5) is -2 and FLOOR(-2.5) is -3.
  out = Slot::number(std::trunc(c.num(0, 0)), 0, c.arg(0).kind);
  return true;
}
bool fnRound(CallNode& c, Frame& f, Slot& out) {
  // Negative places round to the left of the point: ROUND(1234, -2) is 1200. The result then shows
  // no decimals, hence the max() with 0 below.
  std::int64_t d = std::clamp<std::int64_t>(toCount(c.num(1, 0)), -18, 18);
  double v = c.num(0, 0);
  double r = text::roundDecimal(v, static_cast<int>(d));
  if (!std::isfinite(r)) r = v;  // too fine to round
  out = Slot::number(r, static_cast<int>(std::max<std::int64_t>(d, 0)), c.arg(0).kind);
  return true;
}
bool fnMod(CallNode& c, Frame& f, Slot& out) {
  double a = c.num(0, 0);
  double b = c.num(1, 0);
  if (b == 0) return f.fail(divisionByZero());
  double r = std::fmod(a, b);
  // fmod() takes the sign of a; this moves the result to the sign of b. For MOD(-7, 3) fmod()
  // gives -1, and adding 3 makes it 2. A remainder of 0 is left alone.
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  out = Slot::number(r, std::max(c.arg(0).decimals, c.arg(1).decimals));
  return true;
}
bool fnCeiling(CallNode& c, Frame&, Slot& out) {
  out = Slot::number(std::ceil(c.num(0, 0)), 0);
  return true;
}
bool fnFloor(CallNode& c, Frame&, Slot& out) {
  out = Slot::number(std::floor(c.num(0, 0)), 0);
  return true;
}
bool fnSqrt(CallNode& c, Frame& f, Slot& out) {
  if (c.num(0, 0) < 0) return f.fail(invalidArgument());
  // Shows at least the decimals of the environment, which is why SQRT is marked as varying. EXP,
  // LOG and LOG10 do the same.
  out = Slot::number(std::sqrt(c.num(0, 0)), std::max<int>(c.arg(0).decimals, f.env->decimals));
  return true;
}
bool fnExp(CallNode& c, Frame& f, Slot& out) {
  double r = std::exp(c.num(0, 0));
  if (!std::isfinite(r)) return f.fail(numericOverflow());
  out = Slot::number(r, std::max<int>(c.arg(0).decimals, f.env->decimals));
  return true;
}
bool fnLog(CallNode& c, Frame& f, Slot& out) {
  if (c.num(0, 0) <= 0) return f.fail(invalidArgument());
  out = Slot::number(std::log(c.num(0, 0)), std::max<int>(c.arg(0).decimals, f.env->decimals));
  return true;
}
bool fnLog10(CallNode& c, Frame& f, Slot& out) {
  if (c.num(0, 0) <= 0) return f.fail(invalidArgument());
  out = Slot::number(std::log10(c.num(0, 0)), std::max<int>(c.arg(0).decimals, f.env->decimals));
  return true;
}
bool extreme(CallNode& c, Frame& f, Slot& out, bool wantMax) {
  std::size_t best = 0;
  // Looks for a null in a pass of its own, so one null decides the result before values of
  // different types could make a comparison fail.
  for (std::size_t i = 0; i < c.count(); ++i) {
    if (c.arg(i).isNull()) {
      out = Slot::null(c.arg(0).effectiveType());
      return true;
    }
  }
  for (std::size_t i = 1; i < c.count(); ++i) {
    int r = 0;
    if (!compareSlots(f, c.arg(i), c.arg(best), false, r)) return false;
    // Strict comparison, so the first of several equal arguments is the one returned, with its own
    // decimals and kind.
    if (wantMax ? r > 0 : r < 0) best = i;
  }
  out = c.arg(best);
  return true;
}
bool fnMax(CallNode& c, Frame& f, Slot& out) { return extreme(c, f, out, true); }
bool fnMin(CallNode& c, Frame& f, Slot& out) { return extreme(c, f, out, false); }
bool fnSign(CallNode& c, Frame&, Slot& out) {
  double v = c.num(0, 0);
  out = Slot::number(v > 0 ? 1 : (v < 0 ? -1 : 0), 0);
  return true;
}
bool fnPi(CallNode&, Frame& f, Slot& out) {
  out = Slot::number(3.14159265358979323846, f.env->decimals);
  return true;
}
std::mt19937& randomEngine() {
  // One engine for the whole process, with a fixed seed: until RAND() is given an argument, each
  // run of the program yields the same sequence.
  static std::mt19937 engine(12345);
  return engine;
}
bool fnRand(CallNode& c, Frame&, Slot& out) {
  if (c.count() > 0) {
    double seed = c.num(0, 0);
    // A negative seed takes one from the clock. Other seeds start a repeatable sequence, which
    // later calls of RAND() without an argument continue.
    if (seed < 0) {
      seed = static_cast<double>(
          std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
    }
    randomEngine().seed(static_cast<std::uint32_t>(toCount(seed) & 0xffffffff));
  }
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  out = Slot::number(dist(randomEngine()), 2);
  return true;
}
bool fnBetween(CallNode& c, Frame& f, Slot& out) {
  // A null in one of the three makes the result null, even where the other two would already
  // decide it.
  for (std::size_t i = 0; i < 3; ++i) {
    if (c.arg(i).isNull()) {
      out = Slot::null(ValueType::Logical);
      return true;
    }
  }
  int lo = 0;
  int hi = 0;
  if (!compareSlots(f, c.arg(0), c.arg(1), false, lo)) return false;
  if (!compareSlots(f, c.arg(0), c.arg(2), false, hi)) return false;
  out = Slot::logical(lo >= 0 && hi <= 0);
  return true;
}
bool fnInlist(CallNode& c, Frame& f, Slot& out) {
  if (c.arg(0).isNull()) {
    out = Slot::null(ValueType::Logical);
    return true;
  }
  // A null in the list matters only if nothing matches: INLIST(1, .NULL., 1) is .T., while
  // INLIST(2, .NULL., 1) is .NULL., since the unknown value might have been equal.
  bool sawNull = false;
  for (std::size_t i = 1; i < c.count(); ++i) {
    if (c.arg(i).isNull()) {
      sawNull = true;
      continue;
    }
    int r = 0;
    if (!compareSlots(f, c.arg(0), c.arg(i), false, r)) return false;
    if (r == 0) {
      out = Slot::logical(true);
      return true;
    }
  }
  out = sawNull ? Slot::null(ValueType::Logical) : Slot::logical(false);
  return true;
}

// ---------------------------------------------------------------- date and time

bool fnDate(CallNode& c, Frame& f, Slot& out) {
  if (c.count() == 0) {
    out = Slot::ofDate(today());
    return true;
  }
  // The table can state just a range of 0 to 3 arguments, so one or two are turned away here.
  if (c.count() != 3) return f.fail(invalidArgument());
  std::int64_t y = toCount(c.num(0, 0)), m = toCount(c.num(1, 0)), d = toCount(c.num(2, 0));
  // Makes the casts to int valid. Days that a month lacks, such as 30 February, come back as an
  // empty date and fail at the next test.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return f.fail(invalidDate());
  Date date = dateFromYmd(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  if (date.isEmpty()) return f.fail(invalidDate());
  out = Slot::ofDate(date);
  return true;
}
bool fnTime(CallNode& c, Frame&, Slot& out) {
  DateTime t = now();
  int secs = t.msec / 1000;
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
  c.buf = b;
  out = Slot::character(c.buf);
  return true;
}
bool fnDatetime(CallNode& c, Frame& f, Slot& out) {
  if (c.count() == 0) {
    out = Slot::ofDateTime(now());
    return true;
  }
  if (c.count() < 3) return f.fail(invalidArgument());
  std::int64_t y = toCount(c.num(0, 0)), m = toCount(c.num(1, 0)), d = toCount(c.num(2, 0));
  // Omitted parts of the time read as 0 through the fallback of num().
  std::int64_t hh = toCount(c.num(3, 0)), mi = toCount(c.num(4, 0)), ss = toCount(c.num(5, 0));
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31 || hh < 0 || hh > 23 || mi < 0 ||
      mi > 59 || ss < 0 || ss > 59) {
    return f.fail(invalidDate());
  }
  Date date = dateFromYmd(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
  if (date.isEmpty()) return f.fail(invalidDate());
  // The largest value, for 23:59:59, is 86399000 and fits 32 bits.
  out = Slot::ofDateTime(DateTime{date.jdn, static_cast<std::int32_t>(((hh * 60 + mi) * 60 + ss) * 1000)});
  return true;
}
// An empty date has 0 for its year, month and day.
bool datePart(CallNode& c, Slot& out, int which) {
  int y = 0, m = 0, d = 0;
  if (!ymdFromDate(dateOf(c.arg(0)), y, m, d)) {
    out = Slot::number(0, 0);
    return true;
  }
  out = Slot::number(which == 0 ? y : (which == 1 ? m : d), 0);
  return true;
}
bool fnYear(CallNode& c, Frame&, Slot& out) { return datePart(c, out, 0); }
bool fnMonth(CallNode& c, Frame&, Slot& out) { return datePart(c, out, 1); }
bool fnDay(CallNode& c, Frame&, Slot& out) { return datePart(c, out, 2); }
bool fnDow(CallNode& c, Frame& f, Slot& out) {
  int dow = dayOfWeek(dateOf(c.arg(0)));
  std::int64_t first = c.count() > 1 ? toCount(c.num(1, 1)) : 1;
  if (first == 0) first = 1;
  if (first < 1 || first > 7) return f.fail(invalidArgument());
  // dayOfWeek() counts from Sunday = 1, with 0 for an empty date. For a week starting on Monday,
  // first = 2, a Sunday gives (1 - 2 + 7) % 7 + 1 = 7; adding 7 keeps the remainder from going
  // negative.
  out = Slot::number(dow == 0 ? 0 : ((dow - first + 7) % 7) + 1, 0);
  return true;
}
bool fnCdow(CallNode& c, Frame&, Slot& out) {
  static const char* kDays[] = {"", "Sunday", "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
  // The empty name at index 0 answers for an empty date.
  out = Slot::character(kDays[dayOfWeek(dateOf(c.arg(0)))]);
  return true;
}
bool fnCmonth(CallNode& c, Frame&, Slot& out) {
  static const char* kMonths[] = {"", "January", "February", "March", "April",
                                  "May", "June", "July", "August", "September",
                                  "October", "November", "December"};
  int y = 0, m = 0, d = 0;
  // The return value is not needed: m starts at 0, and index 0 is the empty name. This relies on
  // ymdFromDate() leaving m at 0 for an empty date.
  ymdFromDate(dateOf(c.arg(0)), y, m, d);
  out = Slot::character(kMonths[m]);
  return true;
}
bool fnHour(CallNode& c, Frame&, Slot& out) {
  // msec counts from midnight; an empty datetime is answered with 0 without looking at it.
  out = Slot::number(c.arg(0).dt.isEmpty() ? 0 : c.arg(0).dt.msec / 3600000, 0);
  return true;
}
bool fnMinute(CallNode& c, Frame&, Slot& out) {
  out = Slot::number(c.arg(0).dt.isEmpty() ? 0 : c.arg(0).dt.msec / 60000 % 60, 0);
  return true;
}
bool fnSec(CallNode& c, Frame&, Slot& out) {
  out = Slot::number(c.arg(0).dt.isEmpty() ? 0 : c.arg(0).dt.msec / 1000 % 60, 0);
  return true;
}
bool fnSeconds(CallNode&, Frame&, Slot& out) {
  out = Slot::number(now().msec / 1000.0, 3);
  return true;
}
bool fnGomonth(CallNode& c, Frame&, Slot& out) {
  int y = 0, m = 0, d = 0;
  if (!ymdFromDate(dateOf(c.arg(0)), y, m, d)) {
    out = Slot::ofDate(Date{});
    return true;
  }
  std::int64_t months = toCount(c.num(1, 0));
  // Counts months from year 0, with January as 0, so that year and month split by division. 31
  // January 2024 plus 1 gives 24289, which is year 2024 and month 2.
  std::int64_t total = static_cast<std::int64_t>(y) * 12 + (m - 1) + months;
  std::int64_t ny = total / 12;
  int nm = static_cast<int>(total % 12) + 1;
  if (total < 0 || ny < 1 || ny > 9999) {
    out = Slot::ofDate(Date{});  // beyond the calendar
    return true;
  }
  Date r;
  // Tries shorter days where the target month lacks the original one: 31 January 2024 plus one
  // month fails for 31 and 30 and ends at 29 February. Days below 28 exist in each month and skip
  // the loop.
  for (int day = d; day >= 28; --day) {
    r = dateFromYmd(static_cast<int>(ny), nm, day);
    if (!r.isEmpty()) break;
  }
  if (r.isEmpty()) r = dateFromYmd(static_cast<int>(ny), nm, d);
  out = Slot::ofDate(r);
  return true;
}
bool fnWeek(CallNode& c, Frame& f, Slot& out) {
  Date d = dateOf(c.arg(0));
  int y = 0, m = 0, day = 0;
  if (!ymdFromDate(d, y, m, day)) {
    out = Slot::number(0, 0);
    return true;
  }
  std::int64_t mode = c.count() > 1 ? toCount(c.num(1, 1)) : 1;
  std::int64_t first = c.count() > 2 ? toCount(c.num(2, 1)) : 1;
  // An explicit 0 for the mode or the first day means the default, 1.
  if (mode == 0) mode = 1;
  if (first == 0) first = 1;
  if (mode < 1 || mode > 3 || first < 1 || first > 7) return f.fail(invalidArgument());
  // The first day of week 1 of a year, by the rule chosen.
  auto weekOneStart = [&](int year) {
    Date jan1 = dateFromYmd(year, 1, 1);
    // 1 January 2021 is a Friday, day 6, so with Sunday as first day offset is 5. Mode 1 starts
    // week 1 back on 27 December; modes 2 and 3 move it on to 3 January.
    int offset = (dayOfWeek(jan1) - static_cast<int>(first) + 7) % 7;  // days since week start
    std::int32_t start = jan1.jdn - offset;
    if (mode == 2 && offset > 3) start += 7;   // most of its days in the new year
    if (mode == 3 && offset > 0) start += 7;   // wholly in the new year
    return start;
  };
  std::int32_t start = weekOneStart(y);
  // The date lies before week 1, so it counts in the last week of the year before. In mode 2, 1
  // January 2021 is 369 days after 29 December 2019, the start for 2020, which makes week 53.
  if (d.jdn < start) start = weekOneStart(y - 1 >= 1 ? y - 1 : 1);
  // The last days of December can already belong to week 1 of the next year, as 31 December 2019
  // does in mode 2. Mode 1 counts them on in the old year. The test on y keeps year 10000 out of
  // the calendar functions.
  if (y < 9999 && mode != 1 && d.jdn >= weekOneStart(y + 1)) {
    out = Slot::number(1, 0);
    return true;
  }
  out = Slot::number((d.jdn - start) / 7 + 1, 0);
  return true;
}

// ---------------------------------------------------------------- logic and null

bool fnIif(CallNode& c, Frame& f, Slot& out) {
  Slot cond;
  if (!c.kids[0]->eval(f, cond)) return false;
  // Checked here because a lazy call skips the check in CallNode::eval().
  if (!cond.isNull() && cond.type != ValueType::Logical) return f.fail(invalidArgument());
  // A null condition picks the third argument. The branch not picked is not evaluated, so an error
  // in it stays unseen.
  bool pick = !cond.isNull() && cond.b;
  return c.kids[pick ? 1 : 2]->eval(f, out);
}
bool fnNvl(CallNode& c, Frame&, Slot& out) {
  out = c.arg(0).isNull() ? c.arg(1) : c.arg(0);
  return true;
}
bool fnIsnull(CallNode& c, Frame&, Slot& out) {
  out = Slot::logical(c.arg(0).isNull());
  return true;
}
bool fnEmpty(CallNode& c, Frame&, Slot& out) {
  const Slot& a = c.arg(0);
  bool e = false;
  switch (a.type) {
    case ValueType::Character:
      // Blanks, tabs and line ends count as empty, as does a text of length 0, for which all_of()
      // is true. ISBLANK() accepts blanks alone.
      e = std::all_of(a.str.begin(), a.str.end(),
                      [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; });
      break;
    case ValueType::Binary: e = a.str.empty(); break;
    case ValueType::Numeric: e = a.num == 0; break;
    case ValueType::Date: e = a.date.isEmpty(); break;
    case ValueType::DateTime: e = a.dt.isEmpty(); break;
    case ValueType::Logical: e = !a.b; break;
    // .NULL. is not empty; ISNULL() is the test for it.
    case ValueType::Null: e = false; break;
  }
  out = Slot::logical(e);
  return true;
}
bool fnIsblank(CallNode& c, Frame&, Slot& out) {
  const Slot& a = c.arg(0);
  bool e = false;
  switch (a.type) {
    case ValueType::Character:
      e = std::all_of(a.str.begin(), a.str.end(), [](char ch) { return ch == ' '; });
      break;
    case ValueType::Binary: e = a.str.empty(); break;
    case ValueType::Date: e = a.date.isEmpty(); break;
    case ValueType::DateTime: e = a.dt.isEmpty(); break;
    // Numbers and logicals are blank only as read from a field of blanks.
    case ValueType::Numeric: case ValueType::Logical: e = a.blank; break;
    default: e = false; break;
  }
  out = Slot::logical(e);
  return true;
}
char typeLetter(const Slot& s, bool nullAsType) {
  // X marks a null, unless the caller wants the type the null stands for.
  if (s.isNull() && !nullAsType) return 'X';
  ValueType t = s.effectiveType();
  if (t == ValueType::Numeric && s.kind == NumericKind::Currency) return 'Y';
  // Depends on the values of ValueType being the type letters themselves. Currency has no type of
  // its own and is told by its kind, above.
  return static_cast<char>(t);
}
bool fnVartype(CallNode& c, Frame&, Slot& out) {
  // Tests the type as well, because this function handles nulls itself and the second argument may
  // be one.
  bool nullAsType = c.count() > 1 && c.arg(1).type == ValueType::Logical && c.arg(1).b;
  c.buf.assign(1, typeLetter(c.arg(0), nullAsType));
  out = Slot::character(c.buf);
  return true;
}
bool fnType(CallNode& c, Frame& f, Slot& out) {
  std::string_view expr = text::trimRight(text::trimLeft(c.str(0)));
  bool arrayCheck = c.count() > 1 && toCount(c.num(1, 0)) == 1;
  char letter = 'U';
  // With 1 as second argument the text is looked up as a variable name and not evaluated, so
  // something other than an array variable gives U.
  if (arrayCheck) {
    const Variable* v = f.ctx->variables ? f.ctx->variables->find(expr) : nullptr;
    letter = v != nullptr && v->isArray ? 'A' : 'U';
  } else {
    Slot r;
    Frame probe = f;
    // An expression that does not compile or evaluate leaves U in place and does not fail the
    // call. A null result reports the type it stands for.
    if (evaluateNested(probe, expr, c.cached, c.cachedText, r)) letter = typeLetter(r, true);
    // The probe is a copy of the frame, so the text it used is carried back by hand, also after a
    // failure.
    f.textBudget = probe.textBudget;
  }
  c.buf.assign(1, letter);
  out = Slot::character(c.buf);
  return true;
}

// ---------------------------------------------------------------- work areas

template <typename Get>
bool areaQuery(CallNode& c, Frame& f, Slot& out, std::size_t aliasArg, Get get) {
  // Shared by the queries that return a number or a logical. get receives area 0 for the current
  // area and may receive a null w, so the lambdas test it and answer 0 or .F..
  int area = 0;
  if (!areaArg(c, f, aliasArg, area)) return false;
  WorkAreas* w = f.ctx->areas;
  get(w, area, out);
  return true;
}

bool fnRecno(CallNode& c, Frame& f, Slot& out) {
  return areaQuery(c, f, out, 0, [](WorkAreas* w, int a, Slot& o) {
    o = Slot::number(w ? static_cast<double>(w->recno(a)) : 0, 0);
  });
}
bool fnReccount(CallNode& c, Frame& f, Slot& out) {
  return areaQuery(c, f, out, 0, [](WorkAreas* w, int a, Slot& o) {
    o = Slot::number(w ? static_cast<double>(w->reccount(a)) : 0, 0);
  });
}
bool fnDeleted(CallNode& c, Frame& f, Slot& out) {
  return areaQuery(c, f, out, 0,
                   [](WorkAreas* w, int a, Slot& o) { o = Slot::logical(w && w->deleted(a)); });
}
bool fnEof(CallNode& c, Frame& f, Slot& out) {
  return areaQuery(c, f, out, 0,
                   [](WorkAreas* w, int a, Slot& o) { o = Slot::logical(w && w->eof(a)); });
}
bool fnBof(CallNode& c, Frame& f, Slot& out) {
  return areaQuery(c, f, out, 0,
                   [](WorkAreas* w, int a, Slot& o) { o = Slot::logical(w && w->bof(a)); });
}
bool fnFound(CallNode& c, Frame& f, Slot& out) {
  return areaQuery(c, f, out, 0,
                   [](WorkAreas* w, int a, Slot& o) { o = Slot::logical(w && w->found(a)); });
}
bool stringQuery(CallNode& c, Frame& f, Slot& out, std::size_t aliasArg,
                 std::string (*get)(WorkAreas*, int, CallNode&)) {
  int area = 0;
  if (!areaArg(c, f, aliasArg, area)) return false;
  WorkAreas* w = f.ctx->areas;
  c.buf = w ? get(w, area, c) : std::string();
  out = Slot::character(c.buf);
  return true;
}
bool fnAlias(CallNode& c, Frame& f, Slot& out) {
  return stringQuery(c, f, out, 0, [](WorkAreas* w, int a, CallNode&) { return w->alias(a); });
}
bool fnDbf(CallNode& c, Frame& f, Slot& out) {
  return stringQuery(c, f, out, 0, [](WorkAreas* w, int a, CallNode&) { return w->dbf(a); });
}
bool fnField(CallNode& c, Frame& f, Slot& out) {
  return stringQuery(c, f, out, 1, [](WorkAreas* w, int a, CallNode& cn) {
    std::int64_t i = toCount(cn.num(0, 0));
    return i < 1 || i > 32767 ? std::string() : w->field(static_cast<int>(i), a);
  });
}
bool fnTag(CallNode& c, Frame& f, Slot& out) {
  return stringQuery(c, f, out, 1, [](WorkAreas* w, int a, CallNode& cn) {
    std::int64_t i = cn.count() > 0 ? toCount(cn.num(0, 1)) : 1;
    return i < 1 || i > 32767 ? std::string() : w->tag(static_cast<int>(i), a);
  });
}
bool fnKey(CallNode& c, Frame& f, Slot& out) {
  return stringQuery(c, f, out, 1, [](WorkAreas* w, int a, CallNode& cn) {
    std::int64_t i = cn.count() > 0 ? toCount(cn.num(0, 0)) : 0;
    return i < 0 || i > 32767 ? std::string() : w->key(static_cast<int>(i), a);
  });
}
bool fnOrder(CallNode& c, Frame& f, Slot& out) {
  return stringQuery(c, f, out, 0, [](WorkAreas* w, int a, CallNode&) { return w->order(a); });
}
bool fnFilter(CallNode& c, Frame& f, Slot& out) {
  return stringQuery(c, f, out, 0, [](WorkAreas* w, int a, CallNode&) { return w->filter(a); });
}
bool fnFcount(CallNode& c, Frame& f, Slot& out) {
  return areaQuery(c, f, out, 0,
                   [](WorkAreas* w, int a, Slot& o) { o = Slot::number(w ? w->fcount(a) : 0, 0); });
}
bool fnTagcount(CallNode& c, Frame& f, Slot& out) {
  return areaQuery(c, f, out, 0, [](WorkAreas* w, int a, Slot& o) {
    o = Slot::number(w ? w->tagCount(a) : 0, 0);
  });
}
std::filesystem::path baseDirectory(const Environment& env);

// The file `name` as FILE() finds it: as given when absolute, else in the
// default directory, then in each directory of SET PATH.
std::optional<std::filesystem::path> findFile(std::string_view name, const Environment& env) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  std::filesystem::path p{std::string(name)};
  if (p.is_absolute()) return std::filesystem::is_regular_file(p, ec) ? std::optional(p) : std::nullopt;
  if (auto q = baseDirectory(env) / p; std::filesystem::is_regular_file(q, ec)) return q;
  std::string_view path = env.path;
  while (!path.empty()) {
    std::size_t end = path.find_first_of(";,");
    std::string_view dir = text::trimRight(text::trimLeft(path.substr(0, end)));
    if (!dir.empty())
      if (auto q = std::filesystem::path(std::string(dir)) / p; std::filesystem::is_regular_file(q, ec)) return q;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool fnFsize(CallNode& c, Frame& f, Slot& out) {
  // SET COMPATIBLE ON: FSIZE(file) is the size of the file in bytes.
  if (f.env->compatible && c.count() == 1) {
    const std::string_view name = text::trimRight(text::trimLeft(c.str(0)));
    auto file = findFile(name, *f.env);
    std::error_code ec;
    const auto size = file ? std::filesystem::file_size(*file, ec) : 0;
    if (!file || ec) return f.fail(fileDoesNotExist(name));
    out = Slot::number(static_cast<double>(size), 0);
    return true;
  }
  int area = 0;
  if (!areaArg(c, f, 1, area)) return false;
  WorkAreas* w = f.ctx->areas;
  out = Slot::number(w ? w->fsize(text::trimRight(text::trimLeft(c.str(0))), area) : 0, 0);
  return true;
}
bool fnSelect(CallNode& c, Frame& f, Slot& out) {
  WorkAreas* w = f.ctx->areas;
  if (c.count() > 0 && c.arg(0).type == ValueType::Numeric) {
    std::int64_t n = toCount(c.num(0, 0));
    // SELECT(0): the current area; SELECT(1): the lowest unused one.
    double r = 0;
    if (w != nullptr) r = n == 1 ? w->unusedArea() : w->select(0);
    out = Slot::number(r, 0);
    return true;
  }
  int area = 0;
  if (!areaArg(c, f, 0, area, true)) return false;
  if (area < 0) {
    out = Slot::number(0, 0);
    return true;
  }
  out = Slot::number(w ? w->select(area) : 0, 0);
  return true;
}
bool fnUsed(CallNode& c, Frame& f, Slot& out) {
  int area = 0;
  if (!areaArg(c, f, 0, area, true)) return false;
  WorkAreas* w = f.ctx->areas;
  out = Slot::logical(area >= 0 && w != nullptr && w->used(area));
  return true;
}

// ---------------------------------------------------------------- environment

bool fnSet(CallNode& c, Frame& f, Slot& out) {
  std::string name(text::trimRight(text::trimLeft(c.str(0))));
  for (char& ch : name) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  const Environment& env = *f.env;
  std::int64_t variant = c.count() > 1 ? toCount(c.num(1, 0)) : 0;
  auto onOff = [&](bool v) {
    c.buf = v ? "ON" : "OFF";
    out = Slot::character(c.buf);
    return true;
  };
  auto number = [&](double v) {
    out = Slot::number(v, 0);
    return true;
  };
  auto textValue = [&](std::string v) {
    c.buf = std::move(v);
    out = Slot::character(c.buf);
    return true;
  };
  static const char* kNames[] = {"ANSI",     "BELL",       "CENTURY",   "COLLATE",  "COMPATIBLE", "CONFIRM",  "CONSOLE",
                                 "DATE",     "DECIMALS",   "DEFAULT",   "DELETED",  "DEVICE",
                                 "ESCAPE",   "EXACT",      "EXCLUSIVE", "FIELDS",   "FIXED",    "HEADINGS", "HOURS",
                                 "MEMOWIDTH", "MULTILOCKS", "NEAR",     "NOTIFY",   "NULL",   "NULLDISPLAY", "PATH",   "POINT",
                                 "PRINTER",  "REPROCESS",  "SAFETY",    "SECONDS",  "SEPARATOR",
                                 "TALK"};
  // The full name, or a unique abbreviation of four letters or more.
  std::string full;
  for (const char* n : kNames) {
    std::string_view candidate(n);
    if (candidate == name) {
      full = n;
      break;
    }
    if (name.size() >= 4 && candidate.substr(0, name.size()) == name) {
      if (!full.empty()) return f.fail(invalidArgument());
      full = n;
    }
  }
  if (full == "ANSI") return onOff(env.ansi);
  if (full == "BELL") return onOff(env.bell);
  if (full == "CENTURY") {
    if (variant == 1) return number(19);  // the century of two-digit years past the rollover
    if (variant == 2) return number(env.rolloverYear);
    return onOff(env.century);
  }
  if (full == "COLLATE") return textValue(env.collate);
  if (full == "COMPATIBLE") return onOff(env.compatible);
  if (full == "CONFIRM") return onOff(env.confirm);
  if (full == "CONSOLE") return onOff(env.console);
  if (full == "DATE") return textValue(dateFormatName(env.dateFormat));
  if (full == "DECIMALS") return number(env.decimals);
  if (full == "DEFAULT") return textValue(env.defaultDirectory);
  if (full == "DELETED") return onOff(env.deleted);
  if (full == "DEVICE") return textValue(env.device);
  if (full == "ESCAPE") return onOff(env.escape);
  if (full == "EXACT") return onOff(env.exact);
  if (full == "EXCLUSIVE") return onOff(env.exclusive);
  if (full == "FIELDS") return onOff(env.fields);
  if (full == "HEADINGS") return onOff(env.headings);
  if (full == "HOURS") return number(env.hours);
  if (full == "FIXED") return onOff(env.fixed);
  if (full == "MEMOWIDTH") return number(env.memoWidth);
  if (full == "MULTILOCKS") return onOff(env.multiLocks);
  if (full == "NEAR") return onOff(env.nearSeek);
  if (full == "NOTIFY") return onOff(env.notify);
  if (full == "NULL") return onOff(env.nullDisplay);
  if (full == "NULLDISPLAY") return textValue(env.nullText);
  if (full == "PATH") return textValue(env.path);
  if (full == "POINT") return textValue(std::string(1, env.point));
  if (full == "PRINTER") return textValue(env.printer);
  if (full == "REPROCESS") return number(env.reprocess);
  if (full == "SAFETY") return onOff(env.safety);
  if (full == "SECONDS") return onOff(env.seconds);
  if (full == "SEPARATOR") return textValue(std::string(1, env.separator));
  if (full == "TALK") return onOff(env.talk);
  return f.fail(invalidArgument());
}

std::filesystem::path baseDirectory(const Environment& env) {
  std::error_code ec;
  if (!env.defaultDirectory.empty()) return std::filesystem::path(env.defaultDirectory);
  // The overload with an error code does not throw; on failure "." stands in.
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : cwd;
}

bool fnFile(CallNode& c, Frame& f, Slot& out) {
  std::string_view name = text::trimRight(text::trimLeft(c.str(0)));
  out = Slot::logical(false);
  // A zero character would end the name early for the operating system, so such a name is answered
  // with .F..
  if (name.empty() || name.find('\0') != std::string_view::npos) return true;
  std::error_code ec;
  std::filesystem::path p{std::string(name)};
  auto isFile = [&](const std::filesystem::path& q) {
    // Uses the error code overload, so a missing file or unreadable directory counts as not found
    // and does not throw.
    return std::filesystem::is_regular_file(q, ec);
  };
  if (p.is_absolute()) {
    out = Slot::logical(isFile(p));
    return true;
  }
  // A relative name is tried in the default directory first; the search path comes second.
  if (isFile(baseDirectory(*f.env) / p)) {
    out = Slot::logical(true);
    return true;
  }
  // Then each directory of SET PATH (separated by ; or ,).
  std::string_view path = f.env->path;
  while (!path.empty()) {
    std::size_t end = path.find_first_of(";,");
    std::string_view dir = text::trimRight(text::trimLeft(path.substr(0, end)));
    if (!dir.empty() && isFile(std::filesystem::path(std::string(dir)) / p)) {
      out = Slot::logical(true);
      return true;
    }
    // Needed for the last entry: end + 1 would wrap to 0, nothing would be removed and the loop
    // would not end.
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return true;
}

bool fnCurdir(CallNode& c, Frame& f, Slot& out) {
  c.buf = baseDirectory(*f.env).string();
  char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  // The result ends in a separator, so that a file name can be appended directly.
  if (c.buf.empty() || c.buf.back() != sep) c.buf.push_back(sep);
  out = Slot::character(c.buf);
  return true;
}

// ---------------------------------------------------------------- shapes

Shape sameText(const std::vector<NodePtr>& a) { return known(ValueType::Character, widthOf(a[0])); }
// Leaves the width open. If that remains so for the whole expression, the probe in build()
// measures it on the current row.
Shape anyText(const std::vector<NodePtr>&) { return known(ValueType::Character); }
Shape widthArg1(const std::vector<NodePtr>& a) {
  auto n = constNum(a[1]);
  int w = n ? static_cast<int>(std::clamp<std::int64_t>(toCount(*n), 0, 1 << 24)) : -1;
  // The result is no wider than its source: LEFT(x, 30) of a field of 20 characters has width 20.
  // The clamp above keeps a huge count within int.
  if (w >= 0 && widthOf(a[0]) >= 0) w = std::min(w, widthOf(a[0]));
  return known(ValueType::Character, w);
}
// Padding fills or cuts to exactly n, so the width of the first argument does not matter.
Shape padWidth(const std::vector<NodePtr>& a) {
  auto n = constNum(a[1]);
  return known(ValueType::Character,
               n ? static_cast<int>(std::clamp<std::int64_t>(toCount(*n), 0, 1 << 24)) : -1);
}
Shape substrWidth(const std::vector<NodePtr>& a) {
  int w = -1;
  if (a.size() > 2) {
    auto start = constNum(a[1]);
    auto n = constNum(a[2]);
    int src = widthOf(a[0]);
    if (n && start && src >= 0) {
      // What remains of the source from start on. For 10 characters, SUBSTR(x, 8, 5) has 10 - 8 +
      // 1 = 3 left, so the width is 3 and not 5.
      std::int64_t left = std::max<std::int64_t>(src - toCount(*start) + 1, 0);
      w = static_cast<int>(std::clamp<std::int64_t>(std::min(left, toCount(*n)), 0, 1 << 24));
    } else if (n && src < 0) {
      w = -1;
    }
  }
  return known(ValueType::Character, w);
}
Shape strWidth(const std::vector<NodePtr>& a) {
  if (a.size() < 2) return known(ValueType::Character, 10);
  auto n = constNum(a[1]);
  return known(ValueType::Character,
               n ? static_cast<int>(std::clamp<std::int64_t>(toCount(*n), 0, 1024)) : -1);
}
Shape spaceWidth(const std::vector<NodePtr>& a) {
  auto n = constNum(a[0]);
  return known(ValueType::Character,
               n ? static_cast<int>(std::clamp<std::int64_t>(toCount(*n), 0, 1 << 24)) : -1);
}
Shape replicateWidth(const std::vector<NodePtr>& a) {
  auto n = constNum(a[1]);
  int w = widthOf(a[0]);
  if (!n || w < 0) return known(ValueType::Character);
  // Computed as a double, since the count may be huge. A product above the limit leaves the width
  // open instead of overflowing int.
  double total = static_cast<double>(w) * std::max<double>(std::trunc(*n), 0);
  return known(ValueType::Character, total > (1 << 24) ? -1 : static_cast<int>(total));
}
Shape width8(const std::vector<NodePtr>&) { return known(ValueType::Character, 8); }
Shape width1(const std::vector<NodePtr>&) { return known(ValueType::Character, 1); }
Shape dtocWidth(const std::vector<NodePtr>& a) {
  if (a.size() > 1) {
    auto n = constNum(a[1]);
    if (n && toCount(*n) == 1) return known(ValueType::Character, 8);
  }
  // Reads the century switch when compiling, so the width stays as it was then even if the switch
  // changes later.
  return known(ValueType::Character, Environment::current().century ? 10 : 8);
}
Shape ttocWidth(const std::vector<NodePtr>& a) {
  if (a.size() > 1) {
    auto n = constNum(a[1]);
    // Just the 14-digit form has a width that does not depend on the switches.
    if (n && toCount(*n) == 1) return known(ValueType::Character, 14);
  }
  return known(ValueType::Character);
}
Shape transformWidth(const std::vector<NodePtr>& a) {
  if (a.size() > 1) {
    auto m = constStr(a[1]);
    // A picture gives one character per picture character. Function codes after '@' are not part
    // of the output, so such a picture leaves the width open.
    if (m && !m->empty() && (*m)[0] != '@') {
      return known(ValueType::Character, static_cast<int>(text::length(*m)));
    }
  }
  return known(ValueType::Character);
}
// The common shape of two possible results. IIF(x, "ab", "abcd") is text of open width, because
// the widths 2 and 4 differ; different types leave the shape open altogether.
Shape branches(const std::vector<NodePtr>& a, std::size_t x, std::size_t y) {
  const Shape& s1 = a[x]->shape;
  const Shape& s2 = a[y]->shape;
  if (s1.known && s2.known && s1.type == s2.type) {
    Shape s = s1;
    s.width = s1.width == s2.width ? s1.width : -1;
    return s;
  }
  // A constant of open type beside a branch of known type does not spoil the result: the known
  // side is taken.
  if (s1.known && !s2.known && dynamic_cast<ConstNode*>(a[y].get()) != nullptr) return s1;
  if (s2.known && !s1.known && dynamic_cast<ConstNode*>(a[x].get()) != nullptr) return s2;
  return Shape{};
}
Shape iifShape(const std::vector<NodePtr>& a) { return branches(a, 1, 2); }
Shape nvlShape(const std::vector<NodePtr>& a) { return branches(a, 0, 1); }
// MAX() and MIN() are taken to have the type of their first argument. The width is dropped, since
// another argument may be the one returned.
Shape firstArg(const std::vector<NodePtr>& a) {
  Shape s = a[0]->shape;
  if (s.known && s.type == ValueType::Character) s.width = -1;
  return s;
}

// ---------------------------------------------------------------- finance, angles, bits

// A computed number shown with the DECIMALS places; not finite: overflow.
bool checkResult(Frame& f, double v, Slot& out, int decimals) {
  if (std::isnan(v)) return f.fail(invalidArgument());
  if (!std::isfinite(v)) return f.fail(numericOverflow());
  out = Slot::number(v, decimals >= 0 ? decimals : f.env->decimals);
  return true;
}

// FV(payment, rate, periods), PV(payment, rate, periods), PAYMENT(principal,
// rate, periods): ordinary annuities, the rate per period.
bool fnFv(CallNode& c, Frame& f, Slot& out) {
  double pay = c.num(0, 0), rate = c.num(1, 0), n = c.num(2, 0);
  double v = rate == 0 ? pay * n : pay * (std::pow(1 + rate, n) - 1) / rate;
  return checkResult(f, v, out, -1);
}
bool fnPv(CallNode& c, Frame& f, Slot& out) {
  double pay = c.num(0, 0), rate = c.num(1, 0), n = c.num(2, 0);
  double v = rate == 0 ? pay * n : pay * (1 - std::pow(1 + rate, -n)) / rate;
  return checkResult(f, v, out, -1);
}
bool fnPayment(CallNode& c, Frame& f, Slot& out) {
  double principal = c.num(0, 0), rate = c.num(1, 0), n = c.num(2, 0);
  if (n == 0) return f.fail(divisionByZero());
  double v = rate == 0 ? principal / n : principal * rate / (1 - std::pow(1 + rate, -n));
  return checkResult(f, v, out, -1);
}

template <double (*Fn)(double)>
bool mathFn(CallNode& c, Frame& f, Slot& out) {
  return checkResult(f, Fn(c.num(0, 0)), out, -1);
}
double sinOf(double x) { return std::sin(x); }
double cosOf(double x) { return std::cos(x); }
double tanOf(double x) { return std::tan(x); }
double asinOf(double x) { return std::asin(x); }
double acosOf(double x) { return std::acos(x); }
double atanOf(double x) { return std::atan(x); }
double dtorOf(double x) { return x * 3.14159265358979323846 / 180.0; }
double rtodOf(double x) { return x * 180.0 / 3.14159265358979323846; }
bool fnAtn2(CallNode& c, Frame& f, Slot& out) { return checkResult(f, std::atan2(c.num(0, 0), c.num(1, 0)), out, -1); }

bool bitArgs(CallNode& c, Frame& f, std::size_t i, std::int64_t& v) {
  double d = std::trunc(c.num(i, 0));
  if (!(d >= -2147483648.0 && d <= 4294967295.0)) return f.fail(invalidArgument());
  v = static_cast<std::int64_t>(d);
  return true;
}
Slot bitResult(std::int64_t v) {
  return Slot::number(static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xffffffff))), 0);
}
template <int Kind>
bool bitFn(CallNode& c, Frame& f, Slot& out) {
  std::int64_t a = 0, b = 0;
  if (!bitArgs(c, f, 0, a)) return false;
  if (c.count() > 1 && !bitArgs(c, f, 1, b)) return false;
  std::uint32_t x = static_cast<std::uint32_t>(a);
  std::uint32_t y = static_cast<std::uint32_t>(b);
  switch (Kind) {
    case 0: {  // BITAND, BITOR, BITXOR take two or more
      std::uint32_t r = x;
      for (std::size_t i = 1; i < c.count(); ++i) {
        std::int64_t more = 0;
        if (!bitArgs(c, f, i, more)) return false;
        r &= static_cast<std::uint32_t>(more);
      }
      out = bitResult(r);
      return true;
    }
    case 1: {
      std::uint32_t r = x;
      for (std::size_t i = 1; i < c.count(); ++i) {
        std::int64_t more = 0;
        if (!bitArgs(c, f, i, more)) return false;
        r |= static_cast<std::uint32_t>(more);
      }
      out = bitResult(r);
      return true;
    }
    case 2: {
      std::uint32_t r = x;
      for (std::size_t i = 1; i < c.count(); ++i) {
        std::int64_t more = 0;
        if (!bitArgs(c, f, i, more)) return false;
        r ^= static_cast<std::uint32_t>(more);
      }
      out = bitResult(r);
      return true;
    }
    case 3: out = bitResult(~x); return true;
    case 4: out = bitResult(y >= 32 ? 0 : x << y); return true;
    case 5: out = bitResult(y >= 32 ? 0 : x >> y); return true;
    case 6:
      if (y > 31) return f.fail(invalidArgument());
      out = Slot::logical(((x >> y) & 1u) != 0);
      return true;
    case 7:
      if (y > 31) return f.fail(invalidArgument());
      out = bitResult(x | (1u << y));
      return true;
    case 8:
      if (y > 31) return f.fail(invalidArgument());
      out = bitResult(x & ~(1u << y));
      return true;
  }
  return f.fail(invalidArgument());
}

// ---------------------------------------------------------------- dates

bool fnQuarter(CallNode& c, Frame&, Slot& out) {
  const Slot& a = c.arg(0);
  Date d = a.type == ValueType::DateTime ? Date{a.dt.jdn} : a.date;
  if (d.isEmpty()) {
    out = Slot::number(0, 0);
    return true;
  }
  int y = 0, m = 0, day = 0;
  ymdFromDate(d, y, m, day);
  std::int64_t start = c.count() > 1 ? toCount(c.num(1, 1)) : 1;
  if (start < 1 || start > 12) start = 1;
  int shifted = static_cast<int>((m - start + 12) % 12);
  out = Slot::number(shifted / 3 + 1, 0);
  return true;
}
// MDY(date): "March 09, 24" (with CENTURY on "March 09, 2024"); DMY(date):
// "09 March 24".
bool mdyCommon(CallNode& c, Frame& f, Slot& out, bool dayFirst) {
  const Slot& a = c.arg(0);
  Date d = a.type == ValueType::DateTime ? Date{a.dt.jdn} : a.date;
  c.buf.clear();
  if (!d.isEmpty()) {
    static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    int y = 0, m = 0, day = 0;
    ymdFromDate(d, y, m, day);
    std::string year = f.env->century ? fmt::format("{:04d}", y) : fmt::format("{:02d}", y % 100);
    c.buf = dayFirst ? fmt::format("{:02d} {} {}", day, kMonths[m - 1], year)
                     : fmt::format("{} {:02d}, {}", kMonths[m - 1], day, year);
  }
  return textOut(f, c, out);
}
bool fnMdy(CallNode& c, Frame& f, Slot& out) { return mdyCommon(c, f, out, false); }
bool fnDmy(CallNode& c, Frame& f, Slot& out) { return mdyCommon(c, f, out, true); }

// ---------------------------------------------------------------- environment

bool fnOs(CallNode& c, Frame& f, Slot& out) {
#if defined(_WIN32)
  c.buf = "Windows";
#elif defined(__APPLE__)
  c.buf = "macOS";
#else
  c.buf = "Linux";
#endif
  return textOut(f, c, out);
}
bool fnCpcurrent(CallNode&, Frame&, Slot& out) {
  // Text is UTF-8 throughout the program.
  out = Slot::number(65001, 0);
  return true;
}
bool fnCpconvert(CallNode& c, Frame& f, Slot& out) {
  // Text is held as Unicode: converting between code pages leaves it as it is.
  c.buf.assign(c.str(2));
  return textOut(f, c, out);
}

// ---------------------------------------------------------------- the table

constexpr FunctionInfo kFunctions[] = {
    // string
    {"ALLTRIM", 1, 1, "C", 'C', kNone, fnAlltrim, anyText},
    {"LTRIM", 1, 1, "C", 'C', kNone, fnLtrim, anyText},
    {"RTRIM", 1, 1, "C", 'C', kNone, fnRtrim, anyText},
    {"TRIM", 1, 1, "C", 'C', kNone, fnRtrim, anyText},
    {"UPPER", 1, 1, "C", 'C', kNone, fnUpper, sameText},
    {"LOWER", 1, 1, "C", 'C', kNone, fnLower, sameText},
    {"PROPER", 1, 1, "C", 'C', kNone, fnProper, sameText},
    {"LEFT", 2, 2, "CN", 'C', kNone, fnLeft, widthArg1},
    {"RIGHT", 2, 2, "CN", 'C', kNone, fnRight, widthArg1},
    {"SUBSTR", 2, 3, "CNN", 'C', kNone, fnSubstr, substrWidth},
    {"LEN", 1, 1, "c", 'N', kNone, fnLen, nullptr},
    {"AT", 2, 3, "CCN", 'N', kNone, fnAt, nullptr},
    {"ATC", 2, 3, "CCN", 'N', kNone, fnAtc, nullptr},
    {"RAT", 2, 3, "CCN", 'N', kNone, fnRat, nullptr},
    {"OCCURS", 2, 2, "CC", 'N', kNone, fnOccurs, nullptr},
    {"STRTRAN", 2, 6, "CCCNNN", 'C', kNone, fnStrtran, anyText},
    {"STUFF", 4, 4, "CNNC", 'C', kNone, fnStuff, anyText},
    {"CHRTRAN", 3, 3, "CCC", 'C', kNone, fnChrtran, anyText},
    {"REPLICATE", 2, 2, "CN", 'C', kNone, fnReplicate, replicateWidth},
    {"SPACE", 1, 1, "N", 'C', kNone, fnSpace, spaceWidth},
    {"PADL", 2, 3, "*NC", 'C', kNone, fnPadl, padWidth},
    {"PADR", 2, 3, "*NC", 'C', kNone, fnPadr, padWidth},
    {"PADC", 2, 3, "*NC", 'C', kNone, fnPadc, padWidth},
    {"CHR", 1, 1, "N", 'C', kNone, fnChr, width1},
    {"ASC", 1, 1, "C", 'N', kNone, fnAsc, nullptr},
    {"ISALPHA", 1, 1, "C", 'L', kNone, firstCharIs<text::isLetter>, nullptr},
    {"ISDIGIT", 1, 1, "C", 'L', kNone, firstCharIs<isDigitCp>, nullptr},
    {"ISUPPER", 1, 1, "C", 'L', kNone, firstCharIs<text::isUpper>, nullptr},
    {"ISLOWER", 1, 1, "C", 'L', kNone, firstCharIs<text::isLower>, nullptr},
    {"LIKE", 2, 2, "CC", 'L', kNone, fnLike, nullptr},
    {"GETWORDCOUNT", 1, 2, "CC", 'N', kNone, fnGetwordcount, nullptr},
    {"GETWORDNUM", 2, 3, "CNC", 'C', kNone, fnGetwordnum, anyText},
    // conversion (those that read the switches vary with them)
    {"STR", 1, 3, "NNN", 'C', kVaries, fnStr, strWidth},
    {"VAL", 1, 1, "C", 'N', kVaries, fnVal, nullptr},
    {"TRANSFORM", 1, 2, "*C", 'C', kVaries | kHandlesNull, fnTransform, transformWidth},
    {"DTOC", 1, 2, "dN", 'C', kVaries, fnDtoc, dtocWidth},
    {"CTOD", 1, 1, "C", 'D', kVaries, fnCtod, nullptr},
    {"DTOS", 1, 1, "d", 'C', kNone, fnDtos, width8},
    {"TTOC", 1, 2, "dN", 'C', kVaries, fnTtoc, ttocWidth},
    {"CTOT", 1, 1, "C", 'T', kVaries, fnCtot, nullptr},
    {"DTOT", 1, 1, "D", 'T', kNone, fnDtot, nullptr},
    {"TTOD", 1, 1, "d", 'D', kNone, fnTtod, nullptr},
    {"NTOM", 1, 1, "N", 'N', kNone, fnNtom, nullptr},
    {"MTON", 1, 1, "N", 'N', kNone, fnMton, nullptr},
    {"EVALUATE", 1, 1, "C", '?', kVaries, fnEvaluate, nullptr},
    // numeric
    {"ABS", 1, 1, "N", 'N', kNone, fnAbs, nullptr},
    {"INT", 1, 1, "N", 'N', kNone, fnInt, nullptr},
    {"ROUND", 2, 2, "NN", 'N', kNone, fnRound, nullptr},
    {"MOD", 2, 2, "NN", 'N', kNone, fnMod, nullptr},
    {"CEILING", 1, 1, "N", 'N', kNone, fnCeiling, nullptr},
    {"FLOOR", 1, 1, "N", 'N', kNone, fnFloor, nullptr},
    {"SQRT", 1, 1, "N", 'N', kVaries, fnSqrt, nullptr},
    {"EXP", 1, 1, "N", 'N', kVaries, fnExp, nullptr},
    {"LOG", 1, 1, "N", 'N', kVaries, fnLog, nullptr},
    {"LOG10", 1, 1, "N", 'N', kVaries, fnLog10, nullptr},
    {"MAX", 2, 26, "*", '?', kHandlesNull, fnMax, firstArg},
    {"MIN", 2, 26, "*", '?', kHandlesNull, fnMin, firstArg},
    {"SIGN", 1, 1, "N", 'N', kNone, fnSign, nullptr},
    {"PI", 0, 0, "", 'N', kVaries, fnPi, nullptr},
    {"RAND", 0, 1, "N", 'N', kVaries, fnRand, nullptr},
    {"BETWEEN", 3, 3, "*", 'L', kHandlesNull, fnBetween, nullptr},
    {"INLIST", 2, 26, "*", 'L', kHandlesNull, fnInlist, nullptr},
    // date and time
    {"DATE", 0, 3, "N", 'D', kVaries, fnDate, nullptr},
    {"TIME", 0, 1, "N", 'C', kVaries, fnTime, width8},
    {"DATETIME", 0, 6, "N", 'T', kVaries, fnDatetime, nullptr},
    {"YEAR", 1, 1, "d", 'N', kNone, fnYear, nullptr},
    {"MONTH", 1, 1, "d", 'N', kNone, fnMonth, nullptr},
    {"DAY", 1, 1, "d", 'N', kNone, fnDay, nullptr},
    {"DOW", 1, 2, "dN", 'N', kNone, fnDow, nullptr},
    {"CDOW", 1, 1, "d", 'C', kNone, fnCdow, anyText},
    {"CMONTH", 1, 1, "d", 'C', kNone, fnCmonth, anyText},
    {"HOUR", 1, 1, "T", 'N', kNone, fnHour, nullptr},
    {"MINUTE", 1, 1, "T", 'N', kNone, fnMinute, nullptr},
    {"SEC", 1, 1, "T", 'N', kNone, fnSec, nullptr},
    {"SECONDS", 0, 0, "", 'N', kVaries, fnSeconds, nullptr},
    {"GOMONTH", 2, 2, "dN", 'D', kNone, fnGomonth, nullptr},
    {"WEEK", 1, 3, "dNN", 'N', kNone, fnWeek, nullptr},
    // logic and null
    {"IIF", 3, 3, "L**", '?', kLazy, fnIif, iifShape},
    {"NVL", 2, 2, "**", '?', kHandlesNull, fnNvl, nvlShape},
    {"ISNULL", 1, 1, "*", 'L', kHandlesNull, fnIsnull, nullptr},
    {"EMPTY", 1, 1, "*", 'L', kHandlesNull, fnEmpty, nullptr},
    {"ISBLANK", 1, 1, "*", 'L', kHandlesNull, fnIsblank, nullptr},
    {"VARTYPE", 1, 2, "*L", 'C', kHandlesNull, fnVartype, width1},
    {"TYPE", 1, 2, "CN", 'C', kVaries, fnType, width1},
    // work areas
    {"RECNO", 0, 1, "a", 'N', kVaries, fnRecno, nullptr},
    {"RECCOUNT", 0, 1, "a", 'N', kVaries, fnReccount, nullptr},
    {"DELETED", 0, 1, "a", 'L', kVaries, fnDeleted, nullptr},
    {"EOF", 0, 1, "a", 'L', kVaries, fnEof, nullptr},
    {"BOF", 0, 1, "a", 'L', kVaries, fnBof, nullptr},
    {"FOUND", 0, 1, "a", 'L', kVaries, fnFound, nullptr},
    {"ALIAS", 0, 1, "a", 'C', kVaries, fnAlias, anyText},
    {"DBF", 0, 1, "a", 'C', kVaries, fnDbf, anyText},
    {"FIELD", 1, 2, "Na", 'C', kVaries, fnField, anyText},
    {"FCOUNT", 0, 1, "a", 'N', kVaries, fnFcount, nullptr},
    {"FSIZE", 1, 2, "Ca", 'N', kVaries, fnFsize, nullptr},
    {"TAG", 0, 2, "Na", 'C', kVaries, fnTag, anyText},
    {"KEY", 0, 2, "Na", 'C', kVaries, fnKey, anyText},
    {"ORDER", 0, 1, "a", 'C', kVaries, fnOrder, anyText},
    {"TAGCOUNT", 0, 1, "a", 'N', kVaries, fnTagcount, nullptr},
    {"SELECT", 0, 1, "a", 'N', kVaries, fnSelect, nullptr},
    {"USED", 0, 1, "a", 'L', kVaries, fnUsed, nullptr},
    {"FILTER", 0, 1, "a", 'C', kVaries, fnFilter, anyText},
    // environment
    {"SET", 1, 2, "CN", '?', kVaries, fnSet, nullptr},
    {"FILE", 1, 1, "C", 'L', kVaries, fnFile, nullptr},
    // memo lines, extraction, merging
    {"MLINE", 2, 3, "CNN", 'C', kVaries, fnMline, anyText},
    {"MEMLINES", 1, 1, "C", 'N', kVaries, fnMemlines, nullptr},
    {"ATLINE", 2, 2, "CC", 'N', kVaries, fnAtline, nullptr},
    {"ATCLINE", 2, 2, "CC", 'N', kVaries, fnAtcline, nullptr},
    {"STREXTRACT", 2, 5, "CCCNN", 'C', kNone, fnStrextract, anyText},
    {"TEXTMERGE", 1, 1, "C", 'C', kVaries, fnTextmerge, anyText},
    {"SOUNDEX", 1, 1, "C", 'C', kNone, fnSoundex, anyText},
    {"DIFFERENCE", 2, 2, "CC", 'N', kNone, fnDifference, nullptr},
    {"EVL", 2, 2, "**", '?', kLazy, fnEvl, nvlShape},
    {"ICASE", 2, 101, "*", '?', kLazy, fnIcase, nullptr},
    // file names
    {"JUSTFNAME", 1, 1, "C", 'C', kNone, fnJustfname, anyText},
    {"JUSTPATH", 1, 1, "C", 'C', kNone, fnJustpath, anyText},
    {"JUSTSTEM", 1, 1, "C", 'C', kNone, fnJuststem, anyText},
    {"JUSTEXT", 1, 1, "C", 'C', kNone, fnJustext, anyText},
    {"JUSTDRIVE", 1, 1, "C", 'C', kNone, fnJustdrive, anyText},
    {"FORCEEXT", 2, 2, "CC", 'C', kNone, fnForceext, anyText},
    {"DEFAULTEXT", 2, 2, "CC", 'C', kNone, fnDefaultext, anyText},
    {"FORCEPATH", 2, 2, "CC", 'C', kNone, fnForcepath, anyText},
    {"ADDBS", 1, 1, "C", 'C', kNone, fnAddbs, anyText},
    {"FULLPATH", 1, 2, "C*", 'C', kVaries, fnFullpath, anyText},
    // environment
    {"GETENV", 1, 1, "C", 'C', kVaries, fnGetenv, anyText},
    {"OS", 0, 1, "N", 'C', kNone, fnOs, anyText},
    {"CPCURRENT", 0, 1, "N", 'N', kNone, fnCpcurrent, nullptr},
    {"CPCONVERT", 3, 3, "NNC", 'C', kNone, fnCpconvert, anyText},
    // finance, angles, bits, dates
    {"FV", 3, 3, "NNN", 'N', kNone, fnFv, nullptr},
    {"PV", 3, 3, "NNN", 'N', kNone, fnPv, nullptr},
    {"PAYMENT", 3, 3, "NNN", 'N', kNone, fnPayment, nullptr},
    {"SIN", 1, 1, "N", 'N', kNone, mathFn<sinOf>, nullptr},
    {"COS", 1, 1, "N", 'N', kNone, mathFn<cosOf>, nullptr},
    {"TAN", 1, 1, "N", 'N', kNone, mathFn<tanOf>, nullptr},
    {"ASIN", 1, 1, "N", 'N', kNone, mathFn<asinOf>, nullptr},
    {"ACOS", 1, 1, "N", 'N', kNone, mathFn<acosOf>, nullptr},
    {"ATAN", 1, 1, "N", 'N', kNone, mathFn<atanOf>, nullptr},
    {"ATN2", 2, 2, "NN", 'N', kNone, fnAtn2, nullptr},
    {"DTOR", 1, 1, "N", 'N', kNone, mathFn<dtorOf>, nullptr},
    {"RTOD", 1, 1, "N", 'N', kNone, mathFn<rtodOf>, nullptr},
    {"BITAND", 2, 26, "N", 'N', kNone, bitFn<0>, nullptr},
    {"BITOR", 2, 26, "N", 'N', kNone, bitFn<1>, nullptr},
    {"BITXOR", 2, 26, "N", 'N', kNone, bitFn<2>, nullptr},
    {"BITNOT", 1, 1, "N", 'N', kNone, bitFn<3>, nullptr},
    {"BITLSHIFT", 2, 2, "NN", 'N', kNone, bitFn<4>, nullptr},
    {"BITRSHIFT", 2, 2, "NN", 'N', kNone, bitFn<5>, nullptr},
    {"BITTEST", 2, 2, "NN", 'L', kNone, bitFn<6>, nullptr},
    {"BITSET", 2, 2, "NN", 'N', kNone, bitFn<7>, nullptr},
    {"BITCLEAR", 2, 2, "NN", 'N', kNone, bitFn<8>, nullptr},
    {"QUARTER", 1, 2, "dN", 'N', kNone, fnQuarter, nullptr},
    {"MDY", 1, 1, "d", 'C', kVaries, fnMdy, anyText},
    {"DMY", 1, 1, "d", 'C', kVaries, fnDmy, anyText},
    {"CURDIR", 0, 0, "", 'C', kVaries, fnCurdir, anyText},
};

// Serves rows without a shape function. '?' gives an open shape, which build() may settle by its
// probe when this call is the whole expression.
Shape defaultShape(const FunctionInfo* fn) {
  switch (fn->result) {
    case 'C': return known(ValueType::Character);
    case 'N': return known(ValueType::Numeric);
    case 'D': return known(ValueType::Date);
    case 'T': return known(ValueType::DateTime);
    case 'L': return known(ValueType::Logical);
    default: return Shape{};
  }
}

}  // namespace

// Returns nullptr for an unknown name and for an ambiguous one. "SUBS" finds SUBSTR, while
// "GETWORD" fits both GETWORDCOUNT and GETWORDNUM and finds nothing.
const FunctionInfo* findFunction(std::string_view upperName) {
  const FunctionInfo* prefixHit = nullptr;
  int hits = 0;
  for (const FunctionInfo& fn : kFunctions) {
    std::string_view name(fn.name);
    // An exact name wins over abbreviations wherever it stands in the table, so DATE is not
    // confused with DATETIME.
    if (name == upperName) return &fn;
    if (upperName.size() >= 4 && name.size() > upperName.size() &&
        name.substr(0, upperName.size()) == upperName) {
      prefixHit = &fn;
      ++hits;
    }
  }
  return hits == 1 ? prefixHit : nullptr;
}

Result<NodePtr> makeCall(const FunctionInfo* fn, std::vector<NodePtr> args, EvalContext&, bool,
                         bool checkTypes) {
  int n = static_cast<int>(args.size());
  if (n < fn->minArgs) return tooFewArguments();
  if (n > fn->maxArgs) return tooManyArguments();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Shape& s = args[i]->shape;
    if (checkTypes && s.known && !CallNode::argOk(fn, i, s.type)) return invalidArgument();
  }
  Shape shape = fn->shapeFn ? fn->shapeFn(args) : defaultShape(fn);
  auto node = std::make_unique<CallNode>(fn, std::move(args));
  node->shape = shape;
  return NodePtr(std::move(node));
}

void slotToText(const Slot& s, const Environment& env, std::string& out) {
  switch (s.type) {
    case ValueType::Null: out = ".NULL."; return;
    case ValueType::Character:
    case ValueType::Binary: out.assign(s.str); return;
    case ValueType::Logical: out = s.b ? ".T." : ".F."; return;
    case ValueType::Date: out = formatDate(s.date, env); return;
    case ValueType::DateTime: out = formatDateTime(s.dt, env); return;
    case ValueType::Numeric: {
      // A number without fixed decimals shows none if it is whole and otherwise those of the
      // environment: with decimals set to 2, 3 shows no point and 2.5 shows two places.
      int dec = s.decimals >= 0 ? s.decimals : (s.num == std::trunc(s.num) ? 0 : env.decimals);
      dec = std::min(dec, 18);
      // Formats into a wide field of 40 and then cuts off the leading blanks.
      out = formatNumber(s.num, 40, dec, env);
      std::string_view t = text::trimLeft(out);
      // t is a view of out, so its size is taken before the erase changes the text beneath it.
      out.erase(0, out.size() - t.size());
      return;
    }
  }
}

}  // namespace tabula::expr::detail
