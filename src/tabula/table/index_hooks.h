#pragma once
// The seam through which a table's structural index takes part in the engine.
//
// The table engine knows nothing of index file formats. A module that
// implements an index kind (the compound index module) registers a factory;
// when a table opens and its header says it has a structural index, or a
// companion index file of the table's base name exists, the engine calls the
// factories in registration order until one accepts the file. The engine then
//   - navigates through an IndexOrder when the user sets an order (top,
//     bottom, skip, goto-n-th visible row, seek), physical order otherwise;
//   - calls the maintenance hooks on every change, *after* the table file has
//     been written (in a bulk change, once the record is gathered into its
//     run: see Table::beginBulkWrites()), with the old and new record bytes;
//   - calls flush() when the table flushes and close() when it closes.
//
// Keys are computed by the index itself from record bytes, through the
// RecordExpression the host compiles for it (so the index module needs no
// knowledge of field layouts or of the expression language's internals).
//
// Failures are values. A maintenance hook that fails leaves the table row
// written and reports the index as needing a rebuild (the table shows the
// message); navigation that meets a damaged index returns ErrorCode::Corrupt.
// Thread-safety: single-threaded, like the engine.
//
// A module that builds a new structural index for an open table gets the
// table's IndexHost from Table::indexHost() and hands the result to
// Table::attachStructuralIndex(); Table::detachStructuralIndex() drops it
// (the caller then clears the header flag through setIndexFlag(false)).
//
// This interface is stable: additions only.

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/core/value.h"
#include "tabula/table/field.h"

namespace tabula::table {

struct TagInfo {
  std::string name;      // upper case, <= 10 characters
  std::string key;       // key expression as typed
  std::string forExpr;   // FOR expression, empty when none
  bool descending = false;
  bool unique = false;
  bool candidate = false;
  std::string collation;  // of its character keys: empty (machine order) or a name ("GENERAL")
};

// A stretch of a record's bytes: `length` bytes from `offset` (the deletion
// flag is byte 0).
struct RecordSpan {
  int offset = 0;
  int length = 0;
};

// An expression compiled against one table, evaluated over given record
// bytes (the record need not be the current one or even written yet).
class RecordExpression {
 public:
  virtual ~RecordExpression() = default;
  // The value of the expression for record `rec` whose bytes are `record`
  // (the full record, deletion flag byte included).
  virtual Result<Value> evaluate(RecordNumber rec, std::string_view record) = 0;
  // Result type and width as the compiler determined them (width for
  // character results; 0 when unknown).
  virtual ValueType type() const = 0;
  virtual int width() const = 0;
  // True when width() is the length of the character value on the row
  // current when compiling (TRIM(), IIF() of two lengths...): the
  // expression's parts give no fixed width.
  virtual bool widthFromRow() const { return false; }
  // The stretches of the record the value follows from, when it follows
  // from them alone: two records (of the same number) equal in these bytes
  // give the same value. nullopt when the expression may read anything else
  // (the deletion flag through DELETED(), the record number, memo text, the
  // clock...); the index then evaluates it on every change.
  virtual std::optional<std::vector<RecordSpan>> spansRead() const { return std::nullopt; }
};

// What the index sees of its table.
class IndexHost {
 public:
  virtual ~IndexHost() = default;
  virtual const std::string& tablePath() const = 0;
  virtual const FieldList& fields() const = 0;  // _NullFlags excluded
  virtual std::uint32_t recordCount() const = 0;
  virtual int recordLength() const = 0;
  virtual int codePage() const = 0;  // Windows code page number of the table's text
  virtual bool readOnly() const = 0;
  virtual bool exclusive() const = 0;
  // The bytes of record `rec` as stored (deletion flag first).
  virtual Result<std::string> recordBytes(RecordNumber rec) = 0;
  virtual Result<std::unique_ptr<RecordExpression>> compile(std::string_view expression) = 0;
  // Sets or clears the "has structural index" flag in the table header.
  virtual Status setIndexFlag(bool on) = 0;
  // The record count as the file has it now: a table shared with other
  // writers reads it again (an index entry past recordCount() may be a row
  // another process has just appended).
  virtual std::uint32_t currentRecordCount() { return recordCount(); }
  // The bytes of record `rec` as the file has them now (shared: another
  // process may have just written them).
  virtual Result<std::string> currentRecordBytes(RecordNumber rec) { return recordBytes(rec); }
  // The field `name` stands for in the table's expressions, -1 when none.
  // The default compares the stored names, without regard to case.
  virtual FieldIndex fieldNamed(std::string_view name) const {
    const FieldList& list = fields();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string& n = list[i].name;
      bool same = n.size() == name.size();
      for (std::size_t k = 0; same && k < n.size(); ++k)
        same = std::toupper(static_cast<unsigned char>(n[k])) == std::toupper(static_cast<unsigned char>(name[k]));
      if (same) return static_cast<FieldIndex>(i);
    }
    return -1;
  }
  // The database container the table belongs to, as its backlink names it;
  // empty for a free table.
  virtual std::string container() const { return {}; }
};

// A change the table is about to make, as checkChange() is asked about it.
enum class PendingChange {
  Append,      // a new record
  Replace,     // new values in a record
  DeleteFlag,  // a record deleted or recalled
  Rebuild,     // records taken away or renumbered, fields changed
};

// One tag seen as a navigation order. Entries are always walked in the
// tag's physical (ascending) order; the table walks backwards for a
// descending order. Record numbers are 0 at either end.
class IndexOrder {
 public:
  virtual ~IndexOrder() = default;
  virtual const TagInfo& info() const = 0;
  virtual Result<RecordNumber> first() = 0;
  virtual Result<RecordNumber> last() = 0;
  // The entry after / before record `rec`'s entry (located by its current key
  // and record number). 0 past the end / before the start, or when `rec` has
  // no entry (excluded by FOR).
  virtual Result<RecordNumber> next(RecordNumber rec) = 0;
  virtual Result<RecordNumber> prev(RecordNumber rec) = 0;

  struct SeekResult {
    RecordNumber record = kNoRecord;  // the first entry >= key; 0 past the end
    bool found = false;               // its key equals (or, for character keys
                                      // without exact, begins with) the key
  };
  virtual Result<SeekResult> seek(const Value& key, bool exact) = 0;

  // Count of entries, and random access by 0-based position in key order
  // (for grids: must be fast on large tags).
  virtual Result<std::uint64_t> count() = 0;
  virtual Result<RecordNumber> recordAt(std::uint64_t position) = 0;
  // Position of `rec`'s entry, nullopt when it has none.
  virtual Result<std::optional<std::uint64_t>> positionOf(RecordNumber rec) = 0;
};

class StructuralIndex {
 public:
  virtual ~StructuralIndex() = default;
  virtual const std::string& path() const = 0;
  virtual std::vector<TagInfo> tags() const = 0;
  // The tag named `tag` (case-insensitive); NotFound when there is none.
  // The order stays owned by the index and valid until the tag is removed
  // or the index closed.
  virtual Result<IndexOrder*> order(std::string_view tag) = 0;

  // Shared use: the index file's lock taken for reading until
  // endReading(), so that the steps and seeks of its orders in between take
  // it no more (it reads again what another process changed when it is
  // taken). No change of the table may come in between; pairs nest. An
  // index that is not shared does nothing.
  virtual Status beginReading() { return Status::ok(); }
  virtual void endReading() {}

  // Maintenance, called after the table file was changed.
  virtual Status onAppend(RecordNumber rec, std::string_view record) = 0;
  virtual Status onReplace(RecordNumber rec, std::string_view oldRecord,
                           std::string_view newRecord) = 0;
  virtual Status onDeleteFlag(RecordNumber rec, bool deleted) = 0;
  virtual Status onZap() = 0;
  // oldToNew[i] is the new number of old record i+1, 0 when it was removed.
  virtual Status onPack(const std::vector<RecordNumber>& oldToNew) = 0;
  // Fields were added, dropped, renamed or changed; the table has its new
  // layout. Tags whose expressions no longer compile are reported.
  virtual Status onStructureChange() = 0;
  // The records after `count` (of `oldCount`) were taken away: an append
  // taken back. The table has its new count. The default goes through
  // onPack() with those records removed.
  virtual Status onTruncate(RecordNumber count, RecordNumber oldCount) {
    std::vector<RecordNumber> oldToNew(oldCount, kNoRecord);
    for (RecordNumber r = 1; r <= count && r <= oldCount; ++r) oldToNew[r - 1] = r;
    return onPack(oldToNew);
  }
  // Appended records taken back because they never reached the file whole
  // (a full disk): `records` holds their bytes, record `first` the first of
  // them, `recordLength` bytes each, and their entries go; the table already
  // has its count without them. The default goes through onTruncate().
  virtual Status onTakeBack(RecordNumber first, std::string_view records, int recordLength) {
    const auto n = static_cast<RecordNumber>(records.size() / static_cast<std::size_t>(recordLength));
    return onTruncate(first - 1, first - 1 + n);
  }
  // Rewrites. A pack, zap or structure change replaces the table's files
  // and its index file as one unit (see file_commit.h): before anything is
  // replaced, stageRewrite() writes the index the new table needs into
  // `stagedPath`, every tag built over `rewritten` (the new table, read from
  // its staged files). The index file in use is not touched. A tag whose key
  // cannot be computed over the new table keeps its entries, renumbered by
  // `oldToNew` when given (oldToNew[i]: the new number of old record i+1, 0
  // when removed), and is named in `kept`; a tag that cannot be carried over
  // at all is named in `lost`. A failure (a full disk, a candidate key the
  // new rows break) leaves nothing staged worth keeping: the caller drops the
  // rewrite. The default says the index cannot stage: the table then
  // rewrites its own files and calls the maintenance hooks afterwards.
  struct RewriteNotes {
    std::vector<std::string> kept;
    std::vector<std::string> lost;
  };
  virtual Status stageRewrite(IndexHost& rewritten, const std::string& stagedPath,
                              const std::vector<RecordNumber>& oldToNew, RewriteNotes& notes) {
    return Status::error(ErrorCode::Unsupported, "This index cannot be rebuilt beside the table.");
  }
  // The committed rewrite put the staged file in the index file's place:
  // read it again (for the table's new layout).
  virtual Status reload() { return Status::error(ErrorCode::Unsupported, "This index cannot be read again."); }
  // Whether the index can follow `change`; asked before the table file is
  // written, so that a refusal leaves table and index as they were. An
  // index with a tag whose keys it cannot compute refuses the changes that
  // need them. The default allows every change.
  virtual Status checkChange(PendingChange change) const {
    (void)change;
    return Status::ok();
  }
  virtual Status flush() = 0;
  virtual Status close() = 0;
  // The table brackets every change of its rows that the index follows with
  // these, beginChange() before it writes the row and endChange() after the
  // maintenance hook: in shared use so that another process never sees the
  // row and the index out of step, and always so that the index can make
  // room for the change first (a full disk then refuses the change before
  // the row is written). Every beginChange() that succeeded is matched by
  // one endChange(), which returns what failed in writing the index out.
  // The defaults do nothing.
  virtual Status beginChange() { return Status::ok(); }
  virtual Status endChange() { return Status::ok(); }
  // What was found wrong with the index while it opened or was used (one
  // text per damaged tag, naming it); the index itself stays usable for the
  // sound tags.
  virtual std::vector<std::string> problems() const { return {}; }
};

struct IndexOpenOptions {
  bool readOnly = false;
  bool exclusive = false;
};

// Returns nullptr (and OK) when the file is not of its kind; a failed
// status when it is but cannot be used (the table then opens without it and
// shows the message).
using StructuralIndexFactory = std::function<Result<std::unique_ptr<StructuralIndex>>(
    IndexHost& host, const std::string& indexPath, const IndexOpenOptions& options)>;

// Registers a factory for the run; `extension` is the companion file's
// extension without dot (matched case-insensitively), e.g. "cdx".
void registerStructuralIndexFactory(std::string extension, StructuralIndexFactory factory);

struct RegisteredIndexFactory {
  std::string extension;
  StructuralIndexFactory factory;
};
const std::vector<RegisteredIndexFactory>& structuralIndexFactories();

}  // namespace tabula::table
