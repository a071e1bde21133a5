#pragma once
// Copy rows to files of other formats and append rows from them.
//
// Every writer writes to a temporary file beside the target and moves it into
// place only when the whole file is written, so a failed copy never leaves a
// half-written file under the target's name (an existing target is kept).
// Every reader converts the file in blocks of rows that the sink appends as
// they come, and the sink makes them appear only when the whole file was
// read (RowSink), so a malformed file appends nothing.
// Failures are Status values whose message names the file and, for malformed
// input, the line (or sheet row) and the problem.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tabula/transfer/rows.h"

namespace tabula::transfer {

enum class FileType {
  Xls,     // Excel 5.0 workbook; Excel 97 when the rows do not fit
  Txt,     // fixed width (system data format)
  Csv,     // RFC 4180, UTF-8 with byte-order mark
  Xml,     // one element per row
  XmlXsd,  // the same with its schema inline
  Dbf,     // native table
  DbfCdx,  // native table with its structural index
  Xlsx,    // Office Open XML workbook
  Json,    // an array of objects
  Jsonl,   // one object a line
};

// "xls", "txt", "csv", "xml", "xml+xsd", "dbf", "dbf+cdx", "xlsx", "json",
// "jsonl" (any case).
std::optional<FileType> fileTypeFromName(std::string_view name);
// The extension files of the type get: "xls", "txt", "csv", "xml", "dbf",
// "xlsx", "json" or "jsonl".
std::string extensionOf(FileType type);

struct CopyReport {
  std::int64_t rows = 0;
  // Memo and binary fields left out because the format cannot hold them
  // (fixed-width text); their names, in field order.
  std::vector<std::string> skippedFields;
  // Fields whose names the target cannot hold as they are (native tables:
  // longer than 10 characters, or a name an earlier field has), in field
  // order: the 1-based position, the name and the name written.
  struct RenamedField {
    int position = 0;
    std::string from, to;
  };
  std::vector<RenamedField> renamedFields;
  // Native tables: characters the table's code page cannot hold, written as
  // "?" when the copy was told to replace them.
  std::uint64_t replacedCharacters = 0;
  // For Xls: the workbook format that was written (5 or 8).
  int biffVersion = 0;
  int sheets = 0;
  // For Xlsx: the cells whose text was cut to the 32,767 characters a cell
  // holds.
  std::int64_t cutCells = 0;
};

struct AppendReport {
  std::int64_t rows = 0;
};

// Writes every row `source` presents (after rewinding it) to `path`.
// Xls, Txt, Csv, Xml, XmlXsd, Xlsx, Json and Jsonl; the native table types
// are written by the table engine.
Result<CopyReport> copyTo(RowSource& source, const std::string& path, FileType type);

// Reads `path` and appends its rows to `sink`, converting each value to the
// sink's field type. Txt, Csv, Xls, Xml (what copyTo writes as Xml/XmlXsd),
// Xlsx (the sheet named `sheet`, or the first), Json and Jsonl.
Result<AppendReport> appendFrom(RowSink& sink, const std::string& path, FileType type,
                                const std::string& sheet = {});

// The individual formats.
Result<CopyReport> writeCsv(RowSource& source, const std::string& path);
Result<CopyReport> writeSdf(RowSource& source, const std::string& path);
Result<CopyReport> writeXml(RowSource& source, const std::string& path, bool withSchema);
Result<CopyReport> writeXls(RowSource& source, const std::string& path);
Result<CopyReport> writeXlsx(RowSource& source, const std::string& path);
Result<CopyReport> writeJson(RowSource& source, const std::string& path, bool lines);

// The readers convert as they read and hand the rows to `take` in blocks
// (memory stays bounded whatever the file's size); a failure, theirs or
// take's, stops the reading. The forms without `take` return every row.
using TakeRows = std::function<Status(std::vector<Row>& block)>;
Status readCsv(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take);
Status readSdf(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take);
Status readXml(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take);
Status readXls(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take);
// The XML, Xlsx and JSON readers read on to the end after take refused a
// block, so that damage further on is still what they report.
Status readXlsx(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take,
                const std::string& sheet = {});
Status readJson(const std::vector<FieldSpec>& fields, const std::string& path, bool lines,
                const TakeRows& take);
// Reads `path` of `type` (every type but the native tables) into `take`;
// Xlsx: the sheet named `sheet`, or the first.
Status readRows(const std::vector<FieldSpec>& fields, const std::string& path, FileType type,
                const TakeRows& take, const std::string& sheet = {});

Result<std::vector<Row>> readCsv(const std::vector<FieldSpec>& fields, const std::string& path);
Result<std::vector<Row>> readSdf(const std::vector<FieldSpec>& fields, const std::string& path);
Result<std::vector<Row>> readXml(const std::vector<FieldSpec>& fields, const std::string& path);
Result<std::vector<Row>> readXls(const std::vector<FieldSpec>& fields, const std::string& path);
// The sheet named `sheet` (case ignored), or the first when it is empty.
Result<std::vector<Row>> readXlsx(const std::vector<FieldSpec>& fields, const std::string& path,
                                  const std::string& sheet = {});
Result<std::vector<Row>> readJson(const std::vector<FieldSpec>& fields, const std::string& path,
                                  bool lines);

}  // namespace tabula::transfer
