#include "shell/desktop.h"

#include <cassert>

namespace shell {

namespace {
Desktop* g_desktop = nullptr;
}

Desktop& Desktop::current() {
  assert(g_desktop && "Desktop::setCurrent() was not called");
  return *g_desktop;
}

void Desktop::setCurrent(Desktop* desktop) { g_desktop = desktop; }

MessageAnswer messageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                         MessageButtons buttons, int defaultButton) {
  return Desktop::current().messageBox({caption, text, icon, buttons, defaultButton});
}

}  // namespace shell
