// XML: a root element <rows> holding one <row> per row and in it one element
// per field, named after the field in lower case. Nulls are marked with
// xsi:nil="true"; an empty element is an empty text or an empty date. Values
// as in CSV, but datetimes yyyy-mm-ddThh:mm:ss and logicals true/false (the
// schema's own forms). With a schema, an inline XSD is the root's first child
// and gives each field's type, width and nullability.

#include <algorithm>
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

constexpr const char* kRoot = "rows";
constexpr const char* kRow = "row";

// A field name as an XML element name: lower case, characters outside
// letters, digits and '_' replaced by '_', a leading digit prefixed.
std::string elementName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80)
      out += static_cast<char>(c);
    else
      out += '_';
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
  return out;
}

// Escapes text for element content. Characters XML 1.0 cannot hold (controls
// other than tab, LF and CR) become U+FFFD; CR is written as a reference so
// that parsers do not fold CRLF into LF.
void appendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '<': out += "&lt;"; break;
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
  for (const auto& f : fields) names.push_back(elementName(f.name));

  auto file = OutputFile::create(path);
  if (!file) return file.status();
  OutputFile& out = **file;
  std::string& buf = out.buffer();
  buf += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  fmt::format_to(std::back_inserter(buf),
                 "<{} xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n", kRoot);
  if (withSchema) {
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
      if (v.isNull()) {
        buf += " xsi:nil=\"true\"/>\r\n";
        continue;
      }
      buf += '>';
      cell.clear();
      appendText(cell, v, fields[i], true, true);
      appendEscaped(buf, cell);
      buf += "</";
      buf += names[i];
      buf += ">\r\n";
    }
    buf += "\t</row>\r\n";
  });
  if (!written) return written;
  fmt::format_to(std::back_inserter(buf), "</{}>\r\n", kRoot);
  if (Status s = out.commit(); !s) return s;
  return report;
}

Status readXml(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take) {
  auto data = readWholeFile(path);
  if (!data) return data.status();
  auto lineAt = [&](std::ptrdiff_t offset) {
    if (offset < 0) return std::int64_t{0};
    auto end = data->begin() + std::min<std::ptrdiff_t>(offset, std::ssize(*data));
    return static_cast<std::int64_t>(std::count(data->begin(), end, '\n')) + 1;
  };
  pugi::xml_document doc;
  auto parsed = doc.load_buffer(data->data(), data->size(),
                                pugi::parse_default & ~pugi::parse_eol, pugi::encoding_utf8);
  if (!parsed) return malformed(path, lineAt(parsed.offset), parsed.description());
  pugi::xml_node root = doc.document_element();

  std::unordered_map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < fields.size(); ++i) byName.emplace(elementName(fields[i].name), i);

  RowBlocks rows(take);
  for (pugi::xml_node rowNode : root.children()) {
    if (rowNode.type() != pugi::node_element || std::strchr(rowNode.name(), ':')) continue;
    Row row(fields.size());
    std::vector<bool> seen(fields.size());
    for (pugi::xml_node cell : rowNode.children()) {
      if (cell.type() != pugi::node_element) continue;
      auto it = byName.find(elementName(cell.name()));
      if (it == byName.end()) continue;
      const FieldSpec& f = fields[it->second];
      seen[it->second] = true;
      if (cell.attribute("xsi:nil").as_bool()) {
        row[it->second] = blankValue(f);
        continue;
      }
      auto v = parseValue(cell.text().get(), f);
      if (!v) return malformed(path, lineAt(cell.offset_debug()), v.status().message());
      row[it->second] = std::move(*v);
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i]) row[i] = blankValue(fields[i]);
    if (Status st = rows.add(std::move(row)); !st) return st;
  }
  return rows.flush();
}

Result<std::vector<Row>> readXml(const std::vector<FieldSpec>& fields, const std::string& path) {
  return allRows([&](const TakeRows& take) { return readXml(fields, path, take); });
}

}  // namespace tabula::transfer
