/*
 * Runs the console's run, compile, edit and report design procedures from picker to result,
 * against real files in the fixture's directory. A typical test writes the sources, queues a
 * picker answer and, where a window will open, a handler that acts on the form. Answers and
 * handlers must be in place before the procedure is called, because it asks for them and opens its
 * windows within that one call. Afterwards the test reads what desk recorded, next to the files
 * and memory variables left behind. The overwrite setting and the menu flag are shared state, so
 * many tests also check that both are on again at the end.
 */
#include "console/programs.h"

#include <gtest/gtest.h>

#include "console_fixture.h"
#include "shell/error_file_viewer.h"
#include "tabula/lang/program_files.h"

namespace {

using consoletest::ConsoleFixture;
using shell::MessageIcon;
namespace fs = std::filesystem;

// Adds nothing to the fixture, but gives these tests a suite name of their own; dir, desk, write,
// read and variable are all inherited.
class ProgramsTest : public ConsoleFixture {};

// ---- run_program

TEST_F(ProgramsTest, DoPicksAProgramAndRunsItUnderTheUsersOverwriteSetting) {
  // The setting in force during the run can be seen from inside the program alone, so the program
  // stores it in a PUBLIC variable that is still there to read afterwards.
  write("p.prg", "PUBLIC ran, saf\nran = 'prg'\nsaf = SET('SAFETY')\n");
  desk.answerPicker((dir / "p").string());  // without extension: prg
  console::run_program();

  ASSERT_EQ(desk.pickers.size(), 1u);
  const testsupport::PickerCall& pick = desk.pickers[0];
  EXPECT_EQ(pick.filter, "Program ( prg, tbc, app )");
  EXPECT_EQ(pick.extensions, "prg,tbc,app");
  EXPECT_EQ(pick.title, "Do Program");
  EXPECT_EQ(pick.buttonText, "OK");
  EXPECT_EQ(pick.startDir, dir.string() + "/");
  EXPECT_EQ(variable("ran"), "\"prg\"");
  EXPECT_EQ(variable("saf"), "\"ON\"") << "the program must see the user's overwrite setting";
  EXPECT_TRUE(tabula::Environment::current().safety);
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  EXPECT_TRUE(shell::globals().gmenusenabled);
  // The folder of the picked file is remembered with a trailing slash, the same form in which the
  // picker got its start folder above.
  EXPECT_EQ(shell::globals().glastuseddir, dir.string() + "/");
  EXPECT_EQ(fs::current_path(), dir);
}

TEST_F(ProgramsTest, DoOfACompiledFileOrApplicationSkipsCompilation) {
  write("mod.prg", "PUBLIC ran\nran = 'compiled'\n");
  ASSERT_TRUE(tabula::lang::compileFile((dir / "mod.prg").string()));
  // Both files are built from the same source while it is still good, so one expected value,
  // 'compiled', serves for both passes of the loop.
  ASSERT_TRUE(tabula::lang::buildApplication((dir / "Whole.APP").string(), {(dir / "mod.prg").string()}));
  // The mixed-case extension shows that the type is recognised whatever its case.
  fs::rename(dir / "mod.tbc", dir / "Mod.TBC");
  // The source is broken now: were it compiled, the run would stop at its errors.
  write("mod.prg", "frobnicate\n");
  // Where file names are case-sensitive, mod.prg, Mod.prg and Whole.prg are three files. Each
  // picked file thus has a broken source under its exact stem, and a run that went back to that
  // source would be noticed.
  write("Whole.prg", "frobnicate\n");
  write("Mod.prg", "frobnicate\n");

  for (const char* file : {"Mod.TBC", "Whole.APP"}) {
    SCOPED_TRACE(file);
    // Without this the second pass could succeed on the value of ran left by the first.
    tabula::expr::MemoryVariables::current().clear();
    desk.forms.clear();
    desk.answerPicker((dir / file).string());
    console::run_program();
    EXPECT_EQ(variable("ran"), "\"compiled\"");
    EXPECT_TRUE(desk.forms.empty()) << "no error listing is shown";
    EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
    EXPECT_FALSE(fs::exists(dir / "mod.err"));
    EXPECT_FALSE(fs::exists(dir / "Mod.err"));
    EXPECT_FALSE(fs::exists(dir / "Whole.err"));
  }
}

TEST_F(ProgramsTest, DoRefusesOtherFileTypes) {
  // The second name has the type that modify_report works with: a file type the console knows is
  // still refused here if it is not a program.
  for (const char* name : {"notes.txt", "report.tbr"}) {
    SCOPED_TRACE(name);
    desk.messages.clear();
    write(name, "? 1\n");
    desk.answerPicker((dir / name).string());
    console::run_program();
    ASSERT_EQ(desk.messages.size(), 1u);
    EXPECT_EQ(desk.messages[0].caption, "Do Program");
    EXPECT_EQ(desk.messages[0].text, "Program to be executed ('DOed') must be of type 'prg, tbc or app'.");
    EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(shell::globals().gmenusenabled);
  }
}

TEST_F(ProgramsTest, DoWithCompileErrorsShowsTheListingAndRunsNothing) {
  // The first two lines are valid and the third is not. As ran is still missing at the end, the
  // errors stop the whole program, not just the part from the bad line on.
  write("bad.prg", "PUBLIC ran\nran = 1\nfrobnicate\n");
  // A listing left from earlier must neither be shown in place of the new one nor survive the
  // call.
  write("bad.err", "an old listing");
  std::string shown;
  // The handler runs while the listing is open and copies its text out, for the checks made once
  // the call has returned.
  desk.onForm<shell::ErrorFile>([&](shell::ErrorFile& f) { shown = f.text; });
  desk.answerPicker((dir / "bad.prg").string());
  console::run_program();

  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].caption, "Compilation Errors");
  EXPECT_EQ(shown, "Error in line 3: Unrecognized command verb.\r\n  frobnicate\r\n");
  EXPECT_EQ(variable("ran"), "<none>");
  EXPECT_FALSE(fs::exists(dir / "bad.err"));
  EXPECT_FALSE(fs::exists(dir / "bad.tbc"));
  EXPECT_TRUE(tabula::Environment::current().safety);
  EXPECT_TRUE(shell::globals().gmenusenabled);
}

TEST_F(ProgramsTest, RunTimeErrorsShowTheHooksMessageAndTheProgramGoesOn) {
  write("p.prg", "PUBLIC after\ny = nosuch + 1\nafter = 7\n");
  desk.answerPicker((dir / "p.prg").string());
  console::run_program();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Do Program");
  EXPECT_EQ(desk.messages[0].text, "Variable 'NOSUCH' is not found.");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  EXPECT_EQ(variable("after"), "7");
}

TEST_F(ProgramsTest, CancellingAnyPickerRunsNothingAndEnablesTheMenu) {
  // The unary plus turns each captureless lambda into a plain function pointer. Every lambda has a
  // type of its own, so without it the braces would hold five different types and the loop would
  // not compile.
  for (auto procedure : {+[] { console::run_program(); }, +[] { console::compile_program(); },
                         +[] { console::modify_command("prg"); }, +[] { console::modify_report(); },
                         +[] { console::report_form(); }}) {
    desk.cancelPicker();
    procedure();
    EXPECT_TRUE(shell::globals().gmenusenabled);
  }
  // Nothing is cleared between passes, so this counts one picker for each of the five procedures.
  EXPECT_EQ(desk.pickers.size(), 5u);
  EXPECT_TRUE(desk.forms.empty());
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_TRUE(desk.menuBars.empty());
}

// ---- compile_program

TEST_F(ProgramsTest, CompileReportsSuccessAndKeepsTheCompiledFile) {
  // The picker answer below leaves out the extension, and the message must then name the completed
  // file, Good.prg, with its capital kept.
  write("Good.prg", "x = 1\n");
  desk.answerPicker((dir / "Good").string());
  console::compile_program();
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].filter, "Program (*.prg)");
  EXPECT_EQ(desk.pickers[0].extensions, "prg");
  EXPECT_EQ(desk.pickers[0].title, "Compile Program");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Compile Program");
  EXPECT_EQ(desk.messages[0].text, (dir / "Good.prg").string() + " Succsessfullly Compiled.");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Information);
  EXPECT_TRUE(fs::exists(dir / "Good.tbc"));
  EXPECT_FALSE(fs::exists(dir / "Good.err"));
  EXPECT_TRUE(tabula::Environment::current().safety);
}

TEST_F(ProgramsTest, CompileWithErrorsLeavesNeitherErrorNorCompiledFile) {
  // The IF is never closed, so the compile fails although the line is well formed in itself.
  write("bad.prg", "IF .T.\n");
  // Not writing a new compiled file is not enough: one left from an earlier compile no longer
  // matches the source and has to go as well.
  write("bad.tbc", "stale");
  desk.answerPicker((dir / "bad.prg").string());
  console::compile_program();
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].caption, "Compilation Errors");
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  EXPECT_FALSE(fs::exists(dir / "bad.err"));
  EXPECT_FALSE(fs::exists(dir / "bad.tbc"));
  EXPECT_TRUE(fs::exists(dir / "bad.prg"));
  EXPECT_TRUE(tabula::Environment::current().safety);
}

TEST_F(ProgramsTest, CompileRefusesOtherTypesAndNamesAMissingSource) {
  // No x.tbc was written, and the answer is still the message about the type: the name is judged
  // before a missing file is reported.
  desk.answerPicker((dir / "x.tbc").string());
  console::compile_program();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Compile Program");
  EXPECT_EQ(desk.messages[0].text, "Program to be compiled must be of type 'prg'.");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);

  // Upper case is the same type.
  write("UP.PRG", "x = 1\n");
  desk.answerPicker((dir / "UP.PRG").string());
  console::compile_program();
  // Messages pile up through this test, so the three compiles are found at indexes 0, 1 and 2.
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[1].text, (dir / "UP.PRG").string() + " Succsessfullly Compiled.");

  desk.answerPicker((dir / "none.prg").string());
  console::compile_program();
  ASSERT_EQ(desk.messages.size(), 3u);
  // Just the file name is looked for, which leaves the rest of the wording free to change.
  EXPECT_NE(desk.messages[2].text.find("none.prg"), std::string::npos) << desk.messages[2].text;
  EXPECT_TRUE(shell::globals().gmenusenabled);
}

// ---- modify_command and exitmodify

TEST_F(ProgramsTest, EditorPickersAndCaptionsForEachType) {
  // ext serves twice: as the extension list the picker must get, and as the extension added to the
  // bare name Mixed, so that "sql" gives Mixed.sql.
  struct Case {
    const char* type;
    const char* filter;
    const char* ext;
    const char* title;
    const char* caption;
  };
  // The third row shows that the type is matched without regard to case, the fourth that an
  // unknown type is treated as prg.
  const Case cases[] = {
      {"prg", "Program (*.prg)", "prg", "Create / Modify Program", "Edit Program"},
      {"sql", "Script (*.sql)", "sql", "Create / Modify Script", "Edit Script"},
      {"SQL", "Script (*.sql)", "sql", "Create / Modify Script", "Edit Script"},
      {"other", "Program (*.prg)", "prg", "Create / Modify Program", "Edit Program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    desk.pickers.clear();
    desk.forms.clear();
    std::string path;
    desk.onForm<console::ProgramEditor>([&](console::ProgramEditor& e) { path = e.path(); });
    desk.answerPicker((dir / "Mixed").string());
    console::modify_command(c.type);
    ASSERT_EQ(desk.pickers.size(), 1u);
    EXPECT_EQ(desk.pickers[0].filter, c.filter);
    EXPECT_EQ(desk.pickers[0].extensions, c.ext);
    EXPECT_EQ(desk.pickers[0].title, c.title);
    EXPECT_EQ(desk.pickers[0].buttonText, "OK");
    EXPECT_TRUE(desk.pickers[0].allowNew);
    ASSERT_EQ(desk.forms.size(), 1u);
    EXPECT_EQ(desk.forms[0].className, "frmProgramEditor");
    EXPECT_EQ(desk.forms[0].caption, c.caption);
    EXPECT_EQ(path, (dir / (std::string("Mixed.") + c.ext)).string()) << "the path keeps its case";
  }
}

TEST_F(ProgramsTest, NewScriptNameGetsSqlAndNoFileExistsUntilSaved) {
  // Starts as true so that the check below also fails if the handler never runs.
  bool existedWhileOpen = true;
  desk.onForm<console::ProgramEditor>([&](console::ProgramEditor& e) {
    existedWhileOpen = fs::exists(dir / "nightly.sql");
    EXPECT_FALSE(e.onDisk());
    EXPECT_EQ(e.text(), "");
    // Replacing zero characters at position 0 inserts the text at the start.
    e.view().replace(0, 0, "@OPEN dsn AS main\n");
    EXPECT_TRUE(e.save());
  });
  desk.answerPicker((dir / "nightly").string());
  console::modify_command("sql");
  EXPECT_FALSE(existedWhileOpen);
  EXPECT_EQ(read(dir / "nightly.sql"), "@OPEN dsn AS main\n");

  // Leaving a new name without saving leaves nothing behind.
  desk.onForm<console::ProgramEditor>([&](console::ProgramEditor& e) { e.cmdcancel(); });
  desk.answerPicker((dir / "abandoned").string());
  console::modify_command("sql");
  EXPECT_FALSE(fs::exists(dir / "abandoned.sql"));
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
}

TEST_F(ProgramsTest, EditorMenuBarReplacesTheMainMenuAndIsPutBack) {
  write("Keep.PRG", "? 'old'\n");
  bool safetyWhileOpen = true;
  bool statusWhileOpen = false;
  bool menusWhileOpen = true;
  desk.onForm<console::ProgramEditor>([&](console::ProgramEditor& e) {
    EXPECT_EQ(e.path(), (dir / "Keep.PRG").string()) << "an upper-case extension is the program's own";
    EXPECT_EQ(e.text(), "? 'old'\n");
    safetyWhileOpen = tabula::Environment::current().safety;
    statusWhileOpen = desk.statusBarVisible;
    menusWhileOpen = shell::globals().gmenusenabled;
    // A failed ASSERT in here leaves the handler, not the test; the checks after modify_command
    // still run.
    ASSERT_EQ(desk.menuBars.size(), 1u);
    const shell::MenuBarItems& bar = desk.menuBars[0];
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0].prompt, "Exit");
    EXPECT_FALSE(bar[0].hasPopup());
    EXPECT_EQ(bar[1].prompt, "\\<File");
    EXPECT_EQ(bar[2].prompt, "\\<Edit");
    std::vector<std::string> edit;
    // Separators are left out, so the comparison covers the commands and their order but not their
    // grouping.
    for (const auto& b : bar[2].popup)
      if (!b.separator) edit.push_back(b.name);
    EXPECT_EQ(edit, (std::vector<std::string>{"undo", "redo", "cut", "copy", "paste", "selectall", "find", "replace",
                                              "gotoline"}));
    // Exit closes the editor directly (nothing is modified: no question).
    bar[0].action();
    EXPECT_TRUE(e.released());
  });
  desk.answerPicker((dir / "Keep.PRG").string());
  console::modify_command("prg");
  // The overwrite setting is off while the editor is open and on again afterwards, unlike in
  // run_program, where the program must see it on.
  EXPECT_FALSE(safetyWhileOpen);
  EXPECT_TRUE(statusWhileOpen);
  EXPECT_FALSE(menusWhileOpen);
  EXPECT_TRUE(desk.messages.empty());
  // Exactly one restore, although the closing began with the Exit pad inside the handler and ended
  // with the return of modify_command.
  EXPECT_EQ(desk.menuBarRestores, 1);
  EXPECT_FALSE(desk.menuBarReplaced);
  EXPECT_FALSE(desk.statusBarVisible);
  EXPECT_TRUE(tabula::Environment::current().safety);
  EXPECT_TRUE(shell::globals().gmenusenabled);
  // Would exist if the upper-case extension were not recognised and a second one were added.
  EXPECT_FALSE(fs::exists(dir / "Keep.PRG.prg"));
}

TEST_F(ProgramsTest, ExitWithUnsavedChangesAsksAndCancelKeepsTheEditor) {
  write("p.prg", "x = 1\n");
  desk.onForm<console::ProgramEditor>([&](console::ProgramEditor& e) {
    e.view().replace(0, 0, "* changed\n");
    desk.answer(shell::MessageAnswer::Cancel);
    // exitmodify takes no argument: it finds the editor that modify_command, still running around
    // this handler, has opened.
    console::exitmodify();
    EXPECT_FALSE(e.released()) << "Cancel keeps the editor open";
    EXPECT_EQ(desk.menuBarRestores, 0) << "the menu bar stays while the editor is open";
    desk.answer(shell::MessageAnswer::No);
    console::exitmodify();
    EXPECT_TRUE(e.released());
  });
  desk.answerPicker((dir / "p.prg").string());
  console::modify_command("prg");
  // One question for each exitmodify call; the return from modify_command adds no third.
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].caption, "Edit Program");
  EXPECT_EQ(desk.messages[0].text, "Save changes to " + (dir / "p.prg").string() + "?");
  EXPECT_EQ(desk.messages[0].buttons, shell::MessageButtons::YesNoCancel);
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Question);
  EXPECT_EQ(read(dir / "p.prg"), "x = 1\n") << "No leaves the file as it was";
  EXPECT_EQ(desk.menuBarRestores, 1);
  // With no editor open, the pad does nothing.
  console::exitmodify();
  EXPECT_EQ(desk.messages.size(), 2u);
}

// ---- modify_report

TEST_F(ProgramsTest, ReportDesignerGetsTheFileAndTheMenuBarIsPutBack) {
  desk.answerPicker((dir / "sales").string());
  console::modify_report();
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].filter, "Report (*.tbr)");
  EXPECT_EQ(desk.pickers[0].extensions, "tbr");
  EXPECT_EQ(desk.pickers[0].title, "Create / Modify Report");
  EXPECT_TRUE(desk.pickers[0].allowNew);
  ASSERT_EQ(desk.menuBars.size(), 1u);
  // Guards the two indexes below; the exact count is checked further down, before the third pad is
  // read.
  ASSERT_GE(desk.menuBars[0].size(), 2u);
  EXPECT_EQ(desk.menuBars[0][0].prompt, "\\<File");
  EXPECT_EQ(desk.menuBars[0][1].prompt, "\\<Edit");
  // The File and Report pads are the open designer's own bars.
  std::vector<std::string> file;
  // Separators are kept as "-" here, so their place among the commands is checked too.
  for (const auto& b : desk.menuBars[0][0].popup) file.push_back(b.separator ? "-" : b.prompt);
  EXPECT_EQ(file, (std::vector<std::string>{"\\<Save", "Save \\<As...", "-", "\\<Close"}));
  ASSERT_EQ(desk.menuBars[0].size(), 3u);
  EXPECT_EQ(desk.menuBars[0][2].prompt, "\\<Report");
  EXPECT_FALSE(desk.menuBars[0][2].popup.empty());
  EXPECT_EQ(desk.menuBarRestores, 1);
  EXPECT_FALSE(fs::exists(dir / "sales.tbr")) << "the designer writes the file at its first save";
  EXPECT_TRUE(tabula::Environment::current().safety);
  EXPECT_TRUE(shell::globals().gmenusenabled);
}

TEST_F(ProgramsTest, ProceduresAreInTheDialogTableUnderTheMenusNames) {
  // The menu finds a procedure by its name in this table, so a name that differs in spelling would
  // leave an entry without its procedure.
  console::registerPrograms();
  for (const char* name : {"modify_command", "exitmodify", "run_program", "compile_program", "modify_report",
                           "report_form"})
    EXPECT_TRUE(shell::dialogTable().has(name)) << name;
}

}  // namespace
