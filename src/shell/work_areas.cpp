#include "shell/work_areas.h"

#include "shell/close_all.h"

namespace shell {

tabula::table::WorkAreaSet& workAreas() {
  static tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  // Registered with the first use: a run that never opened a table has none
  // to close.
  static const int closeHook = addCloseAllHook([] { (void)areas.closeAll(); });
  (void)closeHook;
  return areas;
}

}  // namespace shell
