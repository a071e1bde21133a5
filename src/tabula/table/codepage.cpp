#include "tabula/table/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <fmt/format.h>

#include <map>
#include <memory>

#include "tabula/core/utf8.h"

namespace tabula::table {

namespace {

struct MarkEntry {
  std::uint8_t mark;
  int codePage;
};

constexpr MarkEntry kMarks[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x64, 852},
    {0x65, 866},   {0x66, 865},   {0x67, 861},   {0x68, 895},   {0x69, 620},
    {0x6A, 737},   {0x6B, 857},   {0x6C, 863},   {0x78, 950},   {0x79, 949},
    {0x7A, 936},   {0x7B, 932},   {0x7C, 874},   {0x7D, 1255},  {0x7E, 1256},
    {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},  {0xC9, 1251},
    {0xCA, 1254},  {0xCB, 1253},
};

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

void appendUtf8(std::uint32_t cp, std::string& out) { tabula::appendUtf8(out, cp); }

// Decodes one UTF-8 sequence at text[i]; returns false on a malformed one.
bool nextCodePoint(std::string_view text, size_t& i, std::uint32_t& cp) {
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

Result<std::string> runIconv(const std::string& from, const std::string& to, std::string_view in,
                             int codePage, bool encoding) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return Status::error(ErrorCode::Unsupported,
                         fmt::format("Code page {} is not supported.", codePage));
  }
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) {
    if (encoding) {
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
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace

int codePageFromMark(std::uint8_t mark) {
  for (const auto& m : kMarks)
    if (m.mark == mark) return m.codePage;
  return 0;
}

std::uint8_t markFromCodePage(int codePage) {
  for (const auto& m : kMarks)
    if (m.codePage == codePage) return m.mark;
  return 0;
}

int systemDefaultCodePage() { return 1252; }

struct CodePageBuilder {
  static Result<std::unique_ptr<CodePage>> build(int number) {
    std::unique_ptr<CodePage> page(new CodePage(number));
    page->m_iconvName = iconvName(number);
    if (number == 932 || number == 936 || number == 949 || number == 950) {
      page->m_singleByte = false;
      iconv_t cd = iconv_open("UTF-8", page->m_iconvName.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) {
        return Status::error(ErrorCode::Unsupported,
                             fmt::format("Code page {} is not supported.", number));
      }
      iconv_close(cd);
      return page;
    }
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
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      if (rc == static_cast<size_t>(-1) || dstLeft != 0) cp = static_cast<std::uint32_t>(b);
      page->m_codePoints[b] = cp;
      appendUtf8(cp, page->m_toUtf8[b]);
      if (b >= 0x80 || cp >= 0x80) page->m_fromUnicode.emplace(cp, static_cast<unsigned char>(b));
    }
    iconv_close(cd);
    page->m_asciiCompatible = true;
    for (int b = 0; b < 0x80; ++b)
      if (page->m_codePoints[b] != static_cast<std::uint32_t>(b)) page->m_asciiCompatible = false;
    return page;
  }
};

Result<const CodePage*> CodePage::get(int codePage) {
  static std::map<int, std::unique_ptr<CodePage>> pages;
  auto it = pages.find(codePage);
  if (it != pages.end()) return static_cast<const CodePage*>(it->second.get());
  auto built = CodePageBuilder::build(codePage);
  if (!built) return built.status();
  const CodePage* p = built->get();
  pages.emplace(codePage, std::move(built.value()));
  return p;
}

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

Result<std::string> CodePage::encode(std::string_view text) const {
  if (!m_singleByte) return runIconv("UTF-8", m_iconvName, text, m_number, true);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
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
    size_t start = i;
    std::uint32_t cp = 0;
    if (!nextCodePoint(text, i, cp)) {
      return Status::error(ErrorCode::InvalidArgument, "The text is not valid UTF-8.");
    }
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

}  // namespace tabula::table
