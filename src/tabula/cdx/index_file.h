#pragma once
// IndexFile: one compound index file (.cdx): its tag directory and the
// B-tree of every tag.
//
// Layout. The file is a sequence of 512-byte pages addressed by byte
// offset. Offset 0 holds the 1024-byte file header, itself a tag header
// whose tree is the tag directory: keys are the tag names (10 bytes, blank
// filled), "record numbers" the offsets of the tags' own 1024-byte headers.
// Each tag header gives its root, key length, options (unique, candidate,
// FOR, nullable key), order and the key and FOR expressions.
//
// Pages. New pages come from the free list (its head in the file header,
// each free page holding the next free offset in its first four bytes),
// else from the end of the file. New tag headers take two fresh pages at
// the end. Every page freed goes back on the list; the file never shrinks
// except when it is rebuilt. A tag built again under its own name reuses
// its old header and pages in place (an interrupted rebuild damages that
// tag only, and the next reindex mends it).
//
// Changes. insert() and erase() descend from the root keeping the path,
// change the leaf, and settle the path bottom-up:
//   - a node that no longer fits splits in two (the original page keeps the
//     lower half, a new page right of it takes the upper); the parent entry
//     of the original gets its new greatest key and an entry for the new
//     page follows it; a split root gets a new root above it;
//   - a node whose greatest key changed updates its entry in the parent;
//   - a node that empties is unlinked from its siblings and freed, and its
//     parent entry removed; a node under a quarter full merges with a
//     sibling under the same parent when the two fit in one page;
//   - a root interior node left with one child hands the root to it.
// Every page is written as soon as it is settled, children before their
// parents, so an interrupted change leaves at worst unreachable pages.
//
// Damage. Opening reads the headers and the directory; a tag whose header
// cannot be read is kept in the list, marked damaged. Pages are checked as
// they are decoded (layout, key order), walks check sibling links and the
// order across pages and count their steps, so a page cycle is damage, not
// an endless walk. check() verifies the whole file. A damaged tag refuses
// every further use with the text that names it, until it is rebuilt.
//
// Sharing. A file that several processes use at once is read and changed
// between lock() and unlock(): lock() takes the file's lock and, when the
// change counter in the file header (offset 8, big-endian) says another
// process changed the file since this one last saw it, reads the header
// and the directory again and forgets every page it had read (pages may
// have split, moved to the free list, the file grown). unlock() after a
// change counts it in the header and writes everything out before it lets
// go. Damage marks and fill bytes set here stay with tags whose header is
// unchanged.
//
// Collations. Tags of the GENERAL collation (key.h) are kept as any other;
// tags stored under another named collation (not machine order) can be
// walked; seeking and changes need that collation's weight tables, which
// this program does not have, and are refused.
// Thread-safety: one user at a time; cursors are invalidated by changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tabula/cdx/node.h"
#include "tabula/cdx/page_store.h"
#include "tabula/core/result.h"

namespace tabula::cdx {

constexpr std::uint8_t kOptUnique = 0x01;
constexpr std::uint8_t kOptNullable = 0x02;
constexpr std::uint8_t kOptCandidate = 0x04;
constexpr std::uint8_t kOptFor = 0x08;
constexpr std::uint8_t kOptCompact = 0x20;
constexpr std::uint8_t kOptCompound = 0x40;
constexpr std::uint8_t kOptDirectory = 0x80;
constexpr int kTagNameLength = 10;
// A tag name: a letter or "_" first, then letters, digits and "_", at most
// kTagNameLength of them.
bool validTagName(std::string_view name);
constexpr int kExpressionPool = 512;

struct TagInfo {
  std::string name;  // upper case, as in the directory
  std::string keyExpression;
  std::string forExpression;  // empty when none
  int keyLength = 0;
  std::uint8_t options = 0;
  bool descending = false;
  std::string collation;  // empty for machine order
  std::uint32_t header = 0;

  bool unique() const { return options & kOptUnique; }
  bool candidate() const { return options & kOptCandidate; }
  bool hasFor() const { return options & kOptFor; }
  bool nullableKey() const { return options & kOptNullable; }
  // Stored under the GENERAL collation, whose keys this program makes.
  bool general() const { return collation == "GENERAL"; }
  // Stored under a collation this program cannot make keys of.
  bool collated() const { return !collation.empty() && collation != "MACHINE" && !general(); }
};

struct TagDefinition {
  std::string name;
  std::string keyExpression;
  std::string forExpression;
  int keyLength = 0;
  std::uint8_t fill = ' ';
  bool descending = false;
  bool unique = false;
  bool candidate = false;
  bool nullableKey = false;
  std::string collation;  // empty: machine order; "GENERAL"
};

struct CheckReport {
  std::vector<std::string> damage;       // each text names its tag (or the directory)
  std::vector<std::string> notes;        // harmless findings (unreachable pages)
  std::vector<std::string> damagedTags;  // names
  bool sound() const { return damage.empty(); }
};

class IndexFile;

// A position in one tag, in physical (ascending) order. Not valid before
// the first or after the last entry. Every move returns the damage it met.
class TagCursor {
 public:
  bool valid() const { return m_valid; }
  // REQUIRES: valid()
  std::string_view key() const;
  std::uint32_t record() const { return m_leaf->records[m_index]; }

  Status first();
  Status last();
  Status next();
  Status prev();
  // The first entry whose key begins with or sorts after `prefix`
  // (compared over the prefix's length, at most the key length).
  Status seek(std::string_view prefix);
  // The last entry whose key, over the prefix's length, sorts at or before
  // `prefix` (for walking a descending order from a sought key).
  Status seekLastAtOrBefore(std::string_view prefix);
  // The entry (key, record) or the first after it.
  Status seekEntry(std::string_view key, std::uint32_t record);
  // Entry `index` of the leaf at `page` (a page this tag's walk reached).
  Status seekPage(std::uint32_t page, std::size_t index);
  // REQUIRES: valid(). The leaf page and the entry's place in it.
  std::uint32_t page() const { return m_leaf->offset; }
  std::size_t indexInPage() const { return m_index; }

 private:
  friend class IndexFile;
  TagCursor(IndexFile* file, int tag) : m_file(file), m_tag(tag) {}
  Status forward();
  Status backward();
  Status stepRight();
  Status stepLeft();

  IndexFile* m_file;
  int m_tag;
  std::shared_ptr<const Node> m_leaf;
  std::size_t m_index = 0;
  bool m_valid = false;
  std::uint64_t m_steps = 0;
};

class IndexFile {
 public:
  // Reads the headers and the directory. Corrupt when the file is not a
  // compound index or its directory is damaged.
  static Result<std::unique_ptr<IndexFile>> open(std::unique_ptr<PageStore> store);
  // Writes an empty index (header and empty directory) into an empty store.
  static Result<std::unique_ptr<IndexFile>> create(std::unique_ptr<PageStore> store);
  ~IndexFile();

  const std::string& name() const { return m_store->name(); }
  bool readOnly() const { return m_store->readOnly(); }
  std::uint64_t fileLength() const { return m_store->size(); }
  // Pages written to the file since it was opened.
  std::uint64_t pageWrites() const { return m_store->writeCount(); }

  // Tags in the order they were created (by header offset).
  std::size_t tagCount() const { return m_tags.size(); }
  const TagInfo& tag(std::size_t i) const { return m_tags[i].info; }
  std::optional<std::size_t> findTag(std::string_view name) const;  // case-insensitive

  // The fill byte of the tag's keys (blank for character keys, 0x00 for the
  // others); known from the key expression's type, set by the caller.
  void setFill(std::size_t tag, std::uint8_t fill);
  std::uint8_t fill(std::size_t tag) const { return m_tags[tag].fill; }
  // OK, or the damage found so far.
  const Status& tagStatus(std::size_t tag) const { return m_tags[tag].damage; }
  // Marks a tag damaged and returns the Corrupt status naming it.
  Status markDamaged(std::size_t tag, const std::string& detail);

  TagCursor cursor(std::size_t tag) { return TagCursor(this, static_cast<int>(tag)); }

  // Adds the entry. A unique tag keeps only the lowest record of each key;
  // a candidate tag refuses a second record with the same key (Exists).
  Status insert(std::size_t tag, std::string_view key, std::uint32_t record);
  // Removes the entry; Corrupt (and the tag marked damaged) when it is missing.
  Status erase(std::size_t tag, std::string_view key, std::uint32_t record);
  // Whether some entry has exactly this key, and the lowest record of it.
  Result<std::optional<std::uint32_t>> findKey(std::size_t tag, std::string_view key);

  // Builds a tag from entries already in (key, record) order, bottom up,
  // replacing a tag of the same name. Entry i has the key at position
  // order[i] of `keys` (keyLength bytes each) and record records[i].
  Status buildTag(const TagDefinition& definition, const std::uint8_t* keys,
                  const std::uint32_t* order, const std::uint32_t* records, std::size_t count);
  // Removes a tag and frees its pages.
  Status removeTag(std::string_view name);
  // Empties a tag (after a zap).
  Status clearTag(std::size_t tag);

  // Every entry of a tag in order, also of a tag marked damaged for a reason
  // other than its pages (an expression that does not compile): keys are
  // given with the tag's fill byte. Damage met on the way is returned.
  Status readEntries(std::size_t tag, std::vector<std::uint8_t>& keys, std::vector<std::uint32_t>& records);
  // Verifies every page; damaged tags are marked.
  CheckReport check();
  Status flush();
  // flush(), down to the disk.
  Status sync();

  // The user's text for a fault of a tag (or of the directory, tag -1).
  std::string damageText(int tag, const std::string& detail) const;

  // Room for the changes of one record: makes sure that as many pages as
  // inserting a key into every tag can take (a split at every level and a
  // new root, twice for a unique tag, which may refill a key) come from the
  // free list, growing the file first when it holds too few. The growth is
  // written through at once, so that a full disk shows here, before any
  // change begins: then the file is as it was and the result an Io status.
  Status reserveForChange();
  // Shared use (see above). What lock() found of other processes' work:
  // nothing, changed pages, or a changed list of tags (the tags are then as
  // the file has them, with the default fill bytes).
  enum class Refreshed { Nothing, Pages, Tags };
  // Io when the lock stays taken by another process.
  Result<Refreshed> lock(bool exclusive);
  Status unlock();

 private:
  friend class TagCursor;
  struct Tree {
    std::uint32_t header = 0;
    int keyLength = kTagNameLength;
    std::uint8_t fill = ' ';
    int tag = -1;  // -1 = the directory
  };
  struct TagState {
    TagInfo info;
    std::uint8_t fill = ' ';
    std::uint32_t root = 0;
    Status damage;
  };
  struct Step {
    std::uint32_t page;
    std::size_t index;
  };
  using Path = std::vector<Step>;
  using NodePtr = std::shared_ptr<const Node>;

  explicit IndexFile(std::unique_ptr<PageStore> store) : m_store(std::move(store)) {}
  Status readHeader();
  Result<Refreshed> refresh();
  Status readDirectory();

  Tree treeOf(int tag) const;
  std::uint32_t rootOf(const Tree& tree) const;
  Status setRoot(const Tree& tree, std::uint32_t root);
  Result<NodePtr> load(const Tree& tree, std::uint32_t offset);
  Status write(const Tree& tree, const Node& node, int entryWidth = 0, bool cache = true);
  Result<std::uint32_t> allocate();
  Result<std::uint32_t> appendPages(int count);
  Status release(std::uint32_t offset);
  Status releaseMany(std::vector<std::uint32_t> pages);
  Result<int> depthOf(const Tree& tree);
  Status patchSibling(std::uint32_t offset, bool left, std::uint32_t value);
  Status writeFreeHead(std::uint32_t head);
  void remember(NodePtr node);

  template <typename Before>
  Status descend(const Tree& tree, Before before, Path& path, NodePtr& leaf);
  Status commit(const Tree& tree, Path& path, std::size_t level, Node& node);
  Status fixParent(const Tree& tree, Path& path, std::size_t level, const Node& node);
  Status settle(const Tree& tree, Path& path, std::size_t level, Node& node);
  Status treeInsert(const Tree& tree, const std::uint8_t* key, std::uint32_t record);
  Status treeErase(const Tree& tree, const std::uint8_t* key, std::uint32_t record);
  Status collectPages(const Tree& tree, std::vector<std::uint32_t>& pages);
  Status fail(const Tree& tree, const Status& s);
  Status writable(std::size_t tag, std::string_view key) const;
  void checkTree(const Tree& tree, std::vector<std::uint8_t>& seen, CheckReport& report);

  std::unique_ptr<PageStore> m_store;
  std::uint32_t m_directoryRoot = 0;
  std::uint32_t m_freeHead = 0;  // 0 = none
  bool m_freeListSound = true;   // false: the list leaves the file or loops; unused
  std::uint64_t m_freeCount = 0;  // pages on a sound list
  // What reserveForChange() last found the tags to need; the depths of the
  // trees change only with their roots, which forget it.
  std::uint64_t m_changeNeed = 0;
  bool m_changeNeedKnown = false;
  std::vector<TagState> m_tags;
  std::unordered_map<std::uint32_t, NodePtr> m_cache;
  std::size_t m_cacheBytes = 0;
  // The header's change counter as this process last saw or wrote it.
  std::uint32_t m_changeCounter = 0;
  bool m_locked = false;
  bool m_lockedExclusive = false;
  std::uint64_t m_writesAtLock = 0;
};

}  // namespace tabula::cdx
