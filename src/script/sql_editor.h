#pragma once
// What the SQL editors know of the text being typed: the statement under the
// caret (Ctrl+Enter runs it), the word being typed and the names that
// complete it (the SQL keywords, the connection's tables and views, and the
// columns of a table named before a "." directly or through an alias the
// statement defines).
//
// Offsets are byte offsets into UTF-8 text. The catalogue cache asks the
// connection once per table and keeps the answers until refresh(); names go
// into the text quoted as the server's identifier rules need
// (tabula/odbc/identifier_text.h). Single-threaded; no Qt.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/word_completion.h"
#include "tabula/core/result.h"

namespace tabula::odbc {
class Connection;
}

namespace script {

struct TextRange {
  std::size_t begin = 0, end = 0;
  bool empty() const { return begin >= end; }
};

// The statement under `caret`: statements end at a ";" outside quotes and
// comments, and at a blank line. Blanks around it are left out; a caret in
// the blanks between two statements takes the one before it. Empty when
// there is no statement there.
TextRange statementAt(const std::string& text, std::size_t caret);

// The aliases a statement gives its tables: "FROM t a", "JOIN t AS a",
// "FROM s.t a, u b" (alias in lower case -> the table as written).
std::map<std::string, std::string> statementAliases(const std::string& statement);

// The keywords offered, upper case, sorted.
const std::vector<std::string>& sqlKeywords();

// The names of a connection's catalogue, asked for once and kept.
class CatalogueCache {
 public:
  struct Source {
    // The tables and views, as the catalogue spells them.
    std::function<tabula::Result<std::vector<std::string>>()> tables;
    // The columns of one table, in their order.
    std::function<tabula::Result<std::vector<std::string>>(const std::string& table)> columns;
    // A name as a statement writes it (quoted when the server needs it).
    std::function<std::string(const std::string& name)> quote;
  };
  // The catalogue calls of an open connection.
  static Source sourceOf(tabula::odbc::Connection& connection);

  explicit CatalogueCache(Source source) : m_source(std::move(source)) {}

  // Asked again on next use.
  void refresh();
  const std::vector<std::string>& tables();
  const std::vector<std::string>& columns(const std::string& table);
  std::string quote(const std::string& name) const { return m_source.quote ? m_source.quote(name) : name; }

 private:
  Source m_source;
  std::optional<std::vector<std::string>> m_tables;
  std::map<std::string, std::vector<std::string>> m_columns;  // by table in lower case
};

// The completions of the word at `caret` in `text`, in the order offered:
// after "name." the columns of that table (or of the table the alias names);
// otherwise the tables and views, then the keywords, that begin with the
// word (case ignored). `cache` may be null (keywords only). Each completion
// is the text that replaces the word.
std::vector<std::string> completionsAt(const std::string& text, std::size_t caret, CatalogueCache* cache);

}  // namespace script
