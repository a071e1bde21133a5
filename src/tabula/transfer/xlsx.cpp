// Office Open XML workbooks (.xlsx).
//
// Writing goes through libxlsxwriter in its constant-memory mode: each row is
// written out as it comes, so a million rows take no more memory than one.
// The first row of each sheet names the fields; a sheet holds at most
// 1,048,575 data rows and the rows beyond continue on the next sheet, with
// its own first row of names. Numbers are number cells shown with their
// field's decimals, dates and datetimes date cells, logicals booleans, memos
// and texts text cells (a text beyond the 32,767 characters a cell holds is
// cut, and the report counts the cells cut). Nulls and blanks are empty cells.
//
// Reading takes the zip container apart with libzip and the XML parts with
// pugixml. The sheet and the table of shared texts are read as streams: the
// decompressed part passes through a window, and each <row> (or <si>) element
// is parsed on its own as soon as it is whole and its row handed on in
// blocks, so the memory a sheet takes is that of one block of rows plus the
// shared texts. A number cell whose style's number
// format shows a date is a date (serial days from 1899-12-30, or from
// 1904-01-01 in workbooks of the 1904 date system). A first row whose
// non-empty cells are all texts, one of them a field's name, is a header: its
// columns are matched to the fields by name (case ignored), columns named by
// no field are left out, and fields without a column get blanks. Otherwise the
// columns are taken in field order. Empty rows hold no record.

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>

#include <fmt/format.h>

#include "tabula/core/format.h"
#include "tabula/transfer/codec.h"
#include "tabula/transfer/output_file.h"
#include "tabula/transfer/transfer.h"

namespace tabula::transfer {

using namespace detail;

namespace {

constexpr std::int64_t kMaxDataRowsPerSheet = 1048575;  // the sheet's rows less the header
constexpr std::size_t kMaxCellCharacters = 32767;
// Serial day 0 is 1899-12-30 (with the fictitious 1900-02-29 before serial 61).
constexpr std::int32_t kSerialEpochJdn = 2415019;
constexpr double kFirstSerial = 61;        // 1900-03-01
constexpr double kLastSerial = 2958465;    // 9999-12-31
constexpr double k1904Offset = 1462;       // days from 1899-12-30 to 1904-01-01

// ---------------------------------------------------------------------------
// Writing

std::string sheetName(int number) { return fmt::format("Sheet{}", number); }

class XlsxWriter {
 public:
  XlsxWriter(const std::vector<FieldSpec>& fields, lxw_workbook* wb, std::int64_t rowsPerSheet)
      : m_fields(fields), m_wb(wb), m_rowsPerSheet(rowsPerSheet) {
    m_bold = workbook_add_format(m_wb);
    format_set_bold(m_bold);
    m_date = workbook_add_format(m_wb);
    format_set_num_format(m_date, "yyyy-mm-dd");
    m_dateTime = workbook_add_format(m_wb);
    format_set_num_format(m_dateTime, "yyyy-mm-dd hh:mm:ss");
  }

  lxw_error newSheet() {
    ++m_sheets;
    m_sheet = workbook_add_worksheet(m_wb, sheetName(m_sheets).c_str());
    if (!m_sheet) return LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
      const FieldSpec& f = m_fields[c];
      double width = std::clamp<double>(std::max<double>(static_cast<double>(f.name.size()),
                                                         isMemoType(f.type) ? 30 : f.width) + 1,
                                        4, 60);
      worksheet_set_column(m_sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width,
                           nullptr);
    }
    for (std::size_t c = 0; c < m_fields.size(); ++c)
      if (lxw_error e = worksheet_write_string(m_sheet, 0, static_cast<lxw_col_t>(c),
                                               wellFormedUtf8(m_fields[c].name).c_str(), m_bold))
        return e;
    m_row = 0;
    return LXW_NO_ERROR;
  }

  lxw_error writeRow(const Row& row) {
    if (m_sheet == nullptr || m_row == m_rowsPerSheet)
      if (lxw_error e = newSheet()) return e;
    ++m_row;
    const auto r = static_cast<lxw_row_t>(m_row);
    for (std::size_t c = 0; c < m_fields.size() && c < row.size(); ++c)
      if (lxw_error e = writeCell(r, static_cast<lxw_col_t>(c), row[c], m_fields[c])) return e;
    return LXW_NO_ERROR;
  }

  int sheets() const { return m_sheets; }
  std::int64_t cutCells() const { return m_cut; }

 private:
  lxw_format* numberFormat(const FieldSpec& f) {
    int decimals = f.type == 'Y' ? 4 : f.type == 'I' ? 0 : f.decimals;
    if (f.type == 'B' && decimals <= 0) return nullptr;  // general: the double as it is
    decimals = std::clamp(decimals, 0, 30);
    auto it = m_numberFormats.find(decimals);
    if (it != m_numberFormats.end()) return it->second;
    lxw_format* fmt = workbook_add_format(m_wb);
    std::string code = decimals == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(decimals), '0');
    format_set_num_format(fmt, code.c_str());
    m_numberFormats.emplace(decimals, fmt);
    return fmt;
  }

  lxw_error writeText(lxw_row_t r, lxw_col_t c, std::string_view text) {
    if (text.empty()) return LXW_NO_ERROR;
    std::string t = wellFormedUtf8(text);
    std::size_t fits = utf8Prefix(t, kMaxCellCharacters);
    if (fits < t.size()) {
      t.resize(fits);
      ++m_cut;
    }
    return worksheet_write_string(m_sheet, r, c, t.c_str(), nullptr);
  }

  lxw_error writeCell(lxw_row_t r, lxw_col_t c, const Value& v, const FieldSpec& f) {
    if (v.isNull() || v.isBlank()) return LXW_NO_ERROR;
    switch (v.type()) {
      case ValueType::Null: return LXW_NO_ERROR;
      case ValueType::Character:
        return writeText(r, c, f.type == 'C' ? trimRight(v.text()) : std::string_view(v.text()));
      case ValueType::Numeric: {
        double n = v.num();
        if (!std::isfinite(n)) return LXW_NO_ERROR;
        // A fixed-decimal field's cell holds the number its text shows.
        if (f.type == 'N' || f.type == 'F') n = roundFixed(n, std::max(0, f.decimals));
        return worksheet_write_number(m_sheet, r, c, n, numberFormat(f));
      }
      case ValueType::Date: {
        Date d = v.dateValue();
        if (d.isEmpty()) return LXW_NO_ERROR;
        double serial = static_cast<double>(d.jdn - kSerialEpochJdn);
        if (serial < kFirstSerial || serial > kLastSerial) {
          // Before 1900-03-01 no spreadsheet shows a date: the date as text.
          std::string text;
          appendDate(text, d, false);
          return writeText(r, c, text);
        }
        return worksheet_write_number(m_sheet, r, c, serial, m_date);
      }
      case ValueType::DateTime: {
        DateTime t = v.dateTimeValue();
        if (t.isEmpty()) return LXW_NO_ERROR;
        double serial = static_cast<double>(t.jdn - kSerialEpochJdn);
        if (serial < kFirstSerial || serial > kLastSerial) {
          std::string text;
          appendDateTime(text, t, false, false);
          return writeText(r, c, text);
        }
        return worksheet_write_number(m_sheet, r, c, serial + t.msec / 86400000.0, m_dateTime);
      }
      case ValueType::Logical: return worksheet_write_boolean(m_sheet, r, c, v.boolean(), nullptr);
      case ValueType::Binary: {
        std::string hex;
        appendHex(hex, v.bytes());
        return writeText(r, c, hex);
      }
    }
    return LXW_NO_ERROR;
  }

  const std::vector<FieldSpec>& m_fields;
  lxw_workbook* m_wb;
  std::int64_t m_rowsPerSheet;
  lxw_worksheet* m_sheet = nullptr;
  lxw_format* m_bold = nullptr;
  lxw_format* m_date = nullptr;
  lxw_format* m_dateTime = nullptr;
  std::map<int, lxw_format*> m_numberFormats;
  std::int64_t m_row = 0;  // data rows on the current sheet
  int m_sheets = 0;
  std::int64_t m_cut = 0;
};

Status writeFailure(const std::string& path, lxw_error e) {
  return Status::error(ErrorCode::Io,
                       fmt::format("File {} could not be written: {}.", path, lxw_strerror(e)));
}

// ---------------------------------------------------------------------------
// Reading

Status notAWorkbook(const std::string& path, std::string_view why) {
  return Status::error(ErrorCode::Corrupt,
                       fmt::format("File {} is not a readable spreadsheet workbook: {}.", path, why));
}

std::string_view localName(std::string_view name) {
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is(const pugi::xml_node& n, std::string_view local) {
  return localName(n.name()) == local;
}

pugi::xml_node child(const pugi::xml_node& n, std::string_view local) {
  for (pugi::xml_node c : n.children())
    if (is(c, local)) return c;
  return {};
}

// The attribute of that local name (the prefix of a namespaced attribute such
// as r:id differs between writers).
pugi::xml_attribute attribute(const pugi::xml_node& n, std::string_view local) {
  for (pugi::xml_attribute a : n.attributes())
    if (localName(a.name()) == local) return a;
  return {};
}

// Texts of spreadsheet XML mark characters XML cannot carry as _xHHHH_.
std::string unescapeOoxml(std::string s) {
  if (s.find("_x") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      unsigned code = 0;
      auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16);
      if (ec == std::errc() && end == s.data() + i + 6) {
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The text of a shared or inline string: its <t> and the <t> of its runs,
// without the phonetic guides.
std::string stringItemText(const pugi::xml_node& item) {
  std::string text;
  for (pugi::xml_node c : item.children()) {
    if (is(c, "t")) {
      text += c.text().get();
    } else if (is(c, "r")) {
      if (pugi::xml_node t = child(c, "t")) text += t.text().get();
    }
  }
  return unescapeOoxml(std::move(text));
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

class Workbook {
 public:
  explicit Workbook(std::string path) : m_path(std::move(path)) {}

  Status open() {
    int err = 0;
    zip_t* z = zip_open(m_path.c_str(), ZIP_RDONLY, &err);
    if (!z) {
      if (err == ZIP_ER_OPEN || err == ZIP_ER_READ) return ioFailure(m_path, "read", errno ? errno : EIO);
      return notAWorkbook(m_path, compoundProblem());
    }
    m_zip.reset(z);
    return Status::ok();
  }

  // Each of the entry's decompressed pieces in turn.
  Result<ZipFilePtr> openEntry(const std::string& name, bool& found) {
    zip_int64_t index = zip_name_locate(m_zip.get(), name.c_str(), ZIP_FL_NOCASE);
    found = index >= 0;
    if (!found) return ZipFilePtr();
    zip_file_t* f = zip_fopen_index(m_zip.get(), static_cast<zip_uint64_t>(index), 0);
    if (!f) {
      int code = zip_error_code_zip(zip_get_error(m_zip.get()));
      if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
        return notAWorkbook(m_path, "it is encrypted");
      return notAWorkbook(m_path, "it is damaged");
    }
    return ZipFilePtr(f);
  }

  // A whole small part (workbook, relationships, styles), at most `limit` bytes.
  Result<std::optional<std::string>> readPart(const std::string& name, std::size_t limit) {
    bool found = false;
    auto f = openEntry(name, found);
    if (!f) return f.status();
    if (!found) return std::optional<std::string>();
    std::string data;
    char buf[1 << 16];
    for (;;) {
      zip_int64_t n = zip_fread(f->get(), buf, sizeof buf);
      if (n < 0) return notAWorkbook(m_path, "it is damaged");
      if (n == 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      if (data.size() > limit) return notAWorkbook(m_path, fmt::format("its part {} is too large", name));
    }
    return std::optional<std::string>(std::move(data));
  }

  const std::string& path() const { return m_path; }

 private:
  // Why a file that is no zip container cannot be read: a password-protected
  // workbook is a compound document holding the encrypted package, and a
  // compound document without one is a workbook of the older format.
  std::string compoundProblem() const {
    std::ifstream in(m_path, std::ios::binary);
    std::string head(1 << 20, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.rfind("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 0) != 0) return "it is not a zip container or it is damaged";
    static const char kEncrypted[] = "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0";
    if (head.find(std::string_view(kEncrypted, sizeof kEncrypted - 1)) != std::string::npos)
      return "it is encrypted";
    return "it is a workbook of the older format (read it as XLS)";
  }

  std::string m_path;
  ZipPtr m_zip;
};

// Passes each whole element of local name `wanted` in the stream `f` to
// `onElement` as XML text, reading the stream through a window.
template <class OnElement>
Status forEachElement(Workbook& book, zip_file_t* f, std::string_view wanted, OnElement&& onElement) {
  constexpr std::size_t kChunk = 1 << 16;
  constexpr std::size_t kMaxElement = std::size_t{256} << 20;
  std::string buf;
  std::size_t pos = 0;
  bool eof = false;
  std::size_t closeFrom = std::string::npos;  // where the search for the end tag goes on
  auto refill = [&]() -> Result<bool> {
    if (eof) return false;
    if (pos > 0) {
      buf.erase(0, pos);
      if (closeFrom != std::string::npos) closeFrom -= pos;
      pos = 0;
    }
    std::size_t old = buf.size();
    buf.resize(old + kChunk);
    zip_int64_t n = zip_fread(f, buf.data() + old, kChunk);
    if (n < 0) return notAWorkbook(book.path(), "it is damaged");
    buf.resize(old + static_cast<std::size_t>(n));
    if (n == 0) eof = true;
    return n > 0;
  };
  for (;;) {
    std::size_t lt = buf.find('<', pos);
    if (lt == std::string::npos) {
      pos = buf.size();
      auto more = refill();
      if (!more) return more.status();
      if (!*more) return Status::ok();
      continue;
    }
    pos = lt;
    std::size_t nameEnd = buf.find_first_of(" \t\r\n/>", lt + 1);
    if (nameEnd == std::string::npos) {
      auto more = refill();
      if (!more) return more.status();
      if (!*more) return Status::ok();
      continue;
    }
    std::string_view name(buf.data() + lt + 1, nameEnd - lt - 1);
    if (localName(name) != wanted) {
      pos = lt + 1;
      continue;
    }
    std::size_t gt = buf.find('>', nameEnd);
    if (gt == std::string::npos) {
      if (buf.size() - lt > kMaxElement) return notAWorkbook(book.path(), "an element is too large");
      auto more = refill();
      if (!more) return more.status();
      if (!*more) return notAWorkbook(book.path(), "a part ends in the middle of an element");
      continue;
    }
    std::size_t end;
    if (buf[gt - 1] == '/') {
      end = gt + 1;
    } else {
      std::string close = "</" + std::string(name) + ">";
      std::size_t from = closeFrom == std::string::npos ? gt : closeFrom;
      std::size_t ce = buf.find(close, from);
      if (ce == std::string::npos) {
        if (buf.size() - lt > kMaxElement) return notAWorkbook(book.path(), "an element is too large");
        closeFrom = buf.size() > close.size() ? std::max(gt, buf.size() - close.size()) : gt;
        auto more = refill();
        if (!more) return more.status();
        if (!*more) return notAWorkbook(book.path(), "a part ends in the middle of an element");
        continue;
      }
      end = ce + close.size();
    }
    closeFrom = std::string::npos;
    if (Status s = onElement(std::string_view(buf.data() + lt, end - lt)); !s) return s;
    pos = end;
  }
}

// Whether a number format shows a date or a time: the built-in formats that
// do, and format codes with day, month, year, hour or second letters outside
// quoted text, escapes and bracketed parts ([Red], [$-409]; elapsed-time
// brackets such as [h] do show a time).
bool isDateFormat(int id, const std::string& code) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return true;
  if (code.empty()) return false;
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      std::size_t close = code.find(']', i);
      if (close == std::string::npos) return false;
      std::string inner = upper(code.substr(i + 1, close - i - 1));
      if (!inner.empty() && inner.find_first_not_of("HMS") == std::string::npos) return true;
      i = close;
    } else if (c == ';') {
      break;  // the first section decides
    } else {
      char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == 'D' || u == 'M' || u == 'Y' || u == 'H' || u == 'S') return true;
    }
  }
  return false;
}

struct Cell {
  enum class Kind { Empty, Number, Boolean, Text, IsoDate, Error } kind = Kind::Empty;
  std::string text;
  bool dateStyle = false;
};

// "B12" -> column 1 (0-based), or -1.
int columnOf(std::string_view ref) {
  int col = 0;
  std::size_t i = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    if (col > 16384) return -1;
    ++i;
  }
  return i == 0 ? -1 : col - 1;
}

class SheetReader {
 public:
  SheetReader(Workbook& book, const std::vector<FieldSpec>& fields, const TakeRows& take)
      : m_book(book), m_fields(fields), m_rows(take, true) {}

  Status read(const std::string& sheet) {
    if (Status s = readWorkbook(sheet); !s) return s;
    if (Status s = readStyles(); !s) return s;
    if (Status s = readSharedStrings(); !s) return s;
    bool found = false;
    auto f = m_book.openEntry(m_sheetPart, found);
    if (!f) return f.status();
    if (!found) return notAWorkbook(m_book.path(), fmt::format("its sheet {} is missing", m_sheetName));
    if (Status s = forEachElement(m_book, f->get(), "row", [&](std::string_view xml) { return onRow(xml); }); !s)
      return s;
    return m_rows.flush();
  }

 private:
  Status readWorkbook(const std::string& wanted) {
    auto wb = m_book.readPart("xl/workbook.xml", std::size_t{64} << 20);
    if (!wb) return wb.status();
    if (!*wb) return notAWorkbook(m_book.path(), "it holds no workbook");
    pugi::xml_document doc;
    if (!doc.load_buffer((*wb)->data(), (*wb)->size()))
      return notAWorkbook(m_book.path(), "its workbook part is damaged");
    pugi::xml_node root = doc.document_element();
    if (pugi::xml_node pr = child(root, "workbookPr")) {
      std::string v = pr.attribute("date1904").value();
      m_date1904 = v == "1" || v == "true";
    }
    std::string rid;
    for (pugi::xml_node s : child(root, "sheets").children()) {
      if (!is(s, "sheet")) continue;
      std::string name = s.attribute("name").value();
      if (wanted.empty() || upper(name) == upper(wanted)) {
        m_sheetName = name;
        rid = attribute(s, "id").value();
        break;
      }
    }
    if (rid.empty()) {
      if (!wanted.empty())
        return Status::error(ErrorCode::NotFound,
                             fmt::format("File {} has no sheet named {}.", m_book.path(), wanted));
      return notAWorkbook(m_book.path(), "it holds no sheet");
    }
    auto rels = m_book.readPart("xl/_rels/workbook.xml.rels", std::size_t{64} << 20);
    if (!rels) return rels.status();
    std::string target;
    if (*rels) {
      pugi::xml_document r;
      if (r.load_buffer((*rels)->data(), (*rels)->size()))
        for (pugi::xml_node rel : r.document_element().children())
          if (is(rel, "Relationship") && rel.attribute("Id").value() == rid)
            target = rel.attribute("Target").value();
    }
    if (target.empty()) return notAWorkbook(m_book.path(), fmt::format("its sheet {} is missing", m_sheetName));
    if (target.front() == '/')
      target.erase(0, 1);
    else
      target = "xl/" + target;
    m_sheetPart = target;
    return Status::ok();
  }

  Status readStyles() {
    auto styles = m_book.readPart("xl/styles.xml", std::size_t{64} << 20);
    if (!styles) return styles.status();
    if (!*styles) return Status::ok();
    pugi::xml_document doc;
    if (!doc.load_buffer((*styles)->data(), (*styles)->size()))
      return notAWorkbook(m_book.path(), "its styles are damaged");
    pugi::xml_node root = doc.document_element();
    std::map<int, std::string> codes;
    for (pugi::xml_node nf : child(root, "numFmts").children())
      if (is(nf, "numFmt")) codes[nf.attribute("numFmtId").as_int()] = nf.attribute("formatCode").value();
    for (pugi::xml_node xf : child(root, "cellXfs").children()) {
      if (!is(xf, "xf")) continue;
      int id = xf.attribute("numFmtId").as_int();
      auto code = codes.find(id);
      m_dateStyles.push_back(isDateFormat(id, code == codes.end() ? std::string() : code->second));
    }
    return Status::ok();
  }

  Status readSharedStrings() {
    bool found = false;
    auto f = m_book.openEntry("xl/sharedStrings.xml", found);
    if (!f) return f.status();
    if (!found) return Status::ok();
    constexpr std::size_t kMaxSharedBytes = std::size_t{1} << 30;
    std::size_t bytes = 0;
    return forEachElement(m_book, f->get(), "si", [&](std::string_view xml) -> Status {
      pugi::xml_document doc;
      if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata))
        return notAWorkbook(m_book.path(), "its table of texts is damaged");
      const std::string text = stringItemText(doc.document_element());
      m_shared.push_back(text);
      bytes += text.size();
      if (bytes > kMaxSharedBytes) return notAWorkbook(m_book.path(), "its table of texts is too large");
      return Status::ok();
    });
  }

  Status rowProblem(std::int64_t row, const std::string& problem) const {
    return Status::error(ErrorCode::Corrupt, fmt::format("File {}, sheet {}, row {}: {}.", m_book.path(),
                                                         m_sheetName, row, problem));
  }

  Status onRow(std::string_view xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata))
      return notAWorkbook(m_book.path(), fmt::format("a row of sheet {} is damaged", m_sheetName));
    pugi::xml_node row = doc.document_element();
    std::int64_t number = row.attribute("r").as_llong(m_lastRow + 1);
    m_lastRow = number;
    m_cells.clear();
    int next = 0;
    bool any = false;
    for (pugi::xml_node c : row.children()) {
      if (!is(c, "c")) continue;
      int col = next;
      if (pugi::xml_attribute r = c.attribute("r")) col = columnOf(r.value());
      if (col < 0) return rowProblem(number, "a cell has no valid reference");
      next = col + 1;
      Cell cell;
      std::string t = c.attribute("t").value();
      pugi::xml_node v = child(c, "v");
      if (t == "inlineStr") {
        cell.kind = Cell::Kind::Text;
        cell.text = stringItemText(child(c, "is"));
      } else if (!v) {
        cell.kind = Cell::Kind::Empty;
      } else if (t == "s") {
        std::size_t index = 0;
        std::string_view raw = v.text().get();
        auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), index);
        if (ec != std::errc() || index >= m_shared.size())
          return rowProblem(number, "a cell names a text the workbook does not hold");
        cell.kind = Cell::Kind::Text;
        cell.text = m_shared[index];
      } else if (t == "str") {
        cell.kind = Cell::Kind::Text;
        cell.text = unescapeOoxml(v.text().get());
      } else if (t == "b") {
        cell.kind = Cell::Kind::Boolean;
        cell.text = v.text().get();
      } else if (t == "e") {
        cell.kind = Cell::Kind::Error;
      } else if (t == "d") {
        cell.kind = Cell::Kind::IsoDate;
        cell.text = v.text().get();
      } else {
        cell.kind = Cell::Kind::Number;
        cell.text = v.text().get();
        std::size_t style = c.attribute("s").as_uint(0);
        cell.dateStyle = style < m_dateStyles.size() && m_dateStyles[style];
      }
      if (cell.kind != Cell::Kind::Empty && cell.kind != Cell::Kind::Error &&
          !(cell.kind == Cell::Kind::Text && cell.text.empty()))
        any = true;
      if (static_cast<std::size_t>(col) >= m_cells.size()) m_cells.resize(static_cast<std::size_t>(col) + 1);
      m_cells[static_cast<std::size_t>(col)] = std::move(cell);
    }
    if (!any) return Status::ok();
    if (m_first) {
      m_first = false;
      if (takeHeader()) return Status::ok();
      for (std::size_t i = 0; i < m_fields.size(); ++i) m_columnOf.push_back(static_cast<int>(i));
    }
    Row out;
    out.reserve(m_fields.size());
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
      const FieldSpec& f = m_fields[i];
      int col = m_columnOf[i];
      if (col < 0 || static_cast<std::size_t>(col) >= m_cells.size()) {
        out.push_back(blankValue(f));
        continue;
      }
      auto v = convert(m_cells[static_cast<std::size_t>(col)], f);
      if (!v) return rowProblem(number, v.status().message());
      out.push_back(std::move(*v));
    }
    return m_rows.add(std::move(out));
  }

  // A first row of texts naming fields maps the columns by name.
  bool takeHeader() {
    bool names = false;
    for (const Cell& c : m_cells) {
      if (c.kind == Cell::Kind::Empty) continue;
      if (c.kind != Cell::Kind::Text) return false;
      for (const FieldSpec& f : m_fields)
        if (upper(trimRight(c.text)) == upper(f.name)) names = true;
    }
    if (!names) return false;
    m_columnOf.assign(m_fields.size(), -1);
    for (std::size_t i = 0; i < m_fields.size(); ++i)
      for (std::size_t col = 0; col < m_cells.size(); ++col)
        if (m_cells[col].kind == Cell::Kind::Text &&
            upper(trimRight(m_cells[col].text)) == upper(m_fields[i].name)) {
          m_columnOf[i] = static_cast<int>(col);
          break;
        }
    return true;
  }

  Result<Value> convert(const Cell& c, const FieldSpec& f) const {
    switch (c.kind) {
      case Cell::Kind::Empty:
      case Cell::Kind::Error: return blankValue(f);
      case Cell::Kind::Text:
      case Cell::Kind::IsoDate: return parseValue(c.text, f);
      case Cell::Kind::Boolean: {
        bool b = c.text == "1" || c.text == "true";
        if (f.type == 'L') return Value::logical(b);
        if (isNumericType(f.type)) return valueFromNumber(b ? 1 : 0, f);
        return parseValue(b ? "TRUE" : "FALSE", f);
      }
      case Cell::Kind::Number: {
        double n = 0;
        auto [end, ec] = std::from_chars(c.text.data(), c.text.data() + c.text.size(), n);
        if (ec != std::errc() || end != c.text.data() + c.text.size())
          return Status::error(ErrorCode::Syntax,
                               fmt::format("field {}: \"{}\" is not a number", f.name, c.text));
        if (c.dateStyle && m_date1904) n += k1904Offset;
        if (c.dateStyle && (f.type == 'C' || f.type == 'V' || f.type == 'M')) {
          // The date as the sheet shows it, not its serial number.
          if (n >= kFirstSerial && n < kLastSerial + 1) {
            FieldSpec asDateTime = f;
            asDateTime.type = n == std::floor(n) ? 'D' : 'T';
            auto v = valueFromNumber(n, asDateTime);
            if (!v) return v.status();
            std::string text;
            if (v->type() == ValueType::Date)
              appendDate(text, v->dateValue(), false);
            else
              appendDateTime(text, v->dateTimeValue(), false, false);
            return parseValue(text, f);
          }
        }
        return valueFromNumber(n, f);
      }
    }
    return blankValue(f);
  }

  Workbook& m_book;
  const std::vector<FieldSpec>& m_fields;
  RowBlocks m_rows;
  std::string m_sheetName;
  std::string m_sheetPart;
  bool m_date1904 = false;
  std::vector<bool> m_dateStyles;
  PackedTexts m_shared;
  std::vector<Cell> m_cells;
  std::vector<int> m_columnOf;  // the column of each field, -1 for none
  bool m_first = true;
  std::int64_t m_lastRow = 0;
};

}  // namespace

Result<CopyReport> writeXlsx(RowSource& source, const std::string& path) {
  return detail::writeXlsx(source, path, kMaxDataRowsPerSheet);
}

Result<CopyReport> detail::writeXlsx(RowSource& source, const std::string& path,
                                     std::int64_t rowsPerSheet) {
  auto file = OutputFile::create(path);
  if (!file) return file.status();
  OutputFile& out = **file;
  std::string tmpdir = std::filesystem::temp_directory_path().string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir.data();
  // The library writes the staged file itself; commit() moves it into place.
  lxw_workbook* wb = workbook_new_opt(out.stagedPath().c_str(), &options);
  if (!wb) return ioFailure(path, "created", errno ? errno : ENOMEM);
  XlsxWriter writer(source.fields(), wb, rowsPerSheet);
  CopyReport report;
  lxw_error failed = LXW_NO_ERROR;
  Status read = source.rewind();
  Row row;
  while (read && !failed) {
    auto more = source.next(row);
    if (!more) {
      read = more.status();
      break;
    }
    if (!*more) break;
    failed = writer.writeRow(row);
    if (!failed) ++report.rows;
  }
  if (read && !failed && writer.sheets() == 0) failed = writer.newSheet();  // the header alone
  lxw_error closed = workbook_close(wb);
  if (!read) return read;
  if (failed) return writeFailure(path, failed);
  if (closed) return writeFailure(path, closed);
  if (Status s = out.commit(); !s) return s;
  report.sheets = writer.sheets();
  report.cutCells = writer.cutCells();
  return report;
}

Result<std::vector<Row>> readXlsx(const std::vector<FieldSpec>& fields, const std::string& path,
                                  const std::string& sheet) {
  return allRows([&](const TakeRows& take) { return readXlsx(fields, path, take, sheet); });
}

Status readXlsx(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take,
                const std::string& sheet) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return ioFailure(path, "read", ENOENT);
  Workbook book(path);
  if (Status s = book.open(); !s) return s;
  SheetReader reader(book, fields, take);
  return reader.read(sheet);
}

}  // namespace tabula::transfer
