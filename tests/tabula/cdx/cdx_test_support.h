/*
 * Lets index tests make, open and read back compound index files in memory: the bytes live in a
 * MemoryStore, build() lays entries out as the arrays buildTag() takes, and walk() and walkBack()
 * return a tag as Entries again for comparison. TempDir, fixturePath() and readFile() serve tests
 * that work with files on disk.
 */
#pragma once
// Helpers shared by the compound index tests: files in memory, hex bytes,
// walks, and a fixture reader.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tabula/cdx/index_file.h"

namespace cdxtest {

using namespace tabula::cdx;
using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

// A directory of its own for a test, removed with it.
class TempDir {
 public:
  explicit TempDir(const char* prefix = "qm_cdx_") {
    static int n = 0;
    // The process id keeps test programs running side by side apart, the counter the directories
    // within one program.
    m_path = std::filesystem::temp_directory_path() /
             (prefix + std::to_string(::getpid()) + "_" + std::to_string(++n));
    std::filesystem::create_directories(m_path);
  }
  ~TempDir() { std::filesystem::remove_all(m_path); }
  // A copy's destructor would delete the directory while the original still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

inline std::string fixturePath(const std::string& rel) {
  // Without QM_FIXTURES the path is relative, so the tests must run from the directory that holds
  // tests/.
  const char* dir = std::getenv("QM_FIXTURES");
  return std::string(dir ? dir : "tests/fixtures") + "/xbase/" + rel;
}

inline std::string readFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "00 04 0A" -> bytes
inline std::string hex(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

inline std::unique_ptr<IndexFile> openBytes(std::string bytes, bool readOnly = false) {
  auto f = IndexFile::open(std::make_unique<MemoryStore>(std::move(bytes), "test.cdx", readOnly));
  EXPECT_TRUE(f.isOk()) << f.status().message();
  // EXPECT_TRUE lets the test go on, so a failed open hands the caller a null pointer.
  return f ? std::move(f.value()) : nullptr;
}

inline std::unique_ptr<IndexFile> createEmpty() {
  auto f = IndexFile::create(std::make_unique<MemoryStore>(std::string(), "test.cdx"));
  EXPECT_TRUE(f.isOk()) << f.status().message();
  return std::move(f.value());
}

// Builds a tag from unsorted entries.
inline tabula::Status build(IndexFile& file, TagDefinition def, Entries entries) {
  // Pairs sort by key, then by record number, so equal keys come in record order; bytes compare as
  // unsigned.
  std::sort(entries.begin(), entries.end());
  std::vector<std::uint8_t> keys;
  std::vector<std::uint32_t> recs;
  std::vector<std::uint32_t> order;
  for (auto& [k, r] : entries) {
    std::string key = k;
    // Keys lie end to end without separators, so each must be exactly keyLength bytes: with length
    // 4 and a space as fill, "AB" becomes "AB  ", and a longer key is cut.
    key.resize(def.keyLength, static_cast<char>(def.fill));
    keys.insert(keys.end(), key.begin(), key.end());
    // Taken before the push below, recs.size() is this entry's own index; the entries are sorted
    // already, so order is 0, 1, 2 and so on.
    order.push_back(static_cast<std::uint32_t>(recs.size()));
    recs.push_back(r);
  }
  return file.buildTag(def, keys.data(), order.data(), recs.data(), recs.size());
}

inline TagDefinition charTag(std::string name, int length, std::string expr = "") {
  TagDefinition d;
  d.name = std::move(name);
  d.keyLength = length;
  // Reads d.name because name has been moved from.
  d.keyExpression = expr.empty() ? d.name : expr;
  return d;
}

// Every entry of a tag in physical order; the status of the walk.
inline tabula::Status walk(IndexFile& file, std::size_t tag, Entries& out) {
  out.clear();
  TagCursor c = file.cursor(tag);
  tabula::Status s = c.first();
  // Ends at a failed step or past the last entry; only the returned status tells them apart, and
  // after a failure out holds the entries read so far.
  for (; s && c.valid(); s = c.next()) out.emplace_back(std::string(c.key()), c.record());
  return s;
}

// Entries come out last first, the reverse of walk().
inline tabula::Status walkBack(IndexFile& file, std::size_t tag, Entries& out) {
  out.clear();
  TagCursor c = file.cursor(tag);
  tabula::Status s = c.last();
  for (; s && c.valid(); s = c.prev()) out.emplace_back(std::string(c.key()), c.record());
  return s;
}

}  // namespace cdxtest
