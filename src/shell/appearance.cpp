/*
 * Lets the user pick the main window's background colour and the fonts of three editing windows.
 * The font form works on copies: windowsfontproperties fills them from the globals, the pickers
 * change only the copies, and cmdApply records which rows were ticked. After the form has closed,
 * just those rows are written back, so leaving without Apply changes nothing.
 */
#include "shell/appearance.h"

#include <algorithm>
#include <cctype>

#include "shell/desktop.h"
#include "shell/menu_loop.h"
#include "shell/trace.h"

namespace shell {

void setdesktopbackgroundcolor() {
  QM_TRACE();
  Desktop& d = Desktop::current();
  Globals& g = globals();
  // A cancelled picker leaves the colour alone. A chosen value of 0 stands for the default in
  // gscreenbackcolor.
  if (auto chosen = d.pickColor(0)) {
    d.setMainWindowBackColor(*chosen == 0 ? g.gscreenbackcolor : *chosen);
  }
  // Read back from the window, so the saved value matches what is shown, after a cancel too.
  g.gscreenbgcolorsave = d.mainWindowBackColor();
}

const char* WindowsFontProperties::rowLabel(int row) {
  static const char* const labels[kRows] = {"Command Window:", "Scratch Pad:", "Execute Scripts:"};
  return labels[row];
}

WindowsFontProperties::WindowsFontProperties(bool menuVariant)
    : FormModel("frmWindowsFontProperties", menuVariant) {}

void WindowsFontProperties::setTicked(int row, bool on) {
  ticked.at(row) = on;
  changed();  // buttons, Apply and (menu variant) the form menu follow
}

bool WindowsFontProperties::applyEnabled() const {
  return std::any_of(ticked.begin(), ticked.end(), [](bool b) { return b; });
}

// These names must match the keys that parsefontproperties compares, ignoring case; an unknown key
// is ignored there.
void WindowsFontProperties::cmdStyle(int row) {
  static const char* const names[kRows] = {"Command", "Scratch", "ExecScr"};
  parsefontproperties(names[row]);
  changed();
}

void WindowsFontProperties::cmdColor(int row) {
  if (auto chosen = Desktop::current().pickColor(working.at(row).color)) working.at(row).color = *chosen;
  changed();
}

// Ticks count only once copied here; applyRow is what the caller reads after the form has closed.
void WindowsFontProperties::cmdApply() {
  applyRow = ticked;
  release();
}

// Splits the picker's answer at its first two commas: "Courier New,10,bi" gives the name "Courier
// New", size 10 and style "BI", so bold and italic are both set. Without a second comma the style
// is empty. The font is changed only after the size has been read, so a bad answer never leaves it
// half updated.
void WindowsFontProperties::parsefontproperties(const std::string& row) {
  std::string key = row;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  int index = -1;
  if (key == "command") index = Command;
  if (key == "scratch") index = Scratch;
  if (key == "execscr") index = ExecScr;
  if (index < 0) return;
  FontSetting& f = working[index];
  const std::string answer = Desktop::current().pickFont({f.name, f.size, f.style});
  if (answer.empty()) return;
  const auto first = answer.find(',');
  if (first == std::string::npos) return;
  const auto second = answer.find(',', first + 1);
  const std::string sizeText =
      answer.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  int size = 0;
  try {
    size = std::stoi(sizeText);
  } catch (const std::exception&) {
    return;  // not a size: keep the working font as it was
  }
  std::string style = second == std::string::npos ? std::string() : answer.substr(second + 1);
  std::transform(style.begin(), style.end(), style.begin(), [](unsigned char c) { return std::toupper(c); });
  f.name = answer.substr(0, first);
  f.size = size;
  f.style = style;
  f.bold = style.find('B') != std::string::npos;
  f.italic = style.find('I') != std::string::npos;
}

MenuBarItems WindowsFontProperties::dialogPads() {
  MenuItem apply;
  apply.name = "apply";
  apply.prompt = "Apply";
  apply.enabledWhen = [this] { return applyEnabled(); };
  apply.action = [this] { cmdApply(); };
  return {apply};
}

void windowsfontproperties() {
  QM_TRACE();
  Globals& g = globals();
  WindowsFontProperties form(g.gformshavemenus);
  form.ccaption = "Font Atributes For Editing Windows Text";
  // The order must match the targets below and the row labels, since all are indexed by row.
  form.working = {g.gcommandfont, g.gscratchfont, g.gexecscrfont};
  Desktop::current().showForm(form);
  endMenuWait();
  FontSetting* targets[WindowsFontProperties::kRows] = {&g.gcommandfont, &g.gscratchfont, &g.gexecscrfont};
  for (int row = 0; row < WindowsFontProperties::kRows; ++row)
    if (form.applyRow[row]) *targets[row] = form.working[row];
}

}  // namespace shell
