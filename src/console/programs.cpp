#include "console/programs.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "console/command_window.h"
#include "console/print_report.h"
#include "console/printers.h"
#include "console/qt/programs_forms.h"
#include "console/report_designer.h"
#include "console/report_output.h"
#include "console/session.h"
#include "shell/desktop.h"
#include "shell/file_pickers.h"
#include "shell/error_file_viewer.h"
#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/lang/program_files.h"
#include "tabula/os/os.h"
#include "tabula/table/work_areas.h"

namespace console {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDoCaption = "Do Program";
constexpr const char* kCompileCaption = "Compile Program";
constexpr const char* kReportCaption = "Run Report";
constexpr const char* kCompileErrorsCaption = "Compilation Errors";

// Returned by reference so that setReportRunner can assign to it. While it is empty, report_form
// falls back to runReport.
ReportRunner& reportRunner() {
  static ReportRunner runner;
  return runner;
}

// Holds the receiver of the report designer's Edit commands. It may be empty, so the caller tests
// it before calling.
std::function<void(EditorCommand)>& focusedEditHandler() {
  static std::function<void(EditorCommand)> handler;
  return handler;
}

// The extension without its dot, lowered: extensions are matched ignoring case.
std::string extensionOf(const std::string& path) {
  // Only the last extension counts: "Main.PRG" gives "prg" and "a.b.sql" gives "sql". A name
  // without a dot gives an empty string.
  std::string ext = fs::path(path).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return shell::lowerAscii(ext);
}

bool hasExtension(const std::string& path) { return !extensionOf(path).empty(); }

// The error_code overload keeps a failed removal from throwing, and a file that is not there is no
// error, so callers need not check first.
void removeQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// True for regular files only: a directory of that name, or a path that cannot be queried, counts
// as absent.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The picker of every entry, opened in glastuseddir; nullopt when cancelled.
std::optional<std::string> pickProgramFile(const std::string& filter, const std::string& extensions,
                                           const std::string& title, bool allowNew) {
  shell::OpenFileSpec spec;
  spec.filter = filter;
  spec.extensions = extensions;
  spec.buttonText = "OK";
  spec.title = title;
  spec.allowNew = allowNew;
  return shell::pickOpenFileInLastUsedDir(spec);
}

// The chosen file's full path (proper-cased where the file system ignores case).
std::string fullPath(const std::string& path) {
  // A relative path is resolved against the current directory, so this must run before
  // useDirectoryOf changes it. Normalizing folds "/a/b/../x.prg" into "/a/x.prg"; if resolving
  // fails, the path is used as it was given.
  std::error_code ec;
  const fs::path p = fs::absolute(fs::path(path), ec);
  return shell::properPath(ec ? path : p.lexically_normal().string());
}

// glastuseddir becomes the file's directory, and the working directory.
void useDirectoryOf(const std::string& path) {
  // This has to come first, since the directory change below reads the glastuseddir that it sets.
  shell::rememberDirectoryOf(path);
  (void)tabula::os::changeDirectory(shell::globals().glastuseddir);
}

// The main menu bar replaced by an editing window's bar, and put back once.
class EditingMenuBar {
 public:
  // Both settings are captured in the initializers, before the body turns the status bar on;
  // reading statusBar any later would save true instead of the user's choice.
  explicit EditingMenuBar(const shell::MenuBarItems& pads)
      : m_safety(tabula::Environment::current().safety, false),
        m_statusBar(tabula::Environment::current().statusBar) {
    shell::Desktop& desk = shell::Desktop::current();
    desk.replaceMainMenuBar(pads);
    tabula::Environment::current().statusBar = true;
    desk.setStatusBarVisible(true);
  }
  // Puts back the menu bar and the status bar first; the overwrite setting follows when m_safety
  // is destroyed after this body.
  ~EditingMenuBar() {
    shell::Desktop& desk = shell::Desktop::current();
    desk.restoreMainMenuBar();
    tabula::Environment::current().statusBar = m_statusBar;
    desk.setStatusBarVisible(m_statusBar);
  }
  EditingMenuBar(const EditingMenuBar&) = delete;
  EditingMenuBar& operator=(const EditingMenuBar&) = delete;

 private:
  // Keeps the overwrite confirmation off for the whole life of the bar, not just during
  // construction.
  tabula::SwitchGuard<bool> m_safety;
  // The user's status bar setting from before the window opened.
  bool m_statusBar;
};

shell::MenuItem bar(const std::string& name, const std::string& prompt, std::function<void()> action) {
  shell::MenuItem m;
  m.name = name;
  m.prompt = prompt;
  m.action = std::move(action);
  return m;
}

shell::MenuItem pad(const std::string& name, const std::string& prompt, std::vector<shell::MenuItem> popup) {
  shell::MenuItem m;
  m.name = name;
  m.prompt = prompt;
  m.popup = std::move(popup);
  return m;
}

// The bars of the "Edit" menu, each running `run` with its command.
std::vector<shell::MenuItem> editBars(const std::function<void(EditorCommand)>& run, bool withSearch) {
  // Both lambdas capture by value, because the menu items outlive this call and the reference
  // `run` may be bound to a temporary.
  auto cmd = [run](EditorCommand c) { return [run, c] { run(c); }; };
  std::vector<shell::MenuItem> bars = {
      bar("undo", "\\<Undo", cmd(EditorCommand::Undo)),
      bar("redo", "\\<Redo", cmd(EditorCommand::Redo)),
      shell::MenuItem::separatorBar(),
      bar("cut", "Cu\\<t", cmd(EditorCommand::Cut)),
      bar("copy", "\\<Copy", cmd(EditorCommand::Copy)),
      bar("paste", "\\<Paste", cmd(EditorCommand::Paste)),
      shell::MenuItem::separatorBar(),
      bar("selectall", "Select \\<All", cmd(EditorCommand::SelectAll)),
  };
  // The search bars are left out for the report designer, which passes false.
  if (withSearch) {
    bars.push_back(shell::MenuItem::separatorBar());
    bars.push_back(bar("find", "\\<Find...", cmd(EditorCommand::Find)));
    bars.push_back(bar("replace", "R\\<eplace...", cmd(EditorCommand::Replace)));
    bars.push_back(bar("gotoline", "\\<Go To Line...", cmd(EditorCommand::GoToLine)));
  }
  return bars;
}

// The main menu disabled while a procedure runs, enabled again however it ends.
class MenusDisabled {
 public:
  // Declared at the top of a command, so that each early return, such as a cancelled picker,
  // enables the menus again.
  MenusDisabled() { shell::disablemenus(); }
  ~MenusDisabled() { shell::enablemenus(); }
  MenusDisabled(const MenusDisabled&) = delete;
  MenusDisabled& operator=(const MenusDisabled&) = delete;
};

// The editor is looked up at the moment of the call, so a menu item never holds a pointer to a
// closed editor. With no editor open nothing happens.
void withEditor(const std::function<void(ProgramEditor&)>& fn) {
  if (ProgramEditor* e = openProgramEditor()) fn(*e);
}

}  // namespace

shell::MenuBarItems programEditorMenu() {
  shell::MenuBarItems pads;
  shell::MenuItem exitPad = bar("exit", "Exit", [] { exitmodify(); });
  pads.push_back(exitPad);
  pads.push_back(pad("file", "\\<File",
                     {
                         bar("save", "\\<Save", [] { withEditor([](ProgramEditor& e) { e.save(); }); }),
                         bar("saveas", "Save \\<As...", [] { withEditor([](ProgramEditor& e) { e.saveAs(); }); }),
                         shell::MenuItem::separatorBar(),
                         bar("close", "\\<Close", [] { exitmodify(); }),
                     }));
  pads.push_back(pad("edit", "\\<Edit",
                     editBars([](EditorCommand c) { withEditor([c](ProgramEditor& e) { e.command(c); }); }, true)));
  return pads;
}

shell::MenuBarItems reportDesignerMenu() {
  shell::MenuBarItems pads;
  std::vector<shell::MenuItem> fileBars;
  // An entry with an empty caption stands for a separator, here and in the Report menu below.
  for (const ReportMenuBar& b : reportFileMenuBars())
    fileBars.push_back(b.caption.empty() ? shell::MenuItem::separatorBar() : bar("", b.caption, b.action));
  pads.push_back(pad("file", "\\<File", std::move(fileBars)));
  // The handler is fetched when the bar is chosen, so one set after the menu was built still takes
  // effect. Without a handler the command is dropped.
  pads.push_back(pad("edit", "\\<Edit", editBars([](EditorCommand c) {
                       if (focusedEditHandler()) focusedEditHandler()(c);
                     }, false)));
  std::vector<shell::MenuItem> reportBars;
  for (const ReportMenuBar& b : reportMenuBars()) {
    if (b.caption.empty()) {
      reportBars.push_back(shell::MenuItem::separatorBar());
    } else {
      reportBars.push_back(bar("", b.caption, b.action));
    }
  }
  // The pad is added only if it has bars, so an empty popup is never shown.
  if (!reportBars.empty()) pads.push_back(pad("report", "\\<Report", std::move(reportBars)));
  return pads;
}

void setReportRunner(ReportRunner runner) { reportRunner() = std::move(runner); }

void setFocusedEditHandler(std::function<void(EditorCommand)> handler) {
  focusedEditHandler() = std::move(handler);
}

// Has the signature that runInSession expects of its error hook; only the message reaches the
// user.
void erroronprogramrun(int line, int number, const std::string& message) {
  (void)line;
  (void)number;
  shell::messageBox(kDoCaption, shell::alltrim(message), shell::MessageIcon::Stop);
}

void erroronreportrun(const std::string& message) {
  shell::messageBox(kReportCaption, shell::alltrim(message), shell::MessageIcon::Stop);
}

// The type is compared trimmed and in lower case, so " SQL " opens a script, and anything else, an
// empty type included, opens a program.
void modify_command(const std::string& editorType) {
  QM_TRACE();
  const bool script = shell::lowerAscii(shell::alltrim(editorType)) == "sql";
  const std::string noun = script ? "Script" : "Program";
  const std::string ext = script ? "sql" : "prg";
  const std::string ccaption = "Edit " + noun;
  MenusDisabled menus;
  const auto chosen = pickProgramFile(noun + " (*." + ext + ")", ext, "Create / Modify " + noun, true);
  if (!chosen) return;
  std::string path = *chosen;
  // Only a name without an extension is completed: "sales" becomes "sales.prg" or "sales.sql",
  // while "notes.txt" is kept and edited in the chosen language.
  if (!hasExtension(path)) path += "." + ext;
  path = fullPath(path);
  useDirectoryOf(path);
  editProgramFile(path, script ? EditorLanguage::Script : EditorLanguage::Program);
  shell::endMenuWait();
}

void editProgramFile(const std::string& path, EditorLanguage language) {
  // The overwrite confirmation is off while the editor is open (put back by the bar's end).
  EditingMenuBar menuBar(programEditorMenu());
  // A new name is written at the editor's first save: leaving without
  // saving leaves no empty file behind.
  ProgramEditor editor(path, language);
  // The editor is a local declared after the menu bar, so it is destroyed first and the main menu
  // returns only once it is gone. showForm must therefore not return while the window is still in
  // use.
  editor.ccaption = language == EditorLanguage::Script ? "Edit Script" : "Edit Program";
  shell::Desktop::current().showForm(editor);
}

void exitmodify() {
  QM_TRACE();
  // The editor is closed directly, under its rules for unsaved changes;
  // modify_command puts the menu bar and the settings back once it has closed.
  if (ProgramEditor* editor = openProgramEditor()) editor->requestClose();
}

void run_program() {
  QM_TRACE();
  MenusDisabled menus;
  const auto chosen = pickProgramFile("Program ( prg, tbc, app )", "prg,tbc,app", kDoCaption, false);
  if (!chosen) return;
  std::string path = *chosen;
  if (!hasExtension(path)) path += ".prg";
  // Taken after the default was added, so "sales" passes the check below as "prg", while
  // "sales.txt" is refused.
  const std::string ext = extensionOf(path);
  if (ext != "prg" && ext != "tbc" && ext != "app") {
    shell::messageBox(kDoCaption, "Program to be executed ('DOed') must be of type 'prg, tbc or app'.",
                      shell::MessageIcon::Stop);
    return;
  }
  path = fullPath(path);
  useDirectoryOf(path);

  std::string toLoad = path;
  if (ext == "prg") {
    // The lambda limits the guard to the compilation: the user's overwrite setting is back before
    // the program itself runs.
    tabula::Result<tabula::lang::CompileFileResult> compiled = [&] {
      // Only the program's own files are written without asking.
      tabula::SwitchGuard<bool> safety(tabula::Environment::current().safety, false);
      // The path without its extension: "/work/sales.prg" gives "/work/sales", so the file removed
      // next is "/work/sales.err". An error file left by an earlier compilation could otherwise be
      // taken for a failure of this one.
      const std::string root = (fs::path(path).parent_path() / fs::path(path).stem()).string();
      removeQuietly(root + ".err");
      return tabula::lang::compileFile(path);
    }();
    // Reports that compileFile itself failed; errors found in the source come back in a successful
    // result and are handled next.
    if (!compiled) {
      shell::messageBox(kDoCaption, compiled.status().message(), shell::MessageIcon::Stop);
      return;
    }
    // An existing error file counts as failure even when the error count is zero.
    if (compiled->errors > 0 || fileExists(compiled->errorFile)) {
      // The error file must be shown before it is removed. The compiled file goes too, so a failed
      // compilation leaves no output that could be run later.
      shell::showerrorfile(kCompileErrorsCaption, compiled->errorFile);
      removeQuietly(compiled->errorFile);
      removeQuietly(compiled->compiledFile);
      return;
    }
    // A "prg" is run from its compiled file, while "tbc" and "app" files are loaded as they were
    // picked.
    toLoad = compiled->compiledFile;
  }
  auto program = tabula::lang::loadProgram(toLoad);
  if (!program) {
    shell::messageBox(kDoCaption, program.status().message(), shell::MessageIcon::Stop);
    return;
  }
  // The program runs under the user's overwrite setting, with erroronprogramrun as its error hook.
  const tabula::Status s = runInSession(**program, erroronprogramrun);
  // A cancelled run ends without a message; other failures are shown.
  if (!s && s.code() != tabula::ErrorCode::Cancelled)
    shell::messageBox(kDoCaption, shell::alltrim(s.message()), shell::MessageIcon::Stop);
}

void compile_program() {
  QM_TRACE();
  MenusDisabled menus;
  const auto chosen = pickProgramFile("Program (*.prg)", "prg", kCompileCaption, false);
  if (!chosen) return;
  std::string path = *chosen;
  if (!hasExtension(path)) path += ".prg";
  if (extensionOf(path) != "prg") {
    shell::messageBox(kCompileCaption, "Program to be compiled must be of type 'prg'.", shell::MessageIcon::Stop);
    return;
  }
  path = fullPath(path);
  // Compiles in the same way as run_program, but the result is only reported and a good compiled
  // file is kept.
  tabula::Result<tabula::lang::CompileFileResult> compiled = [&] {
    tabula::SwitchGuard<bool> safety(tabula::Environment::current().safety, false);
    useDirectoryOf(path);
    const std::string root = (fs::path(path).parent_path() / fs::path(path).stem()).string();
    removeQuietly(root + ".err");
    return tabula::lang::compileFile(path);
  }();
  if (!compiled) {
    shell::messageBox(kCompileCaption, compiled.status().message(), shell::MessageIcon::Stop);
  } else if (compiled->errors == 0 && !fileExists(compiled->errorFile)) {
    shell::messageBox(kCompileCaption, path + " Succsessfullly Compiled.", shell::MessageIcon::Information);
  } else {
    shell::showerrorfile(kCompileErrorsCaption, compiled->errorFile);
    removeQuietly(compiled->errorFile);
    removeQuietly(compiled->compiledFile);
  }
}

void modify_report() {
  // Follows modify_command, with reports in place of programs: a new name is allowed, and the menu
  // wait ends only after the designer returns.
  QM_TRACE();
  MenusDisabled menus;
  const auto chosen = pickProgramFile("Report (*.tbr)", "tbr", "Create / Modify Report", true);
  if (!chosen) return;
  std::string path = *chosen;
  if (!hasExtension(path)) path += ".tbr";
  path = fullPath(path);
  useDirectoryOf(path);
  designReportFile(path);
  shell::endMenuWait();
}

void designReportFile(const std::string& path) {
  // The File and Report pads act on the open designer: built once it holds the file.
  std::optional<EditingMenuBar> menuBar;
  // The optional starts empty because the menu is built inside the callback. If the callback is
  // never called, the main menu bar stays untouched; otherwise it is put back when this function
  // returns.
  designReport(path, [&menuBar] { menuBar.emplace(reportDesignerMenu()); });
}

void report_form() {
  QM_TRACE();
  MenusDisabled menus;
  const auto chosen = pickProgramFile("Report (*.tbr)", "tbr", "Report Form", false);
  if (!chosen) return;
  std::string path = *chosen;
  if (extensionOf(path) != "tbr") path = fs::path(path).replace_extension(".tbr").string();
  path = fullPath(path);
  useDirectoryOf(path);
  // The report runs over the current work area: with no table there, the
  // person may open one first.
  if (!tabula::table::defaultWorkAreas().table(0)) {
    if (shell::messageBox(kReportCaption,
                          "There is no table open in the current work area.\r\rOpen a table for the report?",
                          shell::MessageIcon::Question, shell::MessageButtons::YesNo, 1) != shell::MessageAnswer::Yes)
      return;
    if (!opentablepicker(tabula::table::defaultWorkAreas(), kReportCaption)) return;
  }

  PrinterService& printers = printerService();
  PrintReport form;
  form.reportFile = path;
  form.setPrinters(printers.installedPrinters(), printers.defaultPrinter());
  shell::Desktop::current().showForm(form);
  shell::endMenuWait();
  if (form.result != "V" && form.result != "I") return;
  // The choice becomes the current printer only now that the user asked for output.
  if (!form.chosenPrinter.empty()) tabula::Environment::current().printer = form.chosenPrinter;

  tabula::lang::ReportFormRequest request;
  request.file = path;
  request.noConsole = true;
  request.keepPointer = true;
  ReportDestination destination;
  destination.printer = form.chosenPrinter;
  if (form.result == "V") {
    request.preview = true;
    destination.kind = ReportDestination::Kind::Preview;
  } else if (!form.pdfFile.empty()) {
    request.toPdf = form.pdfFile;
    destination.kind = ReportDestination::Kind::Pdf;
    destination.file = form.pdfFile;
  } else {
    request.toPrinter = true;
    destination.kind = ReportDestination::Kind::Printer;
  }
  // The report runs under the user's overwrite setting.
  const tabula::Status s = reportRunner() ? reportRunner()(request, destination, erroronreportrun)
                                          : runReport(request, destination, erroronreportrun);
  if (!s && s.code() != tabula::ErrorCode::Cancelled) erroronreportrun(s.message());
}

// Each handler takes the string argument the table passes, but only modify_command uses it, to
// choose between script and program.
void registerPrograms() {
  shell::DialogTable& table = shell::dialogTable();
  table.add("modify_command", [](const std::string& type) { modify_command(type); });
  table.add("exitmodify", [](const std::string&) { exitmodify(); });
  table.add("run_program", [](const std::string&) { run_program(); });
  table.add("compile_program", [](const std::string&) { compile_program(); });
  table.add("modify_report", [](const std::string&) { modify_report(); });
  table.add("report_form", [](const std::string&) { report_form(); });
  qt::registerProgramForms();
}

}  // namespace console
