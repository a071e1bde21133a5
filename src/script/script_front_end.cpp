// The parts of ScriptFrontEnd that every front end shares: @COPY TO through
// the transfer writers and the table engine, @REPORT through the report engine,
// and @EXECUTE through the system.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

#include "script/script_interpreter.h"
#include "script/script_report.h"
#include "script/script_rows.h"
#include "tabula/os/os.h"
#include "tabula/table/table.h"
#include "tabula/transfer/transfer.h"

namespace script {

namespace {

tabula::Status copyToTable(ScriptResultSet& result, const std::string& file) {
  ResultSetRows rows(result);
  tabula::table::FieldList fields;
  for (const tabula::transfer::FieldSpec& f : nativeFieldSpecs(result)) {
    fields.push_back(tabula::table::makeField(f.name,
                                              static_cast<tabula::table::FieldType>(f.type),
                                              f.width, f.decimals, f.nullable));
  }
  tabula::table::CreateOptions options;
  options.replace = true;
  auto created = tabula::table::Table::create(file, fields, options);
  if (!created) return created.status();
  std::unique_ptr<tabula::table::Table> table = std::move(created).value();
  tabula::transfer::Row row;
  (void)rows.rewind();
  for (;;) {
    auto more = rows.next(row);
    if (!more) return more.status();
    if (!more.value()) break;
    auto appended = table->appendRow(row);
    if (!appended) return appended.status();
  }
  return table->close();
}

}  // namespace

tabula::Status ScriptFrontEnd::copyTo(ScriptResultSet& result, const std::string& type,
                                      const std::string& file) {
  if (type == "DBF") return copyToTable(result, file);
  const auto fileType = tabula::transfer::fileTypeFromName(lowerAscii(type));
  if (!fileType) {
    return tabula::Status::error(tabula::ErrorCode::Unsupported, "Unknown file type " + type);
  }
  ResultSetRows rows(result);
  auto copied = tabula::transfer::copyTo(rows, file, *fileType);
  return copied.status();
}

tabula::Status ScriptFrontEnd::runReport(ScriptResultSet& result, const std::string& file, bool preview,
                                         bool prompt) {
  return runScriptReport(result, file, preview, prompt);
}

void ScriptFrontEnd::execute(const std::string& program, const std::string& parameters,
                             const std::string& directory) {
  if (parameters.empty()) {
    // A document or a program alone: the desktop's handler opens it.
    if (QProcess::startDetached(QString::fromStdString(program), {},
                                QString::fromStdString(directory))) {
      return;
    }
    (void)tabula::os::openWithDefaultHandler(program);
    return;
  }
  // Blanks part the arguments; double quotes keep one with blanks together.
  const QStringList args = QProcess::splitCommand(QString::fromStdString(parameters));
  (void)QProcess::startDetached(QString::fromStdString(program), args,
                                QString::fromStdString(directory));
}

}  // namespace script
