// libFuzzer target: any bytes as a program. The compiler must neither crash
// nor hang; every error names a line of the text; a program that compiles
// has its jumps inside it, and runs (a bounded number of statements, with
// no tables at hand, writing no file) without crashing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/runner.h"
#include "tabula/lang/source.h"
#include "tabula/table/work_areas.h"

namespace {
const std::string& emptyDirectory() {
  static const std::string dir = [] {
    auto p = std::filesystem::temp_directory_path() / ("qm_fuzz_lang_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tabula;
  std::string text = lang::decodeSource(std::string_view(reinterpret_cast<const char*>(data), size));
  auto program = lang::compileProgram(text);
  int lines = 1;
  for (char c : text) lines += c == '\n' || c == '\r';
  for (const auto& e : program->errors)
    if (e.line < 1 || e.line > lines || e.message.empty()) std::abort();
  const int count = static_cast<int>(program->statements.size());
  for (const auto& st : program->statements)
    if (st.jump > count || st.leave > count) std::abort();
  if (!program->errors.empty()) return 0;

  EnvironmentGuard keep;
  Environment::current().defaultDirectory = emptyDirectory();
  table::WorkAreaSet areas;
  expr::MemoryVariables variables;
  lang::Runner runner(areas, variables);
  // Random programs may name any path: they read, never write.
  runner.setFileWrites(false);
  int steps = 0;
  runner.setPoll([&] { return ++steps > 2000; });
  (void)runner.run(*program);
  return 0;
}
