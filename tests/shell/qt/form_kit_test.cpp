// Offscreen widget tests of the form kit: the two variants, the two heights,
// the form menu's pads, the close box, the edit-box context menu and the
// routing of an error raised in a form's code.
#include "shell/qt/form_kit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "shell/appearance.h"
#include "shell/error_file_viewer.h"
#include "shell/error_report.h"
#include "shell/globals.h"
#include "shell/qt/qt_text.h"
#include "support/scripted_desktop.h"

namespace {

using shell::WindowsFontProperties;
using shell::qt::ClassQuillmossForm;

// Forms come from the registry rather than from a constructor, so a test also covers the
// registration. syncFromModel() runs before the form is handed back, so expectations see the
// model's state already carried into the widgets. The form works on the caller's model by
// reference: declare the model before the form, so that it is destroyed after it.
std::unique_ptr<ClassQuillmossForm> makeForm(shell::FormModel& model) {
  shell::qt::registerShellForms();
  const shell::qt::FormFactory* factory = shell::qt::findForm(model.baseClassName());
  EXPECT_NE(factory, nullptr);
  std::unique_ptr<ClassQuillmossForm> form((*factory)(model, nullptr));
  form->syncFromModel();
  return form;
}

// isHidden() tells whether the bar itself was hidden, while isVisible() would be false for every
// child of a form that has not been shown. Null means that no bar is up, which is what the button
// variant expects.
QMenuBar* visibleMenuBar(QWidget* form) {
  for (QMenuBar* bar : form->findChildren<QMenuBar*>())
    if (!bar->isHidden()) return bar;
  return nullptr;
}

std::vector<std::string> padTexts(QMenuBar* bar) {
  std::vector<std::string> out;
  for (QAction* a : bar->actions()) out.push_back(a->text().toStdString());
  return out;
}

// The match is on the exact caption, so a pad whose caption changes, such as "Hide Buttons"
// turning into "Show Buttons", has to be looked up under its new text.
QAction* pad(QMenuBar* bar, const QString& text) {
  for (QAction* a : bar->actions())
    if (a->text() == text) return a;
  return nullptr;
}

class FormKitTest : public ::testing::Test {
 protected:
  // Fresh globals for each test: gshowmenubuttons outlives a form by design, so a choice made in
  // one test would otherwise change the heights and captions expected in the next.
  void SetUp() override { shell::globals() = shell::Globals{}; }
  testsupport::ScriptedDesktop desk;
};

TEST_F(FormKitTest, ButtonVariantHasNoMenuAndAlwaysItsFullFixedHeight) {
  shell::globals().gshowmenubuttons = true;  // read only in the menu variant
  WindowsFontProperties model(false);
  auto form = makeForm(model);
  EXPECT_EQ(form->objectName(), "frmWindowsFontProperties");
  EXPECT_EQ(visibleMenuBar(form.get()), nullptr);
  EXPECT_EQ(form->height(), 165);
  EXPECT_EQ(form->width(), 515);
  // Equal minimum and maximum are the sign of a fixed height; the sizable viewer further down is
  // checked for the opposite.
  EXPECT_EQ(form->minimumHeight(), form->maximumHeight());
  EXPECT_EQ(form->font().family(), "Arial");
  EXPECT_EQ(form->font().pointSize(), 8);
}

TEST_F(FormKitTest, MenuVariantShowsHideButtonsApplyExitAndCutsTheButtonStripWhenHidden) {
  WindowsFontProperties model(true);
  auto form = makeForm(model);
  EXPECT_EQ(form->objectName(), "frmWindowsFontPropertiesM");
  QMenuBar* bar = visibleMenuBar(form.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(padTexts(bar), (std::vector<std::string>{"Hide Buttons", "Apply", "Exit"}));
  EXPECT_FALSE(pad(bar, "Apply")->isEnabled());
  // The bar's height depends on the style and font in use, so it is measured and added to the 165
  // pixels of the form proper instead of being written as a number.
  const int menuHeight = bar->sizeHint().height();
  EXPECT_EQ(form->height(), menuHeight + 165);

  pad(bar, "Hide Buttons")->trigger();
  EXPECT_TRUE(shell::globals().gshowmenubuttons);
  // The bar is fetched again after the toggle, so the test holds whether the form relabels the old
  // bar or puts up another one.
  bar = visibleMenuBar(form.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(padTexts(bar)[0], "Show Buttons");
  // Without the button strip 120 of the 165 pixels remain, so hiding the buttons takes off 45.
  EXPECT_EQ(form->height(), bar->sizeHint().height() + 120);
  EXPECT_EQ(form->minimumHeight(), form->maximumHeight());  // cannot be resized

  // The choice carries over to the next dialog.
  WindowsFontProperties next(true);
  // The second model is built just like the first, so the changed caption can only come from the
  // globals.
  auto nextForm = makeForm(next);
  EXPECT_EQ(padTexts(visibleMenuBar(nextForm.get()))[0], "Show Buttons");
}

TEST_F(FormKitTest, TickingARowEnablesItsButtonsApplyAndTheApplyPad) {
  WindowsFontProperties model(true);
  auto form = makeForm(model);
  auto* apply = form->findChild<QPushButton*>("cmdapply");
  auto* style = form->findChild<QPushButton*>("cmdstyle2");
  ASSERT_NE(apply, nullptr);
  ASSERT_NE(style, nullptr);
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_FALSE(style->isEnabled());
  auto boxes = form->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 3);
  // Index 1 is the second row, whose button is cmdstyle2: the control names count from one, the
  // model's arrays from zero. setChecked() emits toggled() but not clicked(), so the form has to
  // react to the change of state, not to a mouse click.
  boxes[1]->setChecked(true);
  EXPECT_TRUE(model.ticked[1]);
  EXPECT_TRUE(apply->isEnabled());
  EXPECT_TRUE(style->isEnabled());
  EXPECT_TRUE(pad(visibleMenuBar(form.get()), "Apply")->isEnabled());
  // click() does nothing on a disabled button, so this step depends on the tick above having
  // enabled it.
  apply->click();
  EXPECT_TRUE(model.released());
  EXPECT_EQ(model.applyRow, (std::array<bool, 3>{false, true, false}));
}

TEST_F(FormKitTest, CloseBoxAndEscRunCmdcancel) {
  WindowsFontProperties model(false);
  auto form = makeForm(model);
  // The row is ticked first so that the all-false applyRow below means something: closing must
  // drop the pending choice, not apply it.
  model.setTicked(0, true);
  // The unique_ptr still owns the form after close(), so a form must not delete itself when it is
  // closed.
  form->close();
  EXPECT_TRUE(model.released());
  EXPECT_EQ(model.applyRow, (std::array<bool, 3>{false, false, false}));

  WindowsFontProperties other(false);
  auto second = makeForm(other);
  static_cast<QDialog*>(second.get())->reject();  // what Esc does
  EXPECT_TRUE(other.released());
}

TEST_F(FormKitTest, ErrorFileViewerIsSizableWithOnlyAnExitPadAndAnEditAreaFillingIt) {
  shell::ErrorFile model(true);
  model.text = "Error in line 1";
  auto form = makeForm(model);
  EXPECT_EQ(form->minimumWidth(), 245);
  EXPECT_EQ(form->minimumHeight(), 50);
  EXPECT_NE(form->minimumHeight(), form->maximumHeight());
  QMenuBar* bar = visibleMenuBar(form.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(padTexts(bar), (std::vector<std::string>{"Exit"}));
  auto* edit = form->findChild<shell::qt::cPtrEditBox*>("edterrorfile");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->toPlainText(), "Error in line 1");
  // The viewer turns the bar off itself; a plain cPtrEditBox starts with it always on.
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  form->resize(700, 400);
  // The area is measured against body() and not against 700 by 400, because the menu bar lies
  // within the form too.
  EXPECT_EQ(edit->width(), form->body()->width());
  EXPECT_EQ(edit->height(), form->body()->height());
  auto* exit = form->findChild<QPushButton*>("cmdcancel");
  ASSERT_NE(exit, nullptr);
  EXPECT_FALSE(exit->isVisible());
  pad(bar, "Exit")->trigger();
  EXPECT_TRUE(model.released());
}

TEST(EditContextMenu, NineBarsWithTheirAccessKeys) {
  std::vector<std::string> prompts;
  // Six commands and three separators make the nine bars. accessKeyCaption() keeps blanks around a
  // prompt, hence the trim before comparing.
  for (const auto& bar : shell::editContextBars())
    prompts.push_back(bar.separator ? "---" : shell::qt::accessKeyCaption(bar.prompt).trimmed().toStdString());
  EXPECT_EQ(prompts, (std::vector<std::string>{"C&ut", "&Copy", "&Paste", "---", "&Undo", "---", "C&lear", "---",
                                              "&Select All"}));
}

// Each step builds on the one before: Clear removes what SelectAll marked, and Undo brings it
// back. Clear therefore has to be an undoable edit; QPlainTextEdit's and QTextEdit's own clear()
// would also wipe the undo history.
TEST(EditContextMenu, ClearAndSelectAllActThroughTheKeystrokes) {
  shell::qt::cPtrEditBox edit(nullptr);
  edit.setPlainText("some text");
  edit.runEditCommand(shell::EditCommand::SelectAll);
  EXPECT_EQ(edit.textCursor().selectedText(), "some text");
  edit.runEditCommand(shell::EditCommand::Clear);
  EXPECT_EQ(edit.toPlainText(), "");
  edit.runEditCommand(shell::EditCommand::Undo);
  EXPECT_EQ(edit.toPlainText(), "some text");
}

TEST(PositionRule, DefaultIsTenPixelsInsideTheMainWindowAndBadPositionsAreReplaced) {
  // The first two numbers are top and left: 100 + 10 gives 110 and 200 + 10 gives 210. With false
  // as the second argument the main window's origin is not added, and both come out as 10.
  const shell::WindowRect main{100, 200, 670, 1010};
  EXPECT_EQ(shell::defaultFormPosition(main, true).top, 110);
  EXPECT_EQ(shell::defaultFormPosition(main, true).left, 210);
  EXPECT_EQ(shell::defaultFormPosition(main, false).top, 10);
  EXPECT_EQ(shell::defaultFormPosition(main, false).left, 10);
  // One bad coordinate replaces both: top 90 lies above the window's 100, and left goes to 210
  // although 300 was acceptable by itself.
  auto corrected = shell::correctFormPosition({90, 300}, main, true);  // above the main window
  EXPECT_EQ(corrected.top, 110);
  EXPECT_EQ(corrected.left, 210);
  corrected = shell::correctFormPosition({150, 300}, main, true);
  EXPECT_EQ(corrected.top, 150);
  EXPECT_EQ(corrected.left, 300);
  // Here the limit is zero rather than the main window's corner, so left -1 is out of range and
  // becomes 10.
  corrected = shell::correctFormPosition({5, -1}, main, false);
  EXPECT_EQ(corrected.left, 10);
}

TEST(AccessKeys, MarkerBecomesAmpersandAndAmpersandsAreKept) {
  EXPECT_EQ(shell::qt::accessKeyCaption("\\<Exit"), "&Exit");
  // Qt takes a single ampersand in a caption as an access key mark, so a literal one must be
  // doubled to show.
  EXPECT_EQ(shell::qt::accessKeyCaption("Save & Go"), "Save && Go");
  EXPECT_EQ(shell::qt::accessKeyCaption(" Program  "), " Program  ");
}

// ---- an error raised in a form's code --------------------------------------

class RecordingHost : public shell::FatalReportHost {
 public:
  void removeShutdownHook() override {}
  void removeErrorHook() override {}
  // Only records the call. The process has to go on, or the test could not look at the report
  // afterwards.
  void endProgram() override { ended = true; }
  bool ended = false;
};

class BoomModel : public shell::FormModel {
 public:
  BoomModel() : FormModel("frmBoom", false) {}
};

class FrmBoom : public ClassQuillmossForm {
 public:
  explicit FrmBoom(BoomModel& m) : ClassQuillmossForm(m, nullptr) {
    setFormSize(200, 100);
    // The exception must be caught within the form's click handling, since Qt does not support
    // exceptions passing through its signal delivery. The button's name supplies the "cmdboom" of
    // the "cmdboom.click" expected in the report.
    addButton("cmdboom", "\\<Boom", 10, 10, [] { throw std::runtime_error("Variable 'X' is not found."); });
  }
};

TEST_F(FormKitTest, ExceptionInAButtonReachesTheFormReportWithFormCaptionAndMethod) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("qm_boom_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto cwd = std::filesystem::current_path();  // the report makes gtempdir the working directory
  shell::globals().gtempdir = dir.string() + "/";
  RecordingHost host;
  shell::setFatalReportHost(&host);
  BoomModel model;
  model.ccaption = "Boom Caption";
  FrmBoom form(model);
  form.findChild<QPushButton*>("cmdboom")->click();
  // The host is a local registered by address, so it is taken out again before it goes out of
  // scope.
  shell::setFatalReportHost(nullptr);
  EXPECT_TRUE(host.ended);
  ASSERT_EQ(desk.messages.size(), 1u);
  const std::string& text = desk.messages[0].text;
  EXPECT_NE(text.find("Variable 'X' is not found."), std::string::npos) << text;
  // The search is case-sensitive: the report carries the class name in lower case, although the
  // model was given "frmBoom".
  EXPECT_NE(text.find("frmboom"), std::string::npos) << text;
  EXPECT_NE(text.find("cmdboom.click"), std::string::npos) << text;
  // Leave the directory before deleting it, so that later tests do not run from a working
  // directory that is gone.
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The kit's controls carry their settings from construction.
TEST(ControlClasses, SizesLimitsAndFonts) {
  // The parent is declared before its controls, so they are destroyed first and detach themselves.
  // In the other order the parent would try to delete objects that live on the stack.
  QWidget parent;
  shell::qt::cPtrButton button(&parent, "\\<Apply");
  EXPECT_EQ(button.size(), QSize(75, 25));
  EXPECT_EQ(button.text(), "&Apply");
  EXPECT_FALSE(button.isDefault());
  shell::qt::cPtrTextbox text(&parent);
  EXPECT_EQ(text.size(), QSize(100, 20));
  EXPECT_EQ(text.maxLength(), 20);
  EXPECT_EQ(text.palette().color(QPalette::Highlight), QColor(165, 210, 255));
  shell::qt::cPtrTextboxD disabledLooksActive(&parent);
  // Equal colours in both groups keep the text of a disabled box from being greyed.
  EXPECT_EQ(disabledLooksActive.palette().color(QPalette::Disabled, QPalette::Text),
            disabledLooksActive.palette().color(QPalette::Active, QPalette::Text));
  shell::qt::cPtrEditBox edit(&parent);
  EXPECT_EQ(edit.size(), QSize(150, 50));
  // Tab is typed into the text instead of moving to the next control.
  EXPECT_FALSE(edit.tabChangesFocus());
  EXPECT_EQ(edit.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  shell::qt::cPtrComboBox combo(&parent);
  EXPECT_TRUE(combo.isEditable());
  EXPECT_EQ(combo.width(), 150);
  shell::qt::cPtrGridLB grid(&parent);
  EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 16);
  EXPECT_FALSE(grid.showGrid());
  grid.setGridLines(3);
  EXPECT_TRUE(grid.showGrid());
  EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
  shell::qt::cPtrLabel label(&parent, "Command Window:");
  EXPECT_EQ(label.font().family(), "Arial");
  EXPECT_EQ(label.font().pointSize(), 8);
}

TEST(ControlClasses, TextboxAlignsNumbersRightAndTextLeft) {
  QWidget parent;
  shell::qt::cPtrTextbox box(&parent);
  // alignment() also holds vertical flags; the mask leaves the horizontal part for the comparison.
  EXPECT_EQ(box.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  // The number arrives as formatted text, so the box learns that it holds a number from the method
  // called, not from the characters.
  box.setNumberValue("  1,234");
  EXPECT_TRUE(box.holdsNumber());
  EXPECT_EQ(box.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  box.setText("12a");  // edited: still a number box
  EXPECT_EQ(box.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  box.setValue("1234");  // digits held as text stay left
  EXPECT_FALSE(box.holdsNumber());
  EXPECT_EQ(box.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_EQ(box.text(), "1234");
}

TEST(ControlClasses, OptionGroupValueIsOneBased) {
  shell::qt::cPtrOptGroup group(nullptr);
  group.setButtons({"Exclusive", "Shared"});
  // Filling the group selects its first button, so the value starts at 1 and not at "nothing
  // chosen".
  EXPECT_EQ(group.value(), 1);
  group.setValue(2);
  EXPECT_EQ(group.value(), 2);
  EXPECT_EQ(group.group()->buttons().size(), 2);
}

TEST(ControlClasses, GroupPlacesItsFrameSevenPixelsDownAndHidesAnEmptyTitle) {
  QWidget parent;
  shell::qt::cPtrGroup group(&parent, "Options", 10, 20, 200, 100);
  auto* frame = group.findChild<QWidget*>("opggroup");
  auto* title = group.findChild<QLabel*>("lbllabel");
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(title, nullptr);
  // Coordinates are relative to the group, so its own 10, 20 does not appear. The frame starts 7
  // pixels down and loses them in height, 100 - 7 = 93, while the title sits at the top across the
  // frame's upper edge.
  EXPECT_EQ(frame->geometry(), QRect(0, 7, 200, 93));
  EXPECT_EQ(title->pos(), QPoint(5, 0));
  EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0, 0, 215));
  EXPECT_FALSE(title->isHidden());
  group.setCaption("");
  EXPECT_TRUE(title->isHidden());
}

}  // namespace

namespace {

// Two libraries' dialogs of one name (as the remote and the local table
// list): each model gets the form registered for its own type, whatever the
// order of registration.
struct RemoteList : shell::FormModel {
  RemoteList() : FormModel("frmSameNameList", false) {}
};
// Same name and same base as RemoteList: the C++ type is the only thing that tells the two models
// apart.
struct LocalList : shell::FormModel {
  LocalList() : FormModel("frmSameNameList", false) {}
};
struct NamedForm : ClassQuillmossForm {
  // Runs after the base constructor, so the name given here is the one that stays and shows which
  // registration built the form.
  NamedForm(shell::FormModel& m, const char* name) : ClassQuillmossForm(m, nullptr) { setObjectName(name); }
};

TEST(FormRegistry, DialogsOfOneNameInTwoLibrariesEachGetTheirOwnForm) {
  shell::qt::registerForm("frmSameNameList", [](shell::FormModel& m, QWidget*) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<RemoteList>(m)) return new NamedForm(*own, "remote");
    // Null means "not my model" and lets the other registration under this name have its turn.
    return nullptr;
  });
  // A second registration under a known name must add to the first, not replace it, or the remote
  // model would get no form.
  shell::qt::registerForm("frmSameNameList", [](shell::FormModel& m, QWidget*) -> ClassQuillmossForm* {
    if (auto* own = shell::qt::ownModel<LocalList>(m)) return new NamedForm(*own, "local");
    return nullptr;
  });
  const shell::qt::FormFactory* factory = shell::qt::findForm("frmSameNameList");
  ASSERT_NE(factory, nullptr);
  RemoteList remote;
  LocalList local;
  std::unique_ptr<ClassQuillmossForm> a((*factory)(remote, nullptr));
  std::unique_ptr<ClassQuillmossForm> b((*factory)(local, nullptr));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->objectName(), "remote");
  EXPECT_EQ(b->objectName(), "local");
  // A plain FormModel has the right name but neither type, so both registrations decline and the
  // caller gets null. A name that is found does not guarantee a form.
  shell::FormModel other("frmSameNameList", false);
  EXPECT_EQ((*factory)(other, nullptr), nullptr);
}

}  // namespace
