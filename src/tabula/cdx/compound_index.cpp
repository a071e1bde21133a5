#include "tabula/cdx/compound_index.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <unordered_map>

#include "tabula/expr/errors.h"
#include "tabula/table/codepage.h"
#include "tabula/table/file_commit.h"
#include "tabula/table/table.h"

namespace tabula::cdx {

using table::RecordNumber;

namespace {

// Changes ASCII letters only, whatever the locale, so bytes of 0x80 and above pass through
// untouched.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The key kind of an expression: a single field gives its own kind. A
// character expression whose parts fix no width (TRIM(), IIF() of two
// lengths...) takes the width of its value on the row current when it was
// compiled, as xBase fixes it when the tag is built; a tag that exists
// keeps the width it was built with (`storedLength`), and every key is
// padded or cut to it.
Result<KeySpec> specFor(table::IndexHost& host, std::string_view expression,
                        const table::RecordExpression& compiled, int storedLength) {
  const table::FieldIndex field = host.fieldNamed(trim(expression));
  if (field >= 0) {
    const table::Field& f = host.fields()[field];
    const bool n = f.nullable();
    switch (f.type) {
      case table::FieldType::Character:
      case table::FieldType::Varchar: return KeySpec::character(f.width, n);
      case table::FieldType::Varbinary: return KeySpec{KeyType::Binary, f.width, n};
      case table::FieldType::Numeric:
      case table::FieldType::Float:
      case table::FieldType::Double: return KeySpec::of(KeyType::Double, n);
      case table::FieldType::Currency: return KeySpec::of(KeyType::Currency, n);
      case table::FieldType::Integer: return KeySpec::of(KeyType::Integer, n);
      case table::FieldType::Date: return KeySpec::of(KeyType::Date, n);
      case table::FieldType::DateTime: return KeySpec::of(KeyType::DateTime, n);
      case table::FieldType::Logical: return KeySpec::of(KeyType::Logical, n);
      default:
        return Status::error(ErrorCode::Type,
                             fmt::format("Field {} cannot be indexed.", f.name));
    }
  }
  switch (compiled.type()) {
    case ValueType::Character:
      if (storedLength > 0 && (compiled.widthFromRow() || compiled.width() <= 0))
        return KeySpec::character(storedLength);
      if (compiled.width() <= 0) {
        return Status::error(ErrorCode::Type,
                             fmt::format("The key expression {} gives an empty text on the current record: the "
                                         "width of its keys cannot be fixed.",
                                         expression));
      }
      return KeySpec::character(compiled.width());
    case ValueType::Binary: return KeySpec{KeyType::Binary, std::max(1, compiled.width()), false};
    case ValueType::Numeric: return KeySpec::of(KeyType::Double);
    case ValueType::Date: return KeySpec::of(KeyType::Date);
    case ValueType::DateTime: return KeySpec::of(KeyType::DateTime);
    case ValueType::Logical: return KeySpec::of(KeyType::Logical);
    default:
      return Status::error(ErrorCode::Type,
                           fmt::format("The key expression {} has no indexable type.", expression));
  }
}

// Whether `expression` holds a name longer than a table file keeps that
// names no field of the table: a long field name whose table cannot say
// which field it is. Text in quotes is passed over.
bool namesUnknownLongName(const table::IndexHost& host, std::string_view expression) {
  // Each branch moves i itself: past a quoted stretch, past one other character, or past a whole
  // word.
  for (std::size_t i = 0; i < expression.size();) {
    const char c = expression[i];
    if (c == '"' || c == '\'' || c == '[') {
      const std::size_t end = expression.find(c == '[' ? ']' : c, i + 1);
      // An unclosed quote swallows the rest of the expression, so no further name can be found.
      if (end == std::string_view::npos) return false;
      i = end + 1;
      continue;
    }
    auto word = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    if (!word(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < expression.size() && word(expression[end])) ++end;
    const std::string_view name = expression.substr(i, end - i);
    // A word that starts with a digit is a number, however long, and not a name.
    if (name.size() > table::kMaxFieldName && !std::isdigit(static_cast<unsigned char>(name[0])) &&
        host.fieldNamed(name) < 0)
      return true;
    i = end;
  }
  return false;
}

// The key kind of a tag whose expression cannot be compiled, as far as its
// stored keys tell it: keys of the widths of numbers, dates and integers
// that hold a byte outside printable ASCII are taken for such keys (fill
// 0x00), every other tag for text (fill blank). Up to 64 keys are looked at.
KeySpec storedKeySpec(IndexFile& file, std::size_t tag) {
  const TagInfo& info = file.tag(tag);
  const bool nullable = info.nullableKey();
  // A nullable key has one extra byte in front, so a stored length of 9 leaves 8 bytes for the
  // value and can still be a number.
  const int width = info.keyLength - (nullable ? 1 : 0);
  KeySpec text = KeySpec::character(width, nullable);
  // Integers take 4 bytes and the other numeric and date kinds 8; with any other width only text
  // is left and no key needs to be read.
  if (width != 4 && width != 8) return text;
  TagCursor c = file.cursor(tag);
  Status s = c.first();
  // A read error ends the loop like the end of the tag does, and the answer is then text.
  for (int n = 0; s && c.valid() && n < 64; ++n, s = c.next()) {
    std::string_view key = c.key().substr(nullable ? 1 : 0);
    for (unsigned char b : key) {
      // One byte outside the printable range decides it. Width 4 gives Integer and width 8 gives
      // Double; dates and datetimes also come out as Double here, and seekSpecFor() picks the kind
      // again from the value being sought.
      if (b < 0x20 || b > 0x7E) return KeySpec::of(width == 4 ? KeyType::Integer : KeyType::Double, nullable);
    }
  }
  return text;
}

// The key kind to seek `value` with in a tag of stored kind `stored`.
Result<KeySpec> seekSpecFor(const KeySpec& stored, const Value& value) {
  if (stored.type == KeyType::Character) return stored;
  switch (value.type()) {
    case ValueType::Numeric: return stored;
    case ValueType::Date:
    case ValueType::DateTime:
      // The stored kind of an 8-byte key is only a guess, so the sought value's own type decides
      // how it is encoded. Keys of 4 bytes cannot hold a date and fall through to the error.
      if (stored.width == 8)
        return KeySpec::of(value.type() == ValueType::Date ? KeyType::Date : KeyType::DateTime,
                           stored.nullable);
      break;
    default: break;
  }
  return Status::error(ErrorCode::Type, std::string("Key value of type ") + static_cast<char>(value.type()) +
                                            " does not fit the tag's key.");
}

// The table's code-page bytes of UTF-8 text; ASCII is the same in every
// code page, so most keys need no conversion, and a table of UTF-8 text
// (a result cursor) keys its text as it holds it.
Result<std::string> toCodePage(int codePage, const std::string& text) {
  if (codePage == 65001) return text;
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return text;
  auto cp = table::CodePage::get(codePage);
  if (!cp) return cp.status();
  return cp.value()->encode(text);
}

// Sorts the entries into (key, record) order: returns the positions of the
// keys in `keys` in that order and puts `records` in it (the keys stay where
// they are; the bulk writer reads them through the order).
// Keys of a tag often begin alike ("Customer 1", "Customer 2", ...): the
// bytes every key shares are skipped, and the next eight, as a number,
// decide most comparisons without touching the keys.
std::vector<std::uint32_t> sortEntries(int keyLength, const std::vector<std::uint8_t>& keys,
                                       std::vector<std::uint32_t>& records) {
  // Expects `records` in ascending order, as the callers collect them. The byte-wise passes below
  // never compare record numbers; they only keep the order in which equal keys came in.
  const std::size_t n = records.size();
  const std::uint8_t* base = keys.data();
  // Starts at the full key length and shrinks with each key that differs from the first one
  // sooner. A single entry has nothing to share with, so it starts at 0.
  std::size_t shared = n > 1 ? static_cast<std::size_t>(keyLength) : 0;
  for (std::size_t i = 1; i < n && shared > 0; ++i) {
    const std::uint8_t* k = base + i * keyLength;
    std::size_t same = 0;
    while (same < shared && k[same] == base[same]) ++same;
    shared = same;
  }
  struct Item {
    std::uint64_t prefix;
    std::uint32_t index;
  };
  std::vector<Item> items(n);
  const std::size_t from = shared;
  // Splits what follows the shared bytes into at most eight prefix bytes and a rest. With 20-byte
  // keys that share "Customer " (9 bytes), p is 8 and rest is 3. If all keys are equal, both are 0
  // and input order stands.
  const std::size_t p = std::min<std::size_t>(keyLength - from, 8);
  const std::size_t rest = keyLength - from - p;
  for (std::size_t i = 0; i < n; ++i) {
    // Missing bytes stay 0, and the first byte becomes the highest of the number, so comparing two
    // numbers gives the same result as memcmp over the prefix bytes.
    std::uint8_t b[8] = {};
    std::memcpy(b, base + i * keyLength + from, p);
    std::uint64_t v = 0;
    for (std::uint8_t c : b) v = (v << 8) | c;
    items[i] = {v, static_cast<std::uint32_t>(i)};
  }
  // The numbers are sorted a byte at a time from the lowest (a byte all
  // keys share costs nothing); the sort keeps the order of equal numbers,
  // which is record order. Runs of equal numbers are then put in order by
  // the rest of their keys.
  {
    // One pass counts all eight byte positions. The counts stay right for the later passes because
    // moving items around does not change how often a byte value occurs.
    std::vector<std::array<std::uint32_t, 256>> counts(8);
    for (auto& c : counts) c.fill(0);
    for (const Item& it : items) {
      for (int b = 0; b < 8; ++b) ++counts[b][(it.prefix >> (8 * b)) & 0xFF];
    }
    std::vector<Item> other(n);
    for (int b = 0; b < 8; ++b) {
      auto& c = counts[b];
      // If one value occurs n times, every item has it at this position and the pass would move
      // nothing.
      if (std::find(c.begin(), c.end(), static_cast<std::uint32_t>(n)) != c.end()) continue;
      // Turns the counts into start positions: counts of 2, 0 and 3 become 0, 2 and 2. Each item
      // is then put at its value's position, which moves up by one, so items with equal bytes keep
      // their order.
      std::uint32_t at = 0;
      for (auto& v : c) {
        const std::uint32_t k = v;
        v = at;
        at += k;
      }
      for (const Item& it : items) other[c[(it.prefix >> (8 * b)) & 0xFF]++] = it;
      items.swap(other);
    }
  }
  // When the prefix reaches the end of the key, equal numbers mean equal keys and the order is
  // already final.
  if (rest > 0) {
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && items[j].prefix == items[i].prefix) ++j;
      if (j - i > 1) {
        std::sort(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(j),
                  [&](const Item& a, const Item& b) {
                    const int c = std::memcmp(base + std::size_t{a.index} * keyLength + from + p,
                                              base + std::size_t{b.index} * keyLength + from + p, rest);
                    // std::sort does not keep the order of equal elements, so the record number
                    // has to be compared here.
                    return c != 0 ? c < 0 : records[a.index] < records[b.index];
                  });
      }
      i = j;
    }
  }
  std::vector<std::uint32_t> order(n);
  std::vector<std::uint32_t> sortedRecords(n);
  // For keys "b", "a" with records 5, 6 this gives order {1, 0} and records {6, 5}: `order` points
  // into the unmoved keys, while `records` is already sorted. Both are read with the same i
  // afterwards.
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = items[i].index;
    sortedRecords[i] = records[items[i].index];
  }
  records.swap(sortedRecords);
  return order;
}

}  // namespace

// ---------------------------------------------------------------- sharing

class CompoundIndex::Hold {
 public:
  Hold(CompoundIndex& index, bool exclusive) : m_index(index), m_status(index.lockFile(exclusive)) {}
  ~Hold() {
    if (m_held) (void)m_index.unlockFile();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  const Status& status() const { return m_status; }
  // Lets go now: what failed in writing the change out.
  Status release() {
    if (!m_held) return Status::ok();
    m_held = false;
    return m_index.unlockFile();
  }

 private:
  CompoundIndex& m_index;
  Status m_status;
  bool m_held = m_status.isOk();
};

Status CompoundIndex::lockFile(bool exclusive) {
  if (!shared()) return Status::ok();
  if (m_lockDepth > 0) {
    // Inside a reading no change begins: the lock is never raised.
    assert(m_lockExclusive || !exclusive);
    ++m_lockDepth;
    return Status::ok();
  }
  auto refreshed = m_file->lock(exclusive && !m_host.readOnly());
  if (!refreshed) return refreshed.status();
  m_lockDepth = 1;
  m_lockExclusive = exclusive;
  if (refreshed.value() == IndexFile::Refreshed::Tags) {
    prepareAll();
  } else if (refreshed.value() == IndexFile::Refreshed::Pages) {
    ++m_version;  // the orders find their places again
  }
  return Status::ok();
}

Status CompoundIndex::unlockFile() {
  if (!shared()) return Status::ok();
  assert(m_lockDepth > 0);
  if (--m_lockDepth > 0) return Status::ok();
  return m_file->unlock();
}

Status CompoundIndex::beginChange() {
  if (Status s = lockFile(true); !s) return s;
  if (m_path.empty()) return Status::ok();
  if (Status s = m_file->reserveForChange(); !s) {
    (void)unlockFile();
    return s;
  }
  return Status::ok();
}

Status CompoundIndex::endChange() { return unlockFile(); }

// ---------------------------------------------------------------- order

class CompoundOrder final : public table::IndexOrder {
 public:
  CompoundOrder(CompoundIndex& index, table::IndexHost& host) : m_index(index), m_host(host) {}
  // Points the order at a tag's position in the file and drops what was cached for the earlier
  // one. prepareAll() calls this again whenever positions may have moved, so the object a table
  // holds stays the same while its tag's position changes.
  void bind(std::size_t tag, const table::TagInfo& info) {
    m_bound = true;
    m_tag = tag;
    m_info = info;
    m_summaryVersion = ~0ull;
    m_last.reset();
  }
  std::size_t tag() const { return m_tag; }
  // The tag is gone (a structure change dropped it): the order stays valid
  // as an object for whoever still holds it, and answers NotFound.
  void unbind() {
    m_bound = false;
    m_last.reset();
  }
  bool bound() const { return m_bound; }

  const table::TagInfo& info() const override { return m_info; }

  Result<RecordNumber> first() override {
    CompoundIndex::Hold hold(m_index, false);
    if (!hold.status()) return hold.status();
    TagCursor c = m_index.file().cursor(m_tag);
    if (Status s = ready(); !s) return s;
    if (Status s = c.first(); !s) return s;
    return within(c.valid() ? c.record() : table::kNoRecord);
  }
  Result<RecordNumber> last() override {
    CompoundIndex::Hold hold(m_index, false);
    if (!hold.status()) return hold.status();
    TagCursor c = m_index.file().cursor(m_tag);
    if (Status s = ready(); !s) return s;
    if (Status s = c.last(); !s) return s;
    return within(c.valid() ? c.record() : table::kNoRecord);
  }
  Result<RecordNumber> next(RecordNumber rec) override { return step(rec, true); }
  Result<RecordNumber> prev(RecordNumber rec) override { return step(rec, false); }

  Result<SeekResult> seek(const Value& key, bool exact) override {
    CompoundIndex::Hold hold(m_index, false);
    if (!hold.status()) return hold.status();
    if (Status s = ready(); !s) return s;
    auto bytes = m_index.seekKey(m_tag, key, exact);
    if (!bytes) return bytes.status();
    TagCursor c = m_index.file().cursor(m_tag);
    if (Status s = c.seek(bytes.value()); !s) return s;
    SeekResult r;
    if (c.valid()) {
      auto rec = within(c.record());
      if (!rec) return rec.status();
      r.record = rec.value();
      r.found = c.key().substr(0, bytes->size()) == bytes.value();
    }
    return r;
  }

  Result<std::uint64_t> count() override {
    CompoundIndex::Hold hold(m_index, false);
    if (!hold.status()) return hold.status();
    if (Status s = summary(); !s) return s;
    return m_total;
  }
  Result<RecordNumber> recordAt(std::uint64_t position) override {
    CompoundIndex::Hold hold(m_index, false);
    if (!hold.status()) return hold.status();
    if (Status s = summary(); !s) return s;
    if (position >= m_total) return table::kNoRecord;
    if (!m_materialized.empty()) return m_materialized[position];
    auto it = std::upper_bound(m_leaves.begin(), m_leaves.end(), position,
                               [](std::uint64_t p, const Leaf& l) { return p < l.before; });
    --it;
    TagCursor c = m_index.file().cursor(m_tag);
    if (Status s = c.seekPage(it->page, position - it->before); !s) return s;
    return within(c.valid() ? c.record() : table::kNoRecord);
  }
  Result<std::optional<std::uint64_t>> positionOf(RecordNumber rec) override {
    CompoundIndex::Hold hold(m_index, false);
    if (!hold.status()) return hold.status();
    if (Status s = summary(); !s) return s;
    if (!m_materialized.empty() || m_index.storedOrderOnly(m_tag)) {
      auto it = m_positions.find(rec);
      if (it == m_positions.end()) return std::optional<std::uint64_t>();
      return std::optional<std::uint64_t>(it->second);
    }
    TagCursor c = m_index.file().cursor(m_tag);
    auto found = locate(rec, c);
    if (!found) return found.status();
    if (!found.value()) return std::optional<std::uint64_t>();
    auto it = m_leafBefore.find(c.page());
    if (it == m_leafBefore.end()) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(it->second + c.indexInPage());
  }

 private:
  struct Leaf {
    std::uint32_t page;
    std::uint64_t before;
  };

  Status ready() const {
    if (!m_bound) {
      return Status::error(ErrorCode::NotFound, fmt::format("Tag {} is not found.", m_info.name));
    }
    return m_index.usable(m_tag);
  }

  // A record number the tag gives, checked against the table's end: one
  // past it means the index belongs to other rows (damage, not the end).
  Result<RecordNumber> within(RecordNumber rec) {
    // The second count is asked for only when the first is too small: record 101 passes with a
    // recordCount() of 100 if currentRecordCount() gives 101.
    if (rec == table::kNoRecord || rec <= m_host.recordCount() || rec <= m_host.currentRecordCount()) return rec;
    return m_index.damaged(
        m_tag, fmt::format("it holds record {}, but the table has {} records", rec, m_host.recordCount()));
  }

  // Puts `c` on rec's entry; false when rec has none. A record whose key the
  // tag must hold (every record's, unless FOR or uniqueness leaves it out)
  // and does not is damage.
  Result<bool> locate(RecordNumber rec, TagCursor& c) {
    auto bytes = m_host.currentRecordBytes(rec);
    if (!bytes) return bytes.status();
    auto key = m_index.keyOf(m_tag, rec, bytes.value());
    if (!key) return key.status();
    if (!key.value()) return false;
    if (Status s = c.seekEntry(*key.value(), rec); !s) return s;
    if (c.valid() && c.record() == rec && c.key() == *key.value()) return true;
    const TagInfo& info = m_index.file().tag(m_tag);
    if (info.unique() || info.candidate()) return false;
    return m_index.damaged(m_tag, fmt::format("record {} has no entry of its key", rec));
  }

  Result<RecordNumber> step(RecordNumber rec, bool forward) {
    CompoundIndex::Hold hold(m_index, false);
    if (!hold.status()) return hold.status();
    if (Status s = ready(); !s) return s;
    if (m_index.storedOrderOnly(m_tag)) {
      // Keys of a collated tag cannot be computed here; walk the stored order.
      if (Status s = summary(); !s) return s;
      auto it = m_positions.find(rec);
      if (it == m_positions.end()) return table::kNoRecord;
      const std::uint64_t p = it->second;
      if (forward) return p + 1 < m_materialized.size() ? m_materialized[p + 1] : table::kNoRecord;
      return p > 0 ? m_materialized[p - 1] : table::kNoRecord;
    }
    // A walk asks for the entry next to the one it was just given: keep the
    // cursor, so that each step costs no search while the index is unchanged.
    if (!(m_last && m_lastVersion == m_index.version() && m_last->valid() &&
          m_last->record() == rec)) {
      TagCursor c = m_index.file().cursor(m_tag);
      auto found = locate(rec, c);
      if (!found) return found.status();
      if (!found.value()) return table::kNoRecord;
      m_last = c;
      m_lastVersion = m_index.version();
    }
    if (Status s = forward ? m_last->next() : m_last->prev(); !s) return s;
    return within(m_last->valid() ? m_last->record() : table::kNoRecord);
  }

  // Entry counts per leaf (and, for collated tags, the whole order), made
  // again after every change of the index.
  Status summary() {
    // Safe to call before every positional answer: the walk over the whole tag happens once per
    // index version.
    if (m_summaryVersion == m_index.version()) return Status::ok();
    if (Status s = ready(); !s) return s;
    m_leaves.clear();
    m_leafBefore.clear();
    m_materialized.clear();
    m_positions.clear();
    m_total = 0;
    const bool collated = m_index.storedOrderOnly(m_tag);
    TagCursor c = m_index.file().cursor(m_tag);
    Status s = c.first();
    std::uint32_t page = kNoPage;
    RecordNumber highest = 0;
    for (; s && c.valid(); s = c.next()) {
      highest = std::max<RecordNumber>(highest, c.record());
      // Entries of a leaf follow each other in the walk, so a new page number means a new leaf,
      // and m_total is the number of entries before it.
      if (c.page() != page) {
        page = c.page();
        m_leaves.push_back({page, m_total});
        m_leafBefore[page] = m_total;
      }
      if (collated) {
        m_positions[c.record()] = m_total;
        m_materialized.push_back(c.record());
      }
      ++m_total;
    }
    if (!s) return s;
    // checkCounts() marks the tag in the file; damaged() also records the failure in the runtime,
    // so that ready() refuses the tag from then on.
    if (Status counts = m_index.checkCounts(m_tag, m_total, highest); !counts) return m_index.damaged(m_tag, counts);
    // Set only after a complete walk. After a failure the old number stays, and the half-filled
    // lists are not taken for valid ones.
    m_summaryVersion = m_index.version();
    return Status::ok();
  }

  CompoundIndex& m_index;
  table::IndexHost& m_host;
  // Position of the tag in the file, meaningful only while m_bound is true.
  std::size_t m_tag = 0;
  table::TagInfo m_info;
  // Index version for which the five summary members below hold; all bits set means none yet.
  std::uint64_t m_summaryVersion = ~0ull;
  // In walk order, so `before` rises from leaf to leaf, which the binary search in recordAt()
  // relies on.
  std::vector<Leaf> m_leaves;
  std::unordered_map<std::uint32_t, std::uint64_t> m_leafBefore;
  std::uint64_t m_total = 0;
  // The whole order as record numbers, filled only for tags whose keys cannot be computed here;
  // m_positions is its reverse.
  std::vector<RecordNumber> m_materialized;
  std::unordered_map<RecordNumber, std::uint64_t> m_positions;
  // Cursor of the last step(), usable only together with m_lastVersion.
  std::optional<TagCursor> m_last;
  std::uint64_t m_lastVersion = ~0ull;
  bool m_bound = false;
};

// ---------------------------------------------------------------- index

void registerCompoundIndex() {
  // Later calls return at once, so the "cdx" factory is registered a single time.
  static bool done = false;
  if (done) return;
  done = true;
  table::registerStructuralIndexFactory(
      "cdx",
      [](table::IndexHost& host, const std::string& path,
         const table::IndexOpenOptions& options) -> Result<std::unique_ptr<table::StructuralIndex>> {
        auto index = CompoundIndex::open(host, path, options);
        if (!index) return index.status();
        return std::unique_ptr<table::StructuralIndex>(std::move(index.value()));
      });
}

Result<std::unique_ptr<CompoundIndex>> CompoundIndex::open(table::IndexHost& host,
                                                           const std::string& path,
                                                           const table::IndexOpenOptions& options) {
  auto store = FileStore::open(path, options.readOnly || host.readOnly());
  if (!store) return store.status();
  // Shared: the headers are read under the file's lock, so that another
  // process's change is not seen half done.
  const bool shared = !options.exclusive && !host.exclusive();
  PageStore& raw = *store.value();
  if (shared && !raw.lock(false)) {
    return Status::error(ErrorCode::Io, fmt::format("Index file {} is locked by another user.", path));
  }
  // The size as it is under the lock: another process may have grown the
  // file since it was opened.
  if (shared) {
    if (Status s = raw.refresh(); !s) {
      raw.unlock();
      return s;
    }
  }
  const std::uint64_t size = store.value()->size();
  auto file = IndexFile::open(std::move(store.value()));
  if (shared) raw.unlock();
  if (!file) return file.status();
  std::unique_ptr<CompoundIndex> index(new CompoundIndex(host, path, std::move(file.value())));
  index->prepareAll();
  Hold hold(*index, false);
  if (!hold.status()) return hold.status();
  if (size <= kCheckOnOpen) {
    CheckReport report = index->m_file->check();
    for (auto& d : report.damage) {
      if (std::find(index->m_problems.begin(), index->m_problems.end(), d) == index->m_problems.end()) {
        index->m_problems.push_back(d);
      }
    }
    index->checkAllCounts();
  }
  return index;
}

Result<std::unique_ptr<CompoundIndex>> CompoundIndex::create(table::IndexHost& host,
                                                             const std::string& path) {
  std::unique_ptr<PageStore> store;
  // An empty path means an index held in memory only, as for cursors; reload() and reindex() use
  // the same test to tell the two kinds apart.
  if (path.empty()) {
    store = std::make_unique<MemoryStore>(std::string(), "(memory)");
  } else {
    auto f = FileStore::create(path);
    if (!f) return f.status();
    store = std::move(f.value());
  }
  auto file = IndexFile::create(std::move(store));
  if (!file) return file.status();
  std::unique_ptr<CompoundIndex> index(new CompoundIndex(host, path, std::move(file.value())));
  index->prepareAll();
  return index;
}

CompoundIndex::CompoundIndex(table::IndexHost& host, std::string path,
                             std::unique_ptr<IndexFile> file)
    : m_host(host), m_path(std::move(path)), m_file(std::move(file)) {}

CompoundIndex::~CompoundIndex() = default;

Result<CompoundIndex::Runtime> CompoundIndex::compileTag(const std::string& key, const std::string& forExpr,
                                                         int storedLength, std::string_view collation) {
  Runtime rt;
  auto k = m_host.compile(key);
  if (!k) return k.status();
  rt.key = std::move(k.value());
  const bool general = collation == kGeneralCollation;
  // A stored GENERAL key holds two bytes per character.
  auto spec = specFor(m_host, key, *rt.key, general && storedLength > 0 ? storedLength / 2 : storedLength);
  if (!spec) return spec.status();
  rt.spec = spec.value();
  rt.spec.general = general && rt.spec.type == KeyType::Character;
  if (rt.spec.length() > kMaxKeyLength) {
    return Status::error(ErrorCode::InvalidArgument,
                         fmt::format("The key of {} is {} bytes long; an index key holds at most {}.",
                                     key, rt.spec.length(), kMaxKeyLength));
  }
  if (!trim(forExpr).empty()) {
    auto f = m_host.compile(forExpr);
    if (!f) return f.status();
    if (f.value()->type() != ValueType::Logical) {
      return Status::error(ErrorCode::Type,
                           fmt::format("The FOR expression {} is not logical.", forExpr));
    }
    rt.forExpr = std::move(f.value());
  }
  rt.spans = rt.key->spansRead();
  if (rt.spans && rt.forExpr) {
    auto more = rt.forExpr->spansRead();
    if (more) {
      rt.spans->insert(rt.spans->end(), more->begin(), more->end());
    } else {
      rt.spans.reset();
    }
  }
  return rt;
}

bool CompoundIndex::keyUnchanged(const Runtime& rt, std::string_view oldRecord, std::string_view newRecord) {
  if (!rt.key || !rt.spans || oldRecord.empty() || newRecord.empty()) return false;
  for (const table::RecordSpan& span : *rt.spans) {
    const auto end = static_cast<std::size_t>(span.offset) + static_cast<std::size_t>(span.length);
    if (span.offset < 0 || end > oldRecord.size() || end > newRecord.size()) return false;
    if (std::memcmp(oldRecord.data() + span.offset, newRecord.data() + span.offset,
                    static_cast<std::size_t>(span.length)) != 0)
      return false;
  }
  return true;
}

Status CompoundIndex::prepare(std::size_t tag) {
  const TagInfo& info = m_file->tag(tag);
  Runtime& rt = m_runtime[tag];
  if (!m_file->tagStatus(tag)) return rt.problem = m_file->tagStatus(tag);
  auto compiled = compileTag(info.keyExpression, info.forExpression, info.collated() ? 0 : info.keyLength,
                                          info.collation);
  if (!compiled && compiled.status().number() == expr::kErrVariableNotFound && !m_host.container().empty() &&
      (namesUnknownLongName(m_host, info.keyExpression) ||
       namesUnknownLongName(m_host, info.forExpression))) {
    // A name the table cannot resolve in a table of a database container:
    // most likely a long field name that only the container knows. The
    // stored keys still give the order; nothing can be added to them.
    rt = Runtime{};
    rt.spec = storedKeySpec(*m_file, tag);
    m_file->setFill(tag, rt.spec.fill());
    rt.unknownKey = Status::error(
        ErrorCode::ReadOnly,
        fmt::format("Tag {} can be read but not kept up to date: its key cannot be computed without "
                    "the table's database container file {} ({})",
                    info.name, m_host.container(), compiled.status().message()));
    return rt.unknownKey;
  }
  if (!compiled) {
    return rt.problem = m_file->markDamaged(
               tag, fmt::format("its expression does not compile ({})", compiled.status().message()));
  }
  rt = std::move(compiled.value());
  if (info.collated()) {
    m_file->setFill(tag, 0);
  } else {
    if (rt.spec.length() != info.keyLength) {
      return rt.problem = m_file->markDamaged(
                 tag, fmt::format("its keys are {} bytes long but its expression gives {}",
                                  info.keyLength, rt.spec.length()));
    }
    m_file->setFill(tag, rt.spec.fill());
  }
  return Status::ok();
}

void CompoundIndex::prepareAll() {
  m_runtime.clear();
  m_runtime.resize(m_file->tagCount());
  // Orders live as long as the index: a table may still hold one whose tag
  // has just gone.
  for (auto& [name, order] : m_orders) order->unbind();
  for (std::size_t t = 0; t < m_file->tagCount(); ++t) {
    note(prepare(t));
    const TagInfo& i = m_file->tag(t);
    auto& order = m_orders[i.name];
    if (!order) order = std::make_unique<CompoundOrder>(*this, m_host);
    order->bind(t, table::TagInfo{i.name, i.keyExpression, i.forExpression, i.descending,
                                  i.unique(), i.candidate(), i.collation});
  }
  ++m_version;
}

void CompoundIndex::note(const Status& s) {
  // Accepts an ok status too, so callers can pass on any result without testing it.
  if (s || s.message().empty()) return;
  if (std::find(m_problems.begin(), m_problems.end(), s.message()) == m_problems.end()) {
    m_problems.push_back(s.message());
  }
}

Status CompoundIndex::usable(std::size_t tag) const {
  // The runtime's problem is set by prepare() or damaged(); the file may have marked the tag on
  // its own since then, so both are asked.
  if (!m_runtime[tag].problem) return m_runtime[tag].problem;
  return m_file->tagStatus(tag);
}

bool CompoundIndex::storedOrderOnly(std::size_t tag) const {
  // A status that tests false is an error, so the second part reads: there is no compiled key, and
  // the reason is a name only the container knows.
  return m_file->tag(tag).collated() || (!m_runtime[tag].key && !m_runtime[tag].unknownKey);
}

Status CompoundIndex::checkChange(table::PendingChange change) const {
  // Answers before a change is made whether the index could follow it; the first tag that could
  // not gives the reason.
  for (std::size_t t = 0; t < m_runtime.size() && t < m_file->tagCount(); ++t) {
    const Runtime& rt = m_runtime[t];
    // Passes over tags whose key can be computed, and tags already damaged, which change() skips
    // as well.
    if (rt.unknownKey || !m_file->tagStatus(t)) continue;
    // A deletion flag is no part of a key; it decides only what a FOR admits.
    if (change == table::PendingChange::DeleteFlag && m_file->tag(t).forExpression.empty()) continue;
    return rt.unknownKey;
  }
  return Status::ok();
}

std::vector<table::TagInfo> CompoundIndex::tags() const {
  std::vector<table::TagInfo> out;
  for (std::size_t t = 0; t < m_file->tagCount(); ++t) {
    const TagInfo& i = m_file->tag(t);
    out.push_back({i.name, i.keyExpression, i.forExpression, i.descending, i.unique(), i.candidate(), i.collation});
  }
  return out;
}

Result<table::IndexOrder*> CompoundIndex::order(std::string_view tag) {
  // Tag names are looked up in capitals, so callers may use any case. The pointer returned belongs
  // to the index and must not outlive it.
  auto it = m_orders.find(upper(tag));
  if (it == m_orders.end() || !it->second->bound()) {
    return Status::error(ErrorCode::NotFound, fmt::format("Tag {} is not found.", upper(tag)));
  }
  if (Status s = usable(it->second->tag()); !s) return s;
  return static_cast<table::IndexOrder*>(it->second.get());
}

Result<std::optional<std::string>> CompoundIndex::keyOf(std::size_t tag, RecordNumber rec,
                                                         std::string_view record) {
  std::string key;
  auto has = keyInto(m_runtime[tag], tag, rec, record, key);
  if (!has) return has.status();
  // No value means that the FOR leaves the record out, which is different from an error.
  if (!has.value()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(key));
}

Result<bool> CompoundIndex::keyInto(Runtime& rt, std::size_t tag, RecordNumber rec,
                                    std::string_view record, std::string& out) {
  if (!rt.key) {
    if (!rt.unknownKey) return rt.unknownKey;
    return usable(tag);
  }
  if (rt.forExpr) {
    auto v = rt.forExpr->evaluate(rec, record);
    if (!v) return v.status();
    if (v->type() != ValueType::Logical || !v->boolean()) return false;
  }
  auto v = rt.key->evaluate(rec, record);
  if (!v) return v.status();
  if (rt.spec.general && v->type() == ValueType::Character) {
    // GENERAL weights are read from the text itself, whatever its code page.
    auto key = encodeKey(v.value(), rt.spec);
    if (!key) return key.status();
    out = std::move(key.value());
    return true;
  }
  if (rt.spec.type == KeyType::Character && v->type() == ValueType::Character) {
    const std::string& text = v->text();
    bool ascii = true;
    for (unsigned char c : text) {
      if (c >= 0x80) {
        ascii = false;
        break;
      }
    }
    if (ascii && !rt.spec.nullable) {
      // The common case, without a copy: ASCII is the same in every code page.
      out.assign(text, 0, std::min<std::size_t>(text.size(), rt.spec.width));
      out.resize(rt.spec.width, ' ');
      return true;
    }
    auto bytes = toCodePage(m_host.codePage(), text);
    if (!bytes) return bytes.status();
    auto key = encodeKey(Value::character(std::move(bytes.value())), rt.spec);
    if (!key) return key.status();
    out = std::move(key.value());
    return true;
  }
  auto key = encodeKey(v.value(), rt.spec);
  if (!key) return key.status();
  out = std::move(key.value());
  return true;
}

Result<std::string> CompoundIndex::seekKey(std::size_t tag, const Value& key, bool exact) {
  if (!m_runtime[tag].unknownKey && !m_runtime[tag].key) {
    auto spec = seekSpecFor(m_runtime[tag].spec, key);
    if (!spec) return spec.status();
    if (spec->type != KeyType::Character || key.type() != ValueType::Character)
      return encodeSeekKey(key, spec.value(), exact);
  }
  const KeySpec& spec = m_runtime[tag].spec;
  if (spec.general) return encodeSeekKey(key, spec, exact);
  if (spec.type == KeyType::Character && key.type() == ValueType::Character) {
    auto bytes = toCodePage(m_host.codePage(), key.text());
    if (!bytes) return bytes.status();
    return encodeSeekKey(Value::character(std::move(bytes.value())), spec, exact);
  }
  // Numbers, dates and datetimes may be sought by any value of their family.
  if (spec.type == KeyType::DateTime && key.type() == ValueType::Date) {
    return encodeSeekKey(Value::dateTime({key.dateValue().jdn, 0}), spec, exact);
  }
  return encodeSeekKey(key, spec, exact);
}

// ---------------------------------------------------------------- upkeep

Status CompoundIndex::change(RecordNumber rec, std::string_view oldRecord,
                             std::string_view newRecord) {
  // A change that touches none of the bytes the tags' keys follow from
  // (the usual replace of fields no tag is on) leaves the index as it is.
  // Shared, the tags are only known current under the file's lock.
  if (!oldRecord.empty() && !newRecord.empty() && (!shared() || m_lockDepth > 0)) {
    bool untouched = true;
    for (std::size_t t = 0; untouched && t < m_file->tagCount(); ++t)
      untouched = keyUnchanged(m_runtime[t], oldRecord, newRecord) || !usable(t);
    if (untouched) return Status::ok();
  }
  Hold hold(*this, true);
  if (!hold.status()) {
    note(hold.status());
    return hold.status();
  }
  Status first;
  ++m_version;
  for (std::size_t t = 0; t < m_file->tagCount(); ++t) {
    if (!usable(t)) continue;
    if (keyUnchanged(m_runtime[t], oldRecord, newRecord)) continue;
    if (!m_runtime[t].unknownKey && !m_runtime[t].key && !oldRecord.empty() && !newRecord.empty() &&
        m_file->tag(t).forExpression.empty() && oldRecord.substr(1) == newRecord.substr(1)) {
      continue;  // only the deletion flag changed: its key is the same
    }
    if (m_file->tag(t).collated()) {
      // Its keys cannot be made here: from now on it is out of date.
      Status s = m_file->markDamaged(
          t, fmt::format("it uses the collation {}, which this program cannot update, and the "
                         "table has changed; reindex to rebuild it",
                         m_file->tag(t).collation));
      if (first) first = s;
      continue;
    }
    std::optional<std::string> oldKey, newKey;
    if (!oldRecord.empty()) {
      auto k = keyOf(t, rec, oldRecord);
      if (!k) {
        if (first) first = m_file->markDamaged(t, fmt::format("the key of record {} cannot be computed ({})", rec, k.status().message()));
        continue;
      }
      oldKey = std::move(k.value());
    }
    if (!newRecord.empty()) {  // empty: the record is taken away
      auto k = keyOf(t, rec, newRecord);
      if (!k) {
        if (first) first = m_file->markDamaged(t, fmt::format("the key of record {} cannot be computed ({})", rec, k.status().message()));
        continue;
      }
      newKey = std::move(k.value());
    }
    if (oldKey == newKey) continue;
    Status s;
    if (oldKey) {
      if (m_file->tag(t).unique()) {
        auto holder = m_file->findKey(t, *oldKey);
        if (!holder) {
          s = holder.status();
        } else if (holder.value() && *holder.value() == rec) {
          s = m_file->erase(t, *oldKey, rec);
          if (s) s = refillUnique(t, *oldKey, rec);
        }
      } else {
        s = m_file->erase(t, *oldKey, rec);
      }
    }
    if (s && newKey) s = m_file->insert(t, *newKey, rec);
    if (!s && first) first = s;
  }
  // Other programs may read the file at any time: nothing stays buffered.
  if (Status s = m_file->flush(); !s && first) first = s;
  if (Status s = hold.release(); !s && first) first = s;
  note(first);
  return first;
}

// A unique tag keeps one record per key: when it loses that record, the
// lowest other record with the same key takes its place.
Status CompoundIndex::refillUnique(std::size_t tag, const std::string& key, RecordNumber except) {
  const RecordNumber count = shared() ? m_host.currentRecordCount() : m_host.recordCount();
  for (RecordNumber r = 1; r <= count; ++r) {
    if (r == except) continue;
    auto bytes = m_host.recordBytes(r);
    if (!bytes) return bytes.status();
    auto k = keyOf(tag, r, bytes.value());
    if (!k) return k.status();
    if (k.value() && *k.value() == key) return m_file->insert(tag, key, r);
  }
  return Status::ok();
}

Status CompoundIndex::onAppend(RecordNumber rec, std::string_view record) {
  return change(rec, {}, record);
}

Status CompoundIndex::onTakeBack(RecordNumber first, std::string_view records, int recordLength) {
  Status result;
  const std::size_t length = static_cast<std::size_t>(recordLength);
  // Last first: each is the highest record of its keys.
  for (std::size_t n = records.size() / length; n > 0; --n) {
    Status s = change(first + static_cast<RecordNumber>(n - 1), records.substr((n - 1) * length, length), {});
    if (!s && result) result = s;
  }
  return result;
}

Status CompoundIndex::onReplace(RecordNumber rec, std::string_view oldRecord,
                                std::string_view newRecord) {
  return change(rec, oldRecord, newRecord);
}

Status CompoundIndex::onDeleteFlag(RecordNumber rec, bool deleted) {
  auto bytes = m_host.recordBytes(rec);
  if (!bytes) return bytes.status();
  std::string old = bytes.value();
  // The table already holds the new flag when this is called, so the earlier record is rebuilt by
  // turning byte 0 back: a record now deleted had a blank there, one now recalled had '*'.
  if (!old.empty()) old[0] = deleted ? ' ' : '*';
  return change(rec, old, bytes.value());
}

Status CompoundIndex::onZap() {
  Hold hold(*this, true);
  if (!hold.status()) return hold.status();
  Status first;
  ++m_version;
  for (std::size_t t = 0; t < m_file->tagCount(); ++t) {
    if (!usable(t)) continue;
    Status s = m_file->clearTag(t);
    if (!s && first) first = s;
  }
  if (Status s = m_file->flush(); !s && first) first = s;
  note(first);
  return first;
}

Status CompoundIndex::onPack(const std::vector<RecordNumber>&) {
  // Record numbers change throughout: rebuilding is both simplest and fastest.
  return reindex();
}

Status CompoundIndex::onStructureChange() {
  // Fields may have moved or changed, so expressions are compiled against the new structure before
  // reindex() consults the runtimes.
  prepareAll();
  return reindex();
}

Status CompoundIndex::rebuildInto(CompoundIndex& target, const std::vector<RecordNumber>& oldToNew,
                                  RewriteNotes& notes) {
  for (std::size_t t = 0; t < m_file->tagCount(); ++t) {
    const TagInfo& info = m_file->tag(t);
    if (info.keyExpression.empty()) {
      notes.lost.push_back(fmt::format("Tag {} could not be rebuilt: its header is damaged.", info.name));
      continue;
    }
    Status why;
    auto compiled = target.compileTag(info.keyExpression, info.forExpression, info.collated() ? 0 : info.keyLength,
                                          info.collation);
    if (compiled) {
      Runtime rt = std::move(compiled.value());
      TagDefinition def;
      def.name = info.name;
      def.keyExpression = info.keyExpression;
      def.forExpression = info.forExpression;
      def.keyLength = rt.spec.length();
      def.fill = rt.spec.fill();
      def.descending = info.descending;
      def.unique = info.unique();
      def.candidate = info.candidate();
      def.nullableKey = rt.spec.nullable;
      def.collation = rt.spec.general ? kGeneralCollation : "";
      why = target.buildInto(*target.m_file, def, rt);
      if (why) continue;
      // A full disk, or rows that break a candidate key: the rewrite cannot
      // keep its promise and is given up.
      if (why.code() == ErrorCode::Io || why.code() == ErrorCode::Exists) return why;
    } else {
      why = compiled.status();
    }
    // The key cannot be computed over the table as it will be: the tag keeps
    // the entries it has, with the records' new numbers, and is rebuilt once
    // its expression fits again.
    std::vector<std::uint8_t> keys;
    std::vector<std::uint32_t> records;
    Status read = m_file->readEntries(t, keys, records);
    if (!read && read.code() == ErrorCode::Corrupt && !m_runtime[t].key) {
      // The fill byte of keys is known from the expression; without one the
      // keys read right under one of the two fills, and the walk's own order
      // checks tell which.
      const std::uint8_t tried = m_file->fill(t);
      m_file->setFill(t, tried == ' ' ? 0 : ' ');
      keys.clear();
      records.clear();
      read = m_file->readEntries(t, keys, records);
      if (!read) m_file->setFill(t, tried);
    }
    if (read) {
      const int kl = info.keyLength;
      if (!oldToNew.empty()) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
          const RecordNumber to = records[i] >= 1 && records[i] <= oldToNew.size() ? oldToNew[records[i] - 1] : 0;
          if (!to) continue;
          std::memmove(keys.data() + out * kl, keys.data() + i * kl, kl);
          records[out++] = to;
        }
        records.resize(out);
        keys.resize(out * kl);
      }
      TagDefinition def;
      def.name = info.name;
      def.keyExpression = info.keyExpression;
      def.forExpression = info.forExpression;
      def.keyLength = kl;
      def.fill = m_file->fill(t);
      def.descending = info.descending;
      def.unique = info.unique();
      def.candidate = info.candidate();
      def.nullableKey = info.nullableKey();
      def.collation = info.collation;
      std::vector<std::uint32_t> order(records.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
      read = target.m_file->buildTag(def, keys.data(), order.data(), records.data(), records.size());
      if (read.code() == ErrorCode::Io) return read;
    }
    if (read) {
      notes.kept.push_back(fmt::format("Tag {} was not rebuilt and keeps its entries as they were: {}", info.name,
                                       why.message()));
    } else {
      notes.lost.push_back(
          fmt::format("Tag {} could not be rebuilt: {} ({})", info.name, why.message(), read.message()));
    }
  }
  return target.m_file->flush();
}

Status CompoundIndex::stageRewrite(table::IndexHost& rewritten, const std::string& stagedPath,
                                   const std::vector<RecordNumber>& oldToNew, RewriteNotes& notes) {
  auto target = CompoundIndex::create(rewritten, stagedPath);
  if (!target) return target.status();
  Status s = rebuildInto(*target.value(), oldToNew, notes);
  // Flushed even after a failed rebuild, but the earlier error is the one that is reported.
  if (Status f = target.value()->m_file->flush(); !f && s) s = f;
  // The staged file is about to replace the one in use, so its contents must have reached the disk
  // before the caller moves it.
  if (s) s = target.value()->m_file->sync();
  // Closes the file first, because some platforms refuse to remove or rename one that is open.
  target.value().reset();
  if (!s) std::filesystem::remove(stagedPath);
  return s;
}

Status CompoundIndex::reload() {
  // An index in memory has no file to read again.
  if (m_path.empty()) return Status::ok();
  // The file in use stays until the new one has opened: a failure leaves an
  // index that still answers (with the message), never none.
  auto store = FileStore::open(m_path, m_host.readOnly());
  if (!store) return store.status();
  const std::uint64_t size = store.value()->size();
  auto file = IndexFile::open(std::move(store.value()));
  if (!file) return file.status();
  m_file = std::move(file.value());
  m_problems.clear();
  // The orders still hold cursors and positions from the file just replaced; this call drops them
  // and binds the orders to the new one.
  prepareAll();
  if (size <= kCheckOnOpen) checkAllCounts();
  return Status::ok();
}

Status CompoundIndex::reindex() {
  RewriteNotes notes;
  if (shared()) {
    // Other users have the file open: a new file in its place would leave
    // them writing to the old one. The tags are rebuilt in place, under
    // the file's lock.
    Hold hold(*this, true);
    if (!hold.status()) return hold.status();
    std::vector<TagInfo> infos;
    for (std::size_t t = 0; t < m_file->tagCount(); ++t) infos.push_back(m_file->tag(t));
    Status failed;
    for (const TagInfo& info : infos) {
      if (info.keyExpression.empty()) {
        notes.lost.push_back(fmt::format("Tag {} could not be rebuilt: its header is damaged.", info.name));
        continue;
      }
      auto compiled = compileTag(info.keyExpression, info.forExpression, info.collated() ? 0 : info.keyLength,
                                          info.collation);
      if (!compiled) {
        notes.kept.push_back(fmt::format("Tag {} was not rebuilt and keeps its entries as they were: {}", info.name,
                                         compiled.status().message()));
        continue;
      }
      Runtime rt = std::move(compiled.value());
      TagDefinition def;
      def.name = info.name;
      def.keyExpression = info.keyExpression;
      def.forExpression = info.forExpression;
      def.keyLength = rt.spec.length();
      def.fill = rt.spec.fill();
      def.descending = info.descending;
      def.unique = info.unique();
      def.candidate = info.candidate();
      def.nullableKey = rt.spec.nullable;
      def.collation = rt.spec.general ? kGeneralCollation : "";
      if (Status s = buildInto(*m_file, def, rt); !s) {
        if (s.code() == ErrorCode::Io || s.code() == ErrorCode::Exists) {
          failed = s;
          break;
        }
        notes.lost.push_back(fmt::format("Tag {} could not be rebuilt: {}", info.name, s.message()));
      }
    }
    if (Status f = m_file->flush(); !f && failed) failed = f;
    m_problems.clear();
    prepareAll();
    if (Status f = hold.release(); !f && failed) failed = f;
    if (!failed) return failed;
  } else if (m_path.empty()) {
    auto target = CompoundIndex::create(m_host, std::string());
    if (!target) return target.status();
    if (Status s = rebuildInto(*target.value(), {}, notes); !s) return s;
    m_file = std::move(target.value()->m_file);
    m_problems.clear();
    prepareAll();
  } else {
    const std::string staged = table::stagedName(m_path);
    if (Status s = stageRewrite(m_host, staged, {}, notes); !s) return s;
    if (Status s = table::commitFiles(m_host.tablePath(), {table::FileMove{staged, m_path}}); !s) return s;
    if (Status s = reload(); !s) return s;
  }
  std::string text;
  for (const auto* list : {&notes.lost, &notes.kept})
    for (const auto& n : *list) {
      note(Status::error(ErrorCode::Corrupt, n));
      text += (text.empty() ? "" : " ") + n;
    }
  // A tag the rebuilt file still cannot use is no success either.
  for (std::size_t t = 0; t < m_file->tagCount(); ++t) {
    const Status u = usable(t);
    if (!u && text.find(u.message()) == std::string::npos) text += (text.empty() ? "" : " ") + u.message();
  }
  return text.empty() ? Status::ok() : Status::error(ErrorCode::Corrupt, text);
}

Status CompoundIndex::checkCounts(std::size_t tag, std::uint64_t entries, RecordNumber highest) {
  const TagInfo& info = m_file->tag(tag);
  std::uint32_t rows = m_host.recordCount();
  // Asks for the second count only when the first one disagrees: 101 entries against a
  // recordCount() of 100 are fine if currentRecordCount() gives 101.
  if (highest > rows || (!info.hasFor() && !info.unique() && !info.candidate() && entries != rows))
    rows = m_host.currentRecordCount();
  if (highest > rows) {
    return m_file->markDamaged(
        tag, fmt::format("it holds record {}, but the table has {} records", highest, rows));
  }
  // Without FOR or uniqueness every record has exactly one entry, so 98 entries for 100 records
  // are damage. For other tags only the highest record number can be checked.
  if (!info.hasFor() && !info.unique() && !info.candidate() && entries != rows) {
    return m_file->markDamaged(tag, fmt::format("it has {} entries for {} records", entries, rows));
  }
  return Status::ok();
}

Status CompoundIndex::damaged(std::size_t tag, const std::string& detail) {
  return damaged(tag, m_file->markDamaged(tag, detail));
}

Status CompoundIndex::damaged(std::size_t tag, const Status& s) {
  // An ok status passes straight through, so callers may hand in a result without testing it
  // first.
  if (s) return s;
  m_runtime[tag].problem = s;
  // Raising the version makes orders give up their caches, so a damaged tag does not go on
  // answering from an old summary.
  ++m_version;
  note(s);
  return s;
}

void CompoundIndex::checkAllCounts() {
  for (std::size_t t = 0; t < m_file->tagCount(); ++t) {
    // Damage the file already knows of needs no walk.
    if (!m_file->tagStatus(t)) continue;
    TagCursor c = m_file->cursor(t);
    std::uint64_t entries = 0;
    RecordNumber highest = 0;
    Status s = c.first();
    for (; s && c.valid(); s = c.next()) {
      ++entries;
      highest = std::max<RecordNumber>(highest, c.record());
    }
    // A walk that broke off has incomplete totals; its own error is recorded rather than a false
    // mismatch of counts.
    if (s) s = checkCounts(t, entries, highest);
    (void)damaged(t, s);
  }
}

std::vector<std::string> CompoundIndex::verifyEntries() {
  std::vector<std::string> damage;
  Hold hold(*this, false);
  if (!hold.status()) return {hold.status().message()};
  for (std::size_t t = 0; t < m_file->tagCount(); ++t) {
    if (!usable(t) || m_file->tag(t).collated()) continue;
    const int kl = m_file->tag(t).keyLength;
    // What the rows say, in (key, record) order.
    std::vector<std::uint8_t> want;
    std::vector<std::uint32_t> wantRecords;
    Status s;
    std::string key;
    const RecordNumber count = shared() ? m_host.currentRecordCount() : m_host.recordCount();
    for (RecordNumber r = 1; s && r <= count; ++r) {
      auto bytes = m_host.recordBytes(r);
      if (!bytes) {
        s = bytes.status();
        break;
      }
      auto has = keyInto(m_runtime[t], t, r, bytes.value(), key);
      if (!has) {
        s = m_file->markDamaged(t, fmt::format("the key of record {} cannot be computed ({})", r,
                                               has.status().message()));
        break;
      }
      if (!has.value()) continue;
      want.insert(want.end(), key.begin(), key.end());
      wantRecords.push_back(r);
    }
    if (s) {
      {
        const std::vector<std::uint32_t> order = sortEntries(kl, want, wantRecords);
        std::vector<std::uint8_t> sorted(want.size());
        for (std::size_t i = 0; i < order.size(); ++i)
          std::memcpy(sorted.data() + i * kl, want.data() + std::size_t{order[i]} * kl, kl);
        want.swap(sorted);
      }
      if (m_file->tag(t).unique() || m_file->tag(t).candidate()) {
        // The lowest record of each key.
        std::size_t out = 0;
        for (std::size_t i = 0; i < wantRecords.size(); ++i) {
          if (out > 0 && std::memcmp(want.data() + (out - 1) * kl, want.data() + i * kl, kl) == 0) continue;
          std::memmove(want.data() + out * kl, want.data() + i * kl, kl);
          wantRecords[out++] = wantRecords[i];
        }
        wantRecords.resize(out);
        want.resize(out * kl);
      }
      std::vector<std::uint8_t> have;
      std::vector<std::uint32_t> haveRecords;
      s = m_file->readEntries(t, have, haveRecords);
      if (s && (have != want || haveRecords != wantRecords)) {
        std::size_t i = 0;
        while (i < haveRecords.size() && i < wantRecords.size() && haveRecords[i] == wantRecords[i] &&
               std::memcmp(have.data() + i * kl, want.data() + i * kl, kl) == 0)
          ++i;
        std::string where = i < wantRecords.size()
                                ? fmt::format("record {} has no entry of its key there", wantRecords[i])
                                : fmt::format("entry {} (record {}) belongs to no row", i + 1, haveRecords[i]);
        s = m_file->markDamaged(
            t, fmt::format("its entries do not match the table ({} entries for {} keys; {})", haveRecords.size(),
                           wantRecords.size(), where));
      }
    }
    if (!s) damage.push_back(damaged(t, s).message());
  }
  return damage;
}

Status CompoundIndex::flush() { return m_file->flush(); }

// Only flushes; the file itself is released when the index object is destroyed.
Status CompoundIndex::close() { return m_file->flush(); }

// ---------------------------------------------------------------- commands

Status CompoundIndex::buildInto(IndexFile& target, const TagDefinition& def, Runtime& rt) {
  const int kl = def.keyLength;
  std::vector<std::uint8_t> keys;
  std::vector<std::uint32_t> records;
  const RecordNumber count = shared() ? m_host.currentRecordCount() : m_host.recordCount();
  keys.reserve(std::size_t{count} * kl);
  records.reserve(count);
  // Records are read through the table's own view when it is one (no copy
  // per record); the key goes straight into the flat buffer.
  auto* tableHost = dynamic_cast<table::Table*>(&m_host);
  // A key that is a character field by itself is the field's bytes: ASCII
  // text reads the same in every code page, so such a key is copied from the
  // record without evaluating anything (other text takes the general way).
  std::size_t rawOffset = 0;
  bool raw = false;
  if (tableHost && !rt.forExpr && rt.spec.type == KeyType::Character && !rt.spec.nullable && !rt.spec.general) {
    const std::string name = upper(trim(def.keyExpression));
    for (const table::Field& f : m_host.fields()) {
      if (upper(f.name) != name) continue;
      raw = f.type == table::FieldType::Character && !f.nullable() && f.width == kl &&
            f.offset + f.width <= m_host.recordLength();
      rawOffset = static_cast<std::size_t>(f.offset);
      break;
    }
  }
  std::string record;
  std::string key;
  Status failed;
  for (RecordNumber r = 1; r <= count; ++r) {
    if (tableHost) {
      auto view = tableHost->record(r);
      if (!view) {
        failed = view.status();
        break;
      }
      if (raw) {
        const char* field = view->data() + rawOffset;
        bool ascii = true;
        for (int i = 0; i < kl; ++i) ascii &= static_cast<unsigned char>(field[i]) < 0x80;
        if (ascii) {
          keys.insert(keys.end(), field, field + kl);
          records.push_back(r);
          continue;
        }
      }
      record.assign(view.value());
    } else {
      auto bytes = m_host.recordBytes(r);
      if (!bytes) {
        failed = bytes.status();
        break;
      }
      record = std::move(bytes.value());
    }
    auto has = keyInto(rt, 0, r, record, key);
    if (!has) {
      failed = has.status();
      break;
    }
    if (!has.value()) continue;
    keys.insert(keys.end(), key.begin(), key.end());
    records.push_back(r);
  }
  if (!failed) return failed;
  std::vector<std::uint32_t> order = sortEntries(kl, keys, records);
  if (def.unique || def.candidate) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (out > 0 && std::memcmp(keys.data() + std::size_t{order[out - 1]} * kl,
                                 keys.data() + std::size_t{order[i]} * kl, kl) == 0) {
        if (def.candidate) {
          return Status::error(ErrorCode::Exists,
                               fmt::format("Uniqueness of index {} is violated.", upper(def.name)));
        }
        continue;
      }
      order[out] = order[i];
      records[out++] = records[i];
    }
    records.resize(out);
    order.resize(out);
  }
  return target.buildTag(def, keys.data(), order.data(), records.data(), records.size());
}

Status CompoundIndex::indexOn(const IndexOnOptions& options) {
  Hold hold(*this, true);
  if (!hold.status()) return hold.status();
  std::string collation = upper(trim(options.collation));
  if (!collation.empty() && collation != "MACHINE" && collation != kGeneralCollation)
    return Status::error(ErrorCode::InvalidArgument,
                         fmt::format("Collating sequence \"{}\" is not found.", collation), 1915);
  auto compiled = compileTag(options.key, options.forExpr, 0, collation);
  if (!compiled) return compiled.status();
  Runtime rt = std::move(compiled.value());
  TagDefinition def;
  def.name = upper(trim(options.tag));
  def.keyExpression = options.key;
  def.forExpression = trim(options.forExpr).empty() ? std::string() : options.forExpr;
  def.keyLength = rt.spec.length();
  def.fill = rt.spec.fill();
  def.descending = options.descending;
  def.unique = options.unique;
  def.candidate = options.candidate;
  def.nullableKey = rt.spec.nullable;
  def.collation = rt.spec.general ? kGeneralCollation : "";
  Status s = buildInto(*m_file, def, rt);
  if (Status f = m_file->flush(); !f && s) s = f;
  prepareAll();
  if (Status f = hold.release(); !f && s) s = f;
  return s;
}

Status CompoundIndex::deleteTag(std::string_view tag) {
  Hold hold(*this, true);
  if (!hold.status()) return hold.status();
  Status s = m_file->removeTag(tag);
  if (Status f = m_file->flush(); !f && s) s = f;
  prepareAll();
  if (Status f = hold.release(); !f && s) s = f;
  return s;
}

CheckReport CompoundIndex::check() {
  Hold hold(*this, false);
  if (!hold.status()) {
    CheckReport report;
    report.damage.push_back(hold.status().message());
    return report;
  }
  return m_file->check();
}

// ---------------------------------------------------------------- tables

namespace {

CompoundIndex* compoundOf(table::Table& t) {
  // Gives null both when the table has no index and when its index is of another kind; indexOn()
  // tells the two apart.
  return dynamic_cast<CompoundIndex*>(t.structuralIndex());
}

}  // namespace

Status indexOn(table::Table& t, const IndexOnOptions& options) {
  // A read-only cursor's rows are fixed, but it may be indexed.
  if (t.readOnly() && !t.readOnlyCursor()) {
    return Status::error(ErrorCode::ReadOnly,
                         fmt::format("Table {} is read-only; its index cannot change.", t.tablePath()));
  }
  // The tags other cursors over the file stand in are not changed beneath them.
  if (Status s = t.checkSoleUse(); !s) return s;
  CompoundIndex* index = compoundOf(t);
  bool created = false;
  if (!index) {
    if (t.structuralIndex()) {
      return Status::error(ErrorCode::Unsupported, "The table's index is not a compound index.");
    }
    const std::string path = t.isCursor() ? std::string() : table::companionPath(t.tablePath(), "cdx");
    auto made = CompoundIndex::create(t.indexHost(), path);
    if (!made) return made.status();
    index = made.value().get();
    if (Status s = t.attachStructuralIndex(std::move(made.value())); !s) return s;
    created = true;
  }
  Status s = index->indexOn(options);
  if (!s) {
    if (created && index->tagCount() == 0) {
      const std::string path = index->path();
      (void)t.detachStructuralIndex();
      if (!path.empty()) std::filesystem::remove(path);
    }
    return s;
  }
  if (created && !t.isCursor()) {
    if (Status f = t.setIndexFlag(true); !f) return f;
  }
  return t.setOrder(upper(trim(options.tag)));
}

Status deleteTag(table::Table& t, std::string_view tag) {
  CompoundIndex* index = compoundOf(t);
  if (!index) return Status::error(ErrorCode::NotFound, fmt::format("Tag {} is not found.", upper(tag)));
  if (Status s = t.checkSoleUse(); !s) return s;
  if (upper(t.order()) == upper(trim(tag))) {
    if (Status s = t.setOrder(""); !s) return s;
  }
  if (Status s = index->deleteTag(trim(tag)); !s) return s;
  if (index->tagCount() > 0) return Status::ok();
  const std::string path = index->path();
  if (Status s = t.detachStructuralIndex(); !s) return s;
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  if (!t.isCursor()) return t.setIndexFlag(false);
  return Status::ok();
}

Status reindex(table::Table& t) {
  CompoundIndex* index = compoundOf(t);
  if (!index) {
    if (!t.indexProblem().empty()) {
      return Status::error(ErrorCode::Corrupt, t.indexProblem());
    }
    return Status::ok();  // nothing to rebuild
  }
  if (Status s = t.checkSoleUse(); !s) return s;
  if (Status s = index->checkChange(table::PendingChange::Rebuild); !s) return s;
  const std::string order = t.order();
  const bool descending = t.descending();
  Status s = index->reindex();
  if (!order.empty()) {
    Status o = t.setOrder(index->file().findTag(order) ? order : std::string(), descending);
    if (s) s = o;
  }
  return s;
}

}  // namespace tabula::cdx
