#include "tabula/lang/source.h"

#include "tabula/table/codepage.h"

namespace tabula::lang {

namespace {

// Strict check by lead byte and continuation bytes. It decides in decodeSource() whether the bytes
// are kept as they are, so a loose check would let text of another encoding through undecoded.
bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t more;
    if (c < 0x80) more = 0;
    else if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return false;
    // The last continuation byte must lie inside the text; this keeps the reads at s[i + k] in
    // range.
    if (i + more >= s.size() && more > 0) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    // Limits the second byte for four leads: after E0 and F0 it excludes forms longer than needed,
    // after ED the surrogates, and after F4 values above U+10FFFF. Two-byte forms need no such
    // test because their leads start at C2.
    if (more >= 2) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
          (c == 0xF4 && d >= 0x90))
        return false;
    }
    i += more + 1;
  }
  return true;
}

// Removes an && comment (outside strings) from a physical line.
std::string_view stripComment(std::string_view line) {
  // The last character that is not a blank, which tells `a[1]` from a string in brackets. In `x =
  // [a && b]` it is `=`, so the && belongs to the string and stays.
  char prev = 0;
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '"' || c == '\'' || (c == '[' && !(isNameChar(static_cast<unsigned char>(prev)) ||
                                                prev == ')' || prev == ']'))) {
      char close = c == '[' ? ']' : c;
      std::size_t end = line.find(close, i + 1);
      // A string without its closing mark runs to the end of the line, so an && in it is not a
      // comment.
      i = end == std::string_view::npos ? line.size() : end + 1;
      prev = close;
      continue;
    }
    if (c == '&' && i + 1 < line.size() && line[i + 1] == '&') return line.substr(0, i);
    if (c != ' ' && c != '\t') prev = c;
    ++i;
  }
  return line;
}

// Expects a trimmed line, since it looks only at the first characters.
bool isCommentLine(std::string_view t) {
  if (t.empty()) return false;
  if (t[0] == '*') return true;
  if (t.size() >= 2 && t[0] == '&' && t[1] == '&') return true;
  std::size_t n = 0;
  while (n < t.size() && isNameChar(static_cast<unsigned char>(t[n]))) ++n;
  // The whole word must be NOTE: a line starting with `NOTES` is a statement.
  return n == 4 && upperAscii(t.substr(0, 4)) == "NOTE";
}

}  // namespace

// Bytes from 0x80 up count as letters, so a UTF-8 letter outside ASCII does not break a name in
// two.
bool isNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Changes a to z only, leaving the bytes of longer UTF-8 characters whole and the length the same.
std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// The result is a view into `s` and must not outlive it. Line breaks are not removed.
std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\f' || s[b] == '\v')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\f' || s[e - 1] == '\v')) --e;
  return s.substr(b, e - b);
}

// Matches a word in any case against a keyword that must be given in capitals. A word may be cut
// short to four letters or more: REPL matches REPLACE, REP does not, and a keyword of up to four
// letters has to be written in full.
bool keywordIs(std::string_view word, std::string_view keyword) {
  if (word.empty() || word.size() > keyword.size()) return false;
  if (word.size() < keyword.size() && word.size() < 4) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

// Drops a UTF-8 byte order mark, keeps valid UTF-8 as it is and reads anything else as code page
// 1252. It cannot fail: at worst, bytes outside ASCII become question marks.
std::string decodeSource(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (validUtf8(bytes)) return std::string(bytes);
  std::string out;
  auto cp = table::CodePage::get(1252);
  if (!cp || !(*cp)->decode(bytes, out)) {
    // Removes whatever the failed decode may have put there before the plain copy starts.
    out.clear();
    for (char c : bytes) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
  }
  return out;
}

namespace {
// TEXT [TO var [ADDITIVE]] [TEXTMERGE] [NOSHOW]: a statement whose block follows.
bool startsTextBlock(std::string_view statement) {
  std::size_t e = 0;
  while (e < statement.size() && isNameChar(static_cast<unsigned char>(statement[e]))) ++e;
  if (e == 0 || !keywordIs(statement.substr(0, e), "TEXT")) return false;
  std::string_view rest = trim(statement.substr(e));
  // The rest must be empty or start a name. `TEXT TO x` opens a block, while `TEXT = 1` is an
  // assignment to a variable of that name.
  return rest.empty() || isNameStart(static_cast<unsigned char>(rest[0]));
}
}  // namespace

// Joins lines ending in `;` into one statement, which carries the number of its first line. Each
// statement is finished before the next line is read, because a TEXT statement changes how the
// lines after it are taken.
std::vector<SourceLine> splitStatements(std::string_view text) {
  std::vector<SourceLine> out;
  SourceLine cur;
  bool open = false;  // a statement continues from the previous line
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view physical = text.substr(pos, end - pos);
    pos = end;
    // CR, LF and CR LF each count as one line end. For CR LF, this step passes the CR and the last
    // branch the LF; counting them apart would put the line numbers out.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (end < text.size() && text[end] == '\n') pos = end + 1;
    else if (pos < text.size() && text[pos] == '\n' && text[pos - 1] == '\r') ++pos;
    ++lineNo;
    std::string_view t = trim(physical);
    if (!open) {
      // Only between statements. Within a continued statement a line starting with `*` is part of
      // it, such as the second half of a product.
      if (t.empty() || isCommentLine(t)) continue;
      cur = SourceLine{};
      cur.line = lineNo;
      cur.source.assign(t.substr(0, std::min<std::size_t>(t.size(), 200)));
    }
    // The comment goes first, so that `a = 1 + ; && note` is still seen to end in a semicolon.
    std::string_view code = trim(stripComment(t));
    bool continues = !code.empty() && code.back() == ';';
    if (continues) code = trim(code.substr(0, code.size() - 1));
    if (!cur.tooLong) {
      if (cur.text.size() + code.size() + 1 > kMaxStatement) {
        // The text is given up but the reading goes on to the end of the statement; otherwise its
        // remaining lines would be taken for statements of their own.
        cur.tooLong = true;
        cur.text.clear();
      } else {
        // One blank stands for the line break: `x = 1 + ;` followed by `2` gives `x = 1 + 2`.
        if (!cur.text.empty() && !code.empty()) cur.text.push_back(' ');
        cur.text.append(code);
      }
    }
    open = continues;
    if (!open) {
      // Has to be asked before cur is moved into the list.
      const bool isText = startsTextBlock(cur.text);
      out.push_back(std::move(cur));
      if (isText) {
        SourceLine& head = out.back();
        head.hasBlock = true;
        // Stays true when the text ends without an ENDTEXT, which lets the caller tell an unclosed
        // block.
        head.blockOpen = true;
        // The block: every line as written up to the ENDTEXT.
        while (pos < text.size()) {
          std::size_t e = text.find_first_of("\r\n", pos);
          if (e == std::string_view::npos) e = text.size();
          std::string_view raw = text.substr(pos, e - pos);
          pos = e;
          if (pos < text.size() && text[pos] == '\r') ++pos;
          if (pos < text.size() && text[pos] == '\n') ++pos;
          ++lineNo;
          std::string_view w = trim(raw);
          std::size_t we = 0;
          while (we < w.size() && isNameChar(static_cast<unsigned char>(w[we]))) ++we;
          // Uses the keyword rule, so an indented or shortened `endt` closes the block as well,
          // and other text on that line is dropped.
          if (we > 0 && keywordIs(w.substr(0, we), "ENDTEXT")) {
            head.blockOpen = false;
            break;
          }
          if (head.block.size() + raw.size() + 1 > kMaxStatement) {
            // The line is left out, so a block with this mark is not complete.
            head.tooLong = true;
          } else {
            head.block.append(raw);
            // Every line kept gets a plain LF, whatever line end the source had.
            head.block.push_back('\n');
          }
        }
      }
    }
  }
  // The text ended on a line with a trailing `;`: what was collected still counts as a statement.
  if (open) out.push_back(std::move(cur));
  return out;
}

namespace {
// Walks `text` at top level: calls `at(i)` for each position outside strings
// and brackets; stops when it returns false.
template <typename F>
void walkTop(std::string_view text, F at) {
  // Passed to the callback along with the position: the last character before it that is not a
  // blank.
  char prev = 0;
  std::size_t i = 0;
  int guard = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' || c == '\'' || c == '(' || c == '[') {
      bool str = c == '[' && !(isNameChar(static_cast<unsigned char>(prev)) || prev == ')' || prev == ']');
      if (c == '(' || (c == '[' && !str)) {
        // Bracket groups: walked with a depth counter rather than recursion.
        char open = c, close = c == '(' ? ')' : ']';
        (void)open;
        // The loop starts on the opening bracket itself, which raises this to 1. In `f(a, g(b))`
        // it goes 1, 2, 1, 0 and the walk resumes after the last bracket; a group that is not
        // closed runs to the end.
        int depth = 0;
        char p = prev;
        while (i < text.size()) {
          char d = text[i];
          // Strings are jumped over inside groups too, so a bracket within quotes does not count.
          if (d == '"' || d == '\'' || (d == '[' && !(isNameChar(static_cast<unsigned char>(p)) || p == ')' || p == ']'))) {
            char q = d == '[' ? ']' : d;
            std::size_t e = text.find(q, i + 1);
            i = e == std::string_view::npos ? text.size() : e + 1;
            p = q;
            continue;
          }
          if (d == '(' || d == '[') ++depth;
          else if (d == ')' || d == ']') {
            if (--depth == 0) {
              ++i;
              break;
            }
          }
          if (d != ' ' && d != '\t') p = d;
          ++i;
        }
        // Leaves the closing bracket as the previous character, so the `[` in `f(x)[1]` is read as
        // a subscript.
        prev = close;
        continue;
      }
      char q = c == '[' ? ']' : c;
      std::size_t e = text.find(q, i + 1);
      i = e == std::string_view::npos ? text.size() : e + 1;
      prev = q;
      continue;
    }
    if (!at(i, prev)) return;
    if (c != ' ' && c != '\t') prev = c;
    ++i;
    (void)guard;
  }
}
}  // namespace

// `a, f(b, c), d` gives three parts, as the comma inside the brackets is never seen. Empty text
// gives one empty part, not none. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> splitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  walkTop(text, [&](std::size_t i, char) {
    if (text[i] == ',') {
      parts.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
    return true;
  });
  parts.push_back(trim(text.substr(start)));
  return parts;
}

// Finds the keywords at top level, then cuts the text at them. With FOR and TO as keywords, `ALL
// FOR x > 1 TO y` gives the lead `ALL`, FOR with `x > 1` and TO with `y`. Clauses keep the order
// of the text, and a repeated keyword gives a second entry.
Clauses splitClauses(std::string_view text, const std::vector<std::string_view>& keywords) {
  Clauses out;
  std::size_t leadEnd = text.size();
  std::size_t skipTo = 0;
  struct Hit {
    std::string keyword;
    std::size_t begin, end;
  };
  std::vector<Hit> hits;
  walkTop(text, [&](std::size_t i, char prev) {
    // The walk moves by single characters; this passes over the rest of a word already tested.
    if (i < skipTo) return true;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!isNameStart(c)) return true;
    if (i > 0 && isNameChar(static_cast<unsigned char>(text[i - 1]))) return true;
    std::size_t e = i;
    while (e < text.size() && isNameChar(static_cast<unsigned char>(text[e]))) ++e;
    skipTo = e;
    // A word after `.` or `->` is a field and one before `.` an alias, so `a.to` and `to.name`
    // start no clause.
    bool afterDot = i > 0 && (text[i - 1] == '.' || (i > 1 && text[i - 1] == '>' && text[i - 2] == '-'));
    bool beforeDot = e < text.size() && text[e] == '.' && e + 1 < text.size() &&
                     isNameStart(static_cast<unsigned char>(text[e + 1]));
    if (afterDot || beforeDot) return true;
    std::string_view word = text.substr(i, e - i);
    // The first match in the list wins, so its order matters where one shortened word fits two
    // keywords.
    for (std::string_view k : keywords) {
      if (keywordIs(word, k)) {
        hits.push_back({std::string(k), i, e});
        break;
      }
    }
    (void)prev;
    return true;
  });
  if (!hits.empty()) leadEnd = hits.front().begin;
  out.lead = trim(text.substr(0, leadEnd));
  for (std::size_t h = 0; h < hits.size(); ++h) {
    std::size_t end = h + 1 < hits.size() ? hits[h + 1].begin : text.size();
    out.clauses.push_back({hits[h].keyword, trim(text.substr(hits[h].end, end - hits[h].end))});
  }
  return out;
}

// True for an `&` directly before a name, outside strings. The `&&` of a comment does not count,
// since `&` starts no name.
bool hasMacro(std::string_view text) {
  bool found = false;
  walkTop(text, [&](std::size_t i, char) {
    if (text[i] == '&' && i + 1 < text.size() && isNameStart(static_cast<unsigned char>(text[i + 1]))) {
      found = true;
      return false;
    }
    return true;
  });
  if (found) return true;
  // Inside brackets too: walkTop skips groups, so look at them plainly
  // outside strings.
  char prev = 0;
  // Goes through the whole text again without skipping groups, which finds the macro in `f(&x)`.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '\'' || (c == '[' && !(isNameChar(static_cast<unsigned char>(prev)) || prev == ')' || prev == ']'))) {
      char q = c == '[' ? ']' : c;
      std::size_t e = text.find(q, i + 1);
      // An unclosed string takes up the rest, so no macro can follow.
      if (e == std::string_view::npos) break;
      i = e;
      prev = q;
      continue;
    }
    if (c == '&' && i + 1 < text.size() && isNameStart(static_cast<unsigned char>(text[i + 1]))) return true;
    if (c != ' ') prev = c;
  }
  return false;
}

}  // namespace tabula::lang

#include "tabula/lang/host_functions.h"

namespace tabula::lang {

namespace {
// The arguments (0-based) of the array functions that name an array.
int arrayArguments(std::string_view upperName) {
  struct Entry {
    std::string_view name;
    int mask;
  };
  static constexpr Entry kEntries[] = {
      {"AERROR", 1}, {"ADIR", 1},     {"ALEN", 1},      {"ASORT", 1},       {"ADEL", 1},
      {"AINS", 1},   {"ASCAN", 1},    {"ACOPY", 3},     {"AELEMENT", 1},    {"ASUBSCRIPT", 1},
      {"AFIELDS", 1}, {"ALINES", 1},  {"AUSED", 1},       {"LOOKUP", 5},
  };
  for (const Entry& e : kEntries)
    if (e.name == upperName) return e.mask;
  return 0;
}
}  // namespace

std::string quoteArrayArguments(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  char prev = 0;
  std::size_t i = 0;
  auto blanks = [&](std::size_t k) {
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    return k;
  };
  // The end of the argument starting at `k`: the comma or parenthesis that
  // closes it at depth 0 (quotes skipped).
  auto argumentEnd = [&](std::size_t k) {
    int depth = 0;
    while (k < text.size()) {
      char c = text[k];
      if (c == '"' || c == '\'') {
        std::size_t e = text.find(c, k + 1);
        k = e == std::string_view::npos ? text.size() : e + 1;
        continue;
      }
      if (c == '(' || c == '[') ++depth;
      else if ((c == ')' || c == ']') && depth-- == 0) return k;
      else if (c == ',' && depth == 0) return k;
      ++k;
    }
    return k;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '"' || c == '\'' || (c == '[' && !(isNameChar(static_cast<unsigned char>(prev)) || prev == ')' || prev == ']'))) {
      char q = c == '[' ? ']' : c;
      std::size_t e = text.find(q, i + 1);
      e = e == std::string_view::npos ? text.size() : e + 1;
      out.append(text.substr(i, e - i));
      i = e;
      prev = q;
      continue;
    }
    if (isNameStart(static_cast<unsigned char>(c)) && !isNameChar(static_cast<unsigned char>(prev)) && prev != '.') {
      std::size_t e = i;
      while (e < text.size() && isNameChar(static_cast<unsigned char>(text[e]))) ++e;
      int mask = arrayArguments(upperAscii(text.substr(i, e - i)));
      out.append(text.substr(i, e - i));
      prev = 'x';
      i = e;
      if (mask == 0) continue;
      std::size_t j = blanks(i);
      if (j >= text.size() || text[j] != '(') continue;
      out.append(text.substr(i, j + 1 - i));
      i = j + 1;
      prev = '(';
      // Each argument: a bare name (or @name, m.name) where an array goes
      // becomes its name in quotes; the others stay as written (and are
      // rewritten in turn when they hold calls of their own).
      for (int arg = 0; arg < 8 && (mask >> arg) != 0; ++arg) {
        std::size_t k = blanks(i);
        std::size_t end = argumentEnd(k);
        if ((mask >> arg) & 1) {
          std::size_t n = k;
          if (n < text.size() && text[n] == '@') n = blanks(n + 1);
          if (n + 1 < text.size() && (text[n] == 'm' || text[n] == 'M') && text[n + 1] == '.') n += 2;
          std::size_t ne = n;
          while (ne < text.size() && isNameChar(static_cast<unsigned char>(text[ne]))) ++ne;
          // alias.field / alias->field (a field of LOOKUP())
          std::size_t q = ne;
          if (q < text.size() && text[q] == '.') ++q;
          else if (q + 1 < text.size() && text[q] == '-' && text[q + 1] == '>') q += 2;
          if (q != ne && q < text.size() && isNameStart(static_cast<unsigned char>(text[q]))) {
            std::size_t qe = q;
            while (qe < text.size() && isNameChar(static_cast<unsigned char>(text[qe]))) ++qe;
            if (blanks(qe) == end) ne = qe;
          }
          if (ne > n && isNameStart(static_cast<unsigned char>(text[n])) && blanks(ne) == end) {
            out.append(text.substr(i, k - i));
            out.push_back('"');
            out.append(upperAscii(text.substr(n, ne - n)));
            out.push_back('"');
            out.append(text.substr(ne, end - ne));
            i = end;
            prev = '"';
          }
        }
        if (i != end && ((mask >> arg) & 1) == 0 && (mask >> (arg + 1)) != 0) {
          // An argument before a later array or field argument: as written.
          out.append(text.substr(i, end - i));
          i = end;
        }
        if (i != end) break;  // not rewritten: the rest is read as usual
        if (end >= text.size() || text[end] != ',') break;
        out.push_back(',');
        i = end + 1;
        prev = ',';
      }
      continue;
    }
    out.push_back(c);
    if (c != ' ' && c != '\t') prev = c;
    ++i;
  }
  return out;
}

}  // namespace tabula::lang
