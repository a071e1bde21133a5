// The browse window's and the syntax viewer's logic, the reference file, and
// the result set as native fields.

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "script/script_rows.h"
#include "script/script_windows.h"
#include "script_test_support.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/core/environment.h"
#include "tabula/table/table.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string, which
// is why callers assert that the text is not empty before searching it.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path sourceDir() { return fs::path(QM_SCRIPT_SOURCE_DIR); }

TEST(ScriptSyntaxViewer, SaveAsWritesTheTextByteForByte) {
  testsupport::ScriptedDesktop desk;
  // The process id in the name keeps test processes running side by side from sharing a file.
  const fs::path out = fs::temp_directory_path() / ("qm_syntax_copy_" + std::to_string(::getpid()) + ".txt");
  // CR LF, a lone LF, a lone CR and a two-byte UTF-8 letter: translating line ends or converting
  // the encoding on the way out would change at least one of them.
  const std::string text = "line one\r\nline two\n\xc3\xa5 three\r";
  script::ShowScriptSyntax form(text);
  EXPECT_EQ(form.ccaption, "Quillmoss Script Syntax");
  desk.answerPicker(out.string());
  form.saveasfile();
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].prompt, "Name");
  EXPECT_EQ(desk.pickers[0].defaultName, "ExecScriptSyntax.txt");
  EXPECT_EQ(desk.pickers[0].extensions, "txt");
  EXPECT_EQ(readAll(out), text);
  // The first copy has to go, or the check after the cancelled save could not tell an unwritten
  // file from the old one.
  fs::remove(out);

  desk.cancelPicker();
  form.saveasfile();  // cancel writes nothing and shows nothing
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_FALSE(fs::exists(out));
}

TEST(ScriptSyntaxViewer, ShowsTheReferenceAndKeepsSafety) {
  testsupport::ScriptedDesktop desk;
  const fs::path dir = fs::temp_directory_path() / ("qm_syntax_show_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto saved = fs::current_path();
  // In an empty working directory the reference is not found, so the first call ends in a message
  // instead of a form.
  fs::current_path(dir);
  script::showscriptsyntax();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Quillmoss Script Syntax");

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the viewer reads it.
  std::ofstream("ScriptSyntax.txt", std::ios::binary) << "@OPEN alias ...\r\n";
  // Switched on explicitly so the check after the call can show that the viewer leaves the setting
  // on.
  tabula::Environment::current().safety = true;
  script::showscriptsyntax();
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].className, "frmShowScriptSyntaxM");
  EXPECT_EQ(desk.forms[0].caption, "Quillmoss Script Syntax");
  EXPECT_TRUE(tabula::Environment::current().safety);
  // The working directory is restored before the removal, so the process is not left standing in a
  // deleted directory.
  fs::current_path(saved);
  fs::remove_all(dir);
}

TEST(ScriptBrowseWindow, MemoEditsStayInTheWindowOtherCellsOpenNothing) {
  tabula::odbc::ResultSet result;
  tabula::odbc::ResultColumn id;
  id.name = "id";
  id.fieldType = 'N';
  id.width = 6;
  tabula::odbc::ResultColumn note;
  note.name = "note";
  note.fieldType = 'M';
  (void)result.begin({id, note});
  std::vector<tabula::Value> row{tabula::Value::integer(7), tabula::Value::character("first")};
  (void)result.append(row, 1);

  int saves = 0;
  // The callback stands in for saving: the form gets no file name, and the Save As entry merely
  // has to call it once.
  script::ScriptBrowse form(result, [&saves] { ++saves; });
  EXPECT_EQ(form.className(), "frmScriptBrowseM");
  EXPECT_FALSE(form.isMemo(0));
  EXPECT_TRUE(form.isMemo(1));
  // Column 0 is numeric, so the text is dropped and the cell still shows 7. Column 1 is a memo and
  // takes its new text.
  form.setMemoText(0, 0, "ignored");
  EXPECT_EQ(form.cellText(0, 0), "7");
  form.setMemoText(0, 1, "changed");
  EXPECT_EQ(form.cellText(0, 1), "changed");
  EXPECT_EQ(result.value(0, 1).text(), "first");  // never sent anywhere

  const shell::MenuBarItems pads = form.formMenu();
  // The assertions come first because the returned pointer is dereferenced below.
  ASSERT_NE(shell::findByPrompt(pads, "Save As"), nullptr);
  ASSERT_NE(shell::findByPrompt(pads, "Exit"), nullptr);
  shell::findByPrompt(pads, "Save As")->action();
  EXPECT_EQ(saves, 1);
}

TEST(NativeFields, ColumnNamesBecomeValidUniqueFieldNames) {
  tabula::odbc::ResultSet result;
  std::vector<tabula::odbc::ResultColumn> columns;
  // Names are upper-cased, stripped of invalid characters and cut to ten. "customer_name" gives
  // CUSTOMER_N; "customer_number" would give the same, so its end becomes a number: CUSTOMER_1.
  // "1st" cannot start with a digit and gets an F, and the empty name becomes EXP_1.
  for (const char* n : {"count(*)", "customer_name", "customer_number", "1st", "", "id"}) {
    tabula::odbc::ResultColumn c;
    c.name = n;
    c.fieldType = 'C';
    c.width = 10;
    columns.push_back(c);
  }
  (void)result.begin(columns);
  std::vector<std::string> names;
  for (const auto& f : script::nativeFieldSpecs(result)) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"COUNT", "CUSTOMER_N", "CUSTOMER_1", "F1ST", "EXP_1", "ID"}));
  // Creating a cursor from the same result shows that the engine accepts these names, which
  // comparing texts alone would not.
  auto cursor = script::resultSetCursor(result);
  EXPECT_TRUE(cursor.isOk()) << cursor.status().message();
}

// The reference shipped beside the program names every command of the language.
TEST(ScriptSyntaxReference, NamesEveryCommand) {
  const std::string text = readAll(sourceDir() / "ScriptSyntax.txt");
  ASSERT_FALSE(text.empty());
  for (const char* word :
       {"@OPEN", "@SELECT", "@CLOSE", "@SQLSETPROP", "@SQLEXEC", "@SQLCOMMIT", "@SQLROLLBACK",
        "@SQLTABLES", "@BROWSE", "@REPORT", "@COPY", "@DEFAULTDIR", "@SET", "@ON ERROR", "@ONERROR",
        "@MESSAGEBOX", "@SENDMESSAGE", "@CLEARMESSAGE", "@ENDRUN", "@SKIPRUN", "@RESUMERUN",
        "@SLEEP", "@EXECUTE", "@ALTCMDPREFIX", "@ENDCOMPILE"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  // Its examples compile.
  const auto example = text.find("* Nightly export of the open orders");
  // Must stop the test here: substr with npos as its start would throw.
  ASSERT_NE(example, std::string::npos);
  script::ScriptRun run;
  // Everything from the heading to the end of the file is compiled, so text added below the
  // example counts too and can change the eight commands expected.
  script::compileScriptText(run, text.substr(example));
  EXPECT_EQ(run.cerrorstring, "");
  EXPECT_EQ(run.CurExecCommands.size(), 8u);
}

// Every compile error message stands in the reference, up to the offending
// text it quotes.
TEST(ScriptSyntaxReference, ListsEveryCompileMessage) {
  const std::string text = readAll(sourceDir() / "ScriptSyntax.txt");
  ASSERT_FALSE(text.empty());
  // Each line has to produce exactly one error, because the entries are counted against this array
  // at the end. A new compile message needs a line here as well as its text in the reference.
  const char* kBadLines[] = {
      "@OPEN", "@OPEN 1a PROMPT", "@OPEN ALL PROMPT", "@OPEN a", "@OPEN a xyz", "@OPEN a KEY=x",
      "@OPEN a DSN=", "@OPEN a DSN=x", "@OPEN a DSN=x;PWD=y;", "@OPEN a DSN=x;UID=u",
      "@OPEN a DSN=x;UID=u;z", "@OPEN a DSN=x;UID=u;PWD=p;more",
      "@OPEN aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa PROMPT", "@SELECT", "@SELECT 1a",
      "@SELECT aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "@CLOSE", "@CLOSE 1a",
      "@CLOSE aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "@SQLSETPROP",
      "@SQLSETPROP speed 1", "@SQLSETPROP waittime", "@SQLSETPROP connecttimeout x",
      "@SQLSETPROP disconnectrollback x", "@SQLSETPROP idletimeout x", "@SQLSETPROP packetsize x",
      "@SQLSETPROP querytimeout 601", "@SQLSETPROP transactions x", "@SQLSETPROP waittime -1",
      "@SQLEXEC", "@SQLTABLES COUNT", "@REPORT", "@REPORT PREVIEW PREVIEW x.tbr", "@REPORT PROMPT",
      "@REPORT a\x01b", "@COPY", "@COPY FROM", "@COPY TO XLS", "@COPY TO XLSX out.xls",
      "@COPY TO CSV a\x01b", "@DEFAULTDIR", "@DEFAULTDIR PROMPT NOW", "@SET",
      "@SET SPEED 1", "@SET DATE ROMAN", "@SET HOURS 13", "@SET CENTURY MAYBE", "@SET SAFETY MAYBE",
      "@SET POINT SEMICOLON", "@ON", "@ON LINE", "@ONERROR x PLAY", "@ONERROR x PLAY a\x01b.wav",
      "@MESSAGEBOX", "@MESSAGEBOX PLAY a.wav", "@MESSAGEBOX Done PLAY", "@SENDMESSAGE",
      "@SENDMESSAGE x PLAY a.mp3", "@CLEARMESSAGE PLAY", "@ENDRUN x PLAY a.mp3", "@SKIPRUN now",
      "@RESUMERUN now", "@SLEEP", "@SLEEP PLAY a.wav", "@SLEEP x", "@SLEEP 7201", "@EXECUTE",
      "@EXECUTE x USING", "@EXECUTE a\x01b", "@NOSUCH", "@ENDRUN x PLAY a\x01b"};
  std::string script;
  for (const char* line : kBadLines) script += std::string(line) + "\r\n";
  script::ScriptRun run;
  script::compileScriptText(run, script);
  std::size_t entries = 0;
  std::size_t start = 0;
  // Walks the error text one CR-ended line at a time. Anything behind the last CR is not looked
  // at, so an entry counts only when a CR closes it.
  for (auto end = run.cerrorstring.find('\r'); end != std::string::npos;
       start = end + 1, end = run.cerrorstring.find('\r', start)) {
    const std::string line = run.cerrorstring.substr(start, end - start);
    const auto head = line.find(": ");
    // Lines without the error prefix or without ": " are passed over and do not count as entries.
    if (line.rfind("Error in line ", 0) != 0 || head == std::string::npos) continue;
    ++entries;
    std::string message = line.substr(head + 2);
    // Here the property name sits inside the sentence, so cutting the end would not remove it. The
    // whole message is replaced by the form the reference uses, with NAME in its place.
    if (message.rfind("Missing Value in @SQLSetProp ", 0) == 0) {
      message = "Missing Value in @SQLSetProp NAME command.";  // the property in mid-text
    } else if (const auto quoted = message.rfind(": "); quoted != std::string::npos) {
      // Keeps the colon and drops the blank and the quoted text: "X: @NOSUCH" is searched for as
      // "X:". The last ": " is used, so earlier colons in the message stay.
      message.resize(quoted + 1);
    }
    EXPECT_NE(text.find(message), std::string::npos) << message;
  }
  // Catches a bad line that compiled without complaint or was reported twice, which the text
  // searches above would miss.
  EXPECT_EQ(entries, std::size(kBadLines));
}

TEST(CopyToDbf, LongColumnNamesAreCut) {
  testsupport::ScriptedDesktop desk;
  scripttest::RecordingFrontEnd ui;
  tabula::odbc::ResultSet result;
  scripttest::fillResult(result, {"customer_name", "customer_city"},
                         {{tabula::Value::character("Ann"), tabula::Value::character("Oslo")}});
  const fs::path out = fs::temp_directory_path() / ("qm_script_long_" + std::to_string(::getpid()) + ".dbf");
  // copyResult is left at its default, which counts as success, so the base class writes a real
  // table that can be opened again below.
  ASSERT_TRUE(ui.copyTo(result, "DBF", out.string()).isOk());
  auto table = tabula::table::Table::open(out.string());
  ASSERT_TRUE(table.isOk()) << table.status().message();
  EXPECT_EQ(table.value()->recordCount(), 1u);
  // "customer_city" is cut to ten characters, the limit of a DBF field name.
  EXPECT_EQ(table.value()->fields()[1].name, "CUSTOMER_C");
  (void)table.value()->close();
  fs::remove(out);
}

}  // namespace

namespace {

TEST(ScriptBrowseCells, DoublesWithoutDeclaredDecimalsKeepTheirDigits) {
  using tabula::NumericKind;
  using tabula::Value;
  // With zero declared decimals a Double shows the digits it has: 1250.5 stays whole and 310 gets
  // no point. The Float declares two decimals, so 2.5 is padded to 2.50.
  EXPECT_EQ(script::cellDisplay(Value::number(1250.5, NumericKind::Double, 8, 0)), "1250.5");
  EXPECT_EQ(script::cellDisplay(Value::number(310, NumericKind::Double, 8, 0)), "310");
  EXPECT_EQ(script::cellDisplay(Value::number(2.5, NumericKind::Float, 10, 2)), "2.50");
}

}  // namespace
