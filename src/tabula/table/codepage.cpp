#include "tabula/table/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>

#include "tabula/core/utf8.h"

namespace tabula::table {

namespace {

// Pairs the code page mark of a table with the code page number.
struct MarkEntry {
  std::uint8_t mark;
  int codePage;
};

// Searched in both directions, first match wins. Each mark and each code page stands here once, so
// the two lookups are inverses; a second entry for a page would never be returned by
// markFromCodePage().
constexpr MarkEntry kMarks[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x64, 852},
    {0x65, 866},   {0x66, 865},   {0x67, 861},   {0x68, 895},   {0x69, 620},
    {0x6A, 737},   {0x6B, 857},   {0x6C, 863},   {0x78, 950},   {0x79, 949},
    {0x7A, 936},   {0x7B, 932},   {0x7C, 874},   {0x7D, 1255},  {0x7E, 1256},
    {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},  {0xC9, 1251},
    {0xCA, 1254},  {0xCB, 1253},
};

// DOS code pages that the C library has no converter for, as tables of the
// upper half (bytes 0x80-0xFF); the lower half is ASCII. Both are code page
// 437 with national letters in some of its positions.
//
// 620, Polish. Differs from 437 at 86 ą, 8D ć, 8F Ą, 90 Ę, 91 ę, 92 ł, 95 Ć,
// 98 Ś, 9C Ł, 9E ś, A0 Ź, A1 Ż, A3 Ó, A4 ń, A5 Ń, A6 ź, A7 ż.
constexpr char16_t kMazovia[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0105, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x0107, 0x00C4, 0x0104,  // 80
    0x0118, 0x0119, 0x0142, 0x00F4, 0x00F6, 0x0106, 0x00FB, 0x00F9, 0x015A, 0x00D6, 0x00DC, 0x00A2, 0x0141, 0x00A5, 0x015B, 0x0192,  // 90
    0x0179, 0x017B, 0x00F3, 0x00D3, 0x0144, 0x0143, 0x017A, 0x017C, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F0
};

// 895, Czech and Slovak. Differs from 437 at 80 Č, 83 ď, 85 Ď, 86 Ť, 87 č,
// 88 ě, 89 Ě, 8A Ĺ, 8B Í, 8C ľ, 8D ĺ, 8F Á, 91 ž, 92 Ž, 95 Ó, 96 ů, 97 Ú,
// 98 ý, 9B Š, 9C Ľ, 9D Ý, 9E Ř, 9F ť, A4 ň, A5 Ň, A6 Ů, A7 Ô, A8 š, A9 ř,
// AA ŕ, AB Ŕ, AD §.
constexpr char16_t kKamenicky[128] = {
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D, 0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A, 0x00C4, 0x00C1,  // 80
    0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA, 0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165,  // 90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0x00D4, 0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB,  // A0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F0
};

// The built-in upper half of `codePage`, nullptr when iconv converts it.
const char16_t* builtInUpperHalf(int codePage) {
  // The arrays hold 128 entries, so callers index them with the byte less 0x80.
  switch (codePage) {
    case 620: return kMazovia;
    case 895: return kKamenicky;
    default: return nullptr;
  }
}

// The Macintosh pages go by names in iconv, the others by number, as CP1250 for 1250. Whether
// iconv knows the name shows only when it is opened.
std::string iconvName(int codePage) {
  switch (codePage) {
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10006: return "MAC-GREEK";
    case 874: return "CP874";
    default: return fmt::format("CP{}", codePage);
  }
}

// Swaps the arguments. The qualification is needed because this function hides the one of the
// outer namespace.
void appendUtf8(std::uint32_t cp, std::string& out) { tabula::appendUtf8(out, cp); }

// Decodes one UTF-8 sequence at text[i]; returns false on a malformed one.
bool nextCodePoint(std::string_view text, size_t& i, std::uint32_t& cp) {
  // The lead byte gives the length: bits 110 start two bytes, 1110 three and 11110 four; anything
  // else from 0x80 up is malformed. C4 85 gives 4, then 4 << 6 | 5, which is U+0105. i must be
  // inside the text, and it moves on success only, so a caller can still point at the bad place.
  auto c = static_cast<unsigned char>(text[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > text.size()) return false;
  cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    auto d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (d & 0x3F);
  }
  i += len;
  return true;
}

// Converts the whole text in one call. `encoding` chooses the error: when storing, the message
// names the character that does not fit; when reading, it names the code page alone.
Result<std::string> runIconv(const std::string& from, const std::string& to, std::string_view in,
                             int codePage, bool encoding) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return Status::error(ErrorCode::Unsupported,
                         fmt::format("Code page {} is not supported.", codePage));
  }
  // Four bytes for each byte of input, and some to spare, leave room for the result without a loop
  // that grows the buffer.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) {
    if (encoding) {
      // iconv leaves src at the sequence it stopped on, so the offset leads to the character to
      // name; if that is malformed UTF-8, a question mark stands in for it.
      size_t at = static_cast<size_t>(src - in.data());
      size_t j = at;
      std::uint32_t cp = 0;
      std::string ch = nextCodePoint(in, j, cp) ? std::string(in.substr(at, j - at)) : "?";
      return Status::error(ErrorCode::InvalidArgument,
                           fmt::format("The character \"{}\" cannot be stored in code page {}.",
                                       ch, codePage));
    }
    return Status::error(ErrorCode::Corrupt,
                         fmt::format("Text that is not valid in code page {}.", codePage));
  }
  // dstLeft is what iconv did not fill; cutting it off leaves the converted text.
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace

// Returns 0 for a mark that is not in the table.
int codePageFromMark(std::uint8_t mark) {
  for (const auto& m : kMarks)
    if (m.mark == mark) return m.codePage;
  return 0;
}

// Returns 0 for a code page that has no mark.
std::uint8_t markFromCodePage(int codePage) {
  for (const auto& m : kMarks)
    if (m.codePage == codePage) return m.mark;
  return 0;
}

// A constant; the system's own settings are not consulted.
int systemDefaultCodePage() { return 1252; }

// Builds a page in one of three ways, by its number: double-byte pages keep just their iconv name,
// pages with a built-in array are filled from it, and the others are filled by converting all 256
// bytes with iconv.
struct CodePageBuilder {
  static Result<std::unique_ptr<CodePage>> build(int number) {
    std::unique_ptr<CodePage> page(new CodePage(number));
    page->m_iconvName = iconvName(number);
    if (number == 932 || number == 936 || number == 949 || number == 950) {
      page->m_singleByte = false;
      // Opened as a test and closed again, so an unsupported page fails in get() and not at the
      // first text.
      iconv_t cd = iconv_open("UTF-8", page->m_iconvName.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) {
        return Status::error(ErrorCode::Unsupported,
                             fmt::format("Code page {} is not supported.", number));
      }
      iconv_close(cd);
      return page;
    }
    if (const char16_t* upper = builtInUpperHalf(number)) {
      for (int b = 0; b < 256; ++b) {
        std::uint32_t cp = b < 0x80 ? static_cast<std::uint32_t>(b) : upper[b - 0x80];
        page->m_codePoints[b] = cp;
        appendUtf8(cp, page->m_toUtf8[b]);
        // The lower half can stay out of the map because encode() copies ASCII bytes directly. In
        // page 620 byte 0x86 becomes U+0105, and the map leads from there back to 0x86.
        if (b >= 0x80) page->m_fromUnicode.emplace(cp, static_cast<unsigned char>(b));
      }
      page->m_asciiCompatible = true;
      return page;
    }
    // With the byte order in its name, the encoding writes no byte order mark, so one character
    // fills exactly the four bytes of cp.
    iconv_t cd = iconv_open("UTF-32LE", page->m_iconvName.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      return Status::error(ErrorCode::Unsupported,
                           fmt::format("Code page {} is not supported.", number));
    }
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      char* src = &in;
      size_t srcLeft = 1;
      std::uint32_t cp = 0;
      char* dst = reinterpret_cast<char*>(&cp);
      size_t dstLeft = 4;
      // Returns the converter to its initial state, so that a byte that failed does not affect the
      // next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      // A byte without a character, such as 0x81 in 1252, stands for the code point of the same
      // number. Decoding therefore does not fail on it, and encoding can give the byte back.
      if (rc == static_cast<size_t>(-1) || dstLeft != 0) cp = static_cast<std::uint32_t>(b);
      page->m_codePoints[b] = cp;
      appendUtf8(cp, page->m_toUtf8[b]);
      // A lower byte that stands for a character outside ASCII is entered too, since encode()
      // cannot copy it directly.
      if (b >= 0x80 || cp >= 0x80) page->m_fromUnicode.emplace(cp, static_cast<unsigned char>(b));
    }
    iconv_close(cd);
    page->m_asciiCompatible = true;
    // One lower byte that differs from ASCII is enough to make encode() give up its bulk copy and
    // test byte by byte.
    for (int b = 0; b < 0x80; ++b)
      if (page->m_codePoints[b] != static_cast<std::uint32_t>(b)) page->m_asciiCompatible = false;
    return page;
  }
};

// The pointer returned stays valid until the process ends: pages are not removed, and the map
// holds them by pointer. A page that fails to build is not remembered, so the next call tries
// again.
Result<const CodePage*> CodePage::get(int codePage) {
  static std::map<int, std::unique_ptr<CodePage>> pages;
  auto it = pages.find(codePage);
  if (it != pages.end()) return static_cast<const CodePage*>(it->second.get());
  auto built = CodePageBuilder::build(codePage);
  if (!built) return built.status();
  // Moving the unique_ptr into the map leaves the page itself where it is, so p remains good.
  const CodePage* p = built->get();
  pages.emplace(codePage, std::move(built.value()));
  return p;
}

// Appends to `out` and does not clear it. A double-byte text that fails leaves `out` as it was; a
// single-byte page has an entry for each byte and cannot fail.
Status CodePage::decode(std::string_view bytes, std::string& out) const {
  if (!m_singleByte) {
    auto r = runIconv(m_iconvName, "UTF-8", bytes, m_number, false);
    if (!r) return r.status();
    out += *r;
    return Status::ok();
  }
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && m_codePoints[b] == b)
      out += c;
    else
      out += m_toUtf8[b];
  }
  return Status::ok();
}

// Stops at the first character the page does not have and returns an error, with no substitute and
// no partial text.
Result<std::string> CodePage::encode(std::string_view text) const {
  if (!m_singleByte) return runIconv("UTF-8", m_iconvName, text, m_number, true);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // Text that is pure ASCII is finished here, and the loop below has nothing left to do.
  if (m_asciiCompatible) {
    // Copy the ASCII run at the start in one go.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    out.append(text.data(), i);
  }
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 && m_codePoints[c] == c) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // nextCodePoint() moves i past the character, so its start is kept for the error message.
    size_t start = i;
    std::uint32_t cp = 0;
    if (!nextCodePoint(text, i, cp)) {
      return Status::error(ErrorCode::InvalidArgument, "The text is not valid UTF-8.");
    }
    // In page 1252 the bytes C3 A9 decode to U+00E9, which the map turns into the single byte E9.
    auto it = m_fromUnicode.find(cp);
    if (it == m_fromUnicode.end()) {
      return Status::error(ErrorCode::InvalidArgument,
                           fmt::format("The character \"{}\" cannot be stored in code page {}.",
                                       text.substr(start, i - start), m_number));
    }
    out += static_cast<char>(it->second);
  }
  return out;
}

std::string CodePage::withReplacements(std::string_view text, std::uint64_t& replaced) const {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    std::uint32_t cp = 0;
    if (!nextCodePoint(text, i, cp)) return std::string(text);
    const std::string_view ch = text.substr(start, i - start);
    bool held;
    if (!m_singleByte)
      held = cp < 0x80 || encode(ch).isOk();
    else if (cp < 0x80)
      held = m_codePoints[cp] == cp || m_fromUnicode.count(cp) != 0;
    else
      held = m_fromUnicode.count(cp) != 0;
    if (held) {
      out.append(ch);
    } else {
      out += '?';
      ++replaced;
    }
  }
  return out;
}

const std::vector<int>& CodePage::tableCodePages() {
  static const std::vector<int> pages = [] {
    std::vector<int> v;
    for (const auto& m : kMarks)
      if (CodePage::get(m.codePage)) v.push_back(m.codePage);
    std::sort(v.begin(), v.end());
    return v;
  }();
  return pages;
}

std::string CodePage::description(int codePage) {
  switch (codePage) {
    case 437: return "U.S. MS-DOS";
    case 620: return "Mazovia (Polish) MS-DOS";
    case 737: return "Greek MS-DOS (437G)";
    case 850: return "International MS-DOS";
    case 852: return "Eastern European MS-DOS";
    case 857: return "Turkish MS-DOS";
    case 861: return "Icelandic MS-DOS";
    case 863: return "Canadian French MS-DOS";
    case 865: return "Nordic MS-DOS";
    case 866: return "Russian MS-DOS";
    case 874: return "Thai Windows";
    case 895: return "Kamenicky (Czech) MS-DOS";
    case 932: return "Japanese Windows";
    case 936: return "Chinese Simplified Windows";
    case 949: return "Korean Windows";
    case 950: return "Chinese Traditional Windows";
    case 1250: return "Eastern European Windows";
    case 1251: return "Russian Windows";
    case 1252: return "Windows ANSI";
    case 1253: return "Greek Windows";
    case 1254: return "Turkish Windows";
    case 1255: return "Hebrew Windows";
    case 1256: return "Arabic Windows";
    case 10000: return "Standard Macintosh";
    case 10006: return "Greek Macintosh";
    case 10007: return "Russian Macintosh";
    case 10029: return "Macintosh EE";
    case 65001: return "UTF-8";
    default: return "Code page " + std::to_string(codePage);
  }
}

}  // namespace tabula::table
