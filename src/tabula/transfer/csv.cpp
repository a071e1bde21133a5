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

namespace {

enum class Parsed { Record, Blank, More, Failed };

// One record of the CSV text `s` from `pos`. More: the text ends inside it
// and the file has more (`atEnd` false), so the caller reads on and tries
// the record again from where it began.
class CsvRecords {
 public:
  CsvRecords(const std::vector<FieldSpec>& fields, const std::string& path) : m_fields(fields), m_path(path) {}

  Parsed next(std::string_view s, bool atEnd, std::size_t& pos, std::int64_t& line, bool header, Row& row,
              Status& failure) {
    const std::int64_t recordLine = line;
    auto shortOf = [&](std::size_t need) { return !atEnd && pos + need > s.size(); };
    // A blank line holds no record.
    if (s[pos] == '\n' || s[pos] == '\r') {
      if (s[pos] == '\r' && shortOf(2)) return Parsed::More;
      if (s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') ++pos;
      ++pos;
      ++line;
      return Parsed::Blank;
    }
    row.clear();
    std::size_t column = 0;
    for (;;) {
      m_field.clear();
      bool quoted = false;
      if (s[pos] == '"') {
        quoted = true;
        std::int64_t openLine = line;
        ++pos;
        for (;;) {
          if (pos >= s.size()) {
            if (!atEnd) return Parsed::More;
            failure = malformed(m_path, openLine, "a quoted field is not closed");
            return Parsed::Failed;
          }
          char c = s[pos++];
          if (c == '"') {
            if (shortOf(1)) return Parsed::More;
            if (pos < s.size() && s[pos] == '"') {
              m_field += '"';
              ++pos;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          m_field += c;
        }
        if (pos < s.size() && s[pos] != ',' && s[pos] != '\r' && s[pos] != '\n') {
          failure = malformed(m_path, line, fmt::format("text after the closing quote of field {}", column + 1));
          return Parsed::Failed;
        }
      } else {
        std::size_t end = s.find_first_of(",\r\n", pos);
        if (end == std::string_view::npos) {
          if (!atEnd) return Parsed::More;
          end = s.size();
        }
        m_field.assign(s.substr(pos, end - pos));
        pos = end;
      }
      if (!header && column < m_fields.size()) {
        const FieldSpec& f = m_fields[column];
        if (!quoted && m_field.empty()) {
          row.push_back(blankValue(f));
        } else {
          auto v = parseValue(m_field, f);
          if (!v) {
            failure = malformed(m_path, recordLine, v.status().message());
            return Parsed::Failed;
          }
          row.push_back(std::move(*v));
        }
      }
      ++column;
      if (pos >= s.size()) return Parsed::Record;  // the file's end (atEnd: else More came above)
      if (s[pos] == ',') {
        ++pos;
        if (pos >= s.size()) {
          if (!atEnd) return Parsed::More;
          // A last empty field at the end of the file.
          if (!header && column < m_fields.size()) row.push_back(blankValue(m_fields[column]));
          ++column;
          return Parsed::Record;
        }
        continue;
      }
      if (s[pos] == '\r' && shortOf(2)) return Parsed::More;
      if (s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') ++pos;
      ++pos;
      ++line;
      return Parsed::Record;
    }
  }

 private:
  const std::vector<FieldSpec>& m_fields;
  const std::string& m_path;
  std::string m_field;
};

}  // namespace

Status readCsv(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take) {
  ChunkedFile file(path);
  if (Status s = file.open(); !s) return s;
  if (auto r = file.fill(0); !r) return r.status();
  std::size_t pos = 0;
  if (file.data().substr(0, kBom.size()) == kBom) pos = kBom.size();
  CsvRecords records(fields, path);
  RowBlocks blocks(take);
  std::int64_t line = 1;
  bool header = true;
  Row row;
  for (;;) {
    std::string_view s = file.data();
    if (pos >= s.size()) {
      if (file.atEnd()) break;
      auto r = file.fill(pos);
      if (!r) return r.status();
      pos = 0;
      continue;
    }
    const std::size_t start = pos;
    const std::int64_t startLine = line;
    Status failure;
    switch (records.next(s, file.atEnd(), pos, line, header, row, failure)) {
      case Parsed::Failed:
        return failure;
      case Parsed::More: {
        // The record goes on past what was read: read on, and again from its start.
        pos = 0;
        line = startLine;
        if (auto r = file.fill(start); !r) return r.status();
        continue;
      }
      case Parsed::Blank:
        continue;
      case Parsed::Record:
        break;
    }
    if (header) {
      header = false;
      continue;
    }
    while (row.size() < fields.size()) row.push_back(blankValue(fields[row.size()]));
    if (Status st = blocks.add(std::move(row)); !st) return st;
    row = Row();
    row.reserve(fields.size());
  }
  return blocks.flush();
}

Result<std::vector<Row>> readCsv(const std::vector<FieldSpec>& fields, const std::string& path) {
  return allRows([&](const TakeRows& take) { return readCsv(fields, path, take); });
}

}  // namespace tabula::transfer
