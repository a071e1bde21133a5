/*
 * Reads a line-based text fixture into a Fixture holding the canned answers, settings and failures
 * of a driver under test. loadFixture walks the file once: a bracketed heading selects the Answer
 * that later "key: value" lines fill, while some keys write to the fixture itself. Column lists
 * and rows go through parseColumns and parseRow. SQL headings are stored under normalized text, so
 * a lookup finds them only if it normalizes its statement with the same function.
 */
#include "fixture.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qmtest {

namespace {

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  // Without this check an all-blank string would reach substr with npos, which throws.
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Maps a type name, in any case, to its code. A name outside the table is tried as a number, so
// "-9" gives -9. Anything else becomes 12, the VARCHAR code, so a misspelled type raises no error.
int typeCode(const std::string& name) {
  static const std::map<std::string, int> kTypes = {
      {"CHAR", 1},        {"VARCHAR", 12},      {"LONGVARCHAR", -1}, {"WCHAR", -8},
      {"WVARCHAR", -9},   {"WLONGVARCHAR", -10}, {"INTEGER", 4},     {"SMALLINT", 5},
      {"BIGINT", -5},     {"NUMERIC", 2},       {"DECIMAL", 3},      {"REAL", 7},
      {"FLOAT", 6},       {"DOUBLE", 8},        {"DATE", 9},         {"TIME", 10},
      {"TIMESTAMP", 11},  {"BIT", -7},          {"BINARY", -2},      {"VARBINARY", -3},
      {"LONGVARBINARY", -4}};
  auto it = kTypes.find(upper(name));
  if (it != kTypes.end()) return it->second;
  try {
    return std::stoi(name);
  } catch (...) {
    return 12;
  }
}

unsigned long defaultSize(int type) {
  switch (type) {
    case 4: return 10;
    case 5: return 5;
    case -5: return 19;
    case 7: case 6: case 8: return 15;
    case 9: return 10;
    case 10: return 8;
    case 11: return 19;
    case -7: return 1;
    // Character, binary, NUMERIC and DECIMAL types end here, so their size stays 0 unless the
    // fixture gives one in parentheses.
    default: return 0;
  }
}

// "NAME TYPE(size,digits), NAME TYPE" -> columns (names may not hold blanks
// unless quoted with "...").
std::vector<Column> parseColumns(const std::string& text) {
  std::vector<Column> out;
  std::string part;
  int depth = 0;
  std::vector<std::string> parts;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // Only commas outside parentheses separate columns; the depth count keeps "NUMERIC(10,2)" in
    // one piece.
    if (c == ',' && depth == 0) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // The last column has no comma after it and is added here; a blank remainder, as after a
  // trailing comma, is dropped.
  if (!trim(part).empty()) parts.push_back(part);
  for (auto p : parts) {
    p = trim(p);
    Column col;
    std::size_t pos;
    if (!p.empty() && p[0] == '"') {
      auto close = p.find('"', 1);
      col.name = p.substr(1, close - 1);
      pos = close + 1;
    } else {
      pos = p.find(' ');
      col.name = p.substr(0, pos);
    }
    // A bare name without a type is treated as VARCHAR.
    std::string type = pos == std::string::npos ? "VARCHAR" : trim(p.substr(pos));
    std::string base = type, args;
    if (auto open = type.find('('); open != std::string::npos) {
      base = trim(type.substr(0, open));
      args = type.substr(open + 1, type.find(')') - open - 1);
    }
    col.sqlType = typeCode(base);
    col.size = defaultSize(col.sqlType);
    // Explicit arguments override the default size: "AMOUNT NUMERIC(10,2)" gives type 2, size 10
    // and digits 2. A non-numeric argument makes stoul or stoi throw, which loadFixture turns into
    // an error message.
    if (!args.empty()) {
      auto comma = args.find(',');
      col.size = std::stoul(args.substr(0, comma));
      if (comma != std::string::npos) col.digits = std::stoi(args.substr(comma + 1));
    }
    out.push_back(col);
  }
  return out;
}

// Splits on every '|', with no quoting or escape for it. "a||NULL" gives "a", an empty string and
// a null, so an empty cell is distinct from a null one. The null markers are case-sensitive.
std::vector<std::optional<std::string>> parseRow(const std::string& text) {
  std::vector<std::optional<std::string>> out;
  std::string cell;
  auto flush = [&] {
    std::string t = trim(cell);
    if (t == "NULL" || t == "\\N") out.push_back(std::nullopt);
    else out.push_back(t);
    cell.clear();
  };
  for (char c : text) {
    if (c == '|') flush();
    else cell += c;
  }
  // The last cell has no '|' after it, so it is flushed here; empty text therefore still gives one
  // empty cell.
  flush();
  return out;
}

}  // namespace

// Builds a key that ignores case, spacing and trailing semicolons: " select  1 ; " becomes "SELECT
// 1". Quoted literals are not treated specially, so their case and spacing change too.
std::string normalizeStatement(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : trim(text)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    // A run of whitespace is written as one blank only when another character follows.
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
  return out;
}

// Same folding of blanks and trailing semicolons as normalizeStatement, but letter case is kept,
// so statements differing only in case get separate keys.
std::string normalizeExact(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
  return out;
}

// Stops at the first problem, sets error and returns nullopt, so no partly read fixture gets out.
// On success error is left untouched.
std::optional<Fixture> loadFixture(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "Cannot open fixture file " + path;
    return std::nullopt;
  }
  Fixture f;
  // Keys that come before the first heading apply to the connect answer.
  Answer* current = &f.connect;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so reported numbers match the file.
    ++number;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      std::string head = trim(t.substr(1, t.size() - 2));
      // The section word ends at the first blank, so "[SQL= select 1]" is recognised but
      // "[SQL=select 1]" is an unknown section.
      std::string word = upper(head.substr(0, head.find(' ')));
      std::string rest = head.find(' ') == std::string::npos ? "" : trim(head.substr(head.find(' ')));
      // Repeating a heading with a name or statement reopens the same entry and adds to it,
      // whereas a repeated plain TABLES heading starts from an empty answer.
      if (word == "CONNECT") current = &f.connect;
      else if (word == "TABLES" && !rest.empty()) current = &f.schemaTables[upper(rest)];
      else if (word == "TABLES") current = &f.tables.emplace();
      else if (word == "SQL=") current = &f.exactStatements[normalizeExact(rest)];
      else if (word == "COLUMNS") current = &f.columns[upper(rest)];
      else if (word == "SQL") current = &f.statements[normalizeStatement(rest)];
      else {
        error = path + ":" + std::to_string(number) + ": unknown section " + head;
        return std::nullopt;
      }
      continue;
    }
    // Only the first colon splits the line, so a value such as "10:30" stays whole.
    auto colon = t.find(':');
    if (colon == std::string::npos) {
      error = path + ":" + std::to_string(number) + ": expected key: value";
      return std::nullopt;
    }
    std::string key = upper(trim(t.substr(0, colon)));
    std::string value = t.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    // Numbers are read with the throwing conversions; an exception must not
    // cross the driver's C interface into the client.
    try {
      if (key == "COLUMNS") current->columns = parseColumns(value);
      else if (key == "SLEEP") current->sleepSeconds = std::stod(value);
      else if (key == "ROWSLEEP") current->rowSleepSeconds = std::stod(value);
      else if (key == "ROWCOUNT") current->rowCount = std::stol(value);
    } catch (const std::exception&) {
      error = path + ":" + std::to_string(number) + ": bad number in " + t;
      return std::nullopt;
    }
    // These keys were handled inside the try block; without this skip they would fall through to
    // the unknown key error.
    if (key == "COLUMNS" || key == "SLEEP" || key == "ROWSLEEP" || key == "ROWCOUNT") continue;
    if (key == "ROW") current->rows.push_back(parseRow(value));
    else if (key == "DBMS") f.dbms = trim(value);
    else if (key == "QUOTE") f.identifierQuote = upper(trim(value)) == "NONE" ? " " : trim(value);
    else if (key == "PASSWORD") f.password = trim(value);
    else if (key == "OUTPUT") f.output = trim(value);
    else if (key == "ROLLBACK" || key == "DISCONNECT") {
      // Splits into state, native code and the rest of the line: "40001 1205 Deadlock victim"
      // leaves "Deadlock victim" as the message. The result belongs to the whole fixture,
      // whichever section is open.
      std::istringstream words(value);
      Failure failure;
      words >> failure.state >> failure.native;
      std::getline(words, failure.message);
      failure.message = trim(failure.message);
      (key == "ROLLBACK" ? f.rollbackFailure : f.disconnectFailure) = failure;
    } else if (key == "ERROR") {
      std::istringstream words(value);
      // Set by the mere presence of the key, even when its value is empty.
      current->hasError = true;
      words >> current->errorState >> current->errorNative;
      std::getline(words, current->errorMessage);
      current->errorMessage = trim(current->errorMessage);
    } else {
      error = path + ":" + std::to_string(number) + ": unknown key " + key;
      return std::nullopt;
    }
  }
  return f;
}

}  // namespace qmtest
