#pragma once
// The word being typed in an editor and what completes it: the pieces every
// editor's completion shares (the SQL window, the program editor), apart
// from the names each offers. Offsets are byte offsets into UTF-8 text.
// Pure functions; no Qt.

#include <cstddef>
#include <string>
#include <vector>

namespace shell {

// The word that ends at `caret` (letters, digits, "_", "$", "#", and any
// byte of a non-ASCII character) and, when a "." or "->" stands right
// before it, the name before that (its quotes "", ``, [] removed).
struct CompletionContext {
  std::size_t wordBegin = 0;
  std::string prefix;
  std::string qualifier;  // empty: no "name." or "name->" before the word
};
CompletionContext completionAt(const std::string& text, std::size_t caret);

// What an editor offers at the caret: the word to replace and its
// replacements, in the order offered.
struct Completions {
  CompletionContext context;
  std::vector<std::string> names;
};

// Whether a list is worth showing without being asked (Ctrl+Space asks):
// after "name." or "name->", or two characters of a word; never for a single
// name that is the word itself.
bool offerUnasked(const Completions& c);

bool startsWithNoCase(const std::string& s, const std::string& prefix);

}  // namespace shell
