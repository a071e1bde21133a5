// The standard entry: quillmoss [odbconly]
#include "register_subsystems.h"
#include "shell/qt/qt_application.h"

int main(int argc, char** argv) { return shell::qt::runEntry(argc, argv, false, app::registerSubsystems); }
