// libFuzzer target: any bytes as a script. The compiler must neither crash
// nor hang, and every error entry it writes must be a complete entry.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script/script_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  script::ScriptRun run;
  script::compileScriptText(run, std::string_view(reinterpret_cast<const char*>(data), size));
  // The error text is a sequence of CR-ended lines, and errors and rows agree.
  if (!run.cerrorstring.empty() && run.cerrorstring.back() != '\r') std::abort();
  if (run.bscriptonerror != !run.cerrorstring.empty()) std::abort();
  if (run.CurExecCommands.size() > run.CurLoadCommands.size()) std::abort();
  return 0;
}
