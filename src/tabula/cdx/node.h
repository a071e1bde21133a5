#pragma once
// Nodes of a compound index B-tree and their 512-byte page form.
//
// Every node starts with a 12-byte header: attributes (bit 0 root, bit 1
// leaf), key count, left and right sibling offsets (0xFFFFFFFF = none).
//
// Interior nodes hold uncompressed entries of key, record number and child
// offset (both big-endian); each entry carries the greatest (key, record) of
// its child's subtree, so a search descends into the first entry that is not
// below the target.
//
// Leaves hold bit-packed entries from byte 24 upwards and the keys'
// distinct middle parts from byte 511 downwards. Entry i is an N-byte
// little-endian integer: the record number in its low RB bits, then the
// count of bytes shared with the previous key (dup), then the count of
// trailing fill bytes (trail), K bits each, with RB + 2K = 8N. The node
// declares its own widths, so every leaf is decoded by its own bytes.
//
// Decoded nodes keep keys in one flat buffer, count * keyLength bytes.
// Thread-safety: plain values.

#include <cstdint>
#include <string>
#include <vector>

#include "tabula/core/result.h"

namespace tabula::cdx {

constexpr std::uint32_t kPageSize = 512;
constexpr std::uint32_t kNoPage = 0xFFFFFFFFU;
constexpr std::uint16_t kAttrRoot = 0x01;
constexpr std::uint16_t kAttrLeaf = 0x02;
constexpr int kLeafHeader = 24;
constexpr int kLeafArea = 488;
constexpr int kInteriorArea = 500;
constexpr int kMaxKeyLength = 240;

struct Node {
  std::uint32_t offset = 0;
  std::uint16_t attributes = 0;
  std::uint32_t left = kNoPage;
  std::uint32_t right = kNoPage;
  int keyLength = 0;
  std::vector<std::uint8_t> keys;       // count() * keyLength bytes
  std::vector<std::uint32_t> records;
  std::vector<std::uint32_t> children;  // interior nodes only

  bool isLeaf() const { return attributes & kAttrLeaf; }
  bool isRoot() const { return attributes & kAttrRoot; }
  std::size_t count() const { return records.size(); }
  const std::uint8_t* key(std::size_t i) const { return keys.data() + i * keyLength; }
  const std::uint8_t* lastKey() const { return key(count() - 1); }
  std::uint32_t lastRecord() const { return records.back(); }

  void insert(std::size_t i, const std::uint8_t* key, std::uint32_t record,
              std::uint32_t child = 0);
  void erase(std::size_t i);
  void setEntry(std::size_t i, const std::uint8_t* key, std::uint32_t record);
  // Moves entries [from, count) to the end of `other`.
  void moveTail(std::size_t from, Node& other);
};

// Order of (key, record) pairs: bytes first, then record number.
int compareEntries(const std::uint8_t* a, std::uint32_t ra, const std::uint8_t* b,
                   std::uint32_t rb, int keyLength);

// Decodes the page at `offset`. A Corrupt status (without file or tag, which
// the caller adds) when the bytes cannot be a node of this key length, or
// when its keys stand out of order.
Status decodeNode(const std::uint8_t* page, std::uint32_t offset, int keyLength,
                  std::uint8_t fill, Node& out);

// The leaf layout's bytes 12..23 as found, for the checker.
// REQUIRES: the page decoded as a leaf of this key length.
struct LeafLayout {
  int freeBytes = 0;       // as stored
  int computedFree = 0;    // as the entries and keys use the node
};
LeafLayout leafLayout(const std::uint8_t* page, int keyLength);

// Entry width N for records up to `maxRecord` with this key length.
int leafEntryWidth(int keyLength, std::uint32_t maxRecord);
// Bytes the leaf entries [begin, end) of `node` take when stored in a node
// of entry width `entryWidth` (entries plus stored key parts).
int leafBytes(const Node& node, std::size_t begin, std::size_t end, std::uint8_t fill,
              int entryWidth);

// Encodes a node into `page` (512 bytes). Leaves use at least `entryWidth`
// bytes per entry (0 = as the records need). False when it does not fit.
bool encodeNode(const Node& node, std::uint8_t fill, std::uint8_t* page, int entryWidth = 0);

inline int interiorCapacity(int keyLength) { return kInteriorArea / (keyLength + 8); }

}  // namespace tabula::cdx
