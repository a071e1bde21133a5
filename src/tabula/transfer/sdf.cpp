// Fixed-width text (system data format): one CRLF-terminated line per row,
// every field at its full width, no separators and no header. Text is
// left-aligned and padded with blanks (widths count characters, not bytes),
// numbers right-aligned, dates yyyymmdd, datetimes yyyymmddhhmmss, logicals
// T/F, a null all blanks, line breaks inside a text as blanks. Memo, general
// and blob fields have no width and are left out; the report names them. The
// reader takes the same layout.

#include <fmt/format.h>

#include "tabula/transfer/codec.h"
#include "tabula/transfer/output_file.h"
#include "tabula/transfer/transfer.h"

namespace tabula::transfer {

using namespace detail;

namespace {

// Width of a field in the fixed-width layout; 0 for fields left out.
std::size_t sdfWidth(const FieldSpec& f) {
  switch (f.type) {
    case 'M': case 'G': case 'W': return 0;
    case 'D': return 8;
    case 'T': return 14;
    case 'L': return 1;
    case 'I': return 11;
    case 'Y': return 20;
    case 'B': return 20;
    case 'Q': return 2 * static_cast<std::size_t>(f.width);
    default: return static_cast<std::size_t>(std::max(1, f.width));
  }
}

void pad(std::string& out, std::size_t n) { out.append(n, ' '); }

void appendField(std::string& out, const Value& v, const FieldSpec& f, std::size_t width,
                 std::string& cell) {
  if (v.isNull()) {
    pad(out, width);
    return;
  }
  cell.clear();
  switch (v.type()) {
    case ValueType::Numeric: {
      appendNumber(cell, v.num(), f);
      if (cell.size() > width) {
        // Shorter forms of a double first; a number that no form fits
        // shows as asterisks, as the table's own display does.
        cell = fmt::format("{:.{}g}", v.num(), width > 7 ? static_cast<int>(width) - 7 : 1);
        if (cell.size() > width) cell.assign(width, '*');
      }
      pad(out, width - cell.size());
      out.append(cell);
      return;
    }
    case ValueType::Date: appendDate(cell, v.dateValue(), true); break;
    case ValueType::DateTime: appendDateTime(cell, v.dateTimeValue(), false, true); break;
    default:
      appendText(cell, v, f, false, false);
      // A line break would end the row early: fixed width has no room for one.
      for (char& c : cell)
        if (c == '\r' || c == '\n') c = ' ';
      break;
  }
  std::size_t bytes = utf8Prefix(cell, width);
  std::size_t chars = utf8Length(std::string_view(cell).substr(0, bytes));
  out.append(cell, 0, bytes);
  pad(out, width - chars);
}

}  // namespace

Result<CopyReport> writeSdf(RowSource& source, const std::string& path) {
  const auto& fields = source.fields();
  std::vector<std::size_t> widths;
  CopyReport report;
  for (const auto& f : fields) {
    widths.push_back(sdfWidth(f));
    if (!widths.back()) report.skippedFields.push_back(f.name);
  }
  auto file = OutputFile::create(path);
  if (!file) return file.status();
  OutputFile& out = **file;
  std::string& buf = out.buffer();
  std::string cell;
  Status written = writeEachRow(source, out, report.rows, [&](const Row& row) {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (widths[i]) appendField(buf, row[i], fields[i], widths[i], cell);
    buf += "\r\n";
  });
  if (!written) return written;
  if (Status s = out.commit(); !s) return s;
  return report;
}

Status readSdf(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take) {
  ChunkedFile file(path);
  if (Status s = file.open(); !s) return s;
  std::vector<std::size_t> widths;
  for (const auto& f : fields) widths.push_back(sdfWidth(f));

  RowBlocks blocks(take);
  std::int64_t line = 0;
  std::size_t pos = 0;
  for (;;) {
    std::string_view s = file.data();
    std::size_t end = pos < s.size() ? s.find('\n', pos) : std::string_view::npos;
    if (end == std::string_view::npos && !file.atEnd()) {
      // The line goes on past what was read.
      auto r = file.fill(pos);
      if (!r) return r.status();
      pos = 0;
      continue;
    }
    if (pos >= s.size()) break;
    if (end == std::string_view::npos) end = s.size();
    std::string_view text = s.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text == "\x1A" || (text.empty() && pos >= s.size() && file.atEnd())) continue;  // end-of-file mark
    Row row;
    row.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!widths[i]) {
        row.push_back(blankValue(fields[i]));
        continue;
      }
      std::size_t n = utf8Prefix(text, widths[i]);
      std::string_view cell = text.substr(0, n);
      text.remove_prefix(n);
      if (trimRight(cell).empty()) {
        row.push_back(blankValue(fields[i]));
        continue;
      }
      auto v = parseValue(fields[i].type == 'V' ? trimRight(cell) : cell, fields[i]);
      if (!v) return malformed(path, line, v.status().message());
      row.push_back(std::move(*v));
    }
    if (Status st = blocks.add(std::move(row)); !st) return st;
  }
  return blocks.flush();
}

Result<std::vector<Row>> readSdf(const std::vector<FieldSpec>& fields, const std::string& path) {
  return allRows([&](const TakeRows& take) { return readSdf(fields, path, take); });
}

}  // namespace tabula::transfer
