// Spreadsheet workbooks in the binary record formats.
//
// The writer first tries the Excel 5.0 format (BIFF5 records in a stream
// "Book"): one sheet of at most 16,384 rows, text cells of at most 255
// characters in the Windows Western code page. As soon as a row, a text or a
// character does not fit, it starts again in the Excel 97 format (BIFF8,
// stream "Workbook"): UTF-16 text in a shared string table, 32,767 characters
// per cell, 65,536 rows per sheet and as many sheets as the rows need, each
// beginning with the row of field names.
// Cells: numbers as numbers, dates and datetimes as numbers with a date
// format (serial days since 1899-12-30; days before 1900-03-01 as ISO text),
// logicals, text and binary (hex) as text, nulls and empty texts as empty
// cells.
// The reader reads every sheet of either format: itself where it can (see
// xls_direct.h), otherwise through FreeXL.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <freexl.h>

#include "tabula/core/format.h"
#include "tabula/transfer/codec.h"
#include "tabula/transfer/compound_file.h"
#include "tabula/transfer/output_file.h"
#include "tabula/transfer/transfer.h"
#include "tabula/transfer/xls_direct.h"

namespace tabula::transfer {

using namespace detail;

namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kCodepage = 0x0042, kWindow1 = 0x003D,
                        kDatemode = 0x0022, kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0,
                        kStyle = 0x0293, kBoundsheet = 0x0085, kSst = 0x00FC,
                        kContinue = 0x003C, kDimensions = 0x0200, kWindow2 = 0x023E,
                        kNumber = 0x0203, kLabel = 0x0204, kLabelSst = 0x00FD;
// Positions in the list of cell formats that makeGlobals writes: 0 to 14 are style entries and
// these three follow. Cells refer to them by position, so a change here needs the same change in
// that loop.
constexpr std::uint16_t kXfGeneral = 15, kXfDate = 16, kXfDateTime = 17;
// From serial 61 on, a serial is the Julian day number less kSerialEpochJdn: 2415080 - 2415019 =
// 61. Excel counts a 29 February 1900 that never existed, so the subtraction would be a day off
// for earlier dates, and those are written as text.
constexpr std::int32_t kFirstSerialJdn = 2415080;  // 1900-03-01, serial 61
constexpr std::int32_t kLastSerialJdn = 5373484;   // 9999-12-31
constexpr std::int32_t kSerialEpochJdn = 2415019;  // serial 0 = 1899-12-30
// The most data bytes a BIFF8 record may carry, not counting its four bytes of type and length;
// appendSst splits the shared strings by it.
constexpr std::size_t kMaxRecord8 = 8224;
// The row limits include the row of field names, so a BIFF5 sheet takes 16,383 data rows and a
// BIFF8 sheet 65,535.
constexpr std::size_t kBiff5Rows = 16384, kBiff8Rows = 65536, kMaxColumns = 256;
constexpr std::size_t kBiff5Text = 255, kBiff8Text = 32767;

void put8(std::string& s, unsigned v) { s += static_cast<char>(v & 0xFF); }
void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putDouble(std::string& s, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 0; i < 8; ++i) s += static_cast<char>((bits >> (8 * i)) & 0xFF);
}
// The length goes out as 16 bits, so the caller must keep the data within the record limit of the
// format; nothing is split here.
void record(std::string& out, std::uint16_t type, std::string_view data) {
  put16(out, type);
  put16(out, static_cast<unsigned>(data.size()));
  out.append(data);
}

// UTF-8 to code points; a stray byte stands for itself as Latin-1.
void decodeUtf8(std::string_view s, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow. ASCII gives 0 and so takes the same
    // path as a stray byte below, which appends the byte unchanged.
    std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    bool ok = extra > 0 && i + extra < s.size();
    // Keeps the payload bits of the lead byte: five, four or three for one, two or three
    // continuation bytes. For C3 A9 this gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    char32_t cp = c & (0x3F >> extra);
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the first byte is consumed after a broken sequence, so the bytes behind it are decoded
    // afresh and none is lost.
    if (!ok) {
      out += c;
      ++i;
      continue;
    }
    out += cp;
    i += extra + 1;
  }
}

// The Windows Western code page, or false when a character is not in it.
bool encodeCp1252(const std::u32string& text, std::string& out) {
  // The characters of bytes 0x80 to 0x9F, in order: 0x20AC at index 0 becomes byte 0x80. A 0 marks
  // a byte without a character; it cannot match, since code point 0 is already handled as ASCII.
  static const char32_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  out.clear();
  for (char32_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    int found = -1;
    for (int i = 0; i < 32; ++i)
      if (kHigh[i] == c) found = i;
    // The output then holds only the part before this character, so callers must not use it after
    // false.
    if (found < 0) return false;
    out += static_cast<char>(0x80 + found);
  }
  return true;
}

void toUtf16(const std::u32string& text, std::u16string& out) {
  out.clear();
  for (char32_t c : text) {
    if (c >= 0x10000) {
      // Characters above the 16-bit range become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
      // whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
}

// An Excel 97 string: character count, option flags, then 8-bit characters
// when every one is below 256, else UTF-16.
void putString8(std::string& out, const std::u16string& s, bool shortCount) {
  // One wide character makes the whole string wide, because the flag byte covers all of its
  // characters. The count is in UTF-16 units, and with shortCount it must fit one byte.
  bool wide = false;
  for (char16_t c : s) wide = wide || c > 0xFF;
  if (shortCount)
    put8(out, static_cast<unsigned>(s.size()));
  else
    put16(out, static_cast<unsigned>(s.size()));
  put8(out, wide ? 1 : 0);
  for (char16_t c : s) {
    if (wide)
      put16(out, c);
    else
      put8(out, c);
  }
}

// The sheet is named after the file without its extension. Characters that Excel forbids in sheet
// names become underscores, so "a[1].xls" gives "a_1_".
std::string sheetBaseName(const std::string& path) {
  std::string name = std::filesystem::path(path).stem().string();
  for (char& c : name)
    if (std::strchr("[]:*?/\\", c)) c = '_';
  if (name.empty()) name = "Sheet1";
  return name.substr(0, utf8Prefix(name, 31));
}

// Later sheets get a number that keeps their names distinct. The base is shortened to make room: "
// (2)" takes 4 of the 31, leaving 27 for the base, and a longer number leaves less.
std::string sheetName(const std::string& base, std::size_t index) {
  if (index == 0) return base;
  std::string suffix = fmt::format(" ({})", index + 1);
  return base.substr(0, utf8Prefix(base, 31 - suffix.size())) + suffix;
}

struct NoFit {};  // the rows need the Excel 97 format

class WorkbookBuilder {
 public:
  WorkbookBuilder(int version, const std::vector<FieldSpec>& fields, std::string path)
      : m_version(version), m_fields(fields), m_path(std::move(path)) {}

  // Returns NoFit (as nullopt) for BIFF5 when the rows need BIFF8.
  Result<std::optional<CopyReport>> build(RowSource& source) {
    // A second attempt in the other format reads the source from its first row again.
    if (Status s = source.rewind(); !s) return s;
    CopyReport report;
    report.biffVersion = m_version;
    startSheet();
    Row row;
    std::size_t maxRows = m_version == 5 ? kBiff5Rows : kBiff8Rows;
    for (;;) {
      auto more = source.next(row);
      if (!more) return more.status();
      if (!*more) break;
      // Tested only once another row has been read, so rows that exactly fill a sheet do not leave
      // a sheet with nothing but field names behind them. m_row counts the row of names: BIFF5
      // gives up at the 16,384th data row, while BIFF8 goes on in a new sheet.
      if (m_row == maxRows) {
        if (m_version == 5) return std::optional<CopyReport>();
        endSheet();
        startSheet();
      }
      for (std::size_t c = 0; c < m_fields.size(); ++c) {
        auto fit = cell(row[c], m_fields[c], static_cast<unsigned>(c));
        if (!fit) return fit.status();
        if (!*fit) return std::optional<CopyReport>();
      }
      ++m_row;
      ++report.rows;
    }
    // Runs for a source without rows too, so the workbook has at least one sheet, holding the
    // field names.
    endSheet();
    report.sheets = static_cast<int>(m_sheets.size());
    return std::optional<CopyReport>(report);
  }

  Status write(OutputFile& out) {
    std::string globals = makeGlobals();
    // The global part comes first and the sheets follow in order; makeGlobals computes the sheet
    // offsets from exactly this sequence.
    std::vector<const std::string*> parts{&globals};
    for (const auto& s : m_sheets) parts.push_back(&s);
    writeCompoundFile(out, m_version == 5 ? "Book" : "Workbook", parts);
    return out.status();
  }

 private:
  void bof(std::string& out, unsigned kind) {
    std::string d;
    put16(d, m_version == 5 ? 0x0500 : 0x0600);
    put16(d, kind);
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    if (m_version == 8) {
      put32(d, 0);
      put32(d, 6);
    }
    record(out, kBof, d);
  }

  // The names go into row 0, so m_row must be 0 before textCell uses it for the cell position.
  // Data starts at row 1 on every sheet.
  void startSheet() {
    m_cells.clear();
    m_row = 0;
    for (std::size_t c = 0; c < m_fields.size(); ++c)
      textCell(m_fields[c].name, static_cast<unsigned>(c));  // names are short and ASCII
    m_row = 1;
  }

  // Puts the sheet's stream together once its rows are known: the dimensions record stands before
  // the cells but needs the final row count, which is why the cells gather in m_cells first.
  void endSheet() {
    std::string s;
    bof(s, 0x0010);
    std::string d;
    if (m_version == 5) {
      put16(d, 0);
      put16(d, static_cast<unsigned>(m_row));
    } else {
      // BIFF8 stores the row bound, one past the last row, in 32 bits; a full sheet's 65,536 would
      // not fit 16.
      put32(d, 0);
      put32(d, static_cast<std::uint32_t>(m_row));
    }
    put16(d, 0);
    put16(d, static_cast<unsigned>(m_fields.size()));
    put16(d, 0);
    record(s, kDimensions, d);
    s.append(m_cells);
    d.clear();
    // The list is empty only while the first sheet is being closed, so just that sheet is marked
    // selected. The new sheet must not be added before this.
    put16(d, m_sheets.empty() ? 0x06B6 : 0x00B6);  // grid, headers, zeros; first sheet selected
    put16(d, 0);
    put16(d, 0);
    if (m_version == 5) {
      put32(d, 0);
    } else {
      put16(d, 0x40);
      d.append(10, '\0');
    }
    record(s, kWindow2, d);
    record(s, kEof, "");
    m_sheets.push_back(std::move(s));
    m_cells.clear();
    m_cells.shrink_to_fit();
  }

  // The size covers the row, column and format index (6 bytes) plus what the caller appends next:
  // 6 + 8 = 14 for a number, 6 + 4 = 10 for a shared string index, and 6 + 2 + n = 8 + n for a
  // BIFF5 text of n bytes. A wrong size would throw the reader off for all records after it.
  void cellHeader(std::uint16_t type, unsigned size, unsigned col, unsigned xf) {
    put16(m_cells, type);
    put16(m_cells, size);
    put16(m_cells, static_cast<unsigned>(m_row));
    put16(m_cells, col);
    put16(m_cells, xf);
  }

  void numberCell(double v, unsigned col, unsigned xf) {
    cellHeader(kNumber, 14, col, xf);
    putDouble(m_cells, v);
  }

  // false when the text does not fit BIFF5.
  bool textCell(std::string_view utf8, unsigned col) {
    decodeUtf8(utf8, m_code);
    if (m_version == 5) {
      if (m_code.size() > kBiff5Text || !encodeCp1252(m_code, m_bytes)) return false;
      cellHeader(kLabel, static_cast<unsigned>(8 + m_bytes.size()), col, kXfGeneral);
      put16(m_cells, static_cast<unsigned>(m_bytes.size()));
      m_cells.append(m_bytes);
      return true;
    }
    // The map's size is taken before the insertion, so a new text gets the next free index and a
    // repeated one keeps its own: "A", "B", "A" give 0, 1, 0. The table then states 3 uses and 2
    // distinct strings.
    auto [it, added] = m_sstIndex.try_emplace(std::string(utf8),
                                              static_cast<std::uint32_t>(m_sstIndex.size()));
    // The pointer to the key stays valid when the map grows, because rehashing does not move its
    // elements.
    if (added) m_sstOrder.push_back(&it->first);
    ++m_sstTotal;
    cellHeader(kLabelSst, 10, col, kXfGeneral);
    put32(m_cells, it->second);
    return true;
  }

  Result<bool> cell(const Value& v, const FieldSpec& f, unsigned col) {
    m_text.clear();
    switch (v.type()) {
      case ValueType::Null: return true;
      case ValueType::Numeric:
        // A fixed-decimal field's cell holds the number its text shows.
        numberCell(f.type == 'N' || f.type == 'F' ? roundFixed(v.num(), std::max(0, f.decimals))
                                                  : v.num(),
                   col, kXfGeneral);
        return true;
      case ValueType::Date: {
        Date d = v.dateValue();
        if (d.isEmpty()) return true;
        if (d.jdn >= kFirstSerialJdn && d.jdn <= kLastSerialJdn) {
          numberCell(d.jdn - kSerialEpochJdn, col, kXfDate);
          return true;
        }
        break;
      }
      case ValueType::DateTime: {
        DateTime t = v.dateTimeValue();
        if (t.isEmpty()) return true;
        if (t.jdn >= kFirstSerialJdn && t.jdn <= kLastSerialJdn) {
          numberCell(t.jdn - kSerialEpochJdn + t.msec / 86400000.0, col, kXfDateTime);
          return true;
        }
        break;
      }
      default: break;
    }
    appendText(m_text, v, f, false, false);
    // An empty text is an empty cell (readers refuse empty shared strings).
    if (m_text.empty()) return true;
    if (m_version == 8) {
      std::size_t units = 0;
      for (unsigned char c : m_text)
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
      if (units > kBiff8Text)
        return Status::error(
            ErrorCode::Unsupported,
            fmt::format("File {} could not be written: field {} of row {} holds {} characters; "
                        "a spreadsheet cell holds at most 32,767.",
                        m_path, f.name, m_rowsBefore() + m_row, units));
    }
    return textCell(m_text, col);
  }

  // Data rows on the sheets already closed, 65,535 on each. With one sheet closed, the first data
  // row of the next has m_row 1 and is reported as row 65,536.
  std::size_t m_rowsBefore() const { return m_sheets.size() * (kBiff8Rows - 1); }

  // Can only run when all sheets are closed, since it needs their names, their lengths and the
  // complete table of shared strings.
  std::string makeGlobals() {
    std::string g;
    bof(g, 0x0005);
    std::string d;
    put16(d, m_version == 5 ? 1252 : 1200);
    record(g, kCodepage, d);
    d.clear();
    put16(d, 0);
    put16(d, 0);
    put16(d, 0x3000);
    put16(d, 0x2000);
    put16(d, 0x0038);
    put16(d, 0);
    put16(d, 0);
    put16(d, 1);
    put16(d, 0x0258);
    record(g, kWindow1, d);
    d.clear();
    put16(d, 0);  // dates count from 1900
    record(g, kDatemode, d);
    for (int i = 0; i < 4; ++i) {  // index 4 is never used; 0-3 are the defaults
      d.clear();
      put16(d, 200);  // 10 points
      put16(d, 0);
      put16(d, 0x7FFF);
      put16(d, 400);
      put16(d, 0);
      put8(d, 0);
      put8(d, 0);
      put8(d, 0);
      put8(d, 0);
      if (m_version == 5) {
        put8(d, 5);
        d += "Arial";
      } else {
        putString8(d, u"Arial", true);
      }
      record(g, kFont, d);
    }
    // The indexes 164 and 165 are repeated in the cell format loop below, which ties them to
    // kXfDate and kXfDateTime. The backslashes make the character after them literal.
    const std::pair<unsigned, const char*> formats[] = {{164, "yyyy\\-mm\\-dd"},
                                                        {165, "yyyy\\-mm\\-dd\\ hh:mm:ss"}};
    for (auto [index, code] : formats) {
      d.clear();
      put16(d, index);
      if (m_version == 5) {
        put8(d, static_cast<unsigned>(std::strlen(code)));
        d += code;
      } else {
        std::u16string w(code, code + std::strlen(code));
        putString8(d, w, false);
      }
      record(g, kFormat, d);
    }
    // Entries 0 to 14 are styles, and 15, 16 and 17 are the general, date and datetime cell
    // formats. Their order is their index, so nothing may be inserted between them.
    for (unsigned i = 0; i < 18; ++i) {
      bool style = i < 15;
      unsigned format = i == kXfDate ? 164 : i == kXfDateTime ? 165 : 0;
      d.clear();
      put16(d, 0);
      put16(d, format);
      put16(d, style ? 0xFFF5 : 0x0001);
      put8(d, 0x20);  // bottom aligned
      if (m_version == 5) {
        put8(d, style ? 0 : (format ? 0x04 : 0));
        put32(d, 0x000020C0);  // automatic pattern colours
        put32(d, 0);
      } else {
        put8(d, 0);
        put8(d, 0);
        put8(d, style ? 0 : (format ? 0x04 : 0));
        put32(d, 0);
        put32(d, 0);
        put16(d, 0x20C0);
      }
      record(g, kXf, d);
    }
    d.clear();
    put16(d, 0x8000);
    put8(d, 0);
    put8(d, 0xFF);
    record(g, kStyle, d);

    std::string base = sheetBaseName(m_path);
    std::vector<std::size_t> patch;
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
      std::string name = sheetName(base, i);
      d.clear();
      // Room for the offset of the sheet's stream, which is unknown until the global part is
      // complete.
      put32(d, 0);
      put8(d, 0);
      put8(d, 0);
      decodeUtf8(name, m_code);
      if (m_version == 5) {
        // A name outside the code page is replaced as a whole by a plain numbered one; assigning
        // m_bytes also drops what the failed encoding left there.
        if (!encodeCp1252(m_code, m_bytes)) m_bytes = fmt::format("Sheet{}", i + 1);
        put8(d, static_cast<unsigned>(m_bytes.size()));
        d += m_bytes;
      } else {
        std::u16string w;
        toUtf16(m_code, w);
        putString8(d, w, true);
      }
      // The offset field is the first in the record, right behind the 4 bytes of type and length.
      patch.push_back(g.size() + 4);
      record(g, kBoundsheet, d);
    }
    if (m_version == 8) appendSst(g);
    record(g, kEof, "");
    // Measured after the last global record, as any later addition would shift every sheet. The
    // loop overwrites the reserved bytes in place, so the length stays: with 1,000 global bytes
    // and a first sheet of 500, the offsets are 1,000 and 1,500.
    std::size_t offset = g.size();
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
      for (int k = 0; k < 4; ++k)
        g[patch[i] + k] = static_cast<char>((offset >> (8 * k)) & 0xFF);
      offset += m_sheets[i].size();
    }
    return g;
  }

  // The shared strings, split over continuation records; a string that
  // crosses into a continuation starts it with its option flags again.
  void appendSst(std::string& g) {
    std::string rec;
    std::uint16_t type = kSst;
    put32(rec, static_cast<std::uint32_t>(m_sstTotal));
    put32(rec, static_cast<std::uint32_t>(m_sstOrder.size()));
    // The first record goes out as the string table itself and all later ones as its
    // continuations.
    auto flush = [&] {
      record(g, type, rec);
      rec.clear();
      type = kContinue;
    };
    std::u16string w;
    for (const std::string* s : m_sstOrder) {
      decodeUtf8(*s, m_code);
      toUtf16(m_code, w);
      bool wide = false;
      for (char16_t c : w) wide = wide || c > 0xFF;
      std::size_t unit = wide ? 2 : 1;
      // Keeps the 3 bytes of count and flags together with at least the first character. With
      // 8,221 bytes used, a narrow string needs 8,225 and so begins in a new record.
      if (rec.size() + 3 + unit > kMaxRecord8) flush();
      put16(rec, static_cast<unsigned>(w.size()));
      put8(rec, wide ? 1 : 0);
      std::size_t done = 0;
      while (done < w.size()) {
        // Whole characters only: an odd byte left over before a wide one stays unused. A narrow
        // string of 10,000 characters right after the two counts puts 8,224 - 11 = 8,213 here and
        // the other 1,787 in the continuation, behind the repeated flags.
        std::size_t fit = (kMaxRecord8 - rec.size()) / unit;
        if (fit == 0) {
          flush();
          put8(rec, wide ? 1 : 0);
          continue;
        }
        std::size_t n = std::min(fit, w.size() - done);
        for (std::size_t i = 0; i < n; ++i) {
          if (wide)
            put16(rec, w[done + i]);
          else
            put8(rec, w[done + i]);
        }
        done += n;
      }
    }
    // Writes the last record, or just the two zero counts when there are no strings.
    flush();
  }

  int m_version;
  const std::vector<FieldSpec>& m_fields;
  std::string m_path;
  std::vector<std::string> m_sheets;
  std::string m_cells;
  // The row the next cells go to, counted from 0 with the row of names included.
  std::size_t m_row = 0;
  // From the UTF-8 text to its index. m_sstOrder points at these keys in index order, so no entry
  // may be erased before the table is written.
  std::unordered_map<std::string, std::uint32_t> m_sstIndex;
  std::vector<const std::string*> m_sstOrder;
  std::size_t m_sstTotal = 0;
  // Working buffers kept to save allocations. textCell overwrites m_bytes and m_code but reads its
  // text from m_text when cell calls it, so it must leave m_text alone.
  std::string m_text, m_bytes;
  std::u32string m_code;
};

}  // namespace

Result<CopyReport> writeXls(RowSource& source, const std::string& path) {
  const auto& fields = source.fields();
  if (fields.size() > kMaxColumns)
    return Status::error(ErrorCode::Unsupported,
                         fmt::format("File {} could not be written: {} fields do not fit a "
                                     "spreadsheet of 256 columns.",
                                     path, fields.size()));
  auto file = OutputFile::create(path);
  if (!file) return file.status();
  // A format is written to the file only after its build succeeded, so nothing of an abandoned
  // BIFF5 attempt gets into it. An error ends the copy at once; only a missing report leads on to
  // BIFF8.
  for (int version : {5, 8}) {
    WorkbookBuilder builder(version, fields, path);
    auto built = builder.build(source);
    if (!built) return built.status();
    if (!*built) continue;
    if (Status s = builder.write(**file); !s) return s;
    if (Status s = (*file)->commit(); !s) return s;
    return **built;
  }
  return Status::error(ErrorCode::Unsupported, "File " + path + " could not be written.");
}

namespace {

// Sheet and row come in counted from 0 and are reported from 1.
Status sheetProblem(const std::string& path, unsigned sheet, unsigned row,
                    const std::string& problem) {
  return Status::error(ErrorCode::Corrupt, fmt::format("File {}, sheet {}, row {}: {}.", path,
                                                       sheet + 1, row + 1, problem));
}

// Whether the file begins as a compound document does: a short or foreign
// file (a text file chosen as a workbook) is not one, whatever its length.
bool hasWorkbookSignature(const std::string& path) {
  static constexpr char kSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0',
                                         '\xA1', '\xB1', '\x1A', '\xE1'};
  char head[8] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return true;  // let the open tell why it cannot be read
  std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0;
}

// What a failed open says about the file.
const char* openProblem(int rc) {
  switch (rc) {
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE: return "it is not a workbook file";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return "it is cut short";
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
    case FREEXL_CRAFTED_FILE: return "its sector chains are damaged";
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "it holds no workbook";
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return "its table of texts is damaged";
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET: return "its texts are in a character set that cannot be read";
    case FREEXL_INSUFFICIENT_MEMORY: return "there is not enough memory to read it";
    default: return "it is damaged";
  }
}

// Closes the workbook on every way out of the reader, including the early returns for bad cells.
struct FreexlHandle {
  const void* handle = nullptr;
  ~FreexlHandle() {
    if (handle) freexl_close(handle);
  }
};

}  // namespace

Status readXls(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take) {
  if (!std::filesystem::exists(path)) return ioFailure(path, "read", ENOENT);
  if (auto direct = readXlsDirect(fields, path, take)) return std::move(*direct);
  return readXlsThroughLibrary(fields, path, take);
}

Result<std::vector<Row>> readXls(const std::vector<FieldSpec>& fields, const std::string& path) {
  return allRows([&](const TakeRows& take) { return readXls(fields, path, take); });
}

Result<std::vector<Row>> detail::readXlsThroughLibrary(const std::vector<FieldSpec>& fields,
                                                       const std::string& path) {
  return allRows([&](const TakeRows& take) { return readXlsThroughLibrary(fields, path, take); });
}

Status detail::readXlsThroughLibrary(const std::vector<FieldSpec>& fields, const std::string& path,
                                     const TakeRows& take) {
  if (!std::filesystem::exists(path)) return ioFailure(path, "read", ENOENT);
  FreexlHandle xl;
  int rc = hasWorkbookSignature(path) ? freexl_open(path.c_str(), &xl.handle)
                                      : FREEXL_CFBF_INVALID_SIGNATURE;
  if (rc != FREEXL_OK)
    return Status::error(ErrorCode::Corrupt,
                         fmt::format("File {} is not a readable spreadsheet workbook: {} "
                                     "(error {}).",
                                     path, openProblem(rc), rc));
  unsigned sheets = 0;
  if (freexl_get_info(xl.handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) sheets = 0;

  RowBlocks rows(take);
  for (unsigned sheet = 0; sheet < sheets; ++sheet) {
    if (freexl_select_active_worksheet(xl.handle, static_cast<unsigned short>(sheet)) != FREEXL_OK)
      return sheetProblem(path, sheet, 0, "the sheet cannot be read");
    unsigned rowCount = 0;
    unsigned short colCount = 0;
    if (freexl_worksheet_dimensions(xl.handle, &rowCount, &colCount) != FREEXL_OK)
      return sheetProblem(path, sheet, 0, "the sheet cannot be read");
    std::size_t cols = std::min<std::size_t>(colCount, fields.size());
    for (unsigned r = 0; r < rowCount; ++r) {
      FreeXL_CellValue cell;
      if (r == 0) {
        // A first row that names the fields in their order is a header.
        bool header = cols > 0;
        for (std::size_t c = 0; c < cols && header; ++c) {
          if (freexl_get_cell_value(xl.handle, r, static_cast<unsigned short>(c), &cell) !=
              FREEXL_OK)
            return sheetProblem(path, sheet, r, "a cell cannot be read");
          bool text = cell.type == FREEXL_CELL_TEXT || cell.type == FREEXL_CELL_SST_TEXT;
          header = cell.type == FREEXL_CELL_NULL ||
                   (text && upper(cell.value.text_value) == upper(fields[c].name));
        }
        if (header) continue;
      }
      Row row;
      row.reserve(fields.size());
      for (std::size_t c = 0; c < fields.size(); ++c) {
        const FieldSpec& f = fields[c];
        if (c >= cols) {
          row.push_back(blankValue(f));
          continue;
        }
        if (freexl_get_cell_value(xl.handle, r, static_cast<unsigned short>(c), &cell) != FREEXL_OK)
          return sheetProblem(path, sheet, r, "a cell cannot be read");
        Result<Value> v = blankValue(f);
        switch (cell.type) {
          case FREEXL_CELL_INT: v = valueFromNumber(cell.value.int_value, f); break;
          case FREEXL_CELL_DOUBLE: v = valueFromNumber(cell.value.double_value, f); break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME: v = parseValue(cell.value.text_value, f); break;
          default: break;
        }
        if (!v) return sheetProblem(path, sheet, r, v.status().message());
        row.push_back(std::move(*v));
      }
      if (Status st = rows.add(std::move(row)); !st) return st;
    }
  }
  return rows.flush();
}

}  // namespace tabula::transfer
