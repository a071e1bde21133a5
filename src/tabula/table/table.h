#pragma once
// Table: one native table (or cursor) with its memo file and structural index.
//
// A Table is opened from a file (Table::open), created from a field list
// (Table::create) or made as a cursor that lives in memory (Table::cursor):
// all three have the same interface. It holds the record pointer, the order,
// the filter and the visible-row cache, so a work area is a Table under an
// alias (see work_areas.h).
//
// Files. Every variant in use is read: 0x03, 0x83 with .dbt, 0xF5 with .fpt,
// and 0x30/0x31/0x32 with backlink, _NullFlags and all field types. Tables
// created here are of the 0x30 family (0x31 with an auto-increment field,
// 0x32 with varchar/varbinary) with an .fpt memo of 64-byte blocks. Text is
// UTF-8 outside, the table's code page inside; a character that the code
// page cannot hold makes the write fail.
//
// Damage. Opening checks the header against the file (record count against
// the size, record length against the fields, a truncated last record, memo
// pointers past the memo file's end on tables small enough to check at once;
// larger ones are checked as they are read). A damaged table opens for
// reading only and damage() names what was found; repairCopy() writes a
// repaired copy beside it. A file that is no table fails with "Not a table.";
// one of a known variant this engine does not read (type bytes 0x02, 0x04,
// 0x8C, ...) is refused with a message naming its kind. A table of no fields
// (a header, its terminator and records of only the deletion flag) opens.
//
// Sharing. Exclusive use holds an OS lock that keeps other processes out;
// shared writers lock the header while appending (re-reading the count) and
// the record while replacing it. A file already open in this process is
// refused by open(); again() gives another cursor over it instead.
// Programs also hold locks of their own for as long as they need
// (lockRecords(), lockFile(), lockAppends()): the automatic lock of a change
// leaves such a lock alone, and closing the table releases them.
//
// Cursors over one file. again() makes a second Table over the same open
// file (USE ... AGAIN): the file's state (storage, memo, index, header and
// count, the writes not yet made, the locks) is shared, while each cursor
// has its own record pointer, order, filter, FOUND/EOF/BOF and visible
// rows. A write through one is seen by the others at once. Closing one
// keeps the file open for the others; the last close closes it. Rewrites
// that replace the files or the index's tags (pack, zap, structure changes,
// index changes through the index module) are refused with "File is in
// use." while another cursor is open over the file.
//
// Rewrites (pack, zap of a memo table, structure changes) write new files
// beside the old ones and swap them in through a commit marker, so that a
// failure or a killed process at any point leaves either the old table or
// the new one whole; opening finishes or discards a half-done swap.
// Thread-safety: single-threaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/core/value.h"
#include "tabula/expr/expression.h"
#include "tabula/table/codepage.h"
#include "tabula/table/container.h"
#include "tabula/table/fast_read.h"
#include "tabula/table/field.h"
#include "tabula/table/file_commit.h"
#include "tabula/table/index_hooks.h"
#include "tabula/table/memo_file.h"
#include "tabula/table/storage.h"

namespace tabula::table {

struct OpenOptions {
  bool readOnly = false;
  bool exclusive = false;
  int codePage = 0;  // 0: from the header's mark (mark 0: systemDefaultCodePage())
  bool openIndex = true;
  // The memo file, when it is not the table's companion (a rewrite reads its
  // new files under their staged names).
  std::string memoPath{};
};

struct CreateOptions {
  int codePage = 1252;
  std::uint32_t memoBlockSize = 64;
  bool replace = false;   // overwrite an existing file of that name
  bool exclusive = true;  // keep it open exclusively
  // The memo file's name when it is not the table's companion (a rewrite
  // writes its new files under their staged names).
  std::string memoPath{};
};

// What a copy into another code page does with the characters that code
// page cannot hold: fail naming the record and field (the default), or put
// "?" in their place and count them.
struct UnstorableText {
  bool replace = false;
  std::uint64_t replaced = 0;  // out: characters replaced
};

// `v`, a text, as a table of code page `page` can store it: unchanged when
// it can; else with "?" for each character it cannot hold when `text`
// allows it, or the code page's error.
Status fitToCodePage(Value& v, const CodePage& page, UnstorableText* text);

struct CursorOptions {
  int codePage = 65001;  // cursors hold UTF-8 unless told otherwise
  // Past this many bytes of rows the cursor moves them to a temporary file
  // (0 = never).
  std::uint64_t spillBytes = 512ull << 20;
  std::string tempDirectory;  // empty: the system's temporary directory
  // The memo's block size. Small, since every text column of a remote result
  // is a memo and most of its values are short: each item takes its 8-byte
  // header and its text rounded up to a block (16 bytes: 64 GB of memo).
  std::uint32_t memoBlockSize = 16;
};

struct PackOptions {
  bool keepBackup = false;  // keep the old files as .bak / .tbk
  // Test hook: called at each step of the swap; may kill the process.
  std::function<void(int step)> TEST_onStep;
};

// What a scoped operation visits.
struct Scope {
  enum class Kind { All, Rest, Next, Record };
  Kind kind = Kind::All;
  std::uint64_t count = 0;  // NEXT n: n; RECORD n: the record number
  const expr::CompiledExpression* forCondition = nullptr;
  const expr::CompiledExpression* whileCondition = nullptr;
};

// What repairCopy() found and copied.
struct RepairReport {
  std::uint32_t headerCount = 0;  // the record count the header gives
  std::uint32_t fileCount = 0;    // the whole, well-formed records the file holds
  std::uint32_t copied = 0;       // rows in the copy
  std::uint32_t unreadable = 0;   // records that could not be read (not copied)
  std::uint64_t lostMemos = 0;    // memo values that could not be read (empty in the copy)
};

// The locks a table holds on its file beyond a single change: records
// locked until released, the whole file, the appends. They belong to the
// open file, not to a record pointer.
struct FileLocks {
  std::set<RecordNumber> records;
  bool file = false;     // no other user writes or appends
  bool appends = false;  // no other user appends (the header's lock)
};

// How this thread's changes of shared tables wait for a lock another user
// holds (the automatic lock of a replace, delete or append): `attempt` tries
// once and answers whether the lock is had; the wait answers true once it
// is had, false when it gives up, or a failure that ends the change (a
// stop). Without one in effect a change tries for about 5 seconds. The
// scope sets a wait for as long as it lives (scopes nest).
using LockAttempt = std::function<bool()>;
using LockWait = std::function<Result<bool>(const LockAttempt& attempt)>;
class LockWaitScope {
 public:
  explicit LockWaitScope(LockWait wait);
  ~LockWaitScope();
  LockWaitScope(const LockWaitScope&) = delete;
  LockWaitScope& operator=(const LockWaitScope&) = delete;

 private:
  friend class Table;
  LockWait m_wait;
  LockWaitScope* m_outer;
};

// The error numbers of a change refused for another user's lock (those
// xBase programs know): a record's lock, the header's (or the file's).
inline constexpr int kRecordLockRefused = 109;
inline constexpr int kFileLockRefused = 108;
// A change of a read-only cursor's rows ("Cannot update the cursor.").
inline constexpr int kCursorReadOnly = 111;

// A field change for changeField(): the new shape of an existing field.
struct FieldChange {
  std::string newName;
  FieldType type = FieldType::Character;
  int width = 0;
  int decimals = 0;
  bool nullable = false;
};

class Table final : public IndexHost {
 public:
  ~Table() override;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // --- opening and creating
  static Result<std::unique_ptr<Table>> open(const std::string& path, const OpenOptions& options = {});
  static Result<std::unique_ptr<Table>> create(const std::string& path, const FieldList& fields,
                                               const CreateOptions& options = {});
  static Result<std::unique_ptr<Table>> cursor(const FieldList& fields, const CursorOptions& options = {});
  // Writes a repaired copy of a damaged table beside it (NAME_repaired.dbf)
  // and returns its path; the damaged file is not touched. The rows copied
  // are every whole record the file holds: past a header count that is too
  // small, records whose deletion flag reads as one (blank or '*') count
  // too, up to the first that does not; a count that is too large gives way
  // to the records there are.
  static Result<std::string> repairCopy(const std::string& path, const OpenOptions& options = {},
                                        RepairReport* report = nullptr);
  // Checks fields for create(): names (up to `maxName` characters), widths,
  // decimals, duplicates.
  static Status validateFields(const FieldList& fields, std::size_t maxName = kMaxFieldName);
  Status close();
  // Another cursor over this table's open file, at its first visible row
  // in physical order, without a filter; it has the file's mode (a
  // read-only file gives a read-only cursor) and, with `noUpdate`, may not
  // write whatever the file's mode.
  Result<std::unique_ptr<Table>> again(bool noUpdate = false);
  // The cursors open over this table's file (1 when no other is).
  int openCursors() const { return static_cast<int>(m_file->cursors.size()); }
  // Fails with "File is in use." while another cursor is open over the file
  // (for changes that replace the file or its index's tags).
  Status checkSoleUse() const;

  // --- description
  const std::string& tablePath() const override { return m_path; }
  const std::string& memoPath() const { return m_memoPath; }
  bool isCursor() const { return m_cursor; }
  std::uint8_t typeByte() const { return m_type; }
  std::uint8_t codePageMark() const { return m_mark; }
  int codePage() const override { return m_utf8 ? 65001 : m_codePage->number(); }
  std::uint8_t tableFlags() const { return m_tableFlags; }
  int headerLength() const { return m_headerLength; }
  int recordLength() const override { return m_recordLength; }
  std::uint32_t recordCount() const override { return m_count; }
  const FieldList& fields() const override { return m_fields; }
  int fieldCount() const { return static_cast<int>(m_fields.size()); }
  // The longest field name this table holds: kMaxCursorFieldName for a
  // cursor, kMaxFieldName for a table file.
  std::size_t maxFieldName() const { return m_cursor ? kMaxCursorFieldName : kMaxFieldName; }
  // Index of field `name` (case-insensitive), -1 when none. When two fields
  // share a name the first one is found.
  FieldIndex fieldIndex(std::string_view name) const;
  std::string backlink() const { return m_backlink; }
  // The field an expression names (case-insensitive): by its stored name;
  // for a table of a database container also by the long name the
  // container keeps, or, when the container cannot be read, by a longer
  // name whose first ten characters are exactly one field's stored name
  // (container.h). -1 when none.
  FieldIndex resolveFieldName(std::string_view name) const;
  // The long name the table's database container gives field `field`;
  // empty when it gives none.
  std::string longFieldName(FieldIndex field) const;
  // IndexHost
  FieldIndex fieldNamed(std::string_view name) const override { return resolveFieldName(name); }
  std::string container() const override { return m_backlink; }
  // Year, month, day of the last update in the header.
  std::tuple<int, int, int> lastUpdate() const { return {m_year, m_month, m_day}; }
  bool readOnly() const override { return m_readOnly || m_noUpdate || m_file->readOnlyCursor; }
  // A read-only cursor (a query's result): its rows cannot change (writes
  // fail with "Cannot update the cursor.", 111), while its index may still
  // be built and used. Only for cursors; the cursors again() makes over it
  // are read-only too.
  void makeReadOnlyCursor() {
    assert(m_cursor);
    m_file->readOnlyCursor = true;
  }
  bool readOnlyCursor() const { return m_file->readOnlyCursor; }
  bool exclusive() const override { return m_exclusive; }
  // The damage found; empty for a sound table.
  const std::vector<std::string>& damage() const { return m_damage; }
  // Reads every memo pointer and reports the damage found (added to damage()).
  Status checkMemos();

  // --- records
  // The bytes of record `rec` as stored; valid until the next call.
  Result<std::string_view> record(RecordNumber rec);
  Result<std::string> recordBytes(RecordNumber rec) override;
  Result<std::string> currentRecordBytes(RecordNumber rec) override;
  Result<bool> isDeleted(RecordNumber rec);
  Result<Value> value(RecordNumber rec, FieldIndex field);
  // Decodes a field from given record bytes.
  Result<Value> decode(std::string_view record, FieldIndex field);
  // Fast read for expressions: fills `out` from the current record.
  Status readField(FieldIndex field, expr::FieldView& out);
  // The expression's read without a Status, for the common kinds of the
  // record being tested (during a filter's test) or else the current one
  // where it is in place: true when `out` is filled; false when readField()
  // must do it (another kind, text to decode, a number in an unusual form,
  // no record in place).
  bool readFieldFast(FieldIndex field, expr::FieldView& out) {
    const char* record = m_window.record.empty() ? currentInPlace() : m_window.record.data();
    return record != nullptr && expr::readFromRecord(m_window.fields, record, field, out);
  }
  // The window expressions read this table's fields through (its record is
  // set while a row is tested in place).
  const expr::RecordWindow& recordWindow() const { return m_window; }

  // --- navigation (order, filter and deleted setting honoured)
  RecordNumber recno() const { return m_eof ? m_count + 1 : m_recno; }
  bool eof() const { return m_eof; }
  bool bof() const { return m_bof; }
  bool found() const { return m_found; }
  // A seek that landed on a key only hidden rows hold is not a find.
  void clearFound() { m_found = false; }
  // Whether record `rec` passes the filter and the deleted setting.
  Result<bool> passes(RecordNumber rec) { return isVisible(rec); }
  Status goTop();
  Status goBottom();
  // Goes to record `rec` regardless of the filter; past the count is an error.
  Status goTo(RecordNumber rec);
  Status skip(std::int64_t n = 1);
  // The number of visible rows and random access to the n-th (0-based).
  Result<std::uint64_t> visibleCount();
  Result<RecordNumber> visibleRecord(std::uint64_t position);
  // 0-based position of the current record among the visible rows.
  Result<std::optional<std::uint64_t>> visiblePosition(RecordNumber rec);

  // Filter: a compiled condition evaluated in `context`; empty to clear.
  // `recompile` compiles its text again as it was compiled (a structure
  // change moves the fields it reads); without it the text is compiled in
  // `context`.
  using FilterCompiler = std::function<Result<expr::CompiledExpression>()>;
  void setFilter(std::optional<expr::CompiledExpression> filter, expr::EvalContext context,
                 FilterCompiler recompile = {});
  std::string filterText() const { return m_filter ? m_filter->text() : std::string(); }

  // Order: a tag of the structural index ("" = physical order).
  Status setOrder(std::string_view tag, std::optional<bool> descending = std::nullopt);
  std::string order() const { return m_orderTag; }
  bool descending() const { return m_descending; }
  Result<IndexOrder::SeekResult> seek(const Value& key, bool exact = false);
  StructuralIndex* structuralIndex() const { return m_index.get(); }
  // The index's view of the table, valid while any cursor over the file is
  // open.
  IndexHost& indexHost() { return m_file->host; }
  Status attachStructuralIndex(std::unique_ptr<StructuralIndex> index);
  Status detachStructuralIndex();
  Status setIndexFlag(bool on) override;
  std::uint32_t currentRecordCount() override;
  Result<std::unique_ptr<RecordExpression>> compile(std::string_view expression) override;
  // The message of an index maintenance failure since open, empty if none.
  const std::string& indexProblem() const { return m_indexProblem; }

  // --- changing data
  Result<RecordNumber> appendBlank();
  // Appends a record whose values are given in field order (missing trailing
  // values are blank). Used to fill cursors in bulk.
  Result<RecordNumber> appendRow(const std::vector<Value>& values);
  Status replace(RecordNumber rec, FieldIndex field, const Value& value);
  // Several fields of one record at once (one write).
  Status replaceFields(RecordNumber rec, const std::vector<std::pair<FieldIndex, Value>>& values);
  // The same for values worked out from the record as it was read earlier:
  // `readAs` is rowFingerprint() of its bytes then. Shared, a record another
  // user changed since (seen once it is locked) is left as it is and the
  // change refused, so that nobody's change is lost ("Record n was changed
  // by another user after it was read.").
  Status replaceFields(RecordNumber rec, const std::vector<std::pair<FieldIndex, Value>>& values,
                       std::uint64_t readAs);
  // A fingerprint of a record's bytes (never 0).
  static std::uint64_t rowFingerprint(std::string_view bytes);
  Status setDeleted(RecordNumber rec, bool deleted);
  // Takes back the records after record `count` (those appended since the
  // caller noted recordCount()), so that an append that fails part-way adds
  // nothing: the file is cut after record `count`, its end mark and header
  // count rewritten, and the structural index drops their entries
  // (StructuralIndex::onTruncate). Memo blocks they used stay in the memo
  // file, unused, as after a replace; auto-increment values are not given
  // back. A table file open shared is refused, since rows other users
  // appended meanwhile cannot be told from ours ("The table must be open
  // exclusively."), and so is a count past recordCount(); either leaves the
  // table as it was. The header count is written first: should the cut
  // itself fail, the table holds `count` rows and the bytes past them are
  // reported as damage at the next open.
  Status truncateRecords(RecordNumber count);
  // Finds the next visible record from the top (or after the current one
  // with `continueFrom`) for which `condition` holds; sets found().
  Result<bool> locate(const expr::CompiledExpression& condition, expr::EvalContext& context,
                      bool continueFrom = false);

  // --- locks held by the program (shared use of a table file)
  // Each try answers at once: false when another user holds a lock in the
  // way (the caller decides whether to try again). Locks of this table never
  // stand in each other's way. An exclusive table or a cursor grants every
  // lock (only noted: nobody else can write it). A record lock is refused
  // by another user's record or file lock; a file lock by any lock of
  // another user; the appends' lock by another user's file lock or append.
  // Records past the count are out of range (the count is read again
  // first, others may have appended); on success the records are read
  // afresh, as others may have changed them.
  Result<bool> lockRecords(const std::vector<RecordNumber>& records);  // all of them or none
  bool lockFile();
  bool lockAppends();
  void unlockRecord(RecordNumber rec);
  void unlockFile();
  void unlockAppends();
  void unlockAll();  // records, file and appends
  bool isRecordLocked(RecordNumber rec) const { return m_locks.file || m_locks.records.count(rec) != 0; }
  bool isFileLocked() const { return m_locks.file; }
  const FileLocks& heldLocks() const { return m_locks; }

  // --- scoped operations; each returns the number of rows affected
  Result<std::uint64_t> forEach(const Scope& scope, expr::EvalContext& context,
                                const std::function<Status(RecordNumber)>& action);
  Result<std::uint64_t> deleteRows(const Scope& scope, expr::EvalContext& context);
  Result<std::uint64_t> recallRows(const Scope& scope, expr::EvalContext& context);
  Result<std::uint64_t> countRows(const Scope& scope, expr::EvalContext& context);
  Result<std::uint64_t> replaceRows(const Scope& scope, expr::EvalContext& context, FieldIndex field,
                                    const expr::CompiledExpression& valueExpression);

  // --- whole-table operations
  Status zap();
  // Removes flagged rows and compacts the memo file; returns rows removed.
  Result<std::uint64_t> pack(const PackOptions& options = {});
  Status addField(const Field& field);
  Status dropField(std::string_view name);
  Status renameField(std::string_view name, std::string_view newName);
  Status changeField(std::string_view name, const FieldChange& change);
  // A whole new field list in one rewrite of the table (one swap of its
  // files): field i of `newFields` takes the values of the old field
  // sourceOf[i], converted, or starts blank when sourceOf[i] is -1. The
  // table stays as it was when the list or a value is refused.
  Status restructure(const FieldList& newFields, const std::vector<int>& sourceOf);
  // Creates an empty table of the same structure at `path`. Field names
  // longer than a table file holds are shortened by shortFieldNames().
  Status copyStructure(const std::string& path, const CreateOptions& options = {}) const;
  // Copies visible rows (or all) into a new table at `path` (field names as
  // copyStructure() gives them). A text the new table's code page cannot
  // hold fails the copy with "Record n, field F: ..." unless `text` asks for
  // replacements.
  Status copyTo(const std::string& path, const CreateOptions& options, bool visibleOnly = true,
                UnstorableText* text = nullptr);
  Status flush();
  // Re-reads the record count (shared use: other processes append).
  Status refresh();

  // Bulk writes. Between beginBulkWrites() and endBulkWrites() (nested
  // calls count) the changed records of an exclusive table file are
  // gathered in a run of contiguous records and written with one write per
  // run of up to kRunBytes, instead of one write per record; the scoped
  // operations (forEach and all built on it) do this by themselves. Reads
  // see the gathered records; a record outside the run, a full run, or
  // anything that reads or rewrites the file writes the run first. A run
  // that cannot be written is put back as it was (file, index, record
  // cache) and the failure returned. Cursors write each record at once.
  //
  // Shared, a run is written under locks taken once for its stretch: the
  // records a run from its first record can hold, locked together (without
  // waiting), and the index's lock, held until the run is written, so that
  // other users see the rows and their keys change together. When another
  // user holds a record of that stretch, records are locked one by one
  // instead; one that is locked by another user makes the run so far be
  // written and the locks let go before the wait (as long as a single
  // change waits) and the failure. Records a run passes over join it only
  // under the stretch's lock. The journal is the table's alone: while
  // another user's bulk change holds it, records are written one by one.
  //
  // The index changes with each record as it is gathered, so its pages may
  // reach the file before the run does. A journal beside the table
  // (NAME.dbf.bulk) says so: it is made before the first change and removed
  // once the last run and the index are written, and before each run goes
  // out it holds the run's old and new bytes (with a checksum), cleared
  // again once the run is written. Opening a table whose bulk change was
  // killed puts back the old bytes of the records of a run the journal holds
  // that were cut off in the middle of their write (a record changed since
  // stays as it is) and rebuilds the index from the rows, so that every
  // record is old or new and every tag agrees with them. Memo values
  // written meanwhile take new blocks, so that a record put back keeps its
  // old texts.
  static constexpr std::size_t kRunBytes = 64 * 1024;
  // The journal of a bulk change of the table at `path`.
  static std::string bulkWriteJournal(const std::string& path) { return path + ".bulk"; }
  void beginBulkWrites() { ++m_bulkDepth; }
  Status endBulkWrites();
  // Staged appends (APPEND FROM). Between beginStagedAppend() and
  // commitStagedAppend() the rows appended to an exclusive table file are
  // written past its end in batches while the header keeps its count, so
  // that memory stays bounded however many rows come; the commit writes the
  // count (the rows appear together) and abandonStagedAppend() takes them
  // back. Meanwhile a marker beside the table (NAME.dbf.append) holds the
  // old count: opening a table whose append was killed cuts the rows past
  // it and rebuilds the index for the rows that stay, so the table is as it
  // was. A shared table or a cursor appends as usual (begin and commit do
  // nothing more than flush).
  Status beginStagedAppend();
  Status commitStagedAppend();
  Status abandonStagedAppend();
  bool stagingAppend() const { return m_staged; }
  // The marker of a staged append of the table at `path`.
  static std::string stagedAppendMarker(const std::string& path) { return path + ".append"; }

  // Test hook: called after each run was written, and after each batch of a
  // staged append (first and last record).
  void TEST_onRunWritten(std::function<void(RecordNumber, RecordNumber)> hook) { m_runHook = std::move(hook); }

 private:
  Table();
  class BoundExpression;
  friend struct TableBuilder;
  friend class SingleTableAreas;

  Status readHeader();
  Result<std::uint64_t> forEachRow(const Scope& scope, expr::EvalContext& context,
                                   const std::function<Status(RecordNumber)>& action);
  Status layoutFields();
  Status writeHeaderCount();
  // `rows`: the rows would change (a read-only cursor refuses that, not
  // the header flag its index sets).
  Status checkWritable(bool rows = true) const;
  Result<std::string> encodeRecordField(std::string& record, FieldIndex field, const Value& value,
                                        RecordNumber rec);
  // Writes record `rec` (whose bytes were `old`), or gathers it in the run.
  Status writeRecord(RecordNumber rec, std::string_view bytes, std::string_view old);
  bool gathering() const { return m_bulkDepth > 0 && !m_cursor && m_pending.empty(); }
  // Gathering with a journal (made now when there is none yet): changed
  // records go into runs. False when no journal can be made (then records
  // are written one by one).
  bool runsReady();
  // Shared use, a bulk change: the locks of the stretch of records a run
  // covers. fitRun() writes the run first when record `rec` cannot join it;
  // lockForRun() then makes sure `rec` is locked (by the stretch's lock of
  // the records a run from it can hold, else on its own) and the index's
  // lock is held for the stretch; endStretch() lets them go once the run is
  // written (writeRun() calls it).
  Status fitRun(RecordNumber rec);
  Status lockForRun(RecordNumber rec);
  void endStretch();
  bool sharedRuns() { return !m_exclusive && runsReady(); }
  // No appends or run waiting to be written: the storage's bytes are the records'.
  bool nothingGathered() const { return m_pending.empty() && m_run.empty(); }
  Status writeRun();
  // The bulk journal (see beginBulkWrites()): made before the first record
  // is gathered, given a run's old bytes before the run is written and
  // cleared after it, removed when the bulk change is over.
  Status openJournal();
  Status journalRun(std::uint64_t at, std::string_view old, std::string_view run);
  Status clearJournal();
  void removeJournal();
  // What opening a table does with the journal a killed process left: the
  // run it holds put back; true when the index must then be rebuilt.
  static bool recoverBulkWrites(const std::string& path, bool writable);
  Status ensureCurrentRecord();
  bool visibleHere(RecordNumber rec, bool& ok);
  Result<bool> isVisible(RecordNumber rec);
  Result<bool> isVisibleWith(RecordNumber rec, bool hideDeleted);
  Result<RecordNumber> stepRaw(RecordNumber from, bool forward);
  Status goEnd(bool forward);
  Result<RecordNumber> firstRaw(bool forward);
  void invalidateVisible() { m_visibleValid = false; }
  // Keeps the visible-row map right after record `rec` changed.
  void updateVisible(RecordNumber rec);
  Status buildVisible();
  Status maybeSpill();
  Status rebuild(const FieldList& newFields, const std::vector<int>& sourceOf,
                 const PackOptions& options, bool dropDeleted, std::uint64_t* removed);
  void noteIndex(const Status& s);
  // The parts of a rewrite of a table file (see table_rewrite.cpp): the
  // index built beside it, the files committed together, the index read
  // again afterwards (or told through `hook` when it could not be staged).
  Status stageIndex(IndexHost& rewritten, const std::vector<RecordNumber>& oldToNew, std::string& stagedIndex,
                    StructuralIndex::RewriteNotes& notes);
  Status commitRewrite(std::vector<FileMove> moves, const std::string& stagedIndex, const PackOptions& options);
  Status finishRewrite(const std::string& stagedIndex, const StructuralIndex::RewriteNotes& notes,
                       const std::function<Status()>& hook);
  // Pack and zap of a table file: the records kept (renumbered by
  // `oldToNew`) written to staged files, then committed with the index.
  Status rewriteRecords(const std::vector<bool>& keep, const std::vector<RecordNumber>& oldToNew,
                        const PackOptions& options, std::string& stagedIndex, StructuralIndex::RewriteNotes& notes);
  // After a structure change: the filter compiled again for the new fields;
  // one that no longer compiles is cleared and the failure returned.
  Status recompileFilter();
  Result<std::string> memoText(std::string_view raw, const Field& f);

  // The state of the open file, which every cursor over it shares (see
  // again()): the files, the header, the fields, the writes not yet made;
  // and the index's view of the table, which holds while any of the cursors
  // is open (their first one answers for it).
  struct SharedFile {
    std::string path;
    std::string memoPath;
    bool cursor = false;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<MemoFile> memo;
    std::unique_ptr<StructuralIndex> index;
    const CodePage* codePage = nullptr;
    bool utf8 = false;
    CursorOptions cursorOptions;
    std::uint8_t type = 0x30;
    int year = 0, month = 0, day = 0;
    std::uint32_t count = 0;
    int headerLength = 0;
    std::uint8_t tableFlags = 0;
    std::uint8_t mark = 0;
    std::string backlink;
    std::optional<LongFieldNames> longNames;
    FieldList fields;
    Field nullFlags;
    bool asciiMemoPointers = false;
    bool readOnly = false;
    bool readOnlyCursor = false;
    bool exclusive = false;
    std::vector<std::string> damage;
    std::pair<std::uint64_t, std::uint64_t> identity{0, 0};
    std::string indexProblem;
    std::string pending;
    RecordNumber pendingFirst = 0;
    int bulkDepth = 0;
    std::string run;
    std::string runOld;
    RecordNumber runFirst = 0;
    std::function<void(RecordNumber, RecordNumber)> runHook;
    std::unique_ptr<DiskStorage> journal;
    std::string journalBytes;
    bool journalRefused = false;
    RecordNumber stretchFirst = 0;
    RecordNumber stretchLast = 0;
    std::vector<RecordNumber> stretchRecords;
    bool stretchIndex = false;
    bool staged = false;
    RecordNumber stagedFrom = 0;
    FileLocks locks;
    // The cursors open over the file, the first one opened first.
    std::vector<Table*> cursors;

    // The index's view of the table, answered by the first open cursor.
    class Host final : public IndexHost {
     public:
      explicit Host(SharedFile& file) : m_f(file) {}
      const std::string& tablePath() const override { return m_f.path; }
      const FieldList& fields() const override { return m_f.fields; }
      std::uint32_t recordCount() const override { return m_f.count; }
      int recordLength() const override { return m_f.lead() ? m_f.lead()->m_recordLength : 0; }
      int codePage() const override { return m_f.utf8 ? 65001 : m_f.codePage->number(); }
      bool readOnly() const override { return m_f.readOnly; }
      bool exclusive() const override { return m_f.exclusive; }
      Result<std::string> recordBytes(RecordNumber rec) override;
      Result<std::unique_ptr<RecordExpression>> compile(std::string_view expression) override;
      Status setIndexFlag(bool on) override;
      std::uint32_t currentRecordCount() override;
      Result<std::string> currentRecordBytes(RecordNumber rec) override;
      FieldIndex fieldNamed(std::string_view name) const override;
      std::string container() const override { return m_f.backlink; }

     private:
      SharedFile& m_f;
    };
    Host host{*this};
    Table* lead() const { return cursors.empty() ? nullptr : cursors.front(); }
  };
  explicit Table(std::shared_ptr<SharedFile> file);
  std::shared_ptr<SharedFile> m_file = std::make_shared<SharedFile>();
  // Closed while other cursors keep the file open: reads and writes through
  // this one meet "The table is closed.".
  bool m_detached = false;
  bool m_noUpdate = false;  // this cursor may not write (USE ... AGAIN NOUPDATE)
  // The file changed through this cursor: the others' caches of it go.
  void changedForOthers(RecordNumber rec = kNoRecord);
  bool detachCursor();
  void forgetCursor();

  std::string& m_path = m_file->path;
  std::string& m_memoPath = m_file->memoPath;
  bool& m_cursor = m_file->cursor;
  std::unique_ptr<Storage>& m_storage = m_file->storage;
  std::unique_ptr<MemoFile>& m_memo = m_file->memo;
  std::unique_ptr<StructuralIndex>& m_index = m_file->index;
  const CodePage*& m_codePage = m_file->codePage;
  bool& m_utf8 = m_file->utf8;
  CursorOptions& m_cursorOptions = m_file->cursorOptions;

  std::uint8_t& m_type = m_file->type;
  int& m_year = m_file->year;
  int& m_month = m_file->month;
  int& m_day = m_file->day;
  std::uint32_t& m_count = m_file->count;
  int& m_headerLength = m_file->headerLength;
  // Kept by each cursor, for the reads of a walk (the same in every cursor:
  // only a rewrite changes it, and none is made while others are open).
  int m_recordLength = 0;
  std::uint8_t& m_tableFlags = m_file->tableFlags;
  std::uint8_t& m_mark = m_file->mark;
  std::string& m_backlink = m_file->backlink;
  // The fields' long names, read from the container when first needed and
  // dropped when the fields change.
  std::optional<LongFieldNames>& m_longNames = m_file->longNames;
  const LongFieldNames& longNames() const;
  FieldList& m_fields = m_file->fields;  // visible fields
  Field& m_nullFlags = m_file->nullFlags;  // the hidden _NullFlags field, width 0 when none
  bool& m_asciiMemoPointers = m_file->asciiMemoPointers;
  bool& m_readOnly = m_file->readOnly;
  bool& m_exclusive = m_file->exclusive;
  std::vector<std::string>& m_damage = m_file->damage;
  std::pair<std::uint64_t, std::uint64_t>& m_identity = m_file->identity;
  std::string& m_indexProblem = m_file->indexProblem;
  std::string& m_pending = m_file->pending;
  RecordNumber& m_pendingFirst = m_file->pendingFirst;
  // The run of changed records not yet written (see beginBulkWrites()): the
  // new bytes of records m_runFirst... and their bytes before the change.
  int& m_bulkDepth = m_file->bulkDepth;
  std::string& m_run = m_file->run;
  std::string& m_runOld = m_file->runOld;
  RecordNumber& m_runFirst = m_file->runFirst;
  std::function<void(RecordNumber, RecordNumber)>& m_runHook = m_file->runHook;
  std::unique_ptr<DiskStorage>& m_journal = m_file->journal;
  std::string& m_journalBytes = m_file->journalBytes;
  bool& m_journalRefused = m_file->journalRefused;  // for the rest of the bulk change
  // The stretch of a shared bulk change: records m_stretchFirst to
  // m_stretchLast locked at once (0: none), or those of m_stretchRecords one
  // by one; whether the index's lock is held for it.
  RecordNumber& m_stretchFirst = m_file->stretchFirst;
  RecordNumber& m_stretchLast = m_file->stretchLast;
  std::vector<RecordNumber>& m_stretchRecords = m_file->stretchRecords;
  bool& m_stretchIndex = m_file->stretchIndex;
  bool& m_staged = m_file->staged;
  RecordNumber& m_stagedFrom = m_file->stagedFrom;  // the count before the staged append

  RecordNumber m_recno = 0;
  bool m_eof = true;
  bool m_bof = true;
  bool m_found = false;
  std::string m_record;  // current record bytes (blank record at eof)
  std::string m_appendRecord;  // appendRow()'s record being built
  RecordNumber m_recordOf = 0;
  std::vector<std::string> m_fieldBuffers;

  std::optional<expr::CompiledExpression> m_filter;
  expr::EvalContext m_filterContext;
  FilterCompiler m_filterCompiler;
  std::string m_orderTag;
  IndexOrder* m_order = nullptr;
  bool m_descending = false;

  bool m_visibleValid = false;
  bool m_visibleDeletedSetting = false;
  std::vector<RecordNumber> m_visible;
  std::unique_ptr<expr::WorkAreas> m_selfAreas;
  std::string blankRecord() const;
  void blankRecordInto(std::string& record) const;
  Status decodeView(std::string_view record, FieldIndex field, expr::FieldView& out);
  // The automatic lock of one change of record `rec` (on, then off); a
  // lock the program holds (FileLocks) stays as it is.
  Status lockRecord(RecordNumber rec, bool on);
  // The storage whose byte-range locks mean something: a table file open
  // shared; nullptr otherwise.
  DiskStorage* sharedDisk() const;
  void forgetCurrentRecord();
  // The header's write lock of one append (waiting a while for it), and its
  // release (back to the file lock's read lock when that is held).
  Status lockHeaderForAppend();
  // Waits for the write lock of `length` bytes at `offset` as the lock wait
  // in effect says (LockWaitScope).
  Result<bool> waitForLock(DiskStorage& disk, std::uint64_t offset, std::uint64_t length);
  void releaseHeaderAfterAppend();
  FileLocks& m_locks = m_file->locks;
  void updateIdentity();
  // Exclusive appends are gathered and written in batches (one write of the
  // records, end mark and header count per batch); anything that reads or
  // rewrites the file writes them first.
  Status flushPending();
  // Appends a record as it stands (an exclusive table of the same layout
  // copies another's rows so, without decoding them).
  Status appendRecordBytes(std::string_view bytes);
  // True when `other` keeps its rows in the same bytes as this table: same
  // fields at the same places, the same code page, no memo or
  // auto-increment fields.
  bool sameRecordLayout(const Table& other) const;
  // Cuts the file after record `count` (pending rows past it dropped) and
  // keeps the index, the visible rows and the record pointer right.
  // `takenBack`: the bytes of the rows past `count` when they are at hand
  // (rows that never reached the file), for the index to drop their keys.
  // `headerCounts`: the header already gives `count` (its write of a larger
  // one failed), so that only the file is cut.
  Status cutAfter(RecordNumber count, std::string_view takenBack = {}, bool headerCounts = false);

  // Records read in place: a run of whole records that the storage's view
  // holds, good while the storage's view epoch is unchanged, so that a walk
  // over the table reads each record without a call into the storage.
  static constexpr std::size_t kRowsBytes = 64 * 1024;
  const char* m_rows = nullptr;
  RecordNumber m_rowsFirst = 0;
  RecordNumber m_rowsCount = 0;
  std::uint64_t m_rowsEpoch = 0;
  // The bytes of record `rec` in place, nullptr when the storage cannot
  // give them so (the caller reads them then).
  // REQUIRES: 1 <= rec <= m_count, no pending appends.
  const char* rowInPlace(RecordNumber rec) {
    RecordNumber i = rec - m_rowsFirst;
    if (i < m_rowsCount && m_storage->viewEpoch() == m_rowsEpoch)
      return m_rows + std::size_t(i) * std::size_t(m_recordLength);
    return loadRows(rec);
  }
  const char* loadRows(RecordNumber rec);
  Status skipPhysical();
  // The current record's bytes as record() gives them (the run's when it
  // holds the record), where they are at hand without a read; nullptr at
  // eof, with appends pending, or when the storage would have to read.
  const char* currentInPlace() {
    if (m_eof || m_recno == 0 || m_recno > m_count || !m_pending.empty() || !m_storage) return nullptr;
    if (!m_run.empty() && m_recno >= m_runFirst) {
      const std::size_t i = std::size_t(m_recno - m_runFirst) * std::size_t(m_recordLength);
      if (i < m_run.size()) return m_run.data() + i;
    }
    return rowInPlace(m_recno);
  }

  // The row a filter or a RecordExpression is testing (record) and the
  // layout of the common field kinds read from it (set by
  // prepareFastReads()); each cursor's, as m_recordLength.
  expr::RecordWindow m_window;
  void prepareFastReads();
  Status readFieldGeneral(FieldIndex field, expr::FieldView& out);
  // Physical order: moves `rec` one step at a time (forward or back) to the
  // next visible record, 0 past either end. The filter sees each record in
  // place, with the record pointer saved once for the whole walk.
  Status stepVisiblePhysical(RecordNumber& rec, bool forward, bool hideDeleted);
};

// `fields` with names a table file can hold: a name of up to 10 characters
// (`maxName`) is kept at its first use; a longer one is cut to 10, and when
// that gives a name already taken (by a kept name or an earlier cut one,
// compared case-insensitively) its end is replaced by the lowest number that
// makes it unique: TABLE_QUALIFIER and TABLE_QUALITY become TABLE_QUAL and
// TABLE_QUA1. A later field of a name already used is renamed by the same
// rule: the second of two Point_ID fields becomes Point_ID1.
FieldList shortFieldNames(const FieldList& fields, std::size_t maxName = kMaxFieldName);

// The name of a file's companion with another extension, found whatever
// the case of the extension; when none exists, the extension in the case
// pattern of the table's own (.dbf: .fpt, .DBF: .FPT, .Dbf: .Fpt).
std::string companionPath(const std::string& path, std::string_view extension, bool* exists = nullptr);

}  // namespace tabula::table
