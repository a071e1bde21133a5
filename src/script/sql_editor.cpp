#include "script/sql_editor.h"

#include <algorithm>
#include <cctype>

#include "tabula/odbc/connection.h"
#include "tabula/odbc/identifier_text.h"
#include "tabula/odbc/result_sink.h"

namespace script {

namespace {

bool isWordByte(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80;
}

std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string unquoted(std::string name) {
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '`' || name.front() == '[')) {
    name = name.substr(1, name.size() - 2);
  }
  return name;
}

// The positions where statements end: the ";" outside quotes and comments,
// and the blank lines (a line holding only blanks).
std::vector<std::pair<std::size_t, std::size_t>> separators(const std::string& t) {
  std::vector<std::pair<std::size_t, std::size_t>> out;  // [begin, end) of each separator
  char quote = 0;
  bool lineComment = false, blockComment = false;
  std::size_t lineStart = 0;
  bool lineBlank = true;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\n') {
      if (lineBlank && !quote && !blockComment) out.push_back({lineStart, i + 1});
      lineComment = false;
      lineStart = i + 1;
      lineBlank = true;
      continue;
    }
    if (c != ' ' && c != '\t' && c != '\r') lineBlank = false;
    if (lineComment) continue;
    if (blockComment) {
      if (c == '*' && i + 1 < t.size() && t[i + 1] == '/') {
        blockComment = false;
        ++i;
      }
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
      lineComment = true;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      blockComment = true;
      ++i;
    } else if (c == ';') {
      out.push_back({i, i + 1});
    }
  }
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The names of a catalogue result's column `name` (or, for a driver that
// calls it otherwise, of the column at `position`), trimmed; empty ones left out.
std::vector<std::string> namesIn(const tabula::odbc::ResultSet& result, const char* name, int position) {
  std::vector<std::string> names;
  int col = result.columnIndex(name);
  if (col < 0) col = position;
  if (static_cast<std::size_t>(col) >= result.columns().size()) return names;
  for (std::size_t i = 0; i < result.rowCount(); ++i) {
    tabula::Value v = result.value(i, static_cast<std::size_t>(col));
    if (v.type() != tabula::ValueType::Character) continue;
    std::string n = v.text();
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (!n.empty()) names.push_back(std::move(n));
  }
  return names;
}

TextRange trimmed(const std::string& t, std::size_t b, std::size_t e) {
  while (b < e && blank(t[b])) ++b;
  while (e > b && blank(t[e - 1])) --e;
  return {b, e};
}

}  // namespace

TextRange statementAt(const std::string& text, std::size_t caret) {
  caret = std::min(caret, text.size());
  std::vector<TextRange> pieces;
  std::size_t from = 0;
  for (auto [sb, se] : separators(text)) {
    pieces.push_back(trimmed(text, from, sb));
    from = se;
  }
  pieces.push_back(trimmed(text, from, text.size()));
  // The piece holding the caret, or else the last one before it.
  const TextRange* best = nullptr;
  for (const TextRange& p : pieces) {
    if (p.empty()) continue;
    if (p.begin <= caret) best = &p;
    if (caret >= p.begin && caret <= p.end) return p;
  }
  if (best) return *best;
  for (const TextRange& p : pieces)
    if (!p.empty()) return p;
  return {};
}

std::map<std::string, std::string> statementAliases(const std::string& statement) {
  // Words, with quoted names and dotted names kept whole.
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::string& s = statement;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (blank(static_cast<char>(c))) {
      ++i;
      continue;
    }
    if (c == ',' || c == '(' || c == ')' || c == ';') {
      words.emplace_back(1, static_cast<char>(c));
      ++i;
      continue;
    }
    if (c == '\'') {  // a literal: skipped as one word
      std::size_t e = s.find('\'', i + 1);
      words.emplace_back("'");
      i = e == std::string::npos ? s.size() : e + 1;
      continue;
    }
    std::size_t b = i;
    while (i < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i]);
      if (d == '"' || d == '`' || d == '[') {
        char close = d == '[' ? ']' : static_cast<char>(d);
        std::size_t e = s.find(close, i + 1);
        i = e == std::string::npos ? s.size() : e + 1;
        continue;
      }
      if (!isWordByte(d) && d != '.') break;
      ++i;
    }
    if (i == b) ++i;
    words.push_back(s.substr(b, i - b));
  }
  static const std::vector<std::string> kNotAliases = {
      "WHERE", "ON",    "JOIN",  "LEFT",  "RIGHT", "INNER", "OUTER", "FULL",  "CROSS", "GROUP",
      "ORDER", "HAVING", "UNION", "LIMIT", "USING", "SET",   "NATURAL", "WINDOW", "EXCEPT", "INTERSECT"};
  std::map<std::string, std::string> aliases;
  for (std::size_t w = 0; w + 1 < words.size(); ++w) {
    std::string u = upperAscii(words[w]);
    if (u != "FROM" && u != "JOIN" && u != "UPDATE" && u != "INTO") continue;
    // A list of tables after FROM: t a, u b.
    std::size_t k = w + 1;
    for (;;) {
      if (k >= words.size() || words[k] == "(" || words[k] == "'") break;
      std::string table = words[k];
      std::size_t next = k + 1;
      if (next < words.size() && upperAscii(words[next]) == "AS") ++next;
      if (next < words.size()) {
        const std::string& a = words[next];
        bool isWord = !a.empty() && isWordByte(static_cast<unsigned char>(a[0]));
        if (isWord && std::find(kNotAliases.begin(), kNotAliases.end(), upperAscii(a)) == kNotAliases.end()) {
          aliases[lowerAscii(unquoted(a))] = table;
          ++next;
        }
      }
      if (u == "FROM" && next < words.size() && words[next] == ",") {
        k = next + 1;
        continue;
      }
      break;
    }
  }
  return aliases;
}

const std::vector<std::string>& sqlKeywords() {
  static const std::vector<std::string> kWords = [] {
    std::vector<std::string> w = {
        "ALL",     "ALTER",   "AND",      "AS",       "ASC",      "AVG",     "BEGIN",   "BETWEEN",
        "BY",      "CASE",    "COMMIT",   "COUNT",    "CREATE",   "CROSS",   "DELETE",  "DESC",
        "DISTINCT", "DROP",   "ELSE",     "END",      "EXCEPT",   "EXISTS",  "FROM",    "FULL",
        "GROUP",   "HAVING",  "IN",       "INDEX",    "INNER",    "INSERT",  "INTERSECT", "INTO",
        "IS",      "JOIN",    "LEFT",     "LIKE",     "LIMIT",    "MAX",     "MIN",     "NOT",
        "NULL",    "OFFSET",  "ON",       "OR",       "ORDER",    "OUTER",   "OVER",    "PARTITION",
        "PRIMARY", "KEY",     "REFERENCES", "RIGHT",  "ROLLBACK", "SELECT",  "SET",     "SUM",
        "TABLE",   "THEN",    "UNION",    "UNIQUE",   "UPDATE",   "USING",   "VALUES",  "VIEW",
        "WHEN",    "WHERE",   "WITH"};
    std::sort(w.begin(), w.end());
    return w;
  }();
  return kWords;
}

CatalogueCache::Source CatalogueCache::sourceOf(tabula::odbc::Connection& connection) {
  Source s;
  tabula::odbc::Connection* c = &connection;
  s.tables = [c]() -> tabula::Result<std::vector<std::string>> {
    tabula::odbc::ResultSet result;
    auto r = c->tables("'TABLE', 'VIEW'", result);
    if (!r) return r.status();
    return namesIn(result, "TABLE_NAME", 2);
  };
  s.columns = [c](const std::string& table) -> tabula::Result<std::vector<std::string>> {
    tabula::odbc::ResultSet result;
    auto r = c->columns(table, tabula::odbc::Connection::ColumnFormat::Driver, result);
    if (!r) return r.status();
    return namesIn(result, "COLUMN_NAME", 3);
  };
  s.quote = [c](const std::string& name) {
    return tabula::odbc::quotedIdentifierPart(name, c->identifierQuote(),
                                              tabula::odbc::identifierFold(c->dbmsName()));
  };
  return s;
}

void CatalogueCache::refresh() {
  m_tables.reset();
  m_columns.clear();
}

const std::vector<std::string>& CatalogueCache::tables() {
  if (!m_tables) {
    auto t = m_source.tables ? m_source.tables() : tabula::Result<std::vector<std::string>>(std::vector<std::string>{});
    m_tables = t ? std::move(*t) : std::vector<std::string>{};
    std::sort(m_tables->begin(), m_tables->end(),
              [](const std::string& a, const std::string& b) { return lowerAscii(a) < lowerAscii(b); });
  }
  return *m_tables;
}

const std::vector<std::string>& CatalogueCache::columns(const std::string& table) {
  const std::string key = lowerAscii(table);
  auto it = m_columns.find(key);
  if (it != m_columns.end()) return it->second;
  // The catalogue's own spelling of the table, when it lists it.
  std::string name = table;
  for (const std::string& t : tables())
    if (lowerAscii(t) == key) name = t;
  auto c = m_source.columns ? m_source.columns(name) : tabula::Result<std::vector<std::string>>(std::vector<std::string>{});
  return m_columns[key] = c ? std::move(*c) : std::vector<std::string>{};
}

std::vector<std::string> completionsAt(const std::string& text, std::size_t caret, CatalogueCache* cache) {
  shell::CompletionContext ctx = shell::completionAt(text, caret);
  std::vector<std::string> out;
  if (!ctx.qualifier.empty()) {
    if (!cache) return out;
    TextRange st = statementAt(text, caret);
    std::string table = ctx.qualifier;
    auto aliases = statementAliases(text.substr(st.begin, st.end - st.begin));
    if (auto a = aliases.find(lowerAscii(ctx.qualifier)); a != aliases.end()) {
      table = unquoted(a->second);
      if (auto dot = table.rfind('.'); dot != std::string::npos) table = unquoted(table.substr(dot + 1));
    }
    for (const std::string& c : cache->columns(table))
      if (shell::startsWithNoCase(c, ctx.prefix)) out.push_back(cache->quote(c));
    return out;
  }
  if (cache)
    for (const std::string& t : cache->tables())
      if (shell::startsWithNoCase(t, ctx.prefix)) out.push_back(cache->quote(t));
  // Keywords in the case the word is typed in.
  const bool lower = !ctx.prefix.empty() && std::islower(static_cast<unsigned char>(ctx.prefix[0]));
  for (const std::string& k : sqlKeywords())
    if (shell::startsWithNoCase(k, ctx.prefix)) out.push_back(lower ? lowerAscii(k) : k);
  return out;
}

}  // namespace script
