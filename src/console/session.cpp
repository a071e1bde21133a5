#include "console/session.h"

#include <chrono>
#include <exception>
#include <string_view>

#include "shell/desktop.h"
#include "shell/globals.h"
#include "tabula/core/environment.h"
#include "tabula/expr/memory_variables.h"
#include "tabula/lang/program.h"
#include "tabula/lang/runner.h"
#include "tabula/table/work_areas.h"

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

// What a run changes around itself, put back by the destructor on every path.
class RunState {
 public:
  explicit RunState(shell::Desktop& desk) : m_desk(desk), m_menus(shell::globals().gmenusenabled) {
    m_desk.setMessageLine(kRunningMessage);
    m_desk.holdInput(true);
  }
  ~RunState() {
    m_desk.holdInput(false);
    m_desk.setMessageLine("");
    shell::globals().gmenusenabled = m_menus;
  }
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

 private:
  shell::Desktop& m_desk;
  bool m_menus;
};

// The stop chord (and Esc under SET ESCAPE ON), asked of the desktop at most
// every kPollIntervalMs; the first statement asks at once.
class StopPoll {
 public:
  explicit StopPoll(shell::Desktop& desk) : m_desk(desk) {}
  bool operator()() {
    const Clock::time_point now = Clock::now();
    if (m_asked && now - m_last < std::chrono::milliseconds(kPollIntervalMs)) return false;
    m_asked = true;
    m_last = now;
    const shell::PolledKey key = m_desk.pollKeyboard();
    return key == shell::PolledKey::Stop ||
           (key == shell::PolledKey::Escape && tabula::Environment::current().escape);
  }

 private:
  shell::Desktop& m_desk;
  Clock::time_point m_last{};
  bool m_asked = false;
};

}  // namespace

tabula::Status runInSession(const tabula::lang::CompiledProgram& program, const SessionErrorHook& onError) {
  shell::Desktop& desk = shell::Desktop::current();
  RunState state(desk);
  tabula::lang::Runner runner(tabula::table::defaultWorkAreas(), tabula::expr::MemoryVariables::current());
  bool paneShown = false;
  runner.setOutput([&](std::string_view text) {
    if (!paneShown) {
      desk.showOutputPane(true);
      paneShown = true;
    }
    desk.writeOutput(std::string(text));
  });
  runner.setErrorHook([&](int line, const std::string& message) {
    if (onError) onError(line, 0, message);
  });
  // A key pressed before the run (the Esc that closed a dialog) stops nothing.
  (void)desk.pollKeyboard();
  runner.setPoll(StopPoll(desk));
  const tabula::Status s = runner.run(program);
  if (s.code() == tabula::ErrorCode::Cancelled) {
    desk.showOutputPane(true);
    desk.writeOutput(std::string("\r\n") + kInterruptedMessage + "\r\n");
  }
  return s;
}

tabula::Status runTextInSession(const std::string& text, const SessionErrorHook& onError) {
  const auto program = tabula::lang::compileProgram(text);
  if (!program->errors.empty()) {
    for (const auto& e : program->errors)
      if (onError) onError(e.line, e.number, e.message);
    const auto& first = program->errors.front();
    return tabula::Status::error(tabula::ErrorCode::InvalidArgument, first.message);
  }
  return runInSession(*program, onError);
}

}  // namespace console
