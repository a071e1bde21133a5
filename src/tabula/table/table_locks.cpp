// Table: the locks a program holds on a shared table file (FileLocks).
//
// In byte-range terms: a record's lock is a write lock of its byte
// kLockRecordBase + record number; the file's lock a write lock of every
// record's byte and the header's (kLockRecordBase to kLockHeader), so that
// it stands in the way of other users' record locks and appends, and theirs
// in its way; the appends' lock a write lock of the header's byte. Locks of
// one descriptor merge rather than conflict, so releasing one of them gives
// back only the bytes no other lock held here still needs.

#include <algorithm>

#include <fmt/format.h>

#include "tabula/table/table.h"

namespace tabula::table {

namespace {

constexpr std::uint64_t kFileFirst = kLockRecordBase;
constexpr std::uint64_t kFileLast = kLockHeader;  // the file's lock ends with the header's byte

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

bool Table::lockFile() {
  DiskStorage* disk = sharedDisk();
  if (!m_storage) return false;
  if (!disk || m_locks.file) {
    m_locks.file = true;
    return true;
  }
  if (!disk->tryLock(kFileFirst, kFileLast - kFileFirst + 1, true)) return false;
  m_locks.file = true;
  (void)refresh();  // the count and the rows as others left them
  forgetCurrentRecord();
  return true;
}

bool Table::lockAppends() {
  DiskStorage* disk = sharedDisk();
  if (!m_storage) return false;
  if (!disk || m_locks.file || m_locks.appends) {
    m_locks.appends = true;
    return true;
  }
  if (!disk->tryLock(kLockHeader, 1, true)) return false;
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
  // Every byte of the range but those of the records still locked (and the
  // header's while the appends' lock is held).
  std::uint64_t from = kFileFirst;
  for (RecordNumber rec : m_locks.records) {
    const std::uint64_t at = kLockRecordBase + rec;
    if (at > kFileLast) break;
    unlockRange(*disk, from, at - 1);
    from = at + 1;
  }
  unlockRange(*disk, from, m_locks.appends ? kFileLast - 1 : kFileLast);
}

void Table::unlockAppends() {
  if (!m_locks.appends) return;
  m_locks.appends = false;
  if (DiskStorage* disk = sharedDisk(); disk && !m_locks.file) disk->unlock(kLockHeader, 1);
}

void Table::unlockAll() {
  DiskStorage* disk = sharedDisk();
  if (disk && (m_locks.file || !m_locks.records.empty() || m_locks.appends))
    unlockRange(*disk, kFileFirst, kFileLast);
  m_locks = FileLocks{};
}

}  // namespace tabula::table
