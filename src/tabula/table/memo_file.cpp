/*
 * Keeps values of varying length in a file of equal-sized blocks, each value known by the number
 * of its first block. open() takes the append point and block size from the header, while create()
 * lays out a new one. read() turns a block number into a byte offset and checks it against the
 * file size before using a stored length. write() builds the whole item in memory, padded to full
 * blocks, then either overwrites the old item's blocks or takes new ones at the append point and
 * moves that point in the header.
 */
#include "tabula/table/memo_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tabula::table {

namespace {
// Built byte by byte, so the machine's byte order and the alignment of p do not matter: 00 00 01
// 02 gives 258.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t le32(const unsigned char* p) {
  return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}
void putBe32(char* p, std::uint32_t v) {
  p[0] = char(v >> 24); p[1] = char(v >> 16); p[2] = char(v >> 8); p[3] = char(v);
}
// Low byte first: 258 is stored as 02 01 00 00.
void putLe32(char* p, std::uint32_t v) {
  p[0] = char(v); p[1] = char(v >> 8); p[2] = char(v >> 16); p[3] = char(v >> 24);
}
// Longest .fpt item read() accepts. write() stops 16 short of it, so a length that includes the
// 8-byte head still fits.
constexpr std::uint32_t kMaxItem = 0x7FFFFFFF;

Status corruptBlock(std::uint32_t block, const char* what) {
  return Status::error(ErrorCode::Corrupt,
                       fmt::format("Memo block {} {}.", block, what));
}
}  // namespace

Result<std::unique_ptr<MemoFile>> MemoFile::open(std::unique_ptr<Storage> storage, MemoKind kind,
                                                 bool shared) {
  std::unique_ptr<MemoFile> memo(new MemoFile(std::move(storage), kind));
  memo->m_shared = shared;
  if (auto s = memo->refresh(); !s) return s;
  return memo;
}

// Drops the storage's cached bytes first: another writer may have moved the append point or
// lengthened the file since the last read.
Status MemoFile::refresh() {
  m_storage->invalidate();
  unsigned char h[24] = {};
  // A header shorter than 24 bytes is read as far as it goes and the rest of h stays zero.
  std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(24, m_storage->size()));
  if (have < 8) return Status::error(ErrorCode::Corrupt, "The memo file is too short for its header.");
  if (auto s = m_storage->read(0, have, reinterpret_cast<char*>(h)); !s) return s;
  if (m_kind == MemoKind::Fpt) {
    m_nextFree = be32(h);
    m_blockSize = (std::uint32_t(h[6]) << 8) | h[7];
    if (m_blockSize == 0) {
      // One writer stores the size as a 32-bit number at 4-7.
      m_blockSize = be32(h + 4);
    }
    // Zero has to be refused because the block size is used as a divisor.
    if (m_blockSize == 0 || m_blockSize > 65536)
      return Status::error(ErrorCode::Corrupt,
                           fmt::format("The memo file's block size {} is not valid.", m_blockSize));
  } else {
    m_nextFree = le32(h);
    m_blockSize = 512;
    if (have >= 22) {
      std::uint32_t bs = std::uint32_t(h[20]) | (std::uint32_t(h[21]) << 8);
      // Only the later form takes its size from here; 512 stays for the old form, for a short
      // header and for a stored size below 64.
      if (m_kind == MemoKind::Dbt4 && bs >= 64) m_blockSize = bs;
    }
  }
  return Status::ok();
}

Result<std::unique_ptr<MemoFile>> MemoFile::create(std::unique_ptr<Storage> storage, MemoKind kind,
                                                   std::uint32_t blockSize) {
  std::unique_ptr<MemoFile> memo(new MemoFile(std::move(storage), kind));
  memo->m_blockSize = kind == MemoKind::Fpt ? blockSize : 512;
  // firstBlock() divides by the block size, so that has to be set before this.
  memo->m_nextFree = memo->firstBlock();
  std::vector<char> zero(512, 0);
  if (auto s = memo->m_storage->truncate(0); !s) return s;
  if (auto s = memo->m_storage->write(0, zero.data(), zero.size()); !s) return s;
  if (auto s = memo->writeHeader(); !s) return s;
  // Pad to the first block so that the file is a whole number of blocks.
  std::uint64_t first = std::uint64_t(memo->m_nextFree) * memo->m_blockSize;
  // With 1024-byte blocks the first block is 1, at byte 1024, so 512 zero bytes are added; with
  // 64-byte blocks it is 8, at byte 512, and nothing is.
  if (first > memo->m_storage->size()) {
    std::vector<char> pad(first - memo->m_storage->size(), 0);
    if (auto s = memo->m_storage->write(memo->m_storage->size(), pad.data(), pad.size()); !s) return s;
  }
  return memo;
}

std::uint32_t MemoFile::firstBlock() const {
  return m_kind == MemoKind::Fpt ? (512 + m_blockSize - 1) / m_blockSize : 1;
}

Status MemoFile::writeHeader() {
  char h[8] = {};
  if (m_kind == MemoKind::Fpt) {
    putBe32(h, m_nextFree);
    h[6] = char(m_blockSize >> 8);
    h[7] = char(m_blockSize);
    return m_storage->write(0, h, 8);
  }
  // Only four bytes are written, which leaves a .dbt block size at 20 and 21 as it was.
  putLe32(h, m_nextFree);
  return m_storage->write(0, h, 4);
}

// The product is taken in 64 bits; in 32 bits a large block number could wrap round to an offset
// inside the file.
bool MemoFile::blockInRange(std::uint32_t block) const {
  return block >= firstBlock() && std::uint64_t(block) * m_blockSize < m_storage->size();
}

Result<std::string> MemoFile::read(std::uint32_t block) {
  if (!blockInRange(block)) {
    if (block < firstBlock()) return corruptBlock(block, "lies inside the memo file's header");
    return corruptBlock(block, "lies past the end of the memo file");
  }
  std::uint64_t at = std::uint64_t(block) * m_blockSize;
  std::uint64_t size = m_storage->size();
  if (m_kind == MemoKind::Fpt) {
    if (at + 8 > size) return corruptBlock(block, "is cut off by the end of the memo file");
    unsigned char h[8];
    if (auto s = m_storage->read(at, 8, reinterpret_cast<char*>(h)); !s) return s;
    std::uint32_t len = be32(h + 4);
    // The length comes from the file, so it is checked before a string of that size is allocated.
    if (len > kMaxItem || at + 8 + len > size)
      return corruptBlock(block, "runs past the end of the memo file");
    std::string data(len, '\0');
    if (auto s = m_storage->read(at + 8, len, data.data()); !s) return s;
    return data;
  }
  // .dbt: the later form has a length; the old form ends at 0x1A.
  unsigned char h[8] = {};
  if (at + 8 <= size) {
    if (auto s = m_storage->read(at, 8, reinterpret_cast<char*>(h)); !s) return s;
    // The marker decides, not m_kind, so an item that carries it is read by its length in either
    // kind of .dbt.
    if (h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
      std::uint32_t len = le32(h + 4);
      // This length counts its own 8-byte head: 13 means 5 bytes of data, and anything below 8
      // would make len - 8 wrap to a huge number.
      if (len < 8 || at + len > size) return corruptBlock(block, "runs past the end of the memo file");
      std::string data(len - 8, '\0');
      if (auto s = m_storage->read(at + 8, len - 8, data.data()); !s) return s;
      return data;
    }
  }
  std::string data;
  std::vector<char> buf(512);
  std::uint64_t pos = at;
  while (pos < size) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - pos));
    if (auto s = m_storage->read(pos, n, buf.data()); !s) return s;
    const void* end = std::memchr(buf.data(), 0x1A, n);
    if (end) {
      data.append(buf.data(), static_cast<const char*>(end) - buf.data());
      return data;
    }
    data.append(buf.data(), n);
    pos += n;
  }
  return data;  // no terminator: the item runs to the end of the file
}

// Tells write() how much room the old item has. A block number out of range counts as 0 blocks, so
// the new value goes to the append point.
Result<std::uint32_t> MemoFile::blocksUsed(std::uint32_t block) {
  if (!blockInRange(block)) return std::uint32_t{0};
  std::uint64_t at = std::uint64_t(block) * m_blockSize;
  if (m_kind == MemoKind::Fpt) {
    unsigned char h[8];
    if (at + 8 > m_storage->size()) return std::uint32_t{0};
    if (auto s = m_storage->read(at, 8, reinterpret_cast<char*>(h)); !s) return s;
    std::uint64_t len = be32(h + 4) + 8ull;
    return static_cast<std::uint32_t>((len + m_blockSize - 1) / m_blockSize);
  }
  auto data = read(block);
  if (!data) return data.status();
  // read() returns the data without its head or end marks, so they are added back: 510 bytes of
  // old-form text fill one 512-byte block, 511 need two.
  std::uint64_t len = data->size() + (m_kind == MemoKind::Dbt4 ? 8 : 2);
  return static_cast<std::uint32_t>((len + m_blockSize - 1) / m_blockSize);
}

Result<std::uint32_t> MemoFile::write(std::string_view data, std::uint32_t type,
                                      std::uint32_t oldBlock) {
  if (data.size() > kMaxItem - 16)
    return Status::error(ErrorCode::InvalidArgument, "The memo value is too large.");
  // Kept between writes (filling a cursor writes one item per row), unless
  // a long one made it large.
  std::string& item = m_item;
  item.clear();
  // Runs on every return below, failed ones included; clear() alone would keep the large capacity.
  struct Shrink {
    std::string& s;
    ~Shrink() {
      if (s.capacity() > (64u << 10)) std::string().swap(s);
    }
  } shrink{item};
  if (m_kind == MemoKind::Fpt) {
    item.resize(8);
    putBe32(item.data(), type);
    putBe32(item.data() + 4, static_cast<std::uint32_t>(data.size()));
    item.append(data);
  } else if (m_kind == MemoKind::Dbt4) {
    // The explicit 4 keeps the final zero byte, which would otherwise end the string.
    item = std::string("\xFF\xFF\x08\x00", 4);
    item.resize(8);
    putLe32(item.data() + 4, static_cast<std::uint32_t>(data.size() + 8));
    item.append(data);
  } else {
    // The old form stores no length, so this byte inside the data would end the item early when
    // read back.
    if (data.find('\x1A') != std::string_view::npos)
      return Status::error(ErrorCode::InvalidArgument,
                           "This memo file cannot hold the character 0x1A.");
    item.assign(data);
    item += "\x1A\x1A";
  }
  // Rounded up: 57 bytes of .fpt data with their head make 65, which takes two 64-byte blocks,
  // padded to 128. Empty data still takes one block.
  std::uint32_t need = static_cast<std::uint32_t>((item.size() + m_blockSize - 1) / m_blockSize);
  item.resize(std::size_t(need) * m_blockSize, '\0');

  if (oldBlock != 0) {
    auto used = blocksUsed(oldBlock);
    // A failed blocksUsed() is not passed on; a damaged old item only means that its blocks are
    // not reused.
    if (used && *used >= need) {
      if (auto s = m_storage->write(std::uint64_t(oldBlock) * m_blockSize, item.data(), item.size()); !s)
        return s;
      return oldBlock;
    }
  }
  auto* disk = dynamic_cast<DiskStorage*>(m_storage.get());
  bool locked = false;
  if (m_shared && disk) {
    if (!disk->lock(kLockHeader, 1, true))
      return Status::error(ErrorCode::Io, "The memo file is locked by another user.");
    locked = true;
    // The header is read again only under the lock, since the append point may have moved before
    // it was granted. Each return from here on has to release the lock.
    if (auto s = refresh(); !s) {
      disk->unlock(kLockHeader, 1);
      return s;
    }
  }
  // Never hand out blocks inside what is already in the file.
  std::uint64_t endBlocks = (m_storage->size() + m_blockSize - 1) / m_blockSize;
  // With m_nextFree 10, first block 8 and a 1000-byte file of 64-byte blocks, endBlocks is 16 and
  // the item goes to block 16.
  std::uint64_t start = std::max<std::uint64_t>({m_nextFree, endBlocks, firstBlock()});
  // Block numbers are 32 bits wide: past them the file is full.
  if (start + need > 0xFFFFFFFFull) {
    if (locked) disk->unlock(kLockHeader, 1);
    return Status::error(ErrorCode::Io, "The memo file is full.");
  }
  auto at = static_cast<std::uint32_t>(start);
  // The item goes out before the header, so a failed item write leaves the append point where it
  // was.
  Status s = m_storage->write(std::uint64_t(at) * m_blockSize, item.data(), item.size());
  if (s) {
    m_nextFree = at + need;
    s = writeHeader();
  }
  if (locked) disk->unlock(kLockHeader, 1);
  if (!s) return s;
  return at;
}

}  // namespace tabula::table
