// The result-set export dialog, driven headless.

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "script/export_to_file_sql.h"
#include "shell/shared_routines.h"
#include "support/scripted_desktop.h"

namespace {

using shell::MessageIcon;
using tabula::Value;
using tabula::table::FieldType;
using tabula::table::makeField;
namespace fs = std::filesystem;

// Drives the export dialog without a screen and checks the messages and the files it leaves. SetUp
// fills a 1,300-row cursor and hands it to m_areas under the alias SQLcurSelect, which most tests
// pass to exporttofilesql. The form handler and any answer must be queued on the desktop before
// that call, because the dialog runs inside it. TearDown puts the working directory back and
// closes the tables before it deletes the files.
class ExportToFileSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's files.
    m_dir = fs::temp_directory_path() / ("qm_export_sql_test_" + std::to_string(::getpid()));
    // An earlier process with the same id may have left files here, and those would bring up
    // unexpected overwrite questions.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_cwd = fs::current_path();
    auto c = tabula::table::Table::cursor({makeField("ID", FieldType::Integer, 4),
                                           makeField("CITY", FieldType::Character, 12)});
    ASSERT_TRUE(c) << c.status().message();
    // Odd numbers get Oslo, so each city has 650 rows. The total is above 999, which makes the
    // grouping comma in the count visible.
    for (int i = 1; i <= 1300; ++i)
      ASSERT_TRUE((*c)->appendRow({Value::number(i), Value::character(i % 2 ? "Oslo" : "Turku")}));
    // Ownership moves into the work area set; c must not be used afterwards.
    ASSERT_TRUE(m_areas.adopt(std::move(*c), "SQLcurSelect"));
  }
  void TearDown() override {
    // Done before the directory is removed, since some systems refuse to delete a current
    // directory.
    fs::current_path(m_cwd);
    (void)m_areas.closeAll();
    fs::remove_all(m_dir);
  }
  std::string path(const std::string& n) const { return (m_dir / n).string(); }

  tabula::table::WorkAreaSet m_areas;
  fs::path m_dir, m_cwd;
};

TEST_F(ExportToFileSqlTest, OpensWithItsDefaults) {
  testsupport::ScriptedDesktop desk;
  desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& f) {
    EXPECT_EQ(f.className(), "frmExportToFileSQL");
    EXPECT_EQ(f.txtfilename, "CopyFile");
    EXPECT_EQ(f.nexpotype, 1);
    // Choosing a type gives the name its extension: CopyFile becomes CopyFile.xml.
    f.opgfiletype(5);
    EXPECT_EQ(f.txtfilename, "CopyFile.xml");
  });
  // Without a suggested name the dialog offers CopyFile and its own caption, unlike the explicitly
  // empty suggestion in the next test.
  script::exporttofilesql(m_areas, "SQLcurSelect");
  ASSERT_EQ(desk.forms.size(), 1u);
  EXPECT_EQ(desk.forms[0].caption, " Copy To File");
}

TEST_F(ExportToFileSqlTest, AnEmptySuggestionLeavesTheDirectoryAlone) {
  testsupport::ScriptedDesktop desk;
  fs::path before = fs::current_path();
  desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& f) {
    EXPECT_EQ(f.txtfilename, "");
    // Checked while the dialog is open, before anything else could have set the directory back.
    EXPECT_EQ(fs::current_path(), before);
  });
  script::exporttofilesql(m_areas, "SQLcurSelect", std::string(), "Copy SQL Result Set to a File");
}

TEST_F(ExportToFileSqlTest, FilteredRowsAreNeitherCountedNorWritten) {
  testsupport::ScriptedDesktop desk;
  // The filter is set on the area, not on the dialog, and leaves the 650 Oslo rows visible.
  ASSERT_TRUE(m_areas.setFilter("CITY = \"Oslo\"", m_areas.areaOf("SQLcurSelect")));
  desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& f) {
    // Type 3 also turns the suggested .xls name into .csv, as the message below shows.
    f.opgfiletype(3);
    f.cmdcopy();
    EXPECT_TRUE(f.released());
  });
  script::exporttofilesql(m_areas, "SQLcurSelect", path("SQL_Result_Set.xls"),
                          "Copy SQL Result Set to a File");
  ASSERT_EQ(desk.messages.size(), 1u);
  EXPECT_EQ(desk.messages[0].caption, "Copy SQL Result Set to a File");
  EXPECT_EQ(desk.messages[0].text,
            "650 records copied to file " + path("SQL_Result_Set.csv") + ".");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Information);
}

TEST_F(ExportToFileSqlTest, CountsAreGroupedAndOverwritesAsked) {
  testsupport::ScriptedDesktop desk;
  // Queued in advance for the overwrite question that the existing file brings up.
  desk.answer(shell::MessageAnswer::Yes);
  // Creates an empty file, so the size check at the end can only pass if the export really
  // replaced it.
  std::FILE* f0 = std::fopen(path("out.xls").c_str(), "wb");
  std::fclose(f0);
  desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& f) { f.cmdcopy(); });
  script::exporttofilesql(m_areas, "SQLcurSelect", path("out.xls"), "C");
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].text, "File " + path("out.xls") + " already exists. \rOverwrite it ?");
  EXPECT_EQ(desk.messages[1].text, "1,300 records copied to file " + path("out.xls") + ".");
  EXPECT_GT(fs::file_size(path("out.xls")), 4096u);
}

TEST_F(ExportToFileSqlTest, ABlankNameAndAnOpenTableAreRefusedAndTheDialogStaysOpen) {
  {
    auto t = tabula::table::Table::create(path("open.dbf"),
                                          {makeField("NAME", FieldType::Character, 10)},
                                          tabula::table::CreateOptions{});
    ASSERT_TRUE(t) << t.status().message();
    ASSERT_TRUE((*t)->appendRow({Value::character("kept")}));
    // The table is closed here and opened again through m_areas, so that the set under test is
    // what holds it open.
    ASSERT_TRUE((*t)->close());
  }
  ASSERT_TRUE(m_areas.use(path("open.dbf"), "OPENED"));
  auto before = fs::file_size(path("open.dbf"));
  testsupport::ScriptedDesktop desk;
  desk.answer(shell::MessageAnswer::Yes);
  desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& f) {
    // A name of blanks counts as no name: the copy stops before any overwrite question and puts
    // the focus back on the box.
    f.txtfilename = "   ";
    f.cmdcopy();
    EXPECT_EQ(f.focus, "txtfilename");
    f.txtfilename = path("open.dbf");
    f.opgfiletype(6);
    // The overwrite is confirmed, but the target is open in a work area, so the copy is refused
    // all the same.
    f.cmdcopy();
    EXPECT_FALSE(f.released());
  });
  script::exporttofilesql(m_areas, "SQLcurSelect", std::string(), "C");
  // One for the blank name, one for the overwrite question and one for the refusal, in that order.
  ASSERT_EQ(desk.messages.size(), 3u);
  EXPECT_EQ(desk.messages[0].text, "Must enter file name.");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  EXPECT_EQ(desk.messages[1].text, "File " + path("open.dbf") + " already exists. \rOverwrite it ?");
  EXPECT_EQ(desk.messages[2].text, "File " + path("open.dbf") + " could not be created.");
  EXPECT_EQ(desk.messages[2].icon, MessageIcon::Stop);
  EXPECT_EQ(fs::file_size(path("open.dbf")), before);
  // The size shows that the file was left alone; the record count shows that the open table still
  // works.
  EXPECT_EQ(m_areas.table("OPENED")->recordCount(), 1u);
}

// A failure while writing is told under the dialog's caption, the dialog
// stays open, and the file it would have replaced is kept whole.
TEST_F(ExportToFileSqlTest, AWriteFailureKeepsTheOldFileAndTheDialogOpen) {
  auto c = tabula::table::Table::cursor({makeField("NOTE", FieldType::Memo, 4)});
  ASSERT_TRUE(c);
  // 40,000 characters are more than the 32,767 a spreadsheet cell holds, so writing fails on row
  // 1, after the overwrite has been confirmed.
  ASSERT_TRUE((*c)->appendRow({Value::character(std::string(40000, 'x'))}));
  ASSERT_TRUE(m_areas.adopt(std::move(*c), "CurBig"));
  {
    std::FILE* old = std::fopen(path("big.xls").c_str(), "wb");
    ASSERT_TRUE(old);
    std::fputs("old", old);
    std::fclose(old);
  }
  testsupport::ScriptedDesktop desk;
  desk.answer(shell::MessageAnswer::Yes);
  desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& f) {
    f.cmdcopy();
    EXPECT_FALSE(f.released());
  });
  script::exporttofilesql(m_areas, "CurBig", path("big.xls"), "Big");
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[1].caption, "Big");
  EXPECT_EQ(desk.messages[1].icon, MessageIcon::Stop);
  EXPECT_EQ(desk.messages[1].text,
            "File " + path("big.xls") +
                " could not be written: field NOTE of row 1 holds 40000 characters; a "
                "spreadsheet cell holds at most 32,767.");
  // The three bytes are the word "old" written above, so the failed export did not touch the
  // previous file.
  EXPECT_EQ(fs::file_size(path("big.xls")), 3u);
}

}  // namespace

namespace {

TEST_F(ExportToFileSqlTest, AChosenPathKeepsItsCaseWhereTheFileSystemHoldsIt) {
  testsupport::ScriptedDesktop desk;
  const std::string chosen = path("Mixed Case/Result.XLS");
  desk.answerPicker(chosen);
  desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& f) {
    f.cmdfindfile();
    // The expected value goes through properPath as well, so the check follows whatever casing
    // that routine gives on the system at hand.
    EXPECT_EQ(f.txtfilename, shell::properPath(chosen));
  });
  script::exporttofilesql(m_areas, "SQLcurSelect");
}

}  // namespace

namespace {

// A result with text code page 1252 cannot hold: the DBF's code page is
// chosen in the dialog (the cursor's preselected), and characters it cannot
// hold refuse the copy, naming record and field, or become "?" and are
// counted.
TEST(ExportToFileSqlCodePage, ChooseTheCodePageAndWhatBecomesOfUnstorableText) {
  const fs::path dir = fs::temp_directory_path() / ("qm_export_sql_cp_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string out = (dir / "customers.dbf").string();
  tabula::table::WorkAreaSet areas;
  auto c = tabula::table::Table::cursor({makeField("NAME", FieldType::Character, 16)});
  ASSERT_TRUE(c);
  for (const char* n : {"Ann", "Émile", "佐藤 Hanako"}) ASSERT_TRUE((*c)->appendRow({Value::character(n)}));
  ASSERT_TRUE(areas.adopt(std::move(*c), "SQLcurSelect"));

  testsupport::ScriptedDesktop desk;
  desk.answer(shell::MessageAnswer::Yes);
  std::size_t at936 = 0;
  desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& f) {
    EXPECT_EQ(f.ncodepage, 1252);
    EXPECT_FALSE(f.lreplace);
    EXPECT_FALSE(f.codePageEnabled());
    const auto& pages = script::ExportToFileSQL::codePages();
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (pages[i].number == 936) at936 = i;
    ASSERT_EQ(pages[at936].caption, "936 Chinese Simplified Windows");
    f.opgfiletype(6);
    EXPECT_TRUE(f.codePageEnabled());
    f.cmdcopy();  // refused: the dialog stays open
    EXPECT_FALSE(f.released());
    f.lreplace = true;
    f.cmdcopy();
    EXPECT_TRUE(f.released());
  });
  script::exporttofilesql(areas, "SQLcurSelect", (dir / "customers.xls").string(), "Copy SQL Result Set to a File");
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[0].text, "File " + out +
                                       " could not be written: Record 3, field NAME: The character \"佐\" cannot be "
                                       "stored in code page 1252.");
  EXPECT_EQ(desk.messages[0].icon, MessageIcon::Stop);
  EXPECT_EQ(desk.messages[1].text, "3 records copied to file " + out +
                                       ".\r2 characters that code page 1252 cannot hold were written as \"?\".");
  {
    auto back = tabula::table::Table::open(out);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->codePage(), 1252);
    EXPECT_EQ((*back)->value(3, 0)->text().substr(0, 9), "?? Hanako");
  }

  desk.messages.clear();
  desk.onForm<script::ExportToFileSQL>([&](script::ExportToFileSQL& f) {
    f.opgfiletype(6);
    f.cbocodepage(at936);
    EXPECT_EQ(f.ncodepage, 936);
    f.lreplace = true;
    f.cmdcopy();
  });
  script::exporttofilesql(areas, "SQLcurSelect", out, "Copy SQL Result Set to a File");
  ASSERT_EQ(desk.messages.size(), 2u);
  EXPECT_EQ(desk.messages[1].text, "3 records copied to file " + out +
                                       ".\r1 characters that code page 936 cannot hold were written as \"?\".");
  {
    auto back = tabula::table::Table::open(out);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->codePage(), 936);
    EXPECT_EQ((*back)->value(2, 0)->text().substr(0, 5), "?mile");
    EXPECT_EQ((*back)->value(3, 0)->text().substr(0, 13), "佐藤 Hanako");
  }
  (void)areas.closeAll();
  fs::remove_all(dir);
}

}  // namespace
