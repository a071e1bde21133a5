#include "tabula/transfer/transfer.h"

#include "tabula/transfer/codec.h"

namespace tabula::transfer {

std::optional<FileType> fileTypeFromName(std::string_view name) {
  std::string n = detail::upper(name);
  if (n == "XLS") return FileType::Xls;
  if (n == "TXT") return FileType::Txt;
  if (n == "CSV") return FileType::Csv;
  if (n == "XML") return FileType::Xml;
  if (n == "XML+XSD") return FileType::XmlXsd;
  if (n == "DBF") return FileType::Dbf;
  if (n == "DBF+CDX") return FileType::DbfCdx;
  if (n == "XLSX") return FileType::Xlsx;
  if (n == "JSON") return FileType::Json;
  if (n == "JSONL") return FileType::Jsonl;
  return std::nullopt;
}

std::string extensionOf(FileType type) {
  switch (type) {
    case FileType::Xls: return "xls";
    case FileType::Txt: return "txt";
    case FileType::Csv: return "csv";
    case FileType::Xml:
    case FileType::XmlXsd: return "xml";
    case FileType::Dbf:
    case FileType::DbfCdx: return "dbf";
    case FileType::Xlsx: return "xlsx";
    case FileType::Json: return "json";
    case FileType::Jsonl: return "jsonl";
  }
  return "";
}

Result<CopyReport> copyTo(RowSource& source, const std::string& path, FileType type) {
  switch (type) {
    case FileType::Xls: return writeXls(source, path);
    case FileType::Txt: return writeSdf(source, path);
    case FileType::Csv: return writeCsv(source, path);
    case FileType::Xml: return writeXml(source, path, false);
    case FileType::XmlXsd: return writeXml(source, path, true);
    case FileType::Xlsx: return writeXlsx(source, path);
    case FileType::Json: return writeJson(source, path, false);
    case FileType::Jsonl: return writeJson(source, path, true);
    default: break;
  }
  return Status::error(ErrorCode::Unsupported,
                       "File " + path + " could not be written: native tables are copied by "
                       "the table engine.");
}

Result<AppendReport> appendFrom(RowSink& sink, const std::string& path, FileType type,
                                const std::string& sheet) {
  Result<std::vector<Row>> rows = Status::error(ErrorCode::Unsupported, "");
  switch (type) {
    case FileType::Xls: rows = readXls(sink.fields(), path); break;
    case FileType::Txt: rows = readSdf(sink.fields(), path); break;
    case FileType::Csv: rows = readCsv(sink.fields(), path); break;
    case FileType::Xml:
    case FileType::XmlXsd: rows = readXml(sink.fields(), path); break;
    case FileType::Xlsx: rows = readXlsx(sink.fields(), path, sheet); break;
    case FileType::Json: rows = readJson(sink.fields(), path, false); break;
    case FileType::Jsonl: rows = readJson(sink.fields(), path, true); break;
    default:
      return Status::error(ErrorCode::Unsupported,
                           "File " + path + " could not be read: native tables are appended by "
                           "the table engine.");
  }
  if (!rows) return rows.status();
  AppendReport report;
  report.rows = static_cast<std::int64_t>(rows->size());
  if (Status s = sink.appendRows(std::move(*rows)); !s) return s;
  return report;
}

}  // namespace tabula::transfer
