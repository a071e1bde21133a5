// The standard entry: quillmoss [odbconly]
#include "entry_options.h"
#include "register_subsystems.h"
#include "shell/qt/qt_application.h"

int main(int argc, char** argv) {
  if (auto rc = app::answerInfoOption(argc, argv, false)) return *rc;
  return shell::qt::runEntry(argc, argv, false, app::registerSubsystems);
}
