#pragma once
// Text the commands of quillmoss-cli print.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace cli {

// A value in a tab-separated line: backslash, line breaks, tabs and other
// control characters escaped (\\, \n, \r, \t, \xNN).
inline std::string escapeField(std::string_view s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          r += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
        else
          r += c;
    }
  }
  return r;
}

}  // namespace cli
