/*
 * Converts index pages between their 512-byte stored form and Node, which holds full-length keys,
 * record numbers and, for interior pages, child offsets in parallel arrays. Interior pages store
 * entries whole; leaf pages store a small packed entry per key plus only the key bytes that
 * neither repeat the previous key nor are trailing fill. decodeNode checks layout and order while
 * it expands a page, and encodeNode compresses a node again and reports when it does not fit.
 * leafEntryWidth and leafBytes work out the space by the same rules encodeNode applies, so these
 * three must change together.
 */
#include "tabula/cdx/node.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

namespace tabula::cdx {

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  // The top byte is widened before the shift because a value of 0x80 or more moved up 24 bits does
  // not fit in an int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// Interior entries hold record numbers and child offsets big-endian, while the page header and
// leaf fields are little-endian, so the two readers are not interchangeable.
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
void putBe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

int bitLength(std::uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Returns keyLength for a key made only of fill bytes; such a key then stores no bytes at all.
int trailingFill(const std::uint8_t* key, int keyLength, std::uint8_t fill) {
  int n = 0;
  while (n < keyLength && key[keyLength - 1 - n] == fill) ++n;
  return n;
}

int sharedPrefix(const std::uint8_t* a, const std::uint8_t* b, int limit) {
  int n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

Status corrupt(std::string text) { return Status::error(ErrorCode::Corrupt, std::move(text)); }

}  // namespace

// An index equal to the count appends. `k` must not point into this node's own keys, since a
// vector cannot insert a range of itself.
void Node::insert(std::size_t i, const std::uint8_t* k, std::uint32_t record, std::uint32_t child) {
  keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(i * keyLength), k, k + keyLength);
  records.insert(records.begin() + static_cast<std::ptrdiff_t>(i), record);
  if (!isLeaf()) children.insert(children.begin() + static_cast<std::ptrdiff_t>(i), child);
}

void Node::erase(std::size_t i) {
  auto at = keys.begin() + static_cast<std::ptrdiff_t>(i * keyLength);
  keys.erase(at, at + keyLength);
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
  if (!isLeaf()) children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
}

// Overwrites in place without resizing, and memmove allows `k` to lie inside this node's own key
// array. The child offset of the entry is left alone.
void Node::setEntry(std::size_t i, const std::uint8_t* k, std::uint32_t record) {
  std::memmove(keys.data() + i * keyLength, k, keyLength);
  records[i] = record;
}

// Appends to the end of `other`, which must share the key length and node kind and hold only
// entries that sort before the moved ones. Sibling links are not touched here.
void Node::moveTail(std::size_t from, Node& other) {
  other.keys.insert(other.keys.end(), keys.begin() + static_cast<std::ptrdiff_t>(from * keyLength),
                    keys.end());
  other.records.insert(other.records.end(), records.begin() + static_cast<std::ptrdiff_t>(from),
                       records.end());
  keys.resize(from * keyLength);
  records.resize(from);
  if (!isLeaf()) {
    other.children.insert(other.children.end(),
                          children.begin() + static_cast<std::ptrdiff_t>(from), children.end());
    children.resize(from);
  }
}

// The record number breaks ties between equal keys, so 0 means the very same entry. The records
// are compared rather than subtracted because an unsigned difference would wrap.
int compareEntries(const std::uint8_t* a, std::uint32_t ra, const std::uint8_t* b,
                   std::uint32_t rb, int keyLength) {
  int c = std::memcmp(a, b, keyLength);
  if (c != 0) return c;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// On failure `out` may be partly filled and must not be used as a node.
Status decodeNode(const std::uint8_t* page, std::uint32_t offset, int keyLength,
                  std::uint8_t fill, Node& out) {
  out.offset = offset;
  out.attributes = le16(page) & 0x03;
  const int count = le16(page + 2);
  out.left = le32(page + 4);
  out.right = le32(page + 8);
  out.keyLength = keyLength;
  // Sized once up front, so `prev` can point into the array during the leaf loop without being
  // invalidated.
  out.keys.assign(static_cast<std::size_t>(count) * keyLength, 0);
  out.records.assign(count, 0);
  out.children.clear();

  if (!out.isLeaf()) {
    if (count == 0) return corrupt(fmt::format("interior page {} has no keys", offset));
    if (count * (keyLength + 8) > kInteriorArea) {
      return corrupt(fmt::format("interior page {} claims {} keys", offset, count));
    }
    out.children.assign(count, 0);
    const std::uint8_t* p = page + 12;
    for (int i = 0; i < count; ++i, p += keyLength + 8) {
      std::memcpy(out.keys.data() + static_cast<std::size_t>(i) * keyLength, p, keyLength);
      out.records[i] = be32(p + keyLength);
      out.children[i] = be32(p + keyLength + 4);
      // Offset 0 is the file header and can never be a child; other pages start at multiples of
      // the page size.
      if (out.children[i] == 0 || out.children[i] % kPageSize != 0) {
        return corrupt(fmt::format("interior page {} points to offset {}", offset,
                                   out.children[i]));
      }
    }
  } else if (count > 0) {
    const std::uint32_t recMask = le32(page + 14);
    const std::uint8_t dupMask = page[18];
    const std::uint8_t trailMask = page[19];
    const int recBits = page[20];
    const int dupBits = page[21];
    const int width = page[23];
    // An entry is gathered in 64 bits, so at most 8 bytes are allowed, and the shift counts must
    // stay below 64 to be defined.
    if (width < 1 || width > 8 || recBits + dupBits >= 64 || count * width > kLeafArea) {
      return corrupt(fmt::format("leaf page {} has an impossible entry layout", offset));
    }
    const int entriesEnd = kLeafHeader + count * width;
    // Key bytes are packed from the end of the page downward while entries grow upward from the
    // header, so the page is overrun once keyTop drops below entriesEnd.
    int keyTop = static_cast<int>(kPageSize);
    std::uint8_t* prev = nullptr;
    for (int i = 0; i < count; ++i) {
      std::uint64_t e = 0;
      const std::uint8_t* ep = page + kLeafHeader + i * width;
      for (int b = width - 1; b >= 0; --b) e = (e << 8) | ep[b];
      const std::uint32_t rec = static_cast<std::uint32_t>(e & recMask);
      const int dup = static_cast<int>((e >> recBits) & dupMask);
      const int trail = static_cast<int>((e >> (recBits + dupBits)) & trailMask);
      // The first key has no predecessor to borrow bytes from, and the two counts together cannot
      // exceed the key, or `stored` would turn negative.
      if (dup + trail > keyLength || (i == 0 && dup != 0)) {
        return corrupt(fmt::format("leaf page {} has a bad entry {}", offset, i + 1));
      }
      const int stored = keyLength - dup - trail;
      keyTop -= stored;
      if (keyTop < entriesEnd) {
        return corrupt(fmt::format("leaf page {} overruns its key area", offset));
      }
      std::uint8_t* k = out.keys.data() + static_cast<std::size_t>(i) * keyLength;
      // `prev` is already expanded to full length, so the shared bytes can be copied from it even
      // if they were themselves inherited from earlier keys.
      if (dup > 0) std::memcpy(k, prev, dup);
      std::memcpy(k + dup, page + keyTop, stored);
      std::memset(k + dup + stored, fill, trail);
      out.records[i] = rec;
      // Equality is refused too: a key may repeat, but not with the same record number.
      if (prev && compareEntries(prev, out.records[i - 1], k, rec, keyLength) >= 0) {
        return corrupt(fmt::format("keys out of order on page {} (entry {})", offset, i + 1));
      }
      prev = k;
    }
  }
  for (int i = 1; i < count && !out.isLeaf(); ++i) {
    if (compareEntries(out.key(i - 1), out.records[i - 1], out.key(i), out.records[i],
                       keyLength) >= 0) {
      return corrupt(fmt::format("keys out of order on page {} (entry {})", offset, i + 1));
    }
  }
  return Status::ok();
}

// Recomputes the free space from the entries, next to the figure the page states. Widths and
// shifts are not checked here, so the page must be a leaf that decodeNode has accepted.
LeafLayout leafLayout(const std::uint8_t* page, int keyLength) {
  LeafLayout l;
  l.freeBytes = le16(page + 12);
  const int count = le16(page + 2);
  const int recBits = page[20], dupBits = page[21], width = page[23];
  int used = count * width;
  for (int i = 0; i < count; ++i) {
    std::uint64_t e = 0;
    const std::uint8_t* ep = page + kLeafHeader + i * width;
    for (int b = width - 1; b >= 0; --b) e = (e << 8) | ep[b];
    const int dup = static_cast<int>((e >> recBits) & page[18]);
    const int trail = static_cast<int>((e >> (recBits + dupBits)) & page[19]);
    used += keyLength - dup - trail;
  }
  l.computedFree = kLeafArea - used;
  return l;
}

// Finds the fewest bytes that hold the record number plus two counts of k bits each. For 10-byte
// keys k is 4; record 1000 needs 10 bits, 2 bytes leave only 8, so the answer is 3.
int leafEntryWidth(int keyLength, std::uint32_t maxRecord) {
  const int k = bitLength(static_cast<std::uint32_t>(keyLength));
  const int need = std::max(1, bitLength(maxRecord));
  int n = 1;
  while (8 * n - 2 * k < need) ++n;
  return n;
}

int leafBytes(const Node& node, std::size_t begin, std::size_t end, std::uint8_t fill,
              int entryWidth) {
  int total = 0;
  const int kl = node.keyLength;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint8_t* k = node.key(i);
    const int trail = trailingFill(k, kl, fill);
    // The entry at `begin` is costed as the first on its page, with no shared prefix, so a range
    // can be measured as a page of its own. With 4-byte blank-filled keys and width 3, "AB" costs
    // 5 and a following "ABC" costs 4.
    const int dup = i == begin ? 0 : sharedPrefix(node.key(i - 1), k, kl - trail);
    total += entryWidth + kl - dup - trail;
  }
  return total;
}

// Returns false when the node does not fit; a leaf page is then only partly written and must be
// discarded.
bool encodeNode(const Node& node, std::uint8_t fill, std::uint8_t* page, int entryWidth) {
  std::memset(page, 0, kPageSize);
  const int count = static_cast<int>(node.count());
  const int kl = node.keyLength;
  put16(page, node.attributes);
  put16(page + 2, static_cast<std::uint16_t>(count));
  put32(page + 4, node.left);
  put32(page + 8, node.right);
  if (!node.isLeaf()) {
    if (count * (kl + 8) > kInteriorArea) return false;
    std::uint8_t* p = page + 12;
    for (int i = 0; i < count; ++i, p += kl + 8) {
      std::memcpy(p, node.key(i), kl);
      putBe32(p + kl, node.records[i]);
      putBe32(p + kl + 4, node.children[i]);
    }
    return true;
  }
  std::uint32_t maxRecord = 0;
  for (std::uint32_t r : node.records) maxRecord = std::max(maxRecord, r);
  const int k = bitLength(static_cast<std::uint32_t>(kl));
  // `entryWidth` is a lower bound: 0 picks the smallest width, and a larger value still widens if
  // a record number needs it.
  const int width = std::max(entryWidth, leafEntryWidth(kl, maxRecord));
  const int recBits = 8 * width - 2 * k;
  int keyTop = static_cast<int>(kPageSize);
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* key = node.key(i);
    const int trail = trailingFill(key, kl, fill);
    // Trailing fill is counted first and the prefix limited to what remains, so no byte is counted
    // twice and dup + trail stays within the key length, as decodeNode demands.
    const int dup = i == 0 ? 0 : sharedPrefix(node.key(i - 1), key, kl - trail);
    const int stored = kl - dup - trail;
    // Tested before the copy, so key bytes cannot overwrite the entries, this one included.
    if (kLeafHeader + (i + 1) * width > keyTop - stored) return false;
    keyTop -= stored;
    std::memcpy(page + keyTop, key + dup, stored);
    // Record number lowest, then dup, then trail. With 10-byte keys and width 3, recBits is 16, so
    // record 5 with dup 2 and trail 4 gives 0x420005, stored as 05 00 42.
    const std::uint64_t e = node.records[i] | static_cast<std::uint64_t>(dup) << recBits |
                            static_cast<std::uint64_t>(trail) << (recBits + k);
    for (int b = 0; b < width; ++b) {
      page[kLeafHeader + i * width + b] = static_cast<std::uint8_t>(e >> (8 * b));
    }
  }
  put16(page + 12, static_cast<std::uint16_t>(keyTop - (kLeafHeader + count * width)));
  // Shifting a 32-bit one by 32 or more is undefined, so wide record fields take the full mask
  // directly.
  put32(page + 14, recBits >= 32 ? 0xFFFFFFFFU : (1U << recBits) - 1);
  // k bits are enough for any count from 0 to the key length, so both counts share one mask and
  // one bit width.
  page[18] = static_cast<std::uint8_t>((1U << k) - 1);
  page[19] = page[18];
  page[20] = static_cast<std::uint8_t>(recBits);
  page[21] = static_cast<std::uint8_t>(k);
  page[22] = static_cast<std::uint8_t>(k);
  page[23] = static_cast<std::uint8_t>(width);
  return true;
}

}  // namespace tabula::cdx
