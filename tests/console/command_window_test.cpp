// The command window headless: the line under the caret, the history, the
// error box, Open Table with its aliases and recorded statement, its place.

#include "console/command_window.h"
#include "console/console_windows.h"
#include "session_test_support.h"
#include "shell/main_menu.h"
#include "shell/preferences.h"
#include "shell/shared_routines.h"

namespace {

using console::CommandWindow;
using consoletest::ConsoleTest;
namespace fs = std::filesystem;
using shell::MessageIcon;

// Tests the plain variant of the window on the default work areas. The scripted desktop, the test
// directory and path() come from ConsoleTest.
class CommandWindowTest : public ConsoleTest {
 protected:
  // Built before the test body runs, so a history that a test puts into the globals reaches the
  // edit area only through init().
  CommandWindow window{false, tabula::table::defaultWorkAreas()};
  // Puts `text` in the edit area with the caret before the first `marker`
  // ("|"), which is taken out, and presses Enter.
  bool enterAt(const std::string& textWithCaret) {
    // The text must contain a marker. Without one, at is npos, at + 1 wraps round to 0, and the
    // edit area would receive the text twice.
    const auto at = textWithCaret.find('|');
    window.edtcommand = textWithCaret.substr(0, at) + textWithCaret.substr(at + 1);
    window.caret = at;
    return window.runCurrentLine();
  }
};

TEST_F(CommandWindowTest, TheLineUnderTheCaretIsTakenFromTheTextAsShown) {
  // Lines may end in CR LF, in LF or in CR alone, and the line comes back without its outer
  // blanks. A caret right before the first character of a line belongs to that line; after the
  // last line break it stands on an empty one.
  struct Case {
    const char* text;  // "|" marks the caret
    const char* line;
  } cases[] = {
      {"|", ""},
      {"? 1\r\n|", ""},
      {"? 1\r\n? 2|\r\n? 3\r\n", "? 2"},
      {"? 1\r\n|? 2\r\n", "? 2"},
      // Blanks and empty lines before the first line move nothing.
      {"   \r\n\r\n  ? 1\r\n? |2\r\n", "? 2"},
      {"      ? 1|\r\n? 2", "? 1"},
      {"\n\n? 1\n? 2\n? 3|", "? 3"},
      {"? 1\r? 2|\r? 3", "? 2"},
  };
  for (const Case& c : cases) {
    const std::string t = c.text;
    const auto at = t.find('|');
    // The offset counts from the start of the text as shown, blank lines included, so dropping
    // leading blanks before looking up the line would select the wrong one.
    EXPECT_EQ(console::lineUnderCaret(t.substr(0, at) + t.substr(at + 1), at), c.line) << c.text;
  }
}

TEST_F(CommandWindowTest, EnterOnAnEmptyLineRunsNothing) {
  shell::globals().gcommandhistory = "? 1\r\n";
  window.init();
  // The caret is behind the final line break, where the line is empty. Nothing runs, and the
  // history does not gain an empty entry.
  EXPECT_FALSE(enterAt("? 1\r\n|"));
  EXPECT_EQ(shell::globals().gcommandhistory, "? 1\r\n");
  EXPECT_TRUE(desk.output.empty());
  EXPECT_TRUE(desk.messages.empty());
}

TEST_F(CommandWindowTest, TheThirdOfFiveLinesRunsAndBecomesTheSixth) {
  const std::string history = "? \"one\"\r\n? \"two\"\r\n? \"three\"\r\n? \"four\"\r\n? \"five\"\r\n";
  shell::globals().gcommandhistory = history;
  window.init();
  EXPECT_EQ(window.edtcommand, history);
  EXPECT_EQ(window.caret, history.size());
  // The caret is in the middle of a word, yet the whole third line runs and the lines around it do
  // not.
  EXPECT_TRUE(enterAt("? \"one\"\r\n? \"two\"\r\n? \"th|ree\"\r\n? \"four\"\r\n? \"five\"\r\n"));
  EXPECT_EQ(desk.output.find("two"), std::string::npos);
  EXPECT_NE(desk.output.find("three"), std::string::npos);
  // The line is added at the end as a copy; the original third line keeps its place.
  EXPECT_EQ(shell::globals().gcommandhistory, history + "? \"three\"\r\n");
  EXPECT_EQ(window.edtcommand, shell::globals().gcommandhistory);
  // The caret goes back to the end, ready for the next statement.
  EXPECT_EQ(window.caret, window.edtcommand.size());
  EXPECT_EQ(desk.mainWindowRaises, 1);
}

TEST_F(CommandWindowTest, AFailingStatementShowsTheBoxAndStillEntersTheHistory) {
  window.init();
  // True means that a line was run, not that it succeeded; the failure shows only in the message
  // box.
  EXPECT_TRUE(enterAt("? nosuch|"));
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Command");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  EXPECT_NE(desk.messages[0].text.find("NOSUCH"), std::string::npos) << desk.messages[0].text;
  // Trimming the message changes nothing, so it was already free of outer blanks.
  EXPECT_EQ(desk.messages[0].text, shell::alltrim(desk.messages[0].text));
  EXPECT_EQ(shell::globals().gcommandhistory, "? nosuch\r\n");
}

TEST_F(CommandWindowTest, OpenTableNamesTable1AndTable2AndAFailedOpenGivesItsNumberBack) {
  auto& areas = tabula::table::defaultWorkAreas();
  { std::ofstream(path("broken.dbf")) << "not a table"; }
  window.init();
  desk.answerPicker(path("people.dbf"));
  window.cmdopendbf();
  desk.answerPicker(path("broken.dbf"));
  window.cmdopendbf();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Command");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  // The failed open does not keep the number 2, so the next table becomes Table2 and not Table3.
  EXPECT_EQ(shell::globals().gtablealiasno, 1);
  fs::copy_file(path("people.dbf"), path("second.dbf"));
  desk.answerPicker(path("second"));  // the extension is forced to dbf
  window.cmdopendbf();
  EXPECT_EQ(shell::globals().gtablealiasno, 2);
  EXPECT_GT(areas.areaOf("Table1"), 0);
  EXPECT_GT(areas.areaOf("Table2"), 0);
  EXPECT_EQ(areas.currentArea(), areas.areaOf("Table2"));
  // Only opens that succeeded are recorded, each ending in a line break like a typed statement.
  // The broken file leaves no line.
  EXPECT_EQ(shell::globals().gcommandhistory,
            "USE \"" + path("people.dbf") + "\" IN 0 ALIAS Table1 SHARED\r\nUSE \"" + path("second.dbf") +
                "\" IN 0 ALIAS Table2 SHARED\r\n");
  EXPECT_EQ(window.edtcommand, shell::globals().gcommandhistory);
  // The failed open asked for a file too, so there are three pickers for two recorded statements.
  ASSERT_EQ(desk.pickers.size(), 3u);
  EXPECT_EQ(desk.pickers[0].title, "Open Table");
  EXPECT_EQ(desk.pickers[0].filter, "Table (*.dbf)");
  EXPECT_EQ(desk.pickers[0].extensions, "dbf");
  EXPECT_EQ(desk.pickers[0].buttonText, "OK");
  EXPECT_EQ(shell::globals().glastuseddir, m_dir.string() + "/");
}

TEST_F(CommandWindowTest, TableNotFoundAndCancelTouchNothing) {
  window.init();
  desk.cancelPicker();
  window.cmdopendbf();
  desk.answerPicker(path("nothere.dbf"));
  window.cmdopendbf();
  // Cancelling is silent, so the single message belongs to the missing file.
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Table not found.");
  EXPECT_EQ(desk.messages[0].caption, "Command");
  // Neither attempt uses up an alias number, so the next table opened would still be Table1.
  EXPECT_EQ(shell::globals().gtablealiasno, 0);
  EXPECT_EQ(shell::globals().gcommandhistory, "");
}

TEST_F(CommandWindowTest, TheAliasCounterSkipsNamesTheUserHasOpened) {
  auto& areas = tabula::table::defaultWorkAreas();
  fs::copy_file(path("people.dbf"), path("other.dbf"));
  // Opened in upper case on purpose: aliases are compared without regard to case, so TABLE1 must
  // block the name Table1.
  ASSERT_TRUE(areas.use(path("other.dbf"), "TABLE1"));
  window.init();
  desk.answerPicker(path("people.dbf"));
  window.cmdopendbf();
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  // Number 1 is taken by the user's table, so the counter moves on to 2 without a message, and the
  // table already open keeps its alias.
  EXPECT_EQ(shell::globals().gtablealiasno, 2);
  ASSERT_NE(areas.table("Table2"), nullptr);
  EXPECT_EQ(areas.table("Table2")->tablePath(), path("people.dbf"));
  EXPECT_EQ(areas.table("Table1")->tablePath(), path("other.dbf"));
}

TEST_F(CommandWindowTest, TheRecordedStatementOpensTheSameFileWhateverThePathHolds) {
  auto& areas = tabula::table::defaultWorkAreas();
  // The names hold characters that mean something in a statement: a blank-free plain name for
  // comparison, both kinds of quote, the ampersand and the semicolon.
  for (const char* name : {"plain.dbf", "it's.dbf", "a\"b&c;d.dbf", "x&y.dbf"}) {
    SCOPED_TRACE(name);
    (void)areas.closeAll();
    fs::copy_file(path("people.dbf"), path(name), fs::copy_options::overwrite_existing);
    shell::globals().gcommandhistory.clear();
    tabula::expr::MemoryVariables::current().clear();
    // A variable the name could expand as a macro.
    ASSERT_TRUE(tabula::expr::MemoryVariables::current().assign("C", tabula::Value::character("zz")).isOk());
    ASSERT_TRUE(tabula::expr::MemoryVariables::current().assign("Y", tabula::Value::character("zz")).isOk());
    // With this setting on, the recorded statement must say EXCLUSIVE where the earlier test
    // expects SHARED.
    tabula::Environment::current().exclusive = true;
    window.init();
    desk.answerPicker(path(name));
    window.cmdopendbf();
    ASSERT_TRUE(desk.messages.empty()) << desk.lastMessage();
    std::string statement = shell::globals().gcommandhistory;
    ASSERT_GE(statement.size(), 2u);
    // Cuts off the CR LF that ends the history entry, leaving the bare statement.
    statement.resize(statement.size() - 2);
    EXPECT_NE(statement.find(" EXCLUSIVE"), std::string::npos) << statement;
    // Read back and not assumed to be 1, because the loop never resets the counter.
    const int number = shell::globals().gtablealiasno;
    // Run again, whole, as a line of the window after the table was closed.
    (void)areas.closeAll();
    ASSERT_NE(statement.find(" IN 0 "), std::string::npos);
    window.edtcommand = statement;
    // With the caret at 0 only the first line of the text is run, so the statement has to fit on
    // one line whatever the name contains.
    window.caret = 0;
    ASSERT_TRUE(window.runCurrentLine());
    EXPECT_TRUE(desk.messages.empty()) << statement << ": " << desk.lastMessage();
    const auto* t = areas.table("Table" + std::to_string(number));
    ASSERT_NE(t, nullptr) << statement;
    EXPECT_EQ(fs::path(t->tablePath()).filename().string(), name);
  }
}

TEST_F(CommandWindowTest, TheWindowReopensAtItsLastPlaceAndTheMenuComesBack) {
  auto& g = shell::globals();
  desk.onForm<CommandWindow>([](CommandWindow& w) {
    // The default place, relative to the main window: below the menu bar, at
    // the right of the output area.
    EXPECT_EQ(w.place.top, testsupport::ScriptedDesktop::kMenuBarHeight + 10);
    EXPECT_EQ(w.place.left, 1010 - 600 - 10);
    EXPECT_EQ(w.place.height, 320);
    EXPECT_EQ(w.place.width, 600);
    EXPECT_FALSE(shell::globals().gmenusenabled);
    w.place = {40, 50, 200, 400};
  });
  console::command_window();
  EXPECT_EQ(g._tabcommandpos.top, 40);
  EXPECT_EQ(g._tabcommandpos.left, 50);
  EXPECT_EQ(g._tabcommandpos.height, 200);
  EXPECT_EQ(g._tabcommandpos.width, 400);
  EXPECT_TRUE(g.gmenusenabled);
  EXPECT_FALSE(desk.outputPaneShown);
  desk.onForm<CommandWindow>([](CommandWindow& w) {
    EXPECT_EQ(w.place.top, 40);
    EXPECT_EQ(w.place.width, 400);
  });
  console::command_window();
  ASSERT_EQ(desk.forms.size(), 2u);
  EXPECT_EQ(desk.forms[0].className, "frmCommandWindow");
  EXPECT_EQ(desk.forms[0].caption, "Command");
}

TEST_F(CommandWindowTest, PlaceAndHistoryComeBackInTheNextRunFromThePreferences) {
  desk.onForm<CommandWindow>([](CommandWindow& w) {
    w.edtcommand = "? 1";
    w.caret = 3;
    (void)w.runCurrentLine();
    w.place = {40, 50, 200, 400};
  });
  console::command_window();
  const std::string file = path(shell::kPreferencesFile);
  ASSERT_TRUE(shell::writePreferencesFile(file, shell::currentPreferenceRows()).isOk());
  // Wipes what is in memory, so the place and the history seen by the second window can only come
  // from the file.
  shell::globals() = shell::Globals{};  // the next run
  ASSERT_TRUE(shell::loadPreferencesFrom(file));
  desk.onForm<CommandWindow>([](CommandWindow& w) {
    // The line break was added when the statement entered the history; the text typed in the first
    // window had none.
    EXPECT_EQ(w.edtcommand, "? 1\r\n");
    EXPECT_EQ(w.place.top, 40);
    EXPECT_EQ(w.place.left, 50);
    EXPECT_EQ(w.place.height, 200);
    EXPECT_EQ(w.place.width, 400);
  });
  console::command_window();
}

TEST_F(CommandWindowTest, TheMenuVariantHasActionsAndEdit) {
  shell::globals().gformshavemenus = true;
  // A window of its own is needed because the one in the fixture was built without menus. The
  // global switch is set before it is created.
  CommandWindow m(true, tabula::table::defaultWorkAreas());
  const auto bar = m.formMenu();
  ASSERT_EQ(bar.size(), 4u);
  EXPECT_EQ(bar[0].prompt, "Hide Buttons");
  EXPECT_EQ(bar[1].prompt, "Actions");
  // The separator counts as an entry, so three commands give a popup of four.
  ASSERT_EQ(bar[1].popup.size(), 4u);
  EXPECT_EQ(bar[1].popup[0].prompt, " Settings  ");
  EXPECT_EQ(bar[1].popup[1].prompt, " Open Table ");
  EXPECT_TRUE(bar[1].popup[2].separator);
  EXPECT_EQ(bar[1].popup[3].prompt, " \\<Exit ");
  EXPECT_EQ(bar[2].prompt, "Edit");
  EXPECT_EQ(bar[2].popup.size(), 9u);
  EXPECT_EQ(bar[3].prompt, "Exit");
}

TEST_F(CommandWindowTest, TheMainMenuEntriesRunTheConsoleWindows) {
  // Registration comes before the choices, since it ties the menu entries to the console windows
  // that they open.
  console::registerConsoleWindows();
  shell::globals().gmenusenabled = true;
  desk.defineMainMenu(shell::buildMainMenuModel(shell::MenuLanguage::English));
  desk.choose(" Command Window ");
  desk.choose(" ScratchPad (F7) ");
  // An entry inside a submenu is reached by naming each level. The prompts are given with their
  // blanks, exactly as the menu defines them.
  desk.choose(" Program  ", "  Exec Script     ");
  ASSERT_EQ(desk.forms.size(), 3u);
  EXPECT_EQ(desk.forms[0].className, "frmCommandWindow");
  EXPECT_EQ(desk.forms[1].className, "frmScratchWindow");
  EXPECT_EQ(desk.forms[2].className, "frmExec_Script");
  EXPECT_EQ(desk.forms[2].caption, " Execute Script");
}

TEST_F(CommandWindowTest, PasswordsAreMaskedInThePreferencesAndKeptInMemory) {
  // In SQLCONNECT only a quoted third argument is masked: a comma inside the quotes does not split
  // it, and variable names such as cPwd stay. In a connection string the value after PWD or
  // Password is masked up to the next semicolon, or up to the closing brace when it is in braces.
  // A missing closing quote masks to the end of the line, and the next statement is kept.
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"h = SQLCONNECT(\"dsn\", \"sa\", \"s3cret\")", "h = SQLCONNECT(\"dsn\", \"sa\", \"****\")"},
      {"h = sqlconnect('dsn','sa','a,b')", "h = sqlconnect('dsn','sa','****')"},
      {"h = SQLCONNECT(cDsn, cUser, cPwd)", "h = SQLCONNECT(cDsn, cUser, cPwd)"},
      {"h = SQLSTRINGCONNECT(\"DSN=x;UID=sa;PWD=s3cret;DB=y\")",
       "h = SQLSTRINGCONNECT(\"DSN=x;UID=sa;PWD=****;DB=y\")"},
      {"h = SQLSTRINGCONNECT(\"DSN=x;pwd = {se;cret};DB=y\")", "h = SQLSTRINGCONNECT(\"DSN=x;pwd = {****};DB=y\")"},
      {"c = \"Password=abc\"", "c = \"Password=****\""},
      {"? \"nothing here\"", "? \"nothing here\""},
      // A statement continued on the next line (";" at the end) keeps its arguments.
      {"h = SQLCONNECT(\"dsn\", \"sa\", ;\r\n  \"s3cret\")\r\n? h",
       "h = SQLCONNECT(\"dsn\", \"sa\", ;\r\n  \"****\")\r\n? h"},
      {"h = SQLCONNECT(\"dsn\", \"sa\", ALLTRIM(\" s3cret \"))", "h = SQLCONNECT(\"dsn\", \"sa\", ALLTRIM(\"****\"))"},
      // A line typed without its closing quote still reaches the history.
      {"h = SQLCONNECT(\"dsn\", \"sa\", \"s3cret)\r\n? 1", "h = SQLCONNECT(\"dsn\", \"sa\", \"****\r\n? 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::maskPasswords(c.typed), c.stored) << c.typed;

  auto& g = shell::globals();
  g.gcommandhistory = std::string(cases[0].typed) + "\r\n";
  g.glasttbxscript = cases[3].typed;
  const auto rows = shell::currentPreferenceRows();
  auto value = [&](const char* key) {
    for (const auto& r : rows)
      if (r.varname == key) return r.charlong;
    // Differs from every expected text, so a key that has no row fails the comparison instead of
    // passing unnoticed.
    return std::string("(missing)");
  };
  EXPECT_EQ(value("commandhistory"), std::string(cases[0].stored) + "\r\n");
  EXPECT_EQ(value("lasttbxscript"), cases[3].stored);
  // Masking applies to the rows built for the file; the history in memory keeps the statement as
  // typed, so it can still be run again.
  EXPECT_EQ(g.gcommandhistory, std::string(cases[0].typed) + "\r\n");
}

}  // namespace
