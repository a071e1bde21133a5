/*
 * Runs the scratch pad as a blocking form whose text and position live in the shell's globals
 * between openings. init copies them into the window, and scratchpad() copies them back once
 * showForm has returned. Commands from the form menu go through editCommand, which passes them to
 * the view's handler when one is set and otherwise works on the model's text.
 */
#include "console/scratchpad.h"

#include <chrono>
#include <thread>

#include "console/console_windows.h"
#include "shell/desktop.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"

namespace console {

namespace {

using shell::EditBar;
using shell::EditCommand;

// Blanks (space characters) off both ends.
std::string trimBlanks(const std::string& s) {
  // Only spaces go; tabs and line breaks stay. In "  a b " first is 2 and the last non-blank is 4,
  // so 3 characters, "a b", are taken.
  const auto first = s.find_first_not_of(' ');
  // Text of nothing but blanks must leave here, since substr would throw on npos.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The actions hold w by reference, so the items must not outlive the window. The returned pad has
// no name or prompt yet; formMenu sets them.
shell::MenuItem popupOf(const std::vector<EditBar>& bars, ScratchWindow& w) {
  shell::MenuItem pad;
  for (const EditBar& b : bars) {
    if (b.separator) {
      pad.popup.push_back(shell::MenuItem::separatorBar());
      continue;
    }
    shell::MenuItem m;
    m.prompt = b.prompt;
    const EditCommand c = b.command;
    m.action = [&w, c] { w.editCommand(c); };
    pad.popup.push_back(std::move(m));
  }
  return pad;
}

}  // namespace

// Same commands in the same order as scratchMenuBars, so a change to one list usually belongs in
// the other too.
const std::vector<EditBar>& scratchContextBars() {
  static const std::vector<EditBar> bars = {
      {"Leikkaa              ", false, EditCommand::Cut},
      {"Kopioi               ", false, EditCommand::Copy},
      {"Liitä                ", false, EditCommand::Paste},
      {"", true, EditCommand::Cut},
      {"Peru                 ", false, EditCommand::Undo},
      {"", true, EditCommand::Cut},
      {"Tyhjennä ScratchPad ", false, EditCommand::Clear},
      {"", true, EditCommand::Cut},
      {"Valitse kaikki      ", false, EditCommand::SelectAll},
  };
  return bars;
}

const std::vector<EditBar>& scratchMenuBars() {
  // The command in a separator row is only a filler: popupOf tests separator first and never reads
  // it.
  static const std::vector<EditBar> bars = {
      {"Cut             ", false, EditCommand::Cut},
      {"Copy            ", false, EditCommand::Copy},
      {"Paste           ", false, EditCommand::Paste},
      {"", true, EditCommand::Cut},
      {"Undo            ", false, EditCommand::Undo},
      {"", true, EditCommand::Cut},
      {"Clear ScratchPad ", false, EditCommand::Clear},
      {"", true, EditCommand::Cut},
      {"Select All      ", false, EditCommand::SelectAll},
  };
  return bars;
}

ScratchWindow::ScratchWindow(bool menuVariant) : FormModel("frmScratchWindow", menuVariant) {
  ccaption = kScratchCaption;
}

shell::MenuBarItems ScratchWindow::formMenu() {
  // Without the menu variant there are no pads, even though hasFormMenu says true.
  if (!menuVariant()) return {};
  shell::MenuItem edit = popupOf(scratchMenuBars(), *this);
  edit.name = "muokkaa";
  edit.prompt = "Muokkaa";
  shell::MenuItem exit;
  exit.name = "poistu";
  exit.prompt = "Poistu";
  exit.action = [this] { cmdcancel(); };
  return {std::move(edit), std::move(exit)};
}

void ScratchWindow::init() {
  place = rememberedPlace(shell::globals()._tabscratchpos, menuVariant());
  edtscratch = shell::globals().gscratchhistory;
  // Raised wherever the model itself replaces edtscratch, here and on Clear, so a view can tell
  // that its copy is out of date.
  ++textVersion;
}

void ScratchWindow::editCommand(EditCommand command) {
  // With a handler set the model's text is left alone, as the view does the editing. Without one,
  // commands other than Clear do nothing.
  if (sendEditCommand) {
    sendEditCommand(command);
    return;
  }
  if (command == EditCommand::Clear) {
    edtscratch.clear();
    ++textVersion;
    changed();
  }
}

void scratchpad() {
  QM_TRACE();
  auto& g = shell::globals();
  // Put back as found, however the window ends: F7 and the menu's state
  // (it may have been opened over another window, which keeps the menu off).
  struct Restore {
    // These initialisers read the state as found, so restore must be created before the two calls
    // below change it. It is also declared before form, so the window is destroyed first and F7
    // comes back only afterwards.
    bool hotKey = shell::scratchpadHotKey();
    bool menus = shell::globals().gmenusenabled;
    ~Restore() {
      shell::globals().gmenusenabled = menus;
      shell::setScratchpadHotKey(hotKey);
    }
  } restore;
  shell::setScratchpadHotKey(false);
  shell::disablemenus();
  ScratchWindow form(g.gformshavemenus);
  shell::Desktop::current().showForm(form);
  // Saved however the form was closed, as no result of showForm is looked at. Blanks at both ends
  // are lost, and a pad of blanks alone is stored empty.
  g.gscratchhistory = trimBlanks(form.edtscratch);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  g._tabscratchpos = toWindowPos(form.place);
  shell::endMenuWait();
}

}  // namespace console
