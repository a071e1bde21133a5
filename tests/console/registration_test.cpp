#include <gtest/gtest.h>

#include "console/register_procedures.h"
#include "shell/main_menu.h"

// Every console entry of the main menu finds its procedure.
TEST(ConsoleRegistration, EveryMenuEntryOfTheConsoleHasItsProcedure) {
  console::registerProcedures();
  for (const char* name : {"command_window", "exec_script", "scratchpad", "modify_command", "exitmodify",
                           "run_program", "compile_program", "modify_report", "report_form"})
    EXPECT_TRUE(shell::dialogTable().has(name)) << name;
}
