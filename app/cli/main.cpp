// quillmoss-cli: the platform's tools from the command line.
#include <map>
#include <string>

#include "cli_registry.h"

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

void setExitCode(int code) { gExitCode = code; }
int exitCode() { return gExitCode; }

}  // namespace cli

int main(int argc, char** argv) {
  CLI::App app{"Quillmoss command-line tools", "quillmoss-cli"};
  app.require_subcommand(1);
  cli::registerAll(app);
  // The macro returns from main itself on a parse error or a help request, so the line below is
  // reached after a successful parse only.
  CLI11_PARSE(app, argc, argv);
  return cli::exitCode();
}
