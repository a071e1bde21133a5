#include "console/print_report.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "console/programs.h"
#include "console_fixture.h"
#include "tabula/os/os.h"
#include "tabula/table/table.h"
#include "tabula/table/work_areas.h"

namespace {

using consoletest::ConsoleFixture;
using console::PrintReport;
namespace fs = std::filesystem;

TEST(PrintReportRows, OneBlankBeforeEachNameAndTheDefaultPreselectedIgnoringCase) {
  struct Case {
    const char* what;
    std::vector<std::string> installed;
    std::string defaultPrinter;
    std::vector<std::string> rows;
    int selected;
    std::string printer;
  };
  const std::string pdf = PrintReport::kPdfRow;
  const Case cases[] = {
      {"none installed", {}, "", {"", pdf}, 0, ""},
      {"none installed, a default named", {}, "Ghost", {"", pdf}, 0, ""},
      {"default in another case", {"Office", "PDF-Printer", "Lab"}, "pdf-printer",
       {" Office", " PDF-Printer", " Lab", pdf}, 1, "PDF-Printer"},
      {"no default", {"Office", "Lab"}, "", {" Office", " Lab", pdf}, 0, "Office"},
      {"default not installed", {"Office", "Lab"}, "Gone", {" Office", " Lab", pdf}, 0, "Office"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrintReport f;
    f.setPrinters(c.installed, c.defaultPrinter);
    EXPECT_EQ(f.rows, c.rows);
    EXPECT_EQ(f.selected, c.selected);
    EXPECT_EQ(f.selectedPrinter(), c.printer);
    EXPECT_EQ(f.className(), "frmPrintReport");
    EXPECT_EQ(f.ccaption, "Run Report");
    EXPECT_FALSE(f.menuVariant());
  }
}

class ReportFormTest : public ConsoleFixture {
 protected:
  struct Run {
    tabula::lang::ReportFormRequest request;
    console::ReportDestination destination;
    std::string printerDuringRun;
    bool safetyDuringRun = false;
  };
  void SetUp() override {
    ConsoleFixture::SetUp();
    console::setReportRunner([this](const tabula::lang::ReportFormRequest& r, const console::ReportDestination& d,
                                    const console::ReportErrorHook& hook) {
      runs.push_back({r, d, tabula::Environment::current().printer, tabula::Environment::current().safety});
      if (!itemError.empty()) hook(itemError);
      return runStatus;
    });
    printers.installed = {"Office", "pdf-printer"};
    printers.defaultName = "PDF-PRINTER";
    // A table in the current work area, which the report runs over.
    tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
    m_previousArea = areas.currentArea();
    auto cursor = tabula::table::Table::cursor({tabula::table::makeField("N", tabula::table::FieldType::Numeric, 3)});
    ASSERT_TRUE(cursor);
    auto area = areas.adopt(std::move(cursor).value(), "REPORTFORMTEST");
    ASSERT_TRUE(area);
    m_area = *area;
  }
  void TearDown() override {
    console::setReportRunner(nullptr);
    tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
    (void)areas.closeArea(m_area);
    (void)areas.selectArea(m_previousArea > 0 ? m_previousArea : 1);
    ConsoleFixture::TearDown();
  }
  int m_area = 0;
  int m_previousArea = 0;
  std::vector<Run> runs;
  std::string itemError;
  tabula::Status runStatus = tabula::Status::ok();
};

TEST_F(ReportFormTest, PreviewRunsTheReportWithTheChosenPrinterMadeCurrent) {
  std::vector<std::string> rows;
  desk.onForm<PrintReport>([&](PrintReport& f) {
    rows = f.rows;
    EXPECT_EQ(f.selected, 1);
    f.cboprinters(0);
    f.cmdvisualiza();
  });
  desk.answerPicker((dir / "sales").string());
  console::report_form();

  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].filter, "Report (*.tbr)");
  EXPECT_EQ(desk.pickers[0].extensions, "tbr");
  EXPECT_EQ(desk.pickers[0].title, "Report Form");
  EXPECT_EQ(desk.pickers[0].buttonText, "OK");
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].className, "frmPrintReport");
  EXPECT_EQ(desk.forms[0].caption, "Run Report");
  EXPECT_EQ(rows, (std::vector<std::string>{" Office", " pdf-printer", " PDF file..."}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].request.file, (dir / "sales.tbr").string());
  EXPECT_TRUE(runs[0].request.preview);
  EXPECT_FALSE(runs[0].request.toPrinter);
  EXPECT_TRUE(runs[0].request.noConsole);
  EXPECT_TRUE(runs[0].request.keepPointer) << "the dialog's run leaves the record pointer where it was";
  EXPECT_EQ(runs[0].destination.kind, console::ReportDestination::Kind::Preview);
  EXPECT_EQ(runs[0].destination.printer, "Office");
  EXPECT_EQ(runs[0].printerDuringRun, "Office");
  EXPECT_TRUE(runs[0].safetyDuringRun) << "reports run under the user's overwrite setting";
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
  EXPECT_TRUE(shell::globals().gmenusenabled);
  EXPECT_EQ(shell::globals().glastuseddir, dir.string() + "/");
}

TEST_F(ReportFormTest, PrintGoesStraightToTheChosenPrinter) {
  // No row is chosen, so the preselected one counts.
  desk.onForm<PrintReport>([&](PrintReport& f) { f.cmdimprime(); });
  desk.answerPicker((dir / "Sales.TBR").string());
  console::report_form();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].request.file, (dir / "Sales.TBR").string()) << "an upper-case extension stays";
  EXPECT_TRUE(runs[0].request.toPrinter);
  EXPECT_FALSE(runs[0].request.preview);
  EXPECT_EQ(runs[0].destination.kind, console::ReportDestination::Kind::Printer);
  // The name has the spelling of the installed list, not that of the default, "PDF-PRINTER".
  EXPECT_EQ(runs[0].destination.printer, "pdf-printer");
  // The chosen printer stays current after the run.
  EXPECT_EQ(tabula::Environment::current().printer, "pdf-printer");
}

TEST_F(ReportFormTest, ExitOrEscRunsNothingAndLeavesTheCurrentPrinter) {
  // A printer that is not in the list, so any change by the dialog would show.
  tabula::Environment::current().printer = "Lab";
  desk.onForm<PrintReport>([&](PrintReport& f) {
    // Choosing a row does not make that printer current; that happens on the way to Print or
    // Preview.
    f.cboprinters(0);  // chosen, then left with Esc
    f.cmdcancel();
  });
  desk.answerPicker((dir / "sales.tbr").string());
  console::report_form();
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(tabula::Environment::current().printer, "Lab");
  EXPECT_TRUE(desk.messages.empty());
  EXPECT_TRUE(shell::globals().gmenusenabled);
  EXPECT_GE(desk.endWaits, 1);
}

TEST_F(ReportFormTest, WithoutPrintersOneEmptyRowPrintSaysSoAndPreviewStillWorks) {
  printers.installed.clear();
  printers.defaultName.clear();
  desk.onForm<PrintReport>([&](PrintReport& f) {
    EXPECT_EQ(f.rows, (std::vector<std::string>{"", " PDF file..."}));
    f.cmdimprime();
    EXPECT_FALSE(f.released()) << "Print without a printer keeps the dialog";
    f.cmdprtconfig();
    EXPECT_FALSE(f.released());
    f.cmdvisualiza();
  });
  desk.answerPicker((dir / "sales.txt").string());  // the extension is forced to tbr
  console::report_form();
  ASSERT_EQ(desk.messages.size(), 2u);
  for (const auto& m : desk.messages) {
    EXPECT_EQ(m.caption, "Run Report");
    EXPECT_EQ(m.text, "No printer is installed.");
    EXPECT_EQ(m.icon, shell::MessageIcon::Stop);
  }
  EXPECT_TRUE(printers.configured.empty());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].request.file, (dir / "sales.tbr").string());
  EXPECT_TRUE(runs[0].request.preview);
  EXPECT_EQ(runs[0].destination.printer, "");
  EXPECT_EQ(tabula::Environment::current().printer, "");
}

// With or without printers, the last row prints to a PDF file the person
// names, the picker starting in the working directory.
TEST_F(ReportFormTest, ThePdfRowPrintsToAFileChosenFromTheWorkingDirectory) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "printers installed" : "no printer");
    if (!installed) printers.installed.clear();
    runs.clear();
    desk.pickers.clear();
    desk.messages.clear();
    tabula::Environment::current().printer = "Lab";
    desk.onForm<PrintReport>([&](PrintReport& f) {
      f.cboprinters(static_cast<int>(f.rows.size()) - 1);
      EXPECT_TRUE(f.pdfSelected());
      f.cmdprtconfig();  // nothing to set up
      f.cmdimprime();    // the picker cancelled: back in the dialog
      EXPECT_FALSE(f.released());
      f.cmdimprime();
    });
    desk.answerPicker((dir / "sales.tbr").string());
    desk.cancelPicker();
    desk.answerPicker((dir / "out" / "sales").string());
    console::report_form();
    EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
    EXPECT_TRUE(printers.configured.empty());
    ASSERT_EQ(desk.pickers.size(), 3u);
    for (int i : {1, 2}) {
      EXPECT_EQ(desk.pickers[i].kind, testsupport::PickerKind::SaveFile);
      EXPECT_EQ(desk.pickers[i].startDir, tabula::os::currentDirectory());
      EXPECT_EQ(desk.pickers[i].defaultName, "sales.pdf");
      EXPECT_EQ(desk.pickers[i].extensions, "pdf");
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].destination.kind, console::ReportDestination::Kind::Pdf);
    EXPECT_EQ(runs[0].destination.file, (dir / "out" / "sales.pdf").string());
    EXPECT_EQ(runs[0].request.toPdf, (dir / "out" / "sales.pdf").string());
    EXPECT_FALSE(runs[0].request.toPrinter);
    EXPECT_EQ(tabula::Environment::current().printer, "Lab") << "a file is no printer";
  }
}

// With no table in the current work area the person is offered the
// open-table picker before the printer dialog; No runs nothing.
TEST_F(ReportFormTest, WithoutATableTheOpenTablePickerIsOffered) {
  tabula::table::WorkAreaSet& areas = tabula::table::defaultWorkAreas();
  ASSERT_TRUE(areas.selectArea(areas.unusedArea()));
  const std::string offer = "There is no table open in the current work area.\r\rOpen a table for the report?";
  desk.answerPicker((dir / "sales.tbr").string());
  desk.answer(shell::MessageAnswer::No);
  console::report_form();
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Run Report");
  EXPECT_EQ(desk.messages[0].text, offer);
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Question);
  EXPECT_TRUE(desk.forms.empty());
  EXPECT_TRUE(runs.empty());

  // Yes and a table chosen: it is opened in the current area and the report runs over it.
  const char* fixtures = std::getenv("QM_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  desk.answerPicker((dir / "sales.tbr").string());
  desk.answerPicker((fs::path(fixtures) / "xbase" / "plain" / "dbase_03.dbf").string());
  desk.onForm<PrintReport>([&](PrintReport& f) { f.cmdvisualiza(); });
  console::report_form();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_NE(areas.table(0), nullptr);
  EXPECT_EQ(fs::path(areas.table(0)->tablePath()).filename(), "dbase_03.dbf");
  EXPECT_EQ(desk.pickers.back().title, "Open Table");
  ASSERT_TRUE(areas.closeArea(areas.currentArea()));
}

TEST_F(ReportFormTest, ConfigureOpensTheSetupOfTheSelectedPrinterWithoutMakingItCurrent) {
  tabula::Environment::current().printer = "Lab";
  desk.onForm<PrintReport>([&](PrintReport& f) {
    f.cboprinters(0);
    f.cmdprtconfig();
    // Checked inside the dialog as well as afterwards, so a change that is later undone would also
    // be noticed.
    EXPECT_EQ(tabula::Environment::current().printer, "Lab");
    f.cmdcancel();
  });
  desk.answerPicker((dir / "sales.tbr").string());
  console::report_form();
  // The service gets the bare name, without the blank of the row.
  EXPECT_EQ(printers.configured, std::vector<std::string>{"Office"});
  EXPECT_EQ(tabula::Environment::current().printer, "Lab");
}

TEST_F(ReportFormTest, ErrorsOfTheRunShowUnderTheDialogsCaption) {
  // The blanks at both ends must be gone when the message is shown.
  itemError = "  Variable 'NOSUCH' is not found.  ";
  runStatus = tabula::Status::error(tabula::ErrorCode::Syntax, "Field expression amount * is not valid.");
  desk.onForm<PrintReport>([&](PrintReport& f) { f.cmdvisualiza(); });
  desk.answerPicker((dir / "sales.tbr").string());
  console::report_form();
  // Two boxes in the order of events: first the error reported through the hook during the run,
  // then the status the run returned.
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].caption, "Run Report");
  EXPECT_EQ(desk.messages[0].text, "Variable 'NOSUCH' is not found.");
  EXPECT_EQ(desk.messages[0].icon, shell::MessageIcon::Stop);
  EXPECT_EQ(desk.messages[1].text, "Field expression amount * is not valid.");

  // A run the user stopped is no error.
  desk.messages.clear();
  itemError.clear();
  // The status is an error with a text, but its code Cancelled keeps the box away. itemError is
  // cleared above so that the hook stays silent too.
  runStatus = tabula::Status::error(tabula::ErrorCode::Cancelled, "stopped");
  desk.onForm<PrintReport>([&](PrintReport& f) { f.cmdvisualiza(); });
  desk.answerPicker((dir / "sales.tbr").string());
  console::report_form();
  EXPECT_TRUE(desk.messages.empty()) << desk.lastMessage();
}

}  // namespace

// ---- the Qt form, offscreen

#include <QComboBox>
#include <QPushButton>

#include "console/qt/programs_forms.h"
#include "shell/qt/form_kit.h"

namespace {

TEST(PrintReportForm, ControlsRowsAndTheDefaultButton) {
  console::qt::registerProgramForms();
  const shell::qt::FormFactory* factory = shell::qt::findForm("frmPrintReport");
  ASSERT_NE(factory, nullptr);
  PrintReport model;
  model.setPrinters({"Office", "pdf-printer"}, "Pdf-Printer");
  std::unique_ptr<shell::qt::ClassQuillmossForm> form((*factory)(model, nullptr));
  ASSERT_NE(form, nullptr);
  auto* combo = form->findChild<QComboBox*>("cboprinters");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->accessibleName(), "cboprinters");
  EXPECT_FALSE(combo->isEditable());
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(2), " PDF file...");
  EXPECT_EQ(combo->itemText(0), " Office");
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(form->body()->size(), QSize(PrintReport::kWidth, PrintReport::kHeight));
  EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint) << "no close box";
  auto* print = form->findChild<QPushButton*>("cmdimprime");
  ASSERT_NE(print, nullptr);
  EXPECT_TRUE(print->isDefault());
  for (const char* name : {"cmdprtconfig", "cmdvisualiza", "cmdcancel"})
    EXPECT_NE(form->findChild<QPushButton*>(name), nullptr) << name;
  form->findChild<QPushButton*>("cmdcancel")->click();
  EXPECT_TRUE(model.released());
  EXPECT_EQ(model.result, "C");
}

}  // namespace
