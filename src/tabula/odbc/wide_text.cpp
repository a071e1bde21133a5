/*
 * Converts text between UTF-8 and UTF-16 code units, and never reports an error: input that cannot
 * be decoded becomes U+FFFD and the conversion goes on. toWide decodes bytes to code points and
 * splits those above 0xFFFF into surrogate pairs, while fromWide joins pairs again and has
 * appendUtf8 write the bytes. fromWideBuffer only finds where the text ends, then relies on
 * fromWide.
 */
#include "tabula/odbc/wide_text.h"

#include "tabula/core/utf8.h"

namespace tabula::odbc {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

WideString toWide(std::string_view s) {
  WideString out;
  // A sequence never yields more units than it has bytes, so one reservation is enough.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else {
      out.push_back(static_cast<SQLWCHAR>(kReplacement));
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text fails here, before a byte past the end is read.
    bool ok = i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(static_cast<SQLWCHAR>(kReplacement));
      // Only one byte is skipped, so a good character after a broken sequence survives: 0xE2 0x41
      // gives U+FFFD, then 'A'.
      ++i;
      continue;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<SQLWCHAR>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(cp));
    }
  }
  return out;
}

std::string fromWide(const SQLWCHAR* w, std::size_t n) {
  // Plain ASCII (the common case) converts unit for unit.
  std::size_t ascii = 0;
  while (ascii < n && w[ascii] < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(w[i]);
  if (ascii == n) return out;
  // A unit outside the ASCII prefix takes at most three bytes.
  out.reserve(n + (n - ascii) * 2);
  for (std::size_t i = ascii; i < n; ++i) {
    char32_t u = w[i];
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      appendUtf8(out, cp);
      // The low surrogate was used up with the high one.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::string fromWideBuffer(const SQLWCHAR* w, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && w[n] != 0) ++n;
  return fromWide(w, n);
}

}  // namespace tabula::odbc
