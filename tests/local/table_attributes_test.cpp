// The attributes dialog, its CREATE TABLE text and the index definitions of
// fixture tables, byte for byte, driven headless on copies of the fixtures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "local/table_attributes.h"
#include "local/tables_list.h"
#include "shell/globals.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"

namespace {

using shell::MessageIcon;
using testsupport::ScriptedDesktop;
namespace fs = std::filesystem;
using namespace local;

// Gives a test its own directory, named after the test, with copies of three fixture folders,
// because a test may write to its tables: one of them adds tags with indexOn. Tables are opened
// through use() into m_areas, and the dialog functions find them there by alias. A script for a
// form has to be handed to m_desk before the call that opens the form, since the dialog runs
// headless inside that call.
class TableAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / (std::string("qm_attrs_") + info->name());
    tabula::cdx::registerCompoundIndex();
    // Leftovers of an interrupted run must go first: fs::copy without options fails on a file that
    // is already there.
    fs::remove_all(m_dir);
    const char* fixtures = std::getenv("QM_FIXTURES");
    ASSERT_NE(fixtures, nullptr);
    fs::create_directories(m_dir);
    for (const char* sub : {"indexed", "memo", "plain"})
      fs::copy(fs::path(fixtures) / "xbase" / sub, m_dir / sub);
  }
  void TearDown() override {
    (void)m_areas.closeAll();
    fs::remove_all(m_dir);
  }
  void use(const std::string& rel, const std::string& alias) {
    ASSERT_TRUE(m_areas.use((m_dir / rel).string(), alias));
  }

  fs::path m_dir;
  ScriptedDesktop m_desk;
  tabula::table::WorkAreaSet m_areas;
};

TEST_F(TableAttributes, RoomsCreateTableAndIndexTextsByteForByte) {
  use("indexed/rooms.dbf", "Table1");
  std::string sql;
  // The scripts nest: the outer one runs on the attributes form and queues the inner one, which
  // picks up the text when cmdgensql opens the text form.
  m_desk.onForm<ShowTableAttributes>([&](ShowTableAttributes& f) {
    EXPECT_EQ(f.ccaption, "Row Attributes for Table rooms (2 columns listed)");
    m_desk.onForm<TextViewForm>([&](TextViewForm& g) {
      EXPECT_EQ(g.className(), "frmGenSQLCreateTable");
      EXPECT_EQ(g.ccaption, "Generated Create Table SQL Command for Table rooms");
      sql = g.edttext;
    });
    f.cmdgensql();
  });
  showtableattributes(m_areas, "rooms", "Table1", "");
  // The quoted constants keep their case.
  const std::string indexes =
      "INDEX ON Roomname TAG Roomname\r"
      "INDEX ON Facility TAG Facility\r"
      "INDEX ON Roomname TAG Audio For Trim(Upper(Facility))==\"AUDIO\"\r"
      "INDEX ON Roomname TAG Main For Trim(Upper(Facility))==\"MAIN\"\r"
      "INDEX ON Roomname TAG Film For Trim(Upper(Facility))==\"FILM\"\r";
  EXPECT_EQ(buildindexesstringtbx(m_areas, "rooms", "Table1"), indexes);
  // The type stands seven blanks after the end of the longest name, and the last column has a
  // blank where the others have their comma. The index text follows after an empty line, so both
  // routes must give the same string.
  EXPECT_EQ(sql,
            "Create Table  Rooms ;\r"
            "            ( ;\r"
            "              Roomname       C  (10)   , ;\r"
            "              Facility       C  (10)     ;\r"
            "            )\r\r" + indexes);
}

TEST_F(TableAttributes, ColumnsLineUpAndFollowTheHeaderOrder) {
  use("memo/small_30.dbf", "Table1");
  auto* t = m_areas.table("Table1");
  ASSERT_TRUE(tabula::cdx::indexOn(*t, {"ID", "ID", "", false, false, false}));
  // The shorter key, Id, is padded to the 18 characters of Char+Str(Num,10,2), so that the TAG
  // words line up in the expected text.
  ASSERT_TRUE(tabula::cdx::indexOn(*t, {"CHNUM", "char+str(num,10,2)", "num > 0", true, false, false}));
  std::vector<std::string> texts;
  m_desk.onForm<ShowTableAttributes>([&](ShowTableAttributes& f) {
    ASSERT_EQ(f.curcolumns.size(), 6u);
    EXPECT_EQ(f.curcolumns[1].fieldtype, "Memo");
    EXPECT_EQ(f.curcolumns[5].fieldtype, "DateTime");
    EXPECT_EQ(f.curcolumns[3].nulls, "no");
    m_desk.onForm<TextViewForm>([&](TextViewForm& g) { texts.push_back(g.edttext); });
    f.cmdgensql();
    // Sorts the rows by name, which moves Char from third to first place; the second cmdgensql
    // must follow the rows as they now stand, not the file.
    f.headerclick("fieldname");
    EXPECT_EQ(f.curcolumns[0].fieldname, "Char");
    m_desk.onForm<TextViewForm>([&](TextViewForm& g) { texts.push_back(g.edttext); });
    f.cmdgensql();
  });
  showtableattributes(m_areas, "small_30", "Table1", "");
  ASSERT_EQ(texts.size(), 2u);
  const std::string indexes =
      "INDEX ON Id                 TAG Id\r"
      "INDEX ON Char+Str(Num,10,2) TAG Chnum For Num > 0 Descending\r";
  // Room for decimals is kept on each line: (10) gets three blanks to match (10, 2), so the commas
  // stay in one column.
  EXPECT_EQ(texts[0],
            "Create Table  Small_30 ;\r"
            "            ( ;\r"
            "              Id         N  (10)   , ;\r"
            "              Memo       M  ( 4)   , ;\r"
            "              Char       C  (10)   , ;\r"
            "              Num        N  (10, 2), ;\r"
            "              Date       D  ( 8)   , ;\r"
            "              Time       T  ( 8)     ;\r"
            "            )\r\r" + indexes);
  // Cutting at the first Date shows that it comes right after Char: a column between the two would
  // turn up in the text.
  EXPECT_EQ(texts[1].substr(0, texts[1].find("Date")),
            "Create Table  Small_30 ;\r"
            "            ( ;\r"
            "              Char       C  (10)   , ;\r"
            "              ");
}

TEST_F(TableAttributes, ListingModeAndATableWithoutIndexes) {
  use("plain/types_30.dbf", "Table1");
  std::vector<ColumnRow> rows;
  // With "C" and a vector the function fills the rows and opens no form, which the empty forms
  // list confirms.
  showtableattributes(m_areas, "types_30", "Table1", "", "C", &rows);
  EXPECT_TRUE(m_desk.forms.empty());
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4].fieldtype, "Double");
  EXPECT_EQ(rows[4].decplaces, 2);
  showtableindexes(m_areas, "types_30", "Table1", "");
  EXPECT_TRUE(m_desk.forms.empty());
  EXPECT_EQ(m_desk.lastMessage(), "Table Types_30 has no indexes");
  EXPECT_EQ(m_desk.messages.back().caption, "Indexes of Table types_30");
  EXPECT_EQ(m_desk.messages.back().icon, MessageIcon::Stop);
  use("indexed/rooms.dbf", "Table2");
  m_desk.onForm<TextViewForm>([&](TextViewForm& g) {
    EXPECT_EQ(g.className(), "frmShowTableIndexes");
    EXPECT_EQ(g.ccaption, "Indexes of Table rooms");
    EXPECT_EQ(g.edttext.substr(0, 31), "INDEX ON Roomname TAG Roomname\r");
  });
  showtableindexes(m_areas, "rooms", "Table2", "");
  // One form in the whole test: neither the listing nor the table without tags opened one.
  EXPECT_EQ(m_desk.forms.size(), 1u);
}

}  // namespace
