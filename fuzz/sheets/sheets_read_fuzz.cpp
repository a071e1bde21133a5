// libFuzzer target: any bytes as a workbook (.xlsx), a JSON array or JSON
// lines, chosen by the first byte. Each reader must give rows or a clear
// failure, and neither crash nor hang, whatever the zip container, the XML
// parts or the JSON say.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "tabula/transfer/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::string path = "/tmp/qm_fuzz_sheets_" + std::to_string(::getpid());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  using tabula::transfer::FieldSpec;
  const std::vector<FieldSpec> fields{{"NAME", 'C', 20, 0, false}, {"AMOUNT", 'N', 10, 2, false},
                                      {"BORN", 'D', 8, 0, false},  {"SEEN", 'T', 8, 0, false},
                                      {"OK", 'L', 1, 0, true},     {"NOTE", 'M', 4, 0, false}};
  switch (data[0] % 3) {
    case 0: (void)tabula::transfer::readXlsx(fields, path); break;
    case 1: (void)tabula::transfer::readJson(fields, path, false); break;
    default: (void)tabula::transfer::readJson(fields, path, true); break;
  }
  return 0;
}
