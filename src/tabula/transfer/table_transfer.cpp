#include "tabula/transfer/table_transfer.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "tabula/cdx/compound_index.h"
#include "tabula/table/file_commit.h"
#include "tabula/transfer/codec.h"

namespace tabula::transfer {

using namespace detail;

FieldSpec fieldSpecOf(const table::Field& f) {
  return FieldSpec{f.name, static_cast<char>(f.type), f.width, f.decimals, f.nullable()};
}

TableRows::TableRows(table::Table& table) : m_table(table) {
  for (const auto& f : table.fields()) {
    m_fields.push_back(fieldSpecOf(f));
    m_hasMemo = m_hasMemo || f.isMemo();
  }
}

Status TableRows::rewind() {
  auto n = m_table.visibleCount();
  if (!n) return n.status();
  // The count is fixed here and next() runs up to it. Before the first rewind() it is 0, so next()
  // reports the end at once.
  m_count = *n;
  m_position = 0;
  return Status::ok();
}

Result<bool> TableRows::next(Row& row) {
  if (m_position >= m_count) return false;
  auto rec = m_table.visibleRecord(m_position++);
  if (!rec) return rec.status();
  // A memo read may move the storage window under a record view: tables
  // with memo fields decode from a copy.
  std::string_view bytes;
  if (m_hasMemo) {
    auto copy = m_table.recordBytes(*rec);
    if (!copy) return copy.status();
    // The member owns the copy, so the view in bytes stays valid for the whole decode loop below.
    m_record = std::move(*copy);
    bytes = m_record;
  } else {
    auto view = m_table.record(*rec);
    if (!view) return view.status();
    bytes = *view;
  }
  row.resize(m_fields.size());
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    auto v = m_table.decode(bytes, static_cast<table::FieldIndex>(i));
    if (!v) return v.status();
    row[i] = std::move(*v);
  }
  return true;
}

Status TableRows::codePageProblem(const Row& row, std::int64_t number) const {
  auto page = table::CodePage::get(m_table.codePage());
  if (!page || (*page)->number() == 65001) return Status::ok();
  for (std::size_t i = 0; i < m_fields.size() && i < row.size(); ++i) {
    const Value& v = row[i];
    if (v.type() != ValueType::Character) continue;
    if (auto e = (*page)->encode(v.text()); !e)
      return Status::error(e.status().code(),
                           fmt::format("row {}, field {}: {}", number, m_fields[i].name, e.status().message()));
  }
  return Status::ok();
}

Status TableRows::beginAppend() {
  m_mark = m_table.recordCount();
  m_added.clear();
  m_appended = 0;
  if (Status s = m_table.beginStagedAppend(); !s) return s;
  m_appending = true;
  return Status::ok();
}

Status TableRows::appendBlock(std::vector<Row>& block) {
  const bool staged = m_table.stagingAppend();
  if (!staged) {
    // A shared table cannot be cut back: texts its code page cannot hold
    // are found before a row of the block is added.
    for (std::size_t r = 0; r < block.size(); ++r)
      if (Status s = codePageProblem(block[r], m_appended + static_cast<std::int64_t>(r) + 1); !s) return s;
  }
  for (const Row& row : block) {
    ++m_appended;
    auto rec = m_table.appendRow(row);
    if (!rec) {
      if (staged)
        if (Status s = codePageProblem(row, m_appended); !s) return s;
      return rec.status();
    }
    if (!staged) m_added.push_back(*rec);
  }
  block.clear();
  return Status::ok();
}

Status TableRows::finishAppend() {
  if (!m_appending) return Status::ok();
  Status s = m_table.stagingAppend() ? m_table.commitStagedAppend() : m_table.flush();
  if (!s) return s;
  m_appending = false;
  m_added.clear();
  return Status::ok();
}

void TableRows::abandonAppend() {
  if (!m_appending) return;
  m_appending = false;
  if (m_table.stagingAppend()) {
    (void)m_table.abandonStagedAppend();
  } else if (!m_table.truncateRecords(m_mark)) {
    for (auto r : m_added) (void)m_table.setDeleted(r, true);
  }
  m_added.clear();
}

Status TableRows::appendRows(std::vector<Row>&& rows) {
  if (Status s = beginAppend(); !s) return s;
  Status s = appendBlock(rows);
  if (s) s = finishAppend();
  if (!s) abandonAppend();
  return s;
}

namespace {

std::string tempBeside(const std::string& path) {
  // Scratch tables left by a killed copy onto the same name go first.
  table::removeAbandonedScratch(path);
  return table::scratchName(path);
}

// A field the file leaves blank or does not have: blank in the table too
// (a number or logical of blanks, not 0 or .F.); null where the field takes it.
Value blankOf(const FieldSpec& to, bool nullWhereTaken = true) {
  // With nullWhereTaken false, a nullable field gets a typed blank as well. convertValue needs
  // this to keep a blank apart from a null.
  if (to.nullable && nullWhereTaken) return blankValue(to);
  switch (to.type) {
    case 'N': case 'F': case 'B': case 'I': case 'Y': return Value::blank(ValueType::Numeric);
    case 'L': return Value::blank(ValueType::Logical);
    case 'D': return Value::blank(ValueType::Date);
    case 'T': return Value::blank(ValueType::DateTime);
    case 'G': case 'W': case 'Q': return Value::blank(ValueType::Binary);
    default: return Value::blank(ValueType::Character);
  }
}

// Converts a value read from a table into the field `to`.
Result<Value> convertValue(const Value& v, const FieldSpec& from, const FieldSpec& to) {
  if (v.isNull()) return blankValue(to);
  // A blank number or logical in the source stays blank in the target, even in a nullable field.
  // This must come before the numeric case below, which would read the blank as a number.
  if ((v.type() == ValueType::Numeric || v.type() == ValueType::Logical) && v.isBlank())
    return blankOf(to, false);
  // Numbers are converted directly and never reach the text route at the end.
  if (v.type() == ValueType::Numeric) return valueFromNumber(v.num(), to);
  if (v.type() == ValueType::Binary && isBinaryType(to.type)) return v;
  // A date or datetime going into a field of its own type keeps its value as
  // it is: through text an empty date would come back as a null.
  if ((v.type() == ValueType::Date && to.type == 'D') ||
      (v.type() == ValueType::DateTime && to.type == 'T') ||
      (v.type() == ValueType::Logical && to.type == 'L'))
    return v;
  // The day number carries over and the time part starts at 0: jdn 2460000 becomes
  // DateTime{2460000, 0}. The opposite case below drops the time and keeps the day.
  if ((v.type() == ValueType::Date && to.type == 'T'))
    return Value::dateTime(DateTime{v.dateValue().jdn, 0});
  if ((v.type() == ValueType::DateTime && to.type == 'D'))
    return Value::date(Date{v.dateTimeValue().jdn});
  // The remaining pairs meet as text: the source field's format writes the value and the target
  // field's rules parse it, so a text that does not suit the target type fails here.
  std::string text;
  appendText(text, v, from, false, false);
  return parseValue(text, to);
}

}  // namespace

Result<std::vector<Row>> readDbf(const std::vector<FieldSpec>& fields, const std::string& path) {
  return allRows([&](const TakeRows& take) { return readDbf(fields, path, take); });
}

Status readDbf(const std::vector<FieldSpec>& fields, const std::string& path, const TakeRows& take) {
  table::OpenOptions options;
  options.readOnly = true;
  options.openIndex = false;
  auto source = table::Table::open(path, options);
  if (!source)
    return Status::error(source.status().code(),
                         fmt::format("File {} could not be read: {}", path,
                                     source.status().message()));
  table::Table& t = **source;
  std::vector<int> from(fields.size(), -1);
  std::vector<FieldSpec> sourceFields;
  for (const auto& f : t.fields()) sourceFields.push_back(fieldSpecOf(f));
  // Names are matched as a copy writes them, so that the later of two
  // fields of one name (Point_ID, Point_ID) meets its copy (Point_ID1).
  auto unique = [](table::FieldList names) {
    names = table::shortFieldNames(names, table::kMaxCursorFieldName);
    for (auto& f : names) f.name = upper(f.name);
    return names;
  };
  table::FieldList wanted;
  for (const auto& f : fields) wanted.push_back(table::makeField(f.name, table::FieldType::Character, 1));
  const table::FieldList sourceNames = unique(t.fields());
  const table::FieldList targetNames = unique(wanted);
  for (std::size_t i = 0; i < fields.size(); ++i)
    for (std::size_t j = 0; j < sourceNames.size(); ++j)
      if (sourceNames[j].name == targetNames[i].name) {
        from[i] = static_cast<int>(j);
        break;
      }

  RowBlocks rows(take);
  auto n = t.visibleCount();
  if (!n) return n.status();
  for (std::uint64_t p = 0; p < *n; ++p) {
    auto rec = t.visibleRecord(p);
    if (!rec) return rec.status();
    auto bytes = t.recordBytes(*rec);
    if (!bytes) return bytes.status();
    Row row;
    row.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (from[i] < 0) {
        row.push_back(blankOf(fields[i]));
        continue;
      }
      auto v = t.decode(*bytes, from[i]);
      if (!v) return v.status();
      auto c = convertValue(*v, sourceFields[static_cast<std::size_t>(from[i])], fields[i]);
      if (!c)
        return Status::error(ErrorCode::Corrupt, fmt::format("File {}, record {}: {}.", path,
                                                             *rec, c.status().message()));
      row.push_back(std::move(*c));
    }
    if (Status st = rows.add(std::move(row)); !st) return st;
  }
  (void)t.close();
  return rows.flush();
}

namespace {

// Moves `from` (and its memo and index companions) to `to`'s names; the
// companions first, so the table never stands beside those of another copy.
// The table written at `from` (with its memo and index) takes the place of
// the one at `to`, all files as one unit: a kill half way leaves the commit
// to the next opening of `to`, which completes it.
Status moveTableInto(const std::string& from, const std::string& to) {
  std::vector<table::FileMove> moves;
  // Each companion has three cases. A new one is moved over any old one; with no new one, an old
  // one is listed with an empty destination so that it goes away; with neither, nothing is listed.
  // Replacing a table that has a memo by one without thus removes the stale fpt in the same
  // commit.
  for (const char* ext : {"fpt", "cdx"}) {
    std::string part = table::companionPath(from, ext);
    bool had = false;
    std::string target = table::companionPath(to, ext, &had);
    if (std::filesystem::exists(part))
      moves.push_back({part, target});
    else if (had)
      moves.push_back({target, "", false});  // one of an older table of that name
  }
  moves.push_back({from, to});
  if (Status s = table::commitFiles(to, moves); !s)
    return Status::error(ErrorCode::Io, fmt::format("File {} could not be written: {}", to, s.message()));
  return Status::ok();
}

// Errors are dropped and a file that does not exist is no error, so this can clean up after a
// failure at any stage, whichever of the three files were made.
void removeTable(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::filesystem::remove(table::companionPath(path, "fpt"), ec);
  std::filesystem::remove(table::companionPath(path, "cdx"), ec);
}


}  // namespace

// The source must have a structural index; both callers check that first. The table at path must
// be closed by then, since it is opened exclusively here. A failure may leave some tags built, and
// the callers then remove the whole scratch table.
Status copyTags(const table::Table& source, const std::string& path) {
  cdx::registerCompoundIndex();
  auto copy = table::Table::open(path, table::OpenOptions{false, true, 0, true});
  if (!copy) return copy.status();
  for (const auto& tag : source.structuralIndex()->tags()) {
    cdx::IndexOnOptions options;
    options.tag = tag.name;
    options.key = tag.key;
    options.forExpr = tag.forExpr;
    options.descending = tag.descending;
    options.unique = tag.unique;
    options.candidate = tag.candidate;
    if (Status s = cdx::indexOn(**copy, options); !s) return s;
  }
  // The result of closing is passed on, so a failure at that point keeps the copy from being moved
  // into place.
  return (*copy)->close();
}

int defaultCopyCodePage(const table::Table& table) {
  const int own = table.isCursor() ? 1252 : table.codePage();
  return own == 65001 ? 1252 : own;
}

Status checkTableCodePage(int codePage) {
  const auto& pages = table::CodePage::tableCodePages();
  if (std::find(pages.begin(), pages.end(), codePage) == pages.end() || !table::CodePage::get(codePage))
    return Status::error(ErrorCode::InvalidArgument,
                         fmt::format("Code page {} is not one a table can be written in.", codePage));
  return Status::ok();
}

Status writeTable(const table::FieldList& fields, const std::vector<Row>& rows, int codePage,
                  const std::string& path, const table::Table* tagsFrom, table::UnstorableText* text) {
  if (Status s = checkTableCodePage(codePage); !s) return s;
  const std::string temp = tempBeside(path);
  const table::CodePage* page = *table::CodePage::get(codePage);
  table::CreateOptions options;
  options.codePage = codePage;
  options.replace = false;
  options.exclusive = true;
  Status s;
  {
    auto made = table::Table::create(temp, fields, options);
    if (!made) {
      removeTable(temp);
      return made.status();
    }
    Row fitted;
    for (std::size_t r = 0; s && r < rows.size(); ++r) {
      const Row* row = &rows[r];
      for (std::size_t i = 0; i < row->size() && i < fields.size(); ++i) {
        const Value& cell = (*row)[i];
        // Binary fields keep their bytes as they are, whatever the code page.
        if (cell.type() != ValueType::Character || codePage == 65001 || fields[i].binary()) continue;
        const std::string& before = cell.text();
        if (std::all_of(before.begin(), before.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
          continue;
        Value v = cell;
        if (Status fit = table::fitToCodePage(v, *page, text); !fit) {
          s = Status::error(fit.code(),
                            fmt::format("row {}, field {}: {}", r + 1, fields[i].name, fit.message()));
          break;
        }
        if (v.text() != before) {
          if (row != &fitted) {
            fitted = *row;
            row = &fitted;
          }
          fitted[i] = std::move(v);
        }
      }
      if (!s) break;
      if (auto a = (*made)->appendRow(*row); !a) s = a.status();
    }
    if (Status c = (*made)->close(); s) s = c;
  }
  if (s && tagsFrom && tagsFrom->structuralIndex() && !tagsFrom->structuralIndex()->tags().empty())
    s = copyTags(*tagsFrom, temp);
  if (s) s = moveTableInto(temp, path);
  if (!s) removeTable(temp);
  return s;
}

Result<CopyReport> copyTable(table::Table& table, const std::string& path, FileType type,
                             const DbfOptions& dbf) {
  if (type != FileType::Dbf && type != FileType::DbfCdx) {
    TableRows rows(table);
    return copyTo(rows, path, type);
  }
  std::error_code same;
  if (!table.tablePath().empty() && std::filesystem::equivalent(path, table.tablePath(), same))
    return Status::error(ErrorCode::InvalidArgument,
                         "File " + path + " is the table itself and cannot be copied onto it.");
  bool withTags = type == FileType::DbfCdx && table.structuralIndex() &&
                  !table.structuralIndex()->tags().empty();
  auto n = table.visibleCount();
  if (!n) return n.status();
  table::CreateOptions options;
  options.codePage = dbf.codePage ? dbf.codePage : defaultCopyCodePage(table);
  if (Status s = checkTableCodePage(options.codePage); !s) return s;
  std::string temp = tempBeside(path);
  options.replace = false;
  options.exclusive = true;
  table::UnstorableText text;
  text.replace = dbf.replaceUnstorable;
  Status s = table.copyTo(temp, options, true, &text);
  if (s && withTags) s = copyTags(table, temp);
  if (s) s = moveTableInto(temp, path);
  if (!s) {
    removeTable(temp);
    if (s.code() == ErrorCode::Io && s.message().rfind("File ", 0) == 0) return s;
    return Status::error(s.code(),
                         fmt::format("File {} could not be written: {}", path, s.message()));
  }
  CopyReport report;
  report.rows = static_cast<std::int64_t>(*n);
  report.replacedCharacters = text.replaced;
  const table::FieldList written = table::shortFieldNames(table.fields());
  for (std::size_t i = 0; i < written.size(); ++i)
    if (written[i].name != table.fields()[i].name)
      report.renamedFields.push_back(
          {static_cast<int>(i + 1), table.fields()[i].name, written[i].name});
  return report;
}

Result<AppendReport> appendRowsFrom(table::Table& table, const std::string& path, FileType type,
                                    const RowFilter& filter, const std::string& sheet) {
  TableRows sink(table);
  if (type == FileType::Dbf || type == FileType::DbfCdx) {
    std::error_code same;
    if (std::filesystem::equivalent(path, table.tablePath(), same))
      return Status::error(ErrorCode::InvalidArgument,
                           "File " + path + " is the table itself and cannot be appended to it.");
  }
  if (Status s = sink.beginAppend(); !s) return s;
  AppendReport report;
  TakeRows take = [&](std::vector<Row>& block) -> Status {
    if (filter)
      if (Status s = filter(block); !s) return s;
    report.rows += static_cast<std::int64_t>(block.size());
    return sink.appendBlock(block);
  };
  Status s = type == FileType::Dbf || type == FileType::DbfCdx ? readDbf(sink.fields(), path, take)
                                                              : readRows(sink.fields(), path, type, take, sheet);
  if (s) s = sink.finishAppend();
  if (!s) {
    sink.abandonAppend();
    return s;
  }
  return report;
}

Result<AppendReport> appendToTable(table::Table& table, const std::string& path, FileType type,
                                   const RowFilter& filter, const std::string& sheet) {
  auto r = appendRowsFrom(table, path, type, filter, sheet);
  if (!r && r.status().message().rfind("row ", 0) == 0)
    return Status::error(r.status().code(), "File " + path + ", " + r.status().message());
  return r;
}
}  // namespace tabula::transfer
