#pragma once
// CompoundIndex: a compound index file taking part in a table as its
// structural index (tabula/table/index_hooks.h), and the index commands
// over a table: index on, delete tag, reindex.
//
// Keys are computed from record bytes through the expressions the table
// compiles for each tag. A tag's key kind follows its expression: a single
// field gives that field's key (an integer field its 4-byte key, a nullable
// field a key with a null indicator), any other expression the key of its
// result type (character of its width, numeric as a double...).
//
// Tags whose expression does not compile, whose key length differs from
// what the expression gives, or whose pages are damaged are listed but
// give no order, and nothing is written to them until a reindex rebuilds
// them; problems() holds the texts. One exception: in a table of a
// database container, a tag whose expression names a field the table
// cannot find (a long name, without the container that keeps it) still
// gives its order from its stored keys (walk, seek), and the table then
// refuses the changes that would need its keys (checkChange()). Opening a file of at most kCheckOnOpen
// bytes checks it whole; larger files are checked as they are walked.
//
// Sharing. When the table is open shared, every change of the file happens
// under its lock taken exclusively and every reading (a step of an order, a
// seek, a check) under its lock taken shared; taking it reads again what
// another process changed (IndexFile::lock) and, when the tags themselves
// changed, prepares them afresh. The table takes the lock before it writes
// a row (beginChange), so that a reader sees rows and keys in step. A
// reindex of a shared table is refused: it replaces the file under the
// other users' feet.
//
// Cursors get an index of their own in memory, created by indexOn().
// Thread-safety: single-threaded, like the engine.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/cdx/index_file.h"
#include "tabula/cdx/key.h"
#include "tabula/table/index_hooks.h"

namespace tabula::table {
class Table;
}

namespace tabula::cdx {

constexpr std::uint64_t kCheckOnOpen = 8u << 20;

// Makes the table engine open .cdx companions through CompoundIndex.
// Idempotent; called once at start-up.
void registerCompoundIndex();

struct IndexOnOptions {
  std::string tag;
  std::string key;
  std::string forExpr;  // empty: every record
  bool descending = false;
  bool unique = false;
  bool candidate = false;
  // The collation of its character keys: empty or "MACHINE" (byte order),
  // or "GENERAL" (case and accents ignored, see key.h); kept in the tag.
  std::string collation;
};

class CompoundOrder;

class CompoundIndex final : public table::StructuralIndex {
  friend class CompoundOrder;

 public:
  // Opens the index file at `path` for `host`.
  static Result<std::unique_ptr<CompoundIndex>> open(table::IndexHost& host, const std::string& path,
                                                     const table::IndexOpenOptions& options);
  // Creates an empty index file at `path`; in memory when `path` is empty.
  static Result<std::unique_ptr<CompoundIndex>> create(table::IndexHost& host,
                                                       const std::string& path);
  ~CompoundIndex() override;

  // --- StructuralIndex
  const std::string& path() const override { return m_path; }
  std::vector<table::TagInfo> tags() const override;
  Result<table::IndexOrder*> order(std::string_view tag) override;
  Status beginReading() override { return lockFile(false); }
  void endReading() override { (void)unlockFile(); }
  Status onAppend(table::RecordNumber rec, std::string_view record) override;
  Status onReplace(table::RecordNumber rec, std::string_view oldRecord,
                   std::string_view newRecord) override;
  Status onDeleteFlag(table::RecordNumber rec, bool deleted) override;
  Status onZap() override;
  Status onTakeBack(table::RecordNumber first, std::string_view records, int recordLength) override;
  Status onPack(const std::vector<table::RecordNumber>& oldToNew) override;
  Status onStructureChange() override;
  Status stageRewrite(table::IndexHost& rewritten, const std::string& stagedPath,
                      const std::vector<table::RecordNumber>& oldToNew, RewriteNotes& notes) override;
  Status reload() override;
  Status checkChange(table::PendingChange change) const override;
  Status flush() override;
  Status close() override;
  Status beginChange() override;
  Status endChange() override;

  // --- index commands
  // Builds (or replaces) a tag from the table's records, sorting the keys
  // first and writing the tree bottom up.
  Status indexOn(const IndexOnOptions& options);
  // Removes a tag; NotFound when there is none.
  Status deleteTag(std::string_view tag);
  // Rebuilds every tag into a fresh file that then replaces the old one
  // (committed through the table's commit marker). A tag whose key cannot
  // be computed keeps its entries as they were and is reported: the result
  // is then a failure naming it, as it is when a tag could not be kept.
  Status reindex();
  // The structural check of the whole file.
  CheckReport check();
  // Every sound tag's entries against the table's rows: each row's key (and
  // FOR) computed afresh must give exactly the entries the tag holds. The
  // damage found, one text per tag (the tag is marked damaged).
  std::vector<std::string> verifyEntries();

  // The problems found with tags since open (one text each, naming the tag).
  std::vector<std::string> problems() const override { return m_problems; }
  std::size_t tagCount() const { return m_file->tagCount(); }
  IndexFile& file() { return *m_file; }

  // The key of a record for tag `tag`; no value when its FOR excludes it.
  Result<std::optional<std::string>> keyOf(std::size_t tag, table::RecordNumber rec,
                                           std::string_view record);
  // The bytes to seek for `key` in tag `tag`.
  Result<std::string> seekKey(std::size_t tag, const Value& key, bool exact);
  const KeySpec& keySpec(std::size_t tag) const { return m_runtime[tag].spec; }
  // Whether the tag can be navigated (compiled and not damaged).
  Status usable(std::size_t tag) const;
  // Whether the tag is walked in its stored order only, its keys not
  // computable here (a collated tag; a tag whose key is unknown).
  bool storedOrderOnly(std::size_t tag) const;
  std::uint64_t version() const { return m_version; }

 private:
  struct Runtime {
    std::unique_ptr<table::RecordExpression> key;
    std::unique_ptr<table::RecordExpression> forExpr;
    KeySpec spec;
    Status problem;
    // Set when the key names a field the table cannot find although the
    // tag is sound (a long field name of a table whose database container
    // is not at hand): the tag serves reading from its stored keys, and
    // changes that need its keys are refused with this status.
    Status unknownKey;
    // The record bytes that key and FOR condition follow from alone, when
    // they do (see RecordExpression::spansRead): a change that leaves them
    // equal leaves the tag's entry where it is.
    std::optional<std::vector<table::RecordSpan>> spans;
  };
  // True when the change of a record from `oldRecord` to `newRecord` cannot
  // move its entry in the tag of `rt`.
  static bool keyUnchanged(const Runtime& rt, std::string_view oldRecord, std::string_view newRecord);
  // The index file's lock for the span of one operation in shared use;
  // spans inside it share the outermost one's.
  class Hold;
  Status lockFile(bool exclusive);
  Status unlockFile();
  bool shared() const { return !m_path.empty() && !m_host.exclusive(); }
  CompoundIndex(table::IndexHost& host, std::string path, std::unique_ptr<IndexFile> file);
  Status prepare(std::size_t tag);
  void prepareAll();
  void note(const Status& s);
  Status change(table::RecordNumber rec, std::string_view oldRecord, std::string_view newRecord);
  Status refillUnique(std::size_t tag, const std::string& key, table::RecordNumber except);
  Status buildInto(IndexFile& target, const TagDefinition& def, Runtime& rt);
  // Every tag of this index built into `target` (an empty index over the
  // rewritten table); see StructuralIndex::stageRewrite.
  Status rebuildInto(CompoundIndex& target, const std::vector<table::RecordNumber>& oldToNew,
                     RewriteNotes& notes);
  // The cheap checks of a tag against its table: no record number past the
  // table's end, and as many entries as rows where every row has one.
  // `entries` and `highest` are what a walk of the tag found.
  Status checkCounts(std::size_t tag, std::uint64_t entries, table::RecordNumber highest);
  // Runs checkCounts over every tag with a walk (files small enough to
  // check whole on opening).
  void checkAllCounts();
  // Marks tag `tag` damaged (detail as for IndexFile::markDamaged) so that it
  // gives no order until rebuilt, notes it, and returns the status.
  Status damaged(std::size_t tag, const std::string& detail);
  Status damaged(std::size_t tag, const Status& s);
  // `storedLength`: the key length of the tag as built, 0 for a new tag.
  // `collation`: GENERAL makes a character key of that collation.
  Result<Runtime> compileTag(const std::string& key, const std::string& forExpr, int storedLength = 0,
                             std::string_view collation = {});
  // The key into `out`; false when the FOR excludes the record.
  Result<bool> keyInto(Runtime& rt, std::size_t tag, table::RecordNumber rec,
                       std::string_view record, std::string& out);

  table::IndexHost& m_host;
  std::string m_path;  // empty for an index in memory
  std::unique_ptr<IndexFile> m_file;
  std::vector<Runtime> m_runtime;  // parallel to the file's tags
  std::map<std::string, std::unique_ptr<CompoundOrder>> m_orders;
  std::vector<std::string> m_problems;
  std::uint64_t m_version = 0;
  int m_lockDepth = 0;
  bool m_lockExclusive = false;
};

// The commands over a table: they create the index when the table has
// none (and set its header flag), and drop the file and the flag when the
// last tag goes. indexOn() makes the new tag the controlling order.
Status indexOn(table::Table& table, const IndexOnOptions& options);
Status deleteTag(table::Table& table, std::string_view tag);
Status reindex(table::Table& table);

}  // namespace tabula::cdx
