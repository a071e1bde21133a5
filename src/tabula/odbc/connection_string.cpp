#include "tabula/odbc/connection_string.h"

#include <cctype>
#include <vector>

namespace tabula::odbc {

namespace {

struct Part {
  std::string key;   // as written, trimmed
  std::string raw;   // the whole "key=value" text as written
  std::string value; // braces removed
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Splits at ";" outside braces. A part without "=" keeps an empty key.
std::vector<Part> split(std::string_view text) {
  std::vector<Part> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    std::size_t eq = std::string_view::npos;
    while (i < text.size() && text[i] != ';') {
      // Only the first "=" separates key from value: "a=b=c" gives key "a" and value "b=c".
      if (text[i] == '=' && eq == std::string_view::npos) {
        eq = i;
        ++i;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i < text.size() && text[i] == '{') {
          // Jumps past the braced value so that a ";" inside it does not end the part:
          // "PWD={x;y};DB=z" gives two parts. With no closing brace the part runs to the end of
          // the text.
          auto close = text.find('}', i);
          i = close == std::string_view::npos ? text.size() : close + 1;
        }
        continue;
      }
      ++i;
    }
    Part p;
    p.raw = std::string(text.substr(start, i - start));
    if (eq != std::string_view::npos) {
      p.key = trim(text.substr(start, eq - start));
      std::string v = trim(text.substr(eq + 1, i - eq - 1));
      if (v.size() >= 2 && v.front() == '{' && v.back() == '}') v = v.substr(1, v.size() - 2);
      p.value = v;
    }
    parts.push_back(std::move(p));
    if (i < text.size()) ++i;  // the ';'
  }
  return parts;
}

bool isPasswordKey(const std::string& key) {
  auto k = upper(key);
  return k == "PWD" || k == "PASSWORD";
}

}  // namespace

// The first part with the key wins. A key with nothing after its "=" gives an empty string, not
// nullopt.
std::optional<std::string> connectionStringValue(std::string_view text, std::string_view key) {
  auto wanted = upper(key);
  for (const auto& p : split(text))
    if (upper(p.key) == wanted) return p.value;
  return std::nullopt;
}

std::string maskPassword(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  for (const auto& p : split(text)) {
    if (i++) out += ';';
    if (isPasswordKey(p.key)) out += p.key + "=********";
    else out += p.raw;
  }
  // split() yields no part for a final ";", so it is put back here.
  if (!text.empty() && text.back() == ';') out += ';';
  return out;
}

std::string stripPassword(std::string_view text) {
  std::string out;
  for (const auto& p : split(text)) {
    if (isPasswordKey(p.key)) continue;
    if (p.raw.empty()) continue;
    if (!out.empty()) out += ';';
    out += p.raw;
  }
  // If only password parts were present the result stays empty, without a lone ";".
  if (!out.empty() && !text.empty() && text.back() == ';') out += ';';
  return out;
}

// Every part with this key is replaced and keeps its spelling of the key. `value` goes in as
// given, so the caller braces one that holds a ";". Empty parts and a final ";" are dropped:
// "A=1;;b=2;" with key "B" and value "3" gives "A=1;b=3".
std::string withValue(std::string_view text, std::string_view key, std::string_view value) {
  std::string out;
  bool replaced = false;
  auto wanted = upper(key);
  for (const auto& p : split(text)) {
    if (p.raw.empty()) continue;
    if (!out.empty()) out += ';';
    if (upper(p.key) == wanted) {
      out += p.key + "=" + std::string(value);
      replaced = true;
    } else {
      out += p.raw;
    }
  }
  if (!replaced) {
    if (!out.empty()) out += ';';
    out += std::string(key) + "=" + std::string(value);
  }
  return out;
}

std::string withoutKeys(std::string_view text, const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& p : split(text)) {
    if (p.raw.empty()) continue;
    bool drop = false;
    for (const auto& k : keys) drop = drop || upper(p.key) == upper(k);
    if (drop) continue;
    if (!out.empty()) out += ';';
    out += p.raw;
  }
  return out;
}

DriverKind driverKindOf(std::string_view driverName) {
  std::string n = upper(driverName);
  if (n.find("POSTGRES") != std::string::npos || n.find("PSQLODBC") != std::string::npos)
    return DriverKind::PostgreSql;
  if (n.find("MARIADB") != std::string::npos || n.find("MAODBC") != std::string::npos ||
      n.find("MYSQL") != std::string::npos || n.find("MYODBC") != std::string::npos)
    return DriverKind::MariaDb;
  return DriverKind::Other;
}

std::string withStreamingOptions(std::string_view text, DriverKind kind, std::vector<std::string>* added) {
  std::vector<std::pair<const char*, std::string>> options;
  if (kind == DriverKind::PostgreSql) {
    options = {{"UseDeclareFetch", "1"}, {"Fetch", std::to_string(kStreamFetchRows)}};
  } else if (kind == DriverKind::MariaDb) {
    options = {{"NO_CACHE", "1"}, {"FORWARDONLY", "1"}};
  }
  std::string out(text);
  for (const auto& [key, value] : options) {
    if (connectionStringValue(out, key)) continue;
    while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
    if (!out.empty()) out += ';';
    out += std::string(key) + "=" + value;
    if (added) added->push_back(key);
  }
  return out;
}

}  // namespace tabula::odbc
