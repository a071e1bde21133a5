// Opening, creating and describing tables: header parsing, damage checks,
// companion files, the in-process registry and rewrite recovery.
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "tabula/table/codec.h"
#include "tabula/table/file_commit.h"
#include "tabula/table/self_areas.h"
#include "tabula/table/table.h"

namespace tabula::table {

namespace fs = std::filesystem;

namespace {

// Files open in this process. A child made by fork() starts with none: the
// tables it inherited are its parent's.
std::set<std::pair<std::uint64_t, std::uint64_t>>& openFiles() {
  static std::set<std::pair<std::uint64_t, std::uint64_t>> files;
  static pid_t owner = ::getpid();
  // The process id is compared on every call, so a forked child empties its copy of the set the
  // first time it uses it. The parent's set is not affected.
  if (owner != ::getpid()) {
    files.clear();
    owner = ::getpid();
  }
  return files;
}

}  // namespace

namespace detail {
// openFiles() keeps its set in a function-local static, which is built on the first call and
// destroyed after statics constructed later. Calling this early keeps the set alive for tables
// that such later statics close at exit.
void keepEngineRegistries() {
  (void)openFiles();
  (void)structuralIndexFactories();
  (void)CodePage::get(1252);
}
}  // namespace detail

namespace {

// Any type byte not listed is refused as no table at all. readHeader asks unreadVariant first,
// because the kinds named there are missing from this list and would otherwise get the less
// helpful message.
bool knownType(std::uint8_t t) {
  switch (t) {
    case 0x03: case 0x05: case 0x30: case 0x31: case 0x32:
    case 0x43: case 0x63: case 0x83: case 0x8B: case 0x8E: case 0xCB: case 0xF5:
    case 0xFB:
      return true;
    default:
      return false;
  }
}

// Variants of the format that this engine does not read, by type byte:
// what kind of table they are, for the refusal.
const char* unreadVariant(std::uint8_t t) {
  switch (t) {
    case 0x02: return "an early xBase table without a header terminator";
    case 0x04:
      return "a table of the 7th-generation level with 48-byte field descriptors, without a "
             "memo file";
    case 0x8C:
      return "a table of the 7th-generation level with 48-byte field descriptors and a memo file";
    case 0xE5: return "a table with a memo file of the .smt kind";
    case 0x13: case 0x23: case 0x33: case 0xB3:
      return "a table with variable-length fields in a .dbv file";
    default: return nullptr;
  }
}

// strchr also finds the terminating zero of the list, so a zero byte has to be excluded by hand.
// The letters '@', '+' and 'O' pass here so that readHeader can refuse them by field name.
bool validType(char c) {
  return std::strchr("CNFDTIBYLMGWVQ0@+O", c) != nullptr && c != '\0';
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

Status notATable() { return Status::error(ErrorCode::Corrupt, "Not a table."); }

}  // namespace

// Types of fixed size get their width here whatever the caller asked for: an integer given width
// 10 still takes 4 bytes. Other types keep the given width, or get 10 when it is not positive.
// Currency always has 4 decimals.
Field makeField(std::string name, FieldType type, int width, int decimals, bool nullable) {
  Field f;
  f.name = std::move(name);
  f.type = type;
  switch (type) {
    case FieldType::Date: case FieldType::DateTime: case FieldType::Double:
    case FieldType::Currency:
      f.width = 8;
      break;
    case FieldType::Integer: case FieldType::Memo: case FieldType::General: case FieldType::Blob:
      f.width = 4;
      break;
    case FieldType::Logical:
      f.width = 1;
      break;
    default:
      f.width = width > 0 ? width : 10;
  }
  f.decimals = type == FieldType::Currency ? 4 : decimals;
  if (nullable) f.flags |= kFieldNullable;
  return f;
}

namespace {

// `extension` in the case pattern of `own` (a table's extension without its
// point), letter by letter: "dbf" gives "fpt", "DBF" "FPT", "Dbf" "Fpt";
// letters past the end of `own` take the case of its last letter.
std::string inCaseOf(std::string_view extension, std::string_view own) {
  std::string out(extension);
  bool upperCase = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < own.size() && std::isalpha(static_cast<unsigned char>(own[i])))
      upperCase = std::isupper(static_cast<unsigned char>(own[i])) != 0;
    const auto c = static_cast<unsigned char>(out[i]);
    out[i] = static_cast<char>(upperCase ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

}  // namespace

std::string companionPath(const std::string& path, std::string_view extension, bool* exists) {
  fs::path p(path);
  fs::path dir = p.parent_path();
  std::string stem = p.stem().string();
  std::string want = upper(extension);
  std::string ownExt = p.extension().string();
  if (!ownExt.empty()) ownExt.erase(0, 1);
  const std::string patterned = inCaseOf(extension, ownExt);
  std::error_code ec;
  if (exists) *exists = false;
  // The usual spellings first, without reading the directory.
  std::string lowerExt(extension);
  for (char& c : lowerExt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& ext : {patterned, lowerExt, want}) {
    fs::path q = p;
    q.replace_extension("." + ext);
    if (fs::is_regular_file(q, ec)) {
      if (exists) *exists = true;
      return q.string();
    }
  }
  for (auto it = fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    fs::path q = it->path();
    if (q.stem().string() != stem) continue;
    std::string ext = q.extension().string();
    if (!ext.empty() && upper(ext.substr(1)) == want) {
      if (exists) *exists = true;
      return (dir.empty() ? q.filename() : dir / q.filename()).string();
    }
  }
  // None exists: the new one takes the case pattern of the table's extension.
  fs::path r = p;
  r.replace_extension("." + patterned);
  return r.string();
}

Table::Table() { m_file->cursors.push_back(this); }

Table::~Table() {
  if (m_storage) (void)close();
  forgetCursor();
}

Status Table::close() {
  // Other cursors over the file keep it open (with the writes not yet made).
  if (detachCursor()) return Status::ok();
  Status result;
  if (m_staged) result = abandonStagedAppend();  // never committed: the rows go
  if (m_storage && (!m_readOnly || !nothingGathered())) {
    if (auto s = flushPending(); !s && result) result = s;
  }
  if (m_index) {
    if (auto s = m_index->close(); !s && result) result = s;
    m_index.reset();
    m_order = nullptr;
  }
  if (m_storage && !m_readOnly && !m_cursor) {
    if (auto s = flush(); !s && result) result = s;
  }
  if (m_journal) {
    // A bulk change left open: its runs and the index are written. Should
    // either have failed, the journal stays for the next open to mend.
    if (result && m_indexProblem.empty())
      removeJournal();
    else
      m_journal.reset();
  }
  if (m_identity.second) openFiles().erase(m_identity);
  m_identity = {0, 0};
  // The temporary files of a cursor that moved its rows or texts there.
  auto spilledPath = [](Storage* s) -> std::string {
    if (auto* b = dynamic_cast<AppendBufferedStorage*>(s)) return b->path();
    if (auto* d = dynamic_cast<DiskStorage*>(s)) return d->path();
    return {};
  };
  const std::string spilled = m_cursor ? spilledPath(m_storage.get()) : std::string();
  const std::string spilledMemo = m_memo && m_cursor ? spilledPath(&m_memo->storage()) : std::string();
  m_locks = FileLocks{};  // released with the descriptor
  m_storage.reset();
  m_memo.reset();
  m_rowsCount = 0;  // reads of a closed table meet "The table is closed."
  if (!spilled.empty()) (void)removeFile(spilled);
  if (!spilledMemo.empty()) (void)removeFile(spilledMemo);
  forgetCursor();
  return result;
}

// Finishes or discards a rewrite that a killed process left half done.
static void recoverRewrite(const std::string& path) {
  bool anything = fileExists(commitMarkerName(path)) || fileExists(stagedName(commitMarkerName(path))) ||
                  fileExists(stagedName(path));
  fs::path base(path);
  for (const char* ext : {".fpt", ".FPT", ".dbt", ".DBT", ".cdx", ".CDX"}) {
    fs::path q = base;
    q.replace_extension(ext);
    anything = anything || fileExists(stagedName(q.string())) ||
               ((ext[1] == 'c' || ext[1] == 'C') && fileExists(q.string() + ".tmp"));
  }
  for (const char* ext : {"fpt", "dbt", "cdx"})
    anything = anything || fileExists(stagedName(companionPath(path, ext)));
  if (!anything) return;
  // A rewrite still running elsewhere holds the table exclusively: leave its
  // files alone.
  if (auto current = DiskStorage::open(path, false); current && !(*current)->tryLock(kLockOpenMode, 1, false))
    return;
  recoverCommit(path);
}

// A staged append that a killed process left: the rows it wrote past the
// count its marker holds are cut off (the header never moved). Returns the
// count kept and the records the file held, for the index to follow once it
// is open; nothing when the marker does not apply. Left alone while another
// process holds the table, and by a reader that cannot write.
static std::optional<std::pair<RecordNumber, RecordNumber>> recoverStagedAppend(const std::string& path,
                                                                                 bool writable) {
  const std::string marker = Table::stagedAppendMarker(path);
  if (!writable || !fileExists(marker)) return std::nullopt;
  auto current = DiskStorage::open(path, true);
  if (!current || !(*current)->tryLock(kLockOpenMode, 1, true)) return std::nullopt;
  DiskStorage& disk = **current;
  unsigned long kept = 0;
  bool known = false;
  if (std::FILE* f = std::fopen(marker.c_str(), "rb")) {
    known = std::fscanf(f, "%lu", &kept) == 1;
    std::fclose(f);
  }
  char h[12];
  if (!known || disk.size() < 12 || !disk.read(0, 12, h)) {
    (void)removeFile(marker);
    return std::nullopt;
  }
  const std::uint32_t count = getLe32(h + 4);
  const std::uint16_t headerLength = getLe16(h + 8);
  const std::uint16_t recordLength = getLe16(h + 10);
  if (count != kept || recordLength == 0 || disk.size() < headerLength) {
    // The count was written: the append was committed.
    (void)removeFile(marker);
    return std::nullopt;
  }
  const RecordNumber held = static_cast<RecordNumber>((disk.size() - headerLength) / recordLength);
  const std::uint64_t end = std::uint64_t(headerLength) + std::uint64_t(kept) * recordLength;
  const char mark = 0x1A;
  // Only ever a cut: a file that already ends before the rows its header
  // counts keeps its bytes (the open reports that damage).
  if (disk.size() > end && (!disk.truncate(end) || !disk.write(end, &mark, 1))) return std::nullopt;
  // Nothing to cut (or cut already by an open that went no further): the
  // index may still hold entries of the append's rows, so it follows too.
  return std::pair<RecordNumber, RecordNumber>{static_cast<RecordNumber>(kept),
                                               std::max<RecordNumber>(held, static_cast<RecordNumber>(kept))};
}

// The path a table keeps: absolute, so that a later change of the working
// directory does not move where its rewrites write and swap their files.
static std::string heldPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) return path;
  // Dots are resolved in the text alone, without asking the file system: "/a/b/../t.dbf" becomes
  // "/a/t.dbf".
  return p.lexically_normal().string();
}

Result<std::unique_ptr<Table>> Table::open(const std::string& givenPath, const OpenOptions& options) {
  const std::string path = heldPath(givenPath);
  recoverRewrite(path);
  const auto cutAppend = recoverStagedAppend(path, !options.readOnly);
  const bool bulkKilled = recoverBulkWrites(path, !options.readOnly);
  auto storage = DiskStorage::open(path, !options.readOnly);
  bool forcedReadOnly = false;
  if (!storage && storage.status().code() == ErrorCode::ReadOnly && !options.readOnly) {
    storage = DiskStorage::open(path, false);
    forcedReadOnly = true;
  }
  if (!storage) return storage.status();
  auto identity = (*storage)->identity();
  if (openFiles().count(identity))
    return Status::error(ErrorCode::Exists, fmt::format("File \"{}\" is already open.", path));

  std::unique_ptr<Table> t(new Table());
  t->m_path = path;
  t->m_readOnly = options.readOnly || forcedReadOnly;
  t->m_exclusive = options.exclusive;
  DiskStorage* disk = storage->get();
  // Exclusive use keeps everyone else out; shared use keeps exclusive users out.
  if (!disk->tryLock(kLockOpenMode, 1, options.exclusive && !t->m_readOnly)) {
    // 108: the number xBase programs know this refusal by.
    return Status::error(ErrorCode::Io, fmt::format("File \"{}\" is in use by another user.", path), 108);
  }
  if (options.exclusive && t->m_readOnly) {
    // A read-only descriptor cannot hold a write lock; exclusive read-only use
    // still keeps writers out through the shared lock.
  }
  // Shared: read the header and the size under the header lock, so that an
  // append in another process is not seen half done.
  bool headerLocked = !options.exclusive && disk->lock(kLockHeader, 1, false);
  disk->refreshSize();
  t->m_storage = std::move(storage.value());
  Status header = t->readHeader();
  if (headerLocked) disk->unlock(kLockHeader, 1);
  if (!header) return header;

  int cp = options.codePage ? options.codePage : codePageFromMark(t->m_mark);
  if (cp == 0) cp = systemDefaultCodePage();
  auto page = CodePage::get(cp);
  if (!page) return page.status();
  t->m_codePage = *page;

  // Memo companion.
  bool hasMemoField = false;
  for (auto& f : t->m_fields) hasMemoField |= f.isMemo();
  if (hasMemoField) {
    bool dbt = t->m_type == 0x83 || t->m_type == 0x8B || t->m_type == 0x8E || t->m_type == 0xCB;
    bool exists = false;
    std::string memoPath = companionPath(path, dbt ? "dbt" : "fpt", &exists);
    if (!options.memoPath.empty()) {
      memoPath = options.memoPath;
      exists = fileExists(memoPath);
    } else if (!exists) {
      std::string other = companionPath(path, dbt ? "fpt" : "dbt", &exists);
      if (exists) {
        memoPath = other;
        dbt = !dbt;
      }
    }
    t->m_memoPath = memoPath;
    if (!exists) {
      t->m_damage.push_back(fmt::format("The memo file \"{}\" is missing.",
                                        fs::path(memoPath).filename().string()));
    } else {
      auto ms = DiskStorage::open(memoPath, !t->m_readOnly);
      if (!ms && ms.status().code() == ErrorCode::ReadOnly) ms = DiskStorage::open(memoPath, false);
      if (!ms) return ms.status();
      MemoKind kind = !dbt ? MemoKind::Fpt : (t->m_type == 0x83 ? MemoKind::Dbt3 : MemoKind::Dbt4);
      auto memo = MemoFile::open(std::move(ms.value()), kind, !options.exclusive);
      if (!memo) {
        t->m_damage.push_back(memo.status().message());
      } else {
        t->m_memo = std::move(memo.value());
      }
    }
  }
  // Memo pointers: checked at once when the table is small enough.
  if (t->m_memo && std::uint64_t(t->m_count) * t->m_recordLength <= (8u << 20)) {
    if (auto s = t->checkMemos(); !s) return s;
  }
  if (!t->m_damage.empty()) t->m_readOnly = true;

  openFiles().insert(identity);
  t->m_identity = identity;
  t->m_selfAreas = std::make_unique<SingleTableAreas>(*t);

  // Structural index.
  if (options.openIndex) {
    for (const auto& reg : structuralIndexFactories()) {
      bool exists = false;
      std::string indexPath = companionPath(path, reg.extension, &exists);
      if (!exists) continue;
      IndexOpenOptions io{t->m_readOnly, t->m_exclusive};
      auto index = reg.factory(t->indexHost(), indexPath, io);
      if (!index) {
        // Shared, a writer without its index (one another user holds locked
        // too long) would leave it behind the rows the others index: the
        // table does not open then. A damaged index leaves the table open.
        if (index.status().code() == ErrorCode::Io && !t->m_exclusive && !t->m_readOnly) return index.status();
        t->m_indexProblem = index.status().message();
        continue;
      }
      if (*index) {
        t->m_index = std::move(index.value());
        break;
      }
    }
  }
  if (cutAppend) {
    // The index may hold entries of the rows cut off: it follows the rows kept.
    if (t->m_index) t->noteIndex(t->m_index->onTruncate(cutAppend->first, cutAppend->second));
    if (t->m_indexProblem.empty()) (void)removeFile(stagedAppendMarker(path));
  }
  if (bulkKilled) {
    // A bulk change was killed: its rows are old or new, the index may be
    // ahead of them or half written, so it is built again from the rows.
    if (t->m_index) {
      std::vector<RecordNumber> same(t->m_count);
      for (RecordNumber r = 1; r <= t->m_count; ++r) same[r - 1] = r;
      t->noteIndex(t->m_index->onPack(same));
    }
    if (options.openIndex && t->m_indexProblem.empty()) (void)removeFile(bulkWriteJournal(path));
  }
  (void)t->goTop();
  return t;
}

Status Table::readHeader() {
  std::uint64_t size = m_storage->size();
  if (size < 33) return notATable();
  char h[32];
  if (auto s = m_storage->read(0, 32, h); !s) return s;
  m_type = static_cast<std::uint8_t>(h[0]);
  if (const char* kind = unreadVariant(m_type))
    return Status::error(ErrorCode::Unsupported,
                         fmt::format("The file is {} (type byte 0x{:02X}); tables of that kind are "
                                     "not supported.",
                                     kind, m_type));
  if (!knownType(m_type)) return notATable();
  int y = static_cast<unsigned char>(h[1]);
  m_year = y < 100 ? (y < 80 ? 2000 : 1900) + y : 1900 + y;
  m_month = static_cast<unsigned char>(h[2]);
  m_day = static_cast<unsigned char>(h[3]);
  m_count = getLe32(h + 4);
  m_headerLength = getLe16(h + 8);
  m_recordLength = getLe16(h + 10);
  m_tableFlags = static_cast<std::uint8_t>(h[28]);
  m_mark = static_cast<std::uint8_t>(h[29]);
  if (m_headerLength < 33 || m_recordLength < 1) return notATable();
  bool family30 = m_type == 0x30 || m_type == 0x31 || m_type == 0x32;

  std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(m_headerLength, size));
  std::string header(available, '\0');
  if (auto s = m_storage->read(0, available, header.data()); !s) return s;
  m_fields.clear();
  m_nullFlags = Field{};
  m_nullFlags.width = 0;
  std::size_t pos = 32;
  int offset = 1;
  bool terminated = false;
  while (pos < available) {
    if (header[pos] == 0x0D || header[pos] == 0x0A) {
      terminated = true;
      break;
    }
    if (pos + 32 > available) break;
    const char* d = header.data() + pos;
    Field f;
    std::size_t len = strnlen(d, 11);
    f.name.assign(d, len);
    // Some writers pad names with blanks.
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    char type = d[11];
    if (!validType(type) || f.name.empty()) return notATable();
    f.type = static_cast<FieldType>(type);
    f.width = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    // Old tables may keep a character field's width above 255 in the decimals byte.
    if (f.type == FieldType::Character && !family30 && f.decimals && m_type != 0xF5) {
      int wide = f.width + 256 * f.decimals;
      if (wide > f.width && offset + wide <= m_recordLength) {
        f.width = wide;
        f.decimals = 0;
      }
    }
    if (f.width == 0) return notATable();
    // Binary numbers and datetimes are read at their fixed size: a narrower
    // field would be read past its end.
    const int fixedSize = f.type == FieldType::Integer ? 4
                          : f.type == FieldType::Double || f.type == FieldType::Currency ||
                                  f.type == FieldType::DateTime
                              ? 8
                              : 0;
    if (f.width < fixedSize)
      return Status::error(ErrorCode::Corrupt,
                           fmt::format("Field {} has a width of {}: a field of type {} takes {} bytes.",
                                       f.name, f.width, type, fixedSize));
    f.flags = family30 ? static_cast<std::uint8_t>(d[18]) : 0;
    f.autoNext = getLe32(d + 19);
    f.autoStep = static_cast<std::uint8_t>(d[23]);
    f.offset = offset;
    offset += f.width;
    if (f.type == FieldType::NullFlags)
      m_nullFlags = f;
    else if (type == '@' || type == '+' || type == 'O')
      return Status::error(ErrorCode::Unsupported,
                           fmt::format("Field {} has a type ('{}') this program does not read.",
                                       f.name, type));
    else
      m_fields.push_back(f);
    pos += 32;
  }
  // A table of no fields (some map tools write them) is a header, its
  // terminator and records of only the deletion flag.
  if (m_fields.empty() && !(terminated && m_recordLength == 1 && !m_nullFlags.width))
    return notATable();
  if (family30 && pos + 1 + 263 <= available) {
    std::string bl = header.substr(pos + 1, 263);
    bl.resize(strnlen(bl.data(), bl.size()));
    m_backlink = bl;
  }
  m_asciiMemoPointers = false;
  for (auto& f : m_fields)
    if (f.isMemo() && f.width == 10) m_asciiMemoPointers = true;

  // Damage: record length against the fields.
  if (offset != m_recordLength) {
    m_damage.push_back(fmt::format(
        "The record length in the header ({}) does not match the fields ({}).", m_recordLength, offset));
    if (offset > m_recordLength) {
      // Fields past the record cannot be read; keep those that fit.
      FieldList keep;
      for (auto& f : m_fields)
        if (f.offset + f.width <= m_recordLength) keep.push_back(f);
      m_fields = keep;
      if (m_nullFlags.width && m_nullFlags.offset + m_nullFlags.width > m_recordLength)
        m_nullFlags.width = 0;
      if (m_fields.empty()) return notATable();
    }
  }
  if (auto s = layoutFields(); !s) return s;

  // Damage: record count against the size of the file.
  if (size < std::uint64_t(m_headerLength)) {
    m_damage.push_back("The file ends inside its header.");
    m_count = 0;
    return Status::ok();
  }
  std::uint64_t body = size - m_headerLength;
  std::uint64_t whole = body / m_recordLength;
  std::uint64_t expected = std::uint64_t(m_count) * m_recordLength;
  if (body < expected) {
    if (body % m_recordLength != 0 && whole + 1 == m_count) {
      m_damage.push_back(fmt::format("The last record ({}) is truncated.", m_count));
    } else {
      m_damage.push_back(fmt::format(
          "The header's record count ({}) disagrees with the file size ({} records).", m_count, whole));
    }
    m_count = static_cast<std::uint32_t>(whole);
  } else if (whole > m_count + 0ull && body - expected >= std::uint64_t(m_recordLength)) {
    // More whole records than the header counts (a trailing 0x1A and a stray
    // byte are tolerated).
    std::uint64_t extra = whole;
    std::string last(m_recordLength, '\0');
    if (m_storage->read(m_headerLength + (whole - 1) * m_recordLength, m_recordLength, last.data()) &&
        last[0] == 0x1A)
      --extra;
    if (extra > m_count)
      m_damage.push_back(fmt::format(
          "The header's record count ({}) disagrees with the file size ({} records).", m_count, extra));
  }
  return Status::ok();
}

// Hands out the bits of the null flags column in field order, the length bit of a variable field
// before its null bit. A nullable Varchar followed by a nullable Integer gets bits 0 and 1, then
// 2. Both header readers and TableBuilder::init rely on this same numbering.
Status Table::layoutFields() {
  int bit = 0;
  for (auto& f : m_fields) {
    f.nullBit = f.lengthBit = -1;
    // A table of an older type without a null flags column has no such bits, so its fields keep
    // -1.
    if (!m_nullFlags.width && m_type != 0x32 && m_type != 0x30 && m_type != 0x31) continue;
    if (f.type == FieldType::Varchar || f.type == FieldType::Varbinary) f.lengthBit = bit++;
    if (f.nullable()) f.nullBit = bit++;
  }
  // Nine bits do not fit in a column of one byte. No bit is used in that case, since a partial
  // layout would treat some fields differently from the rest.
  if (bit > m_nullFlags.width * 8) {
    // No room for the bits the fields need: read without them.
    for (auto& f : m_fields) f.nullBit = f.lengthBit = -1;
    if (bit) m_damage.push_back("The _NullFlags field is missing or too short for the fields.");
  }
  m_fieldBuffers.assign(m_fields.size(), std::string());
  m_record.assign(m_recordLength, ' ');
  prepareFastReads();
  return Status::ok();
}

// Looks for memo pointers past the end of the memo file. Block 0 means that there is no memo and
// is passed over. All bad pointers are counted but only the first is described, so a badly damaged
// table gives one message and not thousands.
Status Table::checkMemos() {
  if (!m_memo) return Status::ok();
  std::uint64_t bad = 0;
  std::string first;
  for (RecordNumber r = 1; r <= m_count; ++r) {
    auto rec = record(r);
    if (!rec) return rec.status();
    std::string_view bytes = *rec;
    for (auto& f : m_fields) {
      if (!f.isMemo()) continue;
      const std::uint32_t block = memoBlockOf(bytes.substr(f.offset, f.width));
      // Another process may have grown the memo file since it was opened.
      if (block && !m_memo->blockInRange(block) && !m_exclusive) (void)m_memo->refresh();
      if (block && !m_memo->blockInRange(block)) {
        if (!bad++)
          first = fmt::format("Record {}, field {}: memo block {} lies past the end of the memo file.",
                              r, f.name, block);
      }
    }
  }
  if (bad) {
    m_damage.push_back(bad == 1 ? first : fmt::format("{} ({} such pointers in all)", first, bad));
    // Set here as well as in open(), so that the table is closed to writing whoever runs this
    // check.
    m_readOnly = true;
  }
  return Status::ok();
}

// Checks a field list before anything is created from it. The names may be up to `maxName` long,
// which lets cursors have longer ones than files.
Status Table::validateFields(const FieldList& fields, std::size_t maxName) {
  if (fields.empty()) return Status::error(ErrorCode::InvalidArgument, "A table needs at least one field.");
  if (fields.size() > 255) return Status::error(ErrorCode::InvalidArgument, "A table holds at most 255 fields.");
  std::set<std::string> names;
  // Starts at 1 for the deletion flag.
  int length = 1;
  for (const auto& f : fields) {
    std::string name = upper(f.name);
    if (name.empty() || name.size() > maxName || !std::isalpha(static_cast<unsigned char>(name[0])) ||
        !std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
      return Status::error(ErrorCode::InvalidArgument,
                           fmt::format("\"{}\" is not a valid field name.", f.name));
    // Names are compared in capitals, so "Name" and "NAME" count as the same field.
    if (!names.insert(name).second)
      return Status::error(ErrorCode::InvalidArgument, fmt::format("Field {} is there twice.", name));
    auto bad = [&](const char* what) {
      return Status::error(ErrorCode::InvalidArgument, fmt::format("Field {}: {}", name, what));
    };
    switch (f.type) {
      case FieldType::Character: case FieldType::Varchar: case FieldType::Varbinary:
        if (f.width < 1 || f.width > 254) return bad("the width must be 1 to 254.");
        break;
      case FieldType::Numeric: case FieldType::Float:
        if (f.width < 1 || f.width > 20) return bad("the width must be 1 to 20.");
        // Decimals need room for the point and one digit before it: width 5 allows up to 3, as in
        // 9.999. Zero decimals fit any width.
        if (f.decimals < 0 || (f.decimals > 0 && f.decimals > f.width - 2))
          return bad("the decimals do not fit the width.");
        break;
      case FieldType::Double:
        if (f.decimals < 0 || f.decimals > 18) return bad("the decimals must be 0 to 18.");
        break;
      case FieldType::Date: case FieldType::DateTime: case FieldType::Integer:
      case FieldType::Currency: case FieldType::Logical: case FieldType::Memo:
      case FieldType::General: case FieldType::Blob:
        break;
      default:
        return bad("the type is not one a table can hold.");
    }
    if (f.autoIncrement() && f.type != FieldType::Integer)
      return bad("only integer fields can increment automatically.");
    // makeField gives the width that will really be used, since the caller's width means nothing
    // for types of fixed size.
    length += makeField(name, f.type, f.width, f.decimals).width;
  }
  // The header holds the record length in two bytes, so it has to stay below 65536.
  if (length > 65500) return Status::error(ErrorCode::InvalidArgument, "The record is too long.");
  return Status::ok();
}

// Shared by Table::create and Table::cursor, which differ only in the storage they hand over.
// header() works out the layout and its bytes without touching a table; init() installs both in a
// new one.
struct TableBuilder {
  // Builds header bytes of the 0x30 family for `fields`.
  static std::string header(const FieldList& input, int codePage, FieldList& laidOut,
                            Field& nullFlags, std::uint8_t& type, std::uint8_t& flags,
                            int& recordLength) {
    laidOut.clear();
    bool anyVar = false, anyAuto = false, anyMemo = false;
    int bits = 0;
    int offset = 1;
    for (const auto& in : input) {
      Field f = makeField(upper(in.name), in.type, in.width, in.decimals, in.nullable());
      // Only these three flags are taken from the caller. The binary flag is then added for types
      // that always carry it.
      f.flags = in.flags & (kFieldNullable | kFieldBinary | kFieldAutoIncrement);
      if (f.type == FieldType::Integer || f.type == FieldType::DateTime ||
          f.type == FieldType::Varbinary || f.type == FieldType::Blob || f.type == FieldType::General)
        f.flags |= kFieldBinary;
      if (f.autoIncrement()) {
        // Zero stands for "not given", so counting starts at 1 and goes up by 1.
        f.autoNext = in.autoNext ? in.autoNext : 1;
        f.autoStep = in.autoStep ? in.autoStep : 1;
        anyAuto = true;
      }
      if (f.type == FieldType::Varchar || f.type == FieldType::Varbinary) {
        anyVar = true;
        ++bits;
      }
      // A Blob field needs the same type byte as the variable-length types, but takes no bit in
      // the null flags.
      if (f.type == FieldType::Blob) anyVar = true;
      if (f.nullable()) ++bits;
      anyMemo |= f.isMemo();
      f.offset = offset;
      offset += f.width;
      laidOut.push_back(f);
    }
    nullFlags = Field{};
    nullFlags.width = 0;
    // The column for the bits comes after all the caller's fields. Its width is rounded up: 8 bits
    // take one byte and 9 take two.
    if (bits) {
      nullFlags.name = "_NullFlags";
      nullFlags.type = FieldType::NullFlags;
      nullFlags.width = (bits + 7) / 8;
      nullFlags.flags = kFieldSystem | kFieldBinary;
      nullFlags.offset = offset;
      offset += nullFlags.width;
    }
    recordLength = offset;
    // The type byte depends on the most demanding feature: variable-length or Blob fields come
    // before automatic increment, which comes before the plain kind.
    type = anyVar ? 0x32 : anyAuto ? 0x31 : 0x30;
    flags = anyMemo ? 0x02 : 0x00;
    std::size_t n = laidOut.size() + (bits ? 1 : 0);
    // Three fields and the null flags column give 32 + 128 + 1 + 263 = 424 bytes. The zero fill
    // matters: it leaves the record count at 0 and ends short field names.
    std::string h(32 + 32 * n + 1 + 263, '\0');
    h[0] = static_cast<char>(type);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    h[1] = static_cast<char>(tm.tm_year % 100);
    h[2] = static_cast<char>(tm.tm_mon + 1);
    h[3] = static_cast<char>(tm.tm_mday);
    putLe16(h.data() + 8, static_cast<std::uint16_t>(h.size()));
    putLe16(h.data() + 10, static_cast<std::uint16_t>(recordLength));
    h[28] = static_cast<char>(flags);
    h[29] = static_cast<char>(markFromCodePage(codePage));
    auto put = [&](std::size_t i, const Field& f) {
      char* d = h.data() + 32 + 32 * i;
      // A cursor's longer names live in its field list only.
      std::memcpy(d, f.name.data(), std::min<std::size_t>(f.name.size(), kMaxFieldName));
      d[11] = static_cast<char>(f.type);
      putLe32(d + 12, static_cast<std::uint32_t>(f.offset));
      d[16] = static_cast<char>(f.width);
      d[17] = static_cast<char>(f.decimals);
      d[18] = static_cast<char>(f.flags);
      putLe32(d + 19, f.autoNext);
      d[23] = static_cast<char>(f.autoStep);
    };
    for (std::size_t i = 0; i < laidOut.size(); ++i) put(i, laidOut[i]);
    if (bits) put(laidOut.size(), nullFlags);
    h[32 + 32 * n] = 0x0D;
    return h;
  }

  // Takes over the storages and writes an empty table into them. The first step on the storage is
  // to truncate it, so checks on an existing file must be done before this call. A failure leaves
  // the table half set up, and the caller has to discard it.
  static Status init(Table& t, const FieldList& fields, int codePage, std::uint32_t blockSize,
                     std::unique_ptr<Storage> storage, std::unique_ptr<Storage> memoStorage) {
    auto page = CodePage::get(codePage);
    if (!page) return page.status();
    t.m_codePage = *page;
    std::uint8_t type = 0, flags = 0;
    int recLen = 0;
    std::string h = header(fields, codePage, t.m_fields, t.m_nullFlags, type, flags, recLen);
    t.m_type = type;
    t.m_tableFlags = flags;
    t.m_mark = static_cast<std::uint8_t>(h[29]);
    t.m_headerLength = static_cast<int>(h.size());
    t.m_recordLength = recLen;
    t.m_count = 0;
    int y = static_cast<unsigned char>(h[1]);
    t.m_year = 2000 + y;
    t.m_month = h[2];
    t.m_day = h[3];
    t.m_storage = std::move(storage);
    if (auto s = t.m_storage->truncate(0); !s) return s;
    if (auto s = t.m_storage->write(0, h.data(), h.size()); !s) return s;
    // The end mark stands where the first record will go.
    char eof = 0x1A;
    if (auto s = t.m_storage->write(h.size(), &eof, 1); !s) return s;
    // memoStorage is used only when a field needs it, and may be null otherwise.
    if (flags & 0x02) {
      auto memo = MemoFile::create(std::move(memoStorage), MemoKind::Fpt, blockSize);
      if (!memo) return memo.status();
      t.m_memo = std::move(memo.value());
    }
    if (auto s = t.layoutFields(); !s) return s;
    t.m_selfAreas = std::make_unique<SingleTableAreas>(t);
    return Status::ok();
  }
};

Result<std::unique_ptr<Table>> Table::create(const std::string& givenPath, const FieldList& fields,
                                             const CreateOptions& options) {
  const std::string path = heldPath(givenPath);
  if (auto s = validateFields(fields); !s) return s;
  bool anyMemo = std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.isMemo(); });
  if (options.memoBlockSize == 0 || options.memoBlockSize > 65535)
    return Status::error(ErrorCode::InvalidArgument, "The memo block size must be 1 to 65535.");
  // An existing file is replaced only when no one has it open: check before
  // anything is truncated.
  Result<std::unique_ptr<DiskStorage>> storage = Status::error(ErrorCode::Io, "");
  if (fileExists(path)) {
    if (!options.replace)
      return Status::error(ErrorCode::Exists, fmt::format("File \"{}\" already exists.", path));
    storage = DiskStorage::open(path, true);
    if (!storage) return storage.status();
    if (openFiles().count((*storage)->identity()))
      return Status::error(ErrorCode::Exists, fmt::format("File \"{}\" is already open.", path));
    if (!(*storage)->tryLock(kLockOpenMode, 1, true))
      return Status::error(ErrorCode::Io, fmt::format("File \"{}\" is in use by another user.", path), 108);
    (*storage)->unlock(kLockOpenMode, 1);
  } else {
    storage = DiskStorage::create(path, false);
    if (!storage) return storage.status();
  }
  auto identity = (*storage)->identity();
  std::unique_ptr<Storage> memoStorage;
  std::string memoPath;
  if (anyMemo) {
    memoPath = options.memoPath.empty() ? companionPath(path, "fpt") : heldPath(options.memoPath);
    auto ms = DiskStorage::create(memoPath, true);
    if (!ms) {
      (void)removeFile(path);
      return ms.status();
    }
    memoStorage = std::move(ms.value());
  } else if (options.memoPath.empty()) {
    bool exists = false;
    std::string stale = companionPath(path, "fpt", &exists);
    if (exists && options.replace) (void)removeFile(stale);
  }
  DiskStorage* disk = storage->get();
  std::unique_ptr<Table> t(new Table());
  t->m_path = path;
  t->m_memoPath = memoPath;
  t->m_exclusive = options.exclusive;
  (void)disk->tryLock(kLockOpenMode, 1, options.exclusive);
  if (auto s = TableBuilder::init(*t, fields, options.codePage, options.memoBlockSize,
                                  std::move(storage.value()), std::move(memoStorage));
      !s) {
    t->m_storage.reset();
    t->m_memo.reset();
    (void)removeFile(path);
    if (!memoPath.empty()) (void)removeFile(memoPath);
    return s;
  }
  openFiles().insert(identity);
  t->m_identity = identity;
  (void)t->goTop();
  return t;
}

// A cursor is a table held in memory, with no path, no entry in the registry and no locks. It
// counts as exclusive, so the code that looks for changes by other processes passes it by.
Result<std::unique_ptr<Table>> Table::cursor(const FieldList& fields, const CursorOptions& options) {
  if (auto s = validateFields(fields, kMaxCursorFieldName); !s) return s;
  std::unique_ptr<Table> t(new Table());
  t->m_cursor = true;
  t->m_exclusive = true;
  t->m_cursorOptions = options;
  // 65001 is the code page number of UTF-8. TableBuilder::init is then given 1252, and m_utf8
  // records what the text really is.
  t->m_utf8 = options.codePage == 65001;
  int cp = t->m_utf8 ? 1252 : options.codePage;
  bool anyMemo = std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.isMemo(); });
  if (options.memoBlockSize == 0 || options.memoBlockSize > 65535)
    return Status::error(ErrorCode::InvalidArgument, "The memo block size must be 1 to 65535.");
  if (auto s = TableBuilder::init(*t, fields, cp, options.memoBlockSize, std::make_unique<MemoryStorage>(),
                                  anyMemo ? std::make_unique<MemoryStorage>() : nullptr);
      !s)
    return s;
  // The mark came from the header built for 1252 and does not describe UTF-8 text, so it is
  // cleared.
  if (t->m_utf8) t->m_mark = 0;
  (void)t->goTop();
  return t;
}

Status Table::flush() {
  if (!m_storage || m_readOnly) return Status::ok();
  Status s = flushPending();
  if (m_index)
    if (auto r = m_index->flush(); !r && s) s = r;
  if (!m_cursor) {
    if (auto r = m_storage->sync(); !r && s) s = r;
    if (m_memo)
      if (auto r = m_memo->sync(); !r && s) s = r;
  }
  return s;
}

Status Table::refresh() {
  if (m_cursor || !m_storage) return Status::ok();
  if (auto s = flushPending(); !s) return s;
  m_storage->invalidate();
  char h[8];
  if (auto s = m_storage->read(4, 4, h); !s) return s;
  std::uint32_t count = getLe32(h);
  std::uint64_t fit = (m_storage->size() - std::min<std::uint64_t>(m_storage->size(), m_headerLength)) /
                      m_recordLength;
  count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, fit));
  if (count != m_count) {
    m_count = count;
    invalidateVisible();
    changedForOthers();
  }
  if (m_memo) (void)m_memo->refresh();
  return Status::ok();
}

// An exclusive table or a cursor is changed by no one else, so m_count is returned without reading
// the file. In shared use a failed refresh leaves the last known count.
std::uint32_t Table::currentRecordCount() {
  if (!m_exclusive && !m_cursor && m_storage) (void)refresh();
  return m_count;
}

Status Table::checkWritable(bool rows) const {
  if (!m_storage || m_detached) return Status::error(ErrorCode::InvalidArgument, "The table is closed.");
  if (rows && m_file->readOnlyCursor) return Status::error(ErrorCode::ReadOnly, "Cannot update the cursor.", kCursorReadOnly);
  if (m_readOnly) {
    if (!m_damage.empty())
      return Status::error(ErrorCode::ReadOnly,
                           fmt::format("The table is damaged and open for reading only: {}",
                                       m_damage.front()));
    return Status::error(ErrorCode::ReadOnly, "The table is open for reading only.");
  }
  if (m_noUpdate) return Status::error(ErrorCode::ReadOnly, "The table is open for reading only.");
  return Status::ok();
}

// Writes the date and the record count in one piece: bytes 1 to 3 hold year, month and day, and 4
// to 7 the count.
Status Table::writeHeaderCount() {
  char h[8];
  // The date of the last update, looked up once a minute at most.
  static std::time_t lastLookup = 0;
  static std::tm tm{};
  std::time_t now = std::time(nullptr);
  // The cached date is shared by all tables and may lag by up to a minute, for instance just after
  // midnight. The second test catches a clock that was set back, which would otherwise keep the
  // old date until the time had caught up.
  if (now - lastLookup >= 60 || now < lastLookup) {
    localtime_r(&now, &tm);
    lastLookup = now;
  }
  h[0] = static_cast<char>(tm.tm_year % 100);
  h[1] = static_cast<char>(tm.tm_mon + 1);
  h[2] = static_cast<char>(tm.tm_mday);
  putLe32(h + 3, m_count);
  m_year = 1900 + tm.tm_year;
  m_month = tm.tm_mon + 1;
  m_day = tm.tm_mday;
  return m_storage->write(1, h, 7);
}

// Enters the table in the registry under the identity its storage has now. Without this, after the
// file had been replaced by another, open() would compare against an entry for the old file and
// let the new one be opened twice.
void Table::updateIdentity() {
  auto* disk = dynamic_cast<DiskStorage*>(m_storage.get());
  if (!disk || m_cursor) return;
  if (m_identity.second) openFiles().erase(m_identity);
  m_identity = disk->identity();
  openFiles().insert(m_identity);
}

Status Table::setIndexFlag(bool on) {
  if (auto s = checkWritable(false); !s) return s;
  if (auto s = flushPending(); !s) return s;
  std::uint8_t flags = on ? (m_tableFlags | 0x01) : (m_tableFlags & ~0x01);
  char c = static_cast<char>(flags);
  if (auto s = m_storage->write(28, &c, 1); !s) return s;
  m_tableFlags = flags;
  return Status::ok();
}

}  // namespace tabula::table
