// The Qt forms of the remote explorer, offscreen: their controls, the grid
// rows and the enabling the models decide.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <memory>

#include "explorer/qt/explorer_forms.h"
#include "explorer/table_attributes.h"
#include "explorer/table_indexes.h"
#include "explorer/table_list.h"
#include "shell/globals.h"
#include "shell/qt/form_kit.h"
#include "shell/qt/qt_text.h"
#include "support/scripted_desktop.h"

namespace {

// Builds the Qt forms from explorer models and compares their widgets, grid cells and enabled
// buttons with what the models hold. registerExplorerForms comes first in each test, because
// formFor looks up the factory by the model's base class name. Widgets are then found by
// accessible name or object name, with null for no match. A model changed later is brought to the
// form by another syncFromModel.
QWidget* named(QWidget& form, const char* name) {
  for (auto* w : form.findChildren<QWidget*>())
    if (w->accessibleName() == name || w->objectName() == name) return w;
  return nullptr;
}

// The factory returns a bare pointer that the unique_ptr takes over. The form goes on reading the
// model it was given, so the model has to be declared before the form and outlive it.
std::unique_ptr<shell::qt::ClassQuillmossForm> formFor(shell::FormModel& model) {
  const auto* factory = shell::qt::findForm(model.baseClassName());
  EXPECT_NE(factory, nullptr) << model.baseClassName();
  std::unique_ptr<shell::qt::ClassQuillmossForm> form((*factory)(model, nullptr));
  form->syncFromModel();
  return form;
}

// Display and catalogue names get the same text, as these tests do not depend on the difference in
// case.
explorer::CatalogueTable table(const std::string& name, const std::string& owner, std::uint64_t count = 0) {
  explorer::CatalogueTable t;
  t.table_name = t.catalogueName = name;
  t.table_owner = t.catalogueOwner = owner;
  t.reccount = count;
  return t;
}

TEST(ExplorerForms, TableListShowsItsRowsAndEnablesByThem) {
  shell::globals() = shell::Globals{};
  testsupport::ScriptedDesktop desk;
  explorer::qt::registerExplorerForms();
  // Given as orders, customers; the model sorts them, so customers is expected in row 0 of the
  // grid.
  explorer::TableList model(false, nullptr, {table("orders", "sales"), table("customers", "")});
  auto form = formFor(model);
  for (const char* n : {"txtlookup", "cboowner", "cmdcopylist", "grdtables", "cmdexecsql", "cmdbrowse", "cmdcopyto",
                        "cmdallrows", "cmdrowcount", "cmdcolumns", "cmdindexes", "cmdcancel"})
    EXPECT_NE(named(*form, n), nullptr) << n;
  // qobject_cast gives null for a missing widget and for one of another class, so the assertion
  // below covers both.
  auto* grid = qobject_cast<QTableView*>(named(*form, "grdtables"));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->model()->rowCount(), 2);
  EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), " No. of Rows ");
  EXPECT_EQ(grid->model()->data(grid->model()->index(0, 0)).toString(), "customers");
  EXPECT_TRUE(named(*form, "cmdallrows")->isEnabled());
  // Index 0 is customers after the sorting. Its count reaches the third column grouped in
  // thousands, 1234 as "1,234", once the form is synced again.
  model.CurOTables[0].reccount = 1234;
  form->syncFromModel();
  EXPECT_EQ(grid->model()->data(grid->model()->index(0, 2)).toString(), "1,234");
  EXPECT_EQ(form->windowTitle(), "List of ODBC Available Tables (2 tables listed)  []");

  // With no rows, the buttons checked here that work on tables are disabled, while Cancel stays
  // enabled so that the form can be left.
  explorer::TableList empty(false, nullptr, {});
  auto emptyForm = formFor(empty);
  EXPECT_FALSE(named(*emptyForm, "cmdallrows")->isEnabled());
  EXPECT_FALSE(named(*emptyForm, "cmdexecsql")->isEnabled());
  EXPECT_TRUE(named(*emptyForm, "cmdcancel")->isEnabled());
}

TEST(ExplorerForms, AttributesAndIndexesShowTheirTexts) {
  shell::globals() = shell::Globals{};
  testsupport::ScriptedDesktop desk;
  explorer::qt::registerExplorerForms();
  // Row number 1 is shown as "001", and the 0 in the fifth place as an empty cell.
  explorer::TableAttributes attributes(false, nullptr, table("t", ""), {{1, "Id", "Integer", 10, 0, "no"}});
  auto form = formFor(attributes);
  auto* grid = qobject_cast<QTableView*>(named(*form, "grdcolumns"));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->model()->data(grid->model()->index(0, 0)).toString(), "001");
  EXPECT_EQ(grid->model()->data(grid->model()->index(0, 4)).toString(), "");
  // The model ends each statement with a carriage return; the text box gives the same lines back
  // with line feeds.
  explorer::TableIndexes indexes(false, table("t", ""), "CREATE INDEX a ON t(x)\rCREATE INDEX b ON t(y)\r");
  auto indexForm = formFor(indexes);
  auto* box = qobject_cast<QPlainTextEdit*>(named(*indexForm, "edtindexes"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->toPlainText(), "CREATE INDEX a ON t(x)\nCREATE INDEX b ON t(y)\n");
  EXPECT_EQ(box->font().family(), "Courier New");
}

}  // namespace
