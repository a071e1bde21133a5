#pragma once
// Writer of a compound document (the structured storage container of the
// older spreadsheet formats) holding a single stream. Internal.
//
// Layout written: the 512-byte header, the stream's sectors, one directory
// sector (root entry and the stream), the allocation table and, for streams
// beyond about 7 MB, the extra sectors that list allocation-table sectors.
// Version 3 (512-byte sectors). The stream is padded with zeros to 4096 bytes
// so that it lives in ordinary sectors, never in the small-stream area.

#include <string>
#include <string_view>
#include <vector>

#include "tabula/transfer/output_file.h"

namespace tabula::transfer::detail {

// Writes the compound document to `out`; the stream's bytes are the
// concatenation of `parts`. `streamName` is ASCII (e.g. "Book", "Workbook").
void writeCompoundFile(OutputFile& out, std::string_view streamName,
                       const std::vector<const std::string*>& parts);

}  // namespace tabula::transfer::detail
