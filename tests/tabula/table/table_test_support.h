/*
 * Gives each table test a directory of its own, wiped before and after the test, and lets it read
 * and write whole files there as raw bytes. A test builds file names with path(), which is valid
 * only once SetUp has run. The free helpers turn failed opens and reads into recorded test
 * failures and hand back a marker value, so a test goes on after one.
 */
#pragma once
// Helpers for the table engine tests: scratch directories, raw file bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tabula/table/table.h"

namespace tabula::table::testing {

inline std::string fixture(const std::string& rel) {
  // The default is relative to the working directory, so without the variable the tests must run
  // from the directory that holds tests/fixtures.
  const char* root = std::getenv("QM_FIXTURES");
  return std::string(root ? root : "tests/fixtures") + "/xbase/" + rel;
}

// A file that cannot be opened reads as an empty string and records no failure.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    auto base = std::filesystem::temp_directory_path() /
                ("qm_table_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string b = base.string();
    for (char& c : b)
      if (c == '/' && false) c = '_';
    std::filesystem::remove_all(b);
    // A parameterised test's name holds a slash, as in "Name/0", so the directory is nested and
    // its parent has to be made too.
    std::filesystem::create_directories(b);
    m_dir = b;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  // Copies a fixture (and its companions) into the scratch directory.
  std::string copyFixture(const std::string& rel) {
    std::filesystem::path src(fixture(rel));
    for (auto& e : std::filesystem::directory_iterator(src.parent_path()))
      if (e.path().stem() == src.stem())
        std::filesystem::copy_file(e.path(), m_dir + "/" + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    std::string to = m_dir + "/" + src.filename().string();
    for (auto& e : std::filesystem::directory_iterator(m_dir))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    return to;
  }
  std::string m_dir;
};

// A failed open gives nullptr after the failure is recorded, so check the pointer before using it.
inline std::unique_ptr<Table> mustOpen(const std::string& path, OpenOptions o = {}) {
  auto t = Table::open(path, o);
  EXPECT_TRUE(t.isOk()) << t.status().message();
  return t ? std::move(t.value()) : nullptr;
}

// A failed read and a null value both give "<null>"; only the failed read also fails the test.
inline std::string text(Table& t, RecordNumber r, const std::string& field) {
  auto v = t.value(r, t.fieldIndex(field));
  EXPECT_TRUE(v.isOk()) << v.status().message();
  if (!v || v->isNull()) return "<null>";
  return v->type() == ValueType::Character ? v->text() : v->type() == ValueType::Binary ? v->bytes() : "?";
}

inline double number(Table& t, RecordNumber r, const std::string& field) {
  auto v = t.value(r, t.fieldIndex(field));
  EXPECT_TRUE(v.isOk()) << v.status().message();
  return v && v->type() == ValueType::Numeric ? v->num() : -999999;
}

inline std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace tabula::table::testing
