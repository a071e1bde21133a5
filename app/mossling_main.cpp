// The localized entry: mossling <search path> [activation parameter] [seven ignored arguments]
#include "register_subsystems.h"
#include "shell/qt/qt_application.h"

int main(int argc, char** argv) { return shell::qt::runEntry(argc, argv, true, app::registerSubsystems); }
