// The report designer's window over its model, offscreen: the toolbox
// places an item where the mouse clicks, a drag moves it as one undo step,
// the strip under a band sets its height, and the property panel edits the
// selected item. With QM_DESIGNER_SHOT set to a file name it also saves a
// picture of the window with a columnar layout (run it under a real X
// server to see the fonts as a user does).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <map>

#include "console/qt/report_designer_form.h"
#include "console/report_designer.h"
#include "console/report_designer_model.h"
#include "shell/qt/form_kit.h"
#include "support/scripted_desktop.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace {

namespace report = tabula::report;
using console::ReportDesignerModel;
using console::qt::ReportCanvas;

// The three functions hold files by reference, so the map must outlive the store. load uses at(),
// which throws for an unknown path; a caller has to ask exists first.
console::ReportStore memoryStore(std::map<std::string, report::ReportDefinition>& files) {
  console::ReportStore s;
  s.exists = [&files](const std::string& p) { return files.count(p) > 0; };
  s.load = [&files](const std::string& p) -> tabula::Result<report::ReportDefinition> { return files.at(p); };
  s.save = [&files](const report::ReportDefinition& d, const std::string& p) {
    files[p] = d;
    return tabula::Status::ok();
  };
  return s;
}

// Puts a real form over a model whose reports live in a map. The tests act on either side, with
// mouse and widgets or with calls to m, and check that the other side follows.
class ReportDesignerForm : public ::testing::Test {
 protected:
  testsupport::ScriptedDesktop desk;
  std::map<std::string, report::ReportDefinition> files;
  // Declared after files, whose reference it holds, and before form, which is built over it.
  // Members are destroyed in reverse, so the form goes first and the map last.
  ReportDesignerModel m{memoryStore(files)};
  std::unique_ptr<shell::qt::ClassQuillmossForm> form;
  // Belongs to form, which finds it among its children; it must not be deleted here.
  ReportCanvas* canvas = nullptr;

  void SetUp() override {
    // The path is not in the map, so this opens a new report. The order matters: the form is built
    // over an open model, and its class must be registered before findForm can return it.
    ASSERT_TRUE(m.open("/reports/orders.tbr").isOk());
    console::registerReportDesigner();
    const auto* factory = shell::qt::findForm("frmReportDesigner");
    ASSERT_NE(factory, nullptr);
    form.reset((*factory)(m, nullptr));
    ASSERT_NE(form, nullptr);
    form->syncFromModel();
    form->show();
    canvas = form->findChild<ReportCanvas*>("reportcanvas");
    ASSERT_NE(canvas, nullptr);
  }
  void TearDown() override {
    // SetUp may have stopped before the form was made, and TearDown runs even so.
    if (form) form->hide();
  }
  // A point of the canvas inside `band`, (x, y) points from its top left.
  QPoint at(int band, double x, double y) const {
    // Points become pixels at 1.25 to one, cut to whole pixels: (40, 10) lies 50 pixels right of
    // the ruler and 12 below the top of the band.
    return {console::qt::kRulerWidth + static_cast<int>(x * console::qt::kDesignScale),
            canvas->bandTop(band) + static_cast<int>(y * console::qt::kDesignScale)};
  }
};

TEST_F(ReportDesignerForm, TheToolboxPlacesAnItemAndThePanelEditsIt) {
  EXPECT_EQ(form->windowTitle(), "Edit Report");
  auto* menu = form->findChild<QMenuBar*>("mnudesigner");
  ASSERT_NE(menu, nullptr);
  QStringList pads;
  for (QAction* a : menu->actions()) pads << a->text();
  EXPECT_EQ(pads, (QStringList{"&File", "&Edit", "&Report"}));

  auto* label = form->findChild<QAction*>("tollabel");
  ASSERT_NE(label, nullptr);
  label->trigger();
  // The click is at 61 points, but the label is placed at 60: a new item is put on the grid, not
  // exactly under the mouse.
  QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at(1, 61, 1));
  ASSERT_EQ(m.definition().bands[1].items.size(), 1u);
  const report::Item& it = m.item({1, 0});
  EXPECT_EQ(it.kind, report::ItemKind::Label);
  EXPECT_EQ(it.x, 60);
  EXPECT_EQ(m.selection().size(), 1u);

  auto* text = form->findChild<QLineEdit*>("txttext");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->accessibleName(), "txttext");
  EXPECT_TRUE(text->isVisibleTo(form.get()));
  EXPECT_EQ(text->text(), "Label");
  text->setText("Customer");
  // setText does not emit editingFinished, which Qt sends when a user leaves the field or presses
  // Enter. The test emits it, as the model would otherwise not hear of the new text.
  emit text->editingFinished();
  EXPECT_EQ(m.item({1, 0}).text, "Customer");
  auto* left = form->findChild<QDoubleSpinBox*>("txtleft");
  ASSERT_NE(left, nullptr);
  left->setValue(100);
  emit left->editingFinished();
  EXPECT_EQ(m.item({1, 0}).x, 100);
  auto* align = form->findChild<QComboBox*>("cboalign");
  ASSERT_NE(align, nullptr);
  align->setCurrentIndex(2);
  // activated likewise comes from a user's choice and not from setCurrentIndex, so it too is sent
  // by hand.
  emit align->activated(2);
  EXPECT_EQ(m.item({1, 0}).align, report::Align::Right);
  // Every edit is a step of its own.
  m.undo();
  EXPECT_EQ(m.item({1, 0}).align, report::Align::Left);
  // The combo box goes back with the model without a call to syncFromModel here: the panel follows
  // changes made from outside it.
  EXPECT_EQ(align->currentIndex(), 0);
}

TEST_F(ReportDesignerForm, DraggingMovesTheItemAndTheStripSetsTheBandHeight) {
  m.addItem(report::ItemKind::Rectangle, 1, 12, 0);
  const QPoint from = at(1, 40, 10);
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
  // The drag is made of two moves so that the undo below can show that they count as one step.
  QTest::mouseMove(canvas, from + QPoint(20, 0));
  QTest::mouseMove(canvas, from + QPoint(60, 0));  // 48 points
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
  // 60 pixels are 48 points, and 12 + 48 = 60.
  EXPECT_EQ(m.item({1, 0}).x, 60);
  m.undo();
  EXPECT_EQ(m.item({1, 0}).x, 12);  // the whole drag was one step

  // The strip under the detail band: 24 points lower.
  const double before = m.definition().bands[1].height;
  // The strip lies directly above the next band, so half its height up from the top of band 2 is
  // its middle.
  const QPoint strip(100, canvas->bandTop(2) - console::qt::kStripHeight / 2);
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, strip);
  QTest::mouseMove(canvas, strip + QPoint(0, 30));
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, strip + QPoint(0, 30));
  // 30 pixels down at 1.25 pixels to a point make 24 points.
  EXPECT_EQ(m.definition().bands[1].height, before + 24);
  auto* height = form->findChild<QDoubleSpinBox*>("txtbandheight");
  ASSERT_NE(height, nullptr);
  EXPECT_TRUE(height->isVisibleTo(form.get()));
  EXPECT_EQ(height->value(), before + 24);

  // Arrow keys nudge the selection.
  m.select({1, 0});
  canvas->setFocus();
  // A plain arrow key moves the item by 6 points, from 12 to 18; with Ctrl, below, it moves by 1,
  // to 19.
  QTest::keyClick(canvas, Qt::Key_Right);
  EXPECT_EQ(m.item({1, 0}).x, 18);
  QTest::keyClick(canvas, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(m.item({1, 0}).x, 19);
}

TEST_F(ReportDesignerForm, RubberBandAndShiftClickSelectMany) {
  m.addItem(report::ItemKind::Label, 1, 0, 0);
  m.addItem(report::ItemKind::Label, 1, 120, 0);
  m.addItem(report::ItemKind::Label, 1, 300, 0);
  // Makes room for empty paper under the labels, where a press starts a rubber band instead of
  // dragging an item.
  m.setBandHeight(1, 48);
  m.clearSelection();
  // From empty paper below the second label up over the first two.
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at(1, 190, 36));
  // The rectangle runs from x 30 to 190. The first label starts at 0, outside it, and is still
  // selected: touching an item is enough, enclosing it is not needed. The third, at 300, is out of
  // reach.
  QTest::mouseMove(canvas, at(1, 30, 2));
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at(1, 30, 2));
  EXPECT_EQ(m.selection(), (std::vector<console::ItemRef>{{1, 0}, {1, 1}}));
  QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, at(1, 310, 5));
  EXPECT_EQ(m.selection().size(), 3u);
  // Shift on an item already selected takes it out again, so the second and third labels remain.
  QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, at(1, 5, 5));
  EXPECT_EQ(m.selection(), (std::vector<console::ItemRef>{{1, 1}, {1, 2}}));
}

TEST_F(ReportDesignerForm, TheFieldListShowsTheCurrentTable) {
  using tabula::table::FieldType;
  using tabula::table::makeField;
  auto cursor = tabula::table::Table::cursor({makeField("CUSTOMER", FieldType::Character, 24),
                                              makeField("ORDERED", FieldType::Date),
                                              makeField("QTY", FieldType::Numeric, 6),
                                              makeField("AMOUNT", FieldType::Numeric, 10, 2)});
  ASSERT_TRUE(cursor.isOk());
  tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  auto area = areas.adopt(std::move(*cursor), "DESIGNERFORM");
  ASSERT_TRUE(area.isOk());
  // SetUp filled the form before this table existed, so the field list has to be refreshed from
  // the work areas.
  form->syncFromModel();
  auto* list = form->findChild<QListWidget*>("lstfields");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 4);
  // The name is read from the item's data, not from the text shown in the list.
  EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), "CUSTOMER");

  if (const char* shot = std::getenv("QM_DESIGNER_SHOT")) {
    // A columnar layout as a user would make it: headings, fields, a total.
    double x = 0;
    // Each column starts 12 points after the one before it ends, so after the loop x is one gap
    // too far. Widths 100 and 50 would give x = 174, with the last column ending at 162, hence the
    // x - 12 below.
    for (const auto& f : m.tableFields()) {
      const auto h = m.addItem(report::ItemKind::Label, 0, x, 0);
      m.editItem(h, [&](report::Item& it) {
        it.text = f.name.substr(0, 1) + std::string(f.name.begin() + 1, f.name.end());
        it.font.bold = true;
        it.width = f.width;
      });
      m.addFieldItem(f.name, 1, x, 0);
      x += f.width + 12;
    }
    const auto line = m.addItem(report::ItemKind::Line, 0, 0, 18);
    m.editItem(line, [&](report::Item& it) { it.width = x - 12; });
    m.setBandPresent(report::BandKind::Summary, true);
    // The summary is the last band, so the one before it, summary - 1, takes the page number.
    const int summary = static_cast<int>(m.definition().bands.size()) - 1;
    // Starts 60 points to the left of the right edge of the last column: with that edge at 162, at
    // 102.
    const auto total = m.addItem(report::ItemKind::Total, summary, x - 12 - 60, 6);
    m.editItem(total, [](report::Item& it) { it.expression = "AMOUNT"; });
    const auto page = m.addItem(report::ItemKind::Field, summary - 1, 420, 0);
    m.editItem(page, [](report::Item& it) { it.expression = "\"Page \" + TRANSFORM(_PAGENO)"; it.width = 100; it.align = report::Align::Right; });
    m.addItem(report::ItemKind::Rectangle, summary, 0, 0);
    m.select({1, 3});
    form->resize(1180, 720);
    // Lets the resize and the new layout take effect before the picture is taken.
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().save(QString::fromUtf8(shot)));
  }
  // The default work areas are shared by the whole process; a table left open would still be there
  // for later tests.
  ASSERT_TRUE(areas.closeArea(*area).isOk());
}

}  // namespace
