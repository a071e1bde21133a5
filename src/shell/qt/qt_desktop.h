#pragma once
// QtDesktop: the Desktop of the running program, on Qt Widgets. It owns the
// main window (caption, icon, background, the menu bar built from the main
// menu model, the message line), the status message window, the wait window,
// the pickers, modal forms (through the form registry of form_kit.h), the
// keyboard poll, the F7 hot key, SIGTERM as a shutdown request and the host
// side of the fatal reports. Create it after the QApplication.

#include <QEventLoop>
#include <QMainWindow>
#include <memory>
#include <vector>

#include "shell/desktop.h"
#include "shell/main_menu.h"

class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QSocketNotifier;

namespace shell::qt {

class ClassQuillmossForm;

class QuillmossMainWindow : public QMainWindow {
 public:
  QuillmossMainWindow();
  QLabel* messageLine() const { return m_messageLine; }
  QWidget* desktopArea() const { return m_area; }
 protected:
  void closeEvent(QCloseEvent* e) override;
 private:
  QWidget* m_area;
  QLabel* m_messageLine;
};

class QtDesktop : public Desktop, public QObject {
 public:
  QtDesktop();
  ~QtDesktop() override;

  QuillmossMainWindow* mainWindow() { return m_main.get(); }

  MessageAnswer messageBox(const MessageBoxSpec& spec) override;
  std::optional<std::string> pickOpenFile(const OpenFileSpec& spec) override;
  std::optional<std::string> pickSaveFile(const SaveFileSpec& spec) override;
  std::optional<std::string> pickDirectory(const DirectorySpec& spec) override;
  std::optional<int> pickColor(int initial) override;
  std::string pickFont(const FontSpec& initial) override;
  std::optional<std::string> pickPrinter() override;
  std::optional<std::string> askText(const std::string& prompt, const std::string& caption,
                                     const std::string& initial) override;
  void sendMessage(const std::string& text) override;
  void clearMessage() override;
  void showWaitWindow(const std::string& text) override;
  void closeWaitWindow() override;
  void showForm(FormModel& form) override;
  void releaseAllForms() override;
  void processEvents() override;
  PolledKey pollKeyboard() override;
  std::string polledKeyText() override { return m_polledText; }
  void holdInput(bool on) override;
  void setMessageLine(const std::string& text) override;
  void defineMainMenu(const MainMenuModel& menu) override;
  void clearMainMenu() override;
  void waitForEvents() override;
  void endWait() override;
  WindowRect mainWindowRect() override;
  WindowRect desktopAreaRect() override;
  std::vector<WindowRect> screenRects() override;
  void setMainWindowRect(const WindowRect& rect) override;
  void setMainWindowCaption(const std::string& caption) override;
  void setMainWindowIcon(const std::string& iconFile) override;
  int mainWindowBackColor() override { return m_backColor; }
  void setMainWindowBackColor(int color) override;
  void showMainWindow() override;
  void hideMainWindow() override;
  void raiseMainWindow() override;
  void showOutputPane(bool on) override;
  void writeOutput(const std::string& text) override;
  void clearOutput() override;
  void openDocument(const std::string& target) override;
  void replaceMainMenuBar(const MenuBarItems& pads) override;
  void restoreMainMenuBar() override;
  void setStatusBarVisible(bool on) override;

  // SIGTERM and SIGINT become a shutdown request (runShutdownHook) in the event loop.
  void installSignalHandlers();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool heldBack(QObject* watched, QEvent* event);
  // Notes a key for the poll; the stop chord stays until polled.
  void noteKey(const QKeyEvent* key);

 private:
  void refreshPads();

  std::unique_ptr<QuillmossMainWindow> m_main;
  QObject* m_menuOwner = nullptr;
  std::vector<std::pair<QAction*, MenuItem>> m_pads;
  QWidget* m_statusWindow = nullptr;
  QLabel* m_statusText = nullptr;
  QWidget* m_waitWindow = nullptr;
  QPlainTextEdit* m_outputPane = nullptr;
  std::vector<ClassQuillmossForm*> m_openForms;
  QEventLoop m_wait;
  bool m_endRequested = false;
  bool m_positioned = false;
  int m_backColor = 0;
  PolledKey m_lastKey = PolledKey::None;
  std::string m_lastKeyText;  // the character of m_lastKey
  std::string m_polledText;   // the character of the key the last poll returned
  bool m_holdInput = false;
  QSocketNotifier* m_signalNotifier = nullptr;
  MainMenuModel m_lastMenu;   // the bar defined last
  MainMenuModel m_savedMenu;  // the main menu while an editing window's bar shows
};

}  // namespace shell::qt
