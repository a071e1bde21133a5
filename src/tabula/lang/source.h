#pragma once
// The lexical layer of the command language: source bytes to statements.
//
// Source files are UTF-8; a file that is not valid UTF-8 is read as code page
// 1252. Lines end with CR, LF or CRLF. A line whose last character (before an
// && comment) is ';' continues on the next one. Lines whose first word is '*'
// or NOTE are comments, as is everything after '&&' outside a string.
// Strings are delimited by "", '' or [] (a '[' right after a name, ')' or ']'
// opens a subscript instead).
//
// Keywords are matched in any case and may be abbreviated down to four
// letters; shorter keywords are written in full.
// Thread-safety: pure functions.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tabula::lang {

// Longest statement, continuation lines joined, in bytes.
constexpr std::size_t kMaxStatement = 65536;

struct SourceLine {
  int line = 0;          // 1-based number of its first physical line
  std::string text;      // the statement, comments removed, lines joined, trimmed
  std::string source;    // its first physical line as written (for messages)
  bool tooLong = false;  // longer than kMaxStatement (text is then empty)
  // TEXT: the lines up to ENDTEXT, as written, each ended by "\n";
  // blockOpen when the source ended before the ENDTEXT.
  bool hasBlock = false;
  bool blockOpen = false;
  std::string block;
};

// The text of `bytes` in UTF-8 (a leading byte-order mark dropped).
std::string decodeSource(std::string_view bytes);
// The statements of decoded source text, empty and comment lines left out.
// The lines after a TEXT statement up to its ENDTEXT are its block, not
// statements (and ENDTEXT is not a statement of its own).
std::vector<SourceLine> splitStatements(std::string_view text);

// --- helpers over statement text
bool isNameStart(unsigned char c);
bool isNameChar(unsigned char c);
std::string upperAscii(std::string_view s);
std::string_view trim(std::string_view s);
// `word` (any case) is `keyword` (upper case) or, being at least four letters
// long, its beginning.
bool keywordIs(std::string_view word, std::string_view keyword);
// Splits at commas outside strings and brackets.
std::vector<std::string_view> splitCommas(std::string_view text);

// A clause of a command: a keyword and the text up to the next keyword.
struct Clause {
  std::string keyword;  // the keyword of `keywords` it matched
  std::string_view text;
};
// Splits `text` at the words (outside strings and brackets, not after '.'
// or '->') that are one of `keywords`. `lead` is the text before the first.
struct Clauses {
  std::string_view lead;
  std::vector<Clause> clauses;
};
Clauses splitClauses(std::string_view text, const std::vector<std::string_view>& keywords);

// True when `text` has a '&' outside strings (a macro substitution).
bool hasMacro(std::string_view text);

}  // namespace tabula::lang
