#include "console/command_window.h"

#include <filesystem>

#include "console/console_windows.h"
#include "console/session.h"
#include "shell/desktop.h"
#include "shell/file_pickers.h"
#include "shell/general_settings.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"
#include "shell/shared_routines.h"
#include "shell/trace.h"
#include "tabula/core/environment.h"
#include "tabula/os/os.h"

namespace console {

namespace {

namespace fs = std::filesystem;

bool lineBreak(char c) { return c == '\r' || c == '\n'; }

std::string aliasOf(int number) { return "Table" + std::to_string(number); }

}  // namespace

// Returns the trimmed line around the caret, or an empty string on a blank line. In "USE
// a\r\nLIST" a caret at 8 moves start back to 7 and end on to 11, giving "LIST"; a caret past the
// end counts as the end.
std::string lineUnderCaret(const std::string& text, std::size_t caret) {
  if (caret > text.size()) caret = text.size();
  std::size_t start = caret;
  while (start > 0 && !lineBreak(text[start - 1])) --start;
  std::size_t end = caret;
  while (end < text.size() && !lineBreak(text[end])) ++end;
  return shell::alltrim(std::string_view(text).substr(start, end - start));
}

std::string openTableStatement(const std::string& path, const std::string& alias, bool exclusive) {
  // A name in quotes takes &name as a macro and cannot hold its own quote;
  // such a path goes as an expression, its quotes as CHR(34).
  std::string name;
  if (path.find_first_of("\"&;") == std::string::npos) {
    name = "\"" + path + "\"";
  } else {
    name = "(";
    std::string part;
    bool first = true;
    auto flush = [&] {
      if (!first) name += " + ";
      name += "\"" + part + "\"";
      part.clear();
      first = false;
    };
    // The path a"b.dbf becomes ("a" + CHR(34) + "b.dbf"). A quote at the very start first writes
    // an empty string, so the expression always begins with a literal.
    for (char c : path) {
      if (c == '"') {
        flush();
        name += " + CHR(34)";
      } else {
        part += c;
      }
    }
    // After a closing quote nothing is left over, and no empty literal is added.
    if (!part.empty() || first) flush();
    name += ")";
  }
  return "USE " + name + " IN 0 ALIAS " + alias + (exclusive ? " EXCLUSIVE" : " SHARED");
}

void erroroncommand(const std::string& program, int line, int errorNumber, const std::string& message,
                    const std::string& sourceLine) {
  (void)program;
  (void)line;
  (void)errorNumber;
  (void)sourceLine;
  shell::messageBox(kCommandCaption, shell::alltrim(message), shell::MessageIcon::Stop);
}

// ---- the window -------------------------------------------------------------------

CommandWindow::CommandWindow(bool menuVariant, tabula::table::WorkAreaSet& areas)
    : FormModel("frmCommandWindow", menuVariant), m_areas(areas) {
  ccaption = kCommandCaption;
}

shell::MenuBarItems CommandWindow::dialogPads() {
  shell::MenuItem actions;
  actions.name = "actions";
  actions.prompt = "Actions";
  auto bar = [&](const char* name, const char* prompt, std::function<void()> fn) {
    shell::MenuItem m;
    m.name = name;
    m.prompt = prompt;
    m.action = std::move(fn);
    actions.popup.push_back(std::move(m));
  };
  bar("settings", " Settings  ", [this] { cmdsettings(); });
  bar("opentable", " Open Table ", [this] { cmdopendbf(); });
  actions.popup.push_back(shell::MenuItem::separatorBar());
  bar("exit", " \\<Exit ", [this] { cmdcancel(); });
  // Edit commands have no effect until sendEditCommand has been set.
  return {std::move(actions), editPad([this](shell::EditCommand c) {
            if (sendEditCommand) sendEditCommand(c);
          })};
}

void CommandWindow::init() {
  place = rememberedPlace(shell::globals()._tabcommandpos, menuVariant());
  showHistory();
}

void CommandWindow::showHistory() {
  edtcommand = shell::globals().gcommandhistory;
  // Entries end in a line break, so the caret stands on a fresh line, ready for the next command.
  caret = edtcommand.size();
  ++textVersion;
  changed();
}

// Returns false without running anything when the line is blank. The command is copied out first,
// because showHistory replaces the text. It enters the history even if it failed, so the user can
// correct it and run it again.
bool CommandWindow::runCurrentLine() {
  const std::string command = lineUnderCaret(edtcommand, caret);
  if (command.empty()) return false;
  // The main window comes forward for the run, and activate then brings this window back.
  shell::Desktop::current().raiseMainWindow();
  (void)runTextInSession(command, [&](int line, int number, const std::string& message) {
    erroroncommand("command_window", line, number, message, command);
  });
  activate();
  shell::globals().gcommandhistory += command + "\r\n";
  showHistory();
  return true;
}

void CommandWindow::cmdsettings() {
  QM_TRACE();
  (void)shell::generalsettings("V");
}

std::optional<OpenedTable> opentablepicker(tabula::table::WorkAreaSet& areas, const std::string& caption) {
  QM_TRACE();
  auto& g = shell::globals();
  shell::OpenFileSpec spec;
  spec.filter = "Table (*.dbf)";
  spec.extensions = "dbf";
  spec.buttonText = "OK";
  spec.title = "Open Table";
  const auto chosen = shell::pickOpenFileInLastUsedDir(spec);
  if (!chosen) return std::nullopt;
  shell::rememberDirectoryOf(*chosen);
  std::error_code ec;
  fs::path path(shell::properPath(shell::alltrim(*chosen)));
  path.replace_extension(".dbf");
  OpenedTable opened;
  opened.file = path.string();
  if (!fs::is_regular_file(path, ec)) {
    shell::messageBox(caption, "Table not found.", shell::MessageIcon::Stop);
    return std::nullopt;
  }
  opened.exclusive = tabula::Environment::current().exclusive;
  // The next TableN that no open area holds already.
  const int before = g.gtablealiasno;
  int number = before;
  do ++number;
  while (areas.areaOf(aliasOf(number)) > 0);
  g.gtablealiasno = number;
  opened.alias = aliasOf(number);
  tabula::table::OpenOptions options;
  options.exclusive = opened.exclusive;
  auto area = areas.use(opened.file, opened.alias, options);
  if (!area) {
    shell::messageBox(caption, area.status().message(), shell::MessageIcon::Stop);
    g.gtablealiasno = before;
    return std::nullopt;
  }
  (void)areas.selectArea(*area);
  return opened;
}

void CommandWindow::cmdopendbf() {
  QM_TRACE();
  const auto opened = opentablepicker(m_areas, kCommandCaption);
  if (!opened) return;
  shell::globals().gcommandhistory += openTableStatement(opened->file, opened->alias, opened->exclusive) + "\r\n";
  showHistory();
}

void CommandWindow::cmdcancel() { FormModel::cmdcancel(); }

// ---- the procedure -------------------------------------------------------------------

void command_window() {
  QM_TRACE();
  auto& g = shell::globals();
  shell::Desktop& desk = shell::Desktop::current();
  // Put back on every way out, an exception included.
  struct Restore {
    // The destructor runs as the procedure ends, after endMenuWait. The form is declared later
    // than this object and is therefore destroyed before the menus come back.
    shell::Desktop& desk;
    ~Restore() {
      desk.showOutputPane(false);
      shell::enablemenus();
    }
  } restore{desk};
  shell::disablemenus();
  desk.showOutputPane(true);
  CommandWindow form(g.gformshavemenus, tabula::table::defaultWorkAreas());
  desk.showForm(form);
  // The position is read once showForm has returned; an exception skips this and keeps the earlier
  // position.
  g._tabcommandpos = toWindowPos(form.place);
  shell::endMenuWait();
}

}  // namespace console
