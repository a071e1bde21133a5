/*
 * Gives the three console windows their shared pieces, an opening rectangle from a remembered
 * place and an Edit pad, and enters their procedures in the dialog table under the names they are
 * opened by.
 */
#include "console/console_windows.h"

#include "console/command_window.h"
#include "console/exec_script.h"
#include "console/qt/console_windows_forms.h"
#include "console/scratchpad.h"
#include "shell/main_menu.h"

namespace console {

shell::WindowRect rememberedPlace(const shell::WindowPos& pos, bool menuVariant) {
  const shell::WindowRect main = shell::Desktop::current().mainWindowRect();
  // One unset coordinate drops both: top 40 with left -1 opens at the default position, not at top
  // 40.
  shell::FormPosition p = pos.top == -1 || pos.left == -1
                              ? shell::defaultFormPosition(main, menuVariant)
                              : shell::correctFormPosition({pos.top, pos.left}, main, menuVariant);
  return {p.top, p.left, pos.height, pos.width};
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
