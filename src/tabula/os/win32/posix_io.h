#pragma once
// The few POSIX file calls the table engine makes, in their Windows forms
// (posix_io.cpp): positioned reads and writes, flushes with FlushFileBuffers,
// read-only mappings with CreateFileMapping, and byte-range locks with
// LockFileEx. Included in place of <fcntl.h>, <sys/mman.h> and <unistd.h>
// on Windows only; descriptors are the C runtime's (_open), opened in binary
// mode (the programs link binmode.o).
//
// Locks keep the POSIX rules the engine relies on, although Windows locks
// are per handle and do not stack the same way: locking a range again with
// the same kind succeeds at once, a shared lock held is changed into an
// exclusive one and back, and unlocking a range that is not locked does
// nothing. The locked bytes lie past the data (see table/storage.h), so
// Windows' rule that a locked range cannot be read by other handles never
// stops a read.
#ifndef _WIN32
#error "posix_io.h is for Windows only"
#endif

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif

#define PROT_READ 1
#define MAP_SHARED 1
#define MAP_FAILED (reinterpret_cast<void*>(-1))

#define F_RDLCK 0
#define F_WRLCK 1
#define F_UNLCK 2
#define F_SETLK 6

struct flock {
  short l_type;
  short l_whence;
  off_t l_start;
  off_t l_len;
};

ssize_t pread(int fd, void* buf, std::size_t count, off_t offset);
ssize_t pwrite(int fd, const void* buf, std::size_t count, off_t offset);
int fsync(int fd);
void* mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset);
int munmap(void* addr, std::size_t length);
// F_SETLK only: l_whence SEEK_SET, l_len > 0.
int fcntl(int fd, int cmd, struct flock* lock);

namespace tabula::os {
// open() with a UTF-8 name and Windows' open-file rules relaxed as far as
// they go: the file can be read, written, renamed and deleted by others
// while it is open (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE),
// as on POSIX systems. O_RDONLY/O_RDWR/O_WRONLY, O_CREAT, O_EXCL, O_TRUNC
// and O_CLOEXEC; the descriptor is the C runtime's, in binary mode.
int openShared(const char* path, int flags, int mode = 0666);
// The file's identity (volume serial number, file index), which st_dev and
// st_ino do not give on Windows.
std::pair<std::uint64_t, std::uint64_t> fileIdentity(int fd);
// Forgets the locks held through `fd`, which is about to be closed (closing
// its handle lets them go).
void forgetLocks(int fd);
// Renames `from` to `to`, replacing `to` (MoveFileEx, written through);
// UTF-8 names. -1 with errno set on failure.
int renameReplacing(const char* from, const char* to);
}  // namespace tabula::os
