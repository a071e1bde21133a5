// Editing in the local browse as a person does it: keys typed into the grid
// of the real form, Tab to the next cell, Return to write. The edit lands on
// the row the person sees, the grid keeps its row, its scroll position and
// the focus, and the file afterwards differs from before only in the edited
// record.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <memory>

#include "browse/qt/browse_grid_view.h"
#include "local/browse_and_modify.h"
#include "local/qt/dbf_fixture.h"
#include "local/qt/tables_list_forms.h"
#include "shell/globals.h"
#include "shell/qt/form_kit.h"
#include "support/qt_keys.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/table/work_areas.h"

namespace {

namespace fs = std::filesystem;
using browse::qt::BrowseGridView;
using localtest::kIdNameHeaderLength;
using localtest::kIdNameRecordLength;

using testsupport::press;
using testsupport::type;

QLineEdit* openEditor(BrowseGridView* grid) { return testsupport::focusedEditor(grid); }

class BrowseEditKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    tabula::cdx::registerCompoundIndex();
    local::qt::registerTablesListForms();
    shell::globals() = shell::Globals{};
    m_dir = fs::temp_directory_path() / ("qm_browse_edit_keys_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_path = (m_dir / "people.dbf").string();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The table of `rows` rows (with a tag NAME when `tagged`), its bytes noted.
  void makeTable(int rows, bool tagged) {
    localtest::writeTable(m_path, rows);
    if (tagged) {
      tabula::table::WorkAreaSet areas;
      tabula::table::OpenOptions o;
      o.exclusive = true;
      ASSERT_TRUE(areas.use(m_path, "Table1", o));
      tabula::cdx::IndexOnOptions tag;
      tag.tag = "NAME";
      tag.key = "NAME";
      ASSERT_TRUE(tabula::cdx::indexOn(*areas.table("Table1"), tag));
      ASSERT_TRUE(areas.closeAll());
    }
    m_before = localtest::readFile(m_path);
  }

  // The browse form over the table open in `areas`, shown with the focus in its grid.
  // `openOn`: the record the browse opens on (as the language's BROWSE
  // does); 0: the top.
  BrowseGridView* openBrowse(tabula::table::WorkAreaSet& areas, bool exclusive, browse::GridLimits limits = {},
                             tabula::table::RecordNumber openOn = 0) {
    browse::BrowseState state;
    state.tableName = state.baseCaption = "people";
    state.alias = "Table1";
    state.hasIndexes = areas.table("Table1")->structuralIndex() != nullptr;
    m_model = std::make_unique<local::BrowseAndModify>(false, areas, state, exclusive, std::move(limits));
    m_model->updatecaption();
    if (openOn) EXPECT_TRUE(areas.table("Table1")->goTo(openOn));
    const auto* factory = shell::qt::findForm(m_model->baseClassName());
    if (!factory) return nullptr;
    m_form.reset((*factory)(*m_model, nullptr));
    m_form->syncFromModel();
    m_form->setWindowState(Qt::WindowNoState);
    m_form->resize(1000, 600);
    m_form->show();
    m_form->activateWindow();
    if (!QTest::qWaitForWindowActive(m_form.get())) return nullptr;
    auto* grid = m_form->findChild<BrowseGridView*>();
    if (grid) grid->setFocus();
    return grid;
  }
  void closeBrowse() {
    m_form.reset();
    m_model.reset();
  }

  // Each record of the file as it is now against before: only `record` differs,
  // and it holds `expected` (the record's bytes after the deletion flag).
  void expectOnlyRecordChanged(tabula::table::RecordNumber record, const std::string& expected) {
    const std::string after = localtest::readFile(m_path);
    ASSERT_EQ(after.size(), m_before.size());
    EXPECT_EQ(after.substr(4, kIdNameHeaderLength - 4), m_before.substr(4, kIdNameHeaderLength - 4));
    const std::size_t count = (m_before.size() - kIdNameHeaderLength - 1) / kIdNameRecordLength;
    for (std::size_t r = 1; r <= count; ++r) {
      const std::size_t at = kIdNameHeaderLength + (r - 1) * kIdNameRecordLength;
      if (r == record)
        EXPECT_EQ(after.substr(at, kIdNameRecordLength), " " + expected) << "record " << r;
      else
        EXPECT_EQ(after.substr(at, kIdNameRecordLength), m_before.substr(at, kIdNameRecordLength))
            << "record " << r;
    }
  }

  fs::path m_dir;
  std::string m_path;
  std::string m_before;
  // Qt's warnings while a case runs ("closeEditor called with an editor
  // that does not belong to this view" and the like).
  testsupport::QtWarnings m_warnings;
  testsupport::ScriptedDesktop m_desk;
  std::unique_ptr<local::BrowseAndModify> m_model;
  std::unique_ptr<shell::qt::ClassQuillmossForm> m_form;
};

struct EditCase {
  const char* what;
  bool exclusive;
  int row;        // the visible row edited; -1: the last one
  bool scrolled;  // the grid scrolled half way first; `row` counts from its top row
  const char* filter;
  bool ordered;  // the NAME tag orders the rows
};

const EditCase kEditCases[] = {
    {"the top row, shared", false, 0, false, "", false},
    {"a middle row, exclusive", true, 17, false, "", false},
    {"the last row, shared", false, -1, false, "", false},
    {"the last row, exclusive", true, -1, false, "", false},
    {"after a scroll, exclusive", true, 5, true, "", false},
    {"with a filter, shared", false, 17, false, "MOD(ID, 2) = 0", false},
    {"with an order, exclusive", true, 17, false, "", true},
    {"a filter, an order and a scroll, shared", false, 3, true, "MOD(ID, 3) <> 0", true},
};

TEST_F(BrowseEditKeys, TypedEditsLandOnTheRowSeenAndTheGridKeepsItsPlace) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.what);
    m_warnings.clear();
    makeTable(200, c.ordered);
    tabula::table::WorkAreaSet areas;
    tabula::table::OpenOptions o;
    o.exclusive = c.exclusive;
    ASSERT_TRUE(areas.use(m_path, "Table1", o));
    tabula::table::Table* table = areas.table("Table1");
    if (*c.filter) ASSERT_TRUE(areas.setFilter(c.filter));
    if (c.ordered) ASSERT_TRUE(table->setOrder("NAME"));
    ASSERT_TRUE(table->goTop());
    BrowseGridView* grid = openBrowse(areas, c.exclusive);
    ASSERT_NE(grid, nullptr);
    auto* model = grid->gridModel();

    int row = c.row;
    if (c.scrolled) {
      grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
      row += grid->rowAt(grid->viewport()->height() / 4);
    }
    if (row < 0) row = model->rowCount() - 1;
    grid->setCurrentIndex(model->index(row, 1));
    grid->scrollTo(grid->currentIndex());
    const int scroll = grid->verticalScrollBar()->value();
    const tabula::table::RecordNumber record = *table->visibleRecord(static_cast<std::uint64_t>(row));
    const std::string name = "name " + std::to_string(record);

    // Typing over the ID (a value every filter here keeps), Tab to the NAME of the same row, add to it, Return.
    type("4244");
    ASSERT_NE(openEditor(grid), nullptr);
    press(Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex().row(), row);
    EXPECT_EQ(grid->currentIndex().column(), 2);
    QLineEdit* nameEditor = openEditor(grid);
    ASSERT_NE(nameEditor, nullptr);
    EXPECT_EQ(nameEditor->text().toStdString(), name);
    press(Qt::Key_End);
    type("!");
    press(Qt::Key_Return);

    EXPECT_EQ(openEditor(grid), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->currentIndex().row(), row);
    EXPECT_EQ(grid->currentIndex().column(), 2);
    EXPECT_EQ(grid->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(table->recno(), record);
    EXPECT_EQ(model->index(row, 2).data().toString().trimmed().toStdString(), name + "!");

    // The next key opens the editor on that same cell; Escape leaves it unwritten.
    type("z");
    nameEditor = openEditor(grid);
    ASSERT_NE(nameEditor, nullptr);
    EXPECT_EQ(grid->currentIndex().row(), row);
    EXPECT_EQ(nameEditor->text(), "z");
    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->verticalScrollBar()->value(), scroll);

    closeBrowse();
    ASSERT_TRUE(areas.closeAll());
    char expected[32];
    std::snprintf(expected, sizeof expected, "%7d%-10s", 4244, (name + "!").c_str());
    expectOnlyRecordChanged(record, expected);
    EXPECT_TRUE(m_warnings.seen().empty()) << m_warnings.first();
  }
}

// The language's BROWSE FIELDS name NOMODIFY NOAPPEND: one column; keys
// typed into a cell open no editor and change nothing, Down on the last row
// adds none, and the file stays as it was.
TEST_F(BrowseEditKeys, ABrowseThatMayNotModifyOrAppendTakesNoTypedChange) {
  makeTable(5, false);
  tabula::table::WorkAreaSet areas;
  ASSERT_TRUE(areas.use(m_path, "Table1"));
  ASSERT_TRUE(areas.table("Table1")->goTop());
  browse::GridLimits limits;
  limits.fields = {1};
  limits.noModify = true;
  limits.noAppend = true;
  BrowseGridView* grid = openBrowse(areas, true, limits);
  ASSERT_NE(grid, nullptr);
  auto* model = grid->gridModel();
  ASSERT_EQ(model->columnCount(), 2);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "NAME");
  EXPECT_EQ(model->index(2, 1).data().toString().trimmed().toStdString(), "name 3");
  grid->setCurrentIndex(model->index(2, 1));
  type("zzz");
  EXPECT_EQ(openEditor(grid), nullptr);
  press(Qt::Key_F2);
  EXPECT_EQ(openEditor(grid), nullptr);
  press(Qt::Key_Return);
  EXPECT_EQ(model->index(2, 1).data().toString().trimmed().toStdString(), "name 3");
  grid->setCurrentIndex(model->index(4, 1));
  press(Qt::Key_Down);
  EXPECT_EQ(model->rowCount(), 5);
  EXPECT_EQ(areas.table("Table1")->recordCount(), 5u);
  // The buttons that would add, or change the structure, are disabled.
  for (const char* name : {"cmdappend", "cmdmodify"}) {
    auto* b = m_form->findChild<QWidget*>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_FALSE(b->isEnabled()) << name;
  }
  closeBrowse();
  ASSERT_TRUE(areas.closeAll());
  EXPECT_EQ(localtest::readFile(m_path), m_before);
  EXPECT_TRUE(m_warnings.seen().empty()) << m_warnings.first();
}

// Two work areas over one file (USE ... AGAIN): the browse of the second,
// in its own order, opens on that area's record; what is typed and the row
// added land in the file the first area reads, and leave the first area's
// record pointer where it was.
TEST_F(BrowseEditKeys, TheBrowseOfASecondAreaOverOneFileWritesWhatTheFirstReads) {
  makeTable(30, true);
  tabula::table::WorkAreaSet areas;
  ASSERT_TRUE(areas.use(m_path, "First"));
  tabula::table::Table* first = areas.table("First");
  ASSERT_TRUE(first->goTo(7));
  ASSERT_TRUE(areas.useAgainIn(2, 1, "Table1"));
  ASSERT_TRUE(areas.select("Table1"));
  tabula::table::Table* second = areas.table("Table1");
  ASSERT_NE(first, second);
  ASSERT_TRUE(second->setOrder("NAME"));
  ASSERT_TRUE(second->goTo(9));  // "name 9": the last in the order
  const std::uint64_t row = **second->visiblePosition(9);
  ASSERT_EQ(row, 29u);
  browse::GridLimits limits;
  limits.fields = {1};
  BrowseGridView* grid = openBrowse(areas, false, limits, 9);
  ASSERT_NE(grid, nullptr);
  auto* model = grid->gridModel();
  QCoreApplication::processEvents();
  // Typed at once, without a click: the row marked and scrolled to is written.
  EXPECT_EQ(grid->currentIndex().row(), static_cast<int>(row));
  EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex()).center()));
  type("zed");
  press(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), grid);
  EXPECT_EQ(first->value(9, 1)->text().substr(0, 3), "zed");
  EXPECT_EQ(first->value(1, 1)->text().substr(0, 6), "name 1");
  EXPECT_EQ(first->recno(), 7u);
  EXPECT_EQ(first->value(7, 0)->num(), 7);
  // Down on the last row adds one row to the file, seen by the first area.
  grid->setCurrentIndex(model->index(model->rowCount() - 1, 1));
  press(Qt::Key_Down);
  EXPECT_EQ(model->rowCount(), 31);
  EXPECT_EQ(first->recordCount(), 31u);
  EXPECT_EQ(first->recno(), 7u);
  closeBrowse();
  ASSERT_TRUE(areas.closeAll());
  EXPECT_TRUE(m_warnings.seen().empty()) << m_warnings.first();
}

TEST_F(BrowseEditKeys, AnEditThatMovesOrHidesItsRowFollowsTheRecord) {
  makeTable(60, true);
  tabula::table::WorkAreaSet areas;
  tabula::table::OpenOptions o;
  o.exclusive = true;
  ASSERT_TRUE(areas.use(m_path, "Table1", o));
  tabula::table::Table* table = areas.table("Table1");
  ASSERT_TRUE(areas.setFilter("ID < 1000"));
  ASSERT_TRUE(table->setOrder("NAME"));
  ASSERT_TRUE(table->goTop());
  BrowseGridView* grid = openBrowse(areas, true);
  ASSERT_NE(grid, nullptr);
  auto* model = grid->gridModel();

  // A new NAME puts the record first in the order: the grid goes with it.
  grid->setCurrentIndex(model->index(10, 2));
  const tabula::table::RecordNumber moved = *table->visibleRecord(10);
  type("aaa");
  press(Qt::Key_Return);
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_EQ(grid->currentIndex().column(), 2);
  EXPECT_EQ(table->recno(), moved);
  EXPECT_EQ(model->index(0, 2).data().toString().trimmed(), "aaa");
  EXPECT_EQ(QApplication::focusWidget(), grid);

  // An ID the filter hides: the row leaves, the grid stays where it was on
  // the record now shown there.
  grid->setCurrentIndex(model->index(20, 1));
  const tabula::table::RecordNumber hidden = *table->visibleRecord(20);
  const tabula::table::RecordNumber next = *table->visibleRecord(21);
  type("5000");
  press(Qt::Key_Return);
  EXPECT_EQ(model->rowCount(), 59);
  EXPECT_EQ(grid->currentIndex().row(), 20);
  EXPECT_EQ(table->recno(), next);
  EXPECT_EQ(QApplication::focusWidget(), grid);
  EXPECT_EQ(table->value(hidden, 0)->num(), 5000);
  closeBrowse();
  ASSERT_TRUE(areas.closeAll());
  EXPECT_TRUE(m_warnings.seen().empty()) << m_warnings.first();
}

TEST_F(BrowseEditKeys, TheEditorOpensAsShownAndATooLongValueStaysInIt) {
  makeTable(30, false);
  tabula::table::WorkAreaSet areas;
  tabula::table::OpenOptions o;
  o.exclusive = false;
  ASSERT_TRUE(areas.use(m_path, "Table1", o));
  BrowseGridView* grid = openBrowse(areas, false);
  ASSERT_NE(grid, nullptr);
  grid->setCurrentIndex(grid->gridModel()->index(12, 2));

  // F2: the value as the cell shows it, without the blanks that pad it.
  press(Qt::Key_F2);
  QLineEdit* editor = openEditor(grid);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "name 13");
  press(Qt::Key_End);
  type("abcd");  // 11 characters in a field of 10
  press(Qt::Key_Return);
  ASSERT_EQ(m_desk.messages.size(), 1u);
  EXPECT_EQ(m_desk.messages[0].text, "The value does not fit field NAME (width 10).");
  EXPECT_EQ(m_desk.messages[0].icon, shell::MessageIcon::Stop);
  editor = openEditor(grid);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "name 13abcd");
  EXPECT_EQ(grid->currentIndex().row(), 12);

  // Tab does not leave it either; a value that fits is written.
  press(Qt::Key_Tab);
  EXPECT_EQ(m_desk.messages.size(), 2u);
  ASSERT_EQ(openEditor(grid), editor);
  press(Qt::Key_Backspace);
  press(Qt::Key_Return);
  EXPECT_EQ(openEditor(grid), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), grid);
  EXPECT_EQ(m_desk.messages.size(), 2u);
  closeBrowse();
  ASSERT_TRUE(areas.closeAll());
  expectOnlyRecordChanged(13, "     13name 13abc");
  EXPECT_TRUE(m_warnings.seen().empty()) << m_warnings.first();
}

}  // namespace
