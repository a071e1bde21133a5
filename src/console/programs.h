#pragma once
// The program editor and the procedures that edit, compile and run programs and run reports.
//
//   modify_command("prg" | "sql")  edits a program or a script in the program editor
//   exitmodify()                   the "Exit" pad shown while the editor is open
//   run_program()                  DO a .prg (compiled first), .tbc or .app file
//   compile_program()              compiles a .prg to its .tbc, or lists its errors
//   modify_report()                the report designer on a .tbr file
//   report_form()                  runs a report after the printer dialog frmPrintReport
//
// Every procedure disables the main menu while it runs and enables it again.
// The overwrite confirmation is switched off only around the program's own
// files (.tbc, .err); programs and reports run under the user's setting.

#include <functional>
#include <string>

#include "console/program_editor.h"
#include "console/report_output.h"
#include "shell/menu_item.h"

namespace console {
// Adds the dialog procedures and forms of this part to the dialog table and form kit.
void registerPrograms();

void modify_command(const std::string& editorType);
void exitmodify();
void run_program();
void compile_program();
void modify_report();
void report_form();

// The program editor, and the report designer, on a file already chosen
// (MODIFY COMMAND and MODIFY REPORT of the language): the main menu bar is
// theirs while they are open; each returns when its window has closed.
void editProgramFile(const std::string& path, EditorLanguage language);
void designReportFile(const std::string& path);

// The local error hooks while the user's program or report runs: a message
// box with the stop icon, the caption "Do Program" or "Run Report" and the
// trimmed message; the run then goes on.
void erroronprogramrun(int line, int number, const std::string& message);
void erroronreportrun(const std::string& message);

// The menu bar shown while the program editor is open: "Exit", "File", "Edit".
shell::MenuBarItems programEditorMenu();
// The menu bar shown while the report designer is open: "File", "Edit" and
// the designer's "Report" menu.
shell::MenuBarItems reportDesignerMenu();

// What report_form runs the report with: runReport, or a test's stand-in
// (nullptr: back to runReport).
using ReportRunner = std::function<tabula::Status(const tabula::lang::ReportFormRequest&, const ReportDestination&,
                                                  const ReportErrorHook&)>;
void setReportRunner(ReportRunner runner);

// Editing commands of the designer's "Edit" menu go to the control that has
// the focus; the window layer installs the handler (none: they do nothing).
void setFocusedEditHandler(std::function<void(EditorCommand)> handler);
}  // namespace console
