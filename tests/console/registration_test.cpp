#include <gtest/gtest.h>

#include "console/register_procedures.h"

TEST(ConsoleRegistration, RegistersWithoutAWindow) { console::registerProcedures(); }
