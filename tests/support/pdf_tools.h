#pragma once
// Reading PDFs back in tests through poppler-utils: whether a tool is there,
// a command's standard output, and the page count pdfinfo reports.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace pdftest {

inline bool haveTool(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline std::string capture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// The page count pdfinfo reports ("Pages:" and the number, however aligned); -1 without one.
inline int pdfinfoPages(const std::string& info) {
  const std::size_t at = info.find("\nPages:");
  if (at == std::string::npos) return -1;
  std::istringstream line(info.substr(at + 7));
  int n = -1;
  line >> n;
  return n;
}

}  // namespace pdftest
