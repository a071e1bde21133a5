/*
 * Writes a compound document front to back in one pass: the sector counts are worked out first,
 * because the header already needs them. Sector 0 is the one right after the header. The stream
 * takes the first sectors, then come the directory, the allocation table and the sectors that list
 * the rest of the table. Header, table and list all compute sector numbers from this order, so a
 * change to it must be made in all of them.
 */
#include "tabula/transfer/compound_file.h"

#include <cstdint>

namespace tabula::transfer::detail {

namespace {

constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kSector = 512;
constexpr std::size_t kPerSector = kSector / 4;  // 32-bit entries per sector
constexpr std::size_t kHeaderDifat = 109;
constexpr std::size_t kMiniCutoff = 4096;

void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Makes a 128-byte entry, four to a sector. The name is ASCII widened to 16 bits and may have at
// most 31 characters, since its 64 bytes include a terminator; the length field counts bytes with
// the terminator, so Book gives 10. An empty name makes an unused entry.
std::string directoryEntry(std::string_view name, std::uint8_t type, std::uint32_t child,
                           std::uint32_t start, std::uint32_t size) {
  std::string e;
  for (char c : name) put16(e, static_cast<unsigned char>(c));
  e.resize(64, '\0');
  put16(e, name.empty() ? 0 : static_cast<std::uint16_t>(2 * (name.size() + 1)));
  e += static_cast<char>(type);
  e += static_cast<char>(name.empty() ? 0 : 1);  // colour: black
  put32(e, kNoStream);                           // left sibling
  put32(e, kNoStream);                           // right sibling
  put32(e, child);
  e.append(16 + 4 + 8 + 8, '\0');  // class id, state bits, creation and change times
  put32(e, start);
  put32(e, size);
  put32(e, 0);  // size, high part
  return e;
}

}  // namespace

void writeCompoundFile(OutputFile& out, std::string_view streamName,
                       const std::vector<const std::string*>& parts) {
  std::size_t length = 0;
  for (const auto* p : parts) length += p->size();
  std::size_t padded = std::max(length, kMiniCutoff);
  std::size_t streamSectors = (padded + kSector - 1) / kSector;

  // The allocation table covers itself and the sectors that list it.
  std::size_t fat = 1, difat = 0;
  // More table sectors need more entries, so the counts are raised until they no longer change. An
  // eight-sector stream needs 8 + 1 + 1 entries, and one table sector holds 128. Past the 109
  // table sectors the header can list, each list sector takes 127 more numbers and a link.
  for (;;) {
    std::size_t total = streamSectors + 1 + fat + difat;
    std::size_t fat2 = (total + kPerSector - 1) / kPerSector;
    std::size_t difat2 =
        fat2 > kHeaderDifat ? (fat2 - kHeaderDifat + kPerSector - 2) / (kPerSector - 1) : 0;
    if (fat2 == fat && difat2 == difat) break;
    fat = fat2;
    difat = difat2;
  }
  const auto dirSector = static_cast<std::uint32_t>(streamSectors);
  const auto firstFat = dirSector + 1;
  const auto firstDifat = static_cast<std::uint32_t>(firstFat + fat);

  std::string header;
  header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header.append(16, '\0');  // class id
  put16(header, 0x003E);    // minor version
  put16(header, 0x0003);    // major version: 512-byte sectors
  put16(header, 0xFFFE);    // byte order: little-endian
  put16(header, 9);         // sector shift
  put16(header, 6);         // mini sector shift
  header.append(6, '\0');
  put32(header, 0);  // directory sectors (always 0 in version 3)
  put32(header, static_cast<std::uint32_t>(fat));
  put32(header, dirSector);
  put32(header, 0);  // transaction signature
  put32(header, kMiniCutoff);
  put32(header, kEndOfChain);  // first mini allocation sector: none
  put32(header, 0);
  put32(header, difat ? firstDifat : kEndOfChain);
  put32(header, static_cast<std::uint32_t>(difat));
  for (std::size_t i = 0; i < kHeaderDifat; ++i)
    put32(header, i < fat ? firstFat + static_cast<std::uint32_t>(i) : kFreeSect);
  out.write(header);

  for (const auto* p : parts) {
    out.buffer().append(*p);
    out.flushIfFull();
  }
  // Fills the last sector: 5000 bytes take ten sectors with 120 zeros, and 100 bytes take eight
  // with 3996.
  out.buffer().append(streamSectors * kSector - length, '\0');

  // The root's child is entry 1, the stream, which starts at sector 0; the two empty entries fill
  // up the sector.
  std::string dir = directoryEntry("Root Entry", 5, 1, kEndOfChain, 0);
  dir += directoryEntry(streamName, 2, kNoStream, 0, static_cast<std::uint32_t>(padded));
  dir += directoryEntry("", 0, kNoStream, 0, 0);
  dir += directoryEntry("", 0, kNoStream, 0, 0);
  out.write(dir);

  std::string table;
  table.reserve(fat * kSector);
  // An entry holds the number of the next sector in its chain. With an eight-sector stream,
  // entries 0 to 6 hold 1 to 7, entries 7 and 8 end the stream and the directory, 9 marks the
  // table itself and the rest are free.
  for (std::size_t i = 0; i < fat * kPerSector; ++i) {
    std::uint32_t v = kFreeSect;
    if (i + 1 < streamSectors)
      v = static_cast<std::uint32_t>(i + 1);
    else if (i + 1 == streamSectors || i == dirSector)
      v = kEndOfChain;
    else if (i >= firstFat && i < firstFat + fat)
      v = kFatSect;
    else if (i >= firstDifat && i < firstDifat + difat)
      v = kDifSect;
    put32(table, v);
    if (table.size() >= (1 << 20)) {
      out.write(table);
      table.clear();
    }
  }
  out.write(table);

  std::string list;
  // The header already lists the first 109 table sectors.
  std::size_t next = kHeaderDifat;
  for (std::size_t d = 0; d < difat; ++d) {
    for (std::size_t i = 0; i < kPerSector - 1; ++i, ++next)
      put32(list, next < fat ? firstFat + static_cast<std::uint32_t>(next) : kFreeSect);
    put32(list, d + 1 < difat ? firstDifat + static_cast<std::uint32_t>(d + 1) : kEndOfChain);
  }
  out.write(list);
}

}  // namespace tabula::transfer::detail
