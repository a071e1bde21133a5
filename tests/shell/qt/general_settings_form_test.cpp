// Offscreen widget tests of frmGeneralSettings: the two groups, the date
// buttons in their columns with their tool tips, the refresh box, the button
// row and the "O" layout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <memory>
#include <map>

#include "shell/general_settings.h"
#include "shell/globals.h"
#include "tabula/core/environment.h"
#include "shell/qt/form_kit.h"
#include "support/scripted_desktop.h"

namespace {

using shell::GeneralSettings;
using shell::qt::ClassQuillmossForm;

// The form is looked up in the form registry by the model's base class name, so the registration
// is tested along with the form. syncFromModel() comes last and fills the widgets from the model,
// so callers run readSettings() before they call this. The null check is an EXPECT because gtest's
// fatal assertions need a function that returns void.
std::unique_ptr<ClassQuillmossForm> makeForm(shell::FormModel& model) {
  shell::qt::registerShellForms();
  const shell::qt::FormFactory* factory = shell::qt::findForm(model.baseClassName());
  EXPECT_NE(factory, nullptr);
  std::unique_ptr<ClassQuillmossForm> form((*factory)(model, nullptr));
  form->syncFromModel();
  return form;
}

class GeneralSettingsFormTest : public ::testing::Test {
 protected:
  // The globals outlive a single test, so they go back to their defaults before each one.
  void SetUp() override { shell::globals() = shell::Globals{}; }
  testsupport::ScriptedDesktop desk;
};

TEST_F(GeneralSettingsFormTest, DateButtonsStandInThreeColumnsOfFourFourAndThreeWithTheirLayoutAsToolTip) {
  GeneralSettings model(false, "V");
  model.readSettings(tabula::Environment{});
  auto form = makeForm(model);
  EXPECT_EQ(form->width(), 360);
  EXPECT_EQ(form->height(), 480);
  auto* opg = form->findChild<shell::qt::cPtrOptGroup*>("opgdate");
  ASSERT_NE(opg, nullptr);
  EXPECT_EQ(opg->accessibleName(), "opgdate");
  const auto buttons = opg->group()->buttons();
  ASSERT_EQ(buttons.size(), 11);
  std::map<int, int> perColumn;
  // Button ids run from 1 to 11, the same numbers that dateToolTip() takes. Buttons with the same
  // x count as one column, so a button that is a single pixel off would open a fourth column and
  // fail the size check.
  for (int id = 1; id <= 11; ++id) {
    QAbstractButton* b = opg->group()->button(id);
    ++perColumn[b->x()];
    EXPECT_EQ(b->toolTip().toStdString(), GeneralSettings::dateToolTip(id));
  }
  ASSERT_EQ(perColumn.size(), 3u);
  // A std::map iterates in ascending key order, here the x position, so 4, 4 and 3 are checked
  // from left to right and not just as totals.
  auto it = perColumn.begin();
  EXPECT_EQ((it++)->second, 4);
  EXPECT_EQ((it++)->second, 4);
  EXPECT_EQ(it->second, 3);
  EXPECT_EQ(opg->value(), 9);  // American
  // The ON/OFF rows stand side by side.
  auto* exact = form->findChild<shell::qt::cPtrOptGroup*>("opgexact");
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->group()->button(1)->y(), exact->group()->button(2)->y());
  EXPECT_LT(exact->group()->button(1)->x(), exact->group()->button(2)->x());
}

TEST_F(GeneralSettingsFormTest, ChoicesAndTheRefreshBoxReachTheModelAndApplyIsTheDefaultButton) {
  GeneralSettings model(false, "V");
  model.readSettings(tabula::Environment{});
  auto form = makeForm(model);
  form->findChild<shell::qt::cPtrOptGroup*>("opgcentury")->group()->button(1)->click();
  EXPECT_EQ(model.choice[GeneralSettings::Century], 1);
  auto* refresh = form->findChild<QLineEdit*>("txtrefresh");
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(refresh->accessibleName(), "txtrefresh");
  EXPECT_EQ(refresh->maxLength(), 4);
  // validate() takes both arguments by non-const reference, so it needs variables and not
  // literals. The second check only rules out Invalid, so an Intermediate verdict on "360" would
  // pass too.
  QString text = "12a";
  int pos = 0;
  EXPECT_EQ(refresh->validator()->validate(text, pos), QValidator::Invalid);
  text = "360";
  EXPECT_NE(refresh->validator()->validate(text, pos), QValidator::Invalid);
  refresh->setText("");
  refresh->insert("42");
  // setText() does not raise textEdited, because Qt keeps that signal for edits and not for
  // changes made by program. The test emits it with the full text so that the box's content
  // reaches the model.
  emit refresh->textEdited(refresh->text());
  EXPECT_EQ(model.txtrefresh, "42");
  auto* apply = form->findChild<QPushButton*>("cmdapply");
  ASSERT_NE(apply, nullptr);
  EXPECT_TRUE(apply->isDefault());
  EXPECT_EQ(form->findChild<QPushButton*>("cmdsave")->toolTip(), "Save Settings to the Preferences File");
  EXPECT_EQ(apply->y(), 450);
  // Until here the model holds the refresh value as the text "42"; after the click it is also
  // there as the number 42.
  apply->click();
  EXPECT_TRUE(model.bupdated);
  EXPECT_EQ(model.newRefresh, 42);
}

TEST_F(GeneralSettingsFormTest, TheOdbcOnlyLayoutHidesThePlatformGroupAndMovesTheButtonsUp) {
  GeneralSettings model(false, "O");
  model.readSettings(tabula::Environment{});
  auto form = makeForm(model);
  // Compared with the "V" layout the form is 135 pixels shorter (480 to 345), and the Apply button
  // moves up by 138 (450 to 312).
  EXPECT_EQ(form->height(), 345);
  auto* platform = form->findChild<QWidget*>("grpplatform");
  ASSERT_NE(platform, nullptr);
  EXPECT_TRUE(platform->isHidden());
  auto* deleted = form->findChild<shell::qt::cPtrOptGroup*>("opgdeleted");
  ASSERT_NE(deleted, nullptr);
  // The form is never shown, so isVisible() would be false for every child. isVisibleTo() asks
  // whether the widget would appear if the form were shown, and it takes hidden parents in between
  // into account.
  EXPECT_FALSE(deleted->isVisibleTo(form.get()));  // out of the Tab order
  EXPECT_FALSE(form->findChild<QLineEdit*>("txtrefresh")->isVisibleTo(form.get()));
  EXPECT_TRUE(form->findChild<shell::qt::cPtrOptGroup*>("opgseconds")->isVisibleTo(form.get()));
  EXPECT_EQ(form->findChild<QPushButton*>("cmdapply")->y(), 312);
}

}  // namespace
