#include "tabula/cdx/page_store.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>

namespace tabula::cdx {

namespace {

constexpr std::size_t kPendingLimit = 1 << 20;

Status pastEnd(const std::string& name, std::uint64_t offset) {
  return Status::error(ErrorCode::Corrupt,
                       fmt::format("Index file {} ends before offset {}.", name, offset));
}

Status ioError(const std::string& path, const char* what) {
  return Status::error(ErrorCode::Io,
                       fmt::format("Cannot {} index file {}: {}", what, path, std::strerror(errno)));
}

int seekTo(std::FILE* f, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET);
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

}  // namespace

Status MemoryStore::read(std::uint64_t offset, void* data, std::size_t size) {
  if (offset + size > m_bytes.size() || offset + size < offset) return pastEnd(m_name, offset);
  std::memcpy(data, m_bytes.data() + offset, size);
  return Status::ok();
}

Status MemoryStore::write(std::uint64_t offset, const void* data, std::size_t size) {
  if (m_readOnly) {
    return Status::error(ErrorCode::ReadOnly, fmt::format("Index file {} is read-only.", m_name));
  }
  if (offset + size > m_bytes.size()) m_bytes.resize(offset + size, '\0');
  std::memcpy(m_bytes.data() + offset, data, size);
  return Status::ok();
}

Status MemoryStore::truncate(std::uint64_t size) {
  m_bytes.resize(size, '\0');
  return Status::ok();
}

Result<std::unique_ptr<FileStore>> FileStore::open(const std::string& path, bool readOnly) {
  std::FILE* f = std::fopen(path.c_str(), readOnly ? "rb" : "r+b");
  if (!f) {
    if (errno == ENOENT) {
      return Status::error(ErrorCode::NotFound, fmt::format("Index file {} does not exist.", path));
    }
    return ioError(path, "open");
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    std::fclose(f);
    return ioError(path, "read the size of");
  }
  return std::unique_ptr<FileStore>(new FileStore(f, path, readOnly, size));
}

Result<std::unique_ptr<FileStore>> FileStore::create(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w+b");
  if (!f) return ioError(path, "create");
  return std::unique_ptr<FileStore>(new FileStore(f, path, false, 0));
}

FileStore::~FileStore() {
  (void)flushPending();
  std::fclose(m_file);
}

Status FileStore::flushPending() {
  if (m_pending.empty()) return Status::ok();
  std::vector<std::uint8_t> pending;
  pending.swap(m_pending);
  return rawWrite(m_pendingAt, pending.data(), pending.size());
}

Status FileStore::rawWrite(std::uint64_t offset, const void* data, std::size_t size) {
  if (seekTo(m_file, offset) != 0 || std::fwrite(data, 1, size, m_file) != size) {
    return ioError(m_path, "write");
  }
  return Status::ok();
}

Status FileStore::read(std::uint64_t offset, void* data, std::size_t size) {
  if (offset + size > m_size || offset + size < offset) return pastEnd(m_path, offset);
  if (Status s = flushPending(); !s) return s;
  if (seekTo(m_file, offset) != 0 || std::fread(data, 1, size, m_file) != size) {
    return ioError(m_path, "read");
  }
  return Status::ok();
}

Status FileStore::write(std::uint64_t offset, const void* data, std::size_t size) {
  if (m_readOnly) {
    return Status::error(ErrorCode::ReadOnly, fmt::format("Index file {} is read-only.", m_path));
  }
  const bool appends = !m_pending.empty() && offset == m_pendingAt + m_pending.size();
  const bool startsAppend = m_pending.empty() && offset >= m_size;
  if (appends || startsAppend) {
    if (m_pending.empty()) m_pendingAt = offset;
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_pending.insert(m_pending.end(), p, p + size);
    m_size = std::max(m_size, offset + size);
    if (m_pending.size() >= kPendingLimit) return flushPending();
    return Status::ok();
  }
  if (Status s = flushPending(); !s) return s;
  if (Status s = rawWrite(offset, data, size); !s) return s;
  m_size = std::max(m_size, offset + size);
  return Status::ok();
}

Status FileStore::truncate(std::uint64_t size) {
  if (Status s = flushPending(); !s) return s;
  std::fflush(m_file);
  std::error_code ec;
  std::filesystem::resize_file(m_path, size, ec);
  if (ec) return Status::error(ErrorCode::Io, fmt::format("Cannot resize index file {}: {}", m_path, ec.message()));
  m_size = size;
  return Status::ok();
}

Status FileStore::flush() {
  if (Status s = flushPending(); !s) return s;
  if (std::fflush(m_file) != 0) return ioError(m_path, "write");
  return Status::ok();
}

}  // namespace tabula::cdx
