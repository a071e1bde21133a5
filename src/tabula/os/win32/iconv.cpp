// iconv for Windows (see include/iconv.h): the system's code pages through
// MultiByteToWideChar / WideCharToMultiByte, the Unicode forms by hand.
#ifdef _WIN32

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "include/iconv.h"
#include "include/localcharset.h"

namespace {

enum class Form { CodePage, Utf8, Utf16Le, Utf32Le };

struct Encoding {
  Form form = Form::CodePage;
  UINT codePage = 0;
  bool doubleByte = false;
};

struct Converter {
  Encoding from, to;
};

std::string canonical(const char* name) {
  std::string s;
  for (const char* p = name; *p && !(p[0] == '/' && p[1] == '/'); ++p) {
    const char c = *p;
    if (c == '-' || c == '_') continue;
    s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return s;
}

bool digitsAfter(const std::string& s, const char* prefix, UINT& out) {
  const std::size_t n = std::strlen(prefix);
  if (s.compare(0, n, prefix) != 0 || s.size() == n) return false;
  UINT v = 0;
  for (std::size_t i = n; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<UINT>(s[i] - '0');
  }
  out = v;
  return true;
}

bool parse(const char* name, Encoding& e) {
  const std::string s = canonical(name);
  if (s == "UTF8") return e.form = Form::Utf8, true;
  if (s == "UTF16LE") return e.form = Form::Utf16Le, true;
  if (s == "UTF32LE") return e.form = Form::Utf32Le, true;
  UINT cp = 0;
  if (s == "ASCII" || s == "USASCII") cp = 20127;
  else if (s == "MACINTOSH" || s == "MACROMAN") cp = 10000;
  else if (s == "MACCYRILLIC") cp = 10007;
  else if (s == "MACCENTRALEUROPE") cp = 10029;
  else if (s == "MACGREEK") cp = 10006;
  else if (digitsAfter(s, "ISO8859", cp)) cp += 28590;
  else if (!digitsAfter(s, "CP", cp) && !digitsAfter(s, "WINDOWS", cp) && !digitsAfter(s, "IBM", cp))
    return false;
  if (!IsValidCodePage(cp)) return false;
  CPINFO info{};
  if (!GetCPInfo(cp, &info)) return false;
  e.form = Form::CodePage;
  e.codePage = cp;
  e.doubleByte = info.MaxCharSize > 1;
  return true;
}

// One character of the input: its code point and length in bytes.
// Returns 0 on success, else the errno value (EILSEQ, or EINVAL for a
// character cut off at the end).
int decode(const Encoding& e, const unsigned char* p, std::size_t left, std::uint32_t& cp, std::size_t& len) {
  switch (e.form) {
    case Form::Utf8: {
      const unsigned char c = p[0];
      len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
      if (len == 0) return EILSEQ;
      if (len > left) return EINVAL;
      cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
      for (std::size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return EILSEQ;
        cp = (cp << 6) | (p[k] & 0x3Fu);
      }
      static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return EILSEQ;
      return 0;
    }
    case Form::Utf16Le: {
      if (left < 2) return EINVAL;
      const std::uint32_t u = p[0] | (p[1] << 8);
      if (u >= 0xDC00 && u <= 0xDFFF) return EILSEQ;
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (left < 4) return EINVAL;
        const std::uint32_t v = p[2] | (p[3] << 8);
        if (v < 0xDC00 || v > 0xDFFF) return EILSEQ;
        cp = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
        len = 4;
        return 0;
      }
      cp = u;
      len = 2;
      return 0;
    }
    case Form::Utf32Le: {
      if (left < 4) return EINVAL;
      cp = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      len = 4;
      return cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? EILSEQ : 0;
    }
    case Form::CodePage: {
      len = e.doubleByte && IsDBCSLeadByteEx(e.codePage, p[0]) ? 2 : 1;
      if (len > left) return EINVAL;
      wchar_t w[2];
      const int n = MultiByteToWideChar(e.codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p),
                                        static_cast<int>(len), w, 2);
      if (n == 1) {
        cp = static_cast<std::uint16_t>(w[0]);
      } else if (n == 2 && w[0] >= 0xD800 && w[0] <= 0xDBFF) {
        cp = 0x10000 + ((static_cast<std::uint32_t>(w[0]) - 0xD800) << 10) + (static_cast<std::uint32_t>(w[1]) - 0xDC00);
      } else {
        return EILSEQ;
      }
      return 0;
    }
  }
  return EILSEQ;
}

// Writes `cp` in the target form into out (room for 8 bytes); returns its
// length, 0 when the target cannot hold it.
std::size_t encode(const Encoding& e, std::uint32_t cp, unsigned char* out) {
  switch (e.form) {
    case Form::Utf8:
      if (cp < 0x80) return out[0] = static_cast<unsigned char>(cp), 1;
      if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
      }
      if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
      }
      out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      return 4;
    case Form::Utf16Le:
      if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(cp);
        out[1] = static_cast<unsigned char>(cp >> 8);
        return 2;
      } else {
        const std::uint32_t v = cp - 0x10000, hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
        out[0] = static_cast<unsigned char>(hi);
        out[1] = static_cast<unsigned char>(hi >> 8);
        out[2] = static_cast<unsigned char>(lo);
        out[3] = static_cast<unsigned char>(lo >> 8);
        return 4;
      }
    case Form::Utf32Le:
      for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(cp >> (8 * k));
      return 4;
    case Form::CodePage: {
      wchar_t w[2];
      int n = 1;
      if (cp < 0x10000) {
        w[0] = static_cast<wchar_t>(cp);
      } else {
        w[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        w[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        n = 2;
      }
      BOOL usedDefault = FALSE;
      const int m = WideCharToMultiByte(e.codePage, WC_NO_BEST_FIT_CHARS, w, n, reinterpret_cast<char*>(out), 8,
                                        nullptr, &usedDefault);
      if (m <= 0 || usedDefault) return 0;
      // A character that comes back as another one (no best fit wanted).
      std::uint32_t back = 0;
      std::size_t len = 0;
      if (decode(e, out, static_cast<std::size_t>(m), back, len) != 0 || back != cp) return 0;
      return static_cast<std::size_t>(m);
    }
  }
  return 0;
}

}  // namespace

extern "C" iconv_t iconv_open(const char* tocode, const char* fromcode) {
  Converter c;
  if (!tocode || !fromcode || !parse(tocode, c.to) || !parse(fromcode, c.from)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return new Converter(c);
}

extern "C" size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft) {
  if (cd == reinterpret_cast<iconv_t>(-1) || !cd) {
    errno = EBADF;
    return static_cast<size_t>(-1);
  }
  if (!inbuf || !*inbuf) return 0;  // a reset: these conversions keep no state
  const Converter& c = *static_cast<Converter*>(cd);
  auto* in = reinterpret_cast<const unsigned char*>(*inbuf);
  auto* out = reinterpret_cast<unsigned char*>(*outbuf);
  size_t inLeft = *inbytesleft, outLeft = *outbytesleft;
  int error = 0;
  while (inLeft > 0) {
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if ((error = decode(c.from, in, inLeft, cp, len)) != 0) break;
    unsigned char bytes[8];
    const std::size_t n = encode(c.to, cp, bytes);
    if (n == 0) {
      error = EILSEQ;
      break;
    }
    if (n > outLeft) {
      error = E2BIG;
      break;
    }
    std::memcpy(out, bytes, n);
    out += n;
    outLeft -= n;
    in += len;
    inLeft -= len;
  }
  *inbuf = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
  *inbytesleft = inLeft;
  *outbuf = reinterpret_cast<char*>(out);
  *outbytesleft = outLeft;
  if (error) {
    errno = error;
    return static_cast<size_t>(-1);
  }
  return 0;
}

extern "C" int iconv_close(iconv_t cd) {
  if (cd == reinterpret_cast<iconv_t>(-1) || !cd) {
    errno = EBADF;
    return -1;
  }
  delete static_cast<Converter*>(cd);
  return 0;
}

extern "C" const char* locale_charset(void) {
  static char name[16];
  std::snprintf(name, sizeof name, "CP%u", GetACP());
  return name;
}

#endif  // _WIN32
