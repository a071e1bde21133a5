#include "shell/preferences.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "shell/general_settings.h"
#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/core/environment.h"
#include "tabula/core/format.h"
#include "tabula/os/os.h"
#include "tabula/table/codepage.h"
#include "tabula/table/file_commit.h"
#include "tabula/table/table.h"

namespace shell {

using tabula::ErrorCode;
using tabula::Status;
using tabula::Value;
namespace tt = tabula::table;

namespace {

// This width shapes the field, pads the lookup key and is compared in structureFits, so changing
// it makes files written with the old width be refused.
constexpr int kKeyWidth = 30;
constexpr int kShortWidth = 30;
// Fifteen places with three decimals leave eleven before the point, sign included, so the largest
// colour accepted on loading, 0xFFFFFF or 16777215, fits.
constexpr int kNumberWidth = 15;
constexpr int kNumberDecimals = 3;
constexpr int kCodePage = 1252;
constexpr const char* kSaveCaption = " Save Preferences";
constexpr const char* kLoadCaption = " Load Preferences";
constexpr const char* kUnableToOpen = "Unable to open Preferences file:";

constexpr int kMainMinWidth = 600;
constexpr int kMainMinHeight = 200;
constexpr int kOnScreen = 50;

// The order of the fields is part of the format: structureFits, readRows and the values appended
// in writeScratch all address them by position.
tt::FieldList preferenceFields() {
  tt::FieldList fields{tt::makeField("VARNAME", tt::FieldType::Character, kKeyWidth),
                       tt::makeField("CHARSHORT", tt::FieldType::Character, kShortWidth),
                       tt::makeField("NUMERIC", tt::FieldType::Numeric, kNumberWidth, kNumberDecimals),
                       tt::makeField("CHARLONG", tt::FieldType::Memo)};
  // The long texts are kept as the program holds them (UTF-8), untranslated.
  fields[3].flags |= tt::kFieldBinary;
  return fields;
}

// Names are compared without regard to case. A width of -1 skips the width and the decimals, so
// the memo field is checked by name and type alone.
bool structureFits(const tt::FieldList& fields) {
  if (fields.size() != 4) return false;
  auto is = [](const tt::Field& f, const char* name, tt::FieldType type, int width, int decimals) {
    if (lowerAscii(f.name) != name || f.type != type) return false;
    return width < 0 || (f.width == width && f.decimals == decimals);
  };
  return is(fields[0], "varname", tt::FieldType::Character, kKeyWidth, 0) &&
         is(fields[1], "charshort", tt::FieldType::Character, kShortWidth, 0) &&
         is(fields[2], "numeric", tt::FieldType::Numeric, kNumberWidth, kNumberDecimals) &&
         is(fields[3], "charlong", tt::FieldType::Memo, -1, 0);
}

// Index entries come from the 30-wide varname field, so the sought key needs the same shape:
// "DateSet" becomes "dateset" followed by 23 blanks. A longer key is not cut.
std::string padKey(const std::string& key) {
  std::string k = lowerAscii(alltrim(key));
  if (k.size() < static_cast<std::size_t>(kKeyWidth)) k.resize(kKeyWidth, ' ');
  return k;
}

// Whole UTF-8 characters of `text` (a broken sequence counts as one byte).
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // The high bits of the first byte give the length: 0xC3 shifted by 5 is 6, so two bytes; 0xE2
    // shifted by 4 is 0xE, so three. A stray continuation byte counts as one.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + len > text.size()) len = 1;
    // A byte that is no continuation sets len to 1, which also ends this loop; the bytes after the
    // first are then examined on their own in the next rounds.
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
    out.push_back(text.substr(i, len));
    i += len;
  }
  return out;
}

// What charshort can hold of `text`: characters of the table's code page
// ("?" for the others), cut to the field's width. `whole` tells whether that
// is the text itself.
std::string shortForm(const std::string& text, bool& whole) {
  // Without the code page no character can be tested, so each one becomes "?" and whole turns
  // false, which lets writeScratch keep the real text in the memo.
  const tt::CodePage* page = nullptr;
  if (auto p = tt::CodePage::get(kCodePage)) page = *p;
  std::string out;
  whole = true;
  int count = 0;
  for (const std::string& c : characters(text)) {
    // Characters are counted, not bytes, because a character of several UTF-8 bytes takes a single
    // byte in this code page. The test precedes the append, so a text of exactly 30 characters
    // stays whole and one of 31 is cut.
    if (count == kShortWidth) {
      whole = false;
      break;
    }
    if (page && page->encode(c)) {
      out += c;
    } else {
      out += '?';
      whole = false;
    }
    ++count;
  }
  return out;
}

std::string onOff(bool on) { return on ? "ON" : "OFF"; }
std::string yesNo(bool yes) { return yes ? "YES" : "NO"; }

void addFontRows(std::vector<PreferenceRow>& rows, const std::string& prefix, const FontSetting& f) {
  insertpreference(rows, prefix + "FontName", f.name, 0, "");
  insertpreference(rows, prefix + "FontSize", "", f.size, "");
  insertpreference(rows, prefix + "FontColor", "", f.color, "");
  insertpreference(rows, prefix + "FontStyle", f.style, 0, "");
  insertpreference(rows, prefix + "FontBold", yesNo(f.bold), 0, "");
  insertpreference(rows, prefix + "FontItalic", yesNo(f.italic), 0, "");
}

void addPosRows(std::vector<PreferenceRow>& rows, const std::string& prefix, const WindowPos& p) {
  insertpreference(rows, prefix + "Top", "", p.top, "");
  insertpreference(rows, prefix + "Left", "", p.left, "");
  insertpreference(rows, prefix + "Height", "", p.height, "");
  insertpreference(rows, prefix + "Width", "", p.width, "");
}

// The error_code overloads do not throw, and a file that does not exist is no error, so this can
// run after a write that stopped at any stage.
void removeTableFiles(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(tt::companionPath(path, "fpt"), ec);
  std::filesystem::remove(tt::companionPath(path, "cdx"), ec);
}

Status writeScratch(const std::string& scratch, const std::vector<PreferenceRow>& rows) {
  tt::CreateOptions options;
  options.codePage = kCodePage;
  options.replace = true;
  options.exclusive = true;
  auto table = tt::Table::create(scratch, preferenceFields(), options);
  if (!table) return table.status();
  for (const PreferenceRow& r : rows) {
    bool whole = true;
    std::string shortText = shortForm(r.charshort, whole);
    std::string longText = r.charlong;
    // Keeps what charshort would lose: a font name of 35 letters has its first 30 in charshort and
    // all 35 in charlong, which loadFont prefers. A long text given by the caller is not replaced.
    if (!whole && longText.empty()) longText = r.charshort;
    auto added = (*table)->appendRow({Value::character(r.varname), Value::character(shortText),
                                      Value::number(r.numeric, tabula::NumericKind::Float, kNumberWidth,
                                                    kNumberDecimals),
                                      Value::character(longText)});
    if (!added) return added.status();
  }
  // The tag is built once, after the last row is in. PreferencesFile::open and locatepreference
  // select it by this name.
  tabula::cdx::IndexOnOptions tag;
  tag.tag = "varname";
  tag.key = "varname";
  if (Status s = tabula::cdx::indexOn(**table, tag); !s) return s;
  // The result of closing is part of the outcome, so that a table that did not close properly is
  // not moved into place.
  return (*table)->close();
}

// The moves that put the table written at `from` (with its memo and index)
// in the place of `to`.
std::vector<tt::FileMove> movesInto(const std::string& from, const std::string& to) {
  // A memo or index written with the new table takes the place of the old one. If only the old
  // table had one, it is dropped, since an index left from other rows would not match the new
  // table. The table itself is the last move.
  std::vector<tt::FileMove> moves;
  for (const char* ext : {"fpt", "cdx"}) {
    std::string part = tt::companionPath(from, ext);
    bool had = false;
    std::string target = tt::companionPath(to, ext, &had);
    if (std::filesystem::exists(part))
      moves.push_back({part, target});
    else if (had)
      moves.push_back({target, "", false});
  }
  moves.push_back({from, to});
  return moves;
}

// ---- checks of loaded values

std::optional<bool> parseOnOff(const std::string& v) {
  const std::string u = alltrim(v);
  // Other mixtures such as "oN" give nullopt, which makes the caller keep its current setting.
  if (u == "ON" || u == "on" || u == "On") return true;
  if (u == "OFF" || u == "off" || u == "Off") return false;
  return std::nullopt;
}

std::optional<bool> parseYesNo(const std::string& v) {
  const std::string u = alltrim(v);
  if (u == "YES" || u == "yes" || u == "Yes") return true;
  if (u == "NO" || u == "no" || u == "No") return false;
  return std::nullopt;
}

// The range is tested before the cast, because converting a double that does not fit an int is
// undefined. NaN, infinities and fractions such as 3.5 give nullopt.
std::optional<int> wholeNumber(double v, double lowest, double highest) {
  if (!std::isfinite(v) || v != std::floor(v) || v < lowest || v > highest) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<tabula::DateFormat> parseDateName(const std::string& v) {
  static const char* const names[] = {"ANSI",   "DMY",   "MDY", "YMD",      "BRITISH", "FRENCH",
                                      "JAPAN",  "USA",   "AMERICAN", "GERMAN", "ITALIAN"};
  std::string u = alltrim(v);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Only names in this list reach dateFormatFromName; any other text gives nullopt and the current
  // date format stays.
  for (const char* n : names)
    if (u == n) return tabula::dateFormatFromName(n);
  return std::nullopt;
}

std::optional<char> parsePointChar(const std::string& v) {
  if (v == "," || v == ".") return v[0];
  return std::nullopt;
}

bool validFontStyle(const std::string& style) {
  if (style.empty() || style.size() > 3) return false;
  if (style == "N") return true;
  bool b = false, i = false;
  for (char c : style) {
    if (c == 'B' && !b) b = true;
    else if (c == 'I' && !i) i = true;
    else return false;
  }
  return true;
}

constexpr double kPositionLimit = 32767;

// A loaded value: the row found for a key.
class Loaded {
 public:
  explicit Loaded(PreferencesFile& file) : m_file(file) {}
  std::optional<PreferenceRow> operator()(const char* key) { return m_file.locatepreference(key); }

 private:
  // Not owned: the file must outlive this object, and its readRows must have succeeded before the
  // first lookup.
  PreferencesFile& m_file;
};

// As in the other load helpers, the target is written only when the row exists and its value
// passes the check, so it must already hold the fallback.
void loadOnOff(Loaded& find, const char* key, bool& target) {
  if (auto r = find(key))
    if (auto v = parseOnOff(r->charshort)) target = *v;
}

void loadYesNo(Loaded& find, const char* key, bool& target) {
  if (auto r = find(key))
    if (auto v = parseYesNo(r->charshort)) target = *v;
}

// There is no check here, so a row with an empty memo does replace the target with an empty text.
void loadText(Loaded& find, const char* key, std::string& target) {
  if (auto r = find(key)) target = r->charlong;
}

void loadInt(Loaded& find, const char* key, int& target, double lowest, double highest) {
  if (auto r = find(key))
    if (auto v = wholeNumber(r->numeric, lowest, highest)) target = *v;
}

// The four numbers are judged separately: a refused Height keeps the old height while a valid Top
// is still taken. Top and Left may be negative, as on a screen left of the main one, but a size
// must be at least 1.
void loadPos(Loaded& find, const std::string& prefix, WindowPos& p) {
  WindowPos q = p;
  loadInt(find, (prefix + "Top").c_str(), q.top, -kPositionLimit, kPositionLimit);
  loadInt(find, (prefix + "Left").c_str(), q.left, -kPositionLimit, kPositionLimit);
  loadInt(find, (prefix + "Height").c_str(), q.height, 1, kPositionLimit);
  loadInt(find, (prefix + "Width").c_str(), q.width, 1, kPositionLimit);
  p = q;
}

void loadFont(Loaded& find, const std::string& prefix, FontSetting& f) {
  if (auto r = find((prefix + "FontName").c_str())) {
    // The whole name is in the memo when charshort could not hold it.
    std::string name = !r->charlong.empty() ? r->charlong : r->charshort;
    // An empty name or one with a line break is refused, and the current font name stays.
    if (!name.empty() && name.find_first_of("\r\n") == std::string::npos) f.name = name;
  }
  loadInt(find, (prefix + "FontSize").c_str(), f.size, 1, 1000);
  loadInt(find, (prefix + "FontColor").c_str(), f.color, 0, 0xFFFFFF);
  if (auto r = find((prefix + "FontStyle").c_str()))
    if (validFontStyle(r->charshort)) f.style = r->charshort;
  loadYesNo(find, (prefix + "FontBold").c_str(), f.bold);
  loadYesNo(find, (prefix + "FontItalic").c_str(), f.italic);
}

// The bytes of a numeric field: blanks, then an optional sign, digits and
// at most one point (all blank is 0).
bool numberText(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) ++i;
  bool digits = false, point = false;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  while (i < field.size() && field[i] == ' ') ++i;
  // Something must not be left over after the trailing blanks: "  12.500" passes, "12a" and "1 2"
  // fail. A lone "." fails as well, because a point needs at least one digit.
  return i == field.size() && (digits || !point);
}

std::string unableToOpen(const std::string& path) { return std::string(kUnableToOpen) + "\r\r" + path; }

// The chosen directory as the procedures keep it: case as the file system
// wants it, native separators, a trailing separator.
std::string directoryOf(const std::string& chosen) {
  // Both kinds of slash become the native one before properPath sees the text. Callers append the
  // file name directly, so they depend on the separator added at the end.
  std::string dir = chosen;
  const char sep = tabula::os::nativeSeparator();
  for (char& c : dir)
    if ((c == '/' || c == '\\') && c != sep) c = sep;
  return tabula::os::withTrailingSeparator(properPath(dir));
}

}  // namespace

const std::vector<PreferenceKey>& preferenceKeys() {
  using C = PreferenceColumn;
  static const std::vector<PreferenceKey> keys{
      {"DateSet", C::Short},
      {"ANSISet", C::Short},
      {"CenturySet", C::Short},
      {"SafetySet", C::Short},
      {"SecondsSet", C::Short},
      {"DeletedSet", C::Short},
      {"ExactSet", C::Short},
      {"ExclusiveSet", C::Short},
      {"PointSet", C::Short},
      {"SeparatorSet", C::Short},
      {"HoursSet", C::Number},
      {"RefreshVal", C::Number},
      {"LastUsedDir", C::Long},
      {"LastTBXscript", C::Long},
      {"SQLTransProc", C::Number},
      {"LastSQLcommand", C::Long},
      {"ScreenBGColorSave", C::Number},
      {"ODBConlyMenus", C::Short},
      {"GridLines", C::Number},
      {"FormsHaveMenus", C::Short},
      {"ShowMenuButtons", C::Short},
      {"CommandHistory", C::Long},
      {"CommandWindowTop", C::Number},
      {"CommandWindowLeft", C::Number},
      {"CommandWindowHeight", C::Number},
      {"CommandWindowWidth", C::Number},
      {"ScratchHistory", C::Long},
      {"ScratchWindowTop", C::Number},
      {"ScratchWindowLeft", C::Number},
      {"ScratchWindowHeight", C::Number},
      {"ScratchWindowWidth", C::Number},
      {"_ScreenTop", C::Number},
      {"_ScreenLeft", C::Number},
      {"_ScreenHeight", C::Number},
      {"_ScreenWidth", C::Number},
      {"CommandFontName", C::Short},
      {"CommandFontSize", C::Number},
      {"CommandFontColor", C::Number},
      {"CommandFontStyle", C::Short},
      {"CommandFontBold", C::Short},
      {"CommandFontItalic", C::Short},
      {"ScratchFontName", C::Short},
      {"ScratchFontSize", C::Number},
      {"ScratchFontColor", C::Number},
      {"ScratchFontStyle", C::Short},
      {"ScratchFontBold", C::Short},
      {"ScratchFontItalic", C::Short},
      {"ExecScrFontName", C::Short},
      {"ExecScrFontSize", C::Number},
      {"ExecScrFontColor", C::Number},
      {"ExecScrFontStyle", C::Short},
      {"ExecScrFontBold", C::Short},
      {"ExecScrFontItalic", C::Short},
      {"SqlHistoryKeep", C::Number},
  };
  return keys;
}

void insertpreference(std::vector<PreferenceRow>& rows, const std::string& key, const std::string& shortText,
                      double number, const std::string& longText) {
  // Keys are lowered and trimmed here just as readRows and locatepreference do, so the mixed-case
  // names used by the callers still match.
  rows.push_back({lowerAscii(alltrim(key)), alltrim(shortText), number, alltrim(longText)});
}

namespace {

constexpr const char* kMask = "****";

// Only the text is folded to upper case, so `word` must be given in upper case.
bool startsWithNoCase(const std::string& s, std::size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = s[at + k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[k]) return false;
  }
  return true;
}

bool nameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of the string literal opening at `at` (its closing delimiter), or npos.
std::size_t literalEnd(const std::string& s, std::size_t at) {
  const char close = s[at] == '[' ? ']' : s[at];
  return s.find(close, at + 1);
}

// SQLCONNECT(a, b, "secret"): the third argument's characters when it is a literal.
void maskConnectArguments(std::string& s) {
  for (std::size_t i = 0; (i = s.find_first_of("sS", i)) != std::string::npos; ++i) {
    // The name must begin a word: a letter, digit or underscore before it means that it is the
    // tail of a longer name.
    if ((i > 0 && nameChar(s[i - 1])) || !startsWithNoCase(s, i, "SQLCONNECT")) continue;
    std::size_t p = i + 10;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
    if (p >= s.size() || s[p] != '(') continue;
    int depth = 0;
    int argument = 0;
    // Walks the argument list with `argument` counting from 0, so the third one is 2. Commas count
    // only at depth 0: in SQLCONNECT(f(a, b), u, "x") the comma inside f is passed over and "x" is
    // still argument 2.
    for (++p; p < s.size(); ++p) {
      const char c = s[p];
      if (c == '"' || c == '\'' || (c == '[' && depth == 0)) {
        const std::size_t end = literalEnd(s, p);
        // With no line break left, find_first_of gives npos, which the minimum turns into the end
        // of the text. A closing delimiter found only on a later line counts as not closed.
        const std::size_t lineEnd = std::min(s.find_first_of("\r\n", p), s.size());
        if (end == std::string::npos || end > lineEnd) {
          // Not closed on its line: the rest of the line is the literal.
          if (argument == 2) s.replace(p + 1, lineEnd - p - 1, kMask);
          break;
        }
        if (argument == 2) {
          s.replace(p + 1, end - p - 1, kMask);
          // Moves to the closing delimiter behind the mask, whose length differs from that of the
          // text it replaced; the loop's increment then steps past it. Staying put would take the
          // closing quote for an opening one.
          p += 1 + std::string_view(kMask).size();
        } else {
          p = end;
        }
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // The comparison uses the depth before the decrement: at 0 this is the parenthesis of the
        // call itself and the walk ends, at 1 it closes a nested one.
        if (depth-- == 0) break;
      } else if (c == ',' && depth == 0) {
        ++argument;
      } else if (c == '\r' || c == '\n') {
        // A line ending in ";" goes on in the next one.
        std::size_t q = p;
        while (q > 0 && (s[q - 1] == ' ' || s[q - 1] == '\t')) --q;
        if (q == 0 || s[q - 1] != ';') break;
        // Takes CR LF as one line end. Otherwise the LF would be examined next, with CR before it
        // instead of ";", and the walk would stop.
        if (c == '\r' && p + 1 < s.size() && s[p + 1] == '\n') ++p;
      }
    }
  }
}

// PWD=secret and PASSWORD=secret up to ";", a quote, a line end or, braced, "}".
void maskKeywordValues(std::string& s) {
  // "DSN=x;PWD=secret;" becomes "DSN=x;PWD=****;", and "PWD={a;b}" becomes "PWD={****}", since
  // inside braces a ";" belongs to the value. An opening brace that is never closed extends the
  // value to the end of the text.
  for (const std::string_view key : {std::string_view("PWD"), std::string_view("PASSWORD")}) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if ((i > 0 && nameChar(s[i - 1])) || !startsWithNoCase(s, i, key)) continue;
      std::size_t p = i + key.size();
      while (p < s.size() && s[p] == ' ') ++p;
      if (p >= s.size() || s[p] != '=') continue;
      ++p;
      while (p < s.size() && s[p] == ' ') ++p;
      std::size_t end = p;
      if (p < s.size() && s[p] == '{') {
        end = s.find('}', p);
        if (end == std::string::npos) end = s.size();
        ++p;
      } else {
        while (end < s.size() &&
               std::string_view(";\"'])\r\n").find(s[end]) == std::string_view::npos)
          ++end;
      }
      // An empty value gets no mask, so "PWD=;" stays as it is.
      if (end > p) s.replace(p, end - p, kMask);
      i = p;
    }
  }
}

}  // namespace

std::string maskPasswords(const std::string& text) {
  // Works on a copy: the globals keep their text and only the rows to be saved carry the mask.
  std::string s = text;
  maskConnectArguments(s);
  maskKeywordValues(s);
  return s;
}

std::vector<PreferenceRow> currentPreferenceRows() {
  const Globals& g = globals();
  // The person's own settings, not those an open window holds for itself.
  const tabula::Environment env = ownEnvironment();
  std::vector<PreferenceRow> rows;
  rows.reserve(54);
  insertpreference(rows, "DateSet", tabula::dateFormatName(env.dateFormat), 0, "");
  insertpreference(rows, "ANSISet", onOff(env.ansi), 0, "");
  insertpreference(rows, "CenturySet", onOff(env.century), 0, "");
  insertpreference(rows, "SafetySet", onOff(env.safety), 0, "");
  insertpreference(rows, "SecondsSet", onOff(env.seconds), 0, "");
  insertpreference(rows, "DeletedSet", onOff(env.deleted), 0, "");
  insertpreference(rows, "ExactSet", onOff(env.exact), 0, "");
  insertpreference(rows, "ExclusiveSet", onOff(env.exclusive), 0, "");
  insertpreference(rows, "PointSet", std::string(1, env.point), 0, "");
  insertpreference(rows, "SeparatorSet", std::string(1, env.separator), 0, "");
  insertpreference(rows, "HoursSet", "", env.hours, "");
  insertpreference(rows, "RefreshVal", "", env.refreshBrowse, "");
  insertpreference(rows, "LastUsedDir", "", 0, g.glastuseddir);
  insertpreference(rows, "LastTBXscript", "", 0, maskPasswords(g.glasttbxscript));
  insertpreference(rows, "SQLTransProc", "", g.gsqltransproc, "");
  insertpreference(rows, "LastSQLcommand", "", 0, g.glastsqlcommand);
  insertpreference(rows, "ScreenBGColorSave", "", g.gscreenbgcolorsave, "");
  insertpreference(rows, "ODBConlyMenus", yesNo(g.godbconly), 0, "");
  insertpreference(rows, "GridLines", "", g.ggridlines, "");
  insertpreference(rows, "FormsHaveMenus", yesNo(g.gformshavemenus), 0, "");
  // Inverted: YES while the buttons are shown.
  insertpreference(rows, "ShowMenuButtons", yesNo(!g.gshowmenubuttons), 0, "");
  insertpreference(rows, "CommandHistory", "", 0, maskPasswords(g.gcommandhistory));
  addPosRows(rows, "CommandWindow", g._tabcommandpos);
  insertpreference(rows, "ScratchHistory", "", 0, g.gscratchhistory);
  addPosRows(rows, "ScratchWindow", g._tabscratchpos);
  WindowRect main{};
  if (Desktop* d = Desktop::currentOrNull()) main = d->mainWindowRect();
  addPosRows(rows, "_Screen", WindowPos{main.top, main.left, main.height, main.width});
  addFontRows(rows, "Command", g.gcommandfont);
  addFontRows(rows, "Scratch", g.gscratchfont);
  addFontRows(rows, "ExecScr", g.gexecscrfont);
  insertpreference(rows, "SqlHistoryKeep", "", g.gsqlhistorykeep, "");
  return rows;
}

// The existing file is not written to directly: the rows go to a scratch table beside it, and
// commitFiles moves the parts over once that table is complete and closed. On failure the scratch
// files are removed and the status is returned.
Status writePreferencesFile(const std::string& path, const std::vector<PreferenceRow>& rows) {
  tabula::cdx::registerCompoundIndex();
  // Comes before the new write, so that the commit below starts from files already settled by
  // recovery.
  tt::recoverCommit(path);
  const std::string scratch = tt::scratchName(path);
  Status s = writeScratch(scratch, rows);
  if (s) s = tt::commitFiles(path, movesInto(scratch, path));
  if (!s) removeTableFiles(scratch);
  return s;
}

// ---- PreferencesFile

struct PreferencesFile::Impl {
  std::unique_ptr<tt::Table> table;
  std::vector<PreferenceRow> rows;
  // Runs parallel to rows: recnos[i] is the record number of rows[i]. Deleted records appear in
  // neither, so both must be filled and cleared together.
  std::vector<tt::RecordNumber> recnos;
};

PreferencesFile::PreferencesFile() : m_impl(new Impl) {}
// Impl is held by a raw owning pointer, so the source is set to null; otherwise both destructors
// would delete it. After that the source may be closed, assigned to or destroyed, but not read
// from.
PreferencesFile::PreferencesFile(PreferencesFile&& o) noexcept
    : m_impl(o.m_impl), m_indexUsable(o.m_indexUsable) {
  o.m_impl = nullptr;
}
PreferencesFile& PreferencesFile::operator=(PreferencesFile&& o) noexcept {
  if (this != &o) {
    // The old table is closed and its Impl deleted before the new pointer is taken, and the
    // self-assignment test keeps this from destroying the object's own data.
    close();
    delete m_impl;
    m_impl = o.m_impl;
    m_indexUsable = o.m_indexUsable;
    o.m_impl = nullptr;
  }
  return *this;
}
PreferencesFile::~PreferencesFile() {
  close();
  delete m_impl;
}

// May be called repeatedly. The rows stay in memory, so locatepreference still answers after
// closing, by scanning them.
void PreferencesFile::close() {
  if (m_impl && m_impl->table) {
    (void)m_impl->table->close();
    m_impl->table.reset();
  }
}

tabula::Result<PreferencesFile> PreferencesFile::open(const std::string& path) {
  QM_TRACE_AS("openpreferences");
  tabula::cdx::registerCompoundIndex();
  tt::OpenOptions options;
  options.exclusive = true;
  auto table = tt::Table::open(path, options);
  // Any failure leads to a second try without the index, including a missing file; the status
  // returned is then that of the second try.
  if (!table) {
    // A missing or unreadable index does not make the rows unusable.
    options.openIndex = false;
    table = tt::Table::open(path, options);
  }
  if (!table) return table.status();
  if (!structureFits((*table)->fields())) {
    (void)(*table)->close();
    return Status::error(ErrorCode::Corrupt, "The file does not have the structure of a preferences file.");
  }
  PreferencesFile file;
  file.m_impl->table = std::move(*table);
  tt::Table& t = *file.m_impl->table;
  // The index counts as usable only if it exists, its varname tag can be selected and no problem
  // is reported. This is settled once at opening; without it, lookups scan the rows.
  file.m_indexUsable = t.structuralIndex() && t.setOrder("varname") && t.indexProblem().empty();
  // Back to record order, so that the tag is active only during a seek.
  if (file.m_indexUsable) (void)t.setOrder("");
  return file;
}

Status PreferencesFile::readRows() {
  tt::Table& t = *m_impl->table;
  if (!t.damage().empty()) return Status::error(ErrorCode::Corrupt, t.damage().front());
  if (Status s = t.checkMemos(); !s) return s;
  // Asked a second time because checkMemos may itself have recorded damage.
  if (!t.damage().empty()) return Status::error(ErrorCode::Corrupt, t.damage().front());
  m_impl->rows.clear();
  m_impl->recnos.clear();
  const tt::Field& number = t.fields()[2];
  for (tt::RecordNumber rec = 1; rec <= t.recordCount(); ++rec) {
    auto deleted = t.isDeleted(rec);
    if (!deleted) return deleted.status();
    if (*deleted) continue;
    auto bytes = t.record(rec);
    if (!bytes) return bytes.status();
    // The raw bytes are checked before value() converts them, so that a field of stray characters
    // is reported as corrupt instead of passing as some number.
    if (!numberText(bytes->substr(static_cast<std::size_t>(number.offset), static_cast<std::size_t>(number.width))))
      return Status::error(ErrorCode::Corrupt, fmt::format("Record {}: the number field holds no number.", rec));
    PreferenceRow row;
    for (int f = 0; f < 4; ++f) {
      auto v = t.value(rec, f);
      if (!v) return v.status();
      if (f == 2) {
        // Leaves only this field: the row keeps its default number and the loop goes on to
        // charlong.
        if (v->isNull()) continue;
        if (v->type() != tabula::ValueType::Numeric) return Status::error(ErrorCode::Corrupt, "Not a number.");
        row.numeric = v->num();
        if (!std::isfinite(row.numeric)) return Status::error(ErrorCode::Corrupt, "Not a number.");
      } else {
        std::string text = v->isNull() || v->type() != tabula::ValueType::Character ? std::string() : v->text();
        text = alltrim(text);
        if (f == 0) row.varname = lowerAscii(text);
        if (f == 1) row.charshort = text;
        if (f == 3) row.charlong = text;
      }
    }
    m_impl->rows.push_back(std::move(row));
    m_impl->recnos.push_back(rec);
  }
  return Status::ok();
}

std::optional<PreferenceRow> PreferencesFile::locatepreference(const std::string& key) {
  // The padded form is for the index, the trimmed one for comparing with varname in memory, which
  // readRows has trimmed.
  const std::string padded = padKey(key);
  const std::string wanted = alltrim(padded);
  auto rowOf = [this](tt::RecordNumber rec) -> std::optional<PreferenceRow> {
    for (std::size_t i = 0; i < m_impl->recnos.size(); ++i)
      if (m_impl->recnos[i] == rec) return m_impl->rows[i];
    return std::nullopt;
  };
  if (m_indexUsable && m_impl->table) {
    tt::Table& t = *m_impl->table;
    if (t.setOrder("varname")) {
      auto found = t.seek(Value::character(padded), true);
      (void)t.setOrder("");
      if (found && found->found) {
        // The record must be among the live rows and carry the wanted name. If it is not, for
        // example because it is deleted, the scan below decides.
        if (auto row = rowOf(found->record); row && row->varname == wanted) return row;
      } else if (found) {
        // A seek that worked and found nothing is final; the scan is for an unusable index or a
        // failed seek.
        return std::nullopt;
      }
    }
  }
  // With duplicate keys the scan returns the lowest record number.
  for (const PreferenceRow& row : m_impl->rows)
    if (row.varname == wanted) return row;
  return std::nullopt;
}

namespace {
// Goes further than openpreferences, which tests only opening and structure: here every live row
// must be readable too.
bool readablePreferences(const std::string& path) {
  auto file = PreferencesFile::open(path);
  return file && file->readRows();
}
}  // namespace

bool openpreferences(const std::string& path) { return static_cast<bool>(PreferencesFile::open(path)); }

bool usableMainWindowRect(const WindowRect& rect, const std::vector<WindowRect>& screens) {
  if (rect.width < kMainMinWidth || rect.height < kMainMinHeight) return false;
  // With no screens reported, only the minimum size decides.
  if (screens.empty()) return true;
  for (const WindowRect& s : screens) {
    const long left = std::max<long>(rect.left, s.left);
    const long right = std::min<long>(static_cast<long>(rect.left) + rect.width, static_cast<long>(s.left) + s.width);
    const long top = std::max<long>(rect.top, s.top);
    const long bottom = std::min<long>(static_cast<long>(rect.top) + rect.height, static_cast<long>(s.top) + s.height);
    // At least 50 by 50 must lie on one screen; parts on several are not added up. On a screen
    // 1920 wide starting at 0, a window at left 1870 shows 50 and passes, one at 1900 shows 20 and
    // does not.
    if (right - left >= kOnScreen && bottom - top >= kOnScreen) return true;
  }
  return false;
}

bool loadPreferencesFrom(const std::string& path) {
  auto opened = PreferencesFile::open(path);
  if (!opened) return false;
  PreferencesFile file = std::move(*opened);
  if (!file.readRows()) return false;

  Globals& g = globals();
  Desktop& d = Desktop::current();
  // Settings are gathered on copies and applied together at the end.
  tabula::Environment env = tabula::Environment::current();
  Globals next = g;
  Loaded find(file);

  if (auto r = find("DateSet"))
    if (auto f = parseDateName(r->charshort)) env.dateFormat = *f;
  loadOnOff(find, "ANSISet", env.ansi);
  loadOnOff(find, "CenturySet", env.century);
  loadOnOff(find, "SafetySet", env.safety);
  loadOnOff(find, "SecondsSet", env.seconds);
  loadOnOff(find, "DeletedSet", env.deleted);
  loadOnOff(find, "ExactSet", env.exact);
  loadOnOff(find, "ExclusiveSet", env.exclusive);
  if (auto r = find("PointSet"))
    if (auto c = parsePointChar(r->charshort)) env.point = *c;
  if (auto r = find("SeparatorSet"))
    if (auto c = parsePointChar(r->charshort)) env.separator = *c;
  if (auto r = find("HoursSet"))
    if (auto h = wholeNumber(r->numeric, 12, 24); h && (*h == 12 || *h == 24)) env.hours = *h;
  loadInt(find, "RefreshVal", env.refreshBrowse, 0, 3600);
  std::optional<std::string> lastDir;
  if (auto r = find("LastUsedDir")) {
    const std::string dir = r->charlong;
    lastDir = !dir.empty() && tabula::os::directoryExists(dir) ? directoryOf(dir) : g.gprogramdir;
  }
  loadText(find, "LastTBXscript", next.glasttbxscript);
  if (auto r = find("SQLTransProc"))
    if (auto v = wholeNumber(r->numeric, 1, 2)) next.gsqltransproc = *v;
  loadText(find, "LastSQLcommand", next.glastsqlcommand);
  std::optional<int> backColor;
  if (auto r = find("ScreenBGColorSave"))
    if (auto v = wholeNumber(r->numeric, 0, 0xFFFFFF)) backColor = *v;
  loadYesNo(find, "ODBConlyMenus", next.godbconly);
  loadInt(find, "GridLines", next.ggridlines, 0, 4);
  loadYesNo(find, "FormsHaveMenus", next.gformshavemenus);
  if (auto r = find("ShowMenuButtons"))
    if (auto v = parseYesNo(r->charshort)) next.gshowmenubuttons = !*v;
  loadText(find, "CommandHistory", next.gcommandhistory);
  loadPos(find, "CommandWindow", next._tabcommandpos);
  loadText(find, "ScratchHistory", next.gscratchhistory);
  loadPos(find, "ScratchWindow", next._tabscratchpos);
  WindowPos screen{-1, -1, 0, 0};
  loadPos(find, "_Screen", screen);
  if (screen.top != -1) {
    const WindowRect rect{screen.top, screen.left, screen.height, screen.width};
    // A rectangle that cannot be seen or used leaves the centred default.
    if (usableMainWindowRect(rect, d.screenRects())) next._tabscreenpos = screen;
  }
  loadFont(find, "Command", next.gcommandfont);
  loadFont(find, "Scratch", next.gscratchfont);
  loadFont(find, "ExecScr", next.gexecscrfont);
  loadInt(find, "SqlHistoryKeep", next.gsqlhistorykeep, 1, 100000);
  file.close();

  tabula::Environment::current() = env;
  g = next;
  if (backColor) {
    d.setMainWindowBackColor(*backColor);
    g.gscreenbgcolorsave = *backColor;
  }
  if (lastDir) {
    g.glastuseddir = *lastDir;
    (void)tabula::os::changeDirectory(g.glastuseddir);
  }
  return true;
}

void savepreferences() {
  QM_TRACE();
  Globals& g = globals();
  Desktop& d = Desktop::current();
  (void)tabula::os::changeDirectory(g.gprogramdir);
  auto chosen = d.pickDirectory({g.gprogramdir, "Select Directory", "Save Preferences"});
  if (!chosen) return;
  // Set before the rows are collected, so the saved LastUsedDir is the directory chosen for this
  // save. It stays changed even if saving fails; cancelling the choice returns before this.
  g.glastuseddir = directoryOf(*chosen);
  (void)tabula::os::changeDirectory(g.glastuseddir);
  const std::string path = g.glastuseddir + kPreferencesFile;
  // Must precede the test below, which should see the files as recovery leaves them.
  tt::recoverCommit(path);
  // A file there that cannot be read whole is kept as it is.
  if (std::filesystem::exists(path) && !readablePreferences(path)) {
    messageBox(kSaveCaption, unableToOpen(path), MessageIcon::Stop);
    return;
  }
  if (Status s = writePreferencesFile(path, currentPreferenceRows()); !s) {
    messageBox(kSaveCaption, "Unable to save Preferences file:\r\r" + path + "\r\r" + s.message(),
               MessageIcon::Stop);
    return;
  }
  messageBox(kSaveCaption, "Preferences successfully saved.", MessageIcon::Information);
}

// Without messages the program directory is used and no directory is asked for, but a failure is
// still reported.
void loadpreferences(bool showMessages) {
  QM_TRACE();
  Globals& g = globals();
  Desktop& d = Desktop::current();
  (void)tabula::os::changeDirectory(g.gprogramdir);
  std::string dir = g.gprogramdir;
  if (showMessages) {
    auto chosen = d.pickDirectory({g.gprogramdir, "Select Directory", "Load Preferences"});
    if (!chosen) return;
    dir = *chosen;
  }
  // Only provisional: when loading succeeds, a LastUsedDir row in the file replaces it.
  g.glastuseddir = directoryOf(dir);
  (void)tabula::os::changeDirectory(g.glastuseddir);
  const std::string path = g.glastuseddir + kPreferencesFile;
  if (!loadPreferencesFrom(path)) {
    messageBox(kLoadCaption, unableToOpen(path), MessageIcon::Stop);
    return;
  }
  if (showMessages) messageBox(kLoadCaption, "Preferences successfully loaded.", MessageIcon::Information);
}

void registerPreferencesProcedures() {
  DialogTable& t = dialogTable();
  t.add("savepreferences", [](const std::string&) { savepreferences(); });
  // Exactly "true" turns the messages on; an empty argument loads quietly.
  t.add("loadpreferences", [](const std::string& arg) { loadpreferences(arg == "true"); });
}

}  // namespace shell
