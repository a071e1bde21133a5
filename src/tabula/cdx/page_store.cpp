#include "tabula/cdx/page_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tabula/os/win32/posix_io.h"
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>

#include "tabula/table/storage.h"

namespace tabula::cdx {

namespace {

constexpr std::size_t kPendingLimit = 1 << 20;
constexpr std::size_t kPendingKeep = 64 * 1024;  // of those, kept when the rest is written
// A read that carries on where the last one ended reads this much ahead (a
// walk along the leaves of a tag built bottom up reads them in file order).
constexpr std::size_t kReadAhead = 64 * 1024;

Status pastEnd(const std::string& name, std::uint64_t offset) {
  return Status::error(ErrorCode::Corrupt,
                       fmt::format("Index file {} ends before offset {}.", name, offset));
}

Status ioError(const std::string& path, const char* what) {
  return Status::error(ErrorCode::Io,
                       fmt::format("Cannot {} index file {}: {}", what, path, std::strerror(errno)));
}

// A write that found no room: the disk is full, or the file may grow no
// further (a size limit).
Status writeError(const std::string& path) {
  const int e = errno;
#ifdef EDQUOT
  if (e == EDQUOT) return Status::error(ErrorCode::Io, "Not enough disk space.", e);
#endif
  if (e == ENOSPC || e == EFBIG) return Status::error(ErrorCode::Io, "Not enough disk space.", e);
  return ioError(path, "write");
}

// The lock's byte: far past any page an index can address, so that the
// lock never stops a read of the file's bytes.
constexpr std::uint64_t kLockOffset = 0x7FFFFFFEull;
// How long lock() waits for another holder: changes under the lock take
// milliseconds, so a lock held this long belongs to a process that hangs.
constexpr auto kLockPatience = std::chrono::seconds(10);

#ifdef _WIN32
int openFile(const std::string& path, int flags) { return tabula::os::openShared(path.c_str(), flags | _O_BINARY, 0644); }
long long readAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return ::_read(fd, data, static_cast<unsigned>(size));
}
long long writeAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return ::_write(fd, data, static_cast<unsigned>(size));
}
int closeFile(int fd) { return ::_close(fd); }
int syncFile(int) { return 0; }  // as elsewhere: flush() only empties our buffer
bool lockFile(int fd, bool exclusive) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(kLockOffset);
  return LockFileEx(h, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o);
}
void unlockFile(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(kLockOffset);
  UnlockFileEx(h, 0, 1, 0, &o);
}
std::uint64_t sizeOf(int fd) {
  const __int64 n = _filelengthi64(fd);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}
#else
int openFile(const std::string& path, int flags) { return ::open(path.c_str(), flags, 0644); }
long long readAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}
long long writeAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}
int closeFile(int fd) { return ::close(fd); }
int syncFile(int) { return 0; }  // durability is the system's; flush() only empties our buffer
// Locks of the open file description: they conflict between processes and
// between two openings in one process alike.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif
bool lockFile(int fd, bool exclusive) {
  struct flock fl {};
  fl.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(kLockOffset);
  fl.l_len = 1;
  return ::fcntl(fd, kSetLock, &fl) == 0;
}
void unlockFile(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(kLockOffset);
  fl.l_len = 1;
  ::fcntl(fd, kSetLock, &fl);
}
std::uint64_t sizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}
#endif

}  // namespace

Status MemoryStore::read(std::uint64_t offset, void* data, std::size_t size) {
  // The second test catches a sum that wraps: an offset near the 64-bit limit plus size gives a
  // small number that would pass the first.
  if (offset + size > m_bytes.size() || offset + size < offset) return pastEnd(m_name, offset);
  std::memcpy(data, m_bytes.data() + offset, size);
  return Status::ok();
}

Status MemoryStore::write(std::uint64_t offset, const void* data, std::size_t size) {
  if (m_readOnly) {
    return Status::error(ErrorCode::ReadOnly, fmt::format("Index file {} is read-only.", m_name));
  }
  countWrite();
  if (offset + size > m_bytes.size()) m_bytes.resize(offset + size, '\0');
  std::memcpy(m_bytes.data() + offset, data, size);
  return Status::ok();
}

Status MemoryStore::truncate(std::uint64_t size) {
  countWrite();
  m_bytes.resize(size, '\0');
  return Status::ok();
}

Result<std::unique_ptr<FileStore>> FileStore::open(const std::string& path, bool readOnly) {
  const int f = openFile(path, readOnly ? O_RDONLY : O_RDWR);
  if (f < 0) {
    if (errno == ENOENT) {
      return Status::error(ErrorCode::NotFound, fmt::format("Index file {} does not exist.", path));
    }
    return ioError(path, "open");
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    closeFile(f);
    return ioError(path, "read the size of");
  }
  return std::unique_ptr<FileStore>(new FileStore(f, path, readOnly, size));
}

Result<std::unique_ptr<FileStore>> FileStore::create(const std::string& path) {
  const int f = openFile(path, O_RDWR | O_CREAT | O_TRUNC);
  if (f < 0) return ioError(path, "create");
  return std::unique_ptr<FileStore>(new FileStore(f, path, false, 0));
}

// Pending bytes must go out while the descriptor is open. A destructor cannot return a Status, so
// a caller who needs to know that the last write worked calls flush() first.
FileStore::~FileStore() {
  (void)flushPending();
  closeFile(m_fd);
}

Status FileStore::flushPending() {
  if (m_pending.empty()) return Status::ok();
  std::vector<std::uint8_t> pending;
  pending.swap(m_pending);
  return rawWrite(m_pendingAt, pending.data(), pending.size());
}

bool FileStore::lock(bool exclusive) {
  exclusive = exclusive && !m_readOnly;
  // Most waits are short (another process's change of a few pages): poll
  // often at first, then less.
  const auto until = std::chrono::steady_clock::now() + kLockPatience;
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    if (lockFile(m_fd, exclusive)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
}

void FileStore::unlock() { unlockFile(m_fd); }

Status FileStore::readDirect(std::uint64_t offset, void* data, std::size_t size) {
  if (Status s = flushPending(); !s) return s;
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const long long n = readAt(m_fd, p, size, offset);
    if (n <= 0) return n == 0 ? pastEnd(m_path, offset) : ioError(m_path, "read");
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return Status::ok();
}

Status FileStore::refresh() {
  if (Status s = flushPending(); !s) return s;
  m_windowLength = 0;
  m_lastReadEnd = ~0ull;
  m_size = sizeOf(m_fd);
  return Status::ok();
}

Status FileStore::rawWrite(std::uint64_t offset, const void* data, std::size_t size) {
  if (Status s = table::checkWriteHook(m_path, offset, static_cast<const char*>(data), size); !s) return s;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const long long n = writeAt(m_fd, p, size, offset);
    if (n < 0) return writeError(m_path);
    if (n == 0) return ioError(m_path, "write");
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return Status::ok();
}

Status FileStore::read(std::uint64_t offset, void* data, std::size_t size) {
  if (offset + size > m_size || offset + size < offset) return pastEnd(m_path, offset);
  auto* p = static_cast<std::uint8_t*>(data);
  // m_lastReadEnd starts at the greatest 64-bit value, so the first read of a store does not count
  // as sequential. After a 512-byte read at 512 it is 1024, and a read at 1024 does.
  const bool sequential = offset == m_lastReadEnd;
  m_lastReadEnd = offset + size;
  if (!m_pending.empty() && offset >= m_pendingAt && offset + size <= m_pendingAt + m_pending.size()) {
    std::memcpy(p, m_pending.data() + (offset - m_pendingAt), size);
    return Status::ok();
  }
  if (m_windowLength && offset >= m_windowAt && offset + size <= m_windowAt + m_windowLength) {
    std::memcpy(p, m_window.data() + (offset - m_windowAt), size);
    return Status::ok();
  }
  // The file must hold the pending bytes before it is read, or the range could come back stale.
  if (Status s = flushPending(); !s) return s;
  if (sequential && size < kReadAhead) {
    m_window.resize(kReadAhead);
    // Stops at the store's end. For 512-byte pages a full window answers this read and the next
    // 127 in file order.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadAhead, m_size - offset));
    std::size_t done = 0;
    while (done < want) {
      const long long n = readAt(m_fd, m_window.data() + done, want - done, offset + done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    m_windowAt = offset;
    m_windowLength = done;
    if (done >= size) {
      std::memcpy(p, m_window.data(), size);
      return Status::ok();
    }
    // Too few bytes arrived: the window is dropped and the plain loop below reads the range again,
    // reporting the failure if there is one.
    m_windowLength = 0;
  }
  while (size > 0) {
    const long long n = readAt(m_fd, p, size, offset);
    if (n <= 0) return ioError(m_path, "read");
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return Status::ok();
}

Status FileStore::write(std::uint64_t offset, const void* data, std::size_t size) {
  if (m_readOnly) {
    return Status::error(ErrorCode::ReadOnly, fmt::format("Index file {} is read-only.", m_path));
  }
  countWrite();
  // Consecutive writes (a tag built page after page) gather into one; a
  // write into the gathered bytes (a page filled after it was added) lands
  // in the buffer.
  const bool inside = !m_pending.empty() && offset >= m_pendingAt &&
                      offset <= m_pendingAt + m_pending.size();
  if (!inside) {
    if (Status s = flushPending(); !s) return s;
    m_pendingAt = offset;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  // The read-ahead bytes stay the file's.
  if (m_windowLength && offset < m_windowAt + m_windowLength && offset + size > m_windowAt) {
    const std::uint64_t from = std::max(offset, m_windowAt);
    const std::uint64_t to = std::min(offset + size, m_windowAt + m_windowLength);
    std::memcpy(m_window.data() + (from - m_windowAt), p + (from - offset), static_cast<std::size_t>(to - from));
  }
  const std::size_t at = static_cast<std::size_t>(offset - m_pendingAt);
  const std::size_t overlap = std::min(size, m_pending.size() - at);
  if (overlap) std::memcpy(m_pending.data() + at, p, overlap);  // data() may be null when empty
  m_pending.insert(m_pending.end(), p + overlap, p + size);
  m_size = std::max(m_size, offset + size);
  if (m_pending.size() >= kPendingLimit) {
    // The last bytes stay gathered: a tag built bottom up adds a page and
    // then fills the one before it, which should not cost a write of its own.
    const std::size_t keep = std::min(kPendingKeep, m_pending.size());
    const std::size_t out = m_pending.size() - keep;
    if (Status s = rawWrite(m_pendingAt, m_pending.data(), out); !s) return s;
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(out));
    m_pendingAt += out;
  }
  return Status::ok();
}

Status FileStore::truncate(std::uint64_t size) {
  countWrite();
  if (Status s = flushPending(); !s) return s;
  m_windowLength = 0;
  std::error_code ec;
  std::filesystem::resize_file(m_path, size, ec);
  if (ec) return Status::error(ErrorCode::Io, fmt::format("Cannot resize index file {}: {}", m_path, ec.message()));
  m_size = size;
  return Status::ok();
}

Status FileStore::sync() {
  if (Status s = flushPending(); !s) return s;
#ifdef _WIN32
  if (::fsync(m_fd) != 0) return ioError(m_path, "write");  // FlushFileBuffers
#else
  if (::fsync(m_fd) != 0) return ioError(m_path, "write");
#endif
  return Status::ok();
}

Status FileStore::flush() {
  if (Status s = flushPending(); !s) return s;
  if (syncFile(m_fd) != 0) return ioError(m_path, "write");
  return Status::ok();
}

}  // namespace tabula::cdx
