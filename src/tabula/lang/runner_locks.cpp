// Runner: the locks of shared tables. RLOCK()/LOCK() and FLOCK() take locks
// the program holds until UNLOCK (or until the table closes; record 0 is
// the header, which appends lock); REPLACE, DELETE, RECALL, APPEND BLANK,
// GATHER, INSERT INTO, APPEND FROM and UPDATE ON take what they need for
// themselves and release it when they end; the SQL statements' rows are
// locked by the table engine as they are changed, under a wait of the
// runner's (runner_select.cpp). Every lock that another user's stands in
// the way of is tried again as SET REPROCESS says: n attempts, n seconds,
// or until it is had (AUTOMATIC, -1, and 0 while no ON ERROR is in effect;
// with ON ERROR, 0 is a single attempt). A stop of the run ends the
// waiting.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tabula/core/environment.h"
#include "tabula/expr/errors.h"
#include "tabula/lang/errors.h"
#include "tabula/lang/host_functions.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/runner_parts.h"
#include "tabula/lang/source.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace tabula::lang {

namespace {

// The pause between two attempts at a lock.
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// Whether `t` is a table whose locks stand in other users' way.
bool sharedFile(const table::Table& t) { return !t.exclusive() && !t.isCursor(); }

// "1,5,9": the record numbers of a list (blanks allowed); nullopt when the
// text is no such list.
std::optional<std::vector<table::RecordNumber>> recordList(std::string_view text) {
  std::vector<table::RecordNumber> out;
  std::string_view rest = text;
  while (true) {
    auto comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    if (item.empty() || item.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > UINT32_MAX) return std::nullopt;
    out.push_back(static_cast<table::RecordNumber>(n));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return out;
}

// A record number given as a number: whole, 0 to the largest there can be.
bool recordNumber(double d, std::int64_t& out) {
  if (!std::isfinite(d) || d < 0 || d > static_cast<double>(UINT32_MAX)) return false;
  out = static_cast<std::int64_t>(std::trunc(d));
  return true;
}

}  // namespace

Result<bool> Runner::retryLock(const std::function<Result<bool>()>& attempt) {
  auto first = attempt();
  if (!first || *first) return first;
  const Environment& env = Environment::current();
  const int n = env.reprocess;
  const bool onError = m_onError && !m_inHandler;
  const bool untilHad = n < 0 || (n == 0 && !onError);
  if (n == 0 && !untilHad) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(n, 0));
  for (int attempts = 1;; ++attempts) {
    if (!untilHad) {
      if (env.reprocessSeconds ? std::chrono::steady_clock::now() >= deadline : attempts >= n) return false;
    }
    if (pollNow()) return Status::error(ErrorCode::Cancelled, "Program interrupted.");
    std::this_thread::sleep_for(kRetryPause);
    auto r = attempt();
    if (!r || *r) return r;
  }
}

Status Runner::lockRecordForChange(table::Table& t, table::RecordNumber rec, AutoLocks& locks) {
  if (!sharedFile(t) || rec < 1 || rec > t.recordCount() || t.isRecordLocked(rec)) return Status::ok();
  auto had = retryLock([&]() { return t.lockRecords({rec}); });
  if (!had) return had.status();
  if (!*had) return recordInUseByAnother();
  locks.add(&t, AutoLocks::Kind::Record, rec);
  return Status::ok();
}

Status Runner::lockForChange(table::Table& t, const table::Scope& scope, AutoLocks& locks) {
  if (!sharedFile(t) || t.isFileLocked()) return Status::ok();
  using K = table::Scope::Kind;
  // One record: its own lock; more: the file's, as xBase takes them.
  if (scope.kind == K::Next && scope.count == 1) return t.eof() ? Status::ok() : lockRecordForChange(t, t.recno(), locks);
  if (scope.kind == K::Record) return lockRecordForChange(t, static_cast<table::RecordNumber>(scope.count), locks);
  if (scope.kind == K::Next && scope.count == 0) return Status::ok();
  return lockFileForChange(t, locks);
}

Status Runner::lockFileForChange(table::Table& t, AutoLocks& locks) {
  if (!sharedFile(t) || t.isFileLocked()) return Status::ok();
  auto had = retryLock([&]() -> Result<bool> { return t.lockFile(); });
  if (!had) return had.status();
  if (!*had) return fileInUseByAnother();
  locks.add(&t, AutoLocks::Kind::File);
  return Status::ok();
}

Status Runner::lockForAppend(table::Table& t, AutoLocks& locks) {
  if (!sharedFile(t) || t.isFileLocked() || t.heldLocks().appends) return Status::ok();
  auto had = retryLock([&]() -> Result<bool> { return t.lockAppends(); });
  if (!had) return had.status();
  if (!*had) return fileInUseByAnother();
  locks.add(&t, AutoLocks::Kind::Appends);
  return Status::ok();
}

Result<Value> Runner::lockFunction(int id, std::vector<Value>& args) {
  auto atMost = [&](std::size_t n) -> Status { return args.size() > n ? expr::tooManyArguments() : Status::ok(); };
  switch (id) {
    case kHfRlock:
    case kHfLock: {
      // RLOCK([area | alias]), RLOCK(cRecords [, area | alias]): the current
      // record, or the records of a list "1,5,9"; record 0 is the table's
      // header (no other user appends meanwhile).
      if (auto s = atMost(2); !s) return s;
      std::optional<std::vector<table::RecordNumber>> list;
      std::size_t areaAt = 0;
      if (!args.empty() && args[0].type() == ValueType::Character) {
        list = recordList(args[0].text());
        // One text that is no list names the work area.
        if (list || args.size() > 1) areaAt = 1;
        if (!list && args.size() > 1) return expr::invalidArgument();
      }
      auto area = areaArgument(args, areaAt);
      if (!area) return area.status();
      table::Table* t = m_areas.table(*area);
      std::vector<table::RecordNumber> records;
      if (list) {
        records = *list;
        // Several records at once need SET MULTILOCKS ON.
        if (records.size() > 1 && !Environment::current().multiLocks) return expr::invalidArgument();
      } else if (!t->eof()) {
        records.push_back(t->recno());
      }
      const bool header = std::find(records.begin(), records.end(), 0) != records.end();
      records.erase(std::remove(records.begin(), records.end(), 0), records.end());
      if (!Environment::current().multiLocks) {
        // One record lock at a time: the others of this table go first.
        const auto held = t->heldLocks().records;
        for (table::RecordNumber rec : held)
          if (std::find(records.begin(), records.end(), rec) == records.end()) t->unlockRecord(rec);
        if (!header) t->unlockAppends();
      }
      // At the end of the table: nothing to lock.
      if (records.empty() && !header) return Value::logical(true);
      auto had = retryLock([&]() -> Result<bool> {
        const bool heldHeader = t->heldLocks().appends || t->isFileLocked();
        if (header && !heldHeader && !t->lockAppends()) return false;
        if (records.empty()) return true;
        auto r = t->lockRecords(records);
        // All of them or none: the header goes again with the records.
        if ((!r || !*r) && header && !heldHeader) t->unlockAppends();
        if (!r && r.status().code() == ErrorCode::InvalidArgument) return recordOutOfRange();
        return r;
      });
      if (!had) return had.status();
      return Value::logical(*had);
    }
    case kHfFlock: {
      if (auto s = atMost(1); !s) return s;
      auto area = areaArgument(args, 0);
      if (!area) return area.status();
      table::Table* t = m_areas.table(*area);
      auto had = retryLock([&]() -> Result<bool> { return t->lockFile(); });
      if (!had) return had.status();
      return Value::logical(*had);
    }
    case kHfIsRlocked: {
      // ISRLOCKED([n [, area | alias]]): record n (by default the current one).
      if (auto s = atMost(2); !s) return s;
      if (!args.empty() && args[0].type() != ValueType::Numeric && args[0].type() != ValueType::Logical)
        return expr::invalidArgument();
      auto area = areaArgument(args, 1);
      if (!area) return area.status();
      const table::Table* t = m_areas.table(*area);
      std::int64_t rec = t->eof() ? 0 : t->recno();
      if (!args.empty() && args[0].type() == ValueType::Numeric) {
        if (!recordNumber(args[0].num(), rec)) return recordOutOfRange();
        // Record 0: the header.
        if (rec == 0) return Value::logical(t->heldLocks().appends || t->isFileLocked());
      }
      return Value::logical(rec > 0 && t->isRecordLocked(static_cast<table::RecordNumber>(rec)));
    }
    case kHfIsFlocked: {
      if (auto s = atMost(1); !s) return s;
      auto area = areaArgument(args, 0);
      if (!area) return area.status();
      return Value::logical(m_areas.table(*area)->isFileLocked());
    }
    default: break;
  }
  return expr::invalidArgument();
}

Status Runner::unlock(const Statement& st) {
  // UNLOCK ALL: the locks of every work area.
  if (st.flags & kAll) {
    for (int area = 1; area <= 32767; ++area)
      if (table::Table* t = m_areas.table(area)) t->unlockAll();
    return Status::ok();
  }
  table::Table* t = nullptr;
  if (st.in.empty()) {
    t = m_areas.table(m_areas.currentArea());
    if (!t) return Status::ok();  // no table: no lock to release
  } else {
    auto found = tableOf(st);
    if (!found) return found.status();
    t = *found;
  }
  if (st.exprs.empty()) {
    t->unlockAll();
    return Status::ok();
  }
  auto n = number(st.exprs[0]);
  if (!n) return n.status();
  std::int64_t rec = 0;
  if (!recordNumber(*n, rec)) return recordOutOfRange();
  if (rec == 0) t->unlockAppends();  // the header's lock
  else t->unlockRecord(static_cast<table::RecordNumber>(rec));
  return Status::ok();
}

std::string Runner::lockState(int area) const {
  const table::Table* t = m_areas.table(area);
  if (!t) return {};
  if (!sharedFile(*t)) return "Exclusive";
  if (t->isFileLocked()) return "File Locked";
  return !t->eof() && t->isRecordLocked(t->recno()) ? "Record Locked" : "Record Unlocked";
}

std::string Runner::heldLocksText(const table::Table& t) {
  if (!sharedFile(t)) return {};
  const table::FileLocks& held = t.heldLocks();
  if (held.file) return "File Locked";
  std::string out;
  if (held.appends) out = "0";
  for (table::RecordNumber rec : held.records) {
    if (!out.empty()) out += ", ";
    out += std::to_string(rec);
  }
  return out;
}

}  // namespace tabula::lang
