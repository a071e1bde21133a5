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

Status readRows(const std::vector<FieldSpec>& fields, const std::string& path, FileType type,
                const TakeRows& take, const std::string& sheet) {
  switch (type) {
    case FileType::Xls: return readXls(fields, path, take);
    case FileType::Txt: return readSdf(fields, path, take);
    case FileType::Csv: return readCsv(fields, path, take);
    case FileType::Xml:
    case FileType::XmlXsd: return readXml(fields, path, take);
    case FileType::Xlsx: return readXlsx(fields, path, take, sheet);
    case FileType::Json: return readJson(fields, path, false, take);
    case FileType::Jsonl: return readJson(fields, path, true, take);
    default:
      return Status::error(ErrorCode::Unsupported,
                           "File " + path + " could not be read: native tables are appended by "
                           "the table engine.");
  }
}

Result<AppendReport> appendFrom(RowSink& sink, const std::string& path, FileType type,
                                const std::string& sheet) {
  if (type == FileType::Dbf || type == FileType::DbfCdx) return readRows(sink.fields(), path, type, {});
  if (Status s = sink.beginAppend(); !s) return s;
  AppendReport report;
  TakeRows take = [&](std::vector<Row>& block) {
    report.rows += static_cast<std::int64_t>(block.size());
    return sink.appendBlock(block);
  };
  Status s = readRows(sink.fields(), path, type, take, sheet);
  if (s) s = sink.finishAppend();
  if (!s) {
    sink.abandonAppend();
    return s;
  }
  return report;
}

}  // namespace tabula::transfer
