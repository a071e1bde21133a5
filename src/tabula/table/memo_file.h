#pragma once
// MemoFile: the companion file of memo, general and blob fields.
//
// Three layouts are read: the block memo (.fpt: big-endian header with the
// next free block and the block size; each item starts with an 8-byte type
// and length), the old block memo (.dbt, fixed 512-byte blocks, text ended by
// 0x1A) and its later form (.dbt with a block size and items that start with
// FF FF 08 00 and a length). All three are written back in their own layout.
//
// Block reuse: an item rewritten with data that still fits in the blocks it
// had stays where it was; otherwise it goes to the append point and its old
// blocks are abandoned (pack compacts the file). Shared writers hold the
// header lock while they take blocks at the append point.
// Thread-safety: single-threaded.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tabula/core/result.h"
#include "tabula/table/storage.h"

namespace tabula::table {

enum class MemoKind { Fpt, Dbt3, Dbt4 };

constexpr std::uint32_t kMemoPicture = 0;
constexpr std::uint32_t kMemoText = 1;
constexpr std::uint32_t kMemoObject = 2;

class MemoFile {
 public:
  // Reads the header. Corrupt when the header cannot be a memo header.
  static Result<std::unique_ptr<MemoFile>> open(std::unique_ptr<Storage> storage, MemoKind kind,
                                                bool shared);
  // Writes a fresh header (block size 64 for .fpt, 512 for .dbt).
  static Result<std::unique_ptr<MemoFile>> create(std::unique_ptr<Storage> storage, MemoKind kind,
                                                  std::uint32_t blockSize = 64);

  MemoKind kind() const { return m_kind; }
  std::uint32_t blockSize() const { return m_blockSize; }
  std::uint32_t nextFree() const { return m_nextFree; }
  Storage& storage() { return *m_storage; }
  // True when an item could start at `block` (inside the file, past the header).
  bool blockInRange(std::uint32_t block) const;

  // The data of the item at `block`. Corrupt, naming the block, when it lies
  // past the end of the file or its length runs past the end.
  Result<std::string> read(std::uint32_t block);
  // Writes `data` and returns its block; `oldBlock` (0 = none) is the item
  // the field held before, reused in place when the data still fits.
  Result<std::uint32_t> write(std::string_view data, std::uint32_t type, std::uint32_t oldBlock);
  Status sync() { return m_storage->sync(); }
  // Re-reads the append point (shared use).
  Status refresh();
  // Puts the memo's bytes in `storage` (a copy of the present one: a
  // cursor's memo moved from memory to a temporary file).
  void replaceStorage(std::unique_ptr<Storage> storage) { m_storage = std::move(storage); }

 private:
  MemoFile(std::unique_ptr<Storage> storage, MemoKind kind)
      : m_storage(std::move(storage)), m_kind(kind) {}
  Status writeHeader();
  std::uint32_t firstBlock() const;
  Result<std::uint32_t> blocksUsed(std::uint32_t block);

  std::unique_ptr<Storage> m_storage;
  MemoKind m_kind;
  bool m_shared = false;
  std::uint32_t m_blockSize = 64;
  std::uint32_t m_nextFree = 0;
  std::string m_item;  // the item being written
};

}  // namespace tabula::table
