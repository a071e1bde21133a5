#pragma once
// PageStore: the bytes under an index, a file on disk or a buffer in memory
// (the indexes of cursors, tests, the fuzz target).
//
// Reads past the end fail with Corrupt (an index never points there unless
// it is damaged). The file store gathers consecutive writes into one
// buffer, so that building a large tag writes in big blocks; every read and
// every write elsewhere flushes the buffer first, and so do flush() and the
// destructor.
//
// Sharing. A file used by several processes at once is changed and read
// under its lock (lock(), a byte-range lock far past any page, so that it
// never stops a reader of the bytes themselves); after taking it the user
// reads what may have changed with readDirect() and, when another process
// changed the file, forgets what it read before with refresh().
// Thread-safety: one user at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tabula/core/result.h"

namespace tabula::cdx {

class PageStore {
 public:
  virtual ~PageStore() = default;
  virtual Status read(std::uint64_t offset, void* data, std::size_t size) = 0;
  virtual Status write(std::uint64_t offset, const void* data, std::size_t size) = 0;
  virtual std::uint64_t size() const = 0;
  virtual Status truncate(std::uint64_t size) = 0;
  virtual Status flush() = 0;
  // flush(), and the bytes on the disk itself (before a commit relies on them).
  virtual Status sync() { return flush(); }
  virtual bool readOnly() const = 0;
  // The file's path, or the name given to a memory store.
  virtual const std::string& name() const = 0;

  // Takes the file's lock, shared or exclusive, waiting a while for another
  // holder (false when it stays taken). A read-only store takes a shared
  // lock for either. Stores of one process alone always succeed.
  virtual bool lock(bool exclusive) {
    (void)exclusive;
    return true;
  }
  virtual void unlock() {}
  // Reads the bytes from the file itself, past what is buffered.
  virtual Status readDirect(std::uint64_t offset, void* data, std::size_t size) { return read(offset, data, size); }
  // Forgets what was read ahead and takes the size from the file again
  // (another process may have written or grown it).
  virtual Status refresh() { return Status::ok(); }
  // A number that grows with every write.
  std::uint64_t writeCount() const { return m_writes; }

 protected:
  void countWrite() { ++m_writes; }

 private:
  std::uint64_t m_writes = 0;
};

class MemoryStore final : public PageStore {
 public:
  explicit MemoryStore(std::string bytes = {}, std::string name = "(memory)",
                       bool readOnly = false)
      : m_bytes(std::move(bytes)), m_name(std::move(name)), m_readOnly(readOnly) {}
  Status read(std::uint64_t offset, void* data, std::size_t size) override;
  Status write(std::uint64_t offset, const void* data, std::size_t size) override;
  std::uint64_t size() const override { return m_bytes.size(); }
  Status truncate(std::uint64_t size) override;
  Status flush() override { return Status::ok(); }
  bool readOnly() const override { return m_readOnly; }
  const std::string& name() const override { return m_name; }
  const std::string& bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  std::string m_name;
  bool m_readOnly;
};

class FileStore final : public PageStore {
 public:
  // Opens an existing file; NotFound / Io when it cannot.
  static Result<std::unique_ptr<FileStore>> open(const std::string& path, bool readOnly);
  // Creates (or empties) a file.
  static Result<std::unique_ptr<FileStore>> create(const std::string& path);
  ~FileStore() override;

  Status read(std::uint64_t offset, void* data, std::size_t size) override;
  Status write(std::uint64_t offset, const void* data, std::size_t size) override;
  std::uint64_t size() const override { return m_size; }
  Status truncate(std::uint64_t size) override;
  Status flush() override;
  Status sync() override;
  bool readOnly() const override { return m_readOnly; }
  const std::string& name() const override { return m_path; }
  bool lock(bool exclusive) override;
  void unlock() override;
  Status readDirect(std::uint64_t offset, void* data, std::size_t size) override;
  Status refresh() override;

 private:
  FileStore(int fd, std::string path, bool readOnly, std::uint64_t size)
      : m_fd(fd), m_path(std::move(path)), m_readOnly(readOnly), m_size(size) {}
  Status flushPending();
  Status rawWrite(std::uint64_t offset, const void* data, std::size_t size);

  int m_fd;
  std::string m_path;
  bool m_readOnly;
  std::uint64_t m_size;
  std::uint64_t m_pendingAt = 0;
  std::vector<std::uint8_t> m_pending;  // bytes to write at m_pendingAt
  // Bytes read ahead, kept the same as the file by every write.
  std::vector<std::uint8_t> m_window;
  std::uint64_t m_windowAt = 0;
  std::size_t m_windowLength = 0;
  std::uint64_t m_lastReadEnd = ~0ull;
};

}  // namespace tabula::cdx
