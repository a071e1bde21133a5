#pragma once
// A table written byte by byte as the format describes it, for the forms'
// tests: ID N(7) 1..rows, NAME C(10) "name <n>", no memo, no index.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace localtest {

constexpr int kIdNameHeaderLength = 32 + 2 * 32 + 1;
constexpr int kIdNameRecordLength = 1 + 7 + 10;

inline void writeTable(const std::string& path, int rows) {
  std::string h(32, '\0');
  h[0] = 0x03;
  h[1] = 126;
  h[2] = 1;
  h[3] = 1;
  std::uint32_t n = static_cast<std::uint32_t>(rows);
  std::memcpy(&h[4], &n, 4);
  std::uint16_t hl = kIdNameHeaderLength, rl = kIdNameRecordLength;
  std::memcpy(&h[8], &hl, 2);
  std::memcpy(&h[10], &rl, 2);
  auto descriptor = [](const char* name, char type, int width) {
    std::string d(32, '\0');
    std::memcpy(&d[0], name, std::strlen(name));
    d[11] = type;
    d[16] = static_cast<char>(width);
    return d;
  };
  std::string out = h + descriptor("ID", 'N', 7) + descriptor("NAME", 'C', 10) + "\r";
  out.reserve(out.size() + static_cast<std::size_t>(rows) * kIdNameRecordLength + 1);
  char rec[32];
  for (int i = 1; i <= rows; ++i) {
    std::snprintf(rec, sizeof rec, " %7d%-10s", i, ("name " + std::to_string(i)).c_str());
    out.append(rec, kIdNameRecordLength);
  }
  out += '\x1a';
  std::ofstream(path, std::ios::binary) << out;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace localtest
