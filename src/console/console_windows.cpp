#include "console/console_windows.h"

#include <algorithm>

#include "console/command_window.h"
#include "console/exec_script.h"
#include "console/qt/console_windows_forms.h"
#include "console/scratchpad.h"
#include "shell/main_menu.h"

namespace console {

shell::WindowRect rememberedPlace(const shell::WindowPos& pos, bool menuVariant) {
  shell::Desktop& desktop = shell::Desktop::current();
  const shell::WindowRect main = desktop.mainWindowRect();
  const shell::WindowRect area = desktop.desktopAreaRect();
  // The button variant's places are relative to the main window.
  const int top = area.top - (menuVariant ? 0 : main.top);
  const int left = area.left - (menuVariant ? 0 : main.left);
  const int width = std::max(pos.width, kConsoleMinWidth);
  // At the right of the output area, below the menu bar: the menu bar, the
  // start of each output line and the newest lines under the window stay in view.
  const shell::WindowRect byDefault{top + kConsoleMargin,
                                    std::max(left + kConsoleMargin, left + area.width - width - kConsoleMargin),
                                    pos.height, pos.width};
  if (pos.top == -1 || pos.left == -1) return byDefault;
  // A place over the menu bar or left of the main window goes to the default.
  if (pos.top < top || pos.left < left) return byDefault;
  return {pos.top, pos.left, pos.height, pos.width};
}

shell::MenuItem editPad(const std::function<void(shell::EditCommand)>& send) {
  shell::MenuItem pad;
  pad.name = "edit";
  pad.prompt = "Edit";
  for (const shell::EditBar& b : shell::editContextBars()) {
    if (b.separator) {
      pad.popup.push_back(shell::MenuItem::separatorBar());
      continue;
    }
    shell::MenuItem m;
    m.prompt = b.prompt;
    const shell::EditCommand c = b.command;
    // The bar holds its own copies of `send` and the command, since the parameter and the loop
    // variable are gone when the user picks it.
    m.action = [send, c] { send(c); };
    pad.popup.push_back(std::move(m));
  }
  return pad;
}

void registerConsoleWindows() {
  shell::DialogTable& table = shell::dialogTable();
  table.add("command_window", [](const std::string&) { command_window(); });
  table.add("exec_script", [](const std::string&) { exec_script(); });
  table.add("scratchpad", [](const std::string&) { scratchpad(); });
  qt::registerConsoleWindowForms();
}

}  // namespace console
