/*
 * Trims, changes case and checks connection aliases on copies of the text, using plain ASCII
 * ranges, so the locale plays no part and the bytes of accented letters stay as they are.
 */
#include "script/script_model.h"

namespace script {

namespace {
// Tabs count as blanks here, line ends do not.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string trimBlanks(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string ltrimBlanks(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && isBlank(text[begin])) ++begin;
  return std::string(text.substr(begin));
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The rule is tested on a trimmed, upper-cased copy that is then dropped, so a caller must
// normalise the alias itself: " my_db " passes, "2db" and "a-b" fail.
bool validconnectionalias(std::string_view pconnalias) {
  const std::string alias = upperAscii(trimBlanks(pconnalias));
  if (alias.empty() || (alias[0] >= '0' && alias[0] <= '9')) return false;
  for (char c : alias) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace script
