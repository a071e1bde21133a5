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

namespace shell {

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

class Desktop {
 public:
  virtual ~Desktop() = default;

  // message boxes
  virtual MessageAnswer messageBox(const MessageBoxSpec& spec) = 0;

  // status message window and message line
  virtual void sendMessage(const std::string& text) = 0;
  virtual void clearMessage() = 0;

  // lets pending events be processed
  virtual void processEvents() = 0;

  // The process-wide desktop. Set once at start-up (Qt) or by a test fixture.
  static Desktop& current();
  static void setCurrent(Desktop* desktop);
};

// Shorthand for the common message box.
MessageAnswer messageBox(const std::string& caption, const std::string& text,
                         MessageIcon icon, MessageButtons buttons = MessageButtons::Ok,
                         int defaultButton = 1);

}  // namespace shell
