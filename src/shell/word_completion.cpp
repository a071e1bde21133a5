#include "shell/word_completion.h"

#include <cctype>

namespace shell {

namespace {

bool isWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
  if (prefix.size() > s.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

CompletionContext completionAt(const std::string& text, std::size_t caret) {
  if (caret > text.size()) caret = text.size();
  CompletionContext c;
  std::size_t b = caret;
  while (b > 0 && isWordByte(static_cast<unsigned char>(text[b - 1]))) --b;
  c.wordBegin = b;
  c.prefix = text.substr(b, caret - b);
  std::size_t e = std::string::npos;  // where the qualifier ends
  if (b > 0 && text[b - 1] == '.')
    e = b - 1;
  else if (b > 1 && text[b - 1] == '>' && text[b - 2] == '-')
    e = b - 2;
  if (e == std::string::npos) return c;
  if (e >= 2 && (text[e - 1] == '"' || text[e - 1] == '`' || text[e - 1] == ']')) {
    const char close = text[e - 1];
    const char open = close == ']' ? '[' : close;
    std::size_t start = text.rfind(open, e - 2);
    if (start != std::string::npos) c.qualifier = text.substr(start + 1, e - 2 - start);
  } else {
    std::size_t q = e;
    while (q > 0 && isWordByte(static_cast<unsigned char>(text[q - 1]))) --q;
    c.qualifier = text.substr(q, e - q);
  }
  return c;
}

bool offerUnasked(const Completions& c) {
  if (c.names.empty()) return false;
  if (c.names.size() == 1 && c.names[0].size() == c.context.prefix.size() &&
      startsWithNoCase(c.names[0], c.context.prefix))
    return false;
  return !c.context.qualifier.empty() || characters(c.context.prefix) >= 2;
}

}  // namespace shell
