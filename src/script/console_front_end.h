#pragma once
// The console side of a script run, for the command-line runner (cron, CI).
//
// ConsoleDesktop prints every message box (caption and text) to the error
// stream and takes its default answer; pickers are cancelled; forms are
// closed at once; the status window prints nothing.
// ConsoleFrontEnd prints @BROWSE result sets as text tables to the output
// stream, cancels @COPY PROMPT, waits @SLEEP out in real time, and ends the
// run at Ctrl+C (requestInterrupt(), safe to call from a signal handler) the
// way a key press during @SLEEP does.
// Single-threaded apart from requestInterrupt().

#include <atomic>
#include <iosfwd>
#include <string>

#include "script/script_interpreter.h"
#include "shell/desktop.h"

namespace script {

// Console text of an error text: the CR line ends become the platform's.
std::string consoleLines(const std::string& text);

// A result set as a text table: a header, a rule, one line per row.
std::string resultTable(const ScriptResultSet& result);

class ConsoleDesktop final : public shell::Desktop {
 public:
  explicit ConsoleDesktop(std::ostream& messages);

  shell::MessageAnswer messageBox(const shell::MessageBoxSpec& spec) override;
  std::optional<std::string> pickOpenFile(const shell::OpenFileSpec&) override { return {}; }
  std::optional<std::string> pickSaveFile(const shell::SaveFileSpec&) override { return {}; }
  std::optional<std::string> pickDirectory(const shell::DirectorySpec&) override { return {}; }
  std::optional<int> pickColor(int) override { return {}; }
  std::string pickFont(const shell::FontSpec&) override { return {}; }
  std::optional<std::string> pickPrinter() override { return {}; }
  void sendMessage(const std::string&) override {}
  void clearMessage() override {}
  void showWaitWindow(const std::string&) override {}
  void closeWaitWindow() override {}
  void showForm(shell::FormModel& form) override;
  void releaseAllForms() override {}
  void processEvents() override {}
  shell::PolledKey pollKeyboard() override { return shell::PolledKey::None; }
  void defineMainMenu(const shell::MainMenuModel&) override {}
  void clearMainMenu() override {}
  void waitForEvents() override {}
  void endWait() override {}
  shell::WindowRect mainWindowRect() override { return {}; }
  void setMainWindowRect(const shell::WindowRect&) override {}
  void setMainWindowCaption(const std::string&) override {}
  void setMainWindowIcon(const std::string&) override {}
  int mainWindowBackColor() override { return 0; }
  void setMainWindowBackColor(int) override {}
  void showMainWindow() override {}
  void hideMainWindow() override {}
  void openDocument(const std::string&) override {}

 private:
  std::ostream& m_messages;
};

class ConsoleFrontEnd final : public ScriptFrontEnd {
 public:
  ConsoleFrontEnd(std::ostream& data, std::ostream& messages);

  void browse(ScriptResultSet& result, const std::string& caption) override;
  tabula::Status exportPrompt(ScriptResultSet& result, const std::string& caption) override;
  void sleepShow() override {}
  void sleepProgress(const std::string&) override {}
  bool sleepWait(int milliseconds) override;
  void sleepClose() override {}
  bool interrupted() override { return s_interrupted.load(); }

  // Ends the run as soon as it can (from a SIGINT handler).
  static void requestInterrupt() { s_interrupted.store(true); }
  // Forgets an earlier request (at the start of a run).
  static void clearInterrupt() { s_interrupted.store(false); }

 private:
  std::ostream& m_data;
  std::ostream& m_messages;
  static std::atomic<bool> s_interrupted;
};

}  // namespace script
