// The Qt forms of the Tables Manager, Open Table, the attributes dialog, the
// table designer and the browser build over their models; the browser's grid
// stays quick on a table of 1,000,000 rows and writes an open edit first.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "browse/qt/browse_grid_view.h"
#include "local/browse_and_modify.h"
#include "local/qt/dbf_fixture.h"
#include "local/qt/tables_list_forms.h"
#include "local/register_procedures.h"
#include "local/table_attributes.h"
#include "local/table_designer.h"
#include "local/tables_list.h"
#include "shell/globals.h"
#include "shell/main_menu.h"
#include "shell/qt/form_kit.h"
#include "support/scripted_desktop.h"

namespace {

using shell::qt::ClassQuillmossForm;
namespace fs = std::filesystem;

// Builds the Qt forms from their registered factories and compares the widgets with the models.
// build() registers the forms, finds the factory by the model's base class name and syncs the new
// form from the model, so the model has to be filled in first. It returns null when no factory is
// found, for the caller to assert on. writeTable supplies the table files, up to the million rows
// on which the last test edits through the grid.
std::unique_ptr<ClassQuillmossForm> build(shell::FormModel& model) {
  local::qt::registerTablesListForms();
  const auto* factory = shell::qt::findForm(model.baseClassName());
  EXPECT_NE(factory, nullptr) << model.baseClassName();
  if (!factory) return nullptr;
  // The form is built over a reference to the model. The tests declare the model first, so that it
  // is destroyed after the form.
  std::unique_ptr<ClassQuillmossForm> form((*factory)(model, nullptr));
  form->syncFromModel();
  return form;
}

using localtest::writeTable;

TEST(TablesForms, TheTablesPadIsEnabledOnceRegistered) {
  local::registerProcedures();
  ASSERT_TRUE(shell::dialogTable().has(shell::kLocalShowTableList));
  shell::globals().godbconly = false;
  shell::globals().gmenusenabled = true;
  // The model is built from the globals set just above and the procedures registered before, so
  // both have to come first.
  const shell::MainMenuModel menu = shell::buildMainMenuModel(shell::MenuLanguage::English);
  const shell::MenuItem* pad = shell::findByPrompt(menu.pads, " Tabula Tables ");
  ASSERT_NE(pad, nullptr);
  EXPECT_TRUE(pad->isEnabled());
}

TEST(TablesForms, ManagerOpenAttributesAndDesignerBuild) {
  tabula::table::WorkAreaSet areas;
  local::TableList list;
  local::GetShowTableList manager(false, areas, list);
  manager.init();
  auto form = build(manager);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), "Tables Manager");
  QPushButton* close = nullptr;
  for (auto* b : form->findChildren<QPushButton*>())
    if (b->objectName() == "cmdclose") close = b;
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->isEnabled());

  local::OpenTableManager open(false, areas, list);
  auto openForm = build(open);
  ASSERT_TRUE(openForm);
  int enabledBoxes = 0;
  for (auto* box : openForm->findChildren<QLineEdit*>()) enabledBoxes += box->isEnabled();
  EXPECT_EQ(enabledBoxes, 1);

  const fs::path dir = fs::temp_directory_path() / ("qm_tables_forms_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  writeTable((dir / "few.dbf").string(), 3);
  tabula::table::OpenOptions o;
  o.exclusive = true;
  ASSERT_TRUE(areas.use((dir / "few.dbf").string(), "Table1", o));
  local::ShowTableAttributes attributes(false, areas);
  attributes.curcolumns = local::buildCurColumns(*areas.table("Table1"));
  ASSERT_TRUE(build(attributes));
  local::TableDesigner designer(false, areas, "Table1");
  auto designerForm = build(designer);
  ASSERT_TRUE(designerForm);
  auto tables = designerForm->findChildren<QTableWidget*>();
  ASSERT_EQ(tables.size(), 2);
  for (auto* t : tables) EXPECT_EQ(t->rowCount(), t->accessibleName() == "grdfields" ? 2 : 0);
  (void)areas.closeAll();
  fs::remove_all(dir);
}

TEST(TablesForms, BrowserOnAMillionRowsGoesToTheLastRowAndEditsIt) {
  const fs::path dir = fs::temp_directory_path() / ("qm_tables_million_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "million.dbf").string();
  writeTable(path, 1000000);
  tabula::table::WorkAreaSet areas;
  tabula::table::OpenOptions o;
  o.exclusive = true;
  ASSERT_TRUE(areas.use(path, "Table1", o));
  browse::BrowseState state;
  state.tableName = "million";
  state.alias = "Table1";
  state.baseCaption = "million";
  local::BrowseAndModify model(false, areas, state, true);
  model.updatecaption();
  EXPECT_EQ(model.ccaption, "million (1,000,000 records)");
  auto form = build(model);
  ASSERT_TRUE(form);
  form->resize(1000, 600);
  auto* grid = form->findChild<browse::qt::BrowseGridView*>();
  ASSERT_NE(grid, nullptr);
  auto* m = grid->model();
  ASSERT_EQ(m->rowCount(), 1000000);
  const QModelIndex last = m->index(999999, 2);
  grid->setCurrentIndex(last);
  grid->scrollTo(last);
  EXPECT_EQ(m->data(last, Qt::DisplayRole).toString().trimmed(), "name 10000");
  // An edit left open is written before an action runs.
  grid->edit(last);
  auto* editor = grid->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("last one");
  ASSERT_TRUE(model.beforeAction());
  EXPECT_EQ(areas.table("Table1")->value(1000000, 1)->text(), "last one  ");
  // A value the table refuses: reported, the editor kept with the text, and
  // the action does not run.
  testsupport::ScriptedDesktop desk;
  const QModelIndex id = m->index(999999, 1);
  grid->setCurrentIndex(id);
  grid->edit(id);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  editor = grid->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("12x");
  EXPECT_FALSE(model.beforeAction());
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Stop);
  ASSERT_NE(grid->findChild<QLineEdit*>(), nullptr);
  EXPECT_EQ(grid->findChild<QLineEdit*>()->text(), "12x");
  EXPECT_EQ(areas.table("Table1")->value(1000000, 0)->num(), 1000000);
  (void)areas.closeAll();
  fs::remove_all(dir);
}

// The Full Path column fills the room the other columns leave and is never
// cut while the grid has room (an ellipsis hid the end of a path).
TEST(TablesForms, TheFullPathColumnShowsWholePaths) {
  const fs::path base = fs::temp_directory_path() / ("qm_tables_paths_" + std::to_string(::getpid()));
  fs::remove_all(base);
  for (const fs::path dir : {base, base / "projects" / "customers" / "archive" / "2026" / "quarterly_statements"}) {
    fs::create_directories(dir);
    const std::string path = (dir / "accounts_of_the_quarter.dbf").string();
    SCOPED_TRACE(path);
    writeTable(path, 2);
    tabula::table::WorkAreaSet areas;
    ASSERT_TRUE(areas.use(path, "Table1", {}));
    local::TableList list;
    list.add({"accounts_of_the_quarter", "Table1", "", 2, 0, path});
    local::GetShowTableList manager(false, areas, list);
    manager.init();
    ASSERT_EQ(list.rows.size(), 1u);
    auto form = build(manager);
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->syncFromModel();
    auto* grid = form->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    const int width = grid->columnWidth(5);
    int others = 0;
    for (int c = 0; c < 5; ++c) others += grid->columnWidth(c);
    EXPECT_GE(others + width, grid->viewport()->width());
    // The path's text is drawn whole in its cell.
    EXPECT_EQ(grid->model()->index(0, 5).data().toString().toStdString(), path);
    const QFontMetrics metrics(grid->font());
    EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(path)) + 6, width);
    (void)areas.closeAll();
  }
  fs::remove_all(base);
}

}  // namespace
