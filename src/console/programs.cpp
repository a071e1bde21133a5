#include "console/programs.h"

namespace console {

void registerPrograms() {}

}  // namespace console
