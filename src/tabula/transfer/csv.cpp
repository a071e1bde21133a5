// Comma-separated values (RFC 4180): UTF-8 with a byte-order mark, CRLF line
// ends, the field names on the first line. A field is quoted when it holds a
// comma, a quote, CR or LF, or begins or ends with a blank; quotes inside are
// doubled. A null is an empty field; an empty text (or empty date) is "" so
// that the reader can tell the two apart.

#include <fmt/format.h>

#include "tabula/transfer/codec.h"
#include "tabula/transfer/output_file.h"
#include "tabula/transfer/transfer.h"

namespace tabula::transfer {

using namespace detail;

namespace {

// Written first by writeCsv and skipped by readCsv; left in place, it would hide an opening quote
// of the first header name.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Callers leave nulls out, so an empty text here comes out as a pair of quotes. The text a"b
// becomes "a""b".
void appendQuoted(std::string& out, std::string_view field) {
  bool quote = field.empty() || field.front() == ' ' || field.back() == ' ';
  for (std::size_t i = 0; i < field.size() && !quote; ++i) {
    char c = field[i];
    quote = c == ',' || c == '"' || c == '\r' || c == '\n';
  }
  if (!quote) {
    out.append(field);
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

Result<CopyReport> writeCsv(RowSource& source, const std::string& path) {
  const auto& fields = source.fields();
  auto file = OutputFile::create(path);
  if (!file) return file.status();
  OutputFile& out = **file;
  // This is the output file's own buffer, so text appended to it needs no further copy here; cell
  // only holds a value until it is known whether it needs quotes.
  std::string& buf = out.buffer();
  buf.append(kBom);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) buf += ',';
    appendQuoted(buf, fields[i].name);
  }
  buf += "\r\n";

  CopyReport report;
  std::string cell;
  Status written = writeEachRow(source, out, report.rows, [&](const Row& row) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) buf += ',';
      const Value& v = row[i];
      // The comma before it is already written, so a null still holds its column.
      if (v.isNull()) continue;
      cell.clear();
      appendText(cell, v, fields[i], false, false);
      if (v.type() == ValueType::Numeric || v.type() == ValueType::Logical)
        buf.append(cell);  // never needs quotes
      else
        appendQuoted(buf, cell);
    }
    buf += "\r\n";
  });
  // A failure in the rows returns before commit is reached.
  if (!written) return written;
  if (Status s = out.commit(); !s) return s;
  return report;
}

// Scans the text once. Columns match the fields by position: the header is read past and its names
// are not compared. Surplus columns are scanned but dropped, and missing ones are filled with
// blankValue. The first bad value ends the read, and no rows are returned.
Result<std::vector<Row>> readCsv(const std::vector<FieldSpec>& fields, const std::string& path) {
  auto data = readWholeFile(path);
  if (!data) return data.status();
  std::string_view s = *data;
  if (s.substr(0, kBom.size()) == kBom) s.remove_prefix(kBom.size());

  std::vector<Row> rows;
  std::size_t pos = 0;
  std::int64_t line = 1;
  bool header = true;
  std::string field;
  Row row;
  while (pos < s.size()) {
    // A quoted field can span lines, so an error in a value names the line on which its record
    // began.
    std::int64_t recordLine = line;
    // A blank line holds no record.
    if (s[pos] == '\n' || s[pos] == '\r') {
      if (s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') ++pos;
      ++pos;
      ++line;
      continue;
    }
    row.clear();
    std::size_t column = 0;
    bool endOfRecord = false;
    while (!endOfRecord) {
      field.clear();
      bool quoted = false;
      // After a comma at the very end of the file pos equals the size, and one more empty field is
      // read.
      if (pos < s.size() && s[pos] == '"') {
        quoted = true;
        std::int64_t openLine = line;
        ++pos;
        for (;;) {
          if (pos >= s.size())
            return malformed(path, openLine, "a quoted field is not closed");
          char c = s[pos++];
          if (c == '"') {
            // Two quotes in a row stand for one; a single quote closes the field.
            if (pos < s.size() && s[pos] == '"') {
              field += '"';
              ++pos;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (pos < s.size() && s[pos] != ',' && s[pos] != '\r' && s[pos] != '\n')
          return malformed(path, line,
                           fmt::format("text after the closing quote of field {}", column + 1));
      } else {
        std::size_t end = s.find_first_of(",\r\n", pos);
        if (end == std::string_view::npos) end = s.size();
        field.assign(s.substr(pos, end - pos));
        pos = end;
      }
      if (!header && column < fields.size()) {
        const FieldSpec& f = fields[column];
        // An unquoted empty field becomes null where the field is nullable; a quoted one goes
        // through parseValue, which keeps it as empty text for C, V and M.
        if (!quoted && field.empty()) {
          row.push_back(blankValue(f));
        } else {
          auto v = parseValue(field, f);
          if (!v) return malformed(path, recordLine, v.status().message());
          row.push_back(std::move(*v));
        }
      }
      ++column;
      if (pos >= s.size()) {
        endOfRecord = true;
      } else if (s[pos] == ',') {
        ++pos;
      } else {
        // CR LF, CR alone and LF alone each end one record; without this step the LF of a pair
        // would count as a further blank line and put the line numbers out.
        if (s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') ++pos;
        ++pos;
        ++line;
        endOfRecord = true;
      }
    }
    if (header) {
      header = false;
      continue;
    }
    while (row.size() < fields.size()) row.push_back(blankValue(fields[row.size()]));
    rows.push_back(std::move(row));
    // The old row was moved from and its content is unspecified, so the next record starts with a
    // fresh one.
    row = Row();
    row.reserve(fields.size());
  }
  return rows;
}

}  // namespace tabula::transfer
