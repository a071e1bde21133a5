#include "support/scripted_desktop.h"

#include <algorithm>

#include "shell/globals.h"

namespace testsupport {

// The previous desktop is read before this one replaces it; nested desktops must therefore be
// destroyed in reverse order.
ScriptedDesktop::ScriptedDesktop() : m_previous(shell::Desktop::currentOrNull()) {
  shell::Desktop::setCurrent(this);
}

ScriptedDesktop::~ScriptedDesktop() { shell::Desktop::setCurrent(m_previous); }

shell::MessageAnswer ScriptedDesktop::messageBox(const shell::MessageBoxSpec& spec) {
  // Recorded before the hook runs, so onMessage finds the box in messages; the queue is looked at
  // afterwards, so the hook can still queue the answer.
  messages.push_back(spec);
  if (onMessage) onMessage(spec);
  if (m_answers.empty()) return shell::answerOfButton(spec.buttons, spec.defaultButton);
  auto a = m_answers.front();
  m_answers.pop_front();
  return a;
}

std::optional<std::string> ScriptedDesktop::nextPicker(PickerCall call) {
  pickers.push_back(std::move(call));
  // An empty queue and a queued nullopt look the same to the caller.
  if (m_pickerAnswers.empty()) return std::nullopt;
  auto a = m_pickerAnswers.front();
  m_pickerAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedDesktop::pickOpenFile(const shell::OpenFileSpec& spec) {
  PickerCall c;
  c.kind = PickerKind::OpenFile;
  c.title = spec.title;
  c.filter = spec.filter;
  c.extensions = spec.extensions;
  c.buttonText = spec.buttonText;
  c.startDir = spec.startDir;
  c.allowNew = spec.allowNew;
  return nextPicker(std::move(c));
}

std::optional<std::string> ScriptedDesktop::pickSaveFile(const shell::SaveFileSpec& spec) {
  PickerCall c;
  c.kind = PickerKind::SaveFile;
  c.title = spec.title;
  c.prompt = spec.prompt;
  c.defaultName = spec.defaultName;
  c.extensions = spec.extension;
  c.startDir = spec.startDir;
  return nextPicker(std::move(c));
}

std::optional<std::string> ScriptedDesktop::pickDirectory(const shell::DirectorySpec& spec) {
  PickerCall c;
  c.kind = PickerKind::Directory;
  c.title = spec.title;
  c.prompt = spec.prompt;
  c.startDir = spec.startDir;
  return nextPicker(std::move(c));
}

std::optional<int> ScriptedDesktop::pickColor(int initial) {
  PickerCall c;
  c.kind = PickerKind::Color;
  c.initialColor = initial;
  auto a = nextPicker(std::move(c));
  if (!a) return std::nullopt;
  // A colour travels as decimal text: answerColor(255) queues "255", read back as 255. Text that
  // is no number makes stoi throw.
  return std::stoi(*a);
}

std::string ScriptedDesktop::pickFont(const shell::FontSpec& initial) {
  PickerCall c;
  c.kind = PickerKind::Font;
  c.initialFont = initial;
  auto a = nextPicker(std::move(c));
  // This call has no optional result, so a cancelled font picker gives empty text.
  return a ? *a : std::string();
}

std::optional<std::string> ScriptedDesktop::pickPrinter() {
  PickerCall c;
  c.kind = PickerKind::Printer;
  return nextPicker(std::move(c));
}

std::optional<std::string> ScriptedDesktop::askText(const std::string& prompt, const std::string& caption,
                                                    const std::string& initial) {
  PickerCall c;
  c.kind = PickerKind::Text;
  c.title = caption;
  c.prompt = prompt;
  c.defaultName = initial;
  return nextPicker(std::move(c));
}

void ScriptedDesktop::sendMessage(const std::string& text) {
  status.push_back({false, text});
  statusText = text;
}

void ScriptedDesktop::clearMessage() {
  status.push_back({true, {}});
  statusText.reset();
}

void ScriptedDesktop::showWaitWindow(const std::string& text) {
  waitWindows.push_back(text);
  waitWindowOpen = true;
}

void ScriptedDesktop::closeWaitWindow() { waitWindowOpen = false; }

void ScriptedDesktop::showForm(shell::FormModel& form) {
  // The caption is taken before init(), so one that init() sets is not in the record.
  forms.push_back({form.className(), form.ccaption});
  m_openForms.push_back(&form);
  form.init();
  form.activate();
  if (!m_formScripts.empty()) {
    // The script leaves the queue before it runs: if it opens another form, that form must get the
    // next script, not this one again.
    auto script = std::move(m_formScripts.front());
    m_formScripts.pop_front();
    script(form);
  }
  if (!form.released()) form.cmdcancel();
  // cmdcancel() may leave the form open; release() then ends it all the same.
  if (!form.released()) form.release();
  // The list holds bare pointers to the callers' forms, so this one must leave it before the
  // caller can destroy the form.
  m_openForms.erase(std::remove(m_openForms.begin(), m_openForms.end(), &form), m_openForms.end());
}

void ScriptedDesktop::releaseAllForms() {
  ++releaseAllCalls;
  // Newest first, so a nested form goes before the one that opened it. The entries are removed
  // later, by each form's own showForm().
  for (auto it = m_openForms.rbegin(); it != m_openForms.rend(); ++it) (*it)->release();
}

shell::PolledKey ScriptedDesktop::pollKeyboard() {
  if (onPoll) onPoll();
  m_polledText.clear();
  if (m_keys.empty()) return shell::PolledKey::None;
  auto k = m_keys.front();
  m_keys.pop_front();
  m_polledText = std::move(m_keyTexts.front());
  m_keyTexts.pop_front();
  return k;
}

void ScriptedDesktop::waitForEvents() {
  ++waits;
  if (m_waitScripts.empty()) {
    // Nothing more for the "user" to do: leave the loop.
    shell::globals().bendofjob = true;
    return;
  }
  // Taken off the queue before it runs, so the script can queue further waits.
  auto script = std::move(m_waitScripts.front());
  m_waitScripts.pop_front();
  script();
}

void ScriptedDesktop::choose(const std::string& padPrompt, const std::string& barPrompt) {
  // ADD_FAILURE() records the failure but does not leave the function, so each check returns by
  // itself before a null pad or bar is used.
  if (menus.empty()) {
    ADD_FAILURE() << "no main menu defined";
    return;
  }
  const shell::MenuItem* pad = shell::findByPrompt(menus.back().pads, padPrompt);
  if (!pad) {
    ADD_FAILURE() << "no pad '" << padPrompt << "'";
    return;
  }
  if (!pad->isEnabled()) {
    ADD_FAILURE() << "pad '" << padPrompt << "' is disabled";
    return;
  }
  if (barPrompt.empty()) {
    if (pad->action) pad->action();
    return;
  }
  const shell::MenuItem* bar = shell::findByPrompt(pad->popup, barPrompt);
  if (!bar) {
    ADD_FAILURE() << "no bar '" << barPrompt << "' in '" << padPrompt << "'";
    return;
  }
  if (!bar->isEnabled()) {
    ADD_FAILURE() << "bar '" << barPrompt << "' is disabled";
    return;
  }
  bar->action();
}

}  // namespace testsupport
