#pragma once
// The two windows of the script language: the browse window of @BROWSE
// (frmScriptBrowse) and the syntax reference (frmShowScriptSyntax).
// Logic only; their Qt forms are in src/script/qt/.
// Single-threaded.

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "script/script_interpreter.h"
#include "shell/form_model.h"

namespace script {

// frmScriptBrowse: a read-only grid over the script's result set, with its
// own menu bar ("Exit", "Save As") whatever the menu-variant setting.
class ScriptBrowse : public shell::FormModel {
 public:
  // `saveAs` opens the export dialog for the result set.
  ScriptBrowse(ScriptResultSet& result, std::function<void()> saveAs);

  static constexpr int kInitialWidth = 980;
  static constexpr int kInitialHeight = 620;
  static constexpr int kMinWidth = 600;
  static constexpr int kMinHeight = 250;

  ScriptResultSet& result() { return m_result; }
  bool hasFormMenu() const override { return true; }
  bool hasButtonsPad() const override { return false; }
  shell::MenuBarItems dialogPads() override;
  void cmdsaveas();

  // A memo cell's text as the grid shows it (edits made in the memo window
  // included; they stay in this window and never reach the server).
  std::string cellText(std::size_t row, std::size_t column) const;
  bool isMemo(std::size_t column) const;
  void setMemoText(std::size_t row, std::size_t column, std::string text);

 private:
  ScriptResultSet& m_result;
  std::function<void()> m_saveAs;
  std::map<std::pair<std::size_t, std::size_t>, std::string> m_memoEdits;
};

// frmShowScriptSyntax: the reference text, read-only, with "Exit" and "Save As".
class ShowScriptSyntax : public shell::FormModel {
 public:
  explicit ShowScriptSyntax(std::string text);

  static constexpr int kInitialWidth = 1010;
  static constexpr int kInitialHeight = 650;
  static constexpr int kMinWidth = 1010;
  static constexpr int kMinHeight = 350;

  const std::string& csyntaxcontents() const { return m_text; }
  bool hasFormMenu() const override { return true; }
  bool hasButtonsPad() const override { return false; }
  shell::MenuBarItems dialogPads() override;
  // `saveasfile`: asks for a name and writes the text there unchanged.
  void saveasfile();

 private:
  std::string m_text;
};

// The syntax reference's file name, beside the program.
inline constexpr const char* kScriptSyntaxFile = "ScriptSyntax.txt";

// `showscriptsyntax`: reads the reference and shows it.
void showscriptsyntax();

// A value as the browse grid shows it, by the environment's settings.
std::string cellDisplay(const tabula::Value& v);

}  // namespace script
