// Operations that rewrite a table: zap, pack, structure changes, copies and
// the repair of damaged tables.
//
// A rewrite never touches the old files until the new ones are complete:
// the new table, its memo and its index are written beside the old ones
// under their staged names and flushed, and then committed as one unit
// through the table's commit marker (file_commit.h). A process killed
// before the marker is in place leaves the old files whole (the next open
// removes the staged ones); one killed after it leaves the commit to the
// next open, which finishes it. Either way the table, memo and index that
// open belong together.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "tabula/core/format.h"
#include "tabula/table/codec.h"
#include "tabula/table/file_commit.h"
#include "tabula/table/self_areas.h"
#include "tabula/table/table.h"

namespace tabula::table {

namespace fs = std::filesystem;

namespace {

Result<Value> convertValue(const Value& v, const Field& from, const Field& to) {
  if (v.isNull()) {
    if (to.nullable()) return Value::null();
    return Value();  // marks "leave blank"
  }
  ValueType vt = v.type();
  // A blank number or logical stays blank: in a numeric or logical field
  // blanks, in a text field an empty text (not "0" or "F").
  const bool blank = (vt == ValueType::Numeric || vt == ValueType::Logical) && v.isBlank();
  auto cannot = [&] {
    return Status::error(ErrorCode::Type,
                         fmt::format("Values of field {} cannot become type {}.", from.name,
                                     static_cast<char>(to.type)));
  };
  auto trim = [](std::string s) {
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  switch (to.type) {
    case FieldType::Character: case FieldType::Varchar: case FieldType::Memo:
      switch (vt) {
        case ValueType::Character: {
          std::string t = v.text();
          if (to.type != FieldType::Memo) {
            size_t e = t.find_last_not_of(' ');
            t = e == std::string::npos ? std::string() : t.substr(0, e + 1);
          }
          return Value::character(t);
        }
        case ValueType::Binary: return Value::character(v.bytes());
        case ValueType::Numeric: {
          if (blank) return Value::character("");
          int dec = from.type == FieldType::Integer ? 0 : std::max(0, from.decimals);
          return Value::character(tabula::formatFixed(v.num(), dec));
        }
        case ValueType::Date: return Value::character(trim(formatDtos(v.dateValue())));
        case ValueType::Logical: return Value::character(blank ? "" : v.boolean() ? "T" : "F");
        case ValueType::DateTime: {
          if (v.dateTimeValue().isEmpty()) return Value::character("");
          int s = tabula::shownSeconds(v.dateTimeValue());
          return Value::character(fmt::format("{} {:02}:{:02}:{:02}", formatDtos(Date{v.dateTimeValue().jdn}),
                                              s / 3600, s / 60 % 60, s % 60));
        }
        default: return cannot();
      }
    case FieldType::Numeric: case FieldType::Float: case FieldType::Integer: case FieldType::Double:
    case FieldType::Currency:
      if (blank) return Value::blank(ValueType::Numeric);
      if (vt == ValueType::Numeric) {
        double x = v.num();
        if (to.type == FieldType::Integer) x = std::round(x);
        return Value::number(x);
      }
      if (vt == ValueType::Character) {
        if (trim(v.text()).empty()) return Value::blank(ValueType::Numeric);
        auto n = parseNumber(v.text());
        if (!n)
          return Status::error(ErrorCode::Type, fmt::format("\"{}\" is not a number.", trim(v.text())));
        double x = to.type == FieldType::Integer ? std::round(*n) : *n;
        return Value::number(x);
      }
      if (vt == ValueType::Logical) return Value::number(v.boolean() ? 1 : 0);
      return cannot();
    case FieldType::Date:
      if (vt == ValueType::Date) return v;
      if (vt == ValueType::DateTime) return Value::date(Date{v.dateTimeValue().jdn});
      if (vt == ValueType::Character) {
        std::string t = trim(v.text());
        std::string digits;
        for (char c : t)
          if (c != '-' && c != '/' && c != '.') digits += c;
        auto d = parseDtos(digits);
        if (!d) return Status::error(ErrorCode::Type, fmt::format("\"{}\" is not a date.", t));
        return Value::date(*d);
      }
      return cannot();
    case FieldType::DateTime:
      if (vt == ValueType::DateTime || vt == ValueType::Date) return v;
      if (vt == ValueType::Character && trim(v.text()).empty()) return Value::dateTime(DateTime{});
      return cannot();
    case FieldType::Logical:
      if (blank) return Value::blank(ValueType::Logical);
      if (vt == ValueType::Logical) return v;
      if (vt == ValueType::Character) {
        std::string t = trim(v.text());
        if (t.empty()) return Value::blank(ValueType::Logical);
        char c = t.empty() ? 'F' : static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
        return Value::logical(c == 'T' || c == 'Y' || t == ".T.");
      }
      if (vt == ValueType::Numeric) return Value::logical(v.num() != 0);
      return cannot();
    case FieldType::Varbinary: case FieldType::General: case FieldType::Blob:
      if (vt == ValueType::Binary) return v;
      if (vt == ValueType::Character) return Value::binary(v.text());
      return cannot();
    default:
      return cannot();
  }
}

}  // namespace

// Writes the kept records (raw, same variant) and their memos to the staged
// files `newPath` and `newMemoPath`; `count` becomes the number kept.
static Status packFiles(const std::vector<bool>& keep, Storage& storage, MemoFile* memo,
                        const std::string& newPath, const std::string& newMemoPath, int headerLength,
                        int recordLength, const FieldList& fields, std::uint32_t& count) {
  // `count` comes in as the number of old records and is changed only after both files are synced,
  // so a failed call leaves the caller's number alone. Removing the staged files after a failure
  // is the caller's job.
  std::uint32_t kept = 0;
  auto out = DiskStorage::create(newPath, true);
  if (!out) return out.status();
  // The header is taken over byte for byte, so the field descriptions and everything else in it
  // stay the same; only the record count is patched further down.
  std::string header(headerLength, '\0');
  if (auto s = storage.read(0, headerLength, header.data()); !s) return s;
  std::unique_ptr<MemoFile> newMemo;
  if (memo) {
    auto ms = DiskStorage::create(newMemoPath, true);
    if (!ms) return ms.status();
    // The new memo keeps the kind and block size of the old one, because the copied header and
    // field widths still describe that kind of pointer.
    auto created = MemoFile::create(std::move(ms.value()), memo->kind(), memo->blockSize());
    if (!created) return created.status();
    newMemo = std::move(created.value());
  }
  std::string rec(recordLength, '\0');
  std::uint64_t at = headerLength;
  std::string batch;
  batch.reserve(1 << 20);
  for (std::uint32_t r = 1; r <= count; ++r) {
    if (!keep[r - 1]) continue;
    // Record r starts at headerLength + (r - 1) * recordLength: with a header of 296 and records
    // of 50 bytes, record 3 starts at 396. The casts come before the multiplication so that the
    // offset of a large table does not wrap at 32 bits.
    if (auto s = storage.read(std::uint64_t(headerLength) + std::uint64_t(r - 1) * recordLength, recordLength,
                              rec.data());
        !s)
      return s;
    if (newMemo) {
      // The kept memos are written one after another into the new file and thereby get new block
      // numbers, so each pointer in the record buffer has to be replaced before the record joins
      // the batch. Memos of dropped records are never read, which is how their space is regained.
      for (const auto& f : fields) {
        if (!f.isMemo()) continue;
        char* p = rec.data() + f.offset;
        const std::uint32_t block = memoBlockOf(std::string_view(p, f.width));
        // Block 0 means that the record has no memo; the pointer bytes stay as they are.
        if (!block) continue;
        auto data = memo->read(block);
        // An unreadable memo stops the rewrite instead of being dropped silently. The old files
        // are still untouched at this point.
        if (!data) return Status::error(ErrorCode::Corrupt, fmt::format("Record {}: {}", r, data.status().message()));
        std::uint32_t type = f.type == FieldType::Memo ? kMemoText
                             : f.type == FieldType::General ? kMemoObject : kMemoPicture;
        auto nb = newMemo->write(*data, type, 0);
        if (!nb) return nb.status();
        // A pointer 4 bytes wide is a little-endian number. A wider one is decimal text,
        // right-aligned with spaces: block 37 in a field of width 10 is written as eight spaces
        // and "37".
        if (f.width == 4) {
          putLe32(p, *nb);
        } else {
          std::string s = fmt::format("{:>{}}", *nb, f.width);
          std::memcpy(p, s.data(), f.width);
        }
      }
    }
    batch += rec;
    ++kept;
    // Records go out in batches of about 1 MiB (1048576 bytes) to save write calls. `at` is the
    // file offset of the batch's first byte and moves on only after a successful write.
    if (batch.size() >= (1u << 20)) {
      if (auto s = (*out)->write(at, batch.data(), batch.size()); !s) return s;
      at += batch.size();
      batch.clear();
    }
  }
  // The end-of-file byte follows the last record. With no record kept it comes directly after the
  // header, so this final write has something to do even then.
  batch += '\x1A';
  if (auto s = (*out)->write(at, batch.data(), batch.size()); !s) return s;
  // The record count is a little-endian 32-bit number at offset 4 of the header. It is known only
  // after the loop, which is why the header is written last.
  putLe32(header.data() + 4, kept);
  if (auto s = (*out)->write(0, header.data(), header.size()); !s) return s;
  // Table and memo both have to be on disk before the caller commits, since the commit puts them
  // in the place of the old files.
  if (auto s = (*out)->sync(); !s) return s;
  if (newMemo)
    if (auto s = newMemo->sync(); !s) return s;
  count = kept;
  return Status::ok();
}

// Builds the index that belongs to the rewritten table under its staged name. `oldToNew` holds the
// new number of each old record; rebuild passes it empty when a new structure leaves the numbering
// alone. An empty `stagedIndex` after an OK result means that no file was staged, and
// finishRewrite then updates the live index through its hook instead.
Status Table::stageIndex(IndexHost& rewritten, const std::vector<RecordNumber>& oldToNew,
                         std::string& stagedIndex, StructuralIndex::RewriteNotes& notes) {
  stagedIndex.clear();
  if (!m_index || m_index->path().empty()) return Status::ok();
  const std::string staged = stagedName(m_index->path());
  Status s = m_index->stageRewrite(rewritten, staged, oldToNew, notes);
  // An index that cannot be staged does not fail the rewrite; it is brought up to date after the
  // commit.
  if (s.code() == ErrorCode::Unsupported) return Status::ok();
  if (!s) {
    (void)removeFile(staged);
    return s;
  }
  stagedIndex = staged;
  return Status::ok();
}

// Adds the staged index, if there is one, to the moves and commits them all as one unit. `moves`
// must not be empty, because the index is inserted ahead of its last entry: memo, table becomes
// memo, index, table.
Status Table::commitRewrite(std::vector<FileMove> moves, const std::string& stagedIndex,
                            const PackOptions& options) {
  if (!stagedIndex.empty()) {
    // The index goes in before the table: until the table's own move is
    // made, the commit is not complete and the next open finishes it.
    moves.insert(moves.end() - 1, FileMove{stagedIndex, m_index->path()});
  }
  return commitFiles(m_path, moves, options.TEST_onStep);
}

// Brings the index in line with the table after the rewrite has been committed. A staged index is
// already in place under its final name and only needs a reload; otherwise `hook` tells the live
// index what happened. The hook may use m_index freely, since it runs only when there is one.
Status Table::finishRewrite(const std::string& stagedIndex, const StructuralIndex::RewriteNotes& notes,
                            const std::function<Status()>& hook) {
  if (!m_index) return Status::ok();
  Status s = stagedIndex.empty() ? hook() : m_index->reload();
  // A failure of the index is recorded and not returned, because the table itself has been
  // rewritten by now and cannot be taken back. Only lost tags make the call report an error.
  noteIndex(s);
  for (const auto& k : notes.kept) noteIndex(Status::error(ErrorCode::Corrupt, k));
  if (!notes.lost.empty()) {
    std::string text;
    for (const auto& l : notes.lost) text += (text.empty() ? "" : " ") + l;
    return Status::error(ErrorCode::Corrupt, text);
  }
  return Status::ok();
}

Status Table::rebuild(const FieldList& newFields, const std::vector<int>& sourceOf,
                      const PackOptions& options, bool dropDeleted, std::uint64_t* removed) {
  if (auto s = checkWritable(); !s) return s;
  if (m_index)
    if (auto s = m_index->checkChange(PendingChange::Rebuild); !s) return s;
  if (!m_exclusive)
    return Status::error(ErrorCode::InvalidArgument, "The table must be open exclusively.");
  // Another cursor over the file would be left on files that are gone.
  if (auto s = checkSoleUse(); !s) return s;
  if (auto s = flushPending(); !s) return s;
  std::vector<bool> keep(m_count, true);
  std::vector<RecordNumber> mapping(m_count, 0);
  std::uint64_t gone = 0;
  RecordNumber next = 0;
  for (RecordNumber r = 1; r <= m_count; ++r) {
    if (dropDeleted) {
      auto d = isDeleted(r);
      if (!d) return d.status();
      if (*d) keep[r - 1] = false;
    }
    if (keep[r - 1])
      mapping[r - 1] = ++next;
    else
      ++gone;
  }
  if (removed) *removed = gone;

  bool restructure = !sourceOf.empty() || &newFields != &m_fields;
  if (!restructure) {
    if (m_cursor) {
      // Cursors: compact in place.
      std::string rec(m_recordLength, '\0');
      RecordNumber w = 0;
      for (RecordNumber r = 1; r <= m_count; ++r) {
        if (!keep[r - 1]) continue;
        ++w;
        if (w != r) {
          if (auto s = m_storage->read(std::uint64_t(m_headerLength) + std::uint64_t(r - 1) * m_recordLength,
                                       m_recordLength, rec.data());
              !s)
            return s;
          if (auto s = writeRecord(w, rec, {}); !s) return s;
        }
      }
      m_count = w;
      (void)m_storage->truncate(std::uint64_t(m_headerLength) + std::uint64_t(w) * m_recordLength);
      if (auto s = writeHeaderCount(); !s) return s;
      m_recordOf = 0;
      invalidateVisible();
      if (m_index) noteIndex(m_index->onPack(mapping));
      return goTop();
    }
    std::string stagedIndex;
    StructuralIndex::RewriteNotes notes;
    if (auto s = rewriteRecords(keep, mapping, options, stagedIndex, notes); !s) return s;
    m_recordOf = 0;
    invalidateVisible();
    Status s = finishRewrite(stagedIndex, notes, [&] { return m_index->onPack(mapping); });
    if (Status t = goTop(); !t && s) s = t;
    return s;
  }

  // A new structure: a table of the 0x30 family with the new fields.
  std::unique_ptr<Table> fresh;
  std::string newPath = stagedName(m_path);
  if (m_cursor) {
    CursorOptions co = m_cursorOptions;
    co.spillBytes = 0;
    auto c = Table::cursor(newFields, co);
    if (!c) return c.status();
    fresh = std::move(c.value());
  } else {
    CreateOptions co;
    co.codePage = codePage();
    co.replace = true;
    co.memoBlockSize = m_memo ? m_memo->blockSize() : 64;
    co.memoPath = stagedName(companionPath(m_path, "fpt"));
    auto c = Table::create(newPath, newFields, co);
    if (!c) return c.status();
    fresh = std::move(c.value());
  }
  // A member of a database container stays one.
  if (!m_backlink.empty() && !m_cursor) {
    std::string bl = m_backlink.substr(0, 263);
    if (auto s = fresh->m_storage->write(std::uint64_t(fresh->m_headerLength) - 263, bl.data(), bl.size()); !s)
      return s;
    fresh->m_backlink = m_backlink;
  }
  auto fail = [&](Status s) {
    std::string freshMemo = fresh->memoPath();
    fresh.reset();
    if (!m_cursor) {
      (void)removeFile(newPath);
      if (!freshMemo.empty()) (void)removeFile(freshMemo);
    }
    return s;
  };
  // When every field kept has its old shape and no field has nulls, a memo
  // or automatic numbering, the rows are copied byte for byte (new fields
  // blank).
  bool bytewise = !m_cursor;
  for (std::size_t i = 0; i < newFields.size() && bytewise; ++i) {
    const Field& nf = fresh->fields()[i];
    const bool plain = !nf.nullable() && !nf.autoIncrement() && nf.type != FieldType::Memo &&
                       nf.type != FieldType::General &&
                       nf.type != FieldType::Blob && nf.type != FieldType::Varchar &&
                       nf.type != FieldType::Varbinary;
    const int src = sourceOf[i];
    bytewise = plain && (src < 0 || (m_fields[src].type == nf.type && m_fields[src].width == nf.width &&
                                     m_fields[src].decimals == nf.decimals && !m_fields[src].nullable()));
  }
  const std::string blank = bytewise ? fresh->blankRecord() : std::string();
  for (RecordNumber r = 1; bytewise && r <= m_count; ++r) {
    if (!keep[r - 1]) continue;
    auto old = record(r);
    if (!old) return fail(old.status());
    std::string rec = blank;
    rec[0] = (*old)[0];
    for (std::size_t i = 0; i < newFields.size(); ++i)
      if (int src = sourceOf[i]; src >= 0)
        std::memcpy(rec.data() + fresh->fields()[i].offset, old->data() + m_fields[src].offset,
                    static_cast<std::size_t>(fresh->fields()[i].width));
    if (auto s = fresh->appendRecordBytes(rec); !s) return fail(s);
  }
  for (RecordNumber r = 1; !bytewise && r <= m_count; ++r) {
    if (!keep[r - 1]) continue;
    auto old = recordBytes(r);
    if (!old) return fail(old.status());
    std::vector<Value> values;
    std::vector<std::pair<FieldIndex, Value>> later;
    values.reserve(newFields.size());
    bool nullFromBlank = false;
    for (std::size_t i = 0; i < newFields.size(); ++i) {
      int src = sourceOf[i];
      if (src < 0) {
        values.push_back(newFields[i].nullable() ? Value::null() : Value());
        if (!newFields[i].nullable()) nullFromBlank = true;
        continue;
      }
      auto v = decode(*old, src);
      if (!v) return fail(Status::error(v.status().code(), fmt::format("Record {}: {}", r, v.status().message())));
      auto c = convertValue(*v, m_fields[src], fresh->fields()[i]);
      if (!c) return fail(Status::error(c.status().code(), fmt::format("Record {}: {}", r, c.status().message())));
      values.push_back(std::move(c.value()));
    }
    // Nulls that the new field does not take stay blank: appendRow gets only
    // the leading values, the rest are replaced one by one.
    std::vector<Value> leading;
    for (std::size_t i = 0; i < values.size(); ++i) {
      bool blank = values[i].isNull() && !fresh->fields()[i].nullable();
      if (blank) continue;
      later.emplace_back(static_cast<FieldIndex>(i), values[i]);
    }
    (void)nullFromBlank;
    auto rec = fresh->appendRow({});
    if (!rec) return fail(rec.status());
    if (!later.empty())
      if (auto s = fresh->replaceFields(*rec, later); !s)
        return fail(Status::error(s.code(), fmt::format("Record {}: {}", r, s.message())));
    if ((*old)[0] == '*')
      if (auto s = fresh->setDeleted(*rec, true); !s) return fail(s);
  }
  std::string stagedIndex;
  StructuralIndex::RewriteNotes notes;
  if (m_cursor) {
    m_storage = std::move(fresh->m_storage);
    m_memo = std::move(fresh->m_memo);
  } else {
    std::string freshMemo = fresh->memoPath();
    // The header says it has an index before it is committed with it.
    if (m_index && (m_tableFlags & 0x01))
      if (auto s = fresh->setIndexFlag(true); !s) return fail(s);
    if (auto s = fresh->flush(); !s) return fail(s);
    // Record numbers stay: a tag that cannot be built over the new fields
    // keeps its entries.
    if (auto s = stageIndex(*fresh, {}, stagedIndex, notes); !s) return fail(s);
    if (auto s = fresh->close(); !s) {
      if (!stagedIndex.empty()) (void)removeFile(stagedIndex);
      return fail(s);
    }
    std::vector<FileMove> moves;
    std::string targetMemo = freshMemo.empty() ? std::string() : companionPath(m_path, "fpt");
    if (options.keepBackup) {
      moves.push_back({m_path, fs::path(m_path).replace_extension(".bak").string(), false});
      if (!m_memoPath.empty())
        moves.push_back({m_memoPath, fs::path(m_memoPath).replace_extension(".tbk").string(), false});
    }
    if (!freshMemo.empty()) moves.push_back({freshMemo, targetMemo});
    moves.push_back({newPath, m_path});
    // An old memo of another kind (.dbt) is no longer the table's.
    if (!m_memoPath.empty() && m_memoPath != targetMemo && !options.keepBackup)
      moves.push_back({m_memoPath, "", false});
    if (auto s = commitRewrite(moves, stagedIndex, options); !s) {
      if (!fileExists(commitMarkerName(m_path))) {
        if (!stagedIndex.empty()) (void)removeFile(stagedIndex);
        return fail(s);
      }
      return s;
    }
    m_memo.reset();
    m_storage.reset();
    auto st = DiskStorage::open(m_path, true);
    if (!st) return st.status();
    (void)(*st)->tryLock(kLockOpenMode, 1, true);
    m_storage = std::move(st.value());
    m_memoPath = targetMemo;
    if (!targetMemo.empty()) {
      auto ms = DiskStorage::open(targetMemo, true);
      if (!ms) return ms.status();
      auto mf = MemoFile::open(std::move(ms.value()), MemoKind::Fpt, false);
      if (!mf) return mf.status();
      m_memo = std::move(mf.value());
    }
    updateIdentity();  // the rename gave the table a new file
  }
  m_type = fresh->m_type;
  m_tableFlags = fresh->m_tableFlags | (m_tableFlags & 0x01);
  m_mark = fresh->m_mark;
  m_headerLength = fresh->m_headerLength;
  m_recordLength = fresh->m_recordLength;
  m_count = fresh->m_count;
  m_fields = fresh->m_fields;
  m_longNames.reset();
  m_nullFlags = fresh->m_nullFlags;
  m_asciiMemoPointers = false;
  m_fieldBuffers.assign(m_fields.size(), std::string());
  prepareFastReads();
  m_record = blankRecord();
  m_recordOf = 0;
  fresh.reset();
  invalidateVisible();
  Status result = finishRewrite(stagedIndex, notes, [&] { return m_index->onStructureChange(); });
  if (Status f = recompileFilter(); !f && result) result = f;
  if (Status t = goTop(); !t && result) result = t;
  return result;
}

Status Table::zap() {
  if (auto s = checkWritable(); !s) return s;
  if (!m_exclusive) return Status::error(ErrorCode::InvalidArgument, "The table must be open exclusively.");
  if (auto s = checkSoleUse(); !s) return s;
  if (auto s = flushPending(); !s) return s;
  std::vector<bool> none(m_count, false);
  if (m_cursor) {
    m_count = 0;
    (void)m_storage->truncate(m_headerLength);
    if (auto s = writeHeaderCount(); !s) return s;
    if (m_memo) {
      auto fresh = MemoFile::create(std::make_unique<MemoryStorage>(), MemoKind::Fpt, m_memo->blockSize());
      if (!fresh) return fresh.status();
      m_memo = std::move(fresh.value());
    }
    m_recordOf = 0;
    invalidateVisible();
    if (m_index) noteIndex(m_index->onZap());
    return goTop();
  }
  std::vector<RecordNumber> gone(m_count, kNoRecord);
  std::string stagedIndex;
  StructuralIndex::RewriteNotes notes;
  if (auto s = rewriteRecords(none, gone, {}, stagedIndex, notes); !s) return s;
  m_recordOf = 0;
  invalidateVisible();
  Status s = finishRewrite(stagedIndex, notes, [&] { return m_index->onZap(); });
  if (Status t = goTop(); !t && s) s = t;
  return s;
}

// Rewrites the files without changing the structure, for pack and zap: it stages table and memo,
// builds the index from them, commits, and reopens the results. The caller still has to reset the
// current record and the visible rows and then call finishRewrite with the same `stagedIndex` and
// `notes`.
Status Table::rewriteRecords(const std::vector<bool>& keep, const std::vector<RecordNumber>& oldToNew,
                             const PackOptions& options, std::string& stagedIndex,
                             StructuralIndex::RewriteNotes& notes) {
  const std::string newPath = stagedName(m_path);
  const std::string newMemoPath = m_memo ? stagedName(m_memoPath) : std::string();
  // `stagedIndex` is captured by reference and is empty until stageIndex succeeds, so the same
  // cleanup serves every failure before the commit.
  auto dropStaged = [&] {
    (void)removeFile(newPath);
    if (!newMemoPath.empty()) (void)removeFile(newMemoPath);
    if (!stagedIndex.empty()) (void)removeFile(stagedIndex);
  };
  // A local copy takes the new count. m_count keeps describing the old files until the new ones
  // are committed and open.
  std::uint32_t count = m_count;
  if (auto s = packFiles(keep, *m_storage, m_memo.get(), newPath, newMemoPath, m_headerLength, m_recordLength,
                         m_fields, count);
      !s) {
    dropStaged();
    return s;
  }
  if (m_index) {
    // The index of the new rows, built from the staged files themselves.
    OpenOptions staged;
    // The staged table has no index yet, so none is looked for. Its memo also lies under a staged
    // name, which is why the path is given outright.
    staged.readOnly = true;
    staged.openIndex = false;
    staged.codePage = m_utf8 ? 0 : codePage();
    staged.memoPath = newMemoPath;
    auto rewritten = Table::open(newPath, staged);
    if (!rewritten) {
      dropStaged();
      return rewritten.status();
    }
    // The status is held back so that the staged table is closed in either case, before its files
    // are removed or moved.
    Status s = stageIndex(**rewritten, oldToNew, stagedIndex, notes);
    (void)(*rewritten)->close();
    if (!s) {
      dropStaged();
      return s;
    }
  }
  std::vector<FileMove> moves;
  if (options.keepBackup) {
    moves.push_back({m_path, fs::path(m_path).replace_extension(".bak").string(), false});
    if (m_memo) moves.push_back({m_memoPath, fs::path(m_memoPath).replace_extension(".tbk").string(), false});
  }
  if (m_memo) moves.push_back({newMemoPath, m_memoPath});
  moves.push_back({newPath, m_path});
  if (auto s = commitRewrite(moves, stagedIndex, options); !s) {
    // Before the marker is in place nothing has changed; after, the next
    // open completes the commit.
    if (!fileExists(commitMarkerName(m_path))) dropStaged();
    return s;
  }
  // Reopen the swapped-in files.
  auto st = DiskStorage::open(m_path, true);
  if (!st) return st.status();
  (void)(*st)->tryLock(kLockOpenMode, 1, true);
  m_storage = std::move(st.value());
  if (m_memo) {
    auto ms = DiskStorage::open(m_memoPath, true);
    if (!ms) return ms.status();
    // packFiles created the new memo with the kind of the old one, so the old object, still alive
    // here, tells how to open it.
    auto kind = m_memo->kind();
    auto mf = MemoFile::open(std::move(ms.value()), kind, false);
    if (!mf) return mf.status();
    m_memo = std::move(mf.value());
  }
  m_count = count;
  updateIdentity();
  return Status::ok();
}

Result<std::uint64_t> Table::pack(const PackOptions& options) {
  std::uint64_t removed = 0;
  // Passing m_fields itself with no sources selects the path in rebuild that only drops deleted
  // records. `removed` is set before the rewrite starts, so it counts only when rebuild succeeds.
  if (auto s = rebuild(m_fields, {}, options, true, &removed); !s) return s;
  return removed;
}

// Adds the field at the end. Existing names are first made short and distinct so that the complete
// list can be validated. For a table of three fields the sources are 0, 1, 2, -1, and the -1
// leaves the new field blank, or null if it takes nulls.
Status Table::addField(const Field& field) {
  FieldList next = shortFieldNames(m_fields, maxFieldName());
  next.push_back(field);
  if (auto s = validateFields(next, maxFieldName()); !s) return s;
  std::vector<int> src;
  for (int i = 0; i < fieldCount(); ++i) src.push_back(i);
  src.push_back(-1);
  return rebuild(next, src, {}, false, nullptr);
}

Status Table::restructure(const FieldList& newFields, const std::vector<int>& sourceOf) {
  if (sourceOf.size() != newFields.size())
    return Status::error(ErrorCode::InvalidArgument, "Each new field needs its source.");
  // rebuild uses these numbers as indexes without checking them, so the range is settled here. One
  // old field may feed several new ones. The message counts fields from 1.
  for (int src : sourceOf)
    if (src < -1 || src >= fieldCount())
      return Status::error(ErrorCode::InvalidArgument, fmt::format("There is no field {} to take values from.", src + 1));
  if (auto s = validateFields(newFields, maxFieldName()); !s) return s;
  return rebuild(newFields, sourceOf, {}, false, nullptr);
}

// Rebuilds the table without one field; the others keep their order. Dropping the second of three
// fields gives the sources 0 and 2.
Status Table::dropField(std::string_view name) {
  int idx = fieldIndex(name);
  if (idx < 0) return Status::error(ErrorCode::NotFound, fmt::format("Field {} is not found.", name));
  if (fieldCount() == 1) return Status::error(ErrorCode::InvalidArgument, "A table needs at least one field.");
  FieldList next;
  const FieldList unique = shortFieldNames(m_fields, maxFieldName());
  std::vector<int> src;
  for (int i = 0; i < fieldCount(); ++i) {
    if (i == idx) continue;
    next.push_back(unique[i]);
    src.push_back(i);
  }
  return rebuild(next, src, {}, false, nullptr);
}

// Each field keeps its own data and only the name at `idx` changes. The table is rewritten all the
// same, so the rules of rebuild apply, exclusive use among them.
Status Table::renameField(std::string_view name, std::string_view newName) {
  int idx = fieldIndex(name);
  if (idx < 0) return Status::error(ErrorCode::NotFound, fmt::format("Field {} is not found.", name));
  FieldList next = shortFieldNames(m_fields, maxFieldName());
  next[idx].name = std::string(newName);
  if (auto s = validateFields(next, maxFieldName()); !s) return s;
  std::vector<int> src;
  for (int i = 0; i < fieldCount(); ++i) src.push_back(i);
  return rebuild(next, src, {}, false, nullptr);
}

Status Table::changeField(std::string_view name, const FieldChange& change) {
  int idx = fieldIndex(name);
  if (idx < 0) return Status::error(ErrorCode::NotFound, fmt::format("Field {} is not found.", name));
  FieldList next = shortFieldNames(m_fields, maxFieldName());
  // Only the name falls back to the old one. Type, width, decimals and nullability all come from
  // `change`, so a caller that alters one of them must fill in the others too. Values then pass
  // through convertValue, and one that cannot be converted fails the whole change.
  Field f = makeField(change.newName.empty() ? next[idx].name : change.newName, change.type, change.width,
                      change.decimals, change.nullable);
  next[idx] = f;
  if (auto s = validateFields(next, maxFieldName()); !s) return s;
  std::vector<int> src;
  for (int i = 0; i < fieldCount(); ++i) src.push_back(i);
  return rebuild(next, src, {}, false, nullptr);
}

// Returns the fields in the same order with names that are at most `maxName` long and distinct
// without regard to case. With a limit of 10, CUSTOMER_ADDRESS and CUSTOMER_ACCOUNT become
// CUSTOMER_A and CUSTOMER_1.
FieldList shortFieldNames(const FieldList& fields, std::size_t maxName) {
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  FieldList out = fields;
  // Names that stay: those short enough, each at its first use.
  std::set<std::string> taken;
  std::vector<bool> kept(fields.size(), false);
  // Short names are reserved in a pass of their own, so that a long name cut down early in the
  // list cannot take the name of a short field further on. A repeated short name is not kept and
  // gets a number below: a second NAME becomes NAME1.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name.size() <= maxName) kept[i] = taken.insert(upper(fields[i].name)).second;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (kept[i]) continue;
    Field& f = out[i];
    std::string name = f.name.substr(0, maxName);
    for (int n = 1; taken.count(upper(name)); ++n) {
      std::string suffix = std::to_string(n);
      // The name gives up as many characters as the suffix needs, so the result stays within the
      // limit when the number grows from 9 to 10. The subtraction is unsigned, so `maxName` must
      // not be smaller than the suffix.
      name = f.name.substr(0, maxName - suffix.size()) + suffix;
    }
    taken.insert(upper(name));
    f.name = name;
  }
  return out;
}

Status Table::copyStructure(const std::string& path, const CreateOptions& options) const {
  CreateOptions co = options;
  // A code page equal to the default counts as not chosen, and the copy then takes the one of this
  // table. For a cursor the options are used as given.
  if (!m_cursor && co.codePage == CreateOptions{}.codePage) co.codePage = codePage();
  auto t = Table::create(path, shortFieldNames(m_fields), co);
  if (!t) return t.status();
  return (*t)->close();
}

// Tells whether raw records of this table can be stored in `other` unchanged. The code pages must
// agree because the bytes are not recoded, and memo fields rule it out because their pointers
// refer to the table's own memo file. Names are not compared, as they do not affect the bytes of a
// record.
bool Table::sameRecordLayout(const Table& other) const {
  if (other.m_recordLength != m_recordLength || other.m_fields.size() != m_fields.size() ||
      other.codePage() != codePage())
    return false;
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    const Field& a = m_fields[i];
    const Field& b = other.m_fields[i];
    if (a.isMemo() || a.autoIncrement() || b.autoIncrement() || a.type != b.type ||
        a.width != b.width || a.decimals != b.decimals || a.flags != b.flags ||
        a.offset != b.offset || a.nullBit != b.nullBit || a.lengthBit != b.lengthBit)
      return false;
  }
  return true;
}

Status Table::appendRecordBytes(std::string_view bytes) {
  if (auto s = checkWritable(); !s) return s;
  const RecordNumber rec = m_count + 1;
  if (m_pending.empty()) m_pendingFirst = rec;
  m_pending.append(bytes.data(), bytes.size());
  m_count = rec;
  updateVisible(rec);
  changedForOthers(rec);
  if (m_pending.size() >= (1u << 20)) return flushPending();
  return Status::ok();
}

Status fitToCodePage(Value& v, const CodePage& page, UnstorableText* text) {
  if (v.type() != ValueType::Character || page.number() == 65001) return Status::ok();
  const std::string& s = v.text();
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return Status::ok();
  auto bytes = page.encode(s);
  if (bytes) return Status::ok();
  if (!text || !text->replace) return bytes.status();
  v = Value::character(page.withReplacements(s, text->replaced));
  return Status::ok();
}

Status Table::copyTo(const std::string& path, const CreateOptions& options, bool visibleOnly,
                     UnstorableText* text) {
  auto t = Table::create(path, shortFieldNames(m_fields), options);
  if (!t) return t.status();
  Table& out = **t;
  const CodePage* target = out.m_utf8 ? nullptr : out.m_codePage;
  const bool raw = out.m_exclusive && !out.m_cursor && !out.m_index && sameRecordLayout(out);
  auto copyRow = [&](RecordNumber r) -> Status {
    if (raw) {
      auto bytes = record(r);
      if (!bytes) return bytes.status();
      return out.appendRecordBytes(*bytes);
    }
    auto bytes = recordBytes(r);
    if (!bytes) return bytes.status();
    std::vector<std::pair<FieldIndex, Value>> values;
    for (int i = 0; i < fieldCount(); ++i) {
      auto v = decode(*bytes, i);
      if (!v) return v.status();
      if (target)
        if (Status fit = fitToCodePage(*v, *target, text); !fit)
          return Status::error(fit.code(), fmt::format("Record {}, field {}: {}", r,
                                                       m_fields[static_cast<std::size_t>(i)].name,
                                                       fit.message()));
      values.emplace_back(i, std::move(v.value()));
    }
    auto rec = out.appendRow({});
    if (!rec) return rec.status();
    if (auto s = out.replaceFields(*rec, values); !s)
      return Status::error(s.code(), fmt::format("Record {}: {}", r, s.message()));
    if ((*bytes)[0] == '*') return out.setDeleted(*rec, true);
    return Status::ok();
  };
  Status s;
  if (visibleOnly) {
    auto n = visibleCount();
    if (!n) s = n.status();
    for (std::uint64_t i = 0; s && i < *n; ++i) {
      auto r = visibleRecord(i);
      if (!r) {
        s = r.status();
        break;
      }
      s = copyRow(*r);
    }
  } else {
    for (RecordNumber r = 1; s && r <= m_count; ++r) s = copyRow(r);
  }
  std::string memo = out.memoPath();
  Status c = out.close();
  if (!s || !c) {
    t->reset();
    (void)removeFile(path);
    if (!memo.empty()) (void)removeFile(memo);
    return s ? c : s;
  }
  return Status::ok();
}

Result<std::string> Table::repairCopy(const std::string& path, const OpenOptions& options, RepairReport* report) {
  OpenOptions ro = options;
  ro.readOnly = true;
  ro.openIndex = false;
  auto t = Table::open(path, ro);
  if (!t) return t.status();
  Table& in = **t;
  RepairReport found;
  {
    char h[4];
    if (auto s = in.m_storage->read(4, 4, h); !s) return s;
    found.headerCount = getLe32(h);
  }
  // The records the file holds: opening already took the count down to the
  // whole records there are; past a count that is too small, the records
  // that read as records (a deletion flag where one belongs) are the
  // table's too, up to the first that does not (the end mark, zeros).
  {
    const std::uint64_t size = in.m_storage->size();
    const std::uint64_t whole = size > std::uint64_t(in.m_headerLength)
                                    ? (size - in.m_headerLength) / std::uint64_t(in.m_recordLength)
                                    : 0;
    RecordNumber count = in.m_count;
    while (count < whole && count < 0xFFFFFFFEu) {
      char flag = 0;
      if (!in.m_storage->read(std::uint64_t(in.m_headerLength) + std::uint64_t(count) * in.m_recordLength, 1, &flag))
        break;
      if (flag != ' ' && flag != '*') break;
      ++count;
    }
    if (count != in.m_count) {
      in.m_count = count;
      in.m_rowsCount = 0;
    }
    found.fileCount = count;
  }
  fs::path p(path);
  std::string target = (p.parent_path() / (p.stem().string() + "_repaired" + p.extension().string())).string();
  CreateOptions co;
  co.codePage = in.codePage();
  co.replace = true;
  // Two fields of one name (seen in real files) get distinct names.
  FieldList fields = shortFieldNames(in.fields());
  auto out = Table::create(target, fields, co);
  if (!out) return out.status();
  for (RecordNumber r = 1; r <= in.recordCount(); ++r) {
    auto bytes = in.recordBytes(r);
    if (!bytes) {
      ++found.unreadable;  // the rest is still copied
      continue;
    }
    std::vector<std::pair<FieldIndex, Value>> values;
    for (int i = 0; i < in.fieldCount(); ++i) {
      auto v = in.decode(*bytes, i);
      if (!v) {
        ++found.lostMemos;  // an unreadable memo stays empty in the copy
        continue;
      }
      values.emplace_back(i, std::move(v.value()));
    }
    auto rec = (*out)->appendRow({});
    if (!rec) return rec.status();
    if (auto s = (*out)->replaceFields(*rec, values); !s) return s;
    if ((*bytes)[0] == '*')
      if (auto s = (*out)->setDeleted(*rec, true); !s) return s;
    ++found.copied;
  }
  if (auto s = (*out)->close(); !s) return s;
  if (report) *report = found;
  return target;
}

}  // namespace tabula::table
