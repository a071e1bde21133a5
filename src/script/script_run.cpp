/*
 * Compiles a script as a whole and runs it only when the compile wrote no error, with the menu
 * entry built on top. One ScriptRun carries the command tables and the error text from the
 * compiler through the interpreter to the error file. The shared environment and the current
 * directory are changed for the run, so the settings to bring back are read first. The error file
 * is also a signal: a run without errors leaves none, and the menu entry looks for it afterwards.
 */
#include "script/script_run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "script/script_compiler.h"
#include "shell/desktop.h"
#include "shell/file_pickers.h"
#include "shell/environment_defaults.h"
#include "shell/error_file_viewer.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/os/os.h"

namespace script {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunCaption = "SQL Script Execution";
constexpr const char* kEntryCaption = "Execute Script";

// Names are lower-cased only where the file system ignores case; elsewhere
// lower case would name another file.
std::string caseFolded(const std::string& path) {
  return tabula::os::fileSystemIgnoresCase() ? lowerAscii(path) : path;
}

std::string fullPath(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::absolute(fs::path(path), ec);
  return ec ? path : p.lexically_normal().string();
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

void removeFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

void saveerrorfile(const ScriptRun& run) {
  if (run.cerrorstring.empty()) return;
  std::ofstream out(run.cscripterror, std::ios::binary | std::ios::trunc);
  if (out) out.write(run.cerrorstring.data(), static_cast<std::streamsize>(run.cerrorstring.size()));
  // close() flushes, so a full disk may show up only here; the test below covers a failed open,
  // write and close alike.
  if (out) out.close();
  if (!out) {
    shell::messageBox(kRunCaption, "Error File " + run.cscripterror + " could not be generated.",
                      shell::MessageIcon::Stop);
  }
}

std::string newErrorFileName() {
  static unsigned counter = 0;
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const auto ticks = static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  // Up to 64 names asked for within the same microsecond differ through the counter. Nine base-36
  // digits hold 36^9 values, so names come round again after 36^9 / 64 microseconds, about 18
  // days; a caller has to expect an old file under the name.
  unsigned long long n = ticks * 64 + (counter++ % 64);
  std::string name(9, '0');
  for (int i = 8; i >= 0; --i) {
    name[static_cast<std::size_t>(i)] = kDigits[n % 36];
    n /= 36;
  }
  std::string dir = shell::globals().gtempdir;
  if (dir.empty()) dir = tabula::os::systemTempDirectory();
  // Without the directory every run would stop at its first step.
  if (!tabula::os::directoryExists(dir)) (void)tabula::os::makeDirectories(dir);
  return tabula::os::withTrailingSeparator(dir) + name + ".err";
}

bool executesqlscript(const std::string& pscriptname, const std::string& pscripterror,
                      ScriptConnections& connections, ScriptFrontEnd& frontEnd,
                      ScriptRunOutcome* outcome) {
  QM_TRACE();
  tabula::Environment& env = tabula::Environment::current();
  const bool savedSafety = env.safety;
  const tabula::DateFormat savedDate = env.dateFormat;
  const std::string programDir = shell::globals().gprogramdir;

  ScriptRun run;
  // Made absolute before the change of directory below, so that a relative script name counts from
  // the caller's directory.
  run.cscriptname = caseFolded(fullPath(trimBlanks(pscriptname)));
  run.cscripterror = caseFolded(trimBlanks(pscripterror));
  run.cscriptdefaultdir = programDir;
  if (!programDir.empty()) (void)tabula::os::changeDirectory(programDir);
  // Reset before the checks, so an early return leaves started and compiled false even in a reused
  // outcome.
  if (outcome) *outcome = {};

  if (!fileExists(run.cscriptname)) {
    shell::messageBox(kRunCaption, "Script " + run.cscriptname + " not found.",
                      shell::MessageIcon::Stop);
    return true;
  }
  removeFile(run.cscripterror);
  {
    // Creating the file shows that errors can be written before the script does any work. It is
    // removed again so that its later presence means errors.
    std::ofstream probe(run.cscripterror, std::ios::binary | std::ios::trunc);
    if (!probe) {
      shell::messageBox(kRunCaption, "Error File " + run.cscripterror + " could not be created.",
                        shell::MessageIcon::Stop);
      return true;
    }
  }
  removeFile(run.cscripterror);

  run.resetTables();
  if (outcome) outcome->started = true;
  env.safety = false;
  compiler(run);
  // Nothing has run yet and this function has not set the date format, so the safety is the only
  // setting to put back.
  if (run.bscriptonerror) {
    env.safety = savedSafety;
    saveerrorfile(run);
    if (outcome) outcome->errorText = run.cerrorstring;
    run.CurLoadCommands.clear();
    run.CurExecCommands.clear();
    return true;
  }
  if (outcome) outcome->compiled = true;

  env.safety = false;
  env.dateFormat = tabula::DateFormat::American;
  {
    Interpreter interpreter(run, connections, frontEnd);
    interpreter.interpreter();
  }
  if (run.bscriptonerror) saveerrorfile(run);
  if (outcome) outcome->errorText = run.cerrorstring;

  if (!programDir.empty()) (void)tabula::os::changeDirectory(programDir);
  shell::Desktop::current().clearMessage();
  shell::defaultsets();
  shell::applyEntryOverrides();
  // Put back after the two calls above, so the caller's safety and date format win over whatever
  // those calls set.
  env.safety = savedSafety;
  env.dateFormat = savedDate;
  if (!programDir.empty()) (void)tabula::os::changeDirectory(programDir);
  return run.bscriptonerror;
}

void executescriptcall(ScriptConnections& connections, ScriptFrontEnd& frontEnd) {
  QM_TRACE();
  shell::disablemenus();
  shell::Globals& g = shell::globals();
  shell::OpenFileSpec spec;
  spec.filter = "Script (*.sql)";
  spec.extensions = "sql";
  spec.buttonText = "OK";
  spec.title = kEntryCaption;
  const auto chosen = shell::pickOpenFileInLastUsedDir(spec);
  if (!chosen) {
    shell::enablemenus();
    return;
  }
  fs::path picked(*chosen);
  // "load" becomes "load.sql", while "load.txt" keeps its extension.
  if (!picked.has_extension()) picked += ".sql";
  const std::string scriptName = shell::properPath(fullPath(picked.string()));
  if (!fileExists(scriptName)) {
    shell::messageBox(kEntryCaption, "Script File " + caseFolded(scriptName) + " not found.",
                      shell::MessageIcon::Stop);
    shell::enablemenus();
    return;
  }
  g.glastuseddir =
      tabula::os::withTrailingSeparator(shell::properPath(fs::path(scriptName).parent_path().string()));
  (void)tabula::os::changeDirectory(g.glastuseddir);

  const std::string errorFile = newErrorFileName();
  removeFile(errorFile);
  const bool failed = executesqlscript(scriptName, errorFile, connections, frontEnd);
  // The run folds the case of the name it writes to, so the file has to be looked for under the
  // folded name as well.
  const std::string shownError = caseFolded(errorFile);
  // `failed` only holds back the success message: a run that could not start leaves no file and
  // has already shown its own message box.
  if (fileExists(shownError)) {
    shell::showerrorfile("Script Compilation/Execution Errors", shownError);
    removeFile(shownError);
  } else if (!failed) {
    shell::messageBox(kEntryCaption, scriptName + " Succsessfullly Executed.",
                      shell::MessageIcon::Information);
  }
  shell::enablemenus();
}

}  // namespace script
