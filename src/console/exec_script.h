#pragma once
// exec_script: the statement-sequence window (frmExec_Script / M), in which
// the user writes a "TBX Statements Sequence", runs it as a whole
// (execuserscript: compiled first; compile errors shown in the error-file
// viewer and nothing run; each run-time error in its own box and the run
// goes on), saves it to a .prg file and loads it again. Logic only; the Qt
// form is in src/console/qt/console_windows_forms.cpp.

#include <functional>
#include <string>

#include "shell/form_model.h"

namespace console {

inline constexpr const char* kExecScriptCaption = " Execute Script";

class ExecScript : public shell::FormModel {
 public:
  explicit ExecScript(bool menuVariant);

  std::string edttbxscript = " ";
  // Bumped whenever the model replaces the text (the view then shows it).
  int textVersion = 0;
  bool cmdlastscriptEnabled = false;
  // The name the sequence was last saved under in this window, lower-cased.
  std::string cfilename;
  // The view's part of the Edit bars and of giving the edit area the focus.
  std::function<void(shell::EditCommand)> sendEditCommand;

  shell::FormHeights heights() const override { return {470, 440}; }
  bool hasFormMenu() const override { return true; }
  shell::MenuBarItems dialogPads() override;

  void cmdexecscript();
  void cmdloadscript();
  void cmdsavescript();
  void cmdlastscript();
  void cmdclear();
  void cmdcancel() override;

 private:
  void setText(const std::string& text);
};

// Opens the window and returns when it has been closed.
void exec_script();

// Compiles and runs gusertbxscript: written to a temporary root's ".TMP"
// file in gtempdir (created exclusively, another name on a clash), compiled
// to root + ".tbc" or, with errors, root + ".ERR" shown as "Script Errors";
// every root.* file is removed however it ends. A file that cannot be
// written is reported in a stop box captioned " Execute Script".
void execuserscript();

// The local error hook during a run: "Error processing program  script."
// and the message in a stop box captioned " Execute Script".
void erroronscriptexec(const std::string& program, int line, int errorNumber, const std::string& message,
                       const std::string& sourceLine);

// The nine characters of the temporary roots' names (the unique-name
// function's text without its leading underscore); tests may replace it.
using TempNameSource = std::function<std::string()>;
void setTempNameSource(TempNameSource source);  // empty: the program's own
std::string uniqueTempName();

}  // namespace console
