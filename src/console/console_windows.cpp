#include "console/console_windows.h"

namespace console {

void registerConsoleWindows() {}

}  // namespace console
