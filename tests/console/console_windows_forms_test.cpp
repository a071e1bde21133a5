// The Qt forms of the command window, the statement-sequence window and the
// scratch pad, offscreen: controls, names, fonts, tips, and Enter running
// the line under the caret.

#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "console/command_window.h"
#include "console/exec_script.h"
#include "console/qt/console_windows_forms.h"
#include "console/scratchpad.h"
#include "session_test_support.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"

namespace {

using consoletest::ConsoleTest;
using shell::qt::ClassQuillmossForm;

// Searches the descendants, not the form itself, and accepts either the accessible name or the
// object name. The result is null when nothing matches, so callers check it before use.
QWidget* named(QWidget& form, const char* name) {
  for (auto* w : form.findChildren<QWidget*>())
    if (w->accessibleName() == name || w->objectName() == name) return w;
  return nullptr;
}

// Builds the form through the registered factory, as the name of the model's class demands, and
// gives null when none is registered. The form works on the caller's model, so the model must be
// declared first and outlive it.
std::unique_ptr<ClassQuillmossForm> formOf(shell::FormModel& model) {
  console::qt::registerConsoleWindowForms();
  const auto* factory = shell::qt::findForm(model.baseClassName());
  if (!factory) return nullptr;
  std::unique_ptr<ClassQuillmossForm> form((*factory)(model, nullptr));
  // The form is already attached when init runs; syncFromModel then brings the controls into line
  // with what init set up.
  model.init();
  form->syncFromModel();
  return form;
}

class ConsoleFormsTest : public ConsoleTest {};

TEST_F(ConsoleFormsTest, CommandWindowControlsAndEnterRunsTheLineUnderTheCaret) {
  // Both variants run in one test, so each pass sets the globals it depends on again; the first
  // pass has changed the history by then.
  for (bool menu : {false, true}) {
    shell::globals().gformshavemenus = menu;
    shell::globals().gcommandhistory = "? \"one\"\r\n? \"two\"\r\n";
    shell::globals().gcommandfont.name = "DejaVu Sans Mono";
    shell::globals().gcommandfont.bold = true;
    console::CommandWindow model(menu, tabula::table::defaultWorkAreas());
    auto form = formOf(model);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Command");
    // qobject_cast gives null both for a missing control and for one of another class, so the
    // single assertion below covers both.
    auto* edit = qobject_cast<QPlainTextEdit*>(named(*form, "edtcommand"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->accessibleName(), "edtcommand");
    EXPECT_EQ(edit->toPlainText(), "? \"one\"\n? \"two\"\n");
    // Each line is seven characters and a line feed, which puts the caret at 16, on the empty line
    // after the history.
    EXPECT_EQ(edit->textCursor().position(), edit->toPlainText().size());
    EXPECT_TRUE(edit->font().bold());
    EXPECT_TRUE(edit->tabChangesFocus());
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* settings = qobject_cast<QPushButton*>(named(*form, "cmdsettings"));
    auto* open = qobject_cast<QPushButton*>(named(*form, "cmdopendbf"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(open, nullptr);
    ASSERT_NE(named(*form, "cmdcancel"), nullptr);
    EXPECT_EQ(settings->toolTip(), "General Settings");
    EXPECT_EQ(open->toolTip(), "Opens a TBX table");
    EXPECT_EQ(open->text(), "&Open Table");
    // The menu bar has to exist in the menu variant and be absent in the other.
    EXPECT_EQ(form->findChild<QMenuBar*>() != nullptr, menu);

    // The caret on the first line: Enter runs it and shows the history again.
    QTextCursor c = edit->textCursor();
    // Position 3 lies inside the first line, which covers positions 0 to 7.
    c.setPosition(3);
    edit->setTextCursor(c);
    // Emptied so that the absence of "two" below proves that just the caret's line ran, and so
    // that the second pass does not see output of the first.
    desk.output.clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_NE(desk.output.find("one"), std::string::npos) << desk.output;
    EXPECT_EQ(desk.output.find("two"), std::string::npos);
    // The line is appended although the same command is already in the history; repeats are kept.
    EXPECT_EQ(edit->toPlainText(), "? \"one\"\n? \"two\"\n? \"one\"\n");
    // On the empty last line Enter makes a new line and runs nothing.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), "? \"one\"\n? \"two\"\n? \"one\"\n\n");
    // The extra line feed lives in the control alone: the history still holds three commands, each
    // ended with a carriage return and a line feed.
    EXPECT_EQ(shell::globals().gcommandhistory, "? \"one\"\r\n? \"two\"\r\n? \"one\"\r\n");
    form->close();
  }
}

TEST_F(ConsoleFormsTest, ExecScriptControlsTipsAndLastScript) {
  for (bool menu : {false, true}) {
    shell::globals().gformshavemenus = menu;
    // The click on Execute further down fills this global. Left over from the first pass, it would
    // enable Last Script from the start of the second.
    shell::globals().glasttbxscript.clear();
    console::ExecScript model(menu);
    auto form = formOf(model);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), " Execute Script");
    auto* edit = qobject_cast<QPlainTextEdit*>(named(*form, "edttbxscript"));
    ASSERT_NE(edit, nullptr);
    // A new window holds a single blank, not an empty text.
    EXPECT_EQ(edit->toPlainText(), " ");
    struct B {
      const char* name;
      const char* text;
      const char* tip;
    } buttons[] = {
        {"cmdexecscript", "E&xecute", "Execute TBX Statements Sequence"},
        {"cmdloadscript", "&Load Script", "Retrieves a previously edited and saved TBX Statements Sequence from a file"},
        {"cmdsavescript", "&Save Script", "Saves current TBX Statements Sequence (in the edit window) to a file"},
        {"cmdlastscript", "Las&t Script", "Retrieves last executed TBX Statements Sequence to the editing window"},
        {"cmdclear", "C&lear", "Clears content of editing window"},
        {"cmdcancel", "&Exit", ""},
    };
    for (const B& b : buttons) {
      auto* w = qobject_cast<QPushButton*>(named(*form, b.name));
      ASSERT_NE(w, nullptr) << b.name;
      EXPECT_EQ(w->text(), b.text);
      EXPECT_EQ(w->toolTip(), b.tip);
    }
    EXPECT_TRUE(named(*form, "cmdexecscript")->font().bold());
    // Nothing has been executed yet, so there is no sequence to bring back; the first Execute
    // enables the button.
    EXPECT_FALSE(named(*form, "cmdlastscript")->isEnabled());
    edit->setPlainText("? \"x\"");
    qobject_cast<QPushButton*>(named(*form, "cmdexecscript"))->click();
    EXPECT_TRUE(named(*form, "cmdlastscript")->isEnabled());
    EXPECT_NE(desk.output.find("x"), std::string::npos);
    // The menu bar adds its own height to the window. With its size hint taken off, both variants
    // must come to the same 470.
    EXPECT_EQ(form->height() - (form->findChild<QMenuBar*>() ? form->findChild<QMenuBar*>()->sizeHint().height() : 0),
              470);
    form->close();
  }
}

TEST_F(ConsoleFormsTest, ScratchPadShowsItsTextAndClearEmptiesIt) {
  for (bool menu : {false, true}) {
    shell::globals().gformshavemenus = menu;
    shell::globals().gscratchhistory = "notes";
    console::ScratchWindow model(menu);
    auto form = formOf(model);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Scratch Pad");
    auto* edit = qobject_cast<QPlainTextEdit*>(named(*form, "edtscratch"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), "notes");
    EXPECT_FALSE(named(*form, "cmdcancel")->isVisible());
    // The command goes to the model and the test makes no sync call, so the control must follow by
    // itself.
    model.editCommand(shell::EditCommand::Clear);
    EXPECT_EQ(edit->toPlainText(), "");
    EXPECT_EQ(model.edtscratch, "");
    auto* bar = form->findChild<QMenuBar*>();
    EXPECT_EQ(bar != nullptr, menu);
    if (bar) {
      // An assertion that ends the test, since the next lines index the two entries.
      ASSERT_EQ(bar->actions().size(), 2);
      EXPECT_EQ(bar->actions()[0]->text(), "Muokkaa");
      EXPECT_EQ(bar->actions()[1]->text(), "Poistu");
    }
    form->close();
  }
}

}  // namespace
