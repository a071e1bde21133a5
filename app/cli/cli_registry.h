#pragma once
// How the areas of quillmoss-cli add their commands.
//
// Each area has its own file here (table_commands.cpp, ...) with one block
//
//   QM_CLI_COMMANDS(tableCommands) {
//     CLI::App& table = cli::group(root, "table", "Native tables");
//     CLI::App* info = table.add_subcommand("info", "...");
//     info->callback([...] { cli::setExitCode(run(...)); });
//   }
//
// The block runs at start-up, before the command line is parsed. Several
// files may add commands under one group ("table info" here, "table index"
// in the index area's file): group() creates the group once and hands it to
// whoever asks next. Commands report through setExitCode(); messages go to
// standard error, data to standard output.

#include <CLI/CLI.hpp>

#include <string>

namespace cli {

using RegisterCommands = void (*)(CLI::App& root);

struct Registrar {
  Registrar(const char* name, RegisterCommands fn);
};

// Calls every registered block, in the order of their names.
void registerAll(CLI::App& root);

// The subcommand `name` of `parent`, made with `description` on first use.
CLI::App& group(CLI::App& parent, const std::string& name, const std::string& description);

void setExitCode(int code);
int exitCode();

}  // namespace cli

#define QM_CLI_COMMANDS(id)                                        \
  static void id(CLI::App& root);                                  \
  static const ::cli::Registrar id##Registrar_{#id, &id};          \
  static void id(CLI::App& root)
