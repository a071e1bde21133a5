#pragma once
// ScriptedDesktop: a Desktop for headless tests of every subsystem.
//
// It records every call (message boxes, pickers, status messages, forms shown,
// documents opened, main menus defined) and answers from queues the test fills
// beforehand. While it lives it is Desktop::current(); the previous desktop is
// put back when it is destroyed.
//
//   ScriptedDesktop desk;
//   desk.answer(shell::MessageAnswer::No);           // next message box
//   desk.answerPicker("/tmp/out.dbf");                // next picker
//   desk.onForm<MyDialog>([](MyDialog& f) { f.cmdApply(); });
//   runTheProcedure();
//   EXPECT_EQ(desk.messages.at(0).text, "...");
//
// Empty queues: a message box answers with its default button; a picker is
// cancelled; a form is closed with cmdcancel(); the menu loop's wait ends the
// loop (bendofjob) and records a failure-free "idle" wait.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop.h"
#include "shell/form_model.h"
#include "shell/main_menu.h"

namespace testsupport {

enum class PickerKind { OpenFile, SaveFile, Directory, Color, Font, Printer, Text };

struct PickerCall {
  PickerKind kind = PickerKind::OpenFile;
  std::string title;
  std::string prompt;      // save: prompt; directory: prompt
  std::string filter;      // open: filter description
  std::string extensions;  // open: extensions; save: extension
  std::string buttonText;  // open
  std::string startDir;
  std::string defaultName;  // save
  bool allowNew = false;    // open
  int initialColor = 0;     // colour
  shell::FontSpec initialFont;  // font
};

struct StatusEvent {
  bool clear = false;  // clearmessage(); otherwise sendmessage(text)
  std::string text;
};

struct FormShown {
  std::string className;  // with "M" in the menu variant
  std::string caption;    // ccaption when shown
};

class ScriptedDesktop : public shell::Desktop {
 public:
  ScriptedDesktop();
  ~ScriptedDesktop() override;

  // ---- scripting
  void answer(shell::MessageAnswer a) { m_answers.push_back(a); }
  // Next picker: a path/name/printer, a colour as decimal text, or a font text
  // "name,size,style". std::nullopt cancels.
  void answerPicker(std::optional<std::string> choice) { m_pickerAnswers.push_back(std::move(choice)); }
  void answerColor(int color) { m_pickerAnswers.push_back(std::to_string(color)); }
  void cancelPicker() { m_pickerAnswers.push_back(std::nullopt); }
  // What the "user" does in the next form shown (in order). After the script
  // returns, a form that is still open is closed with cmdcancel().
  void onForm(std::function<void(shell::FormModel&)> script) { m_formScripts.push_back(std::move(script)); }
  template <typename T>
  void onForm(std::function<void(T&)> script) {
    onForm([script](shell::FormModel& f) {
      auto* typed = dynamic_cast<T*>(&f);
      if (!typed) {
        ADD_FAILURE() << "form " << f.className() << " is not of the scripted type";
        return;
      }
      script(*typed);
    });
  }
  // What the "user" does during the next wait of the menu loop.
  void onWait(std::function<void()> script) { m_waitScripts.push_back(std::move(script)); }
  // Keys the keyboard poll returns, one per poll; then PolledKey::None.
  void pressKey(shell::PolledKey key) { m_keys.push_back(key); m_keyTexts.emplace_back(key == shell::PolledKey::Escape ? "\x1b" : ""); }
  // A key typing `text` ("y"; empty: Enter or a click), polled as Other.
  void typeKey(std::string text) { m_keys.push_back(shell::PolledKey::Other); m_keyTexts.push_back(std::move(text)); }

  // ---- records
  std::vector<shell::MessageBoxSpec> messages;
  std::vector<PickerCall> pickers;
  std::vector<StatusEvent> status;
  std::vector<FormShown> forms;
  std::vector<std::string> documentsOpened;
  std::vector<std::string> waitWindows;  // texts of showWaitWindow()
  std::vector<shell::MainMenuModel> menus;  // every defineMainMenu()
  int menuClears = 0;
  int waits = 0;
  int endWaits = 0;
  int releaseAllCalls = 0;
  int processEventsCalls = 0;
  bool mainWindowVisible = false;
  std::string mainWindowCaption;
  std::string mainWindowIcon;
  bool waitWindowOpen = false;
  std::optional<std::string> statusText;  // the status window's text while shown
  std::vector<std::string> messageLines;  // every setMessageLine()
  bool outputPaneShown = false;           // showOutputPane() in force
  std::string output;                     // everything written to the output pane
  int outputClears = 0;
  int mainWindowRaises = 0;
  bool inputHeld = false;                 // holdInput() in force
  // Called at every keyboard poll (before the queued key is taken), e.g. to
  // see what a running loop has shown so far.
  std::function<void()> onPoll;
  // Called at every message box, before its answer is taken.
  std::function<void(const shell::MessageBoxSpec&)> onMessage;

  // The last message box's text (empty when none).
  std::string lastMessage() const { return messages.empty() ? std::string() : messages.back().text; }
  // Runs the last defined menu's entry: pad prompt, then bar prompt (empty for a pad
  // without popup). Fails the test when absent or disabled.
  void choose(const std::string& padPrompt, const std::string& barPrompt = "");

  // ---- shell::Desktop
  shell::MessageAnswer messageBox(const shell::MessageBoxSpec& spec) override;
  std::optional<std::string> pickOpenFile(const shell::OpenFileSpec& spec) override;
  std::optional<std::string> pickSaveFile(const shell::SaveFileSpec& spec) override;
  std::optional<std::string> pickDirectory(const shell::DirectorySpec& spec) override;
  std::optional<int> pickColor(int initial) override;
  std::string pickFont(const shell::FontSpec& initial) override;
  std::optional<std::string> pickPrinter() override;
  // Answered from the picker queue (empty queue: cancelled).
  std::optional<std::string> askText(const std::string& prompt, const std::string& caption,
                                     const std::string& initial) override;
  void sendMessage(const std::string& text) override;
  void clearMessage() override;
  void showWaitWindow(const std::string& text) override;
  void closeWaitWindow() override;
  void showForm(shell::FormModel& form) override;
  void releaseAllForms() override;
  void processEvents() override { ++processEventsCalls; }
  shell::PolledKey pollKeyboard() override;
  std::string polledKeyText() override { return m_polledText; }
  void holdInput(bool on) override { inputHeld = on; }
  void setMessageLine(const std::string& text) override { messageLines.push_back(text); }
  void defineMainMenu(const shell::MainMenuModel& menu) override { menus.push_back(menu); }
  void clearMainMenu() override { ++menuClears; }
  void waitForEvents() override;
  void endWait() override { ++endWaits; }
  shell::WindowRect mainWindowRect() override { return m_mainRect; }
  // Below a menu bar of kMenuBarHeight, above a message line as high.
  shell::WindowRect desktopAreaRect() override {
    return {m_mainRect.top + kMenuBarHeight, m_mainRect.left, m_mainRect.height - 2 * kMenuBarHeight,
            m_mainRect.width};
  }
  static constexpr int kMenuBarHeight = 22;
  void setMainWindowRect(const shell::WindowRect& rect) override { m_mainRect = rect; }
  void setMainWindowCaption(const std::string& caption) override { mainWindowCaption = caption; }
  void setMainWindowIcon(const std::string& iconFile) override { mainWindowIcon = iconFile; }
  int mainWindowBackColor() override { return m_backColor; }
  void setMainWindowBackColor(int color) override { m_backColor = color; }
  void showMainWindow() override { mainWindowVisible = true; }
  void hideMainWindow() override { mainWindowVisible = false; }
  void raiseMainWindow() override { ++mainWindowRaises; }
  void showOutputPane(bool on) override { outputPaneShown = on; }
  void writeOutput(const std::string& text) override { output += text; }
  void clearOutput() override {
    ++outputClears;
    output.clear();
  }
  void openDocument(const std::string& target) override { documentsOpened.push_back(target); }
  void replaceMainMenuBar(const shell::MenuBarItems& pads) override {
    menuBars.push_back(pads);
    menuBarReplaced = true;
  }
  void restoreMainMenuBar() override {
    ++menuBarRestores;
    menuBarReplaced = false;
  }
  void setStatusBarVisible(bool on) override { statusBarVisible = on; }

  // ---- records of the editing windows' menu bar
  std::vector<shell::MenuBarItems> menuBars;  // every replaceMainMenuBar()
  bool menuBarReplaced = false;               // a replaced bar is showing
  int menuBarRestores = 0;
  bool statusBarVisible = false;

 private:
  std::optional<std::string> nextPicker(PickerCall call);

  shell::Desktop* m_previous;
  std::deque<shell::MessageAnswer> m_answers;
  std::deque<std::optional<std::string>> m_pickerAnswers;
  std::deque<std::function<void(shell::FormModel&)>> m_formScripts;
  std::deque<std::function<void()>> m_waitScripts;
  std::deque<shell::PolledKey> m_keys;
  std::deque<std::string> m_keyTexts;
  std::string m_polledText;
  std::vector<shell::FormModel*> m_openForms;
  shell::WindowRect m_mainRect{100, 100, 670, 1010};
  int m_backColor = 0;
};

}  // namespace testsupport
