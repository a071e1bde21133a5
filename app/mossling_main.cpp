// The localized entry: mossling <search path> [activation parameter] [seven ignored arguments]
#include "shell/qt/qt_application.h"

int main(int argc, char** argv) { return shell::qt::runEntry(argc, argv, true); }
