// Windows forms of the POSIX file calls (see posix_io.h).
#ifdef _WIN32

#include "tabula/os/win32/posix_io.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

ssize_t fail() {
  errno = errnoOf(GetLastError());
  return -1;
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

std::wstring wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring w(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
  w.resize(w.size() - 1);
  return w;
}

// The locks this process holds, per handle and range: what POSIX remembers
// for us and Windows does not.
enum class Held { Shared, Exclusive };
using LockKey = std::tuple<HANDLE, std::uint64_t, std::uint64_t>;
std::mutex g_locksMutex;
std::map<LockKey, Held>& heldLocks() {
  static std::map<LockKey, Held> locks;
  return locks;
}

bool lockRange(HANDLE h, std::uint64_t offset, std::uint64_t length, bool exclusive) {
  OVERLAPPED o = at(offset);
  return LockFileEx(h, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32), &o) != 0;
}

void unlockRange(HANDLE h, std::uint64_t offset, std::uint64_t length) {
  OVERLAPPED o = at(offset);
  UnlockFileEx(h, 0, static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32), &o);
}

}  // namespace

ssize_t pread(int fd, void* buf, std::size_t count, off_t offset) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return errno = EBADF, -1;
  OVERLAPPED o = at(static_cast<std::uint64_t>(offset));
  DWORD got = 0;
  const DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  if (!ReadFile(h, buf, want, &got, &o)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return fail();
  }
  return static_cast<ssize_t>(got);
}

ssize_t pwrite(int fd, const void* buf, std::size_t count, off_t offset) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return errno = EBADF, -1;
  OVERLAPPED o = at(static_cast<std::uint64_t>(offset));
  DWORD put = 0;
  const DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  if (!WriteFile(h, buf, want, &put, &o)) return fail();
  return static_cast<ssize_t>(put);
}

int fsync(int fd) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return errno = EBADF, -1;
  // A handle open for reading only has nothing to flush.
  if (!FlushFileBuffers(h) && GetLastError() != ERROR_ACCESS_DENIED) return static_cast<int>(fail());
  return 0;
}

void* mmap(void*, std::size_t length, int, int, int fd, off_t offset) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE || length == 0) return errno = EBADF, MAP_FAILED;
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
  HANDLE mapping = CreateFileMappingW(h, nullptr, PAGE_READONLY, static_cast<DWORD>(end >> 32),
                                      static_cast<DWORD>(end & 0xFFFFFFFFu), nullptr);
  if (!mapping) return fail(), MAP_FAILED;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32),
                             static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu), length);
  const DWORD error = GetLastError();
  CloseHandle(mapping);  // the view keeps the mapping
  if (!view) {
    errno = errnoOf(error);
    return MAP_FAILED;
  }
  return view;
}

int munmap(void* addr, std::size_t) { return UnmapViewOfFile(addr) ? 0 : static_cast<int>(fail()); }

int fcntl(int fd, int cmd, struct flock* lock) {
  if (cmd != F_SETLK || !lock || lock->l_whence != SEEK_SET || lock->l_len <= 0) return errno = EINVAL, -1;
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return errno = EBADF, -1;
  const auto offset = static_cast<std::uint64_t>(lock->l_start), length = static_cast<std::uint64_t>(lock->l_len);
  std::lock_guard<std::mutex> guard(g_locksMutex);
  auto& locks = heldLocks();
  const LockKey key{h, offset, length};
  const auto it = locks.find(key);
  if (lock->l_type == F_UNLCK) {
    if (it != locks.end()) {
      unlockRange(h, offset, length);
      locks.erase(it);
    }
    return 0;
  }
  const bool exclusive = lock->l_type == F_WRLCK;
  if (it != locks.end()) {
    if ((it->second == Held::Exclusive) == exclusive) return 0;
    if (exclusive) {
      // Shared to exclusive: let go, then take it whole; on failure the
      // shared lock is taken back, as a refused POSIX change keeps it.
      unlockRange(h, offset, length);
      if (!lockRange(h, offset, length, true)) {
        const DWORD error = GetLastError();
        if (!lockRange(h, offset, length, false)) locks.erase(it);
        errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EAGAIN : errnoOf(error);
        return -1;
      }
      it->second = Held::Exclusive;
      return 0;
    }
    // Exclusive to shared: a shared lock may overlap an exclusive one of the
    // same handle; then the exclusive one goes (Windows unlocks it first).
    if (!lockRange(h, offset, length, false)) return static_cast<int>(fail());
    unlockRange(h, offset, length);
    it->second = Held::Shared;
    return 0;
  }
  if (!lockRange(h, offset, length, exclusive)) {
    const DWORD error = GetLastError();
    errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EAGAIN : errnoOf(error);
    return -1;
  }
  locks.emplace(key, exclusive ? Held::Exclusive : Held::Shared);
  return 0;
}

namespace tabula::os {

int openShared(const char* path, int flags, int mode) {
  const int access = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
  const DWORD desired = access == _O_RDWR ? GENERIC_READ | GENERIC_WRITE : access == _O_WRONLY ? GENERIC_WRITE : GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (flags & _O_CREAT) {
    disposition = (flags & _O_EXCL) ? CREATE_NEW : (flags & _O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else if (flags & _O_TRUNC) {
    disposition = TRUNCATE_EXISTING;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, (flags & _O_NOINHERIT) ? FALSE : TRUE};
  const DWORD attributes = (flags & _O_CREAT) && !(mode & _S_IWRITE) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE h = CreateFileW(wide(path).c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                         disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory opens only with backup semantics; say what POSIX says.
    const DWORD attrs = GetFileAttributesW(wide(path).c_str());
    errno = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : errnoOf(error);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (flags & (_O_RDONLY | _O_WRONLY | _O_RDWR)) | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

std::pair<std::uint64_t, std::uint64_t> fileIdentity(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handleOf(fd), &info)) return {0, static_cast<std::uint64_t>(fd)};
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

void forgetLocks(int fd) {
  HANDLE h = handleOf(fd);
  std::lock_guard<std::mutex> guard(g_locksMutex);
  auto& locks = heldLocks();
  for (auto it = locks.begin(); it != locks.end();) it = std::get<0>(it->first) == h ? locks.erase(it) : std::next(it);
}

int renameReplacing(const char* from, const char* to) {
  const std::wstring source = wide(from), target = wide(to);
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION) return static_cast<int>(fail());
  // The target is open (our files are opened with FILE_SHARE_DELETE): it
  // cannot be replaced, but it can be renamed aside and deleted; it goes
  // when its last handle is closed, and its readers keep reading it.
  static std::atomic<unsigned> counter{0};
  const std::wstring aside = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(counter.fetch_add(1)) + L".old";
  if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return static_cast<int>(fail());
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);  // put it back
    errno = errnoOf(error);
    return -1;
  }
  DeleteFileW(aside.c_str());
  return 0;
}

}  // namespace tabula::os

#endif  // _WIN32
