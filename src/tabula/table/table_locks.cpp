// Table: the locks a program holds on a shared table file (FileLocks).
//
// In byte-range terms: a record's lock is a write lock of its byte
// kLockRecordBase + record number; each append write-locks the header's
// byte kLockHeader for its own time, and opening reads the header under a
// read lock of it. The program's hold on appends is a write lock of
// kLockAppendsHeld and a read lock of the header's byte: other users'
// appends are kept out, while they still open the table at once. The
// file's lock is a write lock of every record's byte and read locks of the
// header's and of kLockAppendsHeld, so that it stands in the way of other
// users' record locks, appends and holds on appends, and theirs in its way.
// The holder's own appends take the header's write lock over its read lock
// and go back to the read lock after. Locks of one descriptor merge rather
// than conflict, so releasing one of them gives back only the bytes no
// other lock held here still needs.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "tabula/table/table.h"

namespace tabula::table {

namespace {

constexpr std::uint64_t kFileFirst = kLockRecordBase;
constexpr std::uint64_t kFileLast = kLockHeader - 1;  // the last record's byte there can be

void unlockRange(DiskStorage& disk, std::uint64_t first, std::uint64_t last) {
  if (first <= last) disk.unlock(first, last - first + 1);
}

}  // namespace

void Table::forgetCurrentRecord() {
  m_record.clear();  // read again when next needed (blank again at the end)
  m_recordOf = 0;
}

DiskStorage* Table::sharedDisk() const {
  if (m_exclusive || m_cursor) return nullptr;
  return dynamic_cast<DiskStorage*>(m_storage.get());
}

namespace {
thread_local LockWaitScope* innermostWait = nullptr;
}  // namespace

LockWaitScope::LockWaitScope(LockWait wait) : m_wait(std::move(wait)), m_outer(innermostWait) {
  innermostWait = this;
}

LockWaitScope::~LockWaitScope() { innermostWait = m_outer; }

Result<bool> Table::waitForLock(DiskStorage& disk, std::uint64_t offset, std::uint64_t length) {
  if (innermostWait && innermostWait->m_wait)
    return innermostWait->m_wait([&]() { return disk.tryLock(offset, length, true); });
  return disk.lock(offset, length, true);
}

Status Table::lockHeaderForAppend() {
  DiskStorage* disk = sharedDisk();
  if (!disk) return Status::ok();
  auto had = waitForLock(*disk, kLockHeader, 1);
  if (!had) return had.status();
  if (!*had) return Status::error(ErrorCode::Io, "The table header is locked by another user.", kFileLockRefused);
  return Status::ok();
}

void Table::releaseHeaderAfterAppend() {
  DiskStorage* disk = sharedDisk();
  if (!disk) return;
  // Under the file's lock or the hold on appends the header stays
  // read-locked (a downgrade: no other user can be in the way).
  if (m_locks.file || m_locks.appends) (void)disk->tryLock(kLockHeader, 1, false);
  else disk->unlock(kLockHeader, 1);
}

Result<bool> Table::lockRecords(const std::vector<RecordNumber>& records) {
  if (!m_storage) return Status::error(ErrorCode::InvalidArgument, "The table is closed.");
  DiskStorage* disk = sharedDisk();
  const RecordNumber highest = records.empty() ? 0 : *std::max_element(records.begin(), records.end());
  if (disk && highest > m_count)
    if (auto s = refresh(); !s) return s;
  for (RecordNumber rec : records)
    if (rec < 1 || rec > m_count)
      return Status::error(ErrorCode::InvalidArgument, fmt::format("Record {} is out of range.", rec));
  if (!disk) {
    m_locks.records.insert(records.begin(), records.end());
    return true;
  }
  std::vector<RecordNumber> taken;
  for (RecordNumber rec : records) {
    if (isRecordLocked(rec) || std::find(taken.begin(), taken.end(), rec) != taken.end()) continue;
    if (!disk->tryLock(kLockRecordBase + rec, 1, true)) {
      for (RecordNumber t : taken) disk->unlock(kLockRecordBase + t, 1);
      return false;
    }
    taken.push_back(rec);
  }
  m_locks.records.insert(records.begin(), records.end());
  // Other users may have changed the rows before they were locked.
  m_storage->invalidate();
  forgetCurrentRecord();
  return true;
}

// The records' range of the file's lock given back, but for the records
// still locked.
static void releaseRecordRange(DiskStorage& disk, const std::set<RecordNumber>& held) {
  std::uint64_t from = kFileFirst;
  for (RecordNumber rec : held) {
    const std::uint64_t at = kLockRecordBase + rec;
    if (at > kFileLast) break;
    unlockRange(disk, from, at - 1);
    from = at + 1;
  }
  unlockRange(disk, from, kFileLast);
}

bool Table::lockFile() {
  DiskStorage* disk = sharedDisk();
  if (!m_storage) return false;
  if (!disk || m_locks.file) {
    m_locks.file = true;
    return true;
  }
  if (!disk->tryLock(kFileFirst, kFileLast - kFileFirst + 1, true)) return false;
  // The header read-locked: no other user appends, while others may still
  // open the table (they read the header under a read lock); and no other
  // user holds appends. The hold on appends here has both already.
  if (!m_locks.appends) {
    if (!disk->tryLock(kLockHeader, 1, false)) {
      releaseRecordRange(*disk, m_locks.records);
      return false;
    }
    if (!disk->tryLock(kLockAppendsHeld, 1, false)) {
      disk->unlock(kLockHeader, 1);
      releaseRecordRange(*disk, m_locks.records);
      return false;
    }
  }
  m_locks.file = true;
  (void)refresh();  // the count and the rows as others left them
  forgetCurrentRecord();
  return true;
}

bool Table::lockAppends() {
  DiskStorage* disk = sharedDisk();
  if (!m_storage) return false;
  if (!disk || m_locks.appends) {
    m_locks.appends = true;
    return true;
  }
  // Another user's hold on appends or file lock, then an append under way.
  if (!disk->tryLock(kLockAppendsHeld, 1, true)) return false;
  if (!disk->tryLock(kLockHeader, 1, false)) {
    disk->unlock(kLockAppendsHeld, 1);
    return false;
  }
  m_locks.appends = true;
  return true;
}

void Table::unlockRecord(RecordNumber rec) {
  if (m_locks.records.erase(rec) == 0) return;
  // Under the file's lock the byte stays locked with the rest.
  if (DiskStorage* disk = sharedDisk(); disk && !m_locks.file) disk->unlock(kLockRecordBase + rec, 1);
}

void Table::unlockFile() {
  if (!m_locks.file) return;
  m_locks.file = false;
  DiskStorage* disk = sharedDisk();
  if (!disk) return;
  releaseRecordRange(*disk, m_locks.records);
  if (m_locks.appends) return;  // the hold on appends keeps its bytes
  disk->unlock(kLockHeader, 1);
  disk->unlock(kLockAppendsHeld, 1);
}

void Table::unlockAppends() {
  if (!m_locks.appends) return;
  m_locks.appends = false;
  DiskStorage* disk = sharedDisk();
  if (!disk) return;
  // Under the file's lock both bytes go back to its read locks.
  if (m_locks.file) {
    (void)disk->tryLock(kLockAppendsHeld, 1, false);
    return;
  }
  disk->unlock(kLockHeader, 1);
  disk->unlock(kLockAppendsHeld, 1);
}

void Table::unlockAll() {
  DiskStorage* disk = sharedDisk();
  if (disk && (m_locks.file || !m_locks.records.empty() || m_locks.appends)) {
    unlockRange(*disk, kFileFirst, kLockHeader);
    disk->unlock(kLockAppendsHeld, 1);
  }
  m_locks = FileLocks{};
}

}  // namespace tabula::table
