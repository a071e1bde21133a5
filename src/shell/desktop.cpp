/*
 * Holds a pointer to the one desktop in use and builds the small message helpers on it.
 * setCurrent() only stores the pointer, and the helpers fetch it through current(), so a desktop
 * must be set before they run. answerOfButton() needs no desktop.
 */
#include "shell/desktop.h"

#include <cassert>

namespace shell {

namespace {
Desktop* g_desktop = nullptr;
}

Desktop& Desktop::current() {
  // Checked only in builds without NDEBUG; code that may run before setCurrent() has
  // currentOrNull() for that.
  assert(g_desktop && "Desktop::setCurrent() was not called");
  return *g_desktop;
}

Desktop* Desktop::currentOrNull() { return g_desktop; }

void Desktop::setCurrent(Desktop* desktop) { g_desktop = desktop; }

MessageAnswer answerOfButton(MessageButtons buttons, int position) {
  using A = MessageAnswer;
  auto pick = [position](std::initializer_list<A> list) {
    // With YesNoCancel, position 2 gives No, while 0 or 4 falls back to Yes.
    if (position < 1 || position > static_cast<int>(list.size())) return *list.begin();
    return *(list.begin() + (position - 1));
  };
  switch (buttons) {
    case MessageButtons::Ok: return A::Ok;
    case MessageButtons::OkCancel: return pick({A::Ok, A::Cancel});
    case MessageButtons::AbortRetryIgnore: return pick({A::Abort, A::Retry, A::Ignore});
    case MessageButtons::YesNoCancel: return pick({A::Yes, A::No, A::Cancel});
    case MessageButtons::YesNo: return pick({A::Yes, A::No});
    case MessageButtons::RetryCancel: return pick({A::Retry, A::Cancel});
  }
  return A::Ok;
}

MessageAnswer messageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                         MessageButtons buttons, int defaultButton) {
  return Desktop::current().messageBox({caption, text, icon, buttons, defaultButton});
}

void sendmessage(const std::string& text) {
  Desktop& d = Desktop::current();
  d.sendMessage(text);
  d.processEvents();
}

void clearmessage() {
  Desktop& d = Desktop::current();
  d.clearMessage();
  d.processEvents();
}

// The poll consumes the key, so another key, the stop chord included, is lost here and gives
// false.
bool escapePressed() { return Desktop::current().pollKeyboard() == PolledKey::Escape; }

}  // namespace shell
