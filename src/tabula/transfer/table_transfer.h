#pragma once
// Copy and append for native tables and cursors of the table engine.
//
// A copy writes the rows the table presents: its controlling order, its
// filter and the deleted setting apply, and rows hidden by them are neither
// written nor counted. An append converts every value of the file to the
// table's field types before the first row is added, so a malformed file
// adds nothing.
// The table's record pointer is moved by a copy (it ends past the last row).

#include <functional>
#include <string>

#include "tabula/table/table.h"
#include "tabula/transfer/transfer.h"

namespace tabula::transfer {

// A table as a source of rows (visible rows, in order) and as a sink.
class TableRows final : public RowSource, public RowSink {
 public:
  explicit TableRows(table::Table& table);
  const std::vector<FieldSpec>& fields() const override { return m_fields; }
  Status rewind() override;
  Result<bool> next(Row& row) override;
  // Appends the rows; should the table refuse one (a full disk, a text its
  // code page cannot hold), the rows appended before it are taken back (the
  // table is cut back to its old row count) and the failure is returned. A
  // table file open shared cannot be cut (other users' rows may follow):
  // there they are flagged as deleted instead.
  Status appendRows(std::vector<Row>&& rows) override;
  // In blocks: the rows are written as they come past the table's end and
  // its header's count moves only when finishAppend() commits them
  // (Table::beginStagedAppend()), so that a failure or a killed process
  // leaves the table as it was. A shared table appends each row as usual and
  // flags the rows it added as deleted when the append fails.
  Status beginAppend() override;
  Status appendBlock(std::vector<Row>& block) override;
  Status finishAppend() override;
  void abandonAppend() override;

 private:
  // The text of a row's value that the table's code page cannot hold, as a
  // failure naming the row (counted from the append's first) and the field.
  Status codePageProblem(const Row& row, std::int64_t number) const;
  table::RecordNumber m_mark = 0;
  std::vector<table::RecordNumber> m_added;  // a shared table's rows, for taking back
  std::int64_t m_appended = 0;
  bool m_appending = false;

  table::Table& m_table;
  std::vector<FieldSpec> m_fields;
  std::uint64_t m_count = 0;
  std::uint64_t m_position = 0;
  bool m_hasMemo = false;
  std::string m_record;
};

FieldSpec fieldSpecOf(const table::Field& field);

// How a native table is written: its code page (0: defaultCopyCodePage())
// and what happens to characters that code page cannot hold.
struct DbfOptions {
  int codePage = 0;
  bool replaceUnstorable = false;  // "?" in their place, counted in the report
};

// The code page a copy of `table` to a native table gets unless told: the
// table's own; for text held in UTF-8 (a result cursor), 1252.
int defaultCopyCodePage(const table::Table& table);

// Every type; Dbf as a new native table with the same fields and memo file,
// DbfCdx with a structural index of the same tags as well (both written
// beside the target under a temporary name and moved into place). A code
// page no table can be written in is refused before anything is written.
Result<CopyReport> copyTable(table::Table& table, const std::string& path, FileType type,
                             const DbfOptions& dbf = {});

// Builds on the table at `path` (opened exclusively) the same tags as
// `source`'s structural index.
Status copyTags(const table::Table& source, const std::string& path);

// Writes `rows` as a new native table at `path` with `fields` in code page
// `codePage`, with the tags of `tagsFrom`'s structural index when it is
// given: under a scratch name beside it, then moved into place with its memo
// and index through one commit (the memo or index of an older table of that
// name removed in the same commit). Nothing changes at `path` on a failure.
// Texts the code page cannot hold fail the write ("row n, field F: ...")
// unless `text` asks for replacements.
Status writeTable(const table::FieldList& fields, const std::vector<Row>& rows, int codePage,
                  const std::string& path, const table::Table* tagsFrom,
                  table::UnstorableText* text = nullptr);

// Refuses a code page that tables cannot be written in ("Code page n is not
// one a table can be written in.").
Status checkTableCodePage(int codePage);

// Txt, Csv, Xls, Xml and Dbf (fields matched by name, converted by type).
// `filter` (may be empty) keeps the rows of each block it wants (APPEND
// FROM ... FOR) before they are appended.
using RowFilter = std::function<Status(std::vector<Row>& block)>;
// Xlsx: the sheet named `sheet`, or the first.
Result<AppendReport> appendToTable(table::Table& table, const std::string& path, FileType type,
                                   const RowFilter& filter = {}, const std::string& sheet = {});
// The same with the failures as the readers and the table word them (no
// file name put before a row's problem).
Result<AppendReport> appendRowsFrom(table::Table& table, const std::string& path, FileType type,
                                    const RowFilter& filter = {}, const std::string& sheet = {});

// Rows of the native table at `path` for the fields given: source fields are
// matched to `fields` by name (case-insensitive); fields without a match
// get blanks. Every value is converted to its target's type.
Result<std::vector<Row>> readDbf(const std::vector<FieldSpec>& fields, const std::string& path);
Status readDbf(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take);

}  // namespace tabula::transfer
