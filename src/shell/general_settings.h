#pragma once
// The general settings dialog (frmGeneralSettings / frmGeneralSettingsM):
// twelve of the environment's switches, in a general group (date format,
// ANSI, century, clock, decimal point, separator, safety, seconds) and a
// group of the platform's own (deleted, exact, exclusive, refresh).
// Logic only; the form is in src/shell/qt/. Single-threaded.

#include <array>
#include <string>
#include <vector>

#include "shell/form_model.h"
#include "tabula/core/environment.h"

namespace shell {

class GeneralSettings : public FormModel {
 public:
  // The option rows, top to bottom; the first kGeneralRows form the general group.
  enum Row { Date = 0, Ansi, Century, Hours, Point, Separator, Safety, Seconds, Deleted, Exact, Exclusive };
  static constexpr int kOptionRows = 11;
  static constexpr int kGeneralRows = 8;
  static constexpr int kDateChoices = 11;
  static constexpr int kMaxRefresh = 3600;

  // showWhat: "V" the whole dialog, "O" the general group only.
  GeneralSettings(bool menuVariant, std::string showWhat);

  std::string cshowwhat;
  bool odbcOnly() const { return cshowwhat == "O"; }
  bool bupdated = false;

  // Choice numbers (1-based; 0 for a date format outside the eleven) read at
  // the start, what the controls show, and what Apply took.
  std::array<int, kOptionRows> oldChoice{};
  std::array<int, kOptionRows> choice{};
  std::array<int, kOptionRows> newChoice{};
  int oldRefresh = 0;
  int newRefresh = 0;
  // The refresh box: digits only, at most four.
  std::string txtrefresh;
  void setRefreshText(const std::string& text);

  // Reads the settings into the old values and the controls.
  void readSettings(const tabula::Environment& env);

  // "\<Save": writes the preferences (the settings in effect); stays open.
  void cmdsave();
  // "\<Apply": takes the controls (the general group only in the "O"
  // layout), sets bupdated and releases the form.
  void cmdapply();
  // "\<Exit": no result.
  void cmdcancel() override;

  // Texts of the rows.
  static const char* rowLabel(int row);    // "Set Date To", ...
  static const char* rowToolTip(int row);  // row < kOptionRows, or kOptionRows for the refresh row
  static std::vector<std::string> rowCaptions(int row);
  static const char* dateToolTip(int choice);  // 1-based
  static constexpr const char* kRefreshLabel = "Set Refresh To";
  static constexpr const char* kSecondsLabel = "seconds";

  bool hasFormMenu() const override { return true; }
  MenuBarItems dialogPads() override;
  FormHeights heights() const override { return odbcOnly() ? FormHeights{345, 300} : FormHeights{480, 440}; }
};

// The choice a setting gives, and the setting a choice gives.
int choiceOf(const tabula::Environment& env, int row);
void applyChoice(tabula::Environment& env, int row, int choice);

// generalsettings: true when at least one setting was changed. It shows and
// changes the person's own settings (ownEnvironment), never the values an
// operation holds for itself.
bool generalsettings(const std::string& showWhat);

// A switch an operation holds at a value of its own while it lasts (the
// Tables Manager and the SQL windows overwrite files without asking). The
// person's value stays theirs meanwhile: Settings shows and saves it, and a
// change made there is what the switch returns to when the operation ends.
// Held switches nest; they end in the reverse order of their start.
class TemporarySwitch {
 public:
  TemporarySwitch(bool tabula::Environment::*member, bool value);
  ~TemporarySwitch();
  TemporarySwitch(const TemporarySwitch&) = delete;
  TemporarySwitch& operator=(const TemporarySwitch&) = delete;

 private:
  friend tabula::Environment ownEnvironment();
  friend void setOwnEnvironment(const tabula::Environment& own);
  bool tabula::Environment::*m_member;
  bool m_own;  // the value before the operation took the switch
};

// The environment as the person set it: the current one, with each held
// switch at the person's own value.
tabula::Environment ownEnvironment();
// Makes `own` the person's settings: in force at once, except for the held
// switches, which keep the operation's value and return to the new one
// when it ends.
void setOwnEnvironment(const tabula::Environment& own);

}  // namespace shell
