#include "tabula/lang/program_files.h"

#include <fstream>
#include <sstream>

#include "tabula/lang/source.h"

namespace tabula::lang {

// A first version: the compiled file is not written yet; .prg files are
// compiled in memory.
Result<CompileFileResult> compileFile(const std::string& sourcePath, const CompileFileOptions&) {
  return Status::error(ErrorCode::Unsupported, "Programs cannot be compiled to files yet: " + sourcePath);
}

Result<std::unique_ptr<CompiledProgram>> loadProgram(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::error(ErrorCode::NotFound, "File '" + path + "' does not exist.");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto program = compileProgram(decodeSource(bytes.str()));
  if (!program->errors.empty())
    return Status::error(ErrorCode::Syntax, "Program '" + path + "' has errors.");
  return program;
}

}  // namespace tabula::lang
