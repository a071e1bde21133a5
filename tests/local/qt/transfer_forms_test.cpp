// The Qt forms of the export and append dialogs build over their models
// and show the models' state.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "local/append_from_file_tbx.h"
#include "local/export_to_file.h"
#include "local/export_to_file_tbx.h"
#include "local/qt/transfer_forms.h"
#include "script/export_to_file_sql.h"
#include "script/qt/export_to_file_sql_form.h"
#include "shell/qt/form_kit.h"

namespace {

using shell::qt::ClassQuillmossForm;

// Builds the export and append forms through their registered factories and checks the number of
// radio buttons, one for each file type, along with the values taken from the model. Both
// registrations are needed, as the forms come from the local and the script part of the program.
std::unique_ptr<ClassQuillmossForm> build(shell::FormModel& model) {
  local::qt::registerTransferForms();
  script::qt::registerExportToFileSqlForm();
  const auto* factory = shell::qt::findForm(model.baseClassName());
  EXPECT_NE(factory, nullptr) << model.baseClassName();
  if (!factory) return nullptr;
  std::unique_ptr<ClassQuillmossForm> form((*factory)(model, nullptr));
  form->syncFromModel();
  return form;
}

TEST(TransferForms, ExportFormShowsTheTypesAndTheName) {
  tabula::table::WorkAreaSet areas;
  local::ExportToFile model(false, areas);
  model.txtfilename = "list.xls";
  auto form = build(model);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->findChildren<QRadioButton*>().size(), 9);
  auto boxes = form->findChildren<QLineEdit*>();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0]->text(), "list.xls");
  EXPECT_EQ(boxes[0]->maxLength(), 150);
}

TEST(TransferForms, LocalExportFormHasSevenTypesWithTags) {
  tabula::table::WorkAreaSet areas;
  local::ExportToFileTBX withTags(true, areas, true);
  withTags.curtagnames = {{}, {"Name", "Name"}};
  auto form = build(withTags);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->findChildren<QRadioButton*>().size(), 10);
  local::ExportToFileTBX without(false, areas, false);
  auto plain = build(without);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->findChildren<QRadioButton*>().size(), 9);
  // The buttons go on in a second row inside the form, above the file name,
  // and the form holds its command buttons under them, also once the kit has
  // set its height.
  for (auto* f : {form.get(), plain.get()}) {
    f->syncFromModel();
    for (auto* b : f->findChildren<QPushButton*>())
      EXPECT_LE(b->mapTo(f, QPoint(0, b->height())).y(), f->height()) << b->text().toStdString();
  }
  for (auto* b : form->findChildren<QRadioButton*>()) {
    QPoint right = b->mapTo(form.get(), QPoint(b->width(), b->height()));
    EXPECT_LE(right.x(), form->width()) << b->text().toStdString();
    EXPECT_LT(right.y(), form->findChildren<QLineEdit*>()[0]->mapTo(form.get(), QPoint(0, 0)).y());
  }
}

TEST(TransferForms, AppendAndResultExportFormsBuild) {
  tabula::table::WorkAreaSet areas;
  local::AppendFromFileTBX append(false, areas);
  auto a = build(append);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->findChildren<QRadioButton*>().size(), 7);
  script::ExportToFileSQL sql(true, areas);
  auto s = build(sql);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->findChildren<QRadioButton*>().size(), 9);
}

// The code page of a DBF and what becomes of characters it cannot hold:
// offered while DBF is chosen, the model's code page shown.
TEST(TransferForms, ResultExportOffersTheCodePageForDbf) {
  tabula::table::WorkAreaSet areas;
  script::ExportToFileSQL sql(false, areas);
  sql.ncodepage = 936;
  auto form = build(sql);
  ASSERT_TRUE(form);
  auto* pages = form->findChild<QComboBox*>();
  auto* replace = form->findChild<QCheckBox*>();
  ASSERT_NE(pages, nullptr);
  ASSERT_NE(replace, nullptr);
  EXPECT_EQ(pages->accessibleName(), "Code Page");
  EXPECT_EQ(pages->currentText(), "936 Chinese Simplified Windows");
  EXPECT_EQ(pages->count(), static_cast<int>(script::ExportToFileSQL::codePages().size()));
  EXPECT_FALSE(pages->isEnabled());
  EXPECT_FALSE(replace->isEnabled());
  form->findChildren<QRadioButton*>()[5]->click();
  EXPECT_TRUE(pages->isEnabled());
  EXPECT_TRUE(replace->isEnabled());
  pages->setCurrentIndex(0);
  emit pages->activated(0);
  EXPECT_EQ(sql.ncodepage, script::ExportToFileSQL::codePages()[0].number);
  replace->click();
  EXPECT_TRUE(sql.lreplace);
  // Every row of format buttons and the Copy and Exit buttons lie inside the form.
  form->syncFromModel();
  for (auto* b : form->findChildren<QPushButton*>())
    EXPECT_LE(b->mapTo(form.get(), QPoint(0, b->height())).y(), form->height()) << b->text().toStdString();
}

}  // namespace
