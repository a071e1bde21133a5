// libFuzzer target: any bytes as a workbook file. The reader's own pass must
// give rows, a clear failure or "not mine" (nullopt), and neither crash nor
// hang, whatever the container, the sheets and the cell records say.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "tabula/transfer/xls_direct.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/qm_fuzz_xls_" + std::to_string(::getpid()) + ".xls";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  using tabula::transfer::FieldSpec;
  const std::vector<FieldSpec> fields{{"NAME", 'C', 20, 0, false},
                                      {"AMOUNT", 'N', 10, 2, false},
                                      {"BORN", 'D', 8, 0, false},
                                      {"SEEN", 'T', 8, 0, false}};
  auto rows = tabula::transfer::detail::readXlsDirect(fields, path);
  (void)rows;
  return 0;
}
