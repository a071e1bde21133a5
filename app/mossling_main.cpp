// The localized entry: mossling <search path> [activation parameter] [seven ignored arguments]
#include "entry_options.h"
#include "register_subsystems.h"
#include "shell/qt/qt_application.h"

int main(int argc, char** argv) {
  if (auto rc = app::answerInfoOption(argc, argv, true)) return *rc;
  return shell::qt::runEntry(argc, argv, true, app::registerSubsystems);
}
