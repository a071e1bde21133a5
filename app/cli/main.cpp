// quillmoss-cli: the platform's tools from the command line.
#include <map>
#include <string>

#include "cli_registry.h"
#include "quillmoss/version.h"

namespace cli {

namespace {
// Gathers the command blocks, builds the command tree from them and returns the exit code the
// chosen command left. Registrar objects fill this map before main starts; main then calls
// registerAll and parses, and the callbacks run inside the parse. The map is a local static so
// that it exists for the first Registrar, whatever order the files are initialised in.
std::map<std::string, RegisterCommands>& registry() {
  static std::map<std::string, RegisterCommands> blocks;
  return blocks;
}
int gExitCode = 0;
}  // namespace

// A second block under the same name replaces the first.
Registrar::Registrar(const char* name, RegisterCommands fn) { registry()[name] = fn; }

void registerAll(CLI::App& root) {
  for (auto& [name, fn] : registry()) fn(root);
}

CLI::App& group(CLI::App& parent, const std::string& name, const std::string& description) {
  // The filter makes CLI11 return the defined subcommands; without one it returns those already
  // parsed, and none are at this stage.
  for (CLI::App* sub : parent.get_subcommands([](CLI::App*) { return true; }))
    if (sub->get_name() == name) return *sub;
  CLI::App* sub = parent.add_subcommand(name, description);
  sub->require_subcommand(1);
  return *sub;
}

namespace {

// What each command's exit status means, shown at the end of its --help.
// A command not named here follows the general rule.
constexpr const char* kGeneralExitStatus =
    "Exit status: 0 on success, 1 with the message on standard error otherwise.";

const std::map<std::string, std::string>& exitStatusTexts() {
  static const std::map<std::string, std::string> texts = {
      {"table reindex",
       "Exit status: 0 when every tag was rebuilt, 1 when a tag's key could not be computed (its entries are "
       "kept as they were) or the table could not be opened."},
      {"table check-index",
       "Exit status: 0 when the index is sound, 2 when it is damaged, 1 when the table or its index cannot be "
       "opened."},
      {"table dump",
       "Exit status: 0 on success, 1 with the message on standard error otherwise (also when the tag of "
       "--order turns out damaged on the way)."},
      {"script check",
       "Exit status: 0 when the script compiles without errors, 1 when it has errors, 2 when the file cannot be "
       "read."},
      {"script run",
       "Exit status: 0 when the run wrote no error, 1 when compile or run errors were written, 2 when the run "
       "could not start (script missing, error file not writable)."},
      {"lang check",
       "Exit status: 0 when the program compiles without errors, 1 when it has errors, 2 when the file cannot "
       "be read."},
      {"lang compile",
       "Exit status: 0 when the compiled file was written, 1 when the program has errors (the error file is "
       "written), 2 when the file cannot be read."},
      {"lang run",
       "Exit status: 0 when no error was reported, 1 when one was, 2 when the run could not start (the program "
       "does not compile or cannot be read)."},
      {"report run",
       "Exit status: 0 when the file was written without errors, 1 when an expression does not compile (nothing "
       "is written), an item failed on some row (the file is written), or the output is there already without "
       "--replace."},
  };
  return texts;
}

void addExitStatus(CLI::App& app, const std::string& path) {
  const auto subs = app.get_subcommands([](CLI::App*) { return true; });
  if (subs.empty() && !path.empty()) {
    const auto& texts = exitStatusTexts();
    const auto it = texts.find(path);
    app.footer(it != texts.end() ? it->second : kGeneralExitStatus);
  }
  for (CLI::App* sub : subs) addExitStatus(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name());
}

}  // namespace

void setExitCode(int code) { gExitCode = code; }
int exitCode() { return gExitCode; }

}  // namespace cli

int main(int argc, char** argv) {
  CLI::App app{"Quillmoss command-line tools: native xBase tables, their indexes, reports, scripts and programs "
               "of the command language, without the desktop.",
               "quillmoss-cli"};
  app.set_version_flag("--version", std::string("quillmoss-cli ") + quillmoss::kVersion, "Print the version and exit");
  app.require_subcommand(1);
  // Options are --name on every system; an argument beginning with '/' is a
  // path (CLI11 would read it as an option on Windows).
  app.allow_windows_style_options(false);
  cli::registerAll(app);
  app.footer("Give --help after a command for its own options and exit status.");
  cli::addExitStatus(app, "");
  CLI11_PARSE(app, argc, argv);
  return cli::exitCode();
}
