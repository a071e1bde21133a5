// XML: a root element <rows> holding one <row> per row and in it one element
// per field, named after the field in lower case. Nulls are marked with
// xsi:nil="true"; an empty element is an empty text or an empty date. Values
// as in CSV, but datetimes yyyy-mm-ddThh:mm:ss and logicals true/false (the
// schema's own forms). With a schema, an inline XSD is the root's first child
// and gives each field's type, width and nullability.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "tabula/transfer/codec.h"
#include "tabula/transfer/output_file.h"
#include "tabula/transfer/transfer.h"

namespace tabula::transfer {

using namespace detail;

namespace {

// The reader tests neither name. writeXml() spells out the row tags itself, so a change to kRow
// has to be made there as well.
constexpr const char* kRoot = "rows";
constexpr const char* kRow = "row";

// A field name as an XML element name: lower case, characters outside
// letters, digits and '_' replaced by '_', a leading digit prefixed.
std::string elementName(std::string_view name) {
  // "Unit Price" becomes unit_price and "2ND" becomes _2nd. Bytes from 0x80 up are kept, so UTF-8
  // letters stay whole. A name that has been through here once comes out unchanged the second
  // time, which readXml() needs when it compares.
  std::string out;
  for (unsigned char c : name) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80)
      out += static_cast<char>(c);
    else
      out += '_';
  }
  // An empty name becomes a single '_', since an element must have a name.
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
  return out;
}

// Escapes text for element content. Characters XML 1.0 cannot hold (controls
// other than tab, LF and CR) become U+FFFD; CR is written as a reference so
// that parsers do not fold CRLF into LF.
void appendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    // Without the cast, bytes of UTF-8 letters could be negative and would fall under the control
    // character test below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '<': out += "&lt;"; break;
      // Needed because XML does not allow the sequence ]]> in element content.
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': case '\n': out += ch; break;
      default:
        if (c < 0x20)
          out += "\xEF\xBF\xBD";
        else
          out += ch;
    }
  }
}

// Gives the type definition that goes inside a field's element declaration. A field of type N with
// width 10 and 2 decimals becomes an xsd:decimal with totalDigits 10 and fractionDigits 2.
std::string schemaType(const FieldSpec& f) {
  auto restricted = [](const char* base, std::string facets) {
    return fmt::format(
        "<xsd:simpleType><xsd:restriction base=\"{}\">{}</xsd:restriction></xsd:simpleType>",
        base, facets);
  };
  // Dates and datetimes may be empty: a union with the empty string.
  auto orEmpty = [](const char* base) {
    return fmt::format(
        "<xsd:simpleType><xsd:union memberTypes=\"{}\"><xsd:simpleType><xsd:restriction "
        "base=\"xsd:string\"><xsd:length value=\"0\"/></xsd:restriction></xsd:simpleType>"
        "</xsd:union></xsd:simpleType>",
        base);
  };
  switch (f.type) {
    case 'C':
    case 'V': return restricted("xsd:string", fmt::format("<xsd:maxLength value=\"{}\"/>", f.width));
    case 'M': return restricted("xsd:string", "");
    case 'N':
    case 'F':
      // The limits keep the schema valid: totalDigits must be at least 1 and fractionDigits must
      // not be negative.
      return restricted("xsd:decimal", fmt::format("<xsd:totalDigits value=\"{}\"/>"
                                                   "<xsd:fractionDigits value=\"{}\"/>",
                                                   std::max(1, f.width), std::max(0, f.decimals)));
    case 'Y': return restricted("xsd:decimal", "<xsd:fractionDigits value=\"4\"/>");
    case 'I': return restricted("xsd:int", "");
    case 'B': return restricted("xsd:double", "");
    case 'D': return orEmpty("xsd:date");
    case 'T': return orEmpty("xsd:dateTime");
    case 'L': return restricted("xsd:boolean", "");
    case 'Q': return restricted("xsd:hexBinary", fmt::format("<xsd:maxLength value=\"{}\"/>", f.width));
    default: return restricted("xsd:hexBinary", "");
  }
}

}  // namespace

Result<CopyReport> writeXml(RowSource& source, const std::string& path, bool withSchema) {
  const auto& fields = source.fields();
  std::vector<std::string> names;
  // Worked out once and kept in field order, so names[i] belongs to fields[i] in the schema and in
  // the rows.
  for (const auto& f : fields) names.push_back(elementName(f.name));

  auto file = OutputFile::create(path);
  if (!file) return file.status();
  OutputFile& out = **file;
  // The output file's own buffer: header, schema, rows and closing tag are appended to it in turn.
  std::string& buf = out.buffer();
  buf += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  fmt::format_to(std::back_inserter(buf),
                 "<{} xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n", kRoot);
  if (withSchema) {
    // The schema sits inside the element it describes, so the root's sequence has to allow one
    // element from the schema namespace ahead of the rows.
    fmt::format_to(std::back_inserter(buf),
                   "\t<xsd:schema id=\"{0}\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
                   "\t\t<xsd:element name=\"{0}\">\r\n"
                   "\t\t\t<xsd:complexType>\r\n"
                   "\t\t\t\t<xsd:sequence>\r\n"
                   "\t\t\t\t\t<xsd:any namespace=\"http://www.w3.org/2001/XMLSchema\" "
                   "processContents=\"skip\" minOccurs=\"0\"/>\r\n"
                   "\t\t\t\t\t<xsd:element name=\"{1}\" minOccurs=\"0\" maxOccurs=\"unbounded\">\r\n"
                   "\t\t\t\t\t\t<xsd:complexType>\r\n"
                   "\t\t\t\t\t\t\t<xsd:sequence>\r\n",
                   kRoot, kRow);
    for (std::size_t i = 0; i < fields.size(); ++i)
      fmt::format_to(std::back_inserter(buf),
                     "\t\t\t\t\t\t\t\t<xsd:element name=\"{}\" nillable=\"{}\">{}</xsd:element>\r\n",
                     names[i], fields[i].nullable ? "true" : "false", schemaType(fields[i]));
    buf +=
        "\t\t\t\t\t\t\t</xsd:sequence>\r\n"
        "\t\t\t\t\t\t</xsd:complexType>\r\n"
        "\t\t\t\t\t</xsd:element>\r\n"
        "\t\t\t\t</xsd:sequence>\r\n"
        "\t\t\t</xsd:complexType>\r\n"
        "\t\t</xsd:element>\r\n"
        "\t</xsd:schema>\r\n";
  }

  CopyReport report;
  std::string cell;
  Status written = writeEachRow(source, out, report.rows, [&](const Row& row) {
    buf += "\t<row>\r\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Value& v = row[i];
      buf += "\t\t<";
      buf += names[i];
      // A null still gets its element; without the mark it would read back as an empty value.
      if (v.isNull()) {
        buf += " xsi:nil=\"true\"/>\r\n";
        continue;
      }
      buf += '>';
      // One string serves for all values, so it must be emptied first. The value is written here
      // and not straight into the buffer so that just its text is escaped, not the tags.
      cell.clear();
      appendText(cell, v, fields[i], true, true);
      appendEscaped(buf, cell);
      buf += "</";
      buf += names[i];
      buf += ">\r\n";
    }
    buf += "\t</row>\r\n";
  });
  // On a failure the function returns before commit(), which is reached only with the closing tag
  // in the buffer.
  if (!written) return written;
  fmt::format_to(std::back_inserter(buf), "</{}>\r\n", kRoot);
  if (Status s = out.commit(); !s) return s;
  return report;
}

namespace {

// Reads the file in pieces of whole <row> elements. A light scanner follows
// the markup (tags with their quoted attributes, comments, CDATA sections,
// processing instructions) to find where each child of the root ends; a
// piece of about kPiece bytes of whole children is parsed by pugixml behind
// the file's prolog (everything up to and with the root's start tag) and
// before a closing tag of the root, and its rows are converted and handed on.
// Children that parse whole in pieces parse the same in the whole file, so
// the rows are those of a parse of the whole file. Anything the scanner does
// not follow, a piece that does not parse, and the last piece with the end of
// the file are parsed behind the prolog from that piece to the end, in a
// window that grows until the parse reaches the end of the file or stops at
// the same place twice: the failure reported (its problem and line) is that
// of a parse of the whole file, without holding the whole file.
// A value that cannot be converted is reported only once the rest of the file
// was found well formed, as a parse of the whole file first would.
class XmlRowReader {
 public:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  static constexpr std::size_t kRead = std::size_t{1} << 20;
  static constexpr std::size_t kMaxProlog = std::size_t{1} << 20;
  static constexpr std::size_t kMaxScanned = std::size_t{64} << 20;

  XmlRowReader(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take)
      : m_fields(fields), m_path(path), m_rows(take, true) {
    for (std::size_t i = 0; i < fields.size(); ++i) m_byName.emplace(elementName(fields[i].name), i);
  }
  ~XmlRowReader() {
    if (m_file) std::fclose(m_file);
  }
  XmlRowReader(const XmlRowReader&) = delete;
  XmlRowReader& operator=(const XmlRowReader&) = delete;

  Status read() {
    m_file = std::fopen(m_path.c_str(), "rb");
    if (!m_file) return ioFailure(m_path, "read", errno);
    Status s = scan();
    if (!s) return s;
    if (!m_problem) return m_problem;
    return m_rows.flush();
  }

 private:
  enum class State { Text, StartTag, EndTag, Comment, CData, Instruction };

  // Adds the next part of the file to m_buf; false at its end.
  Result<bool> more() {
    if (m_eof) return false;
    const std::size_t have = m_buf.size();
    m_buf.resize(have + kRead);
    const std::size_t n = std::fread(m_buf.data() + have, 1, kRead, m_file);
    m_buf.resize(have + n);
    if (n < kRead) {
      if (std::ferror(m_file)) return ioFailure(m_path, "read", errno);
      m_eof = true;
    }
    return n > 0;
  }
  // Makes `count` bytes from `at` present, as far as the file has them.
  Result<bool> need(std::size_t at, std::size_t count) {
    while (m_buf.size() < at + count) {
      auto got = more();
      if (!got) return got.status();
      if (!*got) return false;
    }
    return true;
  }
  bool startsWith(std::size_t at, std::string_view s) const {
    return m_buf.size() >= at + s.size() && std::string_view(m_buf).substr(at, s.size()) == s;
  }
  // The end of `terminator` found from `from`, reading on as needed; npos
  // at the end of the file.
  Result<std::size_t> endOf(std::size_t from, std::string_view terminator) {
    for (;;) {
      std::size_t at = m_buf.find(terminator, from);
      if (at != std::string::npos) return at + terminator.size();
      if (m_buf.size() > from + terminator.size()) from = m_buf.size() - terminator.size() + 1;
      auto got = more();
      if (!got) return got.status();
      if (!*got) return std::string::npos;
    }
  }

  // The '>' that closes the markup going on at `from`, past quoted literals
  // (a '>' in them is text) and, with `subset`, a DOCTYPE's internal subset
  // in brackets; npos when the prolog's bound or the file ends first.
  Result<std::size_t> closingBracket(std::size_t from, bool subset) {
    char quote = 0;
    int brackets = 0;
    for (std::size_t j = from;; ++j) {
      if (j > kMaxProlog) return std::string::npos;
      if (auto n = need(j, 1); !n) return n.status();
      if (j >= m_buf.size()) return std::string::npos;
      const char d = m_buf[j];
      if (quote) {
        if (d == quote) quote = 0;
      } else if (d == '"' || d == '\'') {
        quote = d;
      } else if (subset && d == '[') {
        ++brackets;
      } else if (subset && d == ']') {
        --brackets;
      } else if (d == '>' && brackets <= 0) {
        return j;
      }
    }
  }

  // The prolog up to and with the root's start tag; false when it is not
  // one the pieces can follow.
  Result<bool> readProlog(std::size_t& end) {
    std::size_t i = 0;
    if (auto n = need(0, 3); !n) return n.status();
    if (startsWith(0, "\xEF\xBB\xBF")) i = 3;
    for (;;) {
      if (i > kMaxProlog) return false;
      if (auto n = need(i, 10); !n) return n.status();
      if (i >= m_buf.size()) return false;
      const char c = m_buf[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      if (c != '<') return false;
      Result<std::size_t> e = std::string::npos;
      if (startsWith(i, "<?")) {
        e = endOf(i + 2, "?>");
      } else if (startsWith(i, "<!--")) {
        e = endOf(i + 4, "-->");
      } else if (startsWith(i, "<!DOCTYPE")) {
        // Quoted literals and the internal subset may hold '>'.
        auto close = closingBracket(i + 9, true);
        if (!close) return close.status();
        if (*close == std::string::npos) return false;
        e = *close + 1;
      } else if (i + 1 < m_buf.size() && m_buf[i + 1] != '!' && m_buf[i + 1] != '/') {
        // The root's start tag.
        std::size_t j = i + 1;
        while (j < m_buf.size() && !std::strchr(" \t\r\n/>", m_buf[j])) ++j;
        m_rootName = m_buf.substr(i + 1, j - i - 1);
        auto close = closingBracket(j, false);
        if (!close) return close.status();
        if (*close == std::string::npos) return false;
        j = *close;
        if (m_buf[j - 1] == '/' || m_rootName.empty()) return false;  // no rows to follow
        end = j + 1;
        return true;
      } else {
        return false;
      }
      if (!e) return e.status();
      if (*e == std::string::npos) return false;
      i = *e;
    }
  }

  Status scan() {
    std::size_t prologEnd = 0;
    auto prolog = readProlog(prologEnd);
    if (!prolog) return prolog.status();
    if (!*prolog) return parseRest(0);
    m_prolog = m_buf.substr(0, prologEnd);
    m_linesBefore = std::count(m_prolog.begin(), m_prolog.end(), '\n');
    m_pieceStart = prologEnd;  // both in m_buf, whose first byte is the file's m_base
    std::size_t i = prologEnd;
    int depth = 1;
    State state = State::Text;
    char quote = 0;
    for (;;) {
      if (i >= m_buf.size() || (state == State::Text && i + 9 > m_buf.size() && !m_eof)) {
        auto got = more();
        if (!got) return got.status();
        if (!*got && i >= m_buf.size()) return parseRest(m_base + m_pieceStart);
        continue;
      }
      if (i - m_pieceStart > kMaxScanned) return parseRest(m_base + m_pieceStart);
      switch (state) {
        case State::Text: {
          const void* lt = std::memchr(m_buf.data() + i, '<', m_buf.size() - i);
          if (!lt) {
            i = m_buf.size();
            break;
          }
          i = static_cast<std::size_t>(static_cast<const char*>(lt) - m_buf.data());
          if (auto n = need(i, 9); !n) return n.status();
          if (startsWith(i, "</")) {
            state = State::EndTag;
            i += 2;
          } else if (startsWith(i, "<!--")) {
            state = State::Comment;
            i += 4;
          } else if (startsWith(i, "<![CDATA[")) {
            state = State::CData;
            i += 9;
          } else if (startsWith(i, "<?")) {
            state = State::Instruction;
            i += 2;
          } else if (startsWith(i, "<!")) {
            return parseRest(m_base + m_pieceStart);
          } else {
            state = State::StartTag;
            quote = 0;
            i += 1;
          }
          break;
        }
        case State::StartTag: {
          // Quoted attribute values may hold '>'.
          std::size_t j = i;
          for (; j < m_buf.size(); ++j) {
            const char c = m_buf[j];
            if (quote) {
              if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
              quote = c;
            } else if (c == '>') {
              break;
            }
          }
          if (j == m_buf.size()) {
            i = j;
            break;
          }
          state = State::Text;
          i = j + 1;
          if (m_buf[j - 1] != '/') {
            ++depth;
          } else if (depth == 1) {
            auto done = boundary(i);
            if (!done) return done.status();
            if (*done) return Status::ok();
            i -= m_dropped;
          }
          break;
        }
        case State::EndTag: {
          const void* gt = std::memchr(m_buf.data() + i, '>', m_buf.size() - i);
          if (!gt) {
            i = m_buf.size();
            break;
          }
          i = static_cast<std::size_t>(static_cast<const char*>(gt) - m_buf.data()) + 1;
          state = State::Text;
          if (--depth == 0) return parseRest(m_base + m_pieceStart);  // the root's end
          if (depth == 1) {
            auto done = boundary(i);
            if (!done) return done.status();
            if (*done) return Status::ok();
            i -= m_dropped;
          }
          break;
        }
        case State::Comment:
        case State::CData:
        case State::Instruction: {
          const std::string_view terminator = state == State::Comment ? "-->" : state == State::CData ? "]]>" : "?>";
          auto e = endOf(i, terminator);
          if (!e) return e.status();
          if (*e == std::string::npos) return parseRest(m_base + m_pieceStart);
          i = *e;
          state = State::Text;
          break;
        }
      }
    }
  }

  // A child of the root ends at `end` (in m_buf): a piece long enough is
  // parsed and dropped. True once the rest of the file was read otherwise
  // (a piece that does not parse goes on as the rest).
  Result<bool> boundary(std::size_t end) {
    m_dropped = 0;
    if (end - m_pieceStart < kPiece) return false;
    std::string doc;
    doc.reserve(m_prolog.size() + (end - m_pieceStart) + m_rootName.size() + 3);
    doc += m_prolog;
    doc.append(m_buf, m_pieceStart, end - m_pieceStart);
    doc += "</";
    doc += m_rootName;
    doc += '>';
    pugi::xml_document parsed;
    if (!parsed.load_buffer(doc.data(), doc.size(), pugi::parse_default & ~pugi::parse_eol, pugi::encoding_utf8)) {
      Status s = parseRest(m_base + m_pieceStart);
      if (!s) return s;
      return true;
    }
    const std::string_view body = std::string_view(doc).substr(m_prolog.size());
    if (Status s = takeRows(parsed, body); !s) return s;
    m_linesBefore += std::count(body.begin(), body.end(), '\n');
    // Dropped: what m_buf holds starts at the next piece.
    m_buf.erase(0, end);
    m_base += end;
    m_pieceStart = 0;
    m_dropped = end;
    return false;
  }

  // The line of `offset` in a document of the prolog followed by `body` (the
  // file from m_base + m_pieceStart, whose lines before are m_linesBefore).
  std::int64_t lineAt(std::ptrdiff_t offset, std::string_view body) const {
    if (offset < 0) return 0;
    const auto at = static_cast<std::size_t>(offset);
    if (at < m_prolog.size())
      return static_cast<std::int64_t>(std::count(m_prolog.begin(), m_prolog.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
    const std::size_t inBody = std::min(at - m_prolog.size(), body.size());
    return m_linesBefore + static_cast<std::int64_t>(std::count(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(inBody), '\n')) + 1;
  }

  // The rows of a parsed document; after a value that cannot be converted,
  // nothing more is converted (the parse goes on, for damage further on).
  Status takeRows(const pugi::xml_document& doc, std::string_view body) {
    if (!m_problem) return Status::ok();
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node rowNode : root.children()) {
      if (rowNode.type() != pugi::node_element || std::strchr(rowNode.name(), ':')) continue;
      Row row(m_fields.size());
      std::vector<bool> seen(m_fields.size());
      for (pugi::xml_node cell : rowNode.children()) {
        if (cell.type() != pugi::node_element) continue;
        auto it = m_byName.find(elementName(cell.name()));
        if (it == m_byName.end()) continue;
        const FieldSpec& f = m_fields[it->second];
        seen[it->second] = true;
        if (cell.attribute("xsi:nil").as_bool()) {
          row[it->second] = blankValue(f);
          continue;
        }
        auto v = parseValue(cell.text().get(), f);
        if (!v) {
          m_problem = malformed(m_path, lineAt(cell.offset_debug(), body), v.status().message());
          return Status::ok();
        }
        row[it->second] = std::move(*v);
      }
      for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (!seen[i]) row[i] = blankValue(m_fields[i]);
      if (Status st = m_rows.add(std::move(row)); !st) return st;
    }
    return Status::ok();
  }

  // The rest of the file from `start` (a place where a child of the root
  // ended, or 0 with no prolog) behind the prolog, parsed in a window that
  // grows until its parse reaches the end of the file or fails at the same
  // place twice; its rows are taken when the parse reaches the end.
  Status parseRest(std::uint64_t start) {
    if (start == 0) {
      m_prolog.clear();
      m_linesBefore = 0;
    }
    m_buf.clear();
    m_buf.shrink_to_fit();
    std::size_t window = 4 * kPiece;
    std::ptrdiff_t lastOffset = -1;
    pugi::xml_parse_status lastStatus = pugi::status_ok;
    std::string doc;
    for (;;) {
      if (::fseeko(m_file, static_cast<off_t>(start), SEEK_SET) != 0) return ioFailure(m_path, "read", errno);
      doc.assign(m_prolog);
      doc.resize(m_prolog.size() + window);
      const std::size_t n = std::fread(doc.data() + m_prolog.size(), 1, window, m_file);
      if (n < window && std::ferror(m_file)) return ioFailure(m_path, "read", errno);
      doc.resize(m_prolog.size() + n);
      const bool whole = n < window || std::fgetc(m_file) == EOF;
      pugi::xml_document parsed;
      auto result = parsed.load_buffer(doc.data(), doc.size(), pugi::parse_default & ~pugi::parse_eol,
                                       pugi::encoding_utf8);
      const std::string_view body = std::string_view(doc).substr(m_prolog.size());
      if (result) {
        if (whole) {
          if (Status s = takeRows(parsed, body); !s) return s;
          return Status::ok();
        }
      } else if (whole || (result.status == lastStatus && result.offset == lastOffset)) {
        return malformed(m_path, lineAt(result.offset, body), result.description());
      } else {
        lastStatus = result.status;
        lastOffset = result.offset;
      }
      window *= 2;
    }
  }

  const std::vector<FieldSpec>& m_fields;
  const std::string& m_path;
  RowBlocks m_rows;
  std::unordered_map<std::string, std::size_t> m_byName;
  std::FILE* m_file = nullptr;
  std::string m_buf;          // the file from m_base on, as far as it was read
  std::uint64_t m_base = 0;
  bool m_eof = false;
  std::string m_prolog;
  std::string m_rootName;
  std::size_t m_pieceStart = 0;   // in m_buf
  std::size_t m_dropped = 0;      // by the last boundary(), from m_buf's front
  std::int64_t m_linesBefore = 0; // the file's line ends before the piece
  Status m_problem;               // the first value that could not be converted
};

}  // namespace

Status readXml(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take) {
  XmlRowReader reader(fields, path, take);
  return reader.read();
}

Result<std::vector<Row>> readXml(const std::vector<FieldSpec>& fields, const std::string& path) {
  return allRows([&](const TakeRows& take) { return readXml(fields, path, take); });
}

}  // namespace tabula::transfer
