/*
 * Decides whether a catalogue name can stand bare in statement text and quotes it when it cannot.
 * The server's name gives the fold, and the fold together with a character test decides each part;
 * owner and table name are judged separately and joined with a dot.
 */
#include "tabula/odbc/identifier_text.h"

#include <algorithm>
#include <cctype>

namespace tabula::odbc {

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

IdentifierFold identifierFold(std::string_view dbmsName) {
  const std::string name = lowered(dbmsName);
  // A substring match on the lowered name, so "PostgreSQL" matches whatever its case or suffix.
  if (name.find("postgres") != std::string::npos) return IdentifierFold::Lower;
  if (name.find("oracle") != std::string::npos || name.find("firebird") != std::string::npos ||
      name.find("interbase") != std::string::npos)
    return IdentifierFold::Upper;
  return IdentifierFold::None;
}

bool plainIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  // Explicit ASCII ranges keep the locale out of it: a byte of an accented letter fails the test
  // and the name gets quoted.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string quotedIdentifierPart(std::string_view name, std::string_view quote, IdentifierFold fold) {
  if (quote == " ") return std::string(name);
  bool asIs = plainIdentifier(name);
  // With Lower, "Orders" must be quoted, since the server would read the bare word as "orders";
  // "orders" itself passes. With None, letter case never forces quotes.
  if (asIs && fold != IdentifierFold::None) {
    for (char c : name) {
      if (fold == IdentifierFold::Lower && c >= 'A' && c <= 'Z') asIs = false;
      if (fold == IdentifierFold::Upper && c >= 'a' && c <= 'z') asIs = false;
    }
  }
  if (asIs) return std::string(name);
  const std::string q = quote.empty() ? std::string("\"") : std::string(quote);
  std::string out = q;
  for (std::size_t i = 0; i < name.size();) {
    // The quote may be longer than one character, so it is compared and skipped as a unit. With a
    // double quote, a"b becomes "a""b".
    if (name.compare(i, q.size(), q) == 0) {
      out += q;
      out += q;
      i += q.size();
    } else {
      out += name[i++];
    }
  }
  out += q;
  return out;
}

std::string qualifiedTableName(std::string_view owner, std::string_view name, std::string_view quote,
                               IdentifierFold fold) {
  if (owner.empty()) return quotedIdentifierPart(name, quote, fold);
  return quotedIdentifierPart(owner, quote, fold) + "." + quotedIdentifierPart(name, quote, fold);
}

}  // namespace tabula::odbc
