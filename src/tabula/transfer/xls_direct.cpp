#include "tabula/transfer/xls_direct.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "tabula/transfer/codec.h"

namespace tabula::transfer::detail {

namespace {

// Right as it stands from serial 61 on; lower serials need one day more, see appendSerialText().
constexpr std::int32_t kSerialEpochJdn = 2415019;  // serial 0 of the 1900 system = 1899-12-30
constexpr std::int32_t kEpoch1904Jdn = 2416481;    // serial 0 of the 1904 system = 1904-01-01

// Collects the digits from the last to the first and then writes them in reverse, padded with
// zeros to `digits`: 7 in two digits gives 07, while a longer number is written whole. `v` must
// not be negative, since v % 10 would then give characters below '0'.
void putDigits(std::string& out, long long v, int digits) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 || n < digits);
  while (n > 0) out += buf[--n];
}

// ---- the compound document

std::uint16_t get16(const std::string& s, std::size_t at) {
  // Low byte first. The casts keep a byte of 0x80 or more from being sign-extended into the high
  // half. There is no bounds check, so the caller must know that both bytes exist.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}
std::uint32_t get32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(get16(s, at)) | (static_cast<std::uint32_t>(get16(s, at + 2)) << 16);
}

// Stands in the allocation table in place of a next sector number and ends a chain.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

// The workbook stream of a compound document, read from the file through a
// window as its records are taken: the file is never held whole.
class WorkbookStream {
 public:
  static constexpr std::size_t kWindow = std::size_t{1} << 20;
  WorkbookStream() = default;
  ~WorkbookStream() {
    if (m_file) std::fclose(m_file);
  }
  WorkbookStream(const WorkbookStream&) = delete;
  WorkbookStream& operator=(const WorkbookStream&) = delete;

  // False for a file that is no compound document with one workbook stream
  // in ordinary sectors.
  bool open(const std::string& path) {
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file || ::fseeko(m_file, 0, SEEK_END) != 0) return false;
    const off_t end = ::ftello(m_file);
    if (end < 0) return false;
    m_fileSize = static_cast<std::uint64_t>(end);
    static constexpr char kSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0',
                                           '\xA1', '\xB1', '\x1A', '\xE1'};
    std::string header;
    if (m_fileSize < 512 || !readAt(0, 512, header) || std::memcmp(header.data(), kSignature, 8) != 0)
      return false;
    if (get16(header, 0x1C) != 0xFFFE) return false;
    m_shift = get16(header, 0x1E);
    if (m_shift != 9 && m_shift != 12) return false;
    const std::size_t sector = std::size_t{1} << m_shift;
    m_sectors = (m_fileSize - 512 + sector - 1) / sector;
    // The allocation table, from the sector list in the header and its extension.
    std::vector<std::uint32_t> fatSectors;
    std::uint32_t fatCount = get32(header, 0x2C);
    if (fatCount > m_sectors) return false;
    for (std::size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(get32(header, 0x4C + 4 * i));
    std::uint32_t difat = get32(header, 0x44);
    std::string piece;
    for (std::size_t guard = 0; fatSectors.size() < fatCount; ++guard) {
      auto at = offsetOf(difat);
      if (!at || guard > m_sectors || !readAt(*at, sector, piece)) return false;
      for (std::size_t i = 0; i + 1 < sector / 4 && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(get32(piece, 4 * i));
      difat = get32(piece, sector - 4);
    }
    std::vector<std::uint32_t> fat;
    fat.reserve(fatSectors.size() * sector / 4);
    for (std::uint32_t s : fatSectors) {
      auto at = offsetOf(s);
      if (!at || !readAt(*at, sector, piece)) return false;
      for (std::size_t i = 0; i < sector / 4; ++i) fat.push_back(get32(piece, 4 * i));
    }
    // The file offsets of a chain's sectors, as far as `limit` bytes.
    auto chain = [&](std::uint32_t start, std::vector<std::uint64_t>& out, std::uint64_t limit) -> bool {
      std::size_t steps = 0;
      for (std::uint32_t s = start; s != kEndOfChain && out.size() * sector < limit; s = fat[s]) {
        auto at = offsetOf(s);
        if (!at || s >= fat.size() || ++steps > m_sectors) return false;
        out.push_back(*at);
      }
      return out.size() * sector >= limit;
    };
    std::vector<std::uint64_t> directorySectors;
    if (!chain(get32(header, 0x30), directorySectors, m_sectors * sector + 1) && directorySectors.empty())
      return false;
    std::string directory;
    for (std::uint64_t at : directorySectors) {
      if (!readAt(at, sector, piece)) return false;
      directory += piece;
    }
    const std::uint32_t miniCutoff = get32(header, 0x38);
    std::optional<std::pair<std::uint32_t, std::uint64_t>> found;
    for (std::size_t e = 0; e + 128 <= directory.size(); e += 128) {
      if (directory[e + 0x42] != 2) continue;  // streams only
      unsigned nameBytes = get16(directory, e + 0x40);
      if (nameBytes < 2 || nameBytes > 64) continue;
      std::string name;
      for (unsigned i = 0; i + 2 < nameBytes + 0u && i < 62; i += 2) {
        unsigned c = get16(directory, e + i);
        name += c < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(c))) : '?';
      }
      if (name != "workbook" && name != "book") continue;
      if (found) return false;  // both: let the library choose
      found = std::pair{get32(directory, e + 0x74), get32(directory, e + 0x78)};
    }
    if (!found || found->second < miniCutoff) return false;
    if (!chain(found->first, m_streamSectors, found->second)) return false;
    m_size = found->second;
    return true;
  }

  std::uint64_t size() const { return m_size; }

  // The stream's bytes [at, at + n), valid until the next call; nullptr past
  // its end or when the file cannot be read.
  const char* bytes(std::uint64_t at, std::size_t n) {
    static const char kNone = 0;
    if (at + n > m_size) return nullptr;
    if (n == 0) return &kNone;
    if (at >= m_windowStart && at + n <= m_windowStart + m_window.size())
      return m_window.data() + (at - m_windowStart);
    const std::size_t sector = std::size_t{1} << m_shift;
    const std::uint64_t first = at >> m_shift;
    const std::uint64_t start = first << m_shift;
    const std::uint64_t want = std::min<std::uint64_t>(std::max<std::uint64_t>(kWindow, at - start + n), m_size - start);
    m_window.resize(static_cast<std::size_t>(want));
    m_windowStart = start;
    // Sectors that follow each other in the file are read at once.
    std::size_t done = 0;
    for (std::uint64_t k = first; done < want;) {
      std::uint64_t run = 1;
      while (k + run < m_streamSectors.size() && m_streamSectors[k + run] == m_streamSectors[k] + run * sector &&
             done + run * sector < want)
        ++run;
      const std::size_t n2 = static_cast<std::size_t>(std::min<std::uint64_t>(run * sector, want - done));
      if (::fseeko(m_file, static_cast<off_t>(m_streamSectors[k]), SEEK_SET) != 0 ||
          std::fread(m_window.data() + done, 1, n2, m_file) != n2) {
        m_window.clear();
        return nullptr;
      }
      done += n2;
      k += run;
    }
    return m_window.data() + (at - start);
  }

 private:
  std::optional<std::uint64_t> offsetOf(std::uint32_t n) const {
    const std::uint64_t at = (static_cast<std::uint64_t>(n) + 1) << m_shift;
    if (n >= m_sectors || at + (std::uint64_t{1} << m_shift) > m_fileSize) return std::nullopt;
    return at;
  }
  bool readAt(std::uint64_t at, std::size_t n, std::string& out) {
    out.resize(n);
    return ::fseeko(m_file, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(out.data(), 1, n, m_file) == n;
  }

  std::FILE* m_file = nullptr;
  std::uint64_t m_fileSize = 0;
  unsigned m_shift = 9;
  std::uint64_t m_sectors = 0;
  std::vector<std::uint64_t> m_streamSectors;  // file offsets
  std::uint64_t m_size = 0;
  std::string m_window;
  std::uint64_t m_windowStart = 0;
};

// ---- texts

void appendUtf8(std::string& out, char32_t c) {
  // The lead byte carries the top bits and the following bytes six bits each: 0xE9 becomes 0xC3
  // 0xA9. Surrogates are not tested for here; PieceReader joins or refuses them before it calls.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The Windows Western code page; 0 for its five unassigned bytes.
char32_t fromCp1252(unsigned char c) {
  static const char32_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  // Outside 0x80 to 0x9F the code page and Unicode agree, so the byte is its own code point. Byte
  // 0 gives 0 as well, and callers cannot tell it from an unassigned byte.
  return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
}

// Reads Excel 97 characters that may run on into continuation records:
// `parts` are the record bodies in order, a continuation starting with the
// option byte of the characters that follow.
class PieceReader {
 public:
  // Keeps views, not copies: the stream behind the parts has to outlive the reader.
  explicit PieceReader(std::vector<std::string_view> parts) : m_parts(std::move(parts)) {}
  // Not a mere question: it moves past used-up and empty parts, so after false the current part
  // has at least one unread byte. It starts the new part at byte 0, because the option byte at the
  // front of a continuation is there only when characters are split, not when a new text begins.
  bool atEnd() {
    while (m_part < m_parts.size() && m_at >= m_parts[m_part].size()) next();
    return m_part >= m_parts.size();
  }
  // The bytes must lie within one part; a piece split between two records is refused. `out` is
  // left empty on failure.
  bool bytes(std::size_t n, std::string& out) {
    out.clear();
    if (atEnd() || m_at + n > m_parts[m_part].size()) return false;
    out.assign(m_parts[m_part].substr(m_at, n));
    m_at += n;
    return true;
  }
  // `count` characters into UTF-8; false on a short or undecodable text.
  bool characters(std::size_t count, bool wide, std::string& out) {
    // The first half of a surrogate pair, held until the second half is read, which may be in the
    // next part.
    char16_t high = 0;
    while (count > 0) {
      if (m_at >= m_parts[m_part].size()) {
        next();
        if (m_part >= m_parts.size() || m_parts[m_part].empty()) return false;
        // The characters may change between one and two bytes each at a record boundary, so the
        // width is read anew. Reading goes on after the option byte, and the loop tests again in
        // case the part holds nothing more.
        wide = (m_parts[m_part][0] & 1) != 0;
        m_at = 1;
        continue;
      }
      std::string_view p = m_parts[m_part];
      char32_t c;
      if (wide) {
        // A two-byte character is not split between records, so a single byte left over means
        // damage.
        if (m_at + 2 > p.size()) return false;
        c = static_cast<unsigned char>(p[m_at]) | (static_cast<unsigned char>(p[m_at + 1]) << 8);
        m_at += 2;
      } else {
        // A one-byte character is the low half of a UTF-16 unit whose high half is zero, so it
        // needs no code page.
        c = static_cast<unsigned char>(p[m_at]);
        m_at += 1;
      }
      // The count is in UTF-16 units: a surrogate pair uses up two.
      --count;
      if (high) {
        if (c < 0xDC00 || c > 0xDFFF) return false;
        // Each half gives ten bits: 0xD83D and 0xDE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
        high = 0;
      } else if (c >= 0xD800 && c <= 0xDBFF) {
        high = static_cast<char16_t>(c);
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        return false;
      } else {
        appendUtf8(out, c);
      }
    }
    // A text that ends after the first half of a pair is undecodable too.
    return high == 0;
  }

 private:
  void next() {
    ++m_part;
    m_at = 0;
  }
  std::vector<std::string_view> m_parts;
  std::size_t m_part = 0, m_at = 0;
};

// A plain Excel 97 string (count, options, characters) inside one record;
// nullopt for rich or extended ones.
std::optional<std::string> string8(std::string_view d, std::size_t& at, bool shortCount) {
  // The count takes one byte or two, followed by the option byte.
  std::size_t head = shortCount ? 2 : 3;
  if (at + head > d.size()) return std::nullopt;
  std::size_t count = shortCount ? static_cast<unsigned char>(d[at])
                                 : (static_cast<unsigned char>(d[at]) |
                                    (static_cast<unsigned char>(d[at + 1]) << 8));
  unsigned char flags = static_cast<unsigned char>(d[at + head - 1]);
  // These bits announce formatting runs or extended data, which would put further fields between
  // the option byte and the characters.
  if (flags & 0x0C) return std::nullopt;
  at += head;
  std::string out;
  // With a single part there is no continuation to go on to, so a text longer than its record ends
  // in nullopt.
  PieceReader r({d.substr(at)});
  if (!r.characters(count, flags & 1, out)) return std::nullopt;
  at += count * ((flags & 1) ? 2 : 1);
  return out;
}

// ---- number formats

enum class CellKind : std::uint8_t { Number, Date, DateTime, Time, Unsure };

// Used for a cell format when the workbook gives no format text under that number; a text takes
// precedence, see readGlobals().
CellKind builtinKind(unsigned format) {
  if (format >= 14 && format <= 17) return CellKind::Date;
  if ((format >= 18 && format <= 21) || (format >= 45 && format <= 47)) return CellKind::Time;
  if (format == 22) return CellKind::DateTime;
  return format < 60 ? CellKind::Number : CellKind::Unsure;
}

// A custom format: numbers when no date or time letter stands outside
// quotes, escapes and brackets; a date kind only for formats whose reading
// is known; anything else is unsure.
CellKind customKind(const std::string& code) {
  // The whole code has to match, case included. The lookup must stay ahead of the scan below,
  // which would call these codes unsure because of their date letters.
  static const std::unordered_map<std::string, CellKind> kKnown = {
      {"yyyy\\-mm\\-dd", CellKind::Date},
      {"yyyy\\-mm\\-dd\\ hh:mm:ss", CellKind::DateTime},
      {"yyyy-mm-dd", CellKind::Date},
      {"yyyy-mm-dd hh:mm:ss", CellKind::DateTime},
      {"dd/mm/yyyy", CellKind::Date},
      {"d mmm yyyy h:mm", CellKind::DateTime},
      {"[$-409]mmmm d, yyyy", CellKind::Date},
      {"hh:mm", CellKind::Time},
      {"hh:mm:ss", CellKind::Time},
      {"mm:ss", CellKind::Time},
      {"[h]:mm:ss", CellKind::Time}};
  if (auto it = kKnown.find(code); it != kKnown.end()) return it->second;
  // Looks for date and time letters in the parts that format the value itself: in 0.00" kg" the
  // quoted unit is skipped and the code counts as a number.
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      std::size_t end = code.find('"', i + 1);
      if (end == std::string::npos) return CellKind::Unsure;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      // These three take the next character as a literal, a width or a fill, so it is passed over
      // whatever it is.
      ++i;
    } else if (c == '[') {
      std::size_t end = code.find(']', i + 1);
      if (end == std::string::npos) return CellKind::Unsure;
      i = end;
    } else if (std::strchr("yYmMdDhHsSaApP", c)) {
      return CellKind::Unsure;
    }
  }
  return CellKind::Number;
}

// ---- the records

struct Cell {
  enum Type : std::uint8_t { Empty, Number, Text } type = Empty;
  CellKind kind = CellKind::Number;
  // Index into Workbook::texts, for Text cells.
  std::uint32_t text = 0;
  double number = 0;
};

// Bit 1 tells a 30-bit integer from the top 30 bits of a double, and bit 0 asks for a division by
// 100. 0x0000C0E7 has both set: 49383 >> 2 is 12345, which gives 123.45.
double rkValue(std::uint32_t rk) {
  double v;
  if (rk & 2) {
    // Made signed before the shift so that negative numbers keep their sign: 0xFFFFFFFE gives -1.
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    // The missing 34 low bits of the double are zero: 0x3FF00000 gives 1.0.
    std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100 : v;
}

struct Workbook {
  int version = 0;  // 5 or 8
  bool system1904 = false;
  std::vector<CellKind> xfKinds;
  std::vector<std::uint32_t> sheetOffsets;
  PackedTexts texts;  // the shared strings, then those of the sheet being read
};

// The data is a view into the stream and stays valid after the reader has moved on.
struct Record {
  std::uint16_t type;
  std::string_view data;
};

// A record's data stays valid until the next record is read (or peeked).
class RecordReader {
 public:
  RecordReader(WorkbookStream& s, std::uint64_t at) : m_s(&s), m_at(at) {}
  bool next(Record& r) {
    const char* head = m_s->bytes(m_at, 4);
    if (!head) return false;
    const auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(head[i])); };
    const std::uint16_t type = static_cast<std::uint16_t>(byte(0) | (byte(1) << 8));
    const std::size_t size = byte(2) | (byte(3) << 8);
    const char* data = m_s->bytes(m_at + 4, size);
    if (!data) return false;
    r.type = type;
    r.data = std::string_view(data, size);
    m_at += 4 + size;
    return true;
  }
  std::optional<std::uint16_t> peekType() {
    RecordReader copy = *this;
    Record r;
    if (!copy.next(r)) return std::nullopt;
    return r.type;
  }

 private:
  WorkbookStream* m_s;
  std::uint64_t m_at;
};

// As get16(), for views: the record's size has to be checked before the call.
std::uint16_t u16(std::string_view d, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) |
                                    (static_cast<unsigned char>(d[at + 1]) << 8));
}
std::uint32_t u32(std::string_view d, std::size_t at) {
  return u16(d, at) | (static_cast<std::uint32_t>(u16(d, at + 2)) << 16);
}

bool readSst(std::vector<std::string_view> parts, PackedTexts& texts) {
  if (parts.empty() || parts[0].size() < 8) return false;
  std::uint32_t unique = u32(parts[0], 4);
  parts[0] = parts[0].substr(8);
  // The count comes from the file: room is made only for as many texts as
  // its bytes can hold (each takes three at least).
  std::size_t bytes = 0;
  for (const auto& p : parts) bytes += p.size();
  PieceReader r(std::move(parts));
  std::string head;
  texts.reserve(std::min<std::size_t>(unique, bytes / 3));
  for (std::uint32_t i = 0; i < unique; ++i) {
    if (!r.bytes(3, head)) return false;
    std::size_t count = u16(head, 0);
    auto flags = static_cast<unsigned char>(head[2]);
    if (flags & 0x0C) return false;  // rich or phonetic runs: the library reads them
    std::string text;
    if (!r.characters(count, flags & 1, text)) return false;
    texts.push_back(text);
  }
  return true;
}

bool readGlobals(WorkbookStream& stream, Workbook& wb) {
  RecordReader rr(stream, 0);
  Record r;
  if (!rr.next(r) || r.type != 0x0809 || r.data.size() < 4 || u16(r.data, 2) != 0x0005)
    return false;
  unsigned bofVersion = u16(r.data, 0);
  if (bofVersion == 0x0600) wb.version = 8;
  else if (bofVersion == 0x0500) wb.version = 5;
  else return false;
  std::unordered_map<unsigned, std::string> formats;
  std::vector<unsigned> xfFormats;
  bool codepageOk = false;
  for (;;) {
    if (!rr.next(r)) return false;
    switch (r.type) {
      case 0x000A: {  // EOF
        wb.xfKinds.clear();
        for (unsigned f : xfFormats) {
          auto it = formats.find(f);
          wb.xfKinds.push_back(it != formats.end() ? customKind(it->second) : builtinKind(f));
        }
        return codepageOk;
      }
      case 0x002F: return false;  // protected
      case 0x0809: return false;
      case 0x0042:
        if (r.data.size() < 2) return false;
        codepageOk = u16(r.data, 0) == (wb.version == 8 ? 1200 : 1252);
        break;
      case 0x0022:
        if (r.data.size() < 2) return false;
        wb.system1904 = u16(r.data, 0) == 1;
        break;
      case 0x041E: {
        if (r.data.size() < 3) return false;
        unsigned index = u16(r.data, 0);
        std::string code;
        if (wb.version == 8) {
          std::size_t at = 2;
          auto s = string8(r.data, at, false);
          if (!s) return false;
          code = std::move(*s);
        } else {
          std::size_t n = static_cast<unsigned char>(r.data[2]);
          if (3 + n > r.data.size()) return false;
          for (std::size_t i = 0; i < n; ++i)
            appendUtf8(code, fromCp1252(static_cast<unsigned char>(r.data[3 + i])));
        }
        formats[index] = std::move(code);
        break;
      }
      case 0x00E0:
        if (r.data.size() < 4) return false;
        xfFormats.push_back(u16(r.data, 2));
        break;
      case 0x0085:
        if (r.data.size() < 6 || r.data[5] != 0) return false;  // worksheets only
        wb.sheetOffsets.push_back(u32(r.data, 0));
        break;
      case 0x00FC: {
        // The table and its continuations, copied: a record's data lasts
        // only until the next is read.
        std::vector<std::string> held{std::string(r.data)};
        while (auto more = rr.peekType()) {
          if (*more != 0x003C) break;
          rr.next(r);
          held.emplace_back(r.data);
        }
        std::vector<std::string_view> parts(held.begin(), held.end());
        if (!readSst(std::move(parts), wb.texts)) return false;
        break;
      }
      default: break;
    }
  }
}

struct Sheet {
  std::size_t rows = 0, cols = 0;
  // Row by row: in a sheet of 5 columns, row 1, column 2 is cells[7].
  std::vector<Cell> cells;
};

bool readSheet(WorkbookStream& stream, std::size_t offset, Workbook& wb, std::size_t sstSize,
               Sheet& sheet) {
  RecordReader rr(stream, offset);
  Record r;
  if (!rr.next(r) || r.type != 0x0809 || r.data.size() < 4 || u16(r.data, 2) != 0x0010 ||
      u16(r.data, 0) != (wb.version == 8 ? 0x0600 : 0x0500))
    return false;
  bool sized = false;
  auto put = [&](std::size_t row, std::size_t col, std::size_t xf, Cell c) {
    if (!sized || row >= sheet.rows || col >= sheet.cols) return false;
    Cell& at = sheet.cells[row * sheet.cols + col];
    if (at.type != Cell::Empty) return false;
    if (c.type == Cell::Number) {
      if (xf >= wb.xfKinds.size()) return false;
      c.kind = wb.xfKinds[xf];
      if (c.kind == CellKind::Unsure) return false;
    }
    at = c;
    return true;
  };
  for (;;) {
    if (!rr.next(r)) return false;
    const std::string_view d = r.data;
    switch (r.type) {
      case 0x000A: return sized;
      case 0x0200: {  // DIMENSIONS
        if (sized) return false;
        std::size_t firstRow, endRow, firstCol, endCol;
        if (wb.version == 8) {
          if (d.size() < 12) return false;
          firstRow = u32(d, 0), endRow = u32(d, 4), firstCol = u16(d, 8), endCol = u16(d, 10);
        } else {
          if (d.size() < 8) return false;
          firstRow = u16(d, 0), endRow = u16(d, 2), firstCol = u16(d, 4), endCol = u16(d, 6);
        }
        // Cells are held densely: a sheet whose declared size is far beyond
        // what its bytes could fill (one that is mostly empty, or a damaged
        // size) is left to the library.
        if ((firstRow != 0 && endRow != 0) || (firstCol != 0 && endCol != 0) || endRow > 65536 ||
            endCol > 256 || endRow * endCol > stream.size())
          return false;
        sheet.rows = endRow;
        sheet.cols = endCol;
        sheet.cells.assign(sheet.rows * sheet.cols, Cell{});
        sized = true;
        break;
      }
      case 0x0203: {  // NUMBER
        if (d.size() < 14) return false;
        Cell c{Cell::Number};
        std::memcpy(&c.number, d.data() + 6, 8);
        if (!put(u16(d, 0), u16(d, 2), u16(d, 4), c)) return false;
        break;
      }
      case 0x027E: {  // RK
        if (d.size() < 10) return false;
        Cell c{Cell::Number};
        c.number = rkValue(u32(d, 6));
        if (!put(u16(d, 0), u16(d, 2), u16(d, 4), c)) return false;
        break;
      }
      case 0x00BD: {  // MULRK
        if (d.size() < 6 || (d.size() - 6) % 6 != 0) return false;
        std::size_t row = u16(d, 0), col = u16(d, 2), n = (d.size() - 6) / 6;
        for (std::size_t i = 0; i < n; ++i) {
          Cell c{Cell::Number};
          c.number = rkValue(u32(d, 4 + 6 * i + 2));
          if (!put(row, col + i, u16(d, 4 + 6 * i), c)) return false;
        }
        break;
      }
      case 0x00FD: {  // LABELSST
        if (d.size() < 10) return false;
        Cell c{Cell::Text};
        c.text = u32(d, 6);
        if (c.text >= sstSize || !put(u16(d, 0), u16(d, 2), 0, c)) return false;
        break;
      }
      case 0x0204: {  // LABEL
        if (d.size() < 8) return false;
        std::string text;
        if (wb.version == 8) {
          std::size_t at = 6;
          auto s = string8(d, at, false);
          if (!s) return false;
          text = std::move(*s);
        } else {
          std::size_t n = u16(d, 6);
          if (8 + n > d.size()) return false;
          for (std::size_t i = 0; i < n; ++i) {
            char32_t ch = fromCp1252(static_cast<unsigned char>(d[8 + i]));
            if (ch == 0) return false;
            appendUtf8(text, ch);
          }
        }
        Cell c{Cell::Text};
        c.text = static_cast<std::uint32_t>(wb.texts.size());
        wb.texts.push_back(text);
        if (!put(u16(d, 0), u16(d, 2), 0, c)) return false;
        break;
      }
      case 0x0201: case 0x00BE: break;  // blanks are empty cells
      case 0x0001: case 0x0002: case 0x0003: case 0x0004: case 0x0005:  // older formats' cells
      case 0x0006: case 0x0206: case 0x0406: case 0x0207: case 0x04BC: case 0x0221:
      case 0x0236:  // formulas and their results
      case 0x0205: case 0x00D6:  // logical/error cells, rich texts
      case 0x0809: case 0x002F:
        return false;
      default: break;
    }
  }
}

}  // namespace

void appendSerialText(std::string& out, double serial, SerialKind kind, bool system1904) {
  // floor() keeps the fraction from going negative: -0.25 is day -1 and 0.75 of a day.
  double days = std::floor(serial);
  long long seconds = std::llround((serial - days) * 86400.0);
  // Rounding can reach a full day: 61.999999 is 86399.91 seconds into its day, which rounds to
  // 86400 and becomes day 62, 00:00:00. A plain date does not carry over and stays on its own day.
  if (kind != SerialKind::Date && seconds >= 86400) {
    seconds -= 86400;
    days += 1;
  }
  if (kind != SerialKind::Time) {
    Civil c;
    if (system1904) {
      c = civilFromJdn(static_cast<std::int32_t>(std::max(days, 0.0) + kEpoch1904Jdn));
    } else if (days >= 61) {
      // The upper limit keeps the sum within 32 bits for the cast.
      c = civilFromJdn(static_cast<std::int32_t>(std::min(days, 1e9) + kSerialEpochJdn));
    } else if (days == 60) {
      c = Civil{1900, 2, 29};
    } else {
      // One day more than above, as the extra 29 February has not been counted yet: serial 59
      // gives 2415079, which is 1900-02-28, and serial 1 gives 1900-01-01.
      c = civilFromJdn(static_cast<std::int32_t>(std::max(days, 1.0) + kSerialEpochJdn + 1));
    }
    putDigits(out, c.year, 4);
    out += '-';
    putDigits(out, c.month, 2);
    out += '-';
    putDigits(out, c.day, 2);
    if (kind == SerialKind::Date) return;
    out += ' ';
  }
  // Whole days are dropped for a Time: 1.5 reads as 12:00:00.
  putDigits(out, seconds / 3600, 2);
  out += ':';
  putDigits(out, seconds / 60 % 60, 2);
  out += ':';
  putDigits(out, seconds % 60, 2);
}

std::optional<Status> readXlsDirect(const std::vector<FieldSpec>& fields, const std::string& path,
                                    const TakeRows& take) {
  WorkbookStream stream;
  if (!stream.open(path)) return std::nullopt;
  Workbook wb;
  if (!readGlobals(stream, wb)) return std::nullopt;
  const std::size_t sstSize = wb.texts.size();
  for (std::size_t sheetIndex = 0; sheetIndex < wb.sheetOffsets.size(); ++sheetIndex) {
    Sheet sheet;
    if (!readSheet(stream, wb.sheetOffsets[sheetIndex], wb, sstSize, sheet)) return std::nullopt;
    wb.texts.cut(sstSize);  // a sheet's own texts serve its cells only
  }

  RowBlocks rows(take);
  std::string text;
  for (std::size_t sheetIndex = 0; sheetIndex < wb.sheetOffsets.size(); ++sheetIndex) {
    Sheet sheet;
    wb.texts.cut(sstSize);
    if (!readSheet(stream, wb.sheetOffsets[sheetIndex], wb, sstSize, sheet))
      return Status::error(ErrorCode::Corrupt, fmt::format("File {}, sheet {}: the sheet cannot be read.", path,
                                                           sheetIndex + 1));
    auto problem = [&](std::size_t r, const std::string& what) {
      return Status::error(ErrorCode::Corrupt, fmt::format("File {}, sheet {}, row {}: {}.", path,
                                                           sheetIndex + 1, r + 1, what));
    };
    const std::size_t cols = std::min(sheet.cols, fields.size());
    for (std::size_t r = 0; r < sheet.rows; ++r) {
      const Cell* line = sheet.cells.data() + r * sheet.cols;
      if (r == 0) {
        // A first row that names the fields in their order is a header.
        bool header = cols > 0;
        for (std::size_t c = 0; c < cols && header; ++c)
          header = line[c].type == Cell::Empty ||
                   (line[c].type == Cell::Text && upper(wb.texts[line[c].text]) == upper(fields[c].name));
        if (header) continue;
      }
      Row row;
      row.reserve(fields.size());
      for (std::size_t c = 0; c < fields.size(); ++c) {
        const FieldSpec& f = fields[c];
        Result<Value> v = Value();
        if (c >= cols || line[c].type == Cell::Empty) {
          v = blankValue(f);
        } else if (line[c].type == Cell::Text) {
          v = parseValue(wb.texts[line[c].text], f);
        } else if (line[c].kind == CellKind::Number) {
          v = valueFromNumber(line[c].number, f);
        } else {
          text.clear();
          appendSerialText(text, line[c].number,
                           line[c].kind == CellKind::Date       ? SerialKind::Date
                           : line[c].kind == CellKind::DateTime ? SerialKind::DateTime
                                                                : SerialKind::Time,
                           wb.system1904);
          v = parseValue(text, f);
        }
        if (!v) return problem(r, v.status().message());
        row.push_back(std::move(*v));
      }
      if (Status st = rows.add(std::move(row)); !st) return st;
    }
  }
  return rows.flush();
}

std::optional<Result<std::vector<Row>>> readXlsDirect(const std::vector<FieldSpec>& fields,
                                                      const std::string& path) {
  std::vector<Row> all;
  TakeRows take = [&](std::vector<Row>& block) {
    for (auto& r : block) all.push_back(std::move(r));
    return Status::ok();
  };
  auto s = readXlsDirect(fields, path, take);
  if (!s) return std::nullopt;
  if (!*s) return Result<std::vector<Row>>(*s);
  return Result<std::vector<Row>>(std::move(all));
}

}  // namespace tabula::transfer::detail
