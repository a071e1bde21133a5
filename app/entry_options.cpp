#include "entry_options.h"

#include <cstdio>
#include <string_view>

#include "quillmoss/version.h"

namespace app {

namespace {

constexpr const char* kQuillmossHelp =
    "Usage: quillmoss [odbconly]\n"
    "\n"
    "The Quillmoss desktop database workbench: local xBase tables (.dbf with memo\n"
    "and compound index files) and remote databases over ODBC, browsed, edited,\n"
    "filtered, exported, queried and scripted through menus and dialogs.\n"
    "\n"
    "Arguments:\n"
    "  odbconly      start with the menus of remote databases only\n"
    "\n"
    "Options:\n"
    "  -h, --help    print this help and exit\n"
    "  --version     print the version and exit\n";

constexpr const char* kMosslingHelp =
    "Usage: mossling [SEARCHPATH [odbconly]]\n"
    "\n"
    "The Quillmoss desktop database workbench with Finnish menus: local xBase\n"
    "tables (.dbf with memo and compound index files) and remote databases over\n"
    "ODBC. It keeps its work files in TempWork below its directory.\n"
    "\n"
    "Arguments:\n"
    "  SEARCHPATH    directories searched for tables, as SET PATH TO sets them\n"
    "  odbconly      start with the menus of remote databases only\n"
    "\n"
    "Options:\n"
    "  -h, --help    print this help and exit\n"
    "  --version     print the version and exit\n";

constexpr const char* kCommonTail =
    "\n"
    "Files:\n"
    "  The preferences (Quillmoss_Preferences.Dbf) and the saved connections\n"
    "  (Quillmoss_Connections.Dbf) are kept in the program directory. For an\n"
    "  installed program that is $XDG_CONFIG_HOME/quillmoss (~/.config/quillmoss\n"
    "  when XDG_CONFIG_HOME is not set), made on the first start; a program run\n"
    "  from its build tree uses the directory it was started in.\n"
    "\n"
    "Exit status:\n"
    "  0 when the program ends normally, 1 when it cannot start (a wrong\n"
    "  activation parameter) or ends with a fatal error.\n";

}  // namespace

std::optional<int> answerInfoOption(int argc, char** argv, bool localized) {
  if (argc < 2) return std::nullopt;
  const std::string_view arg = argv[1];
  if (arg == "--version") {
    std::printf("%s %s\n", localized ? "mossling" : "quillmoss", quillmoss::kVersion);
    return 0;
  }
  if (arg == "--help" || arg == "-h") {
    std::fputs(localized ? kMosslingHelp : kQuillmossHelp, stdout);
    std::fputs(kCommonTail, stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace app
