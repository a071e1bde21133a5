#pragma once
// Value <-> text conversions shared by the text formats, and the calendar
// arithmetic they need. Internal to the transfer library.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/core/value.h"
#include "tabula/transfer/rows.h"
#include "tabula/transfer/transfer.h"

namespace tabula::transfer::detail {

struct Civil {
  int year = 0, month = 0, day = 0;
};
Civil civilFromJdn(std::int32_t jdn);
std::int32_t jdnFromCivil(int year, int month, int day);
bool validCivil(int year, int month, int day);

bool isMemoType(char type);    // M
bool isBinaryType(char type);  // G, W, Q
bool isNumericType(char type); // N F B I Y

// The value an empty input gives a field: null for nullable fields, otherwise
// the type's blank (empty text, 0, empty date, .F.).
Value blankValue(const FieldSpec& field);

// Appends the text form of `v` used by CSV and XML: numbers with a point and
// the field's decimals, dates yyyy-mm-dd, datetimes yyyy-mm-dd hh:mm:ss
// (with .mmm when there are milliseconds; `isoT` puts a 'T' between), logicals
// T/F (or true/false for `xmlBool`), binary as hex digits. Character fields lose
// their trailing blanks. Nothing for a null or an empty date.
void appendText(std::string& out, const Value& v, const FieldSpec& field, bool isoT,
                bool xmlBool);
void appendNumber(std::string& out, double value, const FieldSpec& field);
void appendDate(std::string& out, Date d, bool compact);
void appendDateTime(std::string& out, DateTime t, bool isoT, bool compact);
void appendHex(std::string& out, const std::string& bytes);
std::string_view trimRight(std::string_view s);

// Converts the text read from a file into a value of the field's type.
// `empty` inputs give blankValue(). Returns the problem (without file and
// line) when the text is not a value of the type or does not fit the field.
Result<Value> parseValue(std::string_view text, const FieldSpec& field);
// Builds a value from a spreadsheet number (dates as serial day numbers).
Result<Value> valueFromNumber(double number, const FieldSpec& field);

// UTF-8 helpers: number of code points; the byte length of the first n code
// points (or the whole string).
std::size_t utf8Length(std::string_view s);
std::size_t utf8Prefix(std::string_view s, std::size_t n);

std::string upper(std::string_view s);

// Well-formed UTF-8 of `s`: every byte that begins no valid sequence becomes
// U+FFFD, so that a damaged text never makes a written XML or JSON file
// unreadable.
std::string wellFormedUtf8(std::string_view s);

// "File <path>, line <n>: <problem>."
Status malformed(const std::string& path, std::int64_t line, const std::string& problem);
// "File <path> could not be <verb>: <reason>."
Status ioFailure(const std::string& path, const char* verb, int err);

// The workbook writer with a smaller sheet than the format's, for tests of
// the rows continued on a next sheet.
Result<CopyReport> writeXlsx(RowSource& source, const std::string& path, std::int64_t rowsPerSheet);

// Reads a whole file.
Result<std::string> readWholeFile(const std::string& path);

// A file read front to back in pieces, for the readers that stream: data()
// holds the bytes not yet dropped; fill(from) drops those before `from` and
// adds the next piece (false once the file has no more).
class ChunkedFile {
 public:
  static constexpr std::size_t kChunk = 1 << 20;
  explicit ChunkedFile(std::string path) : m_path(std::move(path)) {}
  ~ChunkedFile();
  ChunkedFile(const ChunkedFile&) = delete;
  ChunkedFile& operator=(const ChunkedFile&) = delete;
  Status open();
  Result<bool> fill(std::size_t from);
  std::string_view data() const { return m_data; }
  bool atEnd() const { return m_end; }

 private:
  std::string m_path;
  std::FILE* m_file = nullptr;
  std::string m_data;
  bool m_end = false;
};

// Texts held end to end in one buffer (a workbook's shared texts): a
// million short texts take their characters and an offset each, not a
// string each.
class PackedTexts {
 public:
  std::size_t size() const { return m_ends.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i ? m_ends[i - 1] : 0;
    return std::string_view(m_chars).substr(begin, m_ends[i] - begin);
  }
  void push_back(std::string_view text) {
    m_chars.append(text);
    m_ends.push_back(m_chars.size());
  }
  void reserve(std::size_t n) { m_ends.reserve(n); }
  // Keeps the first `n` texts.
  void cut(std::size_t n) {
    if (n >= m_ends.size()) return;
    m_chars.resize(n ? m_ends[n - 1] : 0);
    m_ends.resize(n);
  }

 private:
  std::string m_chars;
  std::vector<std::size_t> m_ends;
};

// Gathers converted rows and hands them to `take` in blocks of kBlockRows.
// With `readToEnd`, a failure of take stops the taking but not the reading:
// add() goes on accepting (and dropping) rows, so that the reader still meets
// any damage further on, which is reported before take's failure; flush()
// returns take's failure at the end.
class RowBlocks {
 public:
  static constexpr std::size_t kBlockRows = 4096;
  explicit RowBlocks(const TakeRows& take, bool readToEnd = false) : m_take(take), m_readToEnd(readToEnd) {
    m_rows.reserve(kBlockRows);
  }
  Status add(Row&& row) {
    ++m_count;
    if (!m_refused) return Status::ok();  // dropped: nothing more is taken
    m_rows.push_back(std::move(row));
    return m_rows.size() >= kBlockRows ? flush() : Status::ok();
  }
  Status flush() {
    if (!m_refused) return m_refused;
    if (m_rows.empty()) return Status::ok();
    Status s = m_take(m_rows);
    m_rows.clear();
    if (!s && m_readToEnd) {
      m_refused = s;
      return Status::ok();
    }
    return s;
  }
  // The failure of take once it refused a block (readToEnd), or ok.
  const Status& refused() const { return m_refused; }
  std::int64_t count() const { return m_count; }

 private:
  const TakeRows& m_take;
  bool m_readToEnd = false;
  Status m_refused;
  std::vector<Row> m_rows;
  std::int64_t m_count = 0;
};

// The rows of a streaming reader gathered in one list.
template <typename Read>
Result<std::vector<Row>> allRows(Read read) {
  std::vector<Row> all;
  TakeRows take = [&](std::vector<Row>& block) {
    for (auto& r : block) all.push_back(std::move(r));
    return Status::ok();
  };
  if (Status s = read(take); !s) return s;
  return all;
}

}  // namespace tabula::transfer::detail
