#include "tabula/cdx/index_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <fmt/format.h>

namespace tabula::cdx {

namespace {

// Decoded nodes kept, by their approximate size in memory. When full the
// cache drops its leaves (and everything, should interior nodes alone fill
// half of it): cheap, and a walk or a run of seeks refills it.
constexpr std::size_t kCacheBytes = 64u << 20;
constexpr int kMaxDepth = 64;
// The file header lies below this offset, so a page pointer that is smaller can't lead to a node
// and is rejected on reading.
constexpr std::uint32_t kFirstNodeOffset = 1024;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Changes ASCII letters alone, whatever the locale, so stored tag names compare the same on every
// machine.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Directory keys have a fixed width: resize() pads a short name with spaces and would cut a long
// one. validTagName() turns long names away before a tag is built, so two tags can't collapse into
// one key.
std::string tagKey(std::string_view name) {
  std::string k = upper(name);
  k.resize(kTagNameLength, ' ');
  return k;
}

Status corrupt(std::string text) { return Status::error(ErrorCode::Corrupt, std::move(text)); }

const std::uint8_t* bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The text between `offset` and the first NUL, within `length` bytes of the pool.
bool poolText(const std::uint8_t* pool, int offset, int length, std::string& out) {
  // Offset and length come straight from the file, so they are checked before the pool is touched;
  // on false, `out` is left as it was. Text without a NUL is taken at its full length.
  if (offset < 0 || length < 0 || offset + length > kExpressionPool) return false;
  const std::uint8_t* p = pool + offset;
  int n = 0;
  while (n < length && p[n] != 0) ++n;
  out.assign(reinterpret_cast<const char*>(p), n);
  return true;
}

}  // namespace

// Letters and underscores may stand anywhere, digits from the second character on: "A1" passes,
// "1A" and the empty name don't.
bool validTagName(std::string_view name) {
  if (name.empty() || name.size() > kTagNameLength) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- cursor

std::string_view TagCursor::key() const {
  return {reinterpret_cast<const char*>(m_leaf->key(m_index)),
          static_cast<std::size_t>(m_leaf->keyLength)};
}

// Tag -1 is the directory, which carries no damage mark. The predicate says no entry lies before
// the target, so each step of the descent takes the first child; forward() then passes over empty
// leaves. In an empty tree the result is ok but the cursor is not valid.
Status TagCursor::first() {
  IndexFile::Tree tree = m_file->treeOf(m_tag);
  if (m_tag >= 0 && !m_file->m_tags[m_tag].damage) return m_file->m_tags[m_tag].damage;
  IndexFile::Path path;
  m_steps = 0;
  Status s = m_file->descend(tree, [](const std::uint8_t*, std::uint32_t) { return false; },
                             path, m_leaf);
  if (!s) return s;
  m_index = 0;
  return forward();
}

// The mirror of first(): with every entry "before" the target the descent takes the last child.
// Starting one past the last entry lets backward() do the stepping, including over empty leaves.
Status TagCursor::last() {
  IndexFile::Tree tree = m_file->treeOf(m_tag);
  if (m_tag >= 0 && !m_file->m_tags[m_tag].damage) return m_file->m_tags[m_tag].damage;
  IndexFile::Path path;
  m_steps = 0;
  Status s = m_file->descend(tree, [](const std::uint8_t*, std::uint32_t) { return true; },
                             path, m_leaf);
  if (!s) return s;
  m_index = m_leaf->count();
  return backward();
}

// Finds the first entry whose leading bytes are not below `prefix`. With keys AB, AC and B, the
// prefix A lands on AB and AD lands on B. A valid cursor therefore doesn't mean a match, and the
// caller has to compare the key. An empty prefix gives the first entry, and one longer than the
// key is cut to the key's length. Collated tags are refused because the search compares plain
// bytes.
Status TagCursor::seek(std::string_view prefix) {
  IndexFile::Tree tree = m_file->treeOf(m_tag);
  if (m_tag >= 0) {
    const auto& st = m_file->m_tags[m_tag];
    if (!st.damage) return st.damage;
    if (st.info.collated()) {
      return Status::error(ErrorCode::Unsupported,
                           fmt::format("Tag {} uses the collation {}; it can be walked but "
                                       "not searched.",
                                       st.info.name, st.info.collation));
    }
  }
  const std::size_t n = std::min<std::size_t>(prefix.size(), tree.keyLength);
  const std::uint8_t* p = bytes(prefix);
  IndexFile::Path path;
  m_steps = 0;
  Status s = m_file->descend(
      tree, [&](const std::uint8_t* k, std::uint32_t) { return std::memcmp(k, p, n) < 0; }, path,
      m_leaf);
  if (!s) return s;
  m_index = path.back().index;
  return forward();
}

// Differs from seek() in the `<=`: the descent passes all entries that match the prefix, and
// backward() returns to the last of them. With keys AB, AC and B, the prefix A gives AC. Without a
// match it gives the nearest smaller entry, or an invalid cursor when there is none.
Status TagCursor::seekLastAtOrBefore(std::string_view prefix) {
  IndexFile::Tree tree = m_file->treeOf(m_tag);
  if (m_tag >= 0) {
    const auto& st = m_file->m_tags[m_tag];
    if (!st.damage) return st.damage;
    if (st.info.collated()) {
      return Status::error(ErrorCode::Unsupported,
                           fmt::format("Tag {} uses the collation {}; it can be walked but "
                                       "not searched.",
                                       st.info.name, st.info.collation));
    }
  }
  const std::size_t n = std::min<std::size_t>(prefix.size(), tree.keyLength);
  const std::uint8_t* p = bytes(prefix);
  IndexFile::Path path;
  m_steps = 0;
  Status s = m_file->descend(
      tree, [&](const std::uint8_t* k, std::uint32_t) { return std::memcmp(k, p, n) <= 0; },
      path, m_leaf);
  if (!s) return s;
  m_index = path.back().index;
  return backward();
}

// Searches by key and then record number, so duplicates of a key can be told apart. It settles on
// the entry itself or the next one after it; the caller checks which. Unlike seek() it needs the
// whole key, not a prefix.
Status TagCursor::seekEntry(std::string_view key, std::uint32_t record) {
  IndexFile::Tree tree = m_file->treeOf(m_tag);
  if (m_tag >= 0 && !m_file->m_tags[m_tag].damage) return m_file->m_tags[m_tag].damage;
  if (static_cast<int>(key.size()) != tree.keyLength) {
    return Status::error(ErrorCode::InvalidArgument, "Key of the wrong length.");
  }
  const std::uint8_t* p = bytes(key);
  IndexFile::Path path;
  m_steps = 0;
  Status s = m_file->descend(
      tree,
      [&](const std::uint8_t* k, std::uint32_t r) {
        return compareEntries(k, r, p, record, tree.keyLength) < 0;
      },
      path, m_leaf);
  if (!s) return s;
  m_index = path.back().index;
  return forward();
}

// Goes straight to a leaf without descending. An index at or past the leaf's end moves on to the
// following leaves, so a position remembered as one past the last entry still works.
Status TagCursor::seekPage(std::uint32_t page, std::size_t index) {
  IndexFile::Tree tree = m_file->treeOf(m_tag);
  if (m_tag >= 0 && !m_file->m_tags[m_tag].damage) return m_file->m_tags[m_tag].damage;
  auto loaded = m_file->load(tree, page);
  if (!loaded) return m_file->fail(tree, loaded.status());
  if (!loaded.value()->isLeaf()) return m_file->fail(tree, corrupt(fmt::format("page {} is not a leaf", page)));
  m_leaf = loaded.value();
  m_index = index;
  m_steps = 0;
  return forward();
}

Status TagCursor::next() {
  if (!m_valid) return Status::ok();
  ++m_index;
  return forward();
}

// An invalid cursor stands at one of two ends, told apart by m_index: below count() means before
// the start, where prev() stays; equal to count() means past the end, where prev() returns to the
// last entry. next() does not leave either end.
Status TagCursor::prev() {
  if (!m_leaf) return Status::ok();
  if (!m_valid && m_index < m_leaf->count()) return Status::ok();  // before the start
  return backward();
}

// Settles on the entry at m_index or the first after it.
Status TagCursor::forward() {
  // This is a loop because a leaf may be empty. At the last leaf m_index is set to count(), the
  // past-the-end mark that prev() relies on.
  while (m_index >= m_leaf->count()) {
    if (m_leaf->right == kNoPage) {
      m_valid = false;
      m_index = m_leaf->count();
      return Status::ok();
    }
    if (Status s = stepRight(); !s) return s;
    m_index = 0;
  }
  m_valid = true;
  return Status::ok();
}

// Settles on the entry before m_index.
Status TagCursor::backward() {
  // Leaving through the first leaf keeps m_index at 0, which prev() reads as before the start.
  while (m_index == 0) {
    if (m_leaf->left == kNoPage) {
      m_valid = false;
      return Status::ok();
    }
    if (Status s = stepLeft(); !s) return s;
    m_index = m_leaf->count();
  }
  --m_index;
  m_valid = true;
  return Status::ok();
}

// Moves to the right neighbour and checks it on the way, so a walk detects damage that no descent
// would meet. m_valid is cleared first: on any failure the cursor is left invalid, still holding
// the old leaf.
Status TagCursor::stepRight() {
  IndexFile::Tree tree = m_file->treeOf(m_tag);
  m_valid = false;
  // A chain can't hold more leaves than the file has pages, so more steps than that since the last
  // positioning call mean the links run in a circle. Without the limit such a walk would not end.
  if (++m_steps > m_file->fileLength() / kPageSize) {
    return m_file->fail(tree, corrupt(fmt::format("the leaves from page {} form a cycle",
                                                  m_leaf->offset)));
  }
  auto next = m_file->load(tree, m_leaf->right);
  if (!next) return m_file->fail(tree, next.status());
  const IndexFile::NodePtr& n = next.value();
  // The neighbour must be a leaf and must point back here; a one-sided link could lead into
  // another tree or onto a freed page.
  if (!n->isLeaf() || n->left != m_leaf->offset) {
    return m_file->fail(tree, corrupt(fmt::format("pages {} and {} are not linked both ways",
                                                  m_leaf->offset, n->offset)));
  }
  // The last entry here must sort strictly below the first one there, by key and then record.
  // Empty leaves have nothing to compare and are let through.
  if (m_leaf->count() > 0 && n->count() > 0 &&
      compareEntries(m_leaf->lastKey(), m_leaf->lastRecord(), n->key(0), n->records[0],
                     tree.keyLength) >= 0) {
    return m_file->fail(tree, corrupt(fmt::format("keys out of order between pages {} and {}",
                                                  m_leaf->offset, n->offset)));
  }
  // The cursor shares ownership of its leaf, so the node stays alive when the cache drops it, and
  // a later change to the page isn't seen until the cursor moves to it again.
  m_leaf = n;
  return Status::ok();
}

// The same checks as stepRight() with the sides exchanged: the left neighbour must point right to
// this leaf and end below its first entry.
Status TagCursor::stepLeft() {
  IndexFile::Tree tree = m_file->treeOf(m_tag);
  m_valid = false;
  if (++m_steps > m_file->fileLength() / kPageSize) {
    return m_file->fail(tree, corrupt(fmt::format("the leaves from page {} form a cycle",
                                                  m_leaf->offset)));
  }
  auto prev = m_file->load(tree, m_leaf->left);
  if (!prev) return m_file->fail(tree, prev.status());
  const IndexFile::NodePtr& n = prev.value();
  if (!n->isLeaf() || n->right != m_leaf->offset) {
    return m_file->fail(tree, corrupt(fmt::format("pages {} and {} are not linked both ways",
                                                  n->offset, m_leaf->offset)));
  }
  if (m_leaf->count() > 0 && n->count() > 0 &&
      compareEntries(n->lastKey(), n->lastRecord(), m_leaf->key(0), m_leaf->records[0],
                     tree.keyLength) >= 0) {
    return m_file->fail(tree, corrupt(fmt::format("keys out of order between pages {} and {}",
                                                  n->offset, m_leaf->offset)));
  }
  m_leaf = n;
  return Status::ok();
}

// ---------------------------------------------------------------- open

IndexFile::~IndexFile() { (void)m_store->flush(); }

// The header has to be read first, since it gives the root of the directory. Damage in a single
// tag doesn't fail the opening; it is recorded with the tag. An unreadable header or directory
// does fail it.
Result<std::unique_ptr<IndexFile>> IndexFile::open(std::unique_ptr<PageStore> store) {
  std::unique_ptr<IndexFile> file(new IndexFile(std::move(store)));
  if (Status s = file->readHeader(); !s) return s;
  if (Status s = file->readDirectory(); !s) return s;
  return file;
}

// Erases what the store holds, then writes the file header and an empty directory leaf behind it
// in one piece.
Result<std::unique_ptr<IndexFile>> IndexFile::create(std::unique_ptr<PageStore> store) {
  if (Status s = store->truncate(0); !s) return s;
  std::vector<std::uint8_t> head(kFirstNodeOffset + kPageSize, 0);
  put32(head.data(), kFirstNodeOffset);
  put16(head.data() + 12, kTagNameLength);
  head[14] = kOptDirectory | kOptCompound | kOptCompact;
  head[15] = 1;
  put16(head.data() + 504, 1);  // empty FOR expression at 1
  put16(head.data() + 506, 1);
  put16(head.data() + 510, 1);  // empty key expression at 0
  Node root;
  root.attributes = kAttrRoot | kAttrLeaf;
  root.keyLength = kTagNameLength;
  (void)encodeNode(root, ' ', head.data() + kFirstNodeOffset);
  if (Status s = store->write(0, head.data(), head.size()); !s) return s;
  // The new file goes through open() like any other, so the state in memory is read back from the
  // bytes just written.
  return open(std::move(store));
}

Status IndexFile::readHeader() {
  std::uint8_t head[kPageSize];
  if (m_store->size() < kFirstNodeOffset + kPageSize) {
    return corrupt(fmt::format("Index file {} is too short to be a compound index.", name()));
  }
  if (Status s = m_store->read(0, head, sizeof head); !s) return s;
  if (le16(head + 12) != kTagNameLength || !(head[14] & kOptCompound)) {
    return corrupt(fmt::format("Index file {} is not a compound index.", name()));
  }
  m_directoryRoot = le32(head);
  m_changeCounter = be32(head + 8);
  const std::uint32_t free = le32(head + 4);
  m_freeHead = free == kNoPage ? 0 : free;
  m_freeListSound = true;
  // A free list that leaves the file or loops is ignored (and dropped on the
  // next write); its pages are then merely unused.
  std::uint32_t at = m_freeHead;
  const std::uint64_t pages = m_store->size() / kPageSize;
  m_freeCount = 0;
  for (std::uint64_t steps = 0; at != 0 && at != kNoPage; ++steps) {
    std::uint8_t next[4];
    if (steps > pages || at % kPageSize != 0 || at < kFirstNodeOffset ||
        !m_store->read(at, next, 4)) {
      m_freeListSound = false;
      m_freeCount = 0;
      break;
    }
    ++m_freeCount;
    at = le32(next);
  }
  return Status::ok();
}

Status IndexFile::readDirectory() {
  std::vector<std::pair<std::string, std::uint32_t>> entries;
  TagCursor c(this, -1);
  Status s = c.first();
  for (; s && c.valid(); s = c.next()) {
    std::string n(c.key());
    while (!n.empty() && (n.back() == ' ' || n.back() == '\0')) n.pop_back();
    entries.emplace_back(n, c.record());
    if (entries.size() > m_store->size() / kPageSize) break;
  }
  if (!s) return s;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  m_tags.clear();
  for (auto& [tagName, offset] : entries) {
    TagState st;
    st.info.name = tagName;
    st.info.header = offset;
    std::uint8_t h[1024];
    if (offset % kPageSize != 0 || offset < kFirstNodeOffset ||
        !m_store->read(offset, h, sizeof h)) {
      m_tags.push_back(std::move(st));
      m_tags.back().damage =
          corrupt(damageText(-1, fmt::format("tag {} has no header at offset {}", tagName, offset)));
      continue;
    }
    st.root = le32(h);
    st.info.keyLength = le16(h + 12);
    st.info.options = h[14];
    int n = 0;
    while (n < 8 && h[494 + n] != 0) ++n;
    st.info.collation.assign(reinterpret_cast<const char*>(h + 494), n);
    while (!st.info.collation.empty() && st.info.collation.back() == ' ') {
      st.info.collation.pop_back();
    }
    if (st.info.collation == "MACHINE") st.info.collation.clear();
    st.info.descending = le16(h + 502) != 0;
    st.fill = st.info.collated() || st.info.general() ? 0 : ' ';
    std::string detail;
    if (st.info.keyLength < 1 || st.info.keyLength > kMaxKeyLength) {
      detail = fmt::format("its header gives the key length {}", st.info.keyLength);
    } else if (!poolText(h + 512, le16(h + 508), le16(h + 510), st.info.keyExpression) ||
               !poolText(h + 512, le16(h + 504), le16(h + 506), st.info.forExpression)) {
      detail = "its expressions lie outside the header";
    } else if (st.info.keyExpression.empty()) {
      detail = "it has no key expression";
    }
    m_tags.push_back(std::move(st));
    if (!detail.empty()) {
      m_tags.back().damage = corrupt(damageText(static_cast<int>(m_tags.size() - 1), detail));
    }
  }
  return Status::ok();
}

Result<IndexFile::Refreshed> IndexFile::lock(bool exclusive) {
  assert(!m_locked);
  if (!m_store->lock(exclusive)) {
    return Status::error(ErrorCode::Io, fmt::format("Index file {} is locked by another user.", name()));
  }
  m_locked = true;
  m_lockedExclusive = exclusive;
  auto r = refresh();
  if (!r) {
    m_store->unlock();
    m_locked = false;
    return r.status();
  }
  m_writesAtLock = m_store->writeCount();
  return r;
}

Status IndexFile::unlock() {
  assert(m_locked);
  Status s;
  if (m_lockedExclusive && m_store->writeCount() != m_writesAtLock) {
    // The change counted, and every byte of it in the file, before others may look.
    ++m_changeCounter;
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(m_changeCounter >> 24),
                               static_cast<std::uint8_t>(m_changeCounter >> 16),
                               static_cast<std::uint8_t>(m_changeCounter >> 8),
                               static_cast<std::uint8_t>(m_changeCounter)};
    s = m_store->write(8, b, 4);
    if (Status f = m_store->flush(); !f && s) s = f;
  }
  m_store->unlock();
  m_locked = false;
  return s;
}

Result<IndexFile::Refreshed> IndexFile::refresh() {
  std::uint8_t b[4];
  if (Status s = m_store->readDirect(8, b, 4); !s) return s;
  if (be32(b) == m_changeCounter) return Refreshed::Nothing;
  if (Status s = m_store->refresh(); !s) return s;
  m_cache.clear();
  m_cacheBytes = 0;
  m_changeNeedKnown = false;
  std::vector<TagState> before = std::move(m_tags);
  m_tags.clear();
  if (Status s = readHeader(); !s) return s;
  if (Status s = readDirectory(); !s) return s;
  bool same = before.size() == m_tags.size();
  for (std::size_t i = 0; same && i < m_tags.size(); ++i) {
    const TagInfo& a = before[i].info;
    const TagInfo& b = m_tags[i].info;
    same = a.name == b.name && a.header == b.header && a.keyExpression == b.keyExpression &&
           a.forExpression == b.forExpression && a.keyLength == b.keyLength && a.options == b.options &&
           a.descending == b.descending && a.collation == b.collation;
  }
  if (!same) return Refreshed::Tags;
  for (std::size_t i = 0; i < m_tags.size(); ++i) {
    m_tags[i].fill = before[i].fill;
    if (!before[i].damage) m_tags[i].damage = before[i].damage;
  }
  return Refreshed::Pages;
}

// The sought name is put in upper case but the stored one is compared as it is, which works
// because tagKey() stores names in upper case.
std::optional<std::size_t> IndexFile::findTag(std::string_view tagName) const {
  const std::string u = upper(tagName);
  for (std::size_t i = 0; i < m_tags.size(); ++i) {
    if (m_tags[i].info.name == u) return i;
  }
  return std::nullopt;
}

// Cached nodes were decoded with the old fill, so their keys may end in the wrong bytes. The cache
// is keyed by page and not by tag, so it is emptied whole.
void IndexFile::setFill(std::size_t tag, std::uint8_t fill) {
  if (m_tags[tag].fill == fill) return;
  m_tags[tag].fill = fill;
  m_cache.clear();
  m_cacheBytes = 0;
}

std::string IndexFile::damageText(int tag, const std::string& detail) const {
  if (tag < 0) return fmt::format("Index file {} is damaged: {}.", name(), detail);
  return fmt::format("Tag {} of index file {} is damaged: {}.", m_tags[tag].info.name, name(),
                     detail);
}

// `damage` converts to true while the tag is still sound, so the first finding is kept and later
// ones, often its consequences, don't overwrite it.
Status IndexFile::markDamaged(std::size_t tag, const std::string& detail) {
  if (m_tags[tag].damage) m_tags[tag].damage = corrupt(damageText(static_cast<int>(tag), detail));
  return m_tags[tag].damage;
}

// Turns a low-level Corrupt status into one that names the tag or file, and marks the tag. Other
// errors, such as a failed read, pass through without a mark because they say nothing about the
// tree. An ok status passes too, so results can be wrapped without testing them first.
Status IndexFile::fail(const Tree& tree, const Status& s) {
  if (s.code() != ErrorCode::Corrupt) return s;
  if (tree.tag < 0) return corrupt(damageText(-1, s.message()));
  return markDamaged(static_cast<std::size_t>(tree.tag), s.message());
}

// ---------------------------------------------------------------- pages

IndexFile::Tree IndexFile::treeOf(int tag) const {
  // A Tree is a small copy of what is needed to read pages. It leaves out the root, which rootOf()
  // looks up at each use, so a Tree taken before a root change keeps working. For the directory
  // its default values serve.
  Tree t;
  t.tag = tag;
  if (tag >= 0) {
    t.header = m_tags[tag].info.header;
    t.keyLength = m_tags[tag].info.keyLength;
    t.fill = m_tags[tag].fill;
  }
  return t;
}

// Any negative tag gives the directory's root. The unfinished tree in buildTag() has tag -2, so it
// must not be descended: the search would run in the directory.
std::uint32_t IndexFile::rootOf(const Tree& tree) const {
  return tree.tag < 0 ? m_directoryRoot : m_tags[tree.tag].root;
}

Status IndexFile::setRoot(const Tree& tree, std::uint32_t root) {
  m_changeNeedKnown = false;
  std::uint8_t b[4];
  put32(b, root);
  if (Status s = m_store->write(tree.header, b, 4); !s) return s;
  if (tree.tag < 0) {
    m_directoryRoot = root;
  } else {
    m_tags[tree.tag].root = root;
  }
  return Status::ok();
}

// Results are shared and read-only. To change a node, copy it, edit the copy and pass that to
// write().
Result<IndexFile::NodePtr> IndexFile::load(const Tree& tree, std::uint32_t offset) {
  // A damaged file may let trees of different key lengths share a page:
  // a node is only taken from the cache as the tree that reads it decodes it.
  if (auto it = m_cache.find(offset); it != m_cache.end() && it->second->keyLength == tree.keyLength) {
    return it->second;
  }
  // The sum is done in 64 bits because an offset near 4 GB would wrap in 32 and pass the test.
  if (offset % kPageSize != 0 || offset < kFirstNodeOffset ||
      offset + static_cast<std::uint64_t>(kPageSize) > m_store->size()) {
    return corrupt(fmt::format("a pointer leads to offset {}, outside the pages", offset));
  }
  std::uint8_t page[kPageSize];
  if (Status s = m_store->read(offset, page, sizeof page); !s) return s;
  auto node = std::make_shared<Node>();
  if (Status s = decodeNode(page, offset, tree.keyLength, tree.fill, *node); !s) return s;
  remember(node);
  return NodePtr(node);
}

// The node must already be known to fit its page; commit() splits before it gets here. buildTag()
// passes `cache` as false so that a large build doesn't push out nodes that searches use.
Status IndexFile::write(const Tree& tree, const Node& node, int entryWidth, bool cache) {
  std::uint8_t page[kPageSize];
  const bool fits = encodeNode(node, tree.fill, page, entryWidth);
  assert(fits);
  (void)fits;
  if (Status s = m_store->write(node.offset, page, sizeof page); !s) return s;
  if (cache) {
    remember(std::make_shared<const Node>(node));
  } else {
    // A page may be reused, so an older node cached under this offset has to go or later reads
    // would get it.
    m_cache.erase(node.offset);
  }
  return Status::ok();
}

void IndexFile::remember(NodePtr node) {
  // An estimate: the key bytes, four for each record number and child pointer, and 128 for the
  // node itself. Nodes replaced or erased later aren't subtracted, so the running sum is an upper
  // bound until the next purge counts afresh.
  const std::size_t bytes = node->keys.size() + 4 * (node->records.size() + node->children.size()) + 128;
  if (m_cacheBytes + bytes > kCacheBytes) {
    // Leaves go first: every search passes the interior nodes, which are few.
    m_cacheBytes = 0;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
      if (it->second->isLeaf()) {
        it = m_cache.erase(it);
      } else {
        m_cacheBytes += it->second->keys.size() + 4 * (it->second->records.size() + it->second->children.size()) + 128;
        ++it;
      }
    }
    if (m_cacheBytes > kCacheBytes / 2) {
      m_cache.clear();
      m_cacheBytes = 0;
    }
  }
  m_cacheBytes += bytes;
  m_cache[node->offset] = std::move(node);
}

Status IndexFile::writeFreeHead(std::uint32_t head) {
  std::uint8_t b[4];
  put32(b, head);
  if (Status s = m_store->write(4, b, 4); !s) return s;
  m_freeHead = head;
  return Status::ok();
}

Result<std::uint32_t> IndexFile::appendPages(int count) {
  // Rounds the end of the file up to a whole page: a file of two pages and one byte gives the
  // offset of the fourth page, 3 * kPageSize.
  const std::uint64_t at = (m_store->size() + kPageSize - 1) / kPageSize * kPageSize;
  // Page pointers have 32 bits, so the file must end before offsets stop fitting them.
  if (at + static_cast<std::uint64_t>(count) * kPageSize > 0xFFFFFE00ULL) {
    return Status::error(ErrorCode::Io, fmt::format("Index file {} cannot grow beyond 4 GB.", name()));
  }
  std::vector<std::uint8_t> zero(static_cast<std::size_t>(count) * kPageSize, 0);
  if (Status s = m_store->write(at, zero.data(), zero.size()); !s) return s;
  return static_cast<std::uint32_t>(at);
}

Result<std::uint32_t> IndexFile::allocate() {
  if (m_freeHead == 0 || !m_freeListSound) return appendPages(1);
  const std::uint32_t page = m_freeHead;
  std::uint8_t next[4];
  if (Status s = m_store->read(page, next, 4); !s) return s;
  std::uint32_t n = le32(next);
  if (n == kNoPage) n = 0;
  if (Status s = writeFreeHead(n); !s) return s;
  m_cache.erase(page);
  if (m_freeCount > 0) --m_freeCount;
  return page;
}

Result<int> IndexFile::depthOf(const Tree& tree) {
  Path path;
  NodePtr leaf;
  if (Status s = descend(tree, [](const std::uint8_t*, std::uint32_t) { return false; }, path, leaf); !s) return s;
  return static_cast<int>(path.size());
}

Status IndexFile::reserveForChange() {
  if (readOnly()) return Status::ok();
  if (!m_changeNeedKnown) {
    std::uint64_t need = 0;
    for (std::size_t t = 0; t < m_tags.size(); ++t) {
      if (!m_tags[t].damage || m_tags[t].info.collated()) continue;  // never written
      auto depth = depthOf(treeOf(static_cast<int>(t)));
      if (!depth) continue;  // damage: the change itself reports it
      const std::uint64_t one = static_cast<std::uint64_t>(depth.value()) + 1;
      need += (m_tags[t].info.unique() ? 2 : 1) * one;
    }
    m_changeNeed = need;
    m_changeNeedKnown = true;
  }
  const std::uint64_t need = m_changeNeed;
  if (m_freeListSound && m_freeCount >= need) return Status::ok();
  // What is missing and a few pages more, so that the file grows now and
  // then rather than at every split, and never far ahead of its tags.
  const std::uint64_t have = m_freeListSound ? m_freeCount : 0;
  const std::uint64_t grow = need - have + std::min<std::uint64_t>(need, 8);
  if (Status s = m_store->flush(); !s) return s;
  const std::uint64_t before = m_store->size();
  auto first = appendPages(static_cast<int>(grow));
  Status s = first.status();
  if (s) s = m_store->flush();
  if (!s) {
    (void)m_store->truncate(before);
    return s;
  }
  std::vector<std::uint32_t> pages;
  for (std::uint64_t i = 0; i < grow; ++i) pages.push_back(first.value() + static_cast<std::uint32_t>(i * kPageSize));
  return releaseMany(std::move(pages));
}

Status IndexFile::release(std::uint32_t offset) {
  std::uint8_t page[kPageSize] = {};
  if (!m_freeListSound) {
    // A damaged list is abandoned; its pages merely stay unused.
    m_freeHead = 0;
    m_freeListSound = true;
    m_freeCount = 0;
  }
  put32(page, m_freeHead);
  if (Status s = m_store->write(offset, page, sizeof page); !s) return s;
  m_cache.erase(offset);
  ++m_freeCount;
  return writeFreeHead(offset);
}

// Frees many pages at once: chained in ascending order, so that runs of
// neighbouring pages are written in one piece, with one header update.
Status IndexFile::releaseMany(std::vector<std::uint32_t> pages) {
  if (pages.empty()) return Status::ok();
  std::sort(pages.begin(), pages.end());
  if (!m_freeListSound) {
    m_freeHead = 0;
    m_freeListSound = true;
    m_freeCount = 0;
  }
  m_freeCount += pages.size();
  std::uint8_t page[kPageSize] = {};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    put32(page, i + 1 < pages.size() ? pages[i + 1] : m_freeHead);
    if (Status s = m_store->write(pages[i], page, sizeof page); !s) return s;
    m_cache.erase(pages[i]);
  }
  return writeFreeHead(pages.front());
}

// Changes one link of a neighbour in place, without encoding the page again: the left link is at
// byte 4, the right one at byte 8. At the end of a level there is no neighbour and nothing to do.
Status IndexFile::patchSibling(std::uint32_t offset, bool left, std::uint32_t value) {
  if (offset == kNoPage) return Status::ok();
  std::uint8_t b[4];
  put32(b, value);
  if (offset % kPageSize != 0 || offset + static_cast<std::uint64_t>(kPageSize) > m_store->size()) {
    return corrupt(fmt::format("a sibling pointer leads to offset {}", offset));
  }
  if (Status s = m_store->write(offset + (left ? 4 : 8), b, 4); !s) return s;
  if (auto it = m_cache.find(offset); it != m_cache.end()) {
    // Cursors may hold the cached node, so a changed copy takes its place.
    auto copy = std::make_shared<Node>(*it->second);
    (left ? copy->left : copy->right) = value;
    it->second = copy;
  }
  return Status::ok();
}

// ---------------------------------------------------------------- search

template <typename Before>
Status IndexFile::descend(const Tree& tree, Before before, Path& path, NodePtr& leaf) {
  // `before` must be true for a leading run of the entries and false for the rest. Each node is
  // searched by halves for the first entry where it is false. An interior entry carries the last
  // key of its child: with children ending at 10, 20 and 30, a search for 15 goes to the second.
  // `path` receives the page and position at each level, the leaf's last, where the position may
  // equal count().
  path.clear();
  std::uint32_t page = rootOf(tree);
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    auto loaded = load(tree, page);
    if (!loaded) return fail(tree, loaded.status());
    const NodePtr& node = loaded.value();
    std::size_t lo = 0, hi = node->count();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (before(node->key(mid), node->records[mid])) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (node->isLeaf()) {
      path.push_back({page, lo});
      leaf = node;
      return Status::ok();
    }
    // The target lies beyond all keys here. The last child is taken so that an insert past the end
    // still finds its leaf; fixParent() then raises the keys above.
    if (lo == node->count()) lo = node->count() - 1;
    path.push_back({page, lo});
    page = node->children[lo];
  }
  return fail(tree, corrupt("its tree is deeper than any index can be (a page cycle)"));
}

// Record 0 makes the search start ahead of the key's entries, so among duplicates the one with the
// lowest record number is returned.
Result<std::optional<std::uint32_t>> IndexFile::findKey(std::size_t tag, std::string_view key) {
  TagCursor c = cursor(tag);
  if (Status s = c.seekEntry(key, 0); !s) return s;
  if (c.valid() && c.key() == key) return std::optional<std::uint32_t>(c.record());
  return std::optional<std::uint32_t>();
}

// ---------------------------------------------------------------- changes

Status IndexFile::writable(std::size_t tag, std::string_view key) const {
  // The conditions shared by insert(), erase() and clearTag(). Damage is tested first, so a
  // damaged tag reports that whatever else is wrong.
  const TagState& st = m_tags[tag];
  if (!st.damage) return st.damage;
  if (readOnly()) {
    return Status::error(ErrorCode::ReadOnly, fmt::format("Index file {} is read-only.", name()));
  }
  if (st.info.collated()) {
    return Status::error(ErrorCode::Unsupported,
                         fmt::format("Tag {} uses the collation {}; this program cannot update "
                                     "it. Rebuild it in machine order.",
                                     st.info.name, st.info.collation));
  }
  if (static_cast<int>(key.size()) != st.info.keyLength) {
    return Status::error(ErrorCode::InvalidArgument,
                         fmt::format("Key of {} bytes for tag {} of key length {}.", key.size(),
                                     st.info.name, st.info.keyLength));
  }
  return Status::ok();
}

// Unique and candidate tags hold one entry per key. A candidate tag refuses a second record with
// Exists. A unique tag keeps the lowest record: if record 8 holds the key, inserting 5 replaces it
// and inserting 12 changes nothing, yet returns ok.
Status IndexFile::insert(std::size_t tag, std::string_view key, std::uint32_t record) {
  if (Status s = writable(tag, key); !s) return s;
  const TagInfo& info = m_tags[tag].info;
  if (info.unique() || info.candidate()) {
    auto existing = findKey(tag, key);
    if (!existing) return existing.status();
    if (existing.value()) {
      const std::uint32_t other = *existing.value();
      if (other == record) return Status::ok();
      if (info.candidate()) {
        return Status::error(ErrorCode::Exists,
                             fmt::format("Uniqueness of index {} is violated.", info.name));
      }
      if (other < record) return Status::ok();
      if (Status s = treeErase(treeOf(static_cast<int>(tag)), bytes(key), other); !s) return s;
    }
  }
  return treeInsert(treeOf(static_cast<int>(tag)), bytes(key), record);
}

// The entry must exist, or the tag is marked damaged. With a unique tag the caller has to find out
// first whether this record is the one that holds the key, since insert() may have left it out.
Status IndexFile::erase(std::size_t tag, std::string_view key, std::uint32_t record) {
  if (Status s = writable(tag, key); !s) return s;
  return treeErase(treeOf(static_cast<int>(tag)), bytes(key), record);
}

Status IndexFile::treeInsert(const Tree& tree, const std::uint8_t* key, std::uint32_t record) {
  Path path;
  NodePtr leaf;
  Status s = descend(
      tree,
      [&](const std::uint8_t* k, std::uint32_t r) {
        return compareEntries(k, r, key, record, tree.keyLength) < 0;
      },
      path, leaf);
  if (!s) return s;
  const std::size_t i = path.back().index;
  // Repeating an insert is harmless: an entry with the same key and record is left as it is.
  if (i < leaf->count() && compareEntries(leaf->key(i), leaf->records[i], key, record,
                                          tree.keyLength) == 0) {
    return Status::ok();
  }
  // The cached leaf is shared, so a copy is edited. Commit() and settle() return plain corruption
  // texts, and fail() here puts the tag's name to them.
  Node node = *leaf;
  node.insert(i, key, record);
  return fail(tree, commit(tree, path, path.size() - 1, node));
}

Status IndexFile::treeErase(const Tree& tree, const std::uint8_t* key, std::uint32_t record) {
  Path path;
  NodePtr leaf;
  Status s = descend(
      tree,
      [&](const std::uint8_t* k, std::uint32_t r) {
        return compareEntries(k, r, key, record, tree.keyLength) < 0;
      },
      path, leaf);
  if (!s) return s;
  const std::size_t i = path.back().index;
  if (i >= leaf->count() ||
      compareEntries(leaf->key(i), leaf->records[i], key, record, tree.keyLength) != 0) {
    // A missing entry means the tree no longer agrees with its callers, so it counts as corruption
    // and isn't passed over.
    return fail(tree, corrupt(fmt::format("the entry of record {} is missing", record)));
  }
  Node node = *leaf;
  node.erase(i);
  return fail(tree, settle(tree, path, path.size() - 1, node));
}

namespace {

// The entry width depends on the largest record number in the range, so it is worked out for just
// these entries: half of a split leaf may use narrower entries than the whole.
bool fitsLeaf(const Node& node, std::size_t begin, std::size_t end, std::uint8_t fill) {
  std::uint32_t maxRecord = 0;
  for (std::size_t i = begin; i < end; ++i) maxRecord = std::max(maxRecord, node.records[i]);
  const int width = leafEntryWidth(node.keyLength, maxRecord);
  return leafBytes(node, begin, end, fill, width) <= kLeafArea;
}

bool fits(const Node& node, std::uint8_t fill) {
  // Interior entries have a fixed size and are simply counted; leaf entries are compressed and
  // have to be measured.
  if (!node.isLeaf()) return static_cast<int>(node.count()) <= interiorCapacity(node.keyLength);
  return fitsLeaf(node, 0, node.count(), fill);
}

bool underfull(const Node& node, std::uint8_t fill) {
  // Under a quarter full: with a capacity of 40, nine entries are underfull and ten are not.
  // Leaves are measured with an entry width of 1, which leans towards trying a merge; settle()
  // still tests whether the merged node fits.
  if (!node.isLeaf()) return static_cast<int>(node.count()) * 4 < interiorCapacity(node.keyLength);
  return fitsLeaf(node, 0, node.count(), fill) &&
         leafBytes(node, 0, node.count(), fill, 1) * 4 < kLeafArea;
}

}  // namespace

// Writes `node` (the path's node at `level`), splitting it when it does not
// fit, and brings the parents up to date.
Status IndexFile::commit(const Tree& tree, Path& path, std::size_t level, Node& node) {
  if (fits(node, tree.fill)) {
    if (Status s = write(tree, node); !s) return s;
    return fixParent(tree, path, level, node);
  }
  // Interior entries are equal in size, so the middle will do: seven entries become three and
  // four.
  std::size_t split = node.count() / 2;
  if (node.isLeaf()) {
    // Compression makes halves unequal; take the split nearest the middle
    // at which both halves fit.
    const std::size_t n = node.count();
    // Tries the middle and then one further out on each side, right before left: for nine entries
    // 4, 5, 3, 6, 2 and so on. A position of 0 or n is excluded, as it would leave a half empty.
    for (std::size_t d = 0; d < n; ++d) {
      if (n / 2 + d < n && n / 2 + d > 0 && fitsLeaf(node, 0, n / 2 + d, tree.fill) &&
          fitsLeaf(node, n / 2 + d, n, tree.fill)) {
        split = n / 2 + d;
        break;
      }
      if (n / 2 >= d && n / 2 - d > 0 && fitsLeaf(node, 0, n / 2 - d, tree.fill) &&
          fitsLeaf(node, n / 2 - d, n, tree.fill)) {
        split = n / 2 - d;
        break;
      }
    }
  }
  const bool wasRoot = node.isRoot();
  Node right;
  right.attributes = node.attributes & ~kAttrRoot;
  right.keyLength = node.keyLength;
  node.moveTail(split, right);
  node.attributes &= ~kAttrRoot;
  // The page is allocated before any node is written, so if the file can't grow the tree's pages
  // are still as they were.
  auto at = allocate();
  if (!at) return at.status();
  right.offset = at.value();
  // The new node goes between `node` and its former right neighbour. All three links must agree,
  // since stepRight() and stepLeft() report a one-sided link as damage.
  right.left = node.offset;
  right.right = node.right;
  node.right = right.offset;
  if (Status s = patchSibling(right.right, true, right.offset); !s) return s;
  if (Status s = write(tree, right); !s) return s;
  if (Status s = write(tree, node); !s) return s;
  // A split root gets a new root above it with two entries. The tree grows at the top alone, which
  // keeps all leaves at one depth.
  if (wasRoot || level == 0) {
    Node root;
    root.attributes = kAttrRoot;
    root.keyLength = node.keyLength;
    root.insert(0, node.lastKey(), node.lastRecord(), node.offset);
    root.insert(1, right.lastKey(), right.lastRecord(), right.offset);
    auto r = allocate();
    if (!r) return r.status();
    root.offset = r.value();
    if (Status s = write(tree, root); !s) return s;
    return setRoot(tree, root.offset);
  }
  auto loaded = load(tree, path[level - 1].page);
  if (!loaded) return loaded.status();
  Node parent = *loaded.value();
  // The parent's entry for the child now has to carry the last key of the left half, and the right
  // half gets its own entry just after it. The parent may overflow in turn, so it goes through
  // commit() as well.
  const std::size_t i = path[level - 1].index;
  parent.setEntry(i, node.lastKey(), node.lastRecord());
  parent.insert(i + 1, right.lastKey(), right.lastRecord(), right.offset);
  return commit(tree, path, level - 1, parent);
}

// Keeps the rule descend() relies on: a parent's entry equals the last key and record of its
// child. Adding 35 to a last leaf that ended at 30 changes the parent's entry to 35, and so on up
// until an entry already agrees or the root is reached.
Status IndexFile::fixParent(const Tree& tree, Path& path, std::size_t level, const Node& node) {
  if (level == 0 || node.count() == 0) return Status::ok();
  auto loaded = load(tree, path[level - 1].page);
  if (!loaded) return loaded.status();
  const std::size_t i = path[level - 1].index;
  const NodePtr& p = loaded.value();
  if (i >= p->count()) return corrupt("a parent page changed under its child");
  if (compareEntries(p->key(i), p->records[i], node.lastKey(), node.lastRecord(),
                     tree.keyLength) == 0) {
    return Status::ok();
  }
  Node parent = *p;
  parent.setEntry(i, node.lastKey(), node.lastRecord());
  return commit(tree, path, level - 1, parent);
}

// After removals: frees an empty node, merges an underfull one with a
// sibling, hands a one-child root to its child, or writes it as it is.
Status IndexFile::settle(const Tree& tree, Path& path, std::size_t level, Node& node) {
  if (node.count() == 0) {
    // A tree that loses its last entry keeps its root page, turned into an empty leaf, so the
    // header's pointer stays right.
    if (level == 0) {
      node.attributes = kAttrRoot | kAttrLeaf;
      node.children.clear();
      node.left = node.right = kNoPage;
      return write(tree, node);
    }
    // The neighbours are joined to each other before the page is freed, so that no link leads to a
    // free page. The parent loses its entry and is settled in turn, since it may now be empty or
    // underfull itself.
    if (Status s = patchSibling(node.left, false, node.right); !s) return s;
    if (Status s = patchSibling(node.right, true, node.left); !s) return s;
    if (Status s = release(node.offset); !s) return s;
    auto loaded = load(tree, path[level - 1].page);
    if (!loaded) return loaded.status();
    Node parent = *loaded.value();
    parent.erase(path[level - 1].index);
    return settle(tree, path, level - 1, parent);
  }
  // A root with one child adds a level for nothing, so the child becomes the root. The header is
  // changed before the old root is freed. The child is settled again, as it may have a single
  // child too.
  if (level == 0 && !node.isLeaf() && node.count() == 1) {
    auto loaded = load(tree, node.children[0]);
    if (!loaded) return loaded.status();
    Node child = *loaded.value();
    child.attributes |= kAttrRoot;
    child.left = child.right = kNoPage;
    if (Status s = write(tree, child); !s) return s;
    if (Status s = setRoot(tree, child.offset); !s) return s;
    if (Status s = release(node.offset); !s) return s;
    return settle(tree, path, 0, child);
  }
  if (level > 0 && underfull(node, tree.fill)) {
    auto loaded = load(tree, path[level - 1].page);
    if (!loaded) return loaded.status();
    Node parent = *loaded.value();
    const std::size_t i = path[level - 1].index;
    if (parent.count() > 1) {
      // Merges with the right neighbour under the same parent, or with the left one for the last
      // child: child 2 of 3 joins child 1. Both share a parent, so one parent node needs changing.
      const bool withRight = i + 1 < parent.count();
      const std::size_t leftIndex = withRight ? i : i - 1;
      auto other = load(tree, parent.children[withRight ? i + 1 : i - 1]);
      if (!other) return other.status();
      Node left = withRight ? node : *other.value();
      const Node& right = withRight ? *other.value() : node;
      // The parent puts the two side by side; their own link must say the same before they are
      // joined.
      if (left.isLeaf() == right.isLeaf() && left.right == right.offset) {
        Node merged = left;
        // Entries are moved out of a copy, because `right` may refer to a node shared with the
        // cache.
        Node tail = right;
        tail.moveTail(0, merged);
        if (fits(merged, tree.fill)) {
          merged.right = right.right;
          if (Status s = patchSibling(right.right, true, merged.offset); !s) return s;
          if (Status s = write(tree, merged); !s) return s;
          if (Status s = release(right.offset); !s) return s;
          // The merged node stays on the left page and ends with the right one's last key, so the
          // left entry takes that key and the right entry goes.
          parent.setEntry(leftIndex, merged.lastKey(), merged.lastRecord());
          parent.children[leftIndex] = merged.offset;
          parent.erase(leftIndex + 1);
          path[level - 1].index = leftIndex;
          return settle(tree, path, level - 1, parent);
        }
      }
    }
  }
  // No merge was possible or needed. The node is still written, and commit() lowers the parent's
  // key if the last entry was the one removed.
  return commit(tree, path, level, node);
}

// ---------------------------------------------------------------- tags

Status IndexFile::collectPages(const Tree& tree, std::vector<std::uint32_t>& pages) {
  // Gathers the pages of a tree level by level, the root first; clearTag() depends on that order.
  // On failure `pages` holds a partial list that must not be freed.
  std::vector<std::uint32_t> level{rootOf(tree)};
  const std::uint64_t limit = m_store->size() / kPageSize;
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth > kMaxDepth) return corrupt("its tree is too deep");
    std::vector<std::uint32_t> below;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const std::uint32_t page = level[i];
      // More pages than the file has means some were reached twice.
      if (pages.size() > limit) return corrupt("its pages form a cycle");
      pages.push_back(page);
      auto node = load(tree, page);
      if (!node) return node.status();
      if (node.value()->isLeaf()) {
        // Leaves share one depth: the rest of this level needs no reading.
        pages.insert(pages.end(), level.begin() + static_cast<std::ptrdiff_t>(i) + 1, level.end());
        break;
      }
      below.insert(below.end(), node.value()->children.begin(), node.value()->children.end());
    }
    level.swap(below);
  }
  return Status::ok();
}

Status IndexFile::buildTag(const TagDefinition& def, const std::uint8_t* keys,
                           const std::uint32_t* order, const std::uint32_t* records,
                           std::size_t count) {
  if (readOnly()) {
    return Status::error(ErrorCode::ReadOnly, fmt::format("Index file {} is read-only.", name()));
  }
  if (!validTagName(def.name)) {
    return Status::error(ErrorCode::InvalidArgument,
                         fmt::format("\"{}\" is not a valid tag name.", def.name));
  }
  if (def.keyLength < 1 || def.keyLength > kMaxKeyLength) {
    return Status::error(ErrorCode::InvalidArgument,
                         fmt::format("A key of {} bytes is too long for an index (at most {}).",
                                     def.keyLength, kMaxKeyLength));
  }
  if (def.keyExpression.empty() ||
      def.keyExpression.size() + def.forExpression.size() + 2 > kExpressionPool) {
    return Status::error(ErrorCode::InvalidArgument,
                         "The key and FOR expressions are too long for an index tag.");
  }
  m_changeNeedKnown = false;
  // A tag of the same name gives its pages to the new tree (in ascending
  // order, so that the new tree is written in long runs); what is left over
  // goes on the free list. A damaged tree's pages are not reused.
  std::vector<std::uint32_t> pool;
  std::uint32_t oldHeader = 0;
  if (auto existing = findTag(def.name)) {
    const std::size_t t = *existing;
    const std::uint32_t header = m_tags[t].info.header;
    if (m_tags[t].damage.isOk() && collectPages(treeOf(static_cast<int>(t)), pool).isOk()) {
      oldHeader = header;
    } else {
      pool.clear();
    }
    if (Status s = treeErase(treeOf(-1), bytes(tagKey(m_tags[t].info.name)), header); !s) return s;
    m_tags.erase(m_tags.begin() + static_cast<std::ptrdiff_t>(t));
    std::sort(pool.begin(), pool.end());
  }
  std::size_t poolNext = 0;
  auto allocate = [&]() -> Result<std::uint32_t> {
    if (poolNext < pool.size()) return pool[poolNext++];
    return this->allocate();
  };

  Tree tree;
  tree.keyLength = def.keyLength;
  tree.fill = def.fill;
  tree.tag = -2;  // not yet in the directory; damage is reported by the caller
  if (oldHeader) {
    tree.header = oldHeader;
  } else {
    auto headerAt = appendPages(2);
    if (!headerAt) return headerAt.status();
    tree.header = headerAt.value();
  }

  std::uint32_t maxRecord = 0;
  for (std::size_t i = 0; i < count; ++i) maxRecord = std::max(maxRecord, records[i]);
  const int width = leafEntryWidth(def.keyLength, maxRecord);
  const int kl = def.keyLength;

  // One level at a time: the nodes of a level are written left to right;
  // each is written when the next one's page is known (its right sibling).
  struct Up {
    std::vector<std::uint8_t> keys;
    std::vector<std::uint32_t> records;
    std::vector<std::uint32_t> children;
  } up;
  Node cur;
  cur.keyLength = kl;
  cur.attributes = kAttrLeaf;
  auto first = allocate();
  if (!first) return first.status();
  cur.offset = first.value();
  int used = 0;
  auto closeNode = [&](Node& node, bool last) -> Status {
    if (!last) {
      auto next = allocate();
      if (!next) return next.status();
      node.right = next.value();
    }
    if (Status s = write(tree, node, node.isLeaf() ? width : 0, false); !s) return s;
    if (node.count() > 0) {
      up.keys.insert(up.keys.end(), node.lastKey(), node.lastKey() + kl);
      up.records.push_back(node.lastRecord());
      up.children.push_back(node.offset);
    }
    const std::uint32_t left = node.offset;
    const std::uint32_t right = node.right;
    const std::uint16_t attributes = node.attributes;
    node = Node();
    node.keyLength = kl;
    node.attributes = attributes;
    node.offset = right;
    node.left = left;
    return Status::ok();
  };

  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* k = keys + std::size_t{order[i]} * kl;
    // The keys are read in sorted order, scattered over the buffer: ask
    // for the ones a little ahead early.
    constexpr std::size_t kAhead = 16;
    if (i + kAhead < count) __builtin_prefetch(keys + std::size_t{order[i + kAhead]} * kl);
    int trail = 0;
    while (trail < kl && k[kl - 1 - trail] == def.fill) ++trail;
    int dup = 0;
    if (cur.count() > 0) {
      const std::uint8_t* p = cur.lastKey();
      while (dup < kl - trail && p[dup] == k[dup]) ++dup;
    }
    const int need = width + kl - dup - trail;
    if (cur.count() > 0 && used + need > kLeafArea) {
      if (Status s = closeNode(cur, false); !s) return s;
      used = 0;
      trail = 0;
      while (trail < kl && k[kl - 1 - trail] == def.fill) ++trail;
      used = width + kl - trail;
    } else {
      used += need;
    }
    cur.insert(cur.count(), k, records[i]);
  }
  std::uint32_t root = 0;
  if (up.children.empty()) {
    // A single leaf (possibly empty) is the root.
    cur.attributes |= kAttrRoot;
    if (Status s = write(tree, cur, width, false); !s) return s;
    root = cur.offset;
  } else {
    if (Status s = closeNode(cur, true); !s) return s;
    const int capacity = interiorCapacity(kl);
    while (up.children.size() > 1) {
      Up level;
      level.keys.swap(up.keys);
      level.records.swap(up.records);
      level.children.swap(up.children);
      Node node;
      node.keyLength = kl;
      auto at = allocate();
      if (!at) return at.status();
      node.offset = at.value();
      for (std::size_t i = 0; i < level.children.size(); ++i) {
        if (static_cast<int>(node.count()) == capacity) {
          if (Status s = closeNode(node, false); !s) return s;
        }
        node.insert(node.count(), level.keys.data() + i * kl, level.records[i],
                    level.children[i]);
      }
      if (Status s = closeNode(node, true); !s) return s;
    }
    // The top level closed with one node: it becomes the root.
    root = up.children.front();
    auto loaded = load(tree, root);
    if (!loaded) return loaded.status();
    Node r = *loaded.value();
    r.attributes |= kAttrRoot;
    if (Status s = write(tree, r, r.isLeaf() ? width : 0, false); !s) return s;
  }

  // The header, then the directory entry: until the entry is written the
  // file still reads as before.
  std::vector<std::uint8_t> h(1024, 0);
  put32(h.data(), root);
  put16(h.data() + 12, static_cast<std::uint16_t>(kl));
  std::uint8_t options = kOptCompound | kOptCompact;
  if (def.unique) options |= kOptUnique;
  if (def.nullableKey) options |= kOptNullable;
  if (def.candidate) options |= kOptCandidate;
  if (!def.forExpression.empty()) options |= kOptFor;
  h[14] = options;
  h[15] = 1;
  std::memcpy(h.data() + 494, def.collation.data(), std::min<std::size_t>(def.collation.size(), 8));
  put16(h.data() + 502, def.descending ? 1 : 0);
  const auto keyLen = static_cast<std::uint16_t>(def.keyExpression.size() + 1);
  put16(h.data() + 504, keyLen);
  put16(h.data() + 506, static_cast<std::uint16_t>(def.forExpression.size() + 1));
  put16(h.data() + 508, 0);
  put16(h.data() + 510, keyLen);
  std::memcpy(h.data() + 512, def.keyExpression.data(), def.keyExpression.size());
  std::memcpy(h.data() + 512 + keyLen, def.forExpression.data(), def.forExpression.size());
  if (Status s = m_store->write(tree.header, h.data(), h.size()); !s) return s;

  const std::string dirKey = tagKey(def.name);
  if (Status s = treeInsert(treeOf(-1), bytes(dirKey), tree.header); !s) return s;
  pool.erase(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(poolNext));
  if (Status s = releaseMany(pool); !s) return s;

  TagState st;
  st.info.name = upper(def.name);
  st.info.keyExpression = def.keyExpression;
  st.info.forExpression = def.forExpression;
  st.info.keyLength = kl;
  st.info.options = options;
  st.info.descending = def.descending;
  st.info.collation = def.collation;
  st.info.header = tree.header;
  st.fill = def.fill;
  st.root = root;
  m_tags.push_back(std::move(st));
  return Status::ok();
}

Status IndexFile::removeTag(std::string_view tagName) {
  auto found = findTag(tagName);
  if (!found) {
    return Status::error(ErrorCode::NotFound,
                         fmt::format("Tag {} is not in index file {}.", upper(tagName), name()));
  }
  if (readOnly()) {
    return Status::error(ErrorCode::ReadOnly, fmt::format("Index file {} is read-only.", name()));
  }
  m_changeNeedKnown = false;
  const std::size_t t = *found;
  const std::uint32_t header = m_tags[t].info.header;
  std::vector<std::uint32_t> pages;
  // A damaged tree is dropped without freeing its pages, which then stay
  // unused: freeing pages of unknown ownership could hand out live ones.
  const bool sound = m_tags[t].damage.isOk() &&
                     collectPages(treeOf(static_cast<int>(t)), pages).isOk();
  if (Status s = treeErase(treeOf(-1), bytes(tagKey(m_tags[t].info.name)), header); !s) return s;
  m_tags.erase(m_tags.begin() + static_cast<std::ptrdiff_t>(t));
  if (sound) {
    pages.push_back(header);
    pages.push_back(header + kPageSize);
    return releaseMany(pages);
  }
  return Status::ok();
}

Status IndexFile::clearTag(std::size_t tag) {
  m_changeNeedKnown = false;
  if (Status s = writable(tag, std::string(m_tags[tag].info.keyLength, ' ')); !s) return s;
  Tree tree = treeOf(static_cast<int>(tag));
  std::vector<std::uint32_t> pages;
  if (Status s = collectPages(tree, pages); !s) return fail(tree, s);
  Node root;
  root.attributes = kAttrRoot | kAttrLeaf;
  root.keyLength = tree.keyLength;
  root.offset = pages.front();
  if (Status s = write(tree, root); !s) return s;
  pages.erase(pages.begin());
  return releaseMany(pages);
}

Status IndexFile::flush() { return m_store->flush(); }

Status IndexFile::sync() { return m_store->sync(); }

Status IndexFile::readEntries(std::size_t tag, std::vector<std::uint8_t>& keys,
                              std::vector<std::uint32_t>& records) {
  // Cursors refuse a damaged tag, so the mark is lifted for the walk to recover what can still be
  // read. Entries are appended to `keys` and `records`; on an error these hold what came before
  // the bad place.
  const Status mark = m_tags[tag].damage;
  m_tags[tag].damage = Status::ok();
  TagCursor c = cursor(tag);
  Status s = c.first();
  for (; s && c.valid(); s = c.next()) {
    const std::string_view key = c.key();
    keys.insert(keys.end(), key.begin(), key.end());
    records.push_back(c.record());
  }
  // An earlier mark is put back even if the walk went well. If the tag had none, damage found
  // during the walk stays recorded.
  if (!mark) m_tags[tag].damage = mark;
  return s;
}

}  // namespace tabula::cdx
