#pragma once
// MenuItem: one pad or bar of a menu, free of widgets so tests can read it.
//
// The main menu (main_menu.h) and the form menus (form_model.h) are built as
// trees of these; the Qt layer turns them into QMenuBar/QMenu and evaluates
// enabled() each time a pad or popup is shown.

#include <functional>
#include <string>
#include <vector>

namespace shell {

struct MenuItem {
  std::string name;     // pad or bar name (the program's own), may be empty
  std::string prompt;   // exactly as shown, blanks included
  bool separator = false;
  std::function<bool()> enabledWhen;  // empty: always enabled (when it has an action or popup)
  std::function<void()> action;       // empty and no popup: shown disabled
  std::vector<MenuItem> popup;

  static MenuItem separatorBar() {
    MenuItem m;
    m.separator = true;
    return m;
  }
  bool hasPopup() const { return !popup.empty(); }
  // Evaluated when shown: an entry without action or popup is never enabled.
  bool isEnabled() const {
    if (separator) return false;
    if (!action && popup.empty()) return false;
    return !enabledWhen || enabledWhen();
  }
};

using MenuBarItems = std::vector<MenuItem>;

// The item with this prompt at the top level (nullptr when absent).
inline const MenuItem* findByPrompt(const MenuBarItems& items, const std::string& prompt) {
  for (const auto& item : items)
    if (item.prompt == prompt) return &item;
  return nullptr;
}

}  // namespace shell
