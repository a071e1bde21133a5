#pragma once
// Appearance: the main window's background colour and the fonts of the three
// kinds of editing window. Logic only; the form is in src/shell/qt/.
// Colours are whole numbers in the Windows encoding (red in the lowest byte).

#include <array>
#include <string>

#include "shell/form_model.h"
#include "shell/globals.h"

namespace shell {

// Opens the colour picker (black preselected); black restores gscreenbackcolor.
// gscreenbgcolorsave follows the main window's colour in every case.
void setdesktopbackgroundcolor();

// The font dialog; applies the rows whose check box was ticked at Apply.
void windowsfontproperties();

// frmWindowsFontProperties / frmWindowsFontPropertiesM.
class WindowsFontProperties : public FormModel {
 public:
  enum Row { Command = 0, Scratch = 1, ExecScr = 2 };
  static constexpr int kRows = 3;
  static constexpr const char* kSampleText = "Sample Editing Text";
  static const char* rowLabel(int row);  // "Command Window:", "Scratch Pad:", "Execute Scripts:"

  explicit WindowsFontProperties(bool menuVariant);

  // working copies, check boxes and the apply flags the procedure reads
  std::array<FontSetting, kRows> working;
  std::array<bool, kRows> ticked{};
  std::array<bool, kRows> applyRow{};

  // The row's check box: enables its Style and Color buttons.
  void setTicked(int row, bool on);
  bool rowButtonsEnabled(int row) const { return ticked.at(row); }
  bool applyEnabled() const;

  // "Style": runs parsefontproperties for the row.
  void cmdStyle(int row);
  // "Color": the colour picker preset with the row's working colour.
  void cmdColor(int row);
  // "\<Apply": sets each row's flag from its check box and releases the form.
  void cmdApply();

  // row: "Command", "Scratch" or "ExecScr" (any case). Opens the font picker
  // with the row's working name, size and style; stores name, size, style, bold
  // and italic unless cancelled. An unknown row or an unreadable answer changes nothing.
  void parsefontproperties(const std::string& row);

  bool hasFormMenu() const override { return true; }
  MenuBarItems dialogPads() override;
  FormHeights heights() const override { return {165, 120}; }
};

}  // namespace shell
