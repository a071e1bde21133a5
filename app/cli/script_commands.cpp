// quillmoss-cli script check|run: the script language without the desktop,
// for cron and CI. The same compiler, run driver and interpreter as the menu
// entry "Execute SQL Script", with the console's desktop and front end.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "cli_registry.h"
#include "script/console_front_end.h"
#include "script/script_compiler.h"
#include "script/script_connections.h"
#include "script/script_run.h"
#include "shell/desktop.h"
#include "shell/environment_defaults.h"
#include "shell/globals.h"
#include "tabula/os/os.h"

namespace {

namespace fs = std::filesystem;

// Relative names in a script resolve against the directory the runner was
// started in; temporary files go to the system's temporary directory.
void prepareGlobals() {
  shell::Globals& g = shell::globals();
  g.gprogramdir = tabula::os::withTrailingSeparator(tabula::os::currentDirectory());
  g.gtempdir = tabula::os::systemTempDirectory();
  // Copies the value set two lines up, so it must stay after it.
  g.glastuseddir = g.gprogramdir;
  // Defaults come first and overrides second; in the other order the defaults could overwrite an
  // override.
  shell::defaultsets();
  shell::applyEntryOverrides();
}

int checkScript(const std::string& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    std::cerr << "Script " << file << " not found.\n";
    return 2;
  }
  script::ConsoleDesktop desktop(std::cerr);
  // The global pointer refers to a local object. It is set before the compiler runs and cleared
  // right after, so it does not outlive the desktop on any return path.
  shell::Desktop::setCurrent(&desktop);
  script::ScriptRun run;
  run.cscriptname = file;
  script::compiler(run);
  shell::Desktop::setCurrent(nullptr);
  // The error flag without any text marks a script that could not be read and gives 2. Compile
  // errors come with text, which is printed below, and give 1.
  if (run.cerrorstring.empty() && run.bscriptonerror) return 2;  // could not be read
  std::cout << script::consoleLines(run.cerrorstring);
  std::cout.flush();
  return run.bscriptonerror ? 1 : 0;
}

// A signal handler is given no object, so the request goes through a static function of the front
// end.
extern "C" void onInterrupt(int) { script::ConsoleFrontEnd::requestInterrupt(); }

int runScript(const std::string& file, const std::string& errorFile) {
  prepareGlobals();
  script::ConsoleDesktop desktop(std::cerr);
  shell::Desktop::setCurrent(&desktop);
  script::ConsoleFrontEnd frontEnd(std::cout, std::cerr);
  // Cleared before the handler is installed: an old request cannot stop this run, and an interrupt
  // that arrives after the installation is not wiped out.
  script::ConsoleFrontEnd::clearInterrupt();
  std::signal(SIGINT, onInterrupt);

  // Made absolute before the script starts, so the path keeps its meaning if the current directory
  // changes during the run. The error file is treated the same way.
  const std::string scriptPath = fs::absolute(file).string();
  // The run needs an error file in either case. Without --error-file it gets a new name and the
  // file is removed at the end.
  const bool keepErrorFile = !errorFile.empty();
  const std::string errorPath =
      keepErrorFile ? fs::absolute(errorFile).string() : script::newErrorFileName();
  script::ScriptRunOutcome outcome;
  bool failed = false;
  {
    // The inner block ends the life of the connections while the desktop is still current and the
    // interrupt handler still installed, so their clean-up runs under the same conditions as the
    // script.
    script::OdbcScriptConnections connections;
    failed = script::executesqlscript(scriptPath, errorPath, connections, frontEnd, &outcome);
  }
  std::signal(SIGINT, SIG_DFL);
  shell::Desktop::setCurrent(nullptr);

  // The text comes from the outcome and not from the error file, so it is shown whether or not
  // that file is kept.
  if (!outcome.errorText.empty()) std::cerr << script::consoleLines(outcome.errorText);
  if (!keepErrorFile) {
    // The error_code keeps a failed removal from throwing; the result of the script decides the
    // exit code, not this clean-up.
    std::error_code ec;
    fs::remove(errorPath, ec);
  }
  // Tested before the failure flag, so a script that did not start gives 2 whatever that flag
  // says.
  if (!outcome.started) return 2;
  return failed ? 1 : 0;
}

}  // namespace

QM_CLI_COMMANDS(scriptCommands) {
  CLI::App& group = cli::group(root, "script", "Scripts of the command language (.sql)");

  // Static, because the option writes to it during the parse and the callback, which captures
  // nothing, reads it afterwards.
  static std::string checkFile;
  CLI::App* check = group.add_subcommand(
      "check", "Compile a script and print its error entries (exit 1 when there are any)");
  check->add_option("FILE", checkFile, "The script file")->required();
  check->callback([] { cli::setExitCode(checkScript(checkFile)); });

  static std::string runFile;
  static std::string errorFile;
  CLI::App* run = group.add_subcommand(
      "run", "Compile and run a script (exit 0 success, 1 errors written, 2 not started)");
  run->add_option("FILE", runFile, "The script file")->required();
  run->add_option("--error-file", errorFile, "Keep the error text in this file");
  run->callback([] { cli::setExitCode(runScript(runFile, errorFile)); });
}
