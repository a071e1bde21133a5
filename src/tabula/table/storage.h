#pragma once
// Storage: the bytes under a table or memo file, on disk or in memory.
//
// DiskStorage wraps one open file with a read-only shared mapping of it (so
// that a read anywhere in the mapped part costs no system call), a read
// window for what lies past the mapping (so sequential reads there cost one
// system call per window) and byte-range locks that conflict between
// processes and between descriptors of this process. Writes go through the
// descriptor; the mapping shares the system's page cache, so it sees them at
// once, and those of other processes too. MemoryStorage
// keeps the bytes in fixed-size chunks, so a growing cursor never copies its
// rows and needs no memory beyond them.
// Thread-safety: single-threaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tabula/core/result.h"

namespace tabula::table {

class Storage {
 public:
  virtual ~Storage() = default;
  virtual Status read(std::uint64_t offset, std::size_t size, char* out) = 0;
  // A pointer to `size` bytes at `offset` valid until the next call on this
  // storage, or nullptr when the range is not available contiguously (past
  // the end, or across a chunk): use read() then.
  virtual const char* view(std::uint64_t offset, std::size_t size) = 0;
  virtual Status write(std::uint64_t offset, const char* data, std::size_t size) = 0;
  virtual std::uint64_t size() const = 0;
  virtual Status truncate(std::uint64_t size) = 0;
  virtual Status sync() = 0;
  // Forget cached bytes (another process may have written).
  virtual void invalidate() {}
  virtual bool isMemory() const = 0;

  // A value that changes whenever pointers view() gave out may have become
  // invalid (the read window moved, the storage was cut or forgot its
  // bytes). Values are unique across every storage of the run, so a reader
  // that keeps a pointer with its epoch knows it is still good, even if the
  // storage was replaced meanwhile. Writes keep given pointers valid (the
  // bytes under them change).
  std::uint64_t viewEpoch() const { return m_viewEpoch; }

 protected:
  void newViewEpoch() { m_viewEpoch = nextViewEpoch(); }

 private:
  static std::uint64_t nextViewEpoch();
  std::uint64_t m_viewEpoch = nextViewEpoch();
};

// Lock regions: far beyond any real file offset, as xBase engines do, so
// that locks never stop a reader of the data bytes.
constexpr std::uint64_t kLockOpenMode = 0x7FFFFFFEull;  // shared: read lock, exclusive: write lock
constexpr std::uint64_t kLockHeader = 0x7FFFFFFDull;    // appends and header updates
constexpr std::uint64_t kLockRecordBase = 0x40000000ull;  // + record number
constexpr std::uint64_t kLockAppendsHeld = 0x7FFFFFFFull;  // a program's hold on appends, or on the file

class DiskStorage final : public Storage {
 public:
  // Opens an existing file. NotFound / Io / ReadOnly (permission) failures.
  static Result<std::unique_ptr<DiskStorage>> open(const std::string& path, bool writable);
  // Creates (or, with `replace`, truncates) a file.
  static Result<std::unique_ptr<DiskStorage>> create(const std::string& path, bool replace);
  ~DiskStorage() override;

  Status read(std::uint64_t offset, std::size_t size, char* out) override;
  const char* view(std::uint64_t offset, std::size_t size) override;
  Status write(std::uint64_t offset, const char* data, std::size_t size) override;
  std::uint64_t size() const override { return m_size; }
  Status truncate(std::uint64_t size) override;
  Status sync() override;
  void invalidate() override;
  bool isMemory() const override { return false; }

  // Non-blocking byte-range lock of `length` bytes at `offset`; false when
  // another holder conflicts. Released by unlock() or when closed.
  bool tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive);
  // Waits up to about `tries` x 10 ms for the lock.
  bool lock(std::uint64_t offset, std::uint64_t length, bool exclusive, int tries = 500);
  void unlock(std::uint64_t offset, std::uint64_t length);
  // Re-reads the size from the file system.
  void refreshSize();
  const std::string& path() const { return m_path; }
  // Device and inode (or the platform's equivalent) for "already open" checks.
  std::pair<std::uint64_t, std::uint64_t> identity() const;

 private:
  DiskStorage(std::string path, int fd, bool writable);
  std::string m_path;
  int m_fd = -1;
  bool m_writable = false;
  std::uint64_t m_size = 0;
  std::vector<char> m_window;
  std::uint64_t m_windowStart = 0;
  std::size_t m_windowLength = 0;
  // The mapping of the file's first m_mapLength bytes (never past its end
  // as far as this storage knows it); nullptr when none.
  const char* m_map = nullptr;
  std::uint64_t m_mapLength = 0;
  bool m_mapFailed = false;
  // Maps the whole file when it is worth it: none yet, or the file has grown
  // well past the mapping. Gives out a new view epoch when it remaps.
  void mapIfWorth();
  void unmap();
};

class MemoryStorage final : public Storage {
 public:
  static constexpr std::size_t kChunk = 1 << 20;
  Status read(std::uint64_t offset, std::size_t size, char* out) override;
  const char* view(std::uint64_t offset, std::size_t size) override;
  Status write(std::uint64_t offset, const char* data, std::size_t size) override;
  std::uint64_t size() const override { return m_size; }
  Status truncate(std::uint64_t size) override;
  Status sync() override { return Status::ok(); }
  bool isMemory() const override { return true; }
  std::size_t bytesHeld() const { return m_chunks.size() * kChunk; }

 private:
  std::vector<std::unique_ptr<char[]>> m_chunks;
  std::uint64_t m_size = 0;
};

// Test hook: called before every write to a table, memo or index file of
// the process, with the file's path and what is about to be written there.
// A status other than OK fails the write with it (nothing written); the hook
// may also end the process, or write part of the bytes itself first, to
// stand for a process killed in the middle of a write. Empty: none.
using WriteHook = std::function<Status(const std::string& path, std::uint64_t offset, const char* data,
                                       std::size_t size)>;
void TEST_setWriteHook(WriteHook hook);
namespace detail {
extern WriteHook* g_writeHook;
}
// What the hook says of a write (OK without a hook).
inline Status checkWriteHook(const std::string& path, std::uint64_t offset, const char* data, std::size_t size) {
  if (detail::g_writeHook == nullptr) [[likely]]
    return Status::ok();
  return (*detail::g_writeHook)(path, offset, data, size);
}

// A file of this process alone (a cursor moved to its temporary file) whose
// appends at its end are gathered and written a megabyte at a time, instead
// of one write per record. Reads, views and writes that meet the gathered
// bytes write them out first; so do sync(), truncate() and the destructor.
class AppendBufferedStorage final : public Storage {
 public:
  static constexpr std::size_t kBuffer = std::size_t{1} << 20;
  explicit AppendBufferedStorage(std::unique_ptr<DiskStorage> disk);
  ~AppendBufferedStorage() override;

  Status read(std::uint64_t offset, std::size_t size, char* out) override;
  const char* view(std::uint64_t offset, std::size_t size) override;
  Status write(std::uint64_t offset, const char* data, std::size_t size) override;
  std::uint64_t size() const override { return m_pendingAt + m_pending.size(); }
  Status truncate(std::uint64_t size) override;
  Status sync() override;
  void invalidate() override;
  bool isMemory() const override { return false; }
  const std::string& path() const { return m_disk->path(); }

 private:
  Status flush();
  // Takes on the file's view epoch when it gave out a new one.
  void followEpoch();
  std::unique_ptr<DiskStorage> m_disk;
  std::string m_pending;           // bytes from m_pendingAt on, not yet written
  std::uint64_t m_pendingAt = 0;   // the file's size as written
  std::uint64_t m_diskEpoch = 0;
};

// File-system helpers used by the rewrite operations.
Status renameFile(const std::string& from, const std::string& to);
Status removeFile(const std::string& path);
bool fileExists(const std::string& path);
Status syncDirectoryOf(const std::string& path);

}  // namespace tabula::table
