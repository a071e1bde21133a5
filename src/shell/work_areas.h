#pragma once
// The work areas of the run: the tables and cursors the user has open from
// the local dialogs, the command window and programs, shared by all of them
// as the platform's numbered work areas are. They are closed when the program
// ends (shell::closeAllData()).
// Single-threaded: used from the user-interface thread.

#include "tabula/table/work_areas.h"

namespace shell {

tabula::table::WorkAreaSet& workAreas();

}  // namespace shell
