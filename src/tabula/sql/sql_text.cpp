#include "tabula/sql/sql_text.h"

#include <cctype>

namespace tabula::sql {

namespace {
bool wordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool wordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }
}  // namespace

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  auto push = [&](Token::Kind k, std::size_t from) { out.push_back({k, s.substr(from, i - from), from}); };
  while (i < s.size()) {
    std::size_t from = i;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      push(Token::Space, from);
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      push(Token::Space, from);
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
      push(Token::Space, from);
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : static_cast<char>(c);
      ++i;
      while (i < s.size()) {
        if (s[i] == close) {
          if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      push(c == '\'' ? Token::String : Token::QuotedName, from);
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                              ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
        ++i;
      push(Token::Number, from);
    } else if (c == '?' || ((c == ':' || c == '@' || c == '$') && i + 1 < s.size() &&
                            wordChar(static_cast<unsigned char>(s[i + 1])))) {
      ++i;
      while (i < s.size() && wordChar(static_cast<unsigned char>(s[i]))) ++i;
      push(Token::Parameter, from);
    } else if (wordStart(c)) {
      while (i < s.size() && wordChar(static_cast<unsigned char>(s[i]))) ++i;
      push(Token::Word, from);
    } else {
      static const char* kTwo[] = {"<=", ">=", "<>", "!=", "==", "||", "<<", ">>", "->"};
      ++i;
      for (const char* two : kTwo)
        if (from + 1 < s.size() && s[from] == two[0] && s[from + 1] == two[1]) {
          i = from + 2;
          break;
        }
      push(Token::Punct, from);
    }
  }
  return out;
}

std::string unquote(const Token& t) {
  std::string_view x = t.text;
  if (x.size() < 2) return std::string(x);
  char open = x.front();
  char close = open == '[' ? ']' : open;
  std::string out;
  for (std::size_t i = 1; i + 1 < x.size(); ++i) {
    out += x[i];
    if (x[i] == close && close != ']' && i + 2 < x.size() && x[i + 1] == close) ++i;
  }
  return out;
}

std::string quoteName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string quoteString(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string rewriteStatement(std::string_view sql) {
  std::vector<Token> t = tokenize(sql);
  auto nextSolid = [&](std::size_t i) {
    for (++i; i < t.size(); ++i)
      if (t[i].kind != Token::Space) return i;
    return t.size();
  };
  // Whether the token before position `i` ends an operand (then a keyword
  // such as BETWEEN that follows is the operator, not a function).
  auto afterOperand = [&](std::size_t i) {
    for (std::size_t k = i; k-- > 0;) {
      const Token& p = t[k];
      if (p.kind == Token::Space) continue;
      if (p.kind == Token::Punct) return p.text == ")";
      if (p.kind == Token::Word) {
        static const char* kBefore[] = {"SELECT", "WHERE", "AND", "OR", "NOT", "ON", "HAVING", "WHEN",
                                        "THEN", "ELSE", "CASE", "BY", "DISTINCT", "ALL", "SET", "VALUES",
                                        "RETURNING", "IS", "IN", "LIKE", "GLOB", "AS"};
        for (const char* w : kBefore)
          if (sameWord(p.text, w)) return false;
        return true;
      }
      return true;
    }
    return false;
  };
  std::string out;
  out.reserve(sql.size() + 16);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Token& tk = t[i];
    if (tk.kind == Token::Word) {
      std::size_t open = nextSolid(i);
      bool call = open < t.size() && t[open].text == "(";
      if (call && sameWord(tk.text, "RECNO")) {
        std::size_t a = nextSolid(open);
        if (a < t.size() && t[a].text == ")") {
          out += "rowid";
          i = a;
          continue;
        }
        std::size_t c = a < t.size() ? nextSolid(a) : t.size();
        if (a < t.size() && c < t.size() && t[c].text == ")" &&
            (t[a].kind == Token::String || t[a].kind == Token::Word || t[a].kind == Token::QuotedName)) {
          std::string alias = t[a].kind == Token::Word ? std::string(t[a].text) : unquote(t[a]);
          out += quoteName(alias) + ".rowid";
          i = c;
          continue;
        }
      }
      if (call && (sameWord(tk.text, "BETWEEN") || sameWord(tk.text, "ISNULL")) && !afterOperand(i)) {
        out += sameWord(tk.text, "BETWEEN") ? "\"between\"" : "\"isnull\"";
        continue;
      }
    }
    out += tk.text;
  }
  return out;
}

std::vector<std::string> selectExpressions(std::string_view sql) {
  std::vector<Token> t = tokenize(sql);
  std::size_t i = 0;
  int depth = 0;
  // The first SELECT at depth 0 (past a WITH clause's parenthesised queries).
  for (; i < t.size(); ++i) {
    if (t[i].kind == Token::Punct && t[i].text == "(") ++depth;
    else if (t[i].kind == Token::Punct && t[i].text == ")") --depth;
    else if (depth == 0 && t[i].kind == Token::Word && sameWord(t[i].text, "SELECT")) break;
  }
  if (i >= t.size()) return {};
  ++i;
  std::vector<std::vector<const Token*>> items(1);
  for (; i < t.size(); ++i) {
    const Token& k = t[i];
    if (k.kind == Token::Punct && k.text == "(") ++depth;
    if (k.kind == Token::Punct && k.text == ")") --depth;
    if (depth == 0 && k.kind == Token::Word &&
        (sameWord(k.text, "FROM") || sameWord(k.text, "WHERE") || sameWord(k.text, "GROUP") ||
         sameWord(k.text, "ORDER") || sameWord(k.text, "LIMIT") || sameWord(k.text, "UNION") ||
         sameWord(k.text, "INTO") || sameWord(k.text, "WINDOW") || sameWord(k.text, "HAVING") ||
         sameWord(k.text, "EXCEPT") || sameWord(k.text, "INTERSECT")))
      break;
    if (depth == 0 && k.kind == Token::Punct && k.text == ";") break;
    if (depth == 0 && k.kind == Token::Punct && k.text == ",") {
      items.emplace_back();
      continue;
    }
    if (k.kind == Token::Space) continue;
    items.back().push_back(&k);
  }
  std::vector<std::string> out;
  for (auto& item : items) {
    if (!item.empty() && (sameWord(item.front()->text, "DISTINCT") || sameWord(item.front()->text, "ALL")) &&
        &item == &items.front())
      item.erase(item.begin());
    if (item.empty()) return {};
    if (item.back()->text == "*") return {};
    // An alias: AS name, or a name right after an operand.
    if (item.size() >= 2 && (item.back()->kind == Token::Word || item.back()->kind == Token::QuotedName ||
                             item.back()->kind == Token::String)) {
      const Token* before = item[item.size() - 2];
      if (before->kind == Token::Word && sameWord(before->text, "AS")) {
        item.resize(item.size() - 2);
      } else if (before->kind != Token::Punct || before->text == ")") {
        bool keyword = false;
        for (const char* w : {"NULL", "END", "TRUE", "FALSE", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"})
          if (sameWord(item.back()->text, w)) keyword = true;
        if (!keyword && before->kind != Token::Word) item.pop_back();
        else if (!keyword && before->kind == Token::Word) {
          bool op = false;
          for (const char* w : {"AND", "OR", "NOT", "IS", "LIKE", "GLOB", "IN", "BETWEEN", "ELSE", "THEN", "WHEN", "CASE"})
            if (sameWord(before->text, w)) op = true;
          if (!op) item.pop_back();
        }
      }
    }
    if (item.empty()) return {};
    std::size_t from = item.front()->offset;
    std::size_t to = item.back()->offset + item.back()->text.size();
    out.emplace_back(sql.substr(from, to - from));
  }
  return out;
}

}  // namespace tabula::sql
