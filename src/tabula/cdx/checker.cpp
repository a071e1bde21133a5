// The structural check of a whole index file.
//
// Every page must be reached exactly once: from the file header, the
// directory's tree, each tag's header and tree, or the free list. Within a
// tree every node must decode, carry the root mark only at the top, keep
// its leaves at one depth, hold keys in order (across pages too), give in
// each interior entry the greatest entry of the child below it, link its
// siblings both ways level by level, and state the free bytes of each leaf
// as its entries use them. Pages nobody reaches are reported as notes: they
// waste space but lose nothing.

#include <cstring>
#include <fmt/format.h>

#include "tabula/cdx/index_file.h"

namespace tabula::cdx {

namespace {

constexpr int kMaxCheckDepth = 64;
constexpr std::uint32_t kFirstNode = 1024;

// The top byte is cast before its shift because a value of 128 or more would reach the sign bit of
// an int. The bytes 0, 4, 0, 0 give 1024.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// Walks the tree depth first, then checks the sibling links level by level from what the walk
// noted. The first fault ends the work, so a tree adds at most one damage message. The marks in
// seen are shared with the other trees and the free list, and stay set after a fault.
void IndexFile::checkTree(const Tree& tree, std::vector<std::uint8_t>& seen,
                          CheckReport& report) {
  struct Link {
    std::uint32_t offset, left, right;
  };
  std::vector<std::vector<Link>> levels;
  int leafDepth = -1;
  // The last entry of the leaf visited before, kept across calls of visit so that order is also
  // checked from one leaf to the next. Empty until a leaf with entries has been seen.
  std::vector<std::uint8_t> prevKey;
  std::uint32_t prevRecord = 0;
  std::string fault;
  const std::uint64_t size = m_store->size();

  struct Max {
    std::vector<std::uint8_t> key;
    std::uint32_t record = 0;
  };
  // The lambda receives itself as self, since it cannot otherwise call itself. On success max
  // holds the greatest entry of the subtree; on false, fault holds the reason and the callers
  // return at once.
  auto visit = [&](auto& self, std::uint32_t offset, int depth, bool isRoot, Max& max) -> bool {
    if (depth > kMaxCheckDepth) {
      fault = "its tree is deeper than any index can be";
      return false;
    }
    // The sum is taken in 64 bits so that an offset near the 32-bit limit cannot wrap round and
    // pass. This test must come before seen is indexed.
    if (offset % kPageSize != 0 || offset < kFirstNode || offset + std::uint64_t{kPageSize} > size) {
      fault = fmt::format("a pointer leads to offset {}, outside the pages", offset);
      return false;
    }
    // Marking a page before descending also stops loops: a child pointer back to an ancestor ends
    // here. A page shared by two trees is charged to the one checked later.
    if (seen[offset / kPageSize]) {
      fault = fmt::format("page {} is reached twice", offset);
      return false;
    }
    seen[offset / kPageSize] = 1;
    std::uint8_t page[kPageSize];
    if (Status s = m_store->read(offset, page, sizeof page); !s) {
      fault = s.message();
      return false;
    }
    Node node;
    if (Status s = decodeNode(page, offset, tree.keyLength, tree.fill, node); !s) {
      fault = s.message();
      return false;
    }
    if (node.isRoot() != isRoot) {
      fault = fmt::format("page {} is {}marked as the root", offset, isRoot ? "not " : "");
      return false;
    }
    if (levels.size() <= static_cast<std::size_t>(depth)) levels.resize(depth + 1);
    // Children are visited from left to right, so each level's list ends up in key order, which
    // the sibling check after the walk relies on.
    levels[depth].push_back({offset, node.left, node.right});
    if (node.isLeaf()) {
      // The first leaf reached sets the depth that the others must match.
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth) {
        fault = fmt::format("leaf page {} is not at the depth of the other leaves", offset);
        return false;
      }
      const LeafLayout layout = leafLayout(page, tree.keyLength);
      if (node.count() > 0 && layout.freeBytes != layout.computedFree) {
        fault = fmt::format("leaf page {} states {} free bytes but has {}", offset,
                            layout.freeBytes, layout.computedFree);
        return false;
      }
      // Only an empty tree may have an empty leaf, its root. It leaves max without a key.
      if (node.count() == 0) {
        if (!isRoot) {
          fault = fmt::format("leaf page {} is empty", offset);
          return false;
        }
        return true;
      }
      // Compares this leaf's first entry with the last one of the leaf before. The record number
      // takes part, and equality is a fault as well, so the same key and record may not occur
      // twice in a row.
      if (!prevKey.empty() && compareEntries(prevKey.data(), prevRecord, node.key(0),
                                             node.records[0], tree.keyLength) >= 0) {
        fault = fmt::format("keys out of order at the start of page {}", offset);
        return false;
      }
      prevKey.assign(node.lastKey(), node.lastKey() + tree.keyLength);
      prevRecord = node.lastRecord();
      max.key = prevKey;
      max.record = prevRecord;
      return true;
    }
    for (std::size_t i = 0; i < node.count(); ++i) {
      Max child;
      if (!self(self, node.children[i], depth + 1, false, child)) return false;
      if (child.key.empty() || compareEntries(child.key.data(), child.record, node.key(i),
                                              node.records[i], tree.keyLength) != 0) {
        fault = fmt::format("entry {} of page {} does not hold the greatest key below it", i + 1,
                            offset);
        return false;
      }
    }
    // The loop has just shown that the last entry equals the greatest one of the last child, so it
    // can stand for the whole subtree.
    max.key.assign(node.lastKey(), node.lastKey() + tree.keyLength);
    max.record = node.lastRecord();
    return true;
  };

  Max top;
  bool ok = visit(visit, rootOf(tree), 0, true, top);
  for (std::size_t d = 0; ok && d < levels.size(); ++d) {
    const auto& level = levels[d];
    for (std::size_t j = 0; j < level.size(); ++j) {
      // For leaves A, B and C in this order, A must name no left page and B on its right, and B
      // must name A and C.
      const std::uint32_t left = j == 0 ? kNoPage : level[j - 1].offset;
      const std::uint32_t right = j + 1 == level.size() ? kNoPage : level[j + 1].offset;
      if (level[j].left != left || level[j].right != right) {
        fault = fmt::format("page {} is not linked to its neighbours", level[j].offset);
        ok = false;
        break;
      }
    }
  }
  if (ok) return;
  // The directory has no entry in m_tags to mark, so its damage is reported for the file as a
  // whole.
  if (tree.tag < 0) {
    report.damage.push_back(damageText(-1, "its tag directory is damaged: " + fault));
    return;
  }
  const std::size_t t = static_cast<std::size_t>(tree.tag);
  report.damage.push_back(markDamaged(t, fault).message());
  report.damagedTags.push_back(m_tags[t].info.name);
}

CheckReport IndexFile::check() {
  CheckReport report;
  if (Status s = m_store->flush(); !s) {
    report.damage.push_back(s.message());
    return report;
  }
  const std::uint64_t size = m_store->size();
  // The check still goes on; the division below leaves an incomplete last page out of the count.
  if (size % kPageSize != 0) {
    report.damage.push_back(damageText(-1, "its length is not a whole number of pages"));
  }
  const std::uint64_t pages = size / kPageSize;
  std::vector<std::uint8_t> seen(pages, 0);
  // The file header's pages count as reached, so a tag or the free list that claims them is
  // reported.
  seen[0] = seen[1] = 1;
  checkTree(treeOf(-1), seen, report);

  for (std::size_t t = 0; t < m_tags.size(); ++t) {
    const std::uint32_t header = m_tags[t].info.header;
    // A tag's header takes two pages, and both must lie inside the file before seen is indexed
    // with them.
    const bool headerInside = header % kPageSize == 0 && header >= kFirstNode &&
                              header + std::uint64_t{2 * kPageSize} <= size;
    if (headerInside) {
      const std::size_t p = header / kPageSize;
      if (seen[p] || seen[p + 1]) {
        report.damage.push_back(markDamaged(t, "its header shares pages with other data").message());
        report.damagedTags.push_back(m_tags[t].info.name);
        continue;
      }
      seen[p] = seen[p + 1] = 1;
    }
    // A status is false when it holds an error, so this is a tag already known to be damaged: its
    // message is passed on and its tree is not walked. Its header pages were marked above and do
    // not count as unused.
    if (!m_tags[t].damage) {
      report.damage.push_back(m_tags[t].damage.message());
      report.damagedTags.push_back(m_tags[t].info.name);
      continue;
    }
    checkTree(treeOf(static_cast<int>(t)), seen, report);
  }

  std::uint32_t at = m_freeHead;
  // Either 0 or kNoPage ends the list. A list that runs in a circle stops at the seen test, and
  // the first four bytes of a free page give the next one.
  while (at != 0 && at != kNoPage) {
    if (at % kPageSize != 0 || at < kFirstNode || at + std::uint64_t{kPageSize} > size) {
      report.damage.push_back(damageText(-1, fmt::format("its free list leads to offset {}", at)));
      break;
    }
    if (seen[at / kPageSize]) {
      report.damage.push_back(
          damageText(-1, fmt::format("its free list reaches page {}, which is in use or listed twice", at)));
      break;
    }
    seen[at / kPageSize] = 1;
    std::uint8_t next[4];
    if (!m_store->read(at, next, 4)) break;
    at = le32(next);
  }

  std::size_t unused = 0;
  std::uint64_t firstUnused = 0;
  // Pages below a fault, or in the tree of a tag that was skipped, were not visited and are
  // counted here too.
  for (std::size_t p = 0; p < pages; ++p) {
    if (!seen[p]) {
      if (unused++ == 0) firstUnused = p * std::uint64_t{kPageSize};
    }
  }
  if (unused > 0) {
    report.notes.push_back(fmt::format("Index file {}: {} page(s) are not used (the first at offset {}).",
                                       name(), unused, firstUnused));
  }
  return report;
}

}  // namespace tabula::cdx
