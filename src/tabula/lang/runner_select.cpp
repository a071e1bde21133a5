// SELECT, INSERT, UPDATE and DELETE FROM of the language, through the SQL
// engine over the session's tables (tabula/sql/engine.h).
//
// The statement is the language's form of SQL: strings in double quotes or
// brackets, .AND./.OR./.NOT., .T./.F./.NULL., # and != for "not equal",
// alias->field. It becomes SQLite's SQL as it is lexed; nothing of the
// program's data is ever written into it: a memory variable it names (m.name,
// or a plain name that is no column of its tables) is bound as a parameter.
// Character variables are bound without their trailing blanks, as fields
// are read.
//
// SELECT's destinations, taken off the statement before SQLite sees it:
//   INTO CURSOR c [READWRITE]   a cursor in a work area under alias c (selected);
//                               read-only ("Cannot update the cursor.") but
//                               for READWRITE
//   INTO TABLE t | INTO DBF t   a new table file t.dbf, opened and selected
//   INTO ARRAY a                the rows in array a (left as it was without rows)
//   TO FILE f [ADDITIVE]        the rows listed into a text file
//   NOCONSOLE                   nothing shown
//   none                        the cursor QUERY (read-only), browsed by the
//                               desktop or listed to the output
// TOP n becomes LIMIT n. _TALLY holds the rows selected or changed.
#include <fmt/format.h>

#include <filesystem>

#include "tabula/core/environment.h"
#include "tabula/expr/errors.h"
#include "tabula/lang/errors.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/source.h"
#include "tabula/sql/engine.h"
#include "tabula/sql/result_cursor.h"
#include "tabula/sql/sql_text.h"
#include "tabula/sql/values.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"
#include "tabula/transfer/table_transfer.h"

namespace tabula::lang {

namespace fs = std::filesystem;

namespace {

// The error number SQL statements report their failures under.
constexpr int kErrSql = 1810;

using sql::Token;

bool word(const Token& t, std::string_view w) { return t.kind == Token::Word && sql::sameWord(t.text, w); }

struct Destination {
  enum Kind { None, Cursor, Table, Array, File } kind = None;
  std::string name;
  bool additive = false;
  bool noConsole = false;
  bool readWrite = false;  // INTO CURSOR ... READWRITE
};

// The language's SQL as SQLite's, with the destination clauses taken off.
struct Translated {
  std::string sql;
  Destination into;
  std::vector<std::string> variables;  // names bound as :name (upper case)
};

Result<Translated> translate(std::string_view text, bool select) {
  std::vector<Token> t = sql::tokenize(text);
  Translated out;
  std::vector<bool> drop(t.size(), false);
  std::vector<std::string> replace(t.size());
  std::vector<bool> replaced(t.size(), false);
  auto solidAfter = [&](std::size_t i) {
    for (++i; i < t.size(); ++i)
      if (t[i].kind != Token::Space) return i;
    return t.size();
  };
  auto set = [&](std::size_t i, std::string s) {
    replace[i] = std::move(s);
    replaced[i] = true;
  };
  int depth = 0;
  std::string limit;
  bool seenSelect = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Token& k = t[i];
    if (k.kind == Token::Punct && k.text == "(") ++depth;
    if (k.kind == Token::Punct && k.text == ")") --depth;
    // Strings of the language.
    if (k.kind == Token::QuotedName && (k.text.front() == '"' || k.text.front() == '[')) {
      set(i, sql::quoteString(sql::unquote(k)));
      continue;
    }
    // .AND. .OR. .NOT. .T. .F. .NULL.
    if (k.kind == Token::Punct && k.text == "." && i + 2 < t.size() && t[i + 1].kind == Token::Word &&
        t[i + 2].kind == Token::Punct && t[i + 2].text == ".") {
      const std::string_view w = t[i + 1].text;
      const char* with = nullptr;
      if (sql::sameWord(w, "AND")) with = " AND ";
      else if (sql::sameWord(w, "OR")) with = " OR ";
      else if (sql::sameWord(w, "NOT")) with = " NOT ";
      else if (sql::sameWord(w, "T") || sql::sameWord(w, "Y")) with = "1";
      else if (sql::sameWord(w, "F") || sql::sameWord(w, "N")) with = "0";
      else if (sql::sameWord(w, "NULL")) with = "NULL";
      if (with) {
        set(i, with);
        drop[i + 1] = drop[i + 2] = true;
        i += 2;
        continue;
      }
    }
    if (k.kind == Token::Punct && k.text == "#") {
      set(i, "<>");
      continue;
    }
    if (k.kind == Token::Punct && k.text == "->") {
      set(i, ".");
      continue;
    }
    // m.name: a memory variable.
    if (k.kind == Token::Word && (k.text == "m" || k.text == "M") && i + 2 < t.size() && t[i + 1].text == "." &&
        t[i + 2].kind == Token::Word) {
      std::string name = upperAscii(t[i + 2].text);
      set(i, ":" + name);
      drop[i + 1] = drop[i + 2] = true;
      out.variables.push_back(name);
      i += 2;
      continue;
    }
    if (!select || depth != 0 || k.kind != Token::Word) continue;
    if (word(k, "SELECT") && !seenSelect) {
      seenSelect = true;
      std::size_t a = solidAfter(i);
      if (a < t.size() && (word(t[a], "DISTINCT") || word(t[a], "ALL"))) a = solidAfter(a);
      if (a < t.size() && word(t[a], "TOP")) {
        std::size_t n = solidAfter(a);
        if (n >= t.size() || t[n].kind != Token::Number) return langError(kErrSql, "TOP needs a number of rows.");
        std::size_t p = solidAfter(n);
        if (p < t.size() && word(t[p], "PERCENT")) return notSupported();
        limit = std::string(t[n].text);
        for (std::size_t x = a; x <= n; ++x) drop[x] = true;
      }
      continue;
    }
    // Destinations.
    auto nameAfter = [&](std::size_t from, std::string& name) -> std::size_t {
      std::size_t n = solidAfter(from);
      if (n >= t.size()) return t.size();
      if (t[n].kind == Token::String || t[n].kind == Token::QuotedName) {
        name = sql::unquote(t[n]);
        return n;
      }
      // A file name may hold dots, slashes and the like: up to the next blank.
      std::size_t end = n;
      while (end + 1 < t.size() && t[end + 1].kind != Token::Space) ++end;
      name.clear();
      for (std::size_t x = n; x <= end; ++x) name += t[x].text;
      return end;
    };
    if (word(k, "INTO")) {
      std::size_t w = solidAfter(i);
      if (w >= t.size()) return missingClause();
      Destination::Kind kind = word(t[w], "CURSOR")  ? Destination::Cursor
                               : word(t[w], "TABLE") || word(t[w], "DBF") ? Destination::Table
                               : word(t[w], "ARRAY") ? Destination::Array
                                                     : Destination::None;
      if (kind == Destination::None) return unrecognizedPhrase();
      std::size_t end = nameAfter(w, out.into.name);
      if (end >= t.size() || out.into.name.empty()) return missingClause();
      out.into.kind = kind;
      for (std::size_t x = i; x <= end; ++x) drop[x] = true;
      std::size_t rw = solidAfter(end);
      while (rw < t.size() && (word(t[rw], "READWRITE") || word(t[rw], "NOFILTER"))) {
        if (word(t[rw], "READWRITE")) out.into.readWrite = true;
        drop[rw] = true;
        rw = solidAfter(rw);
      }
      i = end;
      continue;
    }
    if (word(k, "TO")) {
      std::size_t w = solidAfter(i);
      if (w < t.size() && word(t[w], "FILE")) {
        std::size_t end = nameAfter(w, out.into.name);
        if (end >= t.size() || out.into.name.empty()) return missingClause();
        out.into.kind = Destination::File;
        for (std::size_t x = i; x <= end; ++x) drop[x] = true;
        std::size_t a = solidAfter(end);
        if (a < t.size() && word(t[a], "ADDITIVE")) {
          out.into.additive = true;
          drop[a] = true;
          end = a;
        }
        i = end;
        continue;
      }
      if (w < t.size() && (word(t[w], "SCREEN") || word(t[w], "PRINTER"))) {
        if (word(t[w], "PRINTER")) return notSupported();
        drop[i] = drop[w] = true;
        i = w;
        continue;
      }
    }
    if (word(k, "NOCONSOLE") || word(k, "PLAIN") || word(k, "NOWAIT")) {
      if (word(k, "NOCONSOLE")) out.into.noConsole = true;
      drop[i] = true;
    }
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (drop[i]) continue;
    out.sql += replaced[i] ? replace[i] : std::string(t[i].text);
  }
  if (!limit.empty()) {
    // Past a trailing semicolon the limit would start a statement of its own.
    while (!out.sql.empty() && (out.sql.back() == ' ' || out.sql.back() == ';')) out.sql.pop_back();
    out.sql += " LIMIT " + limit;
  }
  return out;
}

// The name SQLite reports in "No such column: NAME." when it is a bare name.
std::string missingColumn(const std::string& message) {
  constexpr std::string_view kPrefix = "No such column: ";
  if (message.rfind(kPrefix, 0) != 0) return {};
  std::string name = message.substr(kPrefix.size());
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.find('.') != std::string::npos) return {};
  return name;
}

// Replaces the bare word `name` (not after '.', not before '.' or '(') by :NAME.
std::string bindName(const std::string& text, const std::string& name) {
  std::vector<Token> t = sql::tokenize(text);
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Token& k = t[i];
    bool bare = k.kind == Token::Word && sql::sameWord(k.text, name);
    if (bare) {
      std::size_t p = i, n = i + 1;
      while (p > 0 && t[p - 1].kind == Token::Space) --p;
      while (n < t.size() && t[n].kind == Token::Space) ++n;
      if (p > 0 && (t[p - 1].text == "." || t[p - 1].text == ":" || t[p - 1].text == "@")) bare = false;
      if (n < t.size() && (t[n].text == "." || t[n].text == "(")) bare = false;
    }
    out += bare ? ":" + upperAscii(name) : std::string(k.text);
  }
  return out;
}

}  // namespace

Status Runner::sqlStatement(const Statement& st) {
  auto text = nameOf(st.names.at(0));
  if (!text) return text.status();
  const bool select = !st.words.empty() && st.words[0] == "SELECT";
  auto tr = translate(*text, select);
  if (!tr) return tr.status();
  Translated& q = *tr;

  sql::EngineOptions options;
  options.areas = &m_areas;
  options.readOnly = m_fileWrites != FileWrites::All;
  options.poll = [this] { return pollNow(); };
  auto engine = sql::Engine::open(options);
  if (!engine) return langError(kErrSql, engine.status().message(), engine.status().code());

  // Prepare, binding the bare names that are no columns to the variables of
  // those names.
  std::unique_ptr<sql::Statement> prepared;
  for (int tries = 0;; ++tries) {
    std::size_t rest = 0;
    auto p = (*engine)->prepare(q.sql, &rest);
    if (p) {
      // One statement: text after it would otherwise be left out unseen.
      for (const Token& t : sql::tokenize(std::string_view(q.sql).substr(std::min(rest, q.sql.size()))))
        if (t.kind != Token::Space && !(t.kind == Token::Punct && t.text == ";"))
          return langError(kErrSql, "One SQL statement at a time: the text after the first one is not run.");
      prepared = std::move(*p);
      break;
    }
    std::string column = missingColumn(p.status().message());
    if (column.empty() || tries > 200 || !m_variables.find(upperAscii(column)))
      return langError(kErrSql, p.status().message(), p.status().code());
    q.sql = bindName(q.sql, column);
  }
  sql::Statement& s = *prepared;
  for (int i = 1; i <= s.parameterCount(); ++i) {
    std::string name = upperAscii(s.parameterName(i));
    const expr::Variable* v = m_variables.find(name);
    if (!v) return langError(12, fmt::format("Variable '{}' is not found.", name), ErrorCode::NotFound);
    if (v->isArray) return expr::typeMismatch();
    Value value = v->value;
    if (value.type() == ValueType::Character) {
      std::string t = value.text();
      while (!t.empty() && t.back() == ' ') t.pop_back();
      value = Value::character(std::move(t));
    }
    if (Status b = s.bind(i, value); !b) return b;
  }

  auto tally = [&](std::uint64_t n) {
    if (!m_variables.find("_TALLY")) (void)m_variables.declarePublic("_TALLY");
    (void)m_variables.assign("_TALLY", Value::integer(static_cast<std::int64_t>(n)));
  };
  // Another user's lock that stays past SET REPROCESS, a read-only cursor
  // written: the errors of the language's own changes.
  auto sqlFailure = [](const Status& e) {
    if (e.code() == ErrorCode::Cancelled) return e;
    if (e.number() == table::kRecordLockRefused) return recordInUseByAnother();
    if (e.number() == table::kFileLockRefused) return fileInUseByAnother();
    if (e.number() == table::kCursorReadOnly) return cannotUpdateCursor();
    return langError(kErrSql, e.message(), e.code());
  };
  // The rows of a shared table wait for other users' locks as SET REPROCESS says.
  table::LockWaitScope waits([this](const table::LockAttempt& attempt) {
    return retryLock([&]() -> Result<bool> { return attempt(); });
  });

  if (s.columnCount() == 0) {
    for (;;) {
      auto more = s.step();
      if (!more) return sqlFailure(more.status());
      if (!*more) break;
    }
    tally(static_cast<std::uint64_t>(s.changes()));
    return Status::ok();
  }

  std::uint64_t rows = 0;
  sql::FetchOptions fetch;
  if (!Environment::current().defaultDirectory.empty()) fetch.cursor.tempDirectory = {};
  auto cursor = sql::fetchCursor(s, fetch, &rows);
  if (!cursor) return sqlFailure(cursor.status());
  prepared.reset();
  engine->reset();
  tally(rows);

  auto adopt = [&](std::unique_ptr<table::Table> t, const std::string& alias) -> Status {
    bumpEpoch();
    int area = m_areas.areaOf(alias);
    if (area > 0 && sql::sameWord(m_areas.alias(area), alias) && m_areas.used(area)) (void)m_areas.closeArea(area);
    auto a = m_areas.adopt(std::move(t), upperAscii(alias));
    if (!a) return a.status();
    return Status::ok();
  };

  // A query's cursor is read-only unless READWRITE asks for a writable one.
  if (!q.into.readWrite && (q.into.kind == Destination::Cursor || q.into.kind == Destination::None ||
                            q.into.kind == Destination::File))
    (*cursor)->makeReadOnlyCursor();

  switch (q.into.kind) {
    case Destination::Cursor: return adopt(std::move(*cursor), q.into.name);
    case Destination::Table: {
      if (auto w = writesAllowed(); !w) return w;
      NameArg n;
      n.text = q.into.name;
      auto path = filePath(n, "dbf");
      if (!path) return path.status();
      std::string alias = upperAscii(fs::path(*path).stem().string());
      // A table of that name open in the session is closed first: it is
      // about to be replaced.
      int area = m_areas.areaOf(alias);
      if (area > 0 && sql::sameWord(m_areas.alias(area), alias) && m_areas.used(area)) {
        bumpEpoch();
        (void)m_areas.closeArea(area);
      }
      if (auto o = overwriteCheck(*path); !o) return o;
      auto copied = transfer::copyTable(**cursor, *path, transfer::FileType::Dbf);
      if (!copied) return copied.status();
      bumpEpoch();
      auto used = m_areas.use(*path, alias);
      if (!used) return used.status();
      return Status::ok();
    }
    case Destination::Array: {
      if (rows == 0) return Status::ok();
      std::vector<std::vector<Value>> values;
      table::Table& t = **cursor;
      for (table::RecordNumber r = 1; r <= t.recordCount(); ++r) {
        std::vector<Value> row;
        for (int f = 0; f < t.fieldCount(); ++f) {
          auto v = t.value(r, f);
          if (!v) return v.status();
          row.push_back(std::move(*v));
        }
        values.push_back(std::move(row));
      }
      return fillArray(upperAscii(q.into.name), values, true);
    }
    case Destination::File:
    case Destination::None: {
      const std::string alias = "QUERY";
      if (Status a = adopt(std::move(*cursor), alias); !a) return a;
      if (q.into.kind == Destination::None && !q.into.noConsole && m_host->browse(alias)) return Status::ok();
      Statement listing;
      listing.op = Op::List;
      listing.line = st.line;
      listing.flags = kOff | (q.into.noConsole ? kNoConsole : 0) | (q.into.additive ? kAdditive : 0);
      listing.in.text = alias;
      if (q.into.kind == Destination::File) listing.toFile.text = q.into.name;
      if (q.into.kind == Destination::None && q.into.noConsole) return Status::ok();
      return this->listing(listing, &Runner::list);
    }
  }
  return Status::ok();
}

}  // namespace tabula::lang
