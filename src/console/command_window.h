#pragma once
// command_window: the command window (frmCommandWindow / M). Its text is the
// command history; Enter runs the line under the caret in the session and
// appends it to the history, which is then shown again. Open Table opens a
// table in a free work area under the next free TableN and records the
// equivalent statement. Logic only; the Qt form is in
// src/console/qt/console_windows_forms.cpp.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "shell/form_model.h"
#include "tabula/table/work_areas.h"

namespace console {

inline constexpr const char* kCommandCaption = "Command";

class CommandWindow : public shell::FormModel {
 public:
  CommandWindow(bool menuVariant, tabula::table::WorkAreaSet& areas);

  // The text as shown (line ends CR LF, CR or LF) and the caret: the number
  // of bytes before it. The view keeps both current.
  std::string edtcommand;
  std::size_t caret = 0;
  // Bumped whenever the model replaces the text; the view then shows it with
  // the caret where `caret` says.
  int textVersion = 0;
  // The window's place (top, left, height, width), kept by the view while it
  // moves; stored into _tabcommandpos when the window has closed.
  shell::WindowRect place;
  // The view's part of the Edit bars (keystrokes to the edit area).
  std::function<void(shell::EditCommand)> sendEditCommand;

  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;

  void init() override;
  // Enter in edtcommand: runs the line under the caret; false when that line
  // is empty (the key then makes a new line as usual).
  bool runCurrentLine();
  void cmdsettings();
  void cmdopendbf();
  void cmdcancel() override;

 private:
  void showHistory();
  tabula::table::WorkAreaSet& m_areas;
};

// The open-table picker: a table chosen in the last used directory, opened
// in a free work area under the next free TableN (exclusively when SET
// EXCLUSIVE is on) and made the current area. Nothing when the picker was
// cancelled or the table could not be opened (told in a stop box captioned
// `caption`).
struct OpenedTable {
  std::string file;
  std::string alias;
  bool exclusive = false;
};
std::optional<OpenedTable> opentablepicker(tabula::table::WorkAreaSet& areas, const std::string& caption);

// The line the caret stands in, in `text` as shown: from after the line
// break before the caret to the next one, without CR and LF, trimmed of
// blanks.
std::string lineUnderCaret(const std::string& text, std::size_t caret);

// The statement that opens `path` in a free work area under `alias`,
// exclusively or shared. The path is quoted so that the statement names the
// same file whatever characters it holds (quotes, "&", ";").
std::string openTableStatement(const std::string& path, const std::string& alias, bool exclusive);

// Opens the window and returns when it has been closed.
void command_window();

// The local error hook while the window runs a line: a stop box captioned
// "Command" with the message trimmed; the statement is abandoned.
void erroroncommand(const std::string& program, int line, int errorNumber, const std::string& message,
                    const std::string& sourceLine);

}  // namespace console
