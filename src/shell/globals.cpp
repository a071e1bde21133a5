#include "shell/globals.h"

namespace shell {

Globals& globals() {
  static Globals g;
  return g;
}

}  // namespace shell
