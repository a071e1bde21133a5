#pragma once
// scratchpad: the scratch pad (frmScratchWindow / M), a free text window for
// notes kept in gscratchhistory. F7 opens it from anywhere and is taken off
// while it is open. Its right-click bars and form menu pads are Finnish, the
// "Muokkaa" popup English. Logic only; the Qt form is in
// src/console/qt/console_windows_forms.cpp.

#include <functional>
#include <string>
#include <vector>

#include "shell/form_model.h"

namespace console {

inline constexpr const char* kScratchCaption = "Scratch Pad";

class ScratchWindow : public shell::FormModel {
 public:
  explicit ScratchWindow(bool menuVariant);

  std::string edtscratch;
  int textVersion = 0;
  shell::WindowRect place;
  std::function<void(shell::EditCommand)> sendEditCommand;

  bool hasFormMenu() const override { return true; }
  bool hasButtonsPad() const override { return false; }
  // "Muokkaa" and "Poistu" only.
  shell::MenuBarItems formMenu() override;

  void init() override;
  // A bar of the popup or of "Muokkaa": the keystrokes go to the edit area
  // (without a view, Clear empties the text).
  void editCommand(shell::EditCommand command);
};

// The right-click popup's bars ("Leikkaa ..."), and the "Muokkaa" popup's.
const std::vector<shell::EditBar>& scratchContextBars();
const std::vector<shell::EditBar>& scratchMenuBars();

// Opens the scratch pad and returns when it has been closed.
void scratchpad();

}  // namespace console
