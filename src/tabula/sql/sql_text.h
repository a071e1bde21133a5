#pragma once
// The lexical side of SQL statements: tokens (strings, quoted names and
// comments kept whole) and the few rewrites the engine makes before SQLite
// sees a statement:
//   RECNO()            -> rowid          (the record number of the one table read)
//   RECNO('alias')     -> "alias".rowid
//   BETWEEN(a, b, c)   -> "between"(a, b, c)   (the function, where SQLite has
//   ISNULL(x)          -> "isnull"(x)           a keyword of that name)
// Nothing inside a string literal or a quoted name is ever changed.
#include <string>
#include <string_view>
#include <vector>

namespace tabula::sql {

struct Token {
  enum Kind { Space, Word, QuotedName, String, Number, Parameter, Punct };
  Kind kind = Space;
  std::string_view text;
  std::size_t offset = 0;
};

std::vector<Token> tokenize(std::string_view sql);

// The text of a quoted name or a string literal without its quotes.
std::string unquote(const Token& t);
// `name` as a quoted SQL identifier.
std::string quoteName(std::string_view name);
// `text` as an SQL string literal.
std::string quoteString(std::string_view text);

std::string rewriteStatement(std::string_view sql);

// The expressions of the select list of a SELECT statement's first
// (outermost) SELECT, without their aliases; empty when the list has a *
// or the statement is no SELECT.
std::vector<std::string> selectExpressions(std::string_view sql);

// Case-insensitive comparison of ASCII words.
bool sameWord(std::string_view a, std::string_view b);

}  // namespace tabula::sql
