/*
 * Supplies what dialogs share: release, the composed form menu, the height and the position rule.
 * Menu actions change the model or the globals and then call changed(), which lets the view read
 * everything again. The button state is global, so toggling it in one dialog also affects the
 * others.
 */
#include "shell/form_model.h"

#include "shell/globals.h"

namespace shell {

FormModel::FormModel(std::string className, bool menuVariant)
    : m_className(std::move(className)), m_menuVariant(menuVariant) {}

FormModel::~FormModel() = default;

std::string FormModel::className() const { return m_menuVariant ? m_className + "M" : m_className; }

void FormModel::cmdcancel() { release(); }

void FormModel::release() {
  if (m_released) return;
  // Set before changed(), so a handler that calls release() again returns at once and the view is
  // notified only once.
  m_released = true;
  changed();
}

MenuBarItems FormModel::formMenu() {
  MenuBarItems bar;
  if (!m_menuVariant || !hasFormMenu()) return bar;
  if (hasButtonsPad()) {
    // The prompt is fixed when the bar is built, so the menu must be rebuilt after a toggle. The
    // actions capture this and must not outlive the model.
    MenuItem first;
    first.name = "showhidebuttons";
    first.prompt = globals().gshowmenubuttons ? "Show Buttons" : "Hide Buttons";
    first.action = [this] { showhidebuttons(); };
    bar.push_back(std::move(first));
  }
  for (auto& pad : dialogPads()) bar.push_back(std::move(pad));
  MenuItem exit;
  exit.name = "exit";
  exit.prompt = "Exit";
  // Virtual call: a dialog's own cmdcancel() runs, as in GeneralSettings.
  exit.action = [this] { cmdcancel(); };
  bar.push_back(std::move(exit));
  return bar;
}

void FormModel::showhidebuttons() {
  globals().gshowmenubuttons = !globals().gshowmenubuttons;
  changed();
}

int FormModel::formHeight() const {
  const FormHeights h = heights();
  if (h.full <= 0) return 0;
  return buttonsVisible() ? h.full : h.reduced;
}

// gshowmenubuttons set to true means the buttons are hidden, and only in the menu variant.
bool FormModel::buttonsVisible() const { return !m_menuVariant || !globals().gshowmenubuttons; }

FormPosition defaultFormPosition(const WindowRect& mainWindow, bool menuVariant) {
  if (menuVariant) return {mainWindow.top + 10, mainWindow.left + 10};
  return {10, 10};
}

FormPosition correctFormPosition(FormPosition wanted, const WindowRect& mainWindow,
                                 bool menuVariant) {
  // In the button variant the coordinates are relative to the main window, so
  // its top-left corner is (0, 0).
  const int top = menuVariant ? mainWindow.top : 0;
  const int left = menuVariant ? mainWindow.left : 0;
  // Only the top and left edges are tested. In the menu variant with the main window at top 100,
  // left 200, a wanted top of 90 gives (110, 210).
  if (wanted.top < top || wanted.left < left) return defaultFormPosition(mainWindow, menuVariant);
  return wanted;
}

const std::vector<EditBar>& editContextBars() {
  // Separators carry Cut merely as a filler, so test separator before using command.
  static const std::vector<EditBar> bars = {
      {"C\\<ut      ", false, EditCommand::Cut},
      {"\\<Copy     ", false, EditCommand::Copy},
      {"\\<Paste    ", false, EditCommand::Paste},
      {"", true, EditCommand::Cut},
      {"\\<Undo     ", false, EditCommand::Undo},
      {"", true, EditCommand::Cut},
      {"C\\<lear    ", false, EditCommand::Clear},
      {"", true, EditCommand::Cut},
      {"\\<Select All", false, EditCommand::SelectAll},
  };
  return bars;
}

}  // namespace shell
