// The export and append dialogs of the local workbench, driven headless:
// every message is checked as the user sees it.

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "local/append_from_file_tbx.h"
#include "local/export_to_file.h"
#include "local/export_to_file_tbx.h"
#include "local/transfer_dialogs.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "shell/globals.h"
#include "tabula/core/environment.h"

namespace {

using shell::MessageAnswer;
using shell::MessageIcon;
using tabula::Value;
using tabula::table::FieldType;
using tabula::table::makeField;
using testsupport::ScriptedDesktop;
namespace fs = std::filesystem;

// Builds its tables itself and needs no fixture files: makeCursor gives the source for the
// exporttofile tests, makeTable a real file for the dialogs that work on a table. Both hand their
// table to m_areas, where the dialog looks it up by alias. The desktop belongs to the single test,
// which queues its answers and its script, calls the dialog function and then reads the messages
// the desktop has collected.
class TransferDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process number and test name together keep runs that go on at the same time out of each
    // other's files.
    m_dir = fs::temp_directory_path() / ("qm_local_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_savedCwd = fs::current_path();
    shell::globals().glastuseddir = m_dir.string() + "/";
  }
  void TearDown() override {
    fs::current_path(m_savedCwd);
    // The tables are closed before their files are removed.
    m_areas.closeAll().isOk();
    fs::remove_all(m_dir);
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  static std::string slurp(const std::string& p) {
    // Binary mode in both helpers, so that line ends in the test files are compared and written
    // byte for byte.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void spit(const std::string& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
  }

  // A cursor "CurList" of `rows` rows: ID 1..rows, NAME "Row n".
  void makeCursor(int rows) {
    // The memo field is there for the formats that cannot carry one; the fixed width test looks
    // for NOTE by name.
    auto c = tabula::table::Table::cursor({makeField("ID", FieldType::Numeric, 6, 0),
                                           makeField("NAME", FieldType::Character, 10),
                                           makeField("NOTE", FieldType::Memo, 4)});
    ASSERT_TRUE(c) << c.status().message();
    for (int i = 1; i <= rows; ++i)
      ASSERT_TRUE((*c)->appendRow({Value::number(i), Value::character("Row " + std::to_string(i)),
                                   Value::character("memo")}));
    ASSERT_TRUE(m_areas.adopt(std::move(*c), "CurList"));
  }

  // A table "people.dbf" open as "Table1".
  tabula::table::Table* makeTable() {
    tabula::table::CreateOptions options;
    auto t = tabula::table::Table::create(path("people.dbf"),
                                          {makeField("NAME", FieldType::Character, 10),
                                           makeField("AMOUNT", FieldType::Numeric, 8, 2)},
                                          options);
    // EXPECT instead of ASSERT, because ASSERT returns without a value and this function has one;
    // callers therefore check for null.
    EXPECT_TRUE(t) << t.status().message();
    if (!t) return nullptr;
    // Five rows, P1 to P5, with the amounts 1 to 5; the counts expected under filters and tag
    // conditions rest on these numbers.
    for (int i = 1; i <= 5; ++i)
      EXPECT_TRUE((*t)->appendRow({Value::character("P" + std::to_string(i)), Value::number(i)}));
    // The plain pointer is taken before ownership moves to m_areas, and is good for as long as the
    // table stays open there.
    auto* raw = t->get();
    EXPECT_TRUE(m_areas.adopt(std::move(*t), "Table1"));
    return raw;
  }

  tabula::table::WorkAreaSet m_areas;
  fs::path m_dir;
  fs::path m_savedCwd;
};

// ---- exporttofile ------------------------------------------------------------

TEST_F(TransferDialogs, ChoosingATypeReplacesTheExtension) {
  ScriptedDesktop desk;
  makeCursor(1);
  desk.onForm<local::ExportToFile>([&](local::ExportToFile& f) {
    EXPECT_EQ(f.className(), "frmExportToFile");
    EXPECT_EQ(f.txtfilename, path("Table_List.xls"));
    // Only the extension changes with the type, while directory and base name stay. A blank name
    // stays blank, so that no file is made up from an extension alone.
    f.opgfiletype(3);
    EXPECT_EQ(f.txtfilename, path("Table_List.csv"));
    EXPECT_EQ(f.cexpotype, "csv");
    f.opgfiletype(5);
    EXPECT_EQ(f.txtfilename, path("Table_List.xml"));
    f.txtfilename = "  ";
    f.opgfiletype(2);
    EXPECT_EQ(f.txtfilename, "  ");
  });
  local::exporttofile(m_areas, "CurList", path("Table_List.xls"), "Copy List of Tables To a File");
  // Choosing types writes nothing and asks nothing; that waits for cmdcopy.
  EXPECT_TRUE(desk.messages.empty());
}

// A refusal keeps the dialog open and puts the focus on the field to be corrected. The message
// carries the caption given to exporttofile, not one of its own.
TEST_F(TransferDialogs, ABlankNameIsRefusedAndTheDialogStaysOpen) {
  ScriptedDesktop desk;
  makeCursor(1);
  desk.onForm<local::ExportToFile>([&](local::ExportToFile& f) {
    f.txtfilename = "   ";
    f.cmdcopy();
    EXPECT_FALSE(f.released());
    EXPECT_EQ(f.focus, "txtfilename");
  });
  local::exporttofile(m_areas, "CurList", "", "Caption X");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Caption X");
  EXPECT_EQ(desk.messages[0].text, "Must enter file name.");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
}

TEST_F(TransferDialogs, DecliningTheOverwriteLeavesTheFileUntouched) {
  ScriptedDesktop desk;
  makeCursor(3);
  spit(path("old.xls"), "precious");
  // The answer has to be queued before the dialog runs, because cmdcopy asks and goes on within
  // the same call.
  desk.answer(MessageAnswer::No);
  desk.onForm<local::ExportToFile>([&](local::ExportToFile& f) {
    f.cmdcopy();
    EXPECT_FALSE(f.released());
  });
  local::exporttofile(m_areas, "CurList", path("old.xls"), "C");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "File " + path("old.xls") + " already exists. \rOverwrite it ?");
  EXPECT_EQ(desk.messages[0].buttons, shell::MessageButtons::YesNo);
  // Comparing the content shows that the file was not opened for writing before the question was
  // answered.
  EXPECT_EQ(slurp(path("old.xls")), "precious");
}

TEST_F(TransferDialogs, ReportsTheCountGroupedInThousands) {
  ScriptedDesktop desk;
  makeCursor(1234);
  desk.onForm<local::ExportToFile>([&](local::ExportToFile& f) {
    // Type 3 turns list.xls into list.csv, so the messages and the file below carry the new name.
    f.opgfiletype(3);
    f.cmdcopy();
    EXPECT_TRUE(f.released());
  });
  local::exporttofile(m_areas, "CurList", path("list.xls"), "C");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "1,234 records copied to file " + path("list.csv") + ".");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Information);
  ASSERT_GE(desk.status.size(), 2u);
  // The status line is set before copying and cleared at the end, whatever came between; the test
  // therefore looks at the first and the last entry.
  EXPECT_EQ(desk.status[0].text, "Copying to file " + path("list.csv") + "...");
  EXPECT_TRUE(desk.status.back().clear);
  // A lower bound that needs no exact format: the shortest name, "Row 1", already has 5
  // characters.
  EXPECT_TRUE(fs::file_size(path("list.csv")) > 1234 * 5);
}

TEST_F(TransferDialogs, FixedWidthReportNamesTheMemoFieldsLeftOut) {
  ScriptedDesktop desk;
  makeCursor(2);
  desk.onForm<local::ExportToFile>([&](local::ExportToFile& f) {
    // Type 2 is the fixed width text. The copy succeeds without the memo field, and the report has
    // to say what is missing.
    f.opgfiletype(2);
    f.cmdcopy();
  });
  local::exporttofile(m_areas, "CurList", path("list.xls"), "C");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text,
            "2 records copied to file " + path("list.txt") +
                ".\rMemo fields cannot be written in fixed width and were left out: NOTE.");
}

// Field names in the copy have at most 10 characters. CUSTOMER_NUMBER is cut to CUSTOMER_N;
// CUSTOMER_NAME would be cut to the same, so its last character gives way to a digit: CUSTOMER_1.
// CITY fits and is not mentioned. The numbers in parentheses are the positions of the fields.
TEST_F(TransferDialogs, NativeTableReportNamesTheFieldsRenamed) {
  ScriptedDesktop desk;
  auto c = tabula::table::Table::cursor({makeField("CUSTOMER_NUMBER", FieldType::Numeric, 6, 0),
                                         makeField("CUSTOMER_NAME", FieldType::Character, 10),
                                         makeField("CITY", FieldType::Character, 10)});
  ASSERT_TRUE(c) << c.status().message();
  ASSERT_TRUE((*c)->appendRow({Value::number(1), Value::character("Ann"), Value::character("Oslo")}));
  ASSERT_TRUE(m_areas.adopt(std::move(*c), "CurList"));
  desk.onForm<local::ExportToFile>([&](local::ExportToFile& f) {
    f.opgfiletype(6);
    f.cmdcopy();
  });
  local::exporttofile(m_areas, "CurList", path("list.xls"), "C");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text,
            "1 records copied to file " + path("list.dbf") +
                ".\rFields renamed in the copy: CUSTOMER_NUMBER (1) as CUSTOMER_N, "
                "CUSTOMER_NAME (2) as CUSTOMER_1.");
}

// The user says Yes to overwriting, and the copy is still refused because people.dbf is open in
// m_areas. Two messages follow, the question and the refusal, and the dialog stays open.
TEST_F(TransferDialogs, ATableOpenInThisRunIsNeverEmptied) {
  ScriptedDesktop desk;
  makeCursor(2);
  auto* t = makeTable();
  ASSERT_TRUE(t);
  auto before = fs::file_size(path("people.dbf"));
  desk.answer(MessageAnswer::Yes);
  desk.onForm<local::ExportToFile>([&](local::ExportToFile& f) {
    f.opgfiletype(6);
    f.cmdcopy();
    EXPECT_FALSE(f.released());
  });
  local::exporttofile(m_areas, "CurList", path("people.dbf"), "C");
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[1].text, "File " + path("people.dbf") + " could not be created.");
  // Size on disk and row count of the open table are both checked, since one could change without
  // the other.
  EXPECT_EQ(fs::file_size(path("people.dbf")), before);
  EXPECT_EQ(t->recordCount(), 5u);
}

// A failure while writing used to end the program through the fatal report;
// it is now a message under the dialog's caption, and the program goes on.
TEST_F(TransferDialogs, AWriteFailureIsReportedAndTheDialogStaysOpen) {
  ScriptedDesktop desk;
  auto c = tabula::table::Table::cursor({makeField("NOTE", FieldType::Memo, 4)});
  ASSERT_TRUE(c);
  // 40,000 characters are more than the 32,767 a spreadsheet cell takes, so the failure comes
  // while the row is being written and not when the file is created.
  ASSERT_TRUE((*c)->appendRow({Value::character(std::string(40000, 'x'))}));
  ASSERT_TRUE(m_areas.adopt(std::move(*c), "CurBig"));
  desk.onForm<local::ExportToFile>([&](local::ExportToFile& f) {
    f.cmdcopy();
    EXPECT_FALSE(f.released());
  });
  local::exporttofile(m_areas, "CurBig", path("big.xls"), "Big");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Big");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  EXPECT_EQ(desk.messages[0].text,
            "File " + path("big.xls") +
                " could not be written: field NOTE of row 1 holds 40000 characters; a "
                "spreadsheet cell holds at most 32,767.");
  // The file begun is removed after the failure; no half-written copy stays behind.
  EXPECT_FALSE(fs::exists(path("big.xls")));
}

// ---- exporttofiletbx -----------------------------------------------------------

TEST_F(TransferDialogs, LocalExportOfATableWithoutTagsHidesDbfCdx) {
  ScriptedDesktop desk;
  ASSERT_TRUE(makeTable());
  desk.onForm<local::ExportToFileTBX>([&](local::ExportToFileTBX& f) {
    EXPECT_EQ(f.className(), "frmExportToFileTBX");
    EXPECT_FALSE(f.cdxVisible);
    EXPECT_FALSE(f.cbotagsEnabled);
    ASSERT_EQ(f.options.size(), 9u);
    EXPECT_EQ(f.options[6].caption, "XLSX");
    EXPECT_EQ(f.options[8].caption, "JSONL");
    EXPECT_EQ(f.txttagname, "");
    EXPECT_EQ(f.txtkeyexpr, "");
    EXPECT_EQ(f.txtfilename, "");
    ASSERT_EQ(f.curtagnames.size(), 1u);
  });
  local::exporttofiletbx(m_areas, path("people.dbf"), "Table1", "Copy Table Records To File");
  EXPECT_EQ(desk.forms.at(0).caption, "Copy Table Records To File");
}

TEST_F(TransferDialogs, LocalExportListsTheTagsAndCopiesInTheChosenOrder) {
  ScriptedDesktop desk;
  auto* t = makeTable();
  ASSERT_TRUE(t);
  tabula::cdx::IndexOnOptions amount;
  amount.tag = "AMOUNT";
  amount.key = "AMOUNT";
  amount.descending = true;
  ASSERT_TRUE(tabula::cdx::indexOn(*t, amount));
  tabula::cdx::IndexOnOptions name;
  name.tag = "NAME";
  name.key = "UPPER(NAME)";
  name.forExpr = "AMOUNT > 1";
  ASSERT_TRUE(tabula::cdx::indexOn(*t, name));  // the controlling order now
  desk.onForm<local::ExportToFileTBX>([&](local::ExportToFileTBX& f) {
    EXPECT_TRUE(f.cdxVisible);
    EXPECT_TRUE(f.cbotagsEnabled);
    ASSERT_EQ(f.options.size(), 10u);
    EXPECT_EQ(f.options[6].caption, "DBF+CDX");
    EXPECT_EQ(f.options[7].caption, "XLSX");
    ASSERT_EQ(f.curtagnames.size(), 3u);
    EXPECT_EQ(f.curtagnames[0].tagname, "");
    EXPECT_EQ(f.curtagnames[1].tagname, "Amount");
    EXPECT_EQ(f.curtagnames[1].keyexpr, "Amount Desc");
    EXPECT_EQ(f.curtagnames[2].keyexpr, "Upper(Name) For Amount > 1");
    EXPECT_EQ(f.txttagname, "Name");
    EXPECT_EQ(f.txtkeyexpr, "Upper(Name) For Amount > 1");
    f.cbotags(1);
    EXPECT_EQ(f.txttagname, "Amount");
    f.txtfilename = path("ordered.txt");
    f.opgfiletype(2);
    f.cmdcopy();
  });
  local::exporttofiletbx(m_areas, path("people.dbf"), "Table1", "T");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "5 records copied to file " + path("ordered.txt") + ".");
  EXPECT_EQ(slurp(path("ordered.txt")).substr(0, 2), "P5");
  EXPECT_EQ(t->order(), "AMOUNT");
}

TEST_F(TransferDialogs, LocalExportUnderAFilterCountsTheFilteredRowsAndKeepsTheFilter) {
  ScriptedDesktop desk;
  auto* t = makeTable();
  ASSERT_TRUE(t);
  desk.onForm<local::ExportToFileTBX>([&](local::ExportToFileTBX& f) {
    f.txtfilename = path("out.csv");
    f.opgfiletype(3);
    // Amounts 3, 4 and 5 pass, so the report must say 3 and not the record count of 5.
    f.edtfilter = "AMOUNT > 2";
    f.cmdcopy();
    EXPECT_TRUE(f.released());
  });
  local::exporttofiletbx(m_areas, path("people.dbf"), "Table1", "T");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "3 records copied to file " + path("out.csv") + ".");
  // The filter remains on the table when the dialog is gone, so whoever uses the table next sees
  // three rows.
  EXPECT_EQ(t->filterText(), "AMOUNT > 2");
  EXPECT_EQ(shell::globals().glastuseddir, m_dir.string() + "/");
}

TEST_F(TransferDialogs, AnInvalidFilterIsReportedAndLeavesTheEmptyFile) {
  ScriptedDesktop desk;
  ASSERT_TRUE(makeTable());
  desk.onForm<local::ExportToFileTBX>([&](local::ExportToFileTBX& f) {
    f.txtfilename = path("out.xls");
    // The expression breaks off after the operator and cannot be evaluated. By then the output
    // file has been created, so the refusal leaves it with zero bytes; the dialog stays open for
    // another try.
    f.edtfilter = "AMOUNT >";
    f.cmdcopy();
    EXPECT_FALSE(f.released());
  });
  local::exporttofiletbx(m_areas, path("people.dbf"), "Table1", "T");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "Invalid Set Filter Expression (AMOUNT >).");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  ASSERT_TRUE(fs::exists(path("out.xls")));
  EXPECT_EQ(fs::file_size(path("out.xls")), 0u);
}

TEST_F(TransferDialogs, LocalExportAsksWithTwoLineBreaks) {
  ScriptedDesktop desk;
  ASSERT_TRUE(makeTable());
  spit(path("out.xls"), "old");
  desk.answer(MessageAnswer::No);
  desk.onForm<local::ExportToFileTBX>([&](local::ExportToFileTBX& f) {
    f.txtfilename = path("out.xls");
    f.cmdcopy();
  });
  local::exporttofiletbx(m_areas, path("people.dbf"), "Table1", "T");
  ASSERT_EQ(desk.messages.size(), 1u);
  // This dialog puts two line breaks before its question, where exporttofile puts one, and the
  // texts are compared in full.
  EXPECT_EQ(desk.messages[0].text,
            "File " + path("out.xls") + " already exists. \r\rOverwrite it ?");
  EXPECT_EQ(desk.messages[0].defaultButton, 1);
  EXPECT_EQ(slurp(path("out.xls")), "old");
}

// ---- appendfromfiletbx ---------------------------------------------------------

TEST_F(TransferDialogs, AppendSkipsTheCsvHeaderAndSetsTheMenuFlag) {
  ScriptedDesktop desk;
  auto* t = makeTable();
  ASSERT_TRUE(t);
  spit(path("in.csv"), "NAME,AMOUNT\r\nNew1,7\r\nNew2,8.5\r\n");
  // Switched off beforehand, so that the last check can show that the append switches it on.
  shell::globals().gmenusenabled = false;
  desk.onForm<local::AppendFromFileTBX>([&](local::AppendFromFileTBX& f) {
    EXPECT_EQ(f.className(), "frmAppendFromFileTBX");
    // nexpotype counts from 1 and the options from 0, hence the subtraction.
    EXPECT_EQ(f.options[f.nexpotype - 1].caption, "TXT");
    // Type 4 is CSV here, in the order txt, dbf, xls, csv; the export dialogs have CSV at 3, so
    // the numbers cannot be carried over from one dialog to the other.
    f.opgfiletype(4);
    f.txtfilename = path("in.csv");
    f.cmdappend();
    EXPECT_TRUE(f.released());
  });
  local::appendfromfiletbx(m_areas, path("people.dbf"), "Table1", "Append Table Records From File");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].text, "2 records appended from file " + path("in.csv") + ".");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Information);
  EXPECT_EQ(desk.status.at(0).text, "Appending from file " + path("in.csv") + "...");
  // Five rows and two new ones: with the header line taken as data there would be eight.
  EXPECT_EQ(t->recordCount(), 7u);
  EXPECT_TRUE(shell::globals().gmenusenabled);
}

TEST_F(TransferDialogs, WorkbookAndJsonGoOutAndComeBackThroughTheDialogs) {
  ScriptedDesktop desk;
  auto* t = makeTable();
  ASSERT_TRUE(t);
  desk.onForm<local::ExportToFileTBX>([&](local::ExportToFileTBX& f) {
    f.txtfilename = path("out");
    f.opgfiletype(7);  // XLSX
    EXPECT_EQ(f.txtfilename, path("out.xlsx"));
    f.cmdcopy();
    f.txtfilename = path("out");
    f.opgfiletype(8);  // JSON
    f.cmdcopy();
  });
  local::exporttofiletbx(m_areas, path("people.dbf"), "Table1", "T");
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].text, "5 records copied to file " + path("out.xlsx") + ".");
  EXPECT_EQ(desk.messages[1].text, "5 records copied to file " + path("out.json") + ".");
  EXPECT_EQ(slurp(path("out.json")).substr(0, 30), "[\n{\"NAME\":\"P1\",\"AMOUNT\":1.00},");
  desk.onForm<local::AppendFromFileTBX>([&](local::AppendFromFileTBX& f) {
    f.opgfiletype(5);  // XLSX
    f.txtfilename = path("out.xlsx");
    f.cmdappend();
    f.opgfiletype(6);  // JSON
    f.txtfilename = path("out.json");
    f.cmdappend();
  });
  local::appendfromfiletbx(m_areas, path("people.dbf"), "Table1", "A");
  ASSERT_EQ(desk.messages.size(), 4u);
  EXPECT_EQ(desk.messages[2].text, "5 records appended from file " + path("out.xlsx") + ".");
  EXPECT_EQ(desk.messages[3].text, "5 records appended from file " + path("out.json") + ".");
  EXPECT_EQ(t->recordCount(), 15u);
}

TEST_F(TransferDialogs, AppendOfAMissingFileSaysSo) {
  ScriptedDesktop desk;
  ASSERT_TRUE(makeTable());
  desk.onForm<local::AppendFromFileTBX>([&](local::AppendFromFileTBX& f) {
    // Both attempts are made in the same form, as a failed append leaves it open. A name that
    // leads nowhere and a missing name get different messages.
    f.txtfilename = path("none.txt");
    f.cmdappend();
    f.txtfilename = "";
    f.cmdappend();
  });
  local::appendfromfiletbx(m_areas, path("people.dbf"), "Table1", "A");
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].text, "File " + path("none.txt") + " could not be located.");
  EXPECT_EQ(desk.messages[1].text, "Must enter file name.");
}

// A malformed input file used to end the program through the fatal report.
TEST_F(TransferDialogs, AMalformedFileIsReportedWithItsLineAndAppendsNothing) {
  ScriptedDesktop desk;
  auto* t = makeTable();
  ASSERT_TRUE(t);
  spit(path("bad.csv"), "NAME,AMOUNT\r\nok,1\r\nbad,x1\r\n");
  desk.onForm<local::AppendFromFileTBX>([&](local::AppendFromFileTBX& f) {
    f.opgfiletype(4);
    f.txtfilename = path("bad.csv");
    f.cmdappend();
    EXPECT_FALSE(f.released());
  });
  local::appendfromfiletbx(m_areas, path("people.dbf"), "Table1", "A");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "A");
  EXPECT_EQ(desk.messages[0].text,
            "File " + path("bad.csv") + ", line 3: field AMOUNT: \"x1\" is not a number.");
  EXPECT_EQ(t->recordCount(), 5u);
}

TEST_F(TransferDialogs, AppendFindFileUsesTheOpenPicker) {
  ScriptedDesktop desk;
  ASSERT_TRUE(makeTable());
  spit(path("in.txt"), "");
  desk.answerPicker(path("in.txt"));
  desk.onForm<local::AppendFromFileTBX>([&](local::AppendFromFileTBX& f) {
    // The path comes from the answer queued above. After a choice the focus moves on to cmdappend,
    // so that the user can go straight ahead.
    f.cmdfindfile();
    EXPECT_EQ(f.focus, "cmdappend");
    EXPECT_FALSE(f.txtfilename.empty());
  });
  local::appendfromfiletbx(m_areas, path("people.dbf"), "Table1", "A");
  ASSERT_EQ(desk.pickers.size(), 1u);
  EXPECT_EQ(desk.pickers[0].filter, "Data files ( txt, dbf, xls, csv )");
  EXPECT_EQ(desk.pickers[0].extensions, "txt,dbf,xls,csv");
  EXPECT_EQ(desk.pickers[0].buttonText, "OK");
  EXPECT_EQ(desk.pickers[0].title, "Append Records");
}

// A comma goes in after every three digits from the right, and not before the first digit: 999999
// gets one, 1000000 two, and 0 stays as it is.
TEST(GroupedCount, GroupsEveryThousand) {
  EXPECT_EQ(local::groupedCount(0), "0");
  EXPECT_EQ(local::groupedCount(1234), "1,234");
  EXPECT_EQ(local::groupedCount(999999), "999,999");
  EXPECT_EQ(local::groupedCount(1000000), "1,000,000");
}

}  // namespace
