#pragma once
// Code pages of table text: the header's code page mark, and conversion
// between a table's bytes and the UTF-8 text used everywhere else.
//
// Single-byte code pages convert through 256-entry tables built once per run
// (bytes a code page leaves undefined map to the control character of the
// same number, so every byte survives a round trip); 620 and 895, which the
// C library cannot convert, are built in. Multi-byte code pages
// (932, 936, 949, 950) convert through the C library's iconv.
// A character that the target code page cannot hold is an error, never "?",
// unless the caller asks for replacements (withReplacements).
// Thread-safety: single-threaded.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tabula/core/result.h"

namespace tabula::table {

// Windows code page number of a header mark, 0 for mark 0 or an unknown mark.
int codePageFromMark(std::uint8_t mark);
// The header mark of a code page number; 0 when it has none.
std::uint8_t markFromCodePage(int codePage);
// The code page a mark of 0 stands for unless an open overrides it.
int systemDefaultCodePage();

class CodePage {
 public:
  // The converter for a code page number; Unsupported when the run cannot
  // convert it. The object lives for the run.
  static Result<const CodePage*> get(int codePage);

  int number() const { return m_number; }
  // Appends the UTF-8 form of `bytes` to `out`. Cannot fail for single-byte
  // pages; a multi-byte page's invalid sequence is an error.
  Status decode(std::string_view bytes, std::string& out) const;
  // The code page's bytes for UTF-8 `text`; an error naming the first
  // character it cannot hold.
  Result<std::string> encode(std::string_view text) const;
  // UTF-8 `text` with "?" for each character the code page cannot hold,
  // their number added to `replaced`. Text that is no valid UTF-8 comes
  // back as it is.
  std::string withReplacements(std::string_view text, std::uint64_t& replaced) const;
  // The code pages tables can be written in (those with a header mark that
  // this run can convert), in ascending order.
  static const std::vector<int>& tableCodePages();
  // "Windows ANSI", "Russian MS-DOS", ...: how a person knows the code page.
  static std::string description(int codePage);

 private:
  explicit CodePage(int number) : m_number(number) {}
  int m_number;
  bool m_singleByte = true;
  bool m_asciiCompatible = false;
  std::string m_iconvName;
  std::string m_toUtf8[256];
  std::uint32_t m_codePoints[256] = {};  // byte -> code point
  std::unordered_map<std::uint32_t, unsigned char> m_fromUnicode;  // code points >= 0x80
  friend struct CodePageBuilder;
};

}  // namespace tabula::table
