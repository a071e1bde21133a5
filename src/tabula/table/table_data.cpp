// Reading and writing field values: the record codec, append, replace,
// deletion flags, and the expression reads.
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tabula/core/format.h"
#include "tabula/table/codec.h"
#include "tabula/table/self_areas.h"
#include "tabula/table/table.h"

namespace tabula::table {

namespace {

// Every type without a case here, the text-stored Numeric and Float as well as the binary number
// types, counts as Numeric. decode() also uses this result to give a null its type, so a new field
// type that is not a number needs its own case.
ValueType valueTypeOf(FieldType t) {
  switch (t) {
    case FieldType::Character: case FieldType::Varchar: case FieldType::Memo:
      return ValueType::Character;
    case FieldType::Varbinary: case FieldType::General: case FieldType::Blob:
      return ValueType::Binary;
    case FieldType::Date: return ValueType::Date;
    case FieldType::DateTime: return ValueType::DateTime;
    case FieldType::Logical: return ValueType::Logical;
    default: return ValueType::Numeric;
  }
}

// Numeric and Float share the Float kind. Types that are not numbers get it too, because
// fieldRefOf() fills the kind for whatever field it is given.
NumericKind kindOf(FieldType t) {
  switch (t) {
    case FieldType::Integer: return NumericKind::Integer;
    case FieldType::Double: return NumericKind::Double;
    case FieldType::Currency: return NumericKind::Currency;
    default: return NumericKind::Float;
  }
}

// Bits are counted from the low bit of the first flag byte: bit 10 is in byte 1 under mask 4. A
// negative bit means the field has no such flag, and a zero-width flags field means the table has
// none; both read as clear.
bool bitSet(std::string_view record, const Field& nullFlags, int bit) {
  if (bit < 0 || nullFlags.width == 0) return false;
  auto byte = static_cast<unsigned char>(record[nullFlags.offset + (bit >> 3)]);
  return byte & (1u << (bit & 7));
}

// It has the same guards as bitSet(), so callers can pass the nullBit or lengthBit of a field that
// has none and the record stays unchanged.
void setBit(std::string& record, const Field& nullFlags, int bit, bool on) {
  if (bit < 0 || nullFlags.width == 0) return;
  auto& byte = reinterpret_cast<unsigned char&>(record[nullFlags.offset + (bit >> 3)]);
  if (on)
    byte = static_cast<unsigned char>(byte | (1u << (bit & 7)));
  else
    byte = static_cast<unsigned char>(byte & ~(1u << (bit & 7)));
}

// All bytes are ORed together and their top bits tested once at the end, which keeps the loop free
// of branches. An empty string counts as ASCII.
bool isAscii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    // The text can start at any address inside a record, so the word is copied out rather than
    // read through a cast pointer.
    std::memcpy(&w, p, 8);
    high |= w;
  }
  // The last one to seven bytes land in the lowest byte of the word, whose top bit is part of the
  // mask below.
  for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080ull) == 0;
}

Status tooLong(const Field& f) {
  return Status::error(ErrorCode::InvalidArgument,
                       fmt::format("The value does not fit field {} (width {}).", f.name, f.width));
}
Status wrongType(const Field& f) {
  return Status::error(ErrorCode::Type,
                       fmt::format("The value is of the wrong type for field {}.", f.name));
}

}  // namespace

// The index is used unchecked, so the caller must pass a valid field number.
expr::FieldRef fieldRefOf(const Table& table, int index, int area) {
  const Field& f = table.fields()[index];
  expr::FieldRef r;
  r.area = area;
  r.field = index;
  r.type = valueTypeOf(f.type);
  r.kind = kindOf(f.type);
  r.width = f.width;
  r.decimals = f.decimals;
  r.nullable = f.nullable();
  return r;
}

std::string Table::blankRecord() const {
  std::string r;
  blankRecordInto(r);
  return r;
}

// Refilling the caller's string keeps its capacity, which appendRow() relies on when it builds row
// after row. Text fields and the deletion flag in byte 0 stay spaces, meaning empty and not
// deleted; the binary types need zero bytes instead.
void Table::blankRecordInto(std::string& r) const {
  r.assign(static_cast<std::size_t>(m_recordLength), ' ');
  bool family30 = m_type == 0x30 || m_type == 0x31 || m_type == 0x32 || m_cursor;
  for (const auto& f : m_fields) {
    switch (f.type) {
      case FieldType::Integer: case FieldType::Double: case FieldType::Currency:
      case FieldType::DateTime: case FieldType::Varbinary:
        std::memset(r.data() + f.offset, 0, f.width);
        break;
      case FieldType::Memo: case FieldType::General: case FieldType::Blob:
        // A 4-byte memo pointer is a binary number, so "no memo" is zero there. Wider pointers are
        // decimal text and stay blank.
        if (family30 && f.width == 4) std::memset(r.data() + f.offset, 0, f.width);
        break;
      default:
        break;
    }
  }
  // The flags must be cleared before the loop below sets the length bits, or those bits would be
  // lost.
  if (m_nullFlags.width) std::memset(r.data() + m_nullFlags.offset, 0, m_nullFlags.width);
  // A blank varchar has length 0: length bit set, last byte 0.
  std::string& rr = r;
  for (const auto& f : m_fields) {
    if (f.lengthBit >= 0) {
      setBit(rr, m_nullFlags, f.lengthBit, true);
      rr[f.offset + f.width - 1] = '\0';
    }
  }
}

Status Table::flushPending() {
  if (auto s = writeRun(); !s) return s;
  if (m_pending.empty()) return Status::ok();
  std::uint64_t at = std::uint64_t(m_headerLength) + std::uint64_t(m_pendingFirst - 1) * m_recordLength;
  m_pending += '\x1A';
  Status s = m_storage->write(at, m_pending.data(), m_pending.size());
  const RecordNumber first = m_pendingFirst;
  if (!s) {
    // The rows never reached the file whole: the file goes back to the rows
    // its header counts (a part written past them is cut off) and the index
    // forgets the entries it was given for them (a staged append's earlier
    // batches too).
    m_pending.pop_back();
    const std::string lost = std::move(m_pending);
    m_pending.clear();
    const RecordNumber keep = m_staged ? m_stagedFrom : first - 1;
    (void)cutAfter(keep, keep + 1 == first ? std::string_view(lost) : std::string_view());
    return s;
  }
  if (m_staged) {
    m_pending.clear();
    if (m_runHook) m_runHook(first, m_count);
    return Status::ok();
  }
  s = writeHeaderCount();
  if (!s) {
    // The rows are in the file but its header does not count them: they go
    // again, and the table keeps the count the header has.
    m_pending.pop_back();
    const std::string lost = std::move(m_pending);
    m_pending.clear();
    (void)cutAfter(first - 1, lost, true);
    return s;
  }
  m_pending.clear();
  return s;
}

Status Table::beginStagedAppend() {
  if (auto s = checkWritable(); !s) return s;
  if (auto s = flushPending(); !s) return s;
  if (m_staged || m_cursor || !m_exclusive) return Status::ok();
  const std::string marker = stagedAppendMarker(m_path);
  std::FILE* f = std::fopen(marker.c_str(), "wb");
  bool written = f && std::fprintf(f, "%u\n", static_cast<unsigned>(m_count)) > 0;
  if (f && std::fclose(f) != 0) written = false;
  if (!written) {
    (void)removeFile(marker);
    return Status::error(ErrorCode::Io, fmt::format("File {} could not be written.", marker));
  }
  m_staged = true;
  m_stagedFrom = m_count;
  return Status::ok();
}

Status Table::commitStagedAppend() {
  if (!m_staged) return flushPending();
  Status s = flushPending();
  if (s && m_index) s = m_index->flush();
  if (!s) {
    (void)abandonStagedAppend();
    return s;
  }
  m_staged = false;
  if (s = writeHeaderCount(); !s) {
    m_staged = true;
    (void)abandonStagedAppend();
    return s;
  }
  (void)removeFile(stagedAppendMarker(m_path));
  return Status::ok();
}

Status Table::abandonStagedAppend() {
  if (!m_staged) return Status::ok();
  m_staged = false;
  m_pending.clear();
  // The header still holds the old count: cutAfter() writes it again and
  // cuts the rows written past it.
  Status s = cutAfter(m_stagedFrom);
  if (s && m_index) s = m_index->flush();
  if (s) (void)removeFile(stagedAppendMarker(m_path));
  return s;
}

Status Table::cutAfter(RecordNumber count, std::string_view takenBack, bool headerCounts) {
  const RecordNumber oldCount = m_count;
  Status cut;
  if (!m_pending.empty() && count + 1 >= m_pendingFirst) {
    // Only rows not yet written go.
    m_pending.resize(std::size_t(count + 1 - m_pendingFirst) * m_recordLength);
  } else {
    m_pending.clear();
    // The header first: from then on the rows past `count` are no longer
    // the table's, whatever happens to the cut.
    RecordNumber saved = m_count;
    m_count = count;
    if (auto s = headerCounts ? Status::ok() : writeHeaderCount(); !s) {
      m_count = saved;
      return s;
    }
    std::uint64_t end = std::uint64_t(m_headerLength) + std::uint64_t(count) * m_recordLength;
    cut = m_storage->truncate(end);
    if (cut && !m_cursor) {
      char mark = 0x1A;
      cut = m_storage->write(end, &mark, 1);
    }
  }
  m_count = count;
  if (m_recordOf > count) m_recordOf = 0;
  if (!m_eof && m_recno > count) {
    m_eof = true;
    m_recno = count + 1;
  }
  invalidateVisible();
  changedForOthers();
  if (m_index && oldCount > count) {
    if (takenBack.size() == std::size_t(oldCount - count) * std::size_t(m_recordLength))
      noteIndex(m_index->onTakeBack(count + 1, takenBack, m_recordLength));
    else
      noteIndex(m_index->onTruncate(count, oldCount));
  }
  return cut;
}

Status Table::truncateRecords(RecordNumber count) {
  if (auto s = checkWritable(); !s) return s;
  if (auto s = writeRun(); !s) return s;
  if (!m_exclusive) return Status::error(ErrorCode::InvalidArgument, "The table must be open exclusively.");
  if (count > m_count)
    return Status::error(ErrorCode::InvalidArgument, fmt::format("Record {} is out of range.", count));
  if (count == m_count) return Status::ok();
  if (m_index)
    if (auto s = m_index->checkChange(PendingChange::Rebuild); !s) return s;
  return cutAfter(count);
}

Result<std::string_view> Table::record(RecordNumber rec) {
  if (!m_storage || m_detached) return Status::error(ErrorCode::InvalidArgument, "The table is closed.");
  if (!m_pending.empty())
    if (auto s = flushPending(); !s) return s;
  if (rec < 1 || rec > m_count)
    return Status::error(ErrorCode::InvalidArgument, fmt::format("Record {} is out of range.", rec));
  if (!m_run.empty() && rec >= m_runFirst) {
    const std::size_t i = std::size_t(rec - m_runFirst) * std::size_t(m_recordLength);
    if (i < m_run.size()) return std::string_view(m_run.data() + i, m_recordLength);
  }
  if (const char* p = rowInPlace(rec)) return std::string_view(p, m_recordLength);
  std::uint64_t at = std::uint64_t(m_headerLength) + std::uint64_t(rec - 1) * m_recordLength;
  m_fieldBuffers.resize(m_fields.size() + 1);
  std::string& buf = m_fieldBuffers.back();
  buf.resize(m_recordLength);
  if (auto s = m_storage->read(at, m_recordLength, buf.data()); !s) return s;
  return std::string_view(buf);
}

// Finds a run of rows that includes `rec` and can be read in place, and remembers it in m_rows,
// m_rowsFirst and m_rowsCount along with the storage's view epoch. A null result means that no
// pointer is available, for instance while rows are pending; it carries no error status.
const char* Table::loadRows(RecordNumber rec) {
  if (!m_storage || rec < 1 || rec > m_count || !m_pending.empty()) return nullptr;
  const std::size_t length = static_cast<std::size_t>(m_recordLength);
  // The run is at least one row, even when a single record is longer than kRowsBytes.
  const RecordNumber want = static_cast<RecordNumber>(std::max<std::size_t>(1, kRowsBytes / length));
  // A storage that maps the file gives every record in place at once, so
  // that a walk in any order reads them without a call into the storage.
  const std::uint64_t all = std::uint64_t(m_count) * length;
  // This is tried only when the table is longer than one run; a shorter one can be covered by the
  // run chosen below.
  if (m_count > want) {
    if (const char* p = m_storage->view(std::uint64_t(m_headerLength), static_cast<std::size_t>(all))) {
      m_rows = p;
      m_rowsFirst = 1;
      m_rowsCount = m_count;
      m_rowsEpoch = m_storage->viewEpoch();
      return p + std::size_t(rec - 1) * length;
    }
  }
  RecordNumber first = rec;
  RecordNumber count = 1;
  // With no window yet, or when `rec` follows directly on the last one, the walk is taken to go
  // forward. After a window of rows 1 to 100, row 101 asks for the next run, shortened at the end
  // of the table.
  if (!m_rowsCount || rec == m_rowsFirst + m_rowsCount) {
    count = std::min<RecordNumber>(want, m_count - first + 1);
  } else if (rec + 1 == m_rowsFirst) {
    // Walking backwards the run ends at `rec`.
    first = rec > want ? rec - want + 1 : 1;
    // With a run of 100 rows, record 250 gives rows 151 to 250, while record 40 gives rows 1 to
    // 40.
    count = rec - first + 1;
  }
  // Elsewhere (a walk in index order) only the one record: asking for a long
  // run there would make the storage read ahead on every step.
  for (;;) {
    const char* p = m_storage->view(std::uint64_t(m_headerLength) + std::uint64_t(first - 1) * length,
                                    std::size_t(count) * length);
    if (p) {
      m_rows = p;
      m_rowsFirst = first;
      m_rowsCount = count;
      m_rowsEpoch = m_storage->viewEpoch();
      return p + std::size_t(rec - first) * length;
    }
    // Not even the single row lies in one piece. The remembered window is dropped and the row has
    // to be read into a buffer.
    if (count == 1) {
      m_rowsCount = 0;
      return nullptr;
    }
    // Not in one piece (a cursor's chunk ends inside the run): fewer rows.
    first = rec;
    // The retry starts at `rec` itself, also when the first attempt ran backwards, so the wanted
    // row stays inside. The count halves each time, as in 100, 50, 25, until a view is found or
    // one row is left, which ends the loop.
    count = std::max<RecordNumber>(1, std::min<RecordNumber>(count / 2, m_count - rec + 1));
  }
}

Result<std::string> Table::recordBytes(RecordNumber rec) {
  auto r = record(rec);
  if (!r) return r.status();
  return std::string(*r);
}

Result<std::string> Table::currentRecordBytes(RecordNumber rec) {
  if (!m_exclusive && !m_cursor && m_storage && m_pending.empty()) m_storage->invalidate();
  return recordBytes(rec);
}

Result<bool> Table::isDeleted(RecordNumber rec) {
  auto r = record(rec);
  if (!r) return r.status();
  return (*r)[0] == '*';
}

// Makes m_record match the current position. Off the table, meaning at end of file, on record 0 or
// past the count, it holds a blank record and m_recordOf is 0.
Status Table::ensureCurrentRecord() {
  if (m_eof || m_recno == 0 || m_recno > m_count) {
    // The blank is rebuilt only if the buffer holds a real row or has the wrong size, so repeated
    // reads at end of file cost nothing.
    if (m_recordOf != 0 || m_record.size() != static_cast<std::size_t>(m_recordLength)) {
      m_record = blankRecord();
      m_recordOf = 0;
    }
    return Status::ok();
  }
  // The cached copy can be reused because writeRecord() and setDeleted() update it together with
  // the file.
  if (m_recordOf == m_recno) return Status::ok();
  auto r = record(m_recno);
  if (!r) return r.status();
  m_record.assign(r->data(), r->size());
  m_recordOf = m_recno;
  return Status::ok();
}

// Any four bytes make a binary pointer, but a wider one is text and has to parse as a number.
// Block 0 means an empty memo, and it is tested before the memo file is, so such rows can be read
// even when that file is missing.
Result<std::string> Table::memoText(std::string_view raw, const Field& f) {
  if (f.width != 4 && !parseNumber(raw))
    return Status::error(ErrorCode::Corrupt, fmt::format("Field {}: bad memo pointer.", f.name));
  const std::uint32_t block = memoBlockOf(raw);
  if (block == 0) return std::string();
  if (!m_memo)
    return Status::error(ErrorCode::Corrupt,
                         fmt::format("Field {}: the memo file is missing.", f.name));
  auto data = m_memo->read(block);
  if (!data) {
    // Outside a cursor, a failed memo read is entered once per distinct message in m_damage and
    // makes the table read-only. Repeated reads of the same bad block do not grow the list.
    if (!m_cursor && m_damage.end() == std::find(m_damage.begin(), m_damage.end(), data.status().message())) {
      m_damage.push_back(data.status().message());
      m_readOnly = true;
    }
    return Status::error(ErrorCode::Corrupt, fmt::format("Field {}: {}", f.name, data.status().message()));
  }
  return std::move(data.value());
}

// The text in `out` points into `rec` or into this field's buffer. It lasts until the record's
// bytes change or the same field is decoded again. The field index and the record length must have
// been checked by the caller.
Status Table::decodeView(std::string_view rec, FieldIndex index, expr::FieldView& out) {
  const Field& f = m_fields[index];
  out = expr::FieldView{};
  // The null flag decides before the field's bytes are looked at, since encodeRecordField() leaves
  // old bytes in place under a null.
  if (f.nullBit >= 0 && bitSet(rec, m_nullFlags, f.nullBit)) {
    out.isNull = true;
    return Status::ok();
  }
  std::string_view raw = rec.substr(f.offset, f.width);
  // The common case first: character text that needs no conversion.
  if (f.type == FieldType::Character && (m_utf8 || f.binary() || isAscii(raw))) {
    out.text = raw;
    return Status::ok();
  }
  std::string& buf = m_fieldBuffers[index];
  // ASCII bytes are taken as they are, without a copy. Only other bytes in a table that is not
  // UTF-8 go through the code page, and the field's buffer then owns the result.
  auto text = [&](std::string_view bytes) -> Status {
    if (m_utf8 || f.binary() || isAscii(bytes)) {
      out.text = bytes;
      return Status::ok();
    }
    std::string decoded;
    if (auto s = m_codePage->decode(bytes, decoded); !s) return s;
    buf = std::move(decoded);
    out.text = buf;
    return Status::ok();
  };
  switch (f.type) {
    case FieldType::Character:
      return text(raw);
    case FieldType::Varchar: case FieldType::Varbinary: {
      std::string_view v = raw;
      // A set length bit means the last byte holds the length: "abc" in a width of 10 has 3 in its
      // last byte. A clear bit means the value fills the whole width. The length is capped at
      // width - 1, so a stored 255 still yields 9 bytes here.
      if (f.lengthBit >= 0 && bitSet(rec, m_nullFlags, f.lengthBit)) {
        auto len = static_cast<unsigned char>(raw.back());
        v = raw.substr(0, std::min<std::size_t>(len, raw.size() - 1));
      }
      if (f.type == FieldType::Varbinary) {
        out.text = v;
        return Status::ok();
      }
      return text(v);
    }
    case FieldType::Numeric: case FieldType::Float: {
      // Text that does not parse reads as 0 without an error. The test below separates a field of
      // spaces or zero bytes, which is blank, from a stored "0", which is not.
      auto n = parseNumber(raw);
      out.number = n ? *n : 0.0;
      // Only blanks (parsed as 0): a blank number.
      if (out.number == 0 && raw.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos)
        out.blank = true;
      return Status::ok();
    }
    case FieldType::Integer:
      out.number = static_cast<std::int32_t>(getLe32(raw.data()));
      return Status::ok();
    case FieldType::Double: {
      double d;
      std::memcpy(&d, raw.data(), 8);
      out.number = d;
      return Status::ok();
    }
    case FieldType::Currency: {
      // Currency is a whole number of ten-thousandths: 123456 reads as 12.3456.
      std::int64_t v;
      std::memcpy(&v, raw.data(), 8);
      out.number = static_cast<double>(v) / 10000.0;
      return Status::ok();
    }
    case FieldType::Date: {
      // Text that is not a valid date reads as an empty date, not as an error.
      auto d = parseDtos(raw);
      out.date = d ? *d : Date{};
      return Status::ok();
    }
    case FieldType::DateTime:
      out.dateTime.jdn = static_cast<std::int32_t>(getLe32(raw.data()));
      out.dateTime.msec = static_cast<std::int32_t>(getLe32(raw.data() + 4));
      // Day 0 is the empty value. Its time is cleared so that empty values compare alike, and
      // encodeRecordField() does the same on writing.
      if (out.dateTime.jdn == 0) out.dateTime.msec = 0;
      return Status::ok();
    case FieldType::Logical:
      out.logical = raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y';
      // A blank logical reads as false but is also marked blank, which decode() passes on as a
      // value of its own.
      out.blank = raw[0] == ' ' || raw[0] == '?' || raw[0] == '\0';
      return Status::ok();
    case FieldType::Memo: case FieldType::General: case FieldType::Blob: {
      auto data = memoText(raw, f);
      if (!data) return data.status();
      buf = std::move(data.value());
      // Only a text memo goes through the code page; General, Blob and binary memo data keep their
      // bytes.
      if (f.type == FieldType::Memo && !f.binary() && !m_utf8 && !isAscii(buf)) {
        std::string decoded;
        if (auto s = m_codePage->decode(buf, decoded); !s) return s;
        buf = std::move(decoded);
      }
      out.text = buf;
      return Status::ok();
    }
    default:
      return Status::error(ErrorCode::Unsupported, fmt::format("Field {} cannot be read.", f.name));
  }
}

void Table::prepareFastReads() {
  using Kind = expr::FieldLayout::Kind;
  m_window.fields.assign(m_fields.size(), expr::FieldLayout{});
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    const Field& f = m_fields[i];
    expr::FieldLayout& fast = m_window.fields[i];
    fast.offset = static_cast<std::uint32_t>(f.offset);
    fast.width = static_cast<std::uint32_t>(f.width);
    if (f.nullBit >= 0 || f.offset + f.width > m_recordLength) continue;
    switch (f.type) {
      case FieldType::Character:
        fast.kind = m_utf8 || f.binary() ? Kind::Text : Kind::AsciiText;
        break;
      case FieldType::Numeric: case FieldType::Float:
        fast.kind = Kind::Number;
        break;
      case FieldType::Integer:
        if (f.width == 4) fast.kind = Kind::Integer;
        break;
      default:
        break;
    }
  }
}


// A false result from the fast read means that it does not handle this case. The general read then
// does the work and reports any error.
Status Table::readField(FieldIndex field, expr::FieldView& out) {
  if (readFieldFast(field, out)) return Status::ok();
  return readFieldGeneral(field, out);
}

Status Table::readFieldGeneral(FieldIndex field, expr::FieldView& out) {
  if (field < 0 || field >= fieldCount())
    return Status::error(ErrorCode::NotFound, "No such field.");
  if (!m_window.record.empty()) return decodeView(m_window.record, field, out);
  if (m_eof || m_recno == 0 || m_recno > m_count) {
    if (auto s = ensureCurrentRecord(); !s) return s;
    return decodeView(m_record, field, out);
  }
  // The record is read in place from the storage's window: nothing else
  // reads this table's storage before the decoding below is done.
  auto rec = record(m_recno);
  if (!rec) return rec.status();
  if (m_fields[field].isMemo()) {
    std::string copy(*rec);  // the memo read must not see a moved window
    return decodeView(copy, field, out);
  }
  return decodeView(*rec, field, out);
}

// The length check keeps the offsets used by decodeView() inside the record. The returned value
// owns its text, so it does not depend on buffers or windows.
Result<Value> Table::decode(std::string_view rec, FieldIndex field) {
  if (field < 0 || field >= fieldCount() || rec.size() < static_cast<std::size_t>(m_recordLength))
    return Status::error(ErrorCode::InvalidArgument, "No such field.");
  expr::FieldView v;
  if (auto s = decodeView(rec, field, v); !s) return s;
  const Field& f = m_fields[field];
  ValueType vt = valueTypeOf(f.type);
  if (v.isNull) return Value::null(vt);
  switch (vt) {
    case ValueType::Character: return Value::character(std::string(v.text));
    case ValueType::Binary: return Value::binary(std::string(v.text));
    case ValueType::Date: return Value::date(v.date);
    case ValueType::DateTime: return Value::dateTime(v.dateTime);
    case ValueType::Logical: return v.blank ? Value::blank(ValueType::Logical) : Value::logical(v.logical);
    default:
      if (v.blank) return Value::blank(ValueType::Numeric, kindOf(f.type), f.width, f.decimals);
      // Integers report 0 decimals whatever the field descriptor says.
      return Value::number(v.number, kindOf(f.type), f.width, f.type == FieldType::Integer ? 0 : f.decimals);
  }
}

Result<Value> Table::value(RecordNumber rec, FieldIndex field) {
  auto r = record(rec);
  if (!r) return r.status();
  std::string copy(*r);  // memo reads may move the storage window
  return decode(copy, field);
}

Result<std::string> Table::encodeRecordField(std::string& rec, FieldIndex index, const Value& value,
                                             RecordNumber recno) {
  const Field& f = m_fields[index];
  char* p = rec.data() + f.offset;
  if (value.isNull()) {
    if (!f.nullable())
      return Status::error(ErrorCode::InvalidArgument,
                           fmt::format("Field {} does not accept null values.", f.name));
    setBit(rec, m_nullFlags, f.nullBit, true);
    return std::string();
  }
  auto encodeText = [&](const std::string& utf8) -> Result<std::string> {
    if (m_utf8 || f.binary()) return utf8;
    return m_codePage->encode(utf8);
  };
  ValueType vt = value.type();
  switch (f.type) {
    case FieldType::Character: {
      if (vt != ValueType::Character) return wrongType(f);
      auto bytes = encodeText(value.text());
      if (!bytes) return bytes.status();
      std::string b = std::move(bytes.value());
      if (b.size() > static_cast<std::size_t>(f.width)) {
        // Trailing blanks past the width carry nothing; anything else would be lost.
        if (b.find_first_not_of(' ', f.width) != std::string::npos) return tooLong(f);
        b.resize(f.width);
      }
      std::memset(p, ' ', f.width);
      std::memcpy(p, b.data(), b.size());
      break;
    }
    case FieldType::Varchar: case FieldType::Varbinary: {
      std::string b;
      if (f.type == FieldType::Varchar) {
        if (vt != ValueType::Character) return wrongType(f);
        auto bytes = encodeText(value.text());
        if (!bytes) return bytes.status();
        b = std::move(bytes.value());
      } else {
        if (vt != ValueType::Binary && vt != ValueType::Character) return wrongType(f);
        b = vt == ValueType::Binary ? value.bytes() : value.text();
      }
      if (b.size() > static_cast<std::size_t>(f.width)) return tooLong(f);
      std::memset(p, f.type == FieldType::Varchar ? ' ' : '\0', f.width);
      std::memcpy(p, b.data(), b.size());
      bool shorter = b.size() < static_cast<std::size_t>(f.width);
      if (f.lengthBit >= 0) {
        setBit(rec, m_nullFlags, f.lengthBit, shorter);
        if (shorter) p[f.width - 1] = static_cast<char>(b.size());
      } else if (shorter && f.type == FieldType::Varchar) {
        // Without a length bit the value is read back space-padded.
      }
      break;
    }
    case FieldType::Numeric: case FieldType::Float: {
      if (vt != ValueType::Numeric) return wrongType(f);
      if (value.isBlank()) {
        std::memset(p, ' ', f.width);
        break;
      }
      double v = value.num();
      if (!std::isfinite(v)) return tooLong(f);
      // By the one number-to-text rule, into a buffer kept for the next one.
      thread_local std::string s;
      s.clear();
      tabula::appendFixed(s, v, f.decimals);
      if (s.size() > static_cast<std::size_t>(f.width)) return tooLong(f);
      std::memset(p, ' ', f.width);
      std::memcpy(p + f.width - s.size(), s.data(), s.size());
      break;
    }
    case FieldType::Integer: {
      if (vt != ValueType::Numeric) return wrongType(f);
      double v = value.num();
      double r = std::round(v);
      if (!std::isfinite(v) || r < -2147483648.0 || r > 2147483647.0) return tooLong(f);
      if (r != v)
        return Status::error(ErrorCode::InvalidArgument,
                             fmt::format("Field {} holds whole numbers only.", f.name));
      putLe32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(r)));
      break;
    }
    case FieldType::Double: {
      if (vt != ValueType::Numeric) return wrongType(f);
      double v = value.num();
      std::memcpy(p, &v, 8);
      break;
    }
    case FieldType::Currency: {
      if (vt != ValueType::Numeric) return wrongType(f);
      // Four decimals by the one rounding rule while fifteen digits hold
      // them; larger amounts are taken as the double has them.
      const double n = value.num();
      double v = std::round((std::fabs(n) < 1e11 ? tabula::roundFixed(n, 4) : n) * 10000.0);
      if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return tooLong(f);
      auto i = static_cast<std::int64_t>(v);
      std::memcpy(p, &i, 8);
      break;
    }
    case FieldType::Date: {
      if (vt != ValueType::Date) return wrongType(f);
      if (!value.dateValue().isEmpty() &&
          (value.dateValue().jdn < julianDay(1, 1, 1) || value.dateValue().jdn > julianDay(9999, 12, 31)))
        return Status::error(ErrorCode::InvalidArgument,
                             fmt::format("The date does not fit field {}.", f.name));
      if (value.dateValue().isEmpty()) {
        std::memset(p, ' ', 8);
      } else {
        int y, m, d;
        civilDate(value.dateValue().jdn, y, m, d);
        putDtos(p, y, m, d);
      }
      break;
    }
    case FieldType::DateTime: {
      DateTime t;
      if (vt == ValueType::DateTime)
        t = value.dateTimeValue();
      else if (vt == ValueType::Date)
        t = DateTime{value.dateValue().jdn, 0};
      else
        return wrongType(f);
      if (t.jdn == 0) t.msec = 0;
      putLe32(p, static_cast<std::uint32_t>(t.jdn));
      putLe32(p + 4, static_cast<std::uint32_t>(t.msec));
      break;
    }
    case FieldType::Logical:
      if (vt != ValueType::Logical) return wrongType(f);
      *p = value.isBlank() ? ' ' : value.boolean() ? 'T' : 'F';
      break;
    case FieldType::Memo: case FieldType::General: case FieldType::Blob: {
      std::string data;
      if (f.type == FieldType::Memo) {
        if (vt != ValueType::Character && vt != ValueType::Binary) return wrongType(f);
        if (vt == ValueType::Character) {
          auto bytes = encodeText(value.text());
          if (!bytes) return bytes.status();
          data = std::move(bytes.value());
        } else {
          data = value.bytes();
        }
      } else {
        if (vt != ValueType::Character && vt != ValueType::Binary) return wrongType(f);
        data = vt == ValueType::Binary ? value.bytes() : value.text();
      }
      if (!m_memo)
        return Status::error(ErrorCode::Corrupt, fmt::format("Field {}: the memo file is missing.", f.name));
      const std::uint32_t old = memoBlockOf(std::string_view(p, f.width));
      // Only reuse blocks that this record already owned.
      (void)recno;
      if (data.empty()) {
        std::uint32_t zero = 0;
        if (f.width == 4)
          putLe32(p, zero);
        else
          std::memset(p, ' ', f.width);
        break;
      }
      std::uint32_t type = f.type == FieldType::Memo ? kMemoText
                           : f.type == FieldType::General ? kMemoObject : kMemoPicture;
      // In a bulk change a record may get its old bytes back (see
      // beginBulkWrites()): its old text stays where it was.
      auto block = m_memo->write(data, type, gathering() ? 0 : old);
      if (!block) return block.status();
      if (f.width == 4) {
        putLe32(p, *block);
      } else {
        std::string s = fmt::format("{:>{}}", *block, f.width);
        std::memcpy(p, s.data(), f.width);
      }
      break;
    }
    default:
      return Status::error(ErrorCode::Unsupported, fmt::format("Field {} cannot be written.", f.name));
  }
  setBit(rec, m_nullFlags, f.nullBit, false);
  return std::string();
}

Status Table::lockRecord(RecordNumber rec, bool on) {
  auto* disk = sharedDisk();
  if (!disk || isRecordLocked(rec)) return Status::ok();
  if (on) {
    auto had = waitForLock(*disk, kLockRecordBase + rec, 1);
    if (!had) return had.status();
    if (!*had)
      return Status::error(ErrorCode::Io, fmt::format("Record {} is locked by another user.", rec),
                           kRecordLockRefused);
  } else {
    disk->unlock(kLockRecordBase + rec, 1);
  }
  return Status::ok();
}

Status Table::writeRecord(RecordNumber rec, std::string_view bytes, std::string_view old) {
  const std::size_t length = static_cast<std::size_t>(m_recordLength);
  // Without a journal (one that cannot be made) records are written one by
  // one, as outside a bulk change.
  if (runsReady()) {
    const std::size_t i = std::size_t(rec - m_runFirst) * length;
    if (!m_run.empty() && rec >= m_runFirst && i < m_run.size()) {
      // Changed again: the run keeps its bytes from before the first change.
      std::memcpy(m_run.data() + i, bytes.data(), length);
    } else {
      const RecordNumber next = m_runFirst + static_cast<RecordNumber>(m_run.size() / length);
      if (!m_run.empty() && (rec < next || std::size_t(rec - m_runFirst + 1) * length > kRunBytes))
        if (auto s = writeRun(); !s) return s;
      if (!m_run.empty() && rec > next) {
        // The records between the run and this one (a FOR condition passed
        // them over) join it as they are, so that the run stays one write.
        const std::size_t gap = std::size_t(rec - next) * length;
        const std::size_t end = m_run.size();
        m_run.resize(end + gap);
        const std::uint64_t at = std::uint64_t(m_headerLength) + std::uint64_t(next - 1) * length;
        if (auto s = m_storage->read(at, gap, m_run.data() + end); !s) {
          m_run.resize(end);
          return s;
        }
        m_runOld.append(m_run, end, gap);
      }
      if (m_run.empty()) {
        m_runFirst = rec;
        m_run.reserve(kRunBytes);
        m_runOld.reserve(kRunBytes);
      }
      m_run.append(bytes);
      m_runOld.append(old);
    }
  } else {
    if (auto s = flushPending(); !s) return s;
    std::uint64_t at = std::uint64_t(m_headerLength) + std::uint64_t(rec - 1) * m_recordLength;
    if (auto s = m_storage->write(at, bytes.data(), bytes.size()); !s) return s;
  }
  if (m_recordOf == rec) m_record.assign(bytes);
  changedForOthers(rec);
  return Status::ok();
}

Status Table::writeRun() {
  if (m_run.empty()) {
    endStretch();
    return Status::ok();
  }
  const std::size_t length = static_cast<std::size_t>(m_recordLength);
  const std::string run = std::move(m_run);
  const std::string old = std::move(m_runOld);
  const RecordNumber first = m_runFirst;
  const RecordNumber last = first + static_cast<RecordNumber>(run.size() / length) - 1;
  m_run.clear();
  m_runOld.clear();
  const std::uint64_t at = std::uint64_t(m_headerLength) + std::uint64_t(first - 1) * length;
  // The old bytes are in the journal before the first new byte reaches the
  // file: a write cut off in the middle is undone when the table opens. The
  // new ones are there too, so that a journal left behind (the table was
  // open elsewhere when it could have been mended, or another program
  // changed it since) puts back only records still cut off, never over a
  // later change.
  Status s = m_journal ? journalRun(at, old, run) : Status::ok();
  if (s) s = m_storage->write(at, run.data(), run.size());
  if (!s) {
    // Part of the run may have reached the file: it gets its old bytes
    // back, and the index and the record cache follow the rows as they were.
    (void)m_storage->write(at, old.data(), old.size());
    for (RecordNumber rec = first; rec <= last; ++rec) {
      const std::string_view now(run.data() + std::size_t(rec - first) * length, length);
      const std::string_view was(old.data() + std::size_t(rec - first) * length, length);
      if (m_recordOf == rec) m_record.assign(was);
      if (m_index && now != was) (void)m_index->onReplace(rec, now, was);
    }
    invalidateVisible();
    changedForOthers();
    if (m_journal) (void)clearJournal();
    endStretch();
    return s;
  }
  if (m_index) noteIndex(m_index->flush());
  Status cleared = m_journal ? clearJournal() : Status::ok();
  // The rows are written: other users may see them and their keys now.
  endStretch();
  // (The run is the file's now: the journal no longer undoes it.)
  if (!cleared) return cleared;
  if (m_runHook) m_runHook(first, last);
  return Status::ok();
}

bool Table::runsReady() {
  if (!gathering()) return false;
  if (m_journal) return true;
  if (m_journalRefused || !openJournal()) {
    m_journalRefused = true;
    return false;
  }
  return true;
}

Status Table::fitRun(RecordNumber rec) {
  if (m_run.empty()) return Status::ok();
  const std::size_t length = static_cast<std::size_t>(m_recordLength);
  const RecordNumber next = m_runFirst + static_cast<RecordNumber>(m_run.size() / length);
  if (rec >= m_runFirst && rec < next) return Status::ok();
  bool fits = rec >= next && std::size_t(rec - m_runFirst + 1) * length <= kRunBytes;
  // The records passed over join the run only when they are locked here.
  if (fits && rec > next)
    fits = m_locks.file || (m_stretchFirst != 0 && next >= m_stretchFirst && rec - 1 <= m_stretchLast);
  return fits ? Status::ok() : writeRun();
}

Status Table::lockForRun(RecordNumber rec) {
  DiskStorage* disk = sharedDisk();
  if (!disk) return Status::ok();
  auto holdIndex = [&]() -> Status {
    if (m_stretchIndex || !m_index) return Status::ok();
    if (Status s = m_index->beginChange(); !s) return s;
    m_stretchIndex = true;
    return Status::ok();
  };
  if (isRecordLocked(rec) || (m_stretchFirst != 0 && rec >= m_stretchFirst && rec <= m_stretchLast) ||
      std::find(m_stretchRecords.rbegin(), m_stretchRecords.rend(), rec) != m_stretchRecords.rend())
    return holdIndex();
  const std::size_t length = static_cast<std::size_t>(m_recordLength);
  if (m_run.empty() && m_stretchFirst == 0 && m_stretchRecords.empty()) {
    // A new stretch: every record a run from `rec` can hold, at once.
    const RecordNumber room = static_cast<RecordNumber>(std::max<std::size_t>(1, kRunBytes / length));
    const RecordNumber last = static_cast<RecordNumber>(std::min<std::uint64_t>(m_count, std::uint64_t(rec) + room - 1));
    if (last > rec && disk->tryLock(kLockRecordBase + rec, last - rec + 1, true)) {
      m_stretchFirst = rec;
      m_stretchLast = last;
      // Other users may have changed these rows before they were locked.
      m_storage->invalidate();
      m_recordOf = 0;
      return holdIndex();
    }
  }
  if (!disk->tryLock(kLockRecordBase + rec, 1, true)) {
    // Another user holds it: what is gathered goes out and the locks go, so
    // that the holder can go on meanwhile; then the wait of a single change.
    if (Status s = writeRun(); !s) return s;
    auto had = waitForLock(*disk, kLockRecordBase + rec, 1);
    if (!had) return had.status();
    if (!*had)
      return Status::error(ErrorCode::Io, fmt::format("Record {} is locked by another user.", rec),
                           kRecordLockRefused);
  }
  m_stretchRecords.push_back(rec);
  m_storage->invalidate();
  m_recordOf = 0;
  return holdIndex();
}

void Table::endStretch() {
  if (m_stretchIndex) {
    m_stretchIndex = false;
    if (m_index) noteIndex(m_index->endChange());
  }
  if (m_stretchFirst == 0 && m_stretchRecords.empty()) return;
  DiskStorage* disk = sharedDisk();
  if (disk && !m_locks.file) {
    // The records the program holds locked stay so.
    auto unlockRange = [&](RecordNumber first, RecordNumber last) {
      if (first <= last) disk->unlock(kLockRecordBase + first, std::uint64_t(last - first) + 1);
    };
    if (m_stretchFirst != 0) {
      RecordNumber from = m_stretchFirst;
      for (auto it = m_locks.records.lower_bound(m_stretchFirst);
           it != m_locks.records.end() && *it <= m_stretchLast; ++it) {
        unlockRange(from, *it - 1);
        from = *it + 1;
      }
      unlockRange(from, m_stretchLast);
    }
    for (RecordNumber rec : m_stretchRecords)
      if (!m_locks.records.count(rec)) disk->unlock(kLockRecordBase + rec, 1);
  }
  m_stretchFirst = m_stretchLast = 0;
  m_stretchRecords.clear();
}

Status Table::endBulkWrites() {
  assert(m_bulkDepth > 0);
  if (m_bulkDepth == 0 || --m_bulkDepth > 0) return Status::ok();
  Status s = writeRun();
  m_journalRefused = false;
  if (m_journal && s) {
    // The index written out agrees with the rows: the journal goes. Else it
    // stays, and the next open rebuilds the index.
    if (m_index) s = m_index->flush();
    if (s && m_indexProblem.empty()) removeJournal();
  }
  return s;
}

namespace {

constexpr char kJournalMagic[8] = {'Q', 'M', 'B', 'U', 'L', 'K', '1', '\n'};
// Magic, offset, length, checksum, kind: 1 the run's old bytes and then its
// new ones (0, only the old bytes, was written by earlier versions).
constexpr std::size_t kJournalHeader = 40;

void putLe64(char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint64_t getLe64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// A checksum of the journal's run, so that a journal whose own write was
// cut off is told from a whole one: four lanes of multiply and rotate over
// 8-byte words (a few milliseconds for a whole table's worth of runs).
std::uint64_t journalSum(std::uint64_t at, std::string_view bytes) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t lane[4] = {at ^ k, bytes.size() * k, 0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
  auto mix = [](std::uint64_t h, std::uint64_t w) {
    h ^= w * 0xC2B2AE3D27D4EB4Full;
    h = (h << 31) | (h >> 33);
    return h * k;
  };
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 32; p += 32, n -= 32)
    for (int i = 0; i < 4; ++i) {
      std::uint64_t w;
      std::memcpy(&w, p + 8 * i, 8);
      lane[i] = mix(lane[i], w);
    }
  for (int i = 0; n > 0; ++p, --n, i = (i + 1) & 3) lane[i] = mix(lane[i], static_cast<unsigned char>(*p));
  std::uint64_t h = lane[0];
  for (int i = 1; i < 4; ++i) h = mix(h, lane[i]);
  return h;
}

}  // namespace

Status Table::openJournal() {
  const std::string path = bulkWriteJournal(m_path);
  // Shared, another user's bulk change may hold it.
  auto journal = DiskStorage::create(path, m_exclusive);
  if (!journal) return journal.status();
  char header[kJournalHeader] = {};
  std::memcpy(header, kJournalMagic, 8);
  if (Status s = (*journal)->write(0, header, sizeof header); !s) {
    journal->reset();
    (void)removeFile(path);
    return s;
  }
  m_journal = std::move(journal.value());
  return Status::ok();
}

Status Table::journalRun(std::uint64_t at, std::string_view old, std::string_view run) {
  m_journalBytes.resize(kJournalHeader + old.size() + run.size());
  char* h = m_journalBytes.data();
  std::memcpy(h, kJournalMagic, 8);
  putLe64(h + 8, at);
  putLe64(h + 16, old.size());
  putLe64(h + 32, run.empty() ? 0 : 1);
  std::memcpy(h + kJournalHeader, old.data(), old.size());
  if (!run.empty()) std::memcpy(h + kJournalHeader + old.size(), run.data(), run.size());
  putLe64(h + 24, journalSum(at, std::string_view(h + kJournalHeader, old.size() + run.size())));
  return m_journal->write(0, m_journalBytes.data(), m_journalBytes.size());
}

Status Table::clearJournal() {
  char header[kJournalHeader] = {};
  std::memcpy(header, kJournalMagic, 8);
  Status s = m_journal->write(0, header, sizeof header);
  // A journal that cannot be cleared must not put the run back later.
  if (!s && !m_journal->truncate(0)) removeJournal();
  return s;
}

void Table::removeJournal() {
  if (!m_journal) return;
  m_journal.reset();
  (void)removeFile(bulkWriteJournal(m_path));
}

bool Table::recoverBulkWrites(const std::string& path, bool writable) {
  const std::string journalPath = bulkWriteJournal(path);
  if (!writable || !fileExists(journalPath)) return false;
  // A bulk change still running elsewhere holds the table: left alone.
  auto current = DiskStorage::open(path, true);
  if (!current || !(*current)->tryLock(kLockOpenMode, 1, true)) return false;
  auto journal = DiskStorage::open(journalPath, true);
  if (!journal) return false;
  DiskStorage& j = **journal;
  char h[kJournalHeader];
  if (j.size() >= kJournalHeader && j.read(0, kJournalHeader, h) && std::memcmp(h, kJournalMagic, 8) == 0) {
    const std::uint64_t at = getLe64(h + 8);
    const std::uint64_t length = getLe64(h + 16);
    const std::uint64_t kind = getLe64(h + 32);
    const std::uint64_t stored = kind == 1 ? 2 * length : length;
    char th[12];
    const bool layout = (*current)->size() >= 12 && (*current)->read(0, 12, th);
    const std::uint64_t headerLength = layout ? getLe16(th + 8) : 0;
    const std::uint64_t recordLength = layout ? getLe16(th + 10) : 0;
    if (length > 0 && length <= kRunBytes && kind <= 1 && j.size() >= kJournalHeader + stored &&
        at + length <= (*current)->size() && recordLength > 0 && at >= headerLength &&
        (at - headerLength) % recordLength == 0 && length % recordLength == 0) {
      std::string bytes(static_cast<std::size_t>(stored), '\0');
      if (j.read(kJournalHeader, bytes.size(), bytes.data()) && journalSum(at, bytes) == getLe64(h + 24)) {
        // The run may have reached the file in part: its records get their
        // old bytes back, and the journal forgets them (so that a later
        // open does not put them back over newer changes).
        std::string old = bytes.substr(0, static_cast<std::size_t>(length));
        if (kind == 1) {
          // Other users or programs may have changed the run's records
          // since its writer died. Only a record cut off in the middle (new
          // bytes up to a point, old ones after it) gets its old bytes back.
          std::string now(old.size(), '\0');
          if (!(*current)->read(at, now.size(), now.data())) return false;
          const std::string_view fresh(bytes.data() + length, static_cast<std::size_t>(length));
          const std::size_t n = static_cast<std::size_t>(recordLength);
          for (std::size_t i = 0; i < old.size(); i += n) {
            const std::string_view o(old.data() + i, n), f(fresh.data() + i, n), c(now.data() + i, n);
            std::size_t k = 0;
            while (k < n && c[k] == f[k]) ++k;
            const bool cut = c != o && c != f && c.substr(k) == o.substr(k);
            if (!cut) std::memcpy(old.data() + i, c.data(), n);
          }
        }
        if (!(*current)->write(at, old.data(), old.size())) return false;
        char cleared[kJournalHeader] = {};
        std::memcpy(cleared, kJournalMagic, 8);
        if (!j.write(0, cleared, sizeof cleared)) return false;
      }
    }
  }
  return true;
}

void Table::noteIndex(const Status& s) {
  // The row is already stored when the index is told, so its failure cannot undo the write. The
  // first message is kept and later ones do not replace it.
  if (!s && m_indexProblem.empty()) m_indexProblem = s.message();
}

std::uint64_t Table::rowFingerprint(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h == 0 ? 1 : h;
}

Status Table::replaceFields(RecordNumber rec, const std::vector<std::pair<FieldIndex, Value>>& values) {
  return replaceFields(rec, values, 0);
}

Status Table::replaceFields(RecordNumber rec, const std::vector<std::pair<FieldIndex, Value>>& values,
                            std::uint64_t readAs) {
  if (auto s = checkWritable(); !s) return s;
  if (m_index)
    if (auto s = m_index->checkChange(PendingChange::Replace); !s) return s;
  if (rec < 1 || rec > m_count)
    return Status::error(ErrorCode::InvalidArgument, fmt::format("Record {} is out of range.", rec));
  for (auto& [field, v] : values)
    if (field < 0 || field >= fieldCount()) return Status::error(ErrorCode::NotFound, "No such field.");
  // Shared, in a bulk change, the record's lock is the stretch's (kept
  // until its run is written); else the record is locked for this change.
  const bool stretch = !m_cursor && sharedRuns();
  if (stretch) {
    if (auto s = fitRun(rec); !s) return s;
    if (auto s = lockForRun(rec); !s) return s;
  } else if (auto s = lockRecord(rec, true); !s) {
    return s;
  }
  auto unlock = [&] {
    if (!stretch) (void)lockRecord(rec, false);
  };
  // Shared: another process may have changed the row since it was read;
  // start from what the file holds now (the stretch's lock read it afresh).
  if (!m_exclusive && !m_cursor && !stretch) m_storage->invalidate();
  auto old = recordBytes(rec);
  if (!old) {
    unlock();
    return old.status();
  }
  if (readAs != 0 && !m_exclusive && !m_cursor && rowFingerprint(*old) != readAs) {
    unlock();
    return Status::error(ErrorCode::Io, fmt::format("Record {} was changed by another user after it was read.", rec));
  }
  std::string bytes = *old;
  for (auto& [field, v] : values) {
    auto r = encodeRecordField(bytes, field, v, rec);
    if (!r) {
      unlock();
      return r.status();
    }
  }
  // The row and its keys change together for other users, and the index
  // has room for the change before the row is written.
  const bool bracket = m_index != nullptr;
  if (bracket) {
    if (auto b = m_index->beginChange(); !b) {
      unlock();
      return b;
    }
  }
  Status s = writeRecord(rec, bytes, *old);
  if (s && m_index) noteIndex(m_index->onReplace(rec, *old, bytes));
  if (bracket) noteIndex(m_index->endChange());
  unlock();
  if (!s) return s;
  if (m_filter || m_order) updateVisible(rec);
  return maybeSpill();
}

Status Table::replace(RecordNumber rec, FieldIndex field, const Value& value) {
  return replaceFields(rec, {{field, value}});
}

Status Table::setDeleted(RecordNumber rec, bool deleted) {
  if (auto s = checkWritable(); !s) return s;
  // Shared, in a bulk change: the record locked for the stretch first, so
  // that its bytes, read afresh, are the ones the run writes back.
  const bool stretch = !m_cursor && rec >= 1 && rec <= m_count && sharedRuns();
  if (stretch) {
    if (auto s = fitRun(rec); !s) return s;
    if (auto s = lockForRun(rec); !s) return s;
  }
  auto r = record(rec);
  if (!r) return r.status();
  if (((*r)[0] == '*') == deleted) return Status::ok();
  if (m_index)
    if (auto s = m_index->checkChange(PendingChange::DeleteFlag); !s) return s;
  char flag = deleted ? '*' : ' ';
  if (runsReady()) {
    // The whole record joins the run (its other bytes as they are).
    std::string was(*r);
    std::string now = was;
    now[0] = flag;
    const bool bracket = stretch && m_index;
    if (bracket)
      if (auto b = m_index->beginChange(); !b) return b;
    Status s = writeRecord(rec, now, was);
    if (s && m_index) noteIndex(m_index->onDeleteFlag(rec, deleted));
    if (bracket) noteIndex(m_index->endChange());
    if (!s) return s;
    updateVisible(rec);
    return Status::ok();
  }
  if (auto s = flushPending(); !s) return s;
  std::uint64_t at = std::uint64_t(m_headerLength) + std::uint64_t(rec - 1) * m_recordLength;
  if (auto s = lockRecord(rec, true); !s) return s;
  const bool bracket = m_index != nullptr;
  if (bracket) {
    if (auto b = m_index->beginChange(); !b) {
      (void)lockRecord(rec, false);
      return b;
    }
  }
  Status s = m_storage->write(at, &flag, 1);
  if (s && m_recordOf == rec) m_record[0] = flag;
  if (s && m_index) noteIndex(m_index->onDeleteFlag(rec, deleted));
  if (bracket) noteIndex(m_index->endChange());
  (void)lockRecord(rec, false);
  if (!s) return s;
  updateVisible(rec);
  changedForOthers(rec);
  return Status::ok();
}

Result<RecordNumber> Table::appendRow(const std::vector<Value>& values) {
  if (auto s = checkWritable(); !s) return s;
  if (m_index)
    if (auto s = m_index->checkChange(PendingChange::Append); !s) return s;
  if (values.size() > m_fields.size())
    return Status::error(ErrorCode::InvalidArgument, "More values than fields.");
  // The record is built in a buffer kept between appends (a cursor is
  // filled row by row).
  std::string& bytes = m_appendRecord;
  blankRecordInto(bytes);
  auto* disk = dynamic_cast<DiskStorage*>(m_storage.get());
  bool shared = disk && !m_exclusive;
  // Shared, a bulk change's run goes out first and its locks with it: the
  // header's lock is never waited for with the index's held.
  if (shared && !m_cursor)
    if (auto s = writeRun(); !s) return s;
  // The header's write lock for this append (also under the program's
  // hold on appends, which keeps the header read-locked only).
  const bool lockHeader = shared;
  if (lockHeader)
    if (auto s = lockHeaderForAppend(); !s) return s;
  if (shared) {
    if (auto s = refresh(); !s) {
      if (lockHeader) releaseHeaderAfterAppend();
      return s;
    }
  }
  // Shared: the new row, the count and the row's keys change together for
  // other users (the index's lock is taken inside the header's). The index
  // makes room for the row's keys before anything is written.
  const bool bracket = m_index != nullptr;
  if (bracket) {
    if (auto b = m_index->beginChange(); !b) {
      if (lockHeader) releaseHeaderAfterAppend();
      return b;
    }
  }
  auto unlock = [&] {
    if (bracket) noteIndex(m_index->endChange());
    if (lockHeader) releaseHeaderAfterAppend();
  };
  RecordNumber rec = m_count + 1;
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto r = encodeRecordField(bytes, static_cast<FieldIndex>(i), values[i], rec);
    if (!r) {
      unlock();
      return r.status();
    }
  }
  // Auto-increment fields take their next value from the descriptor.
  bool headerChanged = false;
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    Field& f = m_fields[i];
    if (!f.autoIncrement() || i < values.size()) continue;
    if (shared) {
      char d[4];
      if (m_storage->read(32 + 32 * i + 19, 4, d)) f.autoNext = getLe32(d);
    }
    putLe32(bytes.data() + f.offset, f.autoNext);
    f.autoNext += f.autoStep ? f.autoStep : 1;
    char d[4];
    putLe32(d, f.autoNext);
    if (!m_cursor || true) {
      if (auto s = m_storage->write(32 + 32 * static_cast<std::uint64_t>(i) + 19, d, 4); !s) {
        // The descriptor keeps its next value: so does the field.
        f.autoNext = getLe32(bytes.data() + f.offset);
        unlock();
        return s;
      }
    }
    headerChanged = true;
  }
  (void)headerChanged;
  Status s;
  if (m_exclusive && !m_cursor) {
    if (m_pending.empty()) m_pendingFirst = rec;
    m_pending += bytes;
    m_count = rec;
    if (m_pending.size() >= (256u << 10)) s = flushPending();
  } else {
    std::uint64_t at = std::uint64_t(m_headerLength) + std::uint64_t(rec - 1) * m_recordLength;
    if (m_cursor) {  // no end-of-file mark
      s = m_storage->write(at, bytes.data(), bytes.size());
    } else {
      std::string tail = bytes;
      tail += '\x1A';
      s = m_storage->write(at, tail.data(), tail.size());
      // A row that did not reach the file whole goes again: the file ends
      // after the rows its header counts, as before.
      if (!s) (void)cutAfter(rec - 1);
    }
    if (s) {
      m_count = rec;
      s = writeHeaderCount();
      // The header still counts the rows before this one: so does the
      // table, and the row written past them goes again.
      // (The index has not been told of it yet.)
      if (!s) {
        m_count = rec - 1;
        (void)cutAfter(rec - 1, {}, true);
      }
    }
  }
  if (s && m_index) noteIndex(m_index->onAppend(rec, bytes));
  unlock();
  if (!s) return s;
  updateVisible(rec);
  changedForOthers(rec);
  if (auto sp = maybeSpill(); !sp) return sp;
  return rec;
}

Result<RecordNumber> Table::appendBlank() {
  auto rec = appendRow({});
  if (!rec) return rec;
  m_recno = *rec;
  m_eof = m_bof = false;
  // Clearing m_recordOf makes the next use of the record buffer load the new row.
  m_recordOf = 0;
  return rec;
}

// A copy of `from` in a new temporary file of the cursor's directory.
// Its appends are gathered a megabyte at a time: the file is the cursor's alone.
static Result<std::unique_ptr<Storage>> spillCopy(Storage& from, const CursorOptions& options,
                                                  std::string& path) {
  std::string dir = options.tempDirectory;
  if (dir.empty()) {
    const char* t = std::getenv("TMPDIR");
    dir = t && *t ? t : "/tmp";
  }
  static int counter = 0;
  Result<std::unique_ptr<DiskStorage>> disk = Status::error(ErrorCode::Io, "");
  for (int i = 0; i < 100; ++i) {
    path = fmt::format("{}/qmcursor_{}_{}.tmp", dir, static_cast<long>(::getpid()), ++counter);
    disk = DiskStorage::create(path, false);
    if (disk || disk.status().code() != ErrorCode::Exists) break;
  }
  if (!disk) return disk.status();
  std::vector<char> buf(MemoryStorage::kChunk);
  std::uint64_t size = from.size();
  for (std::uint64_t at = 0; at < size; at += buf.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - at));
    Status s = from.read(at, n, buf.data());
    if (s) s = (*disk)->write(at, buf.data(), n);
    if (!s) {
      disk->reset();
      (void)removeFile(path);
      return s;
    }
  }
  return std::unique_ptr<Storage>(std::make_unique<AppendBufferedStorage>(std::move(disk.value())));
}

Status Table::maybeSpill() {
  if (!m_cursor || !m_cursorOptions.spillBytes) return Status::ok();
  // The records and the memo's texts held in memory count together: past the
  // threshold the larger of the two moves to its temporary file (the other
  // follows when it alone passes it).
  const bool memoHeld = m_memo && m_memo->storage().isMemory();
  const std::uint64_t memoBytes = memoHeld ? m_memo->storage().size() : 0;
  const std::uint64_t recordBytes = m_storage->isMemory() ? m_storage->size() : 0;
  if (memoBytes + recordBytes < m_cursorOptions.spillBytes) return Status::ok();
  if (memoBytes > recordBytes) {
    std::string path;
    auto disk = spillCopy(m_memo->storage(), m_cursorOptions, path);
    if (!disk) return disk.status();
    m_memo->replaceStorage(std::move(disk.value()));
    m_memoPath = path;
    return Status::ok();
  }
  std::string path;
  auto disk = spillCopy(*m_storage, m_cursorOptions, path);
  if (!disk) return disk.status();
  m_storage = std::move(disk.value());
  m_path = path;
  return Status::ok();
}

}  // namespace tabula::table
