#include "console/session.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <string_view>
#include <thread>

#include "console/programs.h"
#include "console/report_output.h"
#include "shell/desktop.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/globals.h"
#include "shell/language_tables.h"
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

// Lets keys and clicks through while a window of the user's code (a picker,
// an editor, the report preview) takes them, and holds them again after.
class InputReleased {
 public:
  explicit InputReleased(shell::Desktop& desk) : m_desk(desk) {
    m_desk.holdInput(false);
    m_desk.setMessageLine("");  // the stop chord is not what that window listens to
  }
  ~InputReleased() {
    (void)m_desk.pollKeyboard();  // the keys typed there stop nothing
    m_desk.holdInput(true);
    m_desk.setMessageLine(kRunningMessage);
  }
  InputReleased(const InputReleased&) = delete;
  InputReleased& operator=(const InputReleased&) = delete;

 private:
  shell::Desktop& m_desk;
};

// What the language asks of the desktop: questions, message boxes, pickers,
// WAIT, CLEAR, QUIT and MODIFY.
class DesktopHost final : public tabula::lang::LangHost {
 public:
  explicit DesktopHost(shell::Desktop& desk) : m_desk(desk) {}
  ~DesktopHost() override {
    if (m_waitWindow) m_desk.closeWaitWindow();
  }

  bool confirm(const std::string& text) override {
    InputReleased released(m_desk);
    shell::MessageBoxSpec spec;
    spec.caption = "Quillmoss";
    spec.text = text;
    spec.icon = shell::MessageIcon::Question;
    spec.buttons = shell::MessageButtons::YesNo;
    spec.defaultButton = 2;
    return m_desk.messageBox(spec) == shell::MessageAnswer::Yes;
  }

  int messageBox(const std::string& text, const std::string& caption, int flags) override {
    InputReleased released(m_desk);
    shell::MessageBoxSpec spec;
    spec.caption = caption;
    spec.text = text;
    static const shell::MessageButtons buttons[] = {
        shell::MessageButtons::Ok,          shell::MessageButtons::OkCancel, shell::MessageButtons::AbortRetryIgnore,
        shell::MessageButtons::YesNoCancel, shell::MessageButtons::YesNo,    shell::MessageButtons::RetryCancel};
    spec.buttons = (flags & 15) < 6 ? buttons[flags & 15] : shell::MessageButtons::Ok;
    switch (flags & 0xF0) {
      case 16: spec.icon = shell::MessageIcon::Stop; break;
      case 32: spec.icon = shell::MessageIcon::Question; break;
      case 48: spec.icon = shell::MessageIcon::Exclamation; break;
      case 64: spec.icon = shell::MessageIcon::Information; break;
      default: break;
    }
    spec.defaultButton = ((flags >> 8) & 15) + 1;
    return static_cast<int>(m_desk.messageBox(spec));
  }

  std::string wait(const std::string& text, bool window, bool noWait, double timeoutSeconds) override {
    if (window) {
      m_desk.showWaitWindow(text);
      m_waitWindow = true;
    } else {
      m_desk.showOutputPane(true);
      m_desk.writeOutput(text + "\r\n");
    }
    if (noWait) return {};
    // Any key ends the wait; the stop chord too (the run then stops at its poll).
    InputReleased released(m_desk);
    (void)m_desk.pollKeyboard();
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
    shell::PolledKey key = shell::PolledKey::None;
    while (key == shell::PolledKey::None && (timeoutSeconds <= 0 || Clock::now() < until)) {
      m_desk.processEvents();
      key = m_desk.pollKeyboard();
      if (key == shell::PolledKey::None) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (window) {
      m_desk.closeWaitWindow();
      m_waitWindow = false;
    }
    // The key's character ("" for Enter, a click or a key that types none).
    if (key == shell::PolledKey::Escape) return "\x1b";
    return key == shell::PolledKey::Other ? m_desk.polledKeyText() : std::string();
  }

  std::string inputBox(const std::string& prompt, const std::string& caption, const std::string& def) override {
    InputReleased released(m_desk);
    return m_desk.askText(prompt, caption, def).value_or(std::string());
  }

  std::string getFile(const std::string& extensions, const std::string& caption) override {
    InputReleased released(m_desk);
    shell::OpenFileSpec spec;
    spec.extensions = extensions;
    spec.filter = extensions.empty() ? std::string("All files") : "(*." + extensions + ")";
    spec.buttonText = "OK";
    spec.title = caption.empty() ? std::string("Open") : caption;
    return m_desk.pickOpenFile(spec).value_or(std::string());
  }

  std::string putFile(const std::string& caption, const std::string& fileName, const std::string& extensions) override {
    InputReleased released(m_desk);
    shell::SaveFileSpec spec;
    spec.prompt = caption.empty() ? std::string("Name") : caption;
    spec.defaultName = fileName;
    spec.extension = extensions.substr(0, extensions.find(';'));
    return m_desk.pickSaveFile(spec).value_or(std::string());
  }

  std::string getDir(const std::string& directory, const std::string& caption) override {
    InputReleased released(m_desk);
    shell::DirectorySpec spec;
    spec.startDir = directory;
    spec.prompt = caption.empty() ? std::string("Select Directory") : caption;
    return m_desk.pickDirectory(spec).value_or(std::string());
  }

  // BROWSE, EDIT, APPEND, MODIFY STRUCTURE...: the workbench's windows, with
  // keys and clicks let through until they close.
  tabula::Status interactive(const std::string& statement, const std::string& clauses) override {
    const shell::LanguageTables& tables = shell::languageTables();
    if (!tables) return LangHost::interactive(statement, clauses);
    InputReleased released(m_desk);
    return tables(statement, clauses);
  }

  // SELECT without INTO: the browse over the cursor, the run waiting for it
  // as for BROWSE. Without the workbench's windows (or when the browse
  // cannot open) the rows are listed instead.
  bool browse(const std::string& alias) override {
    const shell::LanguageTables& tables = shell::languageTables();
    if (!tables) return false;
    InputReleased released(m_desk);
    return tables("SELECT", alias).isOk();
  }

  // The run has stopped: the program ends as through Exit (windows with
  // unsaved work ask first).
  void quit() override { shell::endquillmoss(); }
  void clear() override { m_desk.clearOutput(); }

  tabula::Status modify(const std::string& kind, const std::string& path) override {
    InputReleased released(m_desk);
    if (kind == "REPORT") {
      if (path.empty())
        modify_report();
      else
        designReportFile(path);
    } else if (path.empty()) {
      modify_command("prg");
    } else {
      editProgramFile(path, shell::lowerAscii(std::filesystem::path(path).extension().string()) == ".sql"
                                ? EditorLanguage::Script
                                : EditorLanguage::Program);
    }
    return tabula::Status::ok();
  }

 private:
  shell::Desktop& m_desk;
  bool m_waitWindow = false;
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
  DesktopHost host(desk);
  runner.setHost(&host);
  // REPORT FORM: the report runs with keys and clicks let through (its
  // preview and print dialog take them); an item's error is told once.
  runner.setReportHook([&](const tabula::lang::ReportFormRequest& request) {
    InputReleased released(desk);
    return runReportForm(request, [&](const std::string& message) {
      if (onError) onError(0, 0, message);
    });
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
