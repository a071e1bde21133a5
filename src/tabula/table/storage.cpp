#include "tabula/table/storage.h"

#ifdef _WIN32
#include "tabula/os/win32/posix_io.h"
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tabula::table {

namespace {
// Also the longest piece view() can serve where no mapping reaches.
constexpr std::size_t kWindow = 256 * 1024;
constexpr std::size_t kPage = 4096;
// Files from this size on are mapped; below it one window holds them.
constexpr std::uint64_t kMapFrom = 64 * 1024;
// A mapping is renewed once the file has grown past it by this much or by
// an eighth of it, whichever is more; the window serves the tail meanwhile,
// so a table that grows a record at a time is not remapped per record.
constexpr std::uint64_t kRemapStep = 1 << 20;
// A mapping needs address space for the whole file, which a 32-bit process may not have to spare.
constexpr bool kCanMap = sizeof(void*) >= 8;

Status ioError(const std::string& what, const std::string& path) {
  int e = errno;
  return Status::error(ErrorCode::Io, fmt::format("{} \"{}\": {}", what, path, std::strerror(e)), e);
}

#ifdef _WIN32
int openFile(const std::string& path, int flags, int mode = 0666) { return tabula::os::openShared(path.c_str(), flags, mode); }
#else
int openFile(const std::string& path, int flags, int mode = 0666) { return ::open(path.c_str(), flags, mode); }
#endif

// A write that found no room: the disk is full, or the file may grow no
// further (a size limit).
Status writeError(const std::string& path) {
  const int e = errno;
#ifdef EDQUOT
  if (e == EDQUOT) return Status::error(ErrorCode::Io, "Not enough disk space.", e);
#endif
  if (e == ENOSPC || e == EFBIG) return Status::error(ErrorCode::Io, "Not enough disk space.", e);
  return ioError("Cannot write", path);
}

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif
}  // namespace

namespace detail {
WriteHook* g_writeHook = nullptr;
}

void TEST_setWriteHook(WriteHook hook) {
  static WriteHook held;
  held = std::move(hook);
  detail::g_writeHook = held ? &held : nullptr;
}

std::uint64_t Storage::nextViewEpoch() {
  // Cursors are filled on a statement's worker thread.
  static std::atomic<std::uint64_t> counter{0};
  // Relaxed order is enough: only the uniqueness of the number matters. The first one handed out
  // is 1.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

DiskStorage::DiskStorage(std::string path, int fd, bool writable)
    : m_path(std::move(path)), m_fd(fd), m_writable(writable) {
  // The size is kept from here on; growth by another process shows only after the next
  // refreshSize() or invalidate().
  refreshSize();
}

DiskStorage::~DiskStorage() {
  unmap();
#ifdef _WIN32
  if (m_fd >= 0) tabula::os::forgetLocks(m_fd);
#endif
  if (m_fd >= 0) ::close(m_fd);
}

void DiskStorage::unmap() {
  if (!m_map) return;
  ::munmap(const_cast<char*>(m_map), static_cast<std::size_t>(m_mapLength));
  // Pointer and length are cleared together, since view() goes by the length alone.
  m_map = nullptr;
  m_mapLength = 0;
  newViewEpoch();
}

void DiskStorage::mapIfWorth() {
  if (!kCanMap || m_mapFailed || m_size < kMapFrom || m_size <= m_mapLength) return;
  // A 4 MB mapping is renewed after 1 MB of growth, a 16 MB one after 2 MB. A first mapping skips
  // this test.
  if (m_map && m_size - m_mapLength < std::max(kRemapStep, m_mapLength / 8)) return;
  unmap();
  // MAP_SHARED makes bytes written with pwrite() show through the mapping, so write() has only the
  // window to keep in step.
  void* p = ::mmap(nullptr, static_cast<std::size_t>(m_size), PROT_READ, MAP_SHARED, m_fd, 0);
  if (p == MAP_FAILED) {
    // Remembered so that later views do not repeat a failing call.
    m_mapFailed = true;  // the window serves every read then
    return;
  }
  m_map = static_cast<const char*>(p);
  m_mapLength = m_size;
  newViewEpoch();
}

Result<std::unique_ptr<DiskStorage>> DiskStorage::open(const std::string& path, bool writable) {
  int fd = openFile(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return Status::error(ErrorCode::NotFound, fmt::format("File \"{}\" does not exist.", path));
    if (errno == EACCES || errno == EROFS)
      return Status::error(ErrorCode::ReadOnly,
                           fmt::format("Access to \"{}\" is denied.", path), errno);
    return ioError("Cannot open", path);
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::error(ErrorCode::InvalidArgument, fmt::format("\"{}\" is a directory.", path));
  }
  return std::unique_ptr<DiskStorage>(new DiskStorage(path, fd, writable));
}

Result<std::unique_ptr<DiskStorage>> DiskStorage::create(const std::string& path, bool replace) {
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  int fd = openFile(path, flags, 0666);
  if (fd < 0) {
    if (errno == EEXIST)
      return Status::error(ErrorCode::Exists, fmt::format("File \"{}\" already exists.", path));
    return ioError("Cannot create", path);
  }
  return std::unique_ptr<DiskStorage>(new DiskStorage(path, fd, true));
}

void DiskStorage::refreshSize() {
  struct stat st {};
  // If fstat() fails, the last known size stays in use.
  if (::fstat(m_fd, &st) == 0) m_size = static_cast<std::uint64_t>(st.st_size);
  // The mapped bytes are the file's own; only a file that got shorter (in
  // another process) makes the mapping reach past its end.
  if (m_size < m_mapLength) unmap();
}

void DiskStorage::invalidate() {
  // Empties the window so that the next view through it reads the file again. The mapping can
  // stay, as it shows the file's present bytes.
  m_windowLength = 0;
  newViewEpoch();
  refreshSize();
}

Status DiskStorage::read(std::uint64_t offset, std::size_t size, char* out) {
  // Going through view() also fills the window, so a run of small reads costs few system calls.
  // Pieces too long for it, or past the known size, are read straight from the file below.
  if (const char* p = view(offset, size)) {
    std::memcpy(out, p, size);
    return Status::ok();
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(m_fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ioError("Cannot read", m_path);
    }
    // Zero bytes means the end of the file, so going round again would never finish.
    if (n == 0)
      return Status::error(ErrorCode::Corrupt,
                           fmt::format("\"{}\" ends before offset {}.", m_path, offset + size));
    done += static_cast<std::size_t>(n);
  }
  return Status::ok();
}

// The pointer holds only until the window is refilled or the mapping dropped, which a later view()
// may do. Null does not always mean an error: read() may still get the bytes.
const char* DiskStorage::view(std::uint64_t offset, std::size_t size) {
  if (offset + size > m_size) return nullptr;
  if (offset + size > m_mapLength) mapIfWorth();
  if (offset + size <= m_mapLength) return m_map + offset;
  const std::uint64_t wEnd = m_windowStart + m_windowLength;
  if (offset >= m_windowStart && offset + size <= wEnd)
    return m_window.data() + (offset - m_windowStart);
  if (size > kWindow) return nullptr;
  newViewEpoch();
  m_window.resize(kWindow);
  // A read that carries on from the window (or the first one) reads ahead a
  // whole window; one elsewhere reads only the pages under it, so random
  // record reads stay cheap.
  std::uint64_t start = offset;
  std::size_t want = 0;
  // A start up to one page past the window's end still counts as carrying on, so small gaps do not
  // stop the read-ahead.
  if (m_windowLength == 0 || (offset >= m_windowStart && offset <= wEnd + kPage)) {
    want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, m_size - offset));
  } else {
    // Rounded out to whole pages: 200 bytes at 10000 read the page from 8192 to 12288.
    start = offset / kPage * kPage;
    std::uint64_t end = std::min<std::uint64_t>((offset + size + kPage - 1) / kPage * kPage, m_size);
    // Rounding can push a piece of nearly window size over the limit; starting at the offset
    // itself makes it fit again.
    if (end - start > kWindow) start = offset;
    want = static_cast<std::size_t>(std::min<std::uint64_t>(end - start, kWindow));
  }
  std::size_t done = 0;
  while (done < want) {
    ssize_t n = ::pread(m_fd, m_window.data() + done, want - done,
                        static_cast<off_t>(start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  m_windowStart = start;
  m_windowLength = done;
  // A short fill is thrown away whole, so no later view uses it; read() then makes its own attempt
  // and reports the error.
  if (start + done < offset + size) {
    m_windowLength = 0;
    return nullptr;
  }
  return m_window.data() + (offset - start);
}

Status DiskStorage::write(std::uint64_t offset, const char* data, std::size_t size) {
  if (!m_writable)
    return Status::error(ErrorCode::ReadOnly, fmt::format("\"{}\" is open for reading only.", m_path));
  if (auto s = checkWriteHook(m_path, offset, data, size); !s) return s;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Status s = writeError(m_path);
      // Bytes written before the failure may have made the file longer.
      if (done > 0) refreshSize();
      return s;
    }
    done += static_cast<std::size_t>(n);
  }
  // Keep the window coherent with what was written.
  std::uint64_t wEnd = m_windowStart + m_windowLength;
  std::uint64_t end = offset + size;
  if (m_windowLength && offset < wEnd && end > m_windowStart) {
    std::uint64_t from = std::max(offset, m_windowStart);
    std::uint64_t to = std::min(end, wEnd);
    std::memcpy(m_window.data() + (from - m_windowStart), data + (from - offset), to - from);
  }
  if (end > m_size) m_size = end;
  return Status::ok();
}

Status DiskStorage::truncate(std::uint64_t size) {
  if (!m_writable)
    return Status::error(ErrorCode::ReadOnly, fmt::format("\"{}\" is open for reading only.", m_path));
#ifdef _WIN32
  unmap();  // a mapped file cannot be cut there
#endif
  if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) return ioError("Cannot truncate", m_path);
  m_size = size;
  m_windowLength = 0;
  newViewEpoch();
  if (size < m_mapLength) unmap();
  return Status::ok();
}

// Written data may sit in the system's cache until fsync(). A read-only storage has nothing to
// flush and reports OK.
Status DiskStorage::sync() {
  if (m_writable && ::fsync(m_fd) != 0) return ioError("Cannot flush", m_path);
  return Status::ok();
}

bool DiskStorage::tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  // The braces zero every field, which matters for l_pid: open file description locks require it
  // to be 0.
  struct flock fl {};
  fl.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  // A read lock needs a descriptor open for reading, a write lock one open
  // for writing; a read-only descriptor asks only for read locks.
  if (exclusive && !m_writable) fl.l_type = F_RDLCK;
  // Makes one attempt without waiting; false covers every failure, not just a lock held by someone
  // else.
  return ::fcntl(m_fd, kSetLock, &fl) == 0;
}

// Pauses 10 ms after each failed try, so 50 tries give up after about half a second. With no tries
// it returns false without asking.
bool DiskStorage::lock(std::uint64_t offset, std::uint64_t length, bool exclusive, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (tryLock(offset, length, exclusive)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void DiskStorage::unlock(std::uint64_t offset, std::uint64_t length) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  ::fcntl(m_fd, kSetLock, &fl);
}

std::pair<std::uint64_t, std::uint64_t> DiskStorage::identity() const {
#ifdef _WIN32
  return tabula::os::fileIdentity(m_fd);
#else
  struct stat st {};
  ::fstat(m_fd, &st);
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
#endif
}

Status MemoryStorage::read(std::uint64_t offset, std::size_t size, char* out) {
  if (offset + size > m_size)
    return Status::error(ErrorCode::Corrupt, "Read past the end of a memory table.");
  while (size > 0) {
    std::size_t chunk = static_cast<std::size_t>(offset / kChunk);
    std::size_t at = static_cast<std::size_t>(offset % kChunk);
    // A range may cross chunks, so each round copies at most to the end of the present chunk.
    std::size_t n = std::min(size, kChunk - at);
    std::memcpy(out, m_chunks[chunk].get() + at, n);
    out += n;
    offset += n;
    size -= n;
  }
  return Status::ok();
}

const char* MemoryStorage::view(std::uint64_t offset, std::size_t size) {
  if (offset + size > m_size) return nullptr;
  std::size_t at = static_cast<std::size_t>(offset % kChunk);
  // Chunks are separate allocations, so no single pointer can cover a range that crosses from one
  // to the next; read() can copy it.
  if (at + size > kChunk) return nullptr;
  return m_chunks[static_cast<std::size_t>(offset / kChunk)].get() + at;
}

Status MemoryStorage::write(std::uint64_t offset, const char* data, std::size_t size) {
  std::uint64_t end = offset + size;
  // The vector holds only pointers, so existing chunks stay where they are as it grows, and
  // earlier views need no new epoch.
  while (m_chunks.size() * kChunk < end) {
    m_chunks.push_back(std::make_unique<char[]>(kChunk));
    std::memset(m_chunks.back().get(), 0, kChunk);
  }
  while (size > 0) {
    std::size_t chunk = static_cast<std::size_t>(offset / kChunk);
    std::size_t at = static_cast<std::size_t>(offset % kChunk);
    std::size_t n = std::min(size, kChunk - at);
    std::memcpy(m_chunks[chunk].get() + at, data, n);
    data += n;
    offset += n;
    size -= n;
  }
  if (end > m_size) m_size = end;
  return Status::ok();
}

Status MemoryStorage::truncate(std::uint64_t size) {
  m_size = size;
  newViewEpoch();
  // Rounded up, so a partly used last chunk is kept.
  std::size_t keep = static_cast<std::size_t>((size + kChunk - 1) / kChunk);
  if (m_chunks.size() > keep) m_chunks.resize(keep);
  return Status::ok();
}

Status renameFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // There a rename does not replace a file of the new name by itself.
  if (tabula::os::renameReplacing(from.c_str(), to.c_str()) != 0) return ioError("Cannot rename", from);
#else
  if (std::rename(from.c_str(), to.c_str()) != 0) return ioError("Cannot rename", from);
#endif
  return Status::ok();
}

Status removeFile(const std::string& path) {
  // A file that is already gone counts as removed.
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) return ioError("Cannot remove", path);
  return Status::ok();
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  // The error_code form does not throw; a failed lookup gives false, and so does a directory.
  return std::filesystem::is_regular_file(path, ec);
}

Status syncDirectoryOf(const std::string& path) {
#ifdef _WIN32
  // Renames there are written through (renameReplacing); a directory has no
  // descriptor to flush.
  (void)path;
#else
  auto dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#endif
  return Status::ok();
}

// ---- AppendBufferedStorage

AppendBufferedStorage::AppendBufferedStorage(std::unique_ptr<DiskStorage> disk) : m_disk(std::move(disk)) {
  m_pendingAt = m_disk->size();
  m_diskEpoch = m_disk->viewEpoch();
}

AppendBufferedStorage::~AppendBufferedStorage() { (void)flush(); }

void AppendBufferedStorage::followEpoch() {
  if (m_disk->viewEpoch() == m_diskEpoch) return;
  m_diskEpoch = m_disk->viewEpoch();
  newViewEpoch();
}

Status AppendBufferedStorage::flush() {
  if (m_pending.empty()) return Status::ok();
  Status s = m_disk->write(m_pendingAt, m_pending.data(), m_pending.size());
  followEpoch();
  if (!s) return s;
  m_pendingAt += m_pending.size();
  m_pending.clear();
  return Status::ok();
}

Status AppendBufferedStorage::read(std::uint64_t offset, std::size_t size, char* out) {
  if (offset + size > m_pendingAt)
    if (Status s = flush(); !s) return s;
  Status s = m_disk->read(offset, size, out);
  followEpoch();
  return s;
}

const char* AppendBufferedStorage::view(std::uint64_t offset, std::size_t size) {
  if (offset + size > m_pendingAt && !flush()) return nullptr;
  const char* p = m_disk->view(offset, size);
  followEpoch();
  return p;
}

Status AppendBufferedStorage::write(std::uint64_t offset, const char* data, std::size_t size) {
  if (offset == this->size() && size < kBuffer) {
    if (m_pending.size() + size > kBuffer)
      if (Status s = flush(); !s) return s;
    if (m_pending.capacity() < kBuffer) m_pending.reserve(kBuffer);
    m_pending.append(data, size);
    return Status::ok();
  }
  if (offset + size > m_pendingAt)
    if (Status s = flush(); !s) return s;
  Status s = m_disk->write(offset, data, size);
  followEpoch();
  if (s) m_pendingAt = m_disk->size();
  return s;
}

Status AppendBufferedStorage::truncate(std::uint64_t size) {
  if (Status s = flush(); !s) return s;
  Status s = m_disk->truncate(size);
  followEpoch();
  m_pendingAt = m_disk->size();
  return s;
}

Status AppendBufferedStorage::sync() {
  if (Status s = flush(); !s) return s;
  return m_disk->sync();
}

void AppendBufferedStorage::invalidate() {
  (void)flush();
  m_disk->invalidate();
  followEpoch();
}

}  // namespace tabula::table
