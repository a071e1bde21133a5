#pragma once
// OutputFile: a file written under a temporary name beside its target and
// moved into place by commit(). Until then the target (if any) is untouched;
// an OutputFile destroyed without a successful commit() removes its
// temporary file. The first write error is kept and reported by commit().
// Internal to the transfer library.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "tabula/core/result.h"
#include "tabula/transfer/rows.h"

namespace tabula::transfer::detail {

class OutputFile {
 public:
  static Result<std::unique_ptr<OutputFile>> create(const std::string& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Text collected here is written out in large pieces.
  std::string& buffer() { return m_buffer; }
  void flushIfFull() {
    if (m_buffer.size() >= kFlushSize) flush();
  }
  void write(std::string_view bytes) {
    m_buffer.append(bytes);
    flushIfFull();
  }
  bool failed() const { return m_error != 0; }
  // The temporary name, for a writer that must open the file itself (the
  // buffer then stays empty; commit() still moves the file into place).
  const std::string& stagedPath() const { return m_temp; }
  // The failure so far, naming the target.
  Status status() const;
  Status commit();

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  OutputFile(std::string target, std::string temp, std::FILE* f)
      : m_target(std::move(target)), m_temp(std::move(temp)), m_file(f) {}
  void flush();

  std::string m_target;
  std::string m_temp;
  std::FILE* m_file = nullptr;
  std::string m_buffer;
  int m_error = 0;
  bool m_committed = false;
};

// Hands every row of `source` (rewound first) to `writeRow(row)`, which
// appends the row's text to out.buffer(); counts the rows and writes the
// buffer out as it fills. Stops at the first failure of the source or of the
// file and returns it.
template <class WriteRow>
Status writeEachRow(RowSource& source, OutputFile& out, std::int64_t& rows, WriteRow&& writeRow) {
  if (Status s = source.rewind(); !s) return s;
  Row row;
  for (;;) {
    auto more = source.next(row);
    if (!more) return more.status();
    if (!*more) return Status::ok();
    writeRow(row);
    ++rows;
    out.flushIfFull();
    if (out.failed()) return out.status();
  }
}

}  // namespace tabula::transfer::detail
