#pragma once
// Programs on disk: a source file (.prg) compiled to its compiled file
// (.tbc) or to its error file (.err) beside it, and compiled files and
// applications (.app, a container of compiled modules whose first runs)
// read back for the runner.
//
//   auto r = lang::compileFile("/p/report.prg");   // writes report.tbc or report.err
//   if (r && r->errors) viewer.show(r->errorFile);
//   auto program = lang::loadProgram("/p/report.tbc");
//
// Thread-safety: none needed; plain functions over files.

#include <memory>
#include <string>
#include <vector>

#include "tabula/core/result.h"
#include "tabula/lang/program.h"

namespace tabula::lang {

struct CompileFileResult {
  int errors = 0;              // 0: compiled, the compiled file written
  std::string compiledFile;    // root + ".tbc" (or the name asked for)
  std::string errorFile;       // root + ".err" when errors > 0
};

struct CompileFileOptions {
  std::string compiledFile;    // empty: the source's root + ".tbc"
  std::string errorFile;       // empty: the source's root + ".err"
};

// Compiles `sourcePath`. With errors, writes the listing (one entry per
// error with its line number, message and source line) to the error file
// and no compiled file (an old one is removed); without, writes the compiled
// file and removes an old error file. A source that cannot be read, or a
// file that cannot be written, is an error Status.
Result<CompileFileResult> compileFile(const std::string& sourcePath, const CompileFileOptions& options = {});

// A program ready to run from a .prg (compiled in memory; errors are an
// error Status listing them), .tbc or .app file. A damaged or foreign
// compiled file is refused with a message naming it.
Result<std::unique_ptr<CompiledProgram>> loadProgram(const std::string& path);

// Writes the application `appPath` from the source files `sources` (the
// first is the one that runs; every module's procedures can be called, and
// each module is also a procedure of its file's name). Every source must
// compile; the errors of all of them come back as one error Status, one
// line per error ("FILE(line): message"), and no file is written then.
Status buildApplication(const std::string& appPath, const std::vector<std::string>& sources);

// The listing an error file holds for `program`'s compile errors.
std::string errorListing(const CompiledProgram& program);

}  // namespace tabula::lang
