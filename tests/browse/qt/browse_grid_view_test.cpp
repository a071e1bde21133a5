#include "browse/qt/browse_grid_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "tabula/core/environment.h"
#include "tabula/table/table.h"

namespace {

using tabula::Value;
using tabula::table::FieldType;
using tabula::table::makeField;

class MillionRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto c = tabula::table::Table::cursor({makeField("ID", FieldType::Integer, 4),
                                           makeField("NAME", FieldType::Character, 10),
                                           makeField("PRICE", FieldType::Double, 8, 0),
                                           makeField("NOTES", FieldType::Memo)});
    ASSERT_TRUE(c);
    // Takes the table away from its owning pointer so that it outlives this function;
    // TearDownTestSuite deletes it.
    s_table = c->release();
    for (int i = 1; i <= kRows; ++i)
      ASSERT_TRUE(s_table->appendRow({Value::integer(i), Value::character("row" + std::to_string(i)),
                                      Value::number(i + 0.25), Value::character(i == kRows ? "last memo" : "")}));
  }
  static void TearDownTestSuite() { delete s_table; }

  static constexpr int kRows = 1000000;
  static tabula::table::Table* s_table;
};
// Null until the cursor exists, so the delete in TearDownTestSuite does nothing if creating it
// failed.
tabula::table::Table* MillionRows::s_table = nullptr;

TEST_F(MillionRows, OpensScrollsToTheEndEditsAppendsAndCopies) {
  tabula::Environment::current().deleted = true;
  (void)s_table->goTop();
  // The view works on this grid, so the grid is declared first and is destroyed after the view.
  browse::BrowseGrid grid(*s_table, false);
  browse::qt::BrowseGridView view(grid, nullptr);
  std::string refused;
  view.onEditRefused = [&](const std::string& m) { refused = m; };
  view.resize(800, 400);
  view.show();
  // The key presses, the editor focus and the click positions below depend on a window that is
  // really shown, so the test stops here without one.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto* model = view.gridModel();
  EXPECT_EQ(model->rowCount(), kRows);
  // Four fields give five columns because column 0 holds the deletion mark. A model column is
  // therefore the field position plus one: NAME is column 2 here and field 1 in the table.
  EXPECT_EQ(model->columnCount(), 5);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "ID");
  EXPECT_TRUE(model->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
  EXPECT_TRUE(view.showGrid());
  EXPECT_EQ(view.accessibleName(), "grdbrowse");
  // A double without declared decimals shows the digits it needs.
  EXPECT_EQ(model->index(0, 3).data().toString(), "1.25");

  // Ctrl+End: the last row, and the record pointer follows it.
  view.setCurrentIndex(model->index(0, 1));
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  ASSERT_EQ(view.currentIndex().row(), kRows - 1);
  // Model rows count from 0 and records from 1, so row 999999 is record 1000000.
  EXPECT_EQ(s_table->recno(), static_cast<tabula::table::RecordNumber>(kRows));
  EXPECT_EQ(model->index(kRows - 1, 2).data().toString(), "row1000000");
  EXPECT_EQ(model->index(kRows - 1, 4).data().toString(), "Memo");
  EXPECT_EQ(model->index(0, 4).data().toString(), "memo");

  // An edit through the engine; a refused one keeps the editor with its text.
  ASSERT_TRUE(model->setData(model->index(kRows - 1, 2), "edited", Qt::EditRole));
  EXPECT_EQ(s_table->value(kRows, 1)->text(), "edited    ");
  view.setCurrentIndex(model->index(kRows - 1, 1));
  view.edit(view.currentIndex());
  // Opening the editor gives it the focus, which is how the test gets hold of it; the cast yields
  // null if some other widget has the focus.
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->setText("abc");
  EXPECT_FALSE(view.commitOpenEditor());
  EXPECT_EQ(refused, "Data type mismatch.");
  EXPECT_EQ(editor->text(), "abc");
  // The same editor pointer is used again, which works only because the refused commit left the
  // editor open.
  editor->setText("77");
  EXPECT_TRUE(view.commitOpenEditor());
  EXPECT_EQ(s_table->value(kRows, 0)->num(), 77);

  // Moving below the last row appends one.
  view.setCurrentIndex(model->index(kRows - 1, 1));
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(model->rowCount(), kRows + 1);
  // The appended row has index kRows, one past the old last index, and is record kRows + 1.
  EXPECT_EQ(view.currentIndex().row(), kRows);
  EXPECT_EQ(s_table->recordCount(), static_cast<std::uint32_t>(kRows + 1));

  // The deletion-mark column flags and unflags; flagged rows leave the grid.
  const QRect mark = view.visualRect(model->index(kRows, 0));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, mark.center());
  EXPECT_TRUE(*s_table->isDeleted(kRows + 1));
  EXPECT_EQ(model->rowCount(), kRows);
  // With the setting off the flagged row returns to the grid, marked by a background colour, and a
  // second click on its mark takes the flag away.
  tabula::Environment::current().deleted = false;
  view.redraw();
  EXPECT_EQ(model->rowCount(), kRows + 1);
  EXPECT_TRUE(model->index(kRows, 0).data(Qt::BackgroundRole).isValid());
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model->index(kRows, 0)).center());
  EXPECT_FALSE(*s_table->isDeleted(kRows + 1));
  tabula::Environment::current().deleted = true;

  // Ctrl+C: the selected cells as tab-separated text.
  view.clearSelection();
  // Starts at column 1 to leave out the deletion mark. The copied names carry no padding, although
  // the field is ten characters wide.
  view.selectionModel()->select(QItemSelection(model->index(0, 1), model->index(1, 2)),
                                QItemSelectionModel::Select);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "1\trow1\r\n2\trow2");

  // A memo cell opens read-only in the memo window.
  view.openMemo(model->index(kRows - 1, 4));
  ASSERT_NE(view.memoWindow(), nullptr);
  auto* memo = view.memoWindow()->findChild<QPlainTextEdit*>();
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->toPlainText(), "last memo");
  view.memoWindow()->close();
}

// A heading is never cut: ROOMNAME over short values showed as OOMNAM,
// also when the grid sits in a form with a font of its own.
TEST(BrowseGridColumns, HeadingsFitTheirColumns) {
  auto c = tabula::table::Table::cursor({makeField("ROOMNAME", FieldType::Character, 10),
                                         makeField("FACILITY", FieldType::Character, 10),
                                         makeField("N", FieldType::Numeric, 2, 0)});
  ASSERT_TRUE(c);
  ASSERT_TRUE((*c)->appendRow({Value::character("Bay 1"), Value::character("Main"), Value::number(1)}));
  const QFont appFont = QApplication::font();
  struct Case {
    const char* family;  // the form's; empty: the program's
    int programSize;     // the program's font size; 0: as it is
  };
  for (const Case& k : {Case{"", 0}, Case{"Arial", 0}, Case{"DejaVu Sans", 0}, Case{"Arial", 12}}) {
    const char* family = k.family;
    SCOPED_TRACE(std::string(family) + " " + std::to_string(k.programSize));
    if (k.programSize) {
      QFont f = appFont;
      f.setPointSize(k.programSize);
      QApplication::setFont(f);
    }
    QWidget form;
    if (*family) form.setFont(QFont(family, 9));
    browse::BrowseGrid grid(**c, false);
    browse::qt::BrowseGridView view(grid, &form);
    form.resize(600, 300);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    view.fitColumns();
    for (int col = 1; col < view.gridModel()->columnCount(); ++col)
      EXPECT_GE(view.columnWidth(col), view.horizontalHeader()->sectionSizeHint(col))
          << view.gridModel()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    QApplication::setFont(appFont);
  }
}

}  // namespace

namespace {

// The memo window stays open beside the grid: what is typed in it goes to
// the record it was opened on, also when that row has moved or left the
// grid meanwhile (flagged for deletion under SET DELETED ON).
TEST(BrowseGridMemo, TheMemoWindowWritesTheRecordItWasOpenedOn) {
  auto c = tabula::table::Table::cursor({makeField("NAME", FieldType::Character, 10),
                                         makeField("NOTES", FieldType::Memo)});
  ASSERT_TRUE(c);
  tabula::table::Table& t = **c;
  for (const char* name : {"one", "two", "three"})
    ASSERT_TRUE(t.appendRow({Value::character(name), Value::character("")}));
  const bool deleted = tabula::Environment::current().deleted;
  tabula::Environment::current().deleted = true;
  browse::BrowseGrid grid(t, true);
  browse::qt::BrowseGridView view(grid, nullptr);
  view.resize(600, 300);
  view.show();
  auto* model = view.gridModel();
  view.openMemo(model->index(0, 2));
  ASSERT_NE(view.memoWindow(), nullptr);
  auto* memo = view.memoWindow()->findChild<QPlainTextEdit*>();
  ASSERT_NE(memo, nullptr);
  EXPECT_FALSE(memo->isReadOnly());
  memo->setFocus();
  QTest::keyClicks(memo, "for one");
  // The first row flagged in the grid: it leaves, "two" is shown first.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model->index(0, 0)).center());
  ASSERT_EQ(model->rowCount(), 2);
  view.memoWindow()->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(t.value(1, 1)->text(), "for one");
  EXPECT_EQ(t.value(2, 1)->text(), "");
  tabula::Environment::current().deleted = deleted;
}

}  // namespace
