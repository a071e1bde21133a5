#pragma once
// Desktop: the seam between dialog logic and the windowing toolkit.
//
// Dialog procedures (what a dialog computes, which messages it shows, which
// pickers it opens) talk only to this interface. QtDesktop implements it with
// Qt Widgets; ScriptedDesktop (tests) records every call and answers from a
// queue, so headless tests can assert the exact texts shown.
// All texts are UTF-8. Single-threaded.

#include <optional>
#include <string>
#include <vector>

#include "shell/menu_item.h"

namespace shell {

class FormModel;
struct MainMenuModel;

enum class MessageIcon { None, Stop, Question, Exclamation, Information };
enum class MessageButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
// Numbered as the platform's message box returns them.
enum class MessageAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxSpec {
  std::string caption;
  std::string text;  // lines joined by "\r" (the platform's line break in message boxes)
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
  int defaultButton = 1;  // 1-based position of the preselected button
};

// The answer a message box gives for its n-th button (1-based); the first
// button for positions out of range.
MessageAnswer answerOfButton(MessageButtons buttons, int position);

// ---- pickers ---------------------------------------------------------------
// Every picker returns the choice, or std::nullopt when the user cancelled.

// File picker for opening.
struct OpenFileSpec {
  std::string filter;      // description shown, e.g. "Table (*.dbf)"
  std::string extensions;  // comma-separated, without dots, e.g. "dbf" or "txt,dbf,xls,csv"; empty: all
  std::string buttonText;  // e.g. "OK"
  std::string title;       // e.g. "Open Table"
  std::string startDir;    // directory the picker opens in; empty: the working directory
  bool allowNew = false;   // a typed name of a file that does not exist yet is accepted
};

// File picker for saving (also asks for a name).
struct SaveFileSpec {
  std::string prompt;       // label of the name field, e.g. "Name"
  std::string defaultName;  // e.g. "Quillmoss_Connections.Dbf"
  std::string extension;    // without dot, e.g. "dbf"; empty: none
  std::string startDir;
  std::string title;  // empty: the platform's default title
};

struct DirectorySpec {
  std::string startDir;
  std::string prompt;  // e.g. "Select Directory"
  std::string title;   // e.g. "Save Preferences"
};

// Font as the platform's font picker takes and returns it.
struct FontSpec {
  std::string name;
  int size = 10;
  std::string style;  // "N", or letters "B" and "I"
};

// Where a window sits, in pixels.
struct WindowRect {
  int top = 0;
  int left = 0;
  int height = 0;
  int width = 0;
};

// A key read by the keyboard poll of interruptible loops. Stop: the stop
// chord (kStopChord), which ends a run of the user's own code whatever SET
// ESCAPE says.
enum class PolledKey { None, Escape, Other, Stop };
inline constexpr const char* kStopChord = "Ctrl+Shift+Q";

class Desktop {
 public:
  virtual ~Desktop() = default;

  // ---- message boxes
  virtual MessageAnswer messageBox(const MessageBoxSpec& spec) = 0;

  // ---- pickers
  // Full path of the chosen file / directory (directory with a trailing separator).
  virtual std::optional<std::string> pickOpenFile(const OpenFileSpec& spec) = 0;
  virtual std::optional<std::string> pickSaveFile(const SaveFileSpec& spec) = 0;
  virtual std::optional<std::string> pickDirectory(const DirectorySpec& spec) = 0;
  // A colour in the Windows encoding (red in the lowest byte).
  virtual std::optional<int> pickColor(int initial) = 0;
  // "name,size,style" (for example "Courier New,10,BI"), or empty when cancelled.
  virtual std::string pickFont(const FontSpec& initial) = 0;
  // The chosen printer's name.
  virtual std::optional<std::string> pickPrinter() = 0;
  // A line of text asked with `prompt` under `caption`, `initial` offered;
  // nullopt when cancelled.
  virtual std::optional<std::string> askText(const std::string& prompt, const std::string& caption,
                                             const std::string& initial) {
    (void)prompt; (void)caption; (void)initial;
    return std::nullopt;
  }

  // ---- status message window and message line (see sendmessage below)
  // Shows text in the non-blocking wait window (replacing any earlier text) and
  // " " + text on the main window's message line.
  virtual void sendMessage(const std::string& text) = 0;
  // Removes the wait window and sets the message line to a single blank.
  virtual void clearMessage() = 0;

  // A small title-less wait window of its own (frmNoWaitWinMessage); shown
  // without waiting until closeWaitWindow().
  virtual void showWaitWindow(const std::string& text) = 0;
  virtual void closeWaitWindow() = 0;

  // ---- forms
  // Shows the form modally: init() runs, then the user acts on it; returns once
  // the form has been released (FormModel::release()).
  virtual void showForm(FormModel& form) = 0;
  // Releases every shown form, the last created first.
  virtual void releaseAllForms() = 0;

  // ---- events
  // Lets pending events be processed.
  virtual void processEvents() = 0;
  // The key pressed since the last poll (consumed), for loops that Esc interrupts.
  virtual PolledKey pollKeyboard() = 0;
  // The character the key of the last pollKeyboard() typed ("y", "\x1b" for
  // Esc); empty when none was polled or it typed none (a click, a function
  // key, Enter). WAIT ... TO var gets it.
  virtual std::string polledKeyText() { return {}; }
  // While on, keys and clicks do not reach the forms (a running fetch polls
  // the keyboard, and only an Esc is noted for the poll); painting goes on,
  // and a message box shown meanwhile takes its input as usual.
  virtual void holdInput(bool on) { (void)on; }
  // The main window's message line alone (the wait window untouched); an
  // empty text hides what it showed.
  virtual void setMessageLine(const std::string& text) { (void)text; }

  // ---- the main window and its menu loop
  virtual void defineMainMenu(const MainMenuModel& menu) = 0;
  virtual void clearMainMenu() = 0;
  // Waits for events until endWait() is called (the menu loop's wait).
  virtual void waitForEvents() = 0;
  virtual void endWait() = 0;
  virtual WindowRect mainWindowRect() = 0;
  // The main window's area below its menu bar and above its status line,
  // where the output pane lies, in the coordinates of mainWindowRect().
  virtual WindowRect desktopAreaRect() { return mainWindowRect(); }
  virtual void setMainWindowRect(const WindowRect& rect) = 0;
  virtual void setMainWindowCaption(const std::string& caption) = 0;
  // The icon file (the window keeps the program's own icon when it cannot be read).
  virtual void setMainWindowIcon(const std::string& iconFile) = 0;
  virtual int mainWindowBackColor() = 0;
  virtual void setMainWindowBackColor(int color) = 0;
  // The available area of every screen; empty when not known.
  virtual std::vector<WindowRect> screenRects() { return {}; }
  virtual void showMainWindow() = 0;
  virtual void hideMainWindow() = 0;
  // Brings the main window to the front.
  virtual void raiseMainWindow() {}
  // The statement output pane of the main window (?, LIST, DISPLAY of the
  // user's code): shown or hidden, text added at its end, emptied (CLEAR).
  virtual void showOutputPane(bool on) { (void)on; }
  virtual void writeOutput(const std::string& text) { (void)text; }
  virtual void clearOutput() {}

  // ---- the system shell
  // Opens a document or web address with its associated program; reports nothing.
  virtual void openDocument(const std::string& target) = 0;

  // The process-wide desktop. Set once at start-up (Qt) or by a test fixture.
  static Desktop& current();
  static Desktop* currentOrNull();
  static void setCurrent(Desktop* desktop);

  // ---- the menu bar of an editing window
  // Saves the main menu bar and shows `pads` in its place (the program
  // editor's "Exit", "File" and "Edit"); restoreMainMenuBar() puts the saved
  // bar back. Nesting is not needed: one editing window at a time.
  virtual void replaceMainMenuBar(const MenuBarItems& pads) { (void)pads; }
  virtual void restoreMainMenuBar() {}
  // The platform's status bar at the foot of the main window.
  virtual void setStatusBarVisible(bool on) { (void)on; }
};

// Shorthand for the common message box.
MessageAnswer messageBox(const std::string& caption, const std::string& text,
                         MessageIcon icon, MessageButtons buttons = MessageButtons::Ok,
                         int defaultButton = 1);

// The status message window: shows text in the wait window and on the message
// line, then lets pending events be processed so both show at once.
void sendmessage(const std::string& text);
// Removes the status message window, blanks the message line, processes events.
void clearmessage();

// True when Esc was pressed since the last poll.
bool escapePressed();

}  // namespace shell
