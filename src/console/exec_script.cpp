/*
 * Runs, saves and loads a sequence of statements typed into a window. The text goes from
 * edttbxscript through the global gusertbxscript into a temporary file, which is compiled, loaded
 * and then run in the session. execuserscript() takes its input from that global alone, so
 * cmdexecscript() has to fill it first. glasttbxscript keeps the last sequence run, which lets
 * Last Script bring it back in this window or a later one. exec_script() surrounds the window's
 * life with the disabling and enabling of the menus.
 */
#include "console/exec_script.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "console/console_windows.h"
#include "console/session.h"
#include "shell/desktop.h"
#include "shell/file_pickers.h"
#include "shell/error_file_viewer.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/lang/program_files.h"
#include "tabula/lang/source.h"
#include "tabula/os/os.h"

namespace console {

namespace {

namespace fs = std::filesystem;

TempNameSource& nameSource() {
  static TempNameSource source;
  return source;
}

// The remembered save name: lower-cased where the file system ignores case,
// so that it still names the chosen file elsewhere.
std::string rememberedName(const std::string& path) {
#ifdef _WIN32
  return shell::lowerAscii(path);
#else
  return path;
#endif
}

void stop(const std::string& text) { shell::messageBox(kExecScriptCaption, text, shell::MessageIcon::Stop); }

// Every file root.* (the sequence, its compiled file, its error listing),
// removed when the run ends, however it ends.
class TempRoot {
 public:
  explicit TempRoot(std::string root) : m_root(std::move(root)) {}
  ~TempRoot() { removeAll(); }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const std::string& root() const { return m_root; }
  void removeAll() {
    // An empty root is what writeSequence() returns on failure; nothing was created then, and the
    // prefix would shrink to a lone ".".
    if (m_root.empty()) return;
    const fs::path root(m_root);
    // The dot ends the name, so root "AB12" takes in "AB12.TMP" but not "AB123.TMP".
    const std::string prefix = root.filename().string() + ".";
    std::error_code ec;
    // With `ec` passed, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(root.parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, prefix.size(), prefix) == 0) fs::remove(entry.path(), ec);
    }
  }

 private:
  std::string m_root;
};

// True when a file root.* exists, whatever its extension. Testing root.TMP alone would not do:
// TempRoot later removes everything with the prefix, including a foreign root.ERR.
bool rootInUse(const std::string& root) {
  const fs::path r(root);
  const std::string prefix = r.filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(r.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// Creates root + ".TMP" exclusively with `text` under a fresh root; "" and
// the reason when no file could be written.
std::string writeSequence(const std::string& text, std::string& reason) {
  const std::string dir = tabula::os::withTrailingSeparator(shell::globals().gtempdir);
  constexpr int kAttempts = 100;
  // A name clash costs one attempt and draws a new name. Other open errors return at once, as
  // another name in the same directory would hardly help.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string root = dir + uniqueTempName();
    if (rootInUse(root)) continue;
    const std::string file = root + ".TMP";
    // Mode "x" makes fopen fail when the file exists, so a file that appeared after rootInUse()
    // looked is not overwritten. Mode "b" keeps the line ends as they are in the text.
    std::FILE* f = std::fopen(file.c_str(), "wbx");
    if (!f) {
      if (errno == EEXIST) continue;
      reason = file + ": " + std::strerror(errno);
      return {};
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose may change errno, so the error of the write is saved before it.
    const int err = errno;
    // fclose stands first in the test so that the file is closed after a short write too. Its own
    // result counts as well, because buffered bytes may reach the disk only then.
    if (std::fclose(f) != 0 || !written) {
      reason = file + ": " + std::strerror(written ? errno : err);
      std::error_code ec;
      fs::remove(file, ec);
      return {};
    }
    return root;
  }
  reason = dir + ": no free name for the temporary files";
  return {};
}

}  // namespace

void setTempNameSource(TempNameSource source) { nameSource() = std::move(source); }

std::string uniqueTempName() {
  if (nameSource()) return nameSource()();
  static std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name(9, '0');
  // Nine places of 36 characters give about 1.0e14 names, so a clash is rare; writeSequence()
  // still checks for one.
  for (char& c : name) c = kDigits[random() % 36];
  return name;
}

void erroronscriptexec(const std::string& program, int line, int errorNumber, const std::string& message,
                       const std::string& sourceLine) {
  (void)program;
  (void)line;
  (void)errorNumber;
  (void)sourceLine;
  // Only the trimmed message reaches the user; the other arguments are accepted and dropped.
  stop("Error processing program  script.\r\r" + shell::alltrim(message));
}

// Writes, compiles, loads, cleans up and runs, in that order. A step that fails shows its own box
// or listing and returns, so nothing runs unless all the steps before it succeeded.
void execuserscript() {
  QM_TRACE();
  auto& g = shell::globals();
  std::string reason;
  // Takes charge of the files before the first return, so its destructor removes them on each way
  // out.
  TempRoot root(writeSequence(g.gusertbxscript, reason));
  if (root.root().empty()) {
    stop("The TBX Statements Sequence could not be written to a temporary file.\r\r" + reason);
    return;
  }
  tabula::lang::CompileFileOptions options;
  options.compiledFile = root.root() + ".tbc";
  options.errorFile = root.root() + ".ERR";
  // The lambda limits the guard to the compile call; SAFETY must have its former value again
  // before the program runs.
  auto compiled = [&] {
    // The program's own files only: the user's code runs under the user's SAFETY.
    tabula::SwitchGuard safety(tabula::Environment::current().safety, false);
    return tabula::lang::compileFile(root.root() + ".TMP", options);
  }();
  if (!compiled) {
    stop(compiled.status().message());
    return;
  }
  // Errors in the user's text are not a failed call: compileFile() returned a result that counts
  // them. The listing is deleted when `root` goes out of scope, after the viewer call.
  if (compiled->errors > 0) {
    tabula::SwitchGuard safety(tabula::Environment::current().safety, false);
    shell::showerrorfile("Script Errors", compiled->errorFile);
    return;
  }
  auto program = tabula::lang::loadProgram(compiled->compiledFile);
  if (!program) {
    stop(program.status().message());
    return;
  }
  // The program is loaded by now, so the files go before the user's statements start, however long
  // those take. The destructor repeats the removal and finds nothing.
  root.removeAll();
  (void)runInSession(**program, [](int line, int number, const std::string& message) {
    erroronscriptexec("execuserscript", line, number, message, {});
  });
}

// ---- the window ------------------------------------------------------------------

ExecScript::ExecScript(bool menuVariant) : FormModel("frmExec_Script", menuVariant) {
  ccaption = kExecScriptCaption;
  // A sequence run earlier is still in the global, so the button can be enabled from the start.
  cmdlastscriptEnabled = !shell::globals().glasttbxscript.empty();
}

shell::MenuBarItems ExecScript::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  // Use the returned reference before adding the next bar, as a later push_back may move the
  // items.
  auto bar = [&](const char* name, const char* prompt, std::function<void()> fn) -> shell::MenuItem& {
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(fn);
    actions.popup.push_back(std::move(m));
    return actions.popup.back();
  };
  bar("execute", "Execute     ", [this] { cmdexecscript(); });
  actions.popup.push_back(shell::MenuItem::separatorBar());
  bar("loadscript", "Load Script ", [this] { cmdloadscript(); });
  bar("savescript", "Save Script ", [this] { cmdsavescript(); });
  // The condition is a function, not a copied value, so the bar follows the flag when the first
  // run sets it.
  bar("lastscript", "Last Script ", [this] { cmdlastscript(); }).enabledWhen = [this] {
    return cmdlastscriptEnabled;
  };
  bar("clear", "Clear       ", [this] { cmdclear(); });
  actions.popup.push_back(shell::MenuItem::separatorBar());
  bar("exit", "Exit        ", [this] { cmdcancel(); });
  shell::MenuItem execute;
  execute.name = "execute";
  execute.prompt = "Execute";
  execute.action = [this] { cmdexecscript(); };
  return {std::move(actions), std::move(execute)};
}

void ExecScript::setText(const std::string& text) {
  edttbxscript = text;
  // Text and version are both set before changed(), so whoever reacts to it sees them together.
  ++textVersion;
  changed();
}

void ExecScript::cmdexecscript() {
  QM_TRACE();
  auto& g = shell::globals();
  // Blanks alone trim to an empty text, so the single blank the field starts with ends at the stop
  // box.
  g.gusertbxscript = shell::alltrim(edttbxscript);
  if (g.gusertbxscript.empty()) {
    stop("There are no TBX Statements Sequence to be executed.");
    changed();
    return;
  }
  // Stored before the run, so that a sequence that does not compile can be recalled too.
  g.glasttbxscript = g.gusertbxscript;
  shell::Desktop::current().raiseMainWindow();
  execuserscript();
  activate();
  cmdlastscriptEnabled = true;
  changed();
}

void ExecScript::cmdloadscript() {
  QM_TRACE();
  auto& g = shell::globals();
  shell::OpenFileSpec spec;
  spec.filter = "Script (*.prg)";
  spec.extensions = "prg";
  spec.buttonText = "OK";
  spec.title = "Load Script";
  const auto chosen = shell::pickOpenFileInLastUsedDir(spec);
  if (!chosen) return;
  const auto bytes = tabula::os::readWholeFile(*chosen);
  // Up to here nothing has been altered: a cancelled or failed load leaves the global, the
  // window's text and the remembered directory as they were.
  if (!bytes) {
    stop("The file " + *chosen + " cannot be read.");
    return;
  }
  g.gusertbxscript = tabula::lang::decodeSource(*bytes);
  shell::rememberDirectoryOf(*chosen);
  setText(g.gusertbxscript);
}

void ExecScript::cmdsavescript() {
  QM_TRACE();
  auto& g = shell::globals();
  g.gusertbxscript = shell::alltrim(edttbxscript);
  if (g.gusertbxscript.empty()) {
    stop("There are no TBX Statements Sequence to be saved.");
    changed();
    return;
  }
  shell::SaveFileSpec spec;
  spec.prompt = "Name";
  spec.defaultName = cfilename;
  spec.extension = "prg";
  const auto chosen = shell::pickSaveFileInLastUsedDir(spec);
  if (!chosen) return;
  // Unlike in loading, directory and name are kept before the file is touched, so after a failed
  // write the next attempt offers the same name.
  shell::rememberDirectoryOf(*chosen);
  cfilename = rememberedName(*chosen);
  // Written whole or not at all: a failed save leaves the old file as it was.
  if (!tabula::os::writeFileAtomically(*chosen, g.gusertbxscript))
    stop("The TBX Statements Sequence could not be written to " + *chosen + ".");
  changed();
}

void ExecScript::cmdlastscript() { setText(shell::globals().glasttbxscript); }

void ExecScript::cmdclear() {
  // glasttbxscript is left alone, so Last Script still works after Clear.
  shell::globals().gusertbxscript.clear();
  setText("");
}

void ExecScript::cmdcancel() {
  QM_TRACE();
  FormModel::cmdcancel();
}

void exec_script() {
  QM_TRACE();
  shell::Desktop& desk = shell::Desktop::current();
  // Built before the form and so destroyed after it: the output pane is hidden and the menus
  // return only when the form is gone, also when showForm() throws.
  struct Restore {
    shell::Desktop& desk;
    ~Restore() {
      desk.showOutputPane(false);
      shell::enablemenus();
    }
  } restore{desk};
  shell::disablemenus();
  ExecScript form(shell::globals().gformshavemenus);
  desk.showForm(form);
  shell::endMenuWait();
}

}  // namespace console
