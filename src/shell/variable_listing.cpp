/*
 * Collects named state as rows and renders it as one text. allVariableRows() joins the globals,
 * the trace stack and the rows of each registered provider, and variablelisting() turns them into
 * lines and totals. Rows carry their values in clear; masking happens only while variablelisting()
 * writes the text, so other users of the rows must mask for themselves. An element row has no name
 * and belongs to the array line before it, so the order of rows must be kept.
 */
#include "shell/variable_listing.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

#include "shell/globals.h"
#include "shell/trace.h"
#include "tabula/core/format.h"

namespace shell {

namespace {

constexpr const char* kMask = "********";

// Built on first use, so a provider can be registered during static initialization. The map is
// sorted by id, and ids only rise, which makes the providers run in order of registration.
std::map<int, VariableProvider>& providers() {
  static std::map<int, VariableProvider> registered;
  return registered;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Whole numbers below 1e15 are written in full, others with up to 10 significant digits:
// 1234567.891234 becomes 1234567.891. Infinity and NaN give "*". The point is then replaced by the
// environment's own character.
std::string numberText(double v) {
  if (!std::isfinite(v)) return "*";
  char buf[64];
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.10g", v);
  }
  std::string s = buf;
  std::replace(s.begin(), s.end(), '.', tabula::Environment::current().point);
  return s;
}

// Turns a zero-based, row-major index into one-based subscripts: with 3 columns, index 5 gives row
// 5 / 3 + 1 = 2 and column 5 % 3 + 1 = 3, so "(   2,   3)".
std::string elementLabel(int index, int cols) {
  char buf[32];
  if (cols <= 0) {
    std::snprintf(buf, sizeof buf, "(%4d)", index + 1);
  } else {
    std::snprintf(buf, sizeof buf, "(%4d,%4d)", index / cols + 1, index % cols + 1);
  }
  return buf;
}

void add(std::vector<VariableRow>& rows, const char* name, const std::string& v) {
  rows.push_back(variableRow(name, "Pub", tabula::Value::character(v)));
}
void add(std::vector<VariableRow>& rows, const char* name, int v) {
  rows.push_back(variableRow(name, "Pub", tabula::Value::number(v)));
}
// A string literal passed as v would land in this overload and be listed as .T., because pointer
// to bool is preferred over the conversion to std::string. Text must therefore arrive as
// std::string.
void add(std::vector<VariableRow>& rows, const char* name, bool v) {
  rows.push_back(variableRow(name, "Pub", tabula::Value::logical(v)));
}

void addFont(std::vector<VariableRow>& rows, const std::string& prefix, const FontSetting& f) {
  rows.push_back(variableRow(prefix + "name", "Pub", tabula::Value::character(f.name)));
  rows.push_back(variableRow(prefix + "size", "Pub", tabula::Value::number(f.size)));
  rows.push_back(variableRow(prefix + "style", "Pub", tabula::Value::character(f.style)));
  rows.push_back(variableRow(prefix + "bold", "Pub", tabula::Value::logical(f.bold)));
  rows.push_back(variableRow(prefix + "italic", "Pub", tabula::Value::logical(f.italic)));
  rows.push_back(variableRow(prefix + "color", "Pub", tabula::Value::number(f.color)));
}

// The four elements carry no names, so their order is their only meaning: 1 top, 2 left, 3 height,
// 4 width.
void addPos(std::vector<VariableRow>& rows, const char* name, const WindowPos& p) {
  std::vector<tabula::Value> e = {tabula::Value::number(p.top), tabula::Value::number(p.left),
                                  tabula::Value::number(p.height), tabula::Value::number(p.width)};
  auto r = arrayRows(name, "Pub", 4, 0, e);
  rows.insert(rows.end(), r.begin(), r.end());
}

// The list is kept by hand: a new global shows up only once it is added here. The name given also
// decides the masking, since namesSecret() looks at it and not at the member.
std::vector<VariableRow> globalRows() {
  const Globals& g = globals();
  std::vector<VariableRow> rows;
  add(rows, "activationparameter", g.activationParameter);
  add(rows, "godbconly", g.godbconly);
  add(rows, "gscreencaption", g.gscreencaption);
  add(rows, "gscreenbackcolor", g.gscreenbackcolor);
  add(rows, "gscreenbgcolorsave", g.gscreenbgcolorsave);
  add(rows, "bendofjob", g.bendofjob);
  add(rows, "gprogramdir", g.gprogramdir);
  add(rows, "gtempdir", g.gtempdir);
  add(rows, "glastuseddir", g.glastuseddir);
  add(rows, "ggridlines", g.ggridlines);
  add(rows, "gdesktopico", g.gdesktopico);
  add(rows, "gquillmosslogo", g.gquillmosslogo);
  add(rows, "gselfappname", g.gselfappname);
  add(rows, "gusername", g.gusername);
  add(rows, "gmenusenabled", g.gmenusenabled);
  add(rows, "gformshavemenus", g.gformshavemenus);
  add(rows, "gshowmenubuttons", g.gshowmenubuttons);
  add(rows, "gaboutver", g.gaboutver);
  add(rows, "gaboutmessage2", g.gaboutmessage2);
  add(rows, "gaboutmessage3", g.gaboutmessage3);
  add(rows, "gcommandhistory", g.gcommandhistory);
  add(rows, "gscratchhistory", g.gscratchhistory);
  add(rows, "gtablealiasno", g.gtablealiasno);
  addFont(rows, "gcommandfont", g.gcommandfont);
  addFont(rows, "gscratchfont", g.gscratchfont);
  addFont(rows, "gexecscrfont", g.gexecscrfont);
  addPos(rows, "_tabscreenpos", g._tabscreenpos);
  addPos(rows, "_tabcommandpos", g._tabcommandpos);
  addPos(rows, "_tabscratchpos", g._tabscratchpos);
  add(rows, "glasttbxscript", g.glasttbxscript);
  add(rows, "gusertbxscript", g.gusertbxscript);
  add(rows, "gusersqlcommand", g.gusersqlcommand);
  add(rows, "gobjtsqlcommand", g.gobjtsqlcommand);
  add(rows, "glastsqlcommand", g.glastsqlcommand);
  add(rows, "gsqldatasource", g.gsqldatasource);
  add(rows, "gsqluserid", g.gsqluserid);
  add(rows, "gsqlengine", g.gsqlengine);
  add(rows, "gsqlenginename", g.gsqlenginename);
  add(rows, "gsqlhandle", g.gsqlhandle);
  add(rows, "gsqlstatus", g.gsqlstatus);
  add(rows, "gsqlhasupdatecmds", g.gsqlhasupdatecmds);
  add(rows, "gsqlconnectstring", g.gsqlconnectstring);
  add(rows, "gsqlpassword", g.gsqlpassword);
  add(rows, "gsqlconnections", g.gsqlconnections);
  add(rows, "gsqltransproc", g.gsqltransproc);
  return rows;
}

std::vector<VariableRow> traceRows() {
  const TraceStack& t = tracestack();
  std::vector<VariableRow> rows;
  if (t.discarded) return rows;
  rows.push_back(variableRow("_tracestacksize", "Pub", tabula::Value::number(t._tracestacksize)));
  rows.push_back(variableRow("_curtracestackind", "Pub", tabula::Value::number(t._curtracestackind)));
  std::vector<tabula::Value> entries;
  int stored = t.storedCount();
  entries.reserve(static_cast<std::size_t>(stored));
  for (int i = 0; i < stored; ++i) {
    entries.push_back(tabula::Value::character(t._tracestack[static_cast<std::size_t>(i)]));
  }
  // The array is listed at its full capacity, not at the number of stored entries: after 2 calls,
  // elements 3 to 5000 appear as .F.
  auto r = arrayRows("_tracestack", "Pub", t._tracestacksize, 0, entries);
  rows.insert(rows.end(), r.begin(), r.end());
  return rows;
}

// Matches anywhere in the name and in any case, so "gsqlpassword" is caught. A provider whose
// secret goes by another name has to set the row's secret flag.
bool namesSecret(std::string_view name) {
  return upper(name).find("PASSWORD") != std::string::npos;
}

// Works from the listed text, so the two quotes around a character value are taken off again:
// "abc" is 5 characters long and counts 3. An array's own line counts 0, as its elements are
// counted one by one.
std::size_t valueBytes(const VariableRow& row) {
  switch (row.type) {
    case 'C': case 'Q': return row.value.size() >= 2 ? row.value.size() - 2 : row.value.size();
    case 'N': case 'D': case 'T': return 8;
    case 'A': return 0;
    default: return 2;
  }
}

std::string padRight(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

int addVariableProvider(VariableProvider provider) {
  // Ids start at 1 and are not reused after a removal, so an old id cannot remove a later
  // provider.
  static int nextId = 0;
  int id = ++nextId;
  providers().emplace(id, std::move(provider));
  return id;
}

void removeVariableProvider(int id) { providers().erase(id); }

std::string listedValue(const tabula::Value& value) {
  switch (value.type()) {
    case tabula::ValueType::Null: return ".NULL.";
    case tabula::ValueType::Character: return "\"" + value.text() + "\"";
    case tabula::ValueType::Numeric: return numberText(value.num());
    case tabula::ValueType::Date: return tabula::formatDate(value.dateValue());
    case tabula::ValueType::DateTime: return tabula::formatDateTime(value.dateTimeValue());
    case tabula::ValueType::Logical: return value.boolean() ? ".T." : ".F.";
    case tabula::ValueType::Binary: return "\"" + std::to_string(value.bytes().size()) + " bytes\"";
  }
  return {};
}

VariableRow variableRow(std::string name, std::string scope, const tabula::Value& value) {
  VariableRow row;
  row.name = std::move(name);
  row.scope = std::move(scope);
  // The enumerators' values serve directly as the type letters that valueBytes() and
  // variablelisting() compare with. A null value gets 'X' whatever type it has.
  row.type = value.isNull() ? 'X' : static_cast<char>(value.type());
  row.value = listedValue(value);
  return row;
}

std::vector<VariableRow> arrayRows(std::string name, std::string scope, int rows, int cols,
                                   const std::vector<tabula::Value>& elements) {
  std::vector<VariableRow> out;
  // Zero columns count as one, so 5 rows with cols 0 give 5 elements, and 2 rows with 3 columns
  // give 6. A negative row count gives only the array's own line. Surplus values in elements are
  // ignored.
  int count = std::max(rows, 0) * std::max(cols, 1);
  out.reserve(static_cast<std::size_t>(count) + 1);
  VariableRow head;
  head.name = std::move(name);
  head.scope = std::move(scope);
  head.type = 'A';
  out.push_back(std::move(head));
  const tabula::Value kFalse = tabula::Value::logical(false);
  for (int i = 0; i < count; ++i) {
    const tabula::Value& v =
        static_cast<std::size_t>(i) < elements.size() ? elements[static_cast<std::size_t>(i)] : kFalse;
    VariableRow row = variableRow("", "", v);
    row.element = elementLabel(i, cols);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<VariableRow> allVariableRows() {
  std::vector<VariableRow> rows = globalRows();
  auto trace = traceRows();
  rows.insert(rows.end(), trace.begin(), trace.end());
  // A provider must not remove itself while it is being called: erasing its entry would invalidate
  // this loop's iterator and destroy the function that is running.
  for (const auto& [id, provider] : providers()) {
    auto more = provider();
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return rows;
}

// Copies the text character by character until a key starts, then writes the key as it stands and
// the mask in place of its value. "A=1;PWD = x y;B=2" becomes "A=1;PWD = ********;B=2".
std::string maskConnectionSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::string up = upper(text);
  std::size_t i = 0;
  while (i < text.size()) {
    // A key begins the text or follows ';' (blanks allowed before it).
    bool keyStart = true;
    // Looks back over blanks for what comes before. In "MYPWD=x" the Y before PWD shows that it is
    // only the tail of a longer key.
    for (std::size_t k = i; k-- > 0;) {
      if (text[k] == ' ') continue;
      keyStart = text[k] == ';';
      break;
    }
    std::size_t keyLen = 0;
    if (keyStart) {
      for (std::string_view key : {std::string_view("PASSWORD"), std::string_view("PWD")}) {
        // The upper-case copy has the same length as the text, so one index serves both. The '='
        // test below rejects longer keys such as "PWDX=1".
        if (up.compare(i, key.size(), key) != 0) continue;
        std::size_t j = i + key.size();
        while (j < text.size() && text[j] == ' ') ++j;
        if (j < text.size() && text[j] == '=') {
          keyLen = j + 1 - i;
          break;
        }
      }
    }
    if (keyLen == 0) {
      out += text[i++];
      continue;
    }
    std::size_t j = i + keyLen;
    while (j < text.size() && text[j] == ' ') ++j;
    out.append(text.substr(i, j - i));
    i = j;
    if (j < text.size() && text[j] == '{') {
      // A braced value may hold semicolons, so it is ended by '}' instead: "PWD={a;b};X=1" becomes
      // "PWD=********;X=1". Without a closing brace the rest of the text is masked.
      std::size_t close = text.find('}', j);
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      std::size_t semi = text.find(';', i);
      // The semicolon is left for the next round to copy. An empty value is masked too, so the
      // output does not tell that it was empty.
      i = semi == std::string_view::npos ? text.size() : semi;
    }
    out += kMask;
  }
  return out;
}

std::string variablelisting() {
  std::vector<VariableRow> rows = allVariableRows();
  std::string out;
  std::size_t defined = 0, bytes = 0;
  bool inSecretArray = false;
  for (const VariableRow& row : rows) {
    bool isElement = row.name.empty();
    if (!isElement) {
      ++defined;
      // Remembered for the element rows that follow, which have no name to test; the next named
      // row sets it anew.
      inSecretArray = row.type == 'A' && namesSecret(row.name);
    }
    // The secret flag covers its own row only. An array flagged secret under a harmless name needs
    // the flag on each element row as well.
    bool secret = row.secret || (isElement ? inSecretArray : namesSecret(row.name));
    std::string value = secret ? (row.type == 'A' ? std::string() : std::string(kMask))
                               : (row.type == 'C' ? maskConnectionSecrets(row.value) : row.value);
    // Counted from the unmasked value, so masking does not change the total.
    bytes += valueBytes(row);
    // Both forms fill 30 columns (3 + 20 + 7 and 23 + 7), which puts the type letter in column 31.
    // A longer name is not cut and shifts the rest of its line.
    std::string line = isElement ? "   " + padRight(row.element, 20) + padRight("", 7)
                                 : padRight(upper(row.name), 23) + padRight(row.scope, 7);
    line += row.type;
    if (row.type != 'A') line += "  " + value;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\r\n";
  }
  char totals[96];
  std::snprintf(totals, sizeof totals, "%5zu variables defined, %8zu bytes used\r\n", defined, bytes);
  out += totals;
  return out;
}

}  // namespace shell
