#include "console/program_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "console/program_completion.h"
#include "console/qt/program_editor_form.h"
#include "tabula/table/table.h"
#include "console_fixture.h"
#include "shell/globals.h"
#include "shell/menu_loop.h"

namespace {

using console::EditorLanguage;
using console::FindOptions;
using console::ProgramEditor;
using consoletest::ConsoleFixture;
namespace fs = std::filesystem;

// In the text below "USE" stands at 0, "Customers" at 4, "use" at 14, "SELECT" at 25 and
// "customer" at 32; the expected offsets come from these.
TEST(FindInText, OptionsDirectionAndWrap) {
  const std::string text = "USE Customers\nuse orders\nSELECT customer\n";
  struct Case {
    const char* what;
    std::string needle;
    std::size_t from;
    FindOptions options;
    // Empty when nothing is found.
    std::optional<std::size_t> at;
  };
  FindOptions matchCase;
  matchCase.matchCase = true;
  FindOptions whole;
  whole.wholeWord = true;
  FindOptions back;
  back.backwards = true;
  FindOptions noWrap;
  noWrap.wrap = false;
  // An empty pair of braces means the default options: any case, forwards, with wrapping.
  // Searching "use" from 20 therefore finds nothing up to the end and comes back to 0, while
  // without wrap it has no result. With whole words, "customer" passes over "Customers" at 4,
  // because an s follows, and stops at 32.
  const Case cases[] = {
      {"any case", "use", 0, {}, 0},
      {"from past the first", "use", 1, {}, 14},
      {"match case wraps to the start", "USE", 1, matchCase, 0},
      {"match case without wrap", "USE", 1, [] { FindOptions o; o.matchCase = true; o.wrap = false; return o; }(),
       std::nullopt},
      {"whole word skips Customers", "customer", 0, whole, 32},
      {"wraps round", "use", 20, {}, 0},
      {"no wrap", "use", 20, noWrap, std::nullopt},
      {"backwards", "use", 20, back, 14},
      {"backwards wraps to the last", "customer", 3, back, 32},
      {"empty needle", "", 0, {}, std::nullopt},
      {"absent", "zap", 0, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(console::findInText(text, c.needle, c.from, c.options), c.at);
  }
  // Case folding covers ASCII only; other letters compare exactly.
  EXPECT_EQ(console::findInText("Ärger ärger", "ärger", 0, {}), 7u);
}

TEST(FindInText, LinesAndOffsets) {
  // The lines begin at 0, 2, 5 and 6; the third is empty. Lines are numbered from 1, an empty text
  // still has one line, and a number past the end gives the start of the last line.
  const std::string text = "a\nbb\n\nccc";
  EXPECT_EQ(console::lineCount(text), 4);
  EXPECT_EQ(console::lineCount(""), 1);
  EXPECT_EQ(console::lineOffset(text, 1), 0u);
  EXPECT_EQ(console::lineOffset(text, 3), 5u);
  EXPECT_EQ(console::lineOffset(text, 4), 6u);
  EXPECT_EQ(console::lineOffset(text, 99), 6u);
}

TEST(SyntaxColouring, ProgramsAndScripts) {
  using K = console::SyntaxKind;
  struct Case {
    const char* line;
    EditorLanguage language;
    // Start, length and kind of each coloured piece, in the order of the line.
    std::vector<std::tuple<std::size_t, std::size_t, K>> spans;
  };
  // The close pairs matter most. Brackets are a string after an operator but a subscript after a
  // name, as in a[2]. A && inside quotes does not start a comment. NOTE starts one, yet "notes" is
  // a plain name, and the digit in x1 is no number. The short form "repl" is coloured as a
  // keyword. In scripts a blank may follow the @, and an unknown command is left uncoloured.
  const Case cases[] = {
      {"USE customers ORDER name", EditorLanguage::Program, {{0, 3, K::Keyword}, {14, 5, K::Keyword}}},
      {"repl all amount WITH 1.5", EditorLanguage::Program,
       {{0, 4, K::Keyword}, {5, 3, K::Keyword}, {16, 4, K::Keyword}, {21, 3, K::Number}}},
      {"repl x with 1", EditorLanguage::Program, {{0, 4, K::Keyword}, {7, 4, K::Keyword}, {12, 1, K::Number}}},
      {"x = \"a && b\" + 'c' + [d]  && note", EditorLanguage::Program,
       {{4, 8, K::String}, {15, 3, K::String}, {21, 3, K::String}, {26, 7, K::Comment}}},
      {"a[2] = 3", EditorLanguage::Program, {{2, 1, K::Number}, {7, 1, K::Number}}},
      {"  * a comment IF", EditorLanguage::Program, {{2, 14, K::Comment}}},
      {"NOTE nothing runs", EditorLanguage::Program, {{0, 17, K::Comment}}},
      {"notes = 1", EditorLanguage::Program, {{8, 1, K::Number}}},
      {"x1 = 2", EditorLanguage::Program, {{5, 1, K::Number}}},
      {"@SQLEXEC select * from t where n = 'x'", EditorLanguage::Script,
       {{0, 8, K::Command}, {9, 6, K::Keyword}, {18, 4, K::Keyword}, {25, 5, K::Keyword}, {35, 3, K::String}}},
      {"@ sleep 10 -- wait", EditorLanguage::Script, {{0, 7, K::Command}, {8, 2, K::Number}, {11, 7, K::Comment}}},
      {"@frobnicate now", EditorLanguage::Script, {}},
      {"* select", EditorLanguage::Script, {{0, 8, K::Comment}}},
      {"@OPEN dsn && [x]", EditorLanguage::Script, {{0, 5, K::Command}, {10, 6, K::Comment}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::tuple<std::size_t, std::size_t, K>> got;
    for (const auto& s : console::syntaxSpans(c.line, c.language)) got.emplace_back(s.start, s.length, s.kind);
    // Comparing the full lists also catches a span that should not be there.
    EXPECT_EQ(got, c.spans);
  }
}

class ProgramEditorTest : public ConsoleFixture {};

TEST_F(ProgramEditorTest, CloseAsksOnlyWithUnsavedChangesAndYesSaves) {
  const fs::path p = write("p.prg", "x = 1\n");
  ProgramEditor e(p.string(), EditorLanguage::Program);
  e.init();
  EXPECT_FALSE(e.modified());
  // Replacing zero characters at position 0 is an insertion.
  e.view().replace(0, 0, "* head\n");
  EXPECT_TRUE(e.modified());
  // The answer is queued first, because requestClose asks its question before it returns.
  desk.answer(shell::MessageAnswer::Yes);
  EXPECT_TRUE(e.requestClose());
  EXPECT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(read(p), "* head\nx = 1\n");

  ProgramEditor again(p.string(), EditorLanguage::Program);
  again.init();
  EXPECT_TRUE(again.requestClose());
  // The count is still that of the first editor's question.
  EXPECT_EQ(desk.messages.size(), 1u) << "nothing changed: no question";
}

TEST_F(ProgramEditorTest, EndingTheProgramAsksAboutUnsavedChangesFirst) {
  const fs::path p = write("q.prg", "x = 1\n");
  ProgramEditor e(p.string(), EditorLanguage::Program);
  e.init();
  e.view().replace(0, 0, "y = 2\n");
  shell::globals().bendofjob = false;

  // One Cancel in an open editor is enough to stop the whole program from ending.
  desk.answer(shell::MessageAnswer::Cancel);
  shell::endquillmoss();
  EXPECT_FALSE(shell::globals().bendofjob) << "Cancel keeps the program and the editor";
  EXPECT_FALSE(e.released());
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Save changes to " + p.string() + "?");

  // With Yes the file is saved and the editor released before the program counts as ended.
  desk.answer(shell::MessageAnswer::Yes);
  shell::endquillmoss();
  EXPECT_TRUE(shell::globals().bendofjob);
  EXPECT_TRUE(e.released());
  EXPECT_EQ(read(p), "y = 2\nx = 1\n");
  shell::globals().bendofjob = false;
}

TEST_F(ProgramEditorTest, AFailedSaveKeepsTheEditorAndTheText) {
  // A file where its directory should be: no one can write there.
  write("blocker", "");
  // The file cannot be loaded either, yet the editor starts with an empty text and shows no
  // message: the two counted below are the save question and the error.
  const fs::path p = dir / "blocker" / "p.prg";
  ProgramEditor e(p.string(), EditorLanguage::Program);
  e.init();
  e.view().replace(0, 0, "x = 1\n");
  desk.answer(shell::MessageAnswer::Yes);  // save changes?
  // Yes alone does not close the editor; the save has to succeed, otherwise the unsaved text would
  // be lost.
  EXPECT_FALSE(e.requestClose());
  EXPECT_FALSE(e.released());
  EXPECT_EQ(e.text(), "x = 1\n");
  ASSERT_EQ(desk.messages.size(), 2u);
  // Only the beginning is compared, because the reason after the colon depends on the system.
  EXPECT_EQ(desk.messages[1].text.rfind("File " + p.string() + " could not be saved: ", 0), 0u) << desk.messages[1].text;
}

TEST_F(ProgramEditorTest, SaveAsWritesTheNewNameAndALatin1FileStaysLatin1) {
  // The literal is split before the e, which is a hexadecimal digit and would otherwise be read as
  // part of the escape. The two escaped bytes are Latin-1 and not valid UTF-8 here.
  const fs::path p = write("old.prg", std::string("? \"Gr\xFC\xDF" "e\"\n"));
  ProgramEditor e(p.string(), EditorLanguage::Program);
  e.init();
  // Inside the editor the text is UTF-8, whatever the encoding of the file.
  EXPECT_EQ(e.text(), "? \"Grüße\"\n");
  e.view().replace(e.text().size(), 0, "? 1\n");
  desk.answerPicker((dir / "copy").string());
  ASSERT_TRUE(e.saveAs());
  // The missing extension is added, and the editor works on the new file from here on.
  EXPECT_EQ(e.path(), (dir / "copy.prg").string());
  // The two letters are single bytes again, so the encoding of the loaded file carries over to the
  // new name.
  EXPECT_EQ(read(dir / "copy.prg"), std::string("? \"Gr\xFC\xDF" "e\"\n? 1\n"));
  EXPECT_EQ(read(p), std::string("? \"Gr\xFC\xDF" "e\"\n"));
  EXPECT_FALSE(e.modified());
  EXPECT_EQ(desk.pickers.at(0).extensions, "prg");

  // Another existing file is replaced only after a Yes, even with the overwrite confirmation off.
  tabula::Environment::current().safety = false;
  const fs::path other = write("other.prg", "keep me\n");
  desk.answerPicker(other.string());
  desk.answer(shell::MessageAnswer::No);
  EXPECT_FALSE(e.saveAs());
  EXPECT_EQ(desk.lastMessage(), other.string() + " already exists.\rReplace it?");
  EXPECT_EQ(desk.messages.back().defaultButton, 2);
  EXPECT_EQ(read(other), "keep me\n");
  // A refused replacement leaves the editor on its earlier file.
  EXPECT_EQ(e.path(), (dir / "copy.prg").string());
}

TEST_F(ProgramEditorTest, GoToLineFindAndReplace) {
  // The lines begin at 0, 8 and 26. The final line feed opens an empty fourth line at 44, which is
  // where goToLine(99) ends up.
  const fs::path p = write("s.sql", "@OPEN a\n@SQLEXEC select 1\n@sqlexec select 2\n");
  ProgramEditor e(p.string(), EditorLanguage::Script);
  e.init();
  e.goToLine(3);
  EXPECT_EQ(e.view().cursor(), 26u);
  e.goToLine(99);
  EXPECT_EQ(e.view().cursor(), 44u) << "past the end: the last line";
  e.goToLine(1);
  ASSERT_TRUE(e.findNext("sqlexec", {}));
  EXPECT_EQ(e.selectionStart, 9u);
  // The second search goes on behind the current match: from 9 to 27, not 9 again.
  ASSERT_TRUE(e.findNext("sqlexec", {}));
  EXPECT_EQ(e.selectionStart, 27u);
  EXPECT_FALSE(e.findNext("zap", {}));
  EXPECT_EQ(desk.lastMessage(), "Cannot find \"zap\".");
  // Returns the number of replacements. The search ignores case by default, while the new text
  // goes in exactly as given.
  EXPECT_EQ(e.replaceAll("select", "SELECT", {}), 2);
  EXPECT_EQ(e.text(), "@OPEN a\n@SQLEXEC SELECT 1\n@sqlexec SELECT 2\n");
  EXPECT_TRUE(e.modified());
  e.goToLine(1);
  ASSERT_TRUE(e.findNext("SELECT", {}));
  // The match selected by findNext, at 17, is replaced, and then the following one at 35 is
  // selected.
  EXPECT_TRUE(e.replaceNext("SELECT", "select", {}));
  EXPECT_EQ(e.text(), "@OPEN a\n@SQLEXEC select 1\n@sqlexec SELECT 2\n");
  EXPECT_EQ(e.selectionStart, 35u) << "the next occurrence is selected";

  // Replace with an empty Find box changes nothing.
  const std::string before = e.text();
  // An empty selection equals an empty search text, so a plain comparison of the two would insert
  // X at the start. The call must refuse instead.
  e.view().select(0, 0);
  e.selectionStart = 0;
  e.selectionLength = 0;
  EXPECT_FALSE(e.replaceNext("", "X", {}));
  EXPECT_EQ(e.text(), before);
}

// ---- the Qt window, offscreen

TEST_F(ProgramEditorTest, QtEditorOpensTypesFindsSavesAndAsksOnADirtyClose) {
  const fs::path p = write("q.prg", "USE customers\n? 'x'\n");
  shell::globals().gcommandfont.name = "Monospace";
  shell::globals().gcommandfont.size = 13;
  ProgramEditor model(p.string(), EditorLanguage::Program);
  // The form is attached before init, so the loaded text has to reach the control through the
  // model's view.
  console::qt::FrmProgramEditor form(model, nullptr);
  model.init();
  auto* editor = form.editor();
  EXPECT_EQ(editor->accessibleName(), "edtprogram");
  EXPECT_EQ(editor->font().pointSize(), 13);
  EXPECT_EQ(editor->toPlainText(), "USE customers\n? 'x'\n");
  EXPECT_FALSE(model.modified());
  EXPECT_GT(editor->gutterWidth(), 0);

  // The keyword is coloured.
  QCoreApplication::processEvents();
  // The colouring is read from the layout of the first block, after pending events have run. USE
  // gives start 0 and length 3.
  const auto formats = editor->document()->firstBlock().layout()->formats();
  ASSERT_FALSE(formats.isEmpty());
  EXPECT_EQ(formats.first().start, 0);
  EXPECT_EQ(formats.first().length, 3);
  EXPECT_EQ(formats.first().format.fontWeight(), QFont::Bold);

  // The file ends with a line feed, so the typing goes on a new third line.
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "? customers");
  EXPECT_TRUE(model.modified());

  QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(form.findBar()->isHidden()) << "Ctrl+F opens the find bar";
  EXPECT_TRUE(editor->toPlainText().endsWith("? customers")) << "the key is the editor's, not typed";
  ASSERT_TRUE(model.findNext("CUSTOMERS", form.findOptions(false)));
  EXPECT_EQ(editor->textCursor().selectedText(), "customers");
  EXPECT_EQ(editor->textCursor().selectionStart(), 4);

  QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
  // The typed last line has no line feed, and saving does not add one.
  EXPECT_EQ(read(p), "USE customers\n? 'x'\n? customers");
  EXPECT_FALSE(model.modified());

  QTest::keyClicks(editor, "!");
  desk.answer(shell::MessageAnswer::Cancel);
  EXPECT_FALSE(model.requestClose());
  // The earlier Ctrl+S saved without a question, so this is the first message.
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Save changes to " + p.string() + "?");
  desk.answer(shell::MessageAnswer::No);
  EXPECT_TRUE(model.requestClose());
  EXPECT_TRUE(model.released());
  // No closes the editor and drops the last edit; the file is as Ctrl+S left it.
  EXPECT_EQ(read(p), "USE customers\n? 'x'\n? customers");
}

// ---- completion of tables and fields

class ProgramCompletionTest : public ProgramEditorTest {
 protected:
  void SetUp() override {
    ProgramEditorTest::SetUp();
    using tabula::table::FieldType;
    using tabula::table::makeField;
    for (const char* name : {"Customers.dbf", "cities.DBF"}) {
      auto t = tabula::table::Table::create((dir / name).string(),
                                            {makeField("NAME", FieldType::Character, 20),
                                             makeField("CITY", FieldType::Character, 20),
                                             makeField("CUSTNO", FieldType::Numeric, 6)});
      ASSERT_TRUE(t) << t.status().message();
      ASSERT_TRUE((*t)->close());
    }
    write("notes.txt", "not a table");
  }
  std::vector<std::string> at(const std::string& marked) {
    std::string text = marked;
    const std::size_t caret = text.find('|');
    text.erase(caret, 1);
    return console::programCompletions(text, caret, {dir.string()}).names;
  }
};

TEST_F(ProgramCompletionTest, TablesOfTheDirectoryAndTheFieldsOfTheTablesTheProgramUses) {
  using V = std::vector<std::string>;
  EXPECT_EQ(at("USE cu|"), (V{"Customers"}));
  EXPECT_EQ(at("USE |"), (V{"cities", "Customers"}));
  EXPECT_EQ(at("USE customers ALIAS c\n? c->n|"), (V{"NAME"}));
  EXPECT_EQ(at("USE customers ALIAS c\n? c.|"), (V{"NAME", "CITY", "CUSTNO"}));
  EXPECT_EQ(at("? cities->ci|"), (V{"CITY"}));
  // Without a table before it: tables, then the fields of the tables used.
  EXPECT_EQ(at("USE customers\nREPLACE cu|"), (V{"Customers", "CUSTNO"}));
  EXPECT_EQ(at("? nosuch->|"), V{});
}

TEST_F(ProgramCompletionTest, TheEditorOffersThemAsThePersonTypes) {
  const fs::path p = write("c.prg", "USE customers ALIAS c\n");
  ProgramEditor model(p.string(), EditorLanguage::Program);
  console::qt::FrmProgramEditor form(model, nullptr);
  model.init();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* editor = form.editor();
  editor->setFocus();
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, "? c->ci");
  QWidget* popup = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (w->accessibleName() == "lstcompletions" && w->isVisible()) popup = w;
  ASSERT_NE(popup, nullptr);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(editor->toPlainText(), "USE customers ALIAS c\n? c->CITY");
  // Return without a list is a new line, as ever.
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(editor->toPlainText(), "USE customers ALIAS c\n? c->CITY\n");
  model.view().setModified(false);
}

}  // namespace
