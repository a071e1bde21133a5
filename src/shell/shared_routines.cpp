/*
 * Checks and reshapes short texts for the dialogs. The proper-case routines and the login name
 * decode UTF-8 to one element per character, change letters there and encode again, with malformed
 * bytes carried through unchanged. File-name and directory checks share one test: clean the last
 * path part by the Windows rules and see whether anything changed. No routine keeps changing state
 * between calls, but some ask the environment or the operating system.
 */
#include "shell/shared_routines.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cctype>

#include "tabula/core/environment.h"
#include "tabula/core/utf8.h"
#include "tabula/os/os.h"

namespace shell {

namespace {

// UTF-8 as code points. A byte that does not start a well-formed sequence is
// kept as its own "code point" above the Unicode range, so that nothing is
// lost and it counts as a non-letter.
constexpr char32_t kRawByte = 0x110000;

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length, and 0 marks a byte that cannot lead. É is C3 89: C3 means 2
    // bytes, and (0x03 << 6) | 0x09 gives 0xC9.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values above 0x10FFFF count as malformed. C0 80 would decode
    // to 0, which encode could not turn back into the same two bytes.
    if (ok && len > 1 &&
        ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
         cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
      ok = false;
    }
    if (!ok) {
      // Only one byte is consumed, so a good sequence starting right after the bad byte is still
      // found.
      out += kRawByte + b;
      ++i;
    } else {
      out += cp;
      i += static_cast<std::size_t>(len);
    }
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) {
    if (cp >= kRawByte) {
      out += static_cast<char>(cp - kRawByte);
    } else {
      tabula::appendUtf8(out, cp);
    }
  }
  return out;
}

bool isLetter(char32_t cp) { return cp < kRawByte && QChar::isLetter(cp); }

// Tabs and line ends stay. The result is a view into the caller's text and must not outlive it.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The part of a file name that the Windows shell's clean-up would change: a
// cleaned copy of `name`. Equal to `name` exactly when the name is valid.
std::string cleanupFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || std::string_view(R"(<>:"/\|?*)").find(c) != std::string_view::npos) continue;
    out += c;
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();

  // Reserved device names, alone or with any extension.
  std::string stem = out.substr(0, out.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
  bool reserved = std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end();
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
      stem[3] <= '9') {
    reserved = true;
  }
  // The underscore makes the copy differ from the name, which is how a device name fails: nul.txt
  // gives the stem NUL and becomes _nul.txt.
  if (reserved) out.insert(out.begin(), '_');
  if (decode(out).size() > 255) out.clear();
  return out;
}

// Steps 2 to 4 of the file-name test: split at the last separator, clean the
// file-name part, join again and compare.
bool cleansToItself(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // A path ending in a separator has no file-name part; it would otherwise compare equal and pass.
  if (name.empty()) return false;
  return std::string(dir) + cleanupFileName(name) == path;
}

}  // namespace

std::string alltrim(std::string_view text) { return std::string(trimBlanks(text)); }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string xproper(std::string_view text) {
  if (text.empty()) return {};
  std::u32string s = decode(text);
  std::size_t n = s.size();
  bool upperNext = true;
  for (char32_t& cp : s) {
    if (isLetter(cp)) {
      cp = upperNext ? QChar::toUpper(cp) : QChar::toLower(cp);
      upperNext = false;
    } else {
      upperNext = true;
    }
  }
  // The added blank lets a connecting word at the very end match too: "joana da" becomes "Joana
  // da". A word at the start has no blank before it and keeps its capital.
  s += U' ';
  static const std::u32string kWords[] = {U" Da ", U" Do ", U" De ", U" Das ", U" Dos ",
                                          U" A ",  U" O ",  U" As ", U" Os ",  U" E ",
                                          U" É ",  U" Em ", U" Na ", U" No "};
  for (const std::u32string& word : kWords) {
    std::u32string lower = word;
    for (char32_t& cp : lower) cp = QChar::toLower(cp);
    for (std::size_t pos = s.find(word); pos != std::u32string::npos;
         pos = s.find(word, pos + word.size())) {
      s.replace(pos, word.size(), lower);
    }
  }
  // Each replacement is as long as the word it replaces, so cutting to n removes exactly the added
  // blank.
  s.resize(n);
  return encode(s);
}

std::string xproperExpression(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t q = text.find_first_of("'\"", i);
    if (q == std::string_view::npos) q = text.size();
    out += xproper(text.substr(i, q - i));
    if (q == text.size()) break;
    std::size_t close = text.find(text[q], q + 1);
    // An unclosed quote keeps everything after it as typed. A doubled quote inside a constant
    // reads as two constants side by side, so both halves are kept.
    std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
    out += text.substr(q, end - q);
    i = end;
  }
  return out;
}

std::string groupedCount(std::uint64_t count) {
  std::string digits = std::to_string(count);
  const char separator = tabula::Environment::current().separator;
  std::string out;
  const std::size_t len = digits.size();
  for (std::size_t i = 0; i < len; ++i) {
    out += digits[i];
    // A separator goes in where a multiple of three digits remains: 1234567 gets one after the 1
    // (6 left) and after the 4 (3 left).
    const std::size_t left = len - i - 1;
    if (left > 0 && left % 3 == 0) out += separator;
  }
  return out;
}

std::string properPath(std::string_view path) {
  return tabula::os::fileSystemIgnoresCase() ? xproper(path) : std::string(path);
}

bool validnumber(std::string_view text) {
  text = trimBlanks(text);
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == '+' || c == '-' || (c >= '0' && c <= '9');
  });
}

bool validfilename(std::string_view path) {
  path = trimBlanks(path);
  if (path.empty()) return false;
  return cleansToItself(path);
}

bool validdirectory(std::string_view path) {
  if (trimBlanks(path).empty()) return false;
  // Trimming serves only the blank test; the path is joined untrimmed. It is not empty here, so
  // back() has a character to read.
  std::string composed(path);
  if (!isSeparator(composed.back())) composed += tabula::os::nativeSeparator();
  composed += "Dummy.Txt";
  return cleansToItself(composed);
}

std::string getloguser() {
  std::u32string name = decode(tabula::os::loginName());
  for (char32_t& cp : name) {
    // Raw bytes must reach encode unchanged to come back as the same byte.
    if (cp < kRawByte) cp = QChar::toUpper(cp);
  }
  // Pads by characters, not bytes; a longer name is not cut.
  if (name.size() < 25) name.append(25 - name.size(), U' ');
  return encode(name);
}

int secondselapsed(std::string_view start, std::string_view end) {
  auto field = [](std::string_view t, std::size_t at) {
    // The value of the field's two characters: its leading digits, as a
    // number conversion of the text would read them.
    std::string_view f = at < t.size() ? t.substr(at, 2) : std::string_view();
    // Reading stops at the first character that is no digit; a missing or non-numeric field counts
    // as 0.
    std::size_t i = 0;
    while (i < f.size() && f[i] == ' ') ++i;
    int v = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) v = v * 10 + (f[i] - '0');
    return v;
  };
  auto seconds = [&](std::string_view t) {
    return field(t, 0) * 3600 + field(t, 3) * 60 + field(t, 6);
  };
  // From 08:59:50 to 09:00:05 this is 32405 - 32390 = 15.
  return seconds(end) - seconds(start);
}

}  // namespace shell
