// libFuzzer target: any bytes as a compound index file. Opening must give an
// index or a clear failure; walking every tag both ways, seeking, one insert
// and erase per tag and the structural check must neither crash nor hang
// (a page cycle is damage, not an endless walk).
//
// The first input byte chooses the fill byte of the tags' keys (blank or
// zero), the rest is the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tabula/cdx/index_file.h"

using namespace tabula::cdx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t fill = (data[0] & 1) ? 0 : ' ';
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto opened = IndexFile::open(std::make_unique<MemoryStore>(std::move(bytes), "fuzz.cdx"));
  if (!opened) return 0;
  IndexFile& file = *opened.value();
  for (std::size_t t = 0; t < file.tagCount(); ++t) {
    file.setFill(t, fill);
    TagCursor c = file.cursor(t);
    std::size_t n = 0;
    for (auto s = c.first(); s && c.valid(); s = c.next()) ++n;
    for (auto s = c.last(); s && c.valid(); s = c.prev()) --n;
    (void)c.seek("M");
    (void)c.seekLastAtOrBefore("M");
    const int length = file.tag(t).keyLength;
    if (length > 0 && length <= kMaxKeyLength) {
      const std::string key(static_cast<std::size_t>(length), 'M');
      if (file.insert(t, key, 77).isOk()) (void)file.erase(t, key, 77);
    }
  }
  (void)file.check();
  return 0;
}
