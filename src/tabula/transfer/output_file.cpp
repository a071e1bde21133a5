/*
 * Output goes to a randomly named neighbour of the target, and a rename puts the finished file in
 * place. Text gathers in memory until flush() hands it to the stream. The first error stays in
 * m_error; after that flush() only discards text, and commit() skips the rename.
 */
#include "tabula/transfer/output_file.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "tabula/transfer/codec.h"

namespace tabula::transfer::detail {

Result<std::unique_ptr<OutputFile>> OutputFile::create(const std::string& target) {
  std::random_device rd;
  std::string temp;
  std::FILE* f = nullptr;
  for (int attempt = 0; attempt < 20 && !f; ++attempt) {
    // For target out.txt and a draw of 0x2a this gives out.txt.0000002a.tmp, in the same directory
    // as the target.
    temp = fmt::format("{}.{:08x}.tmp", target, rd());
    // "x": never take over a file someone else has made meanwhile.
    f = std::fopen(temp.c_str(), "wbx");
    if (!f && errno != EEXIST) break;
  }
  if (!f) return ioFailure(target, "created", errno);
  return std::unique_ptr<OutputFile>(new OutputFile(target, std::move(temp), f));
}

OutputFile::~OutputFile() {
  if (m_file) std::fclose(m_file);
  if (!m_committed) std::remove(m_temp.c_str());
}

void OutputFile::flush() {
  if (!m_error && !m_buffer.empty() &&
      std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
    m_error = errno ? errno : EIO;
  m_buffer.clear();
}

Status OutputFile::status() const {
  return m_error ? ioFailure(m_target, "written", m_error) : Status::ok();
}

Status OutputFile::commit() {
  flush();
  if (!m_error && std::fflush(m_file) != 0) m_error = errno ? errno : EIO;
  // The stream is closed even after an error, and m_file is cleared so the destructor does not
  // close it again.
  if (std::fclose(m_file) != 0 && !m_error) m_error = errno ? errno : EIO;
  m_file = nullptr;
  if (m_error) return status();
  std::error_code ec;
  std::filesystem::rename(m_temp, m_target, ec);
  if (ec) return ioFailure(m_target, "written", ec.value());
  m_committed = true;
  return Status::ok();
}

}  // namespace tabula::transfer::detail
