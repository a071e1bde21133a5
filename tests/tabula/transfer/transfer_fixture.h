#pragma once
// Shared helpers of the transfer tests: a scratch directory, a table of every
// field type with awkward values, and value comparison.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tabula/transfer/transfer.h"

namespace tabula::transfer::testing {

inline std::int32_t jdn(int y, int m, int d) {
  int a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // The process number keeps two runs of the suite at once (a plain and a
    // sanitizer build) out of each other's files.
    m_dir = std::filesystem::temp_directory_path() /
            ("qm_transfer_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    if (!std::getenv("QM_KEEP")) std::filesystem::remove_all(m_dir);
  }

  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void spit(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Names of the files in the scratch directory, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(m_dir))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path m_dir;
};

// Equality as a reader must give it back: type and value; numbers by value.
inline ::testing::AssertionResult sameValue(const Value& a, const Value& b) {
  auto show = [](const Value& v) {
    std::ostringstream os;
    switch (v.type()) {
      case ValueType::Null: os << ".NULL.(" << static_cast<char>(v.nullType()) << ")"; break;
      case ValueType::Character: os << "\"" << v.text() << "\""; break;
      case ValueType::Numeric: os << v.num(); break;
      case ValueType::Date: os << "D" << v.dateValue().jdn; break;
      case ValueType::DateTime:
        os << "T" << v.dateTimeValue().jdn << "+" << v.dateTimeValue().msec;
        break;
      case ValueType::Logical: os << (v.boolean() ? ".T." : ".F."); break;
      case ValueType::Binary: os << "bytes(" << v.bytes().size() << ")"; break;
    }
    return os.str();
  };
  bool same = a.type() == b.type();
  if (same) {
    switch (a.type()) {
      case ValueType::Null: same = true; break;
      case ValueType::Character: same = a.text() == b.text(); break;
      case ValueType::Numeric: same = a.num() == b.num(); break;
      case ValueType::Date: same = a.dateValue() == b.dateValue(); break;
      case ValueType::DateTime: same = a.dateTimeValue() == b.dateTimeValue(); break;
      case ValueType::Logical: same = a.boolean() == b.boolean(); break;
      case ValueType::Binary: same = a.bytes() == b.bytes(); break;
    }
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << show(a) << " != " << show(b);
}

}  // namespace tabula::transfer::testing
