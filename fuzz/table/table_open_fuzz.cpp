// libFuzzer target: any bytes as a table and its memo file. Opening must
// give a table or a clear failure, and reading every value of a table that
// opened must neither crash nor hang.
//
// Input layout: a 4-byte little-endian length n, then n bytes of table file,
// then the memo file (.fpt); shorter inputs are all table.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tabula/table/table.h"

namespace {
std::string scratch() {
  static std::string dir = [] {
    std::string d = "/tmp/qm_fuzz_table_" + std::to_string(::getpid());
    std::string cmd = "mkdir -p " + d;
    if (std::system(cmd.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}
void put(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::size_t tableSize = size;
  if (size >= 4) {
    std::uint32_t n = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t(data[3]) << 24);
    if (n <= size - 4) {
      tableSize = n;
      bytes += 4;
      size -= 4;
    }
  }
  std::string dbf = scratch() + "/f.dbf";
  std::string fpt = scratch() + "/f.fpt";
  put(dbf, bytes, tableSize);
  put(fpt, bytes + tableSize, size - tableSize);
  tabula::table::OpenOptions options;
  options.readOnly = true;
  options.openIndex = false;
  auto t = tabula::table::Table::open(dbf, options);
  if (!t) {
    if (t.status().message().empty()) std::abort();
    return 0;
  }
  auto& table = **t;
  (void)table.checkMemos();
  std::uint32_t rows = table.recordCount() < 500 ? table.recordCount() : 500;
  for (tabula::table::RecordNumber r = 1; r <= rows; ++r)
    for (int f = 0; f < table.fieldCount(); ++f) {
      auto v = table.value(r, f);
      if (!v && v.status().message().empty()) std::abort();
    }
  (void)table.goTop();
  for (int i = 0; i < 50 && !table.eof(); ++i) (void)table.skip(1);
  (void)table.goBottom();
  return 0;
}
