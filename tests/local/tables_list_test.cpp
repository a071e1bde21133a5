// The Tables Manager and the Open Table dialog driven headless on copies of
// the fixture tables: open messages, alias numbers, the list's counts and
// the rows that no longer hold their table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "local/browse_and_modify.h"
#include "local/export_to_file.h"
#include "local/field_types.h"
#include "local/tables_list.h"
#include "local/transfer_dialogs.h"
#include "shell/general_settings.h"
#include "shell/globals.h"
#include "shell/preferences.h"
#include "support/scripted_desktop.h"
#include "tabula/core/environment.h"
#include "tabula/table/table.h"

namespace {

using shell::MessageAnswer;
using shell::MessageIcon;
using testsupport::ScriptedDesktop;
namespace fs = std::filesystem;
using namespace local;

// Holds what the dialogs share during a test: the work areas, the list shown to the user and, in
// the shell's globals, the counter for alias numbers. A successful open() takes a number, puts the
// table into m_areas under it and adds a row to m_list. Closing a table through m_areas leaves its
// row standing, so tests that reopen a file clear the rows themselves.
class TablesList : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / (std::string("qm_tables_") + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    const char* fixtures = std::getenv("QM_FIXTURES");
    ASSERT_NE(fixtures, nullptr);
    fs::copy(fs::path(fixtures) / "xbase" / "indexed", m_dir / "indexed");
    fs::copy(fs::path(fixtures) / "xbase" / "memo", m_dir / "memo");
    m_savedCwd = fs::current_path();
    // The counter lives as long as the process, so without the reset the first alias would depend
    // on the tests run before and would not be Table1.
    shell::globals().gtablealiasno = 0;
    shell::globals().glastuseddir = m_dir.string() + "/";
  }
  void TearDown() override {
    // The working directory is put back before the tree is removed, so that the process is not
    // left standing in a deleted directory.
    fs::current_path(m_savedCwd);
    (void)m_areas.closeAll();
    fs::remove_all(m_dir);
  }
  std::string path(const std::string& rel) const { return (m_dir / rel).string(); }

  // Runs the Open Table dialog with one Open of `table` (or of `directory`).
  int open(const std::string& table, const std::string& directory = "", bool exclusive = false) {
    m_desk.onForm<OpenTableManager>([&](OpenTableManager& f) {
      f.opgopenmode = exclusive ? 2 : 1;
      // An empty directory means a run on a single table. To test a missing directory name, the
      // caller therefore passes a blank.
      if (!directory.empty()) {
        f.opgsourcechange(2);
        f.txtdirectory = directory;
      } else {
        f.txttablename = table;
      }
      f.cmdopen();
    });
    // The result is the number of tables opened: 0 after a refusal, and more than 1 is possible
    // for a directory.
    return opentablemanager(m_areas, m_list);
  }

  fs::path m_dir, m_savedCwd;
  ScriptedDesktop m_desk;
  tabula::table::WorkAreaSet m_areas;
  TableList m_list;
};

// The lookups ignore case in both directions. What they do not know comes back proper-cased
// instead of empty, so a caller cannot tell a miss from an empty result.
TEST(FieldTypes, NamesAndCodesBothWays) {
  struct Case {
    const char* code;
    const char* name;
  };
  for (const Case& c : {Case{"C", "Character"}, Case{"T", "DateTime"}, Case{"B", "Double"},
                        Case{"Q", "Varbinary"}, Case{"W", "Blob"}, Case{"Y", "Currency"}}) {
    EXPECT_EQ(fieldtypestr(c.code), c.name);
    EXPECT_EQ(fieldtypechar(c.name), c.code);
  }
  EXPECT_EQ(fieldtypestr("t"), "DateTime");
  EXPECT_EQ(fieldtypechar("DATETIME"), "T");
  EXPECT_EQ(fieldtypechar("datetime"), "T");
  EXPECT_EQ(fieldtypechar("dateTIME"), "T");
  // No match: the argument proper-cased.
  EXPECT_EQ(fieldtypechar("date time"), "Date Time");
  EXPECT_EQ(fieldtypestr("x"), "X");
}

TEST_F(TablesList, OpenMessagesAndTheUpperCaseTable) {
  EXPECT_EQ(open(""), 0);
  EXPECT_EQ(m_desk.lastMessage(), "Table name not specified.");
  EXPECT_EQ(m_desk.messages.back().caption, "Open Table");
  EXPECT_EQ(m_desk.messages.back().icon, MessageIcon::Stop);
  EXPECT_EQ(open(path("indexed/nosuch")), 0);
  EXPECT_EQ(m_desk.lastMessage(), "Table not found.");
  // Opens that fail before a table is found take no number.
  EXPECT_EQ(shell::globals().gtablealiasno, 0);

  // Upper-case name and extension, named with and without its extension.
  EXPECT_EQ(open(path("indexed/TEST10K.DBF")), 1);
  ASSERT_EQ(m_list.rows.size(), 1u);
  // The list shows the name in lower case, while fullpath keeps the case found on disk.
  EXPECT_EQ(m_list.rows[0].tablename, "test10k");
  EXPECT_EQ(m_list.rows[0].tablealias, "Table1");
  EXPECT_EQ(m_list.rows[0].fullpath, path("indexed/TEST10K.DBF"));
  EXPECT_EQ(m_list.rows[0].activerows, m_areas.table("Table1")->recordCount());
  (void)m_areas.close("Table1");
  m_list.rows.clear();
  EXPECT_EQ(open(path("indexed/TEST10K"), "", true), 1);
  // Closing Table1 does not free its number: the counter goes on to 2.
  EXPECT_EQ(m_list.rows.at(0).tablealias, "Table2");
  EXPECT_EQ(m_list.rows.at(0).openmode, "Exclusive");
  EXPECT_TRUE(m_areas.table("Table2")->exclusive());

  // The same file again: the engine's refusal, and its number given back.
  const std::size_t shown = m_desk.messages.size();
  // The attempt takes number 3 and gives it back, so the counter stands at 2 again and rooms.dbf
  // below becomes Table3.
  EXPECT_EQ(open(path("indexed/TEST10K.DBF")), 0);
  ASSERT_EQ(m_desk.messages.size(), shown + 1);
  EXPECT_FALSE(m_desk.lastMessage().empty());
  EXPECT_EQ(shell::globals().gtablealiasno, 2);
  EXPECT_EQ(open(path("indexed/rooms.dbf")), 1);
  EXPECT_EQ(m_areas.areaOf("Table3") > 0, true);
}

TEST_F(TablesList, DirectoryRunFindsUpperCaseFilesAndSkipsOpenOnes) {
  EXPECT_EQ(open("", " "), 0);
  EXPECT_EQ(m_desk.lastMessage(), "Directory name not specified.");
  EXPECT_EQ(open("", path("nowhere")), 0);
  EXPECT_EQ(m_desk.lastMessage(), "Directory not found.");
  const std::size_t shown = m_desk.messages.size();
  EXPECT_EQ(open(path("indexed/rooms.dbf")), 1);
  // Without a trailing separator; rooms is open already and skipped silently.
  EXPECT_EQ(open("", path("indexed")), 1);
  // The directory run refuses rooms, which is open, without a message; named on its own, an open
  // file does bring one.
  EXPECT_EQ(m_desk.messages.size(), shown);
  ASSERT_EQ(m_list.rows.size(), 2u);
  EXPECT_EQ(m_list.rows[0].tablename, "rooms");
  EXPECT_EQ(m_list.rows[1].tablename, "test10k");
  // TEST10K.DBF comes first in the listing; the refused rooms gave its 3 back.
  EXPECT_EQ(m_list.rows[1].tablealias, "Table2");
  EXPECT_EQ(shell::globals().gtablealiasno, 2);
}

// The counter stands at 0 while Table1 is already taken by a table that did not come through the
// dialog. The search must pass over number 1 and give 2, then 3. The counter is then set to 9999
// to show that the next number is not cut to four digits.
TEST_F(TablesList, AliasNumbersSkipTakenAliasesAndGrowPastFourDigits) {
  auto other = tabula::table::Table::open(path("memo/small_30.dbf"));
  ASSERT_TRUE(other);
  // The work areas take over the table; other must not be used after the move.
  ASSERT_TRUE(m_areas.adopt(std::move(*other), "Table1"));
  EXPECT_EQ(open(path("indexed/rooms.dbf")), 1);
  EXPECT_EQ(m_list.rows.at(0).tablealias, "Table2");
  EXPECT_EQ(open(path("indexed/TEST10K.DBF")), 1);
  // A newly opened table becomes the current row, here the second one, counted from zero.
  EXPECT_EQ(m_list.current, 1);
  EXPECT_EQ(m_list.rows.at(1).tablealias, "Table3");
  shell::globals().gtablealiasno = 9999;
  EXPECT_EQ(open(path("memo/memo_f5.dbf")), 1);
  EXPECT_EQ(m_list.rows.at(m_list.current).tablealias, "Table10000");
}

// The meaning of activerows changes: after opening it counts the deleted rows too, and cmdallrows
// brings it down to the undeleted ones. With two rows flagged it goes from n to n - 2, while
// deleterows stays 2 and the message still gives n as the total.
TEST_F(TablesList, CountsBeforeAndAfterAllRowsAndTheCaption) {
  ASSERT_EQ(open(path("indexed/rooms.dbf")), 1);
  tabula::table::Table* t = m_areas.table("Table1");
  // Taken before the close below, after which t must not be used.
  const auto all = static_cast<std::int64_t>(t->recordCount());
  // With two rows flagged, one undeleted row has to remain for the counts to differ from zero.
  ASSERT_GE(all, 3);
  ASSERT_TRUE(t->setDeleted(1, true));
  ASSERT_TRUE(t->setDeleted(2, true));
  (void)m_areas.close("Table1");
  m_list.rows.clear();
  ASSERT_EQ(open(path("indexed/rooms.dbf")), 1);
  EXPECT_EQ(m_list.rows[0].activerows, all);
  EXPECT_EQ(m_list.rows[0].deleterows, 2);

  m_desk.onForm<GetShowTableList>([&](GetShowTableList& f) {
    EXPECT_EQ(f.ccaption, "Tables Manager (1 tables listed)");
    f.cmdallrows();
    f.cmdcancel();
  });
  showtablelist(m_areas, m_list);
  EXPECT_EQ(m_list.rows[0].activerows, all - 2);
  EXPECT_EQ(m_list.rows[0].deleterows, 2);
  EXPECT_EQ(m_desk.lastMessage(),
            std::to_string(all) + " total number of rows for all 1 tables listed.");
  EXPECT_EQ(m_desk.messages.back().icon, MessageIcon::Information);
}

// A row is tied to its file and not to its alias alone. Table1 now holds memo_f5.dbf, so the row
// for rooms is out of date: showing the list must drop the row and leave the alias open.
TEST_F(TablesList, RowWhoseAliasWasReusedIsDroppedWithoutClosingTheOtherTable) {
  ASSERT_EQ(open(path("indexed/rooms.dbf")), 1);
  ASSERT_EQ(open(path("memo/small_30.dbf")), 1);
  // Table1 closed elsewhere and its alias reused for another file.
  ASSERT_TRUE(m_areas.close("Table1"));
  ASSERT_TRUE(m_areas.use(path("memo/memo_f5.dbf"), "Table1"));
  m_desk.onForm<GetShowTableList>([&](GetShowTableList& f) {
    EXPECT_EQ(f.ntables, 1);
    EXPECT_EQ(f.list().rows.at(0).tablename, "small_30");
  });
  showtablelist(m_areas, m_list);
  EXPECT_NE(m_areas.table("Table1"), nullptr);

  // Close on a row gone stale while the list is shown closes nothing else.
  ASSERT_TRUE(m_areas.close("Table2"));
  ASSERT_TRUE(m_areas.use(path("indexed/rooms.dbf"), "Table2"));
  m_desk.onForm<GetShowTableList>([&](GetShowTableList& f) {
    // The alias changes its file once more while the form is up. cmdclose must not close Table2 on
    // the strength of a row made for small_30, and the caption without a count shows that no row
    // is left.
    ASSERT_TRUE(m_areas.close("Table2"));
    ASSERT_TRUE(m_areas.use(path("indexed/TEST10K.DBF"), "Table2"));
    f.list().current = 0;
    f.cmdclose();
    EXPECT_EQ(f.ccaption, "Tables Manager");
  });
  showtablelist(m_areas, m_list);
  EXPECT_NE(m_areas.table("Table2"), nullptr);
}

// The search takes the beginning of a name and ignores case and the leading blank, so " TEST"
// finds test10k in row 1. Without a match the selection stays where it is; an empty text goes to
// the first row.
TEST_F(TablesList, LookupByPrefix) {
  ASSERT_EQ(open("", path("indexed")), 2);
  m_desk.onForm<GetShowTableList>([&](GetShowTableList& f) {
    f.lookup(" TEST");
    EXPECT_EQ(f.list().current, 1);
    f.lookup("zz");
    EXPECT_EQ(f.list().current, 1);
    f.lookup("");
    EXPECT_EQ(f.list().current, 0);
    // Matching by prefix must not leave exact comparison switched off for the code that runs
    // afterwards.
    EXPECT_TRUE(tabula::Environment::current().exact);
  });
  showtablelist(m_areas, m_list);
}

TEST_F(TablesList, NewAsksBeforeReplacingAndNeverReplacesAnOpenTable) {
  // An open table is not replaced, whatever area it is in.
  ASSERT_EQ(open(path("memo/memo_f5.dbf")), 1);
  ASSERT_EQ(open(path("memo/upper_ext.dbf")), 1);
  ASSERT_EQ(open(path("indexed/rooms.dbf")), 1);
  // With Table1 and Table2 closed, rooms.dbf sits behind free areas, so looking at the first area
  // alone would miss that it is open.
  ASSERT_TRUE(m_areas.close("Table1"));
  ASSERT_TRUE(m_areas.close("Table2"));
  m_desk.answerPicker(path("indexed/rooms.dbf"));
  EXPECT_FALSE(createnewfile(m_areas, m_list));
  ASSERT_FALSE(m_desk.messages.empty());
  EXPECT_EQ(m_desk.messages.back().icon, MessageIcon::Stop);
  EXPECT_EQ(m_areas.table("Table3")->fieldCount(), 2);

  // An existing file: No (the default) keeps it.
  const auto size = fs::file_size(path("memo/small_30.dbf"));
  m_desk.answerPicker(path("memo/small_30.dbf"));
  EXPECT_FALSE(createnewfile(m_areas, m_list));
  EXPECT_EQ(m_desk.messages.back().buttons, shell::MessageButtons::YesNo);
  EXPECT_EQ(m_desk.messages.back().defaultButton, 2);
  EXPECT_EQ(fs::file_size(path("memo/small_30.dbf")), size);

  m_desk.answer(MessageAnswer::Yes);
  m_desk.answerPicker(path("memo/small_30.dbf"));
  EXPECT_TRUE(createnewfile(m_areas, m_list));
  // The pointer leads into m_list and is used up before the next createnewfile, which may move the
  // rows.
  const TableListRow* row = m_list.currentRow();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->tablename, "small_30");
  EXPECT_EQ(row->openmode, "Exclusive");
  // One field instead of the six of the fixture: the file really was replaced, and the new table
  // is open under its alias.
  EXPECT_EQ(m_areas.table(row->tablealias)->fieldCount(), 1);

  m_desk.answerPicker(path("Brand New"));
  EXPECT_TRUE(createnewfile(m_areas, m_list));
  // A name without an extension gets .dbf; the blank inside it stays.
  EXPECT_TRUE(fs::exists(path("Brand New.dbf")));
  EXPECT_EQ(m_list.currentRow()->tablename, "brand new");
}

// The cursor CurTableFit exists only while the export dialog is up, so it has to be read inside
// the script. Nine rows are expected: two fields of rooms, a blank row and six fields of small_30.
TEST_F(TablesList, CopyListPutsABlankRowBetweenTables) {
  shell::globals().gprogramdir = m_dir.string() + "/";
  ASSERT_EQ(open(path("indexed/rooms.dbf")), 1);
  ASSERT_EQ(open(path("memo/small_30.dbf")), 1);
  std::vector<std::vector<std::string>> rows;
  m_desk.onForm<ExportToFile>([&](ExportToFile& f) {
    EXPECT_EQ(f.ccaption, "Copy List of Tables To a File");
    EXPECT_EQ(f.txtfilename, m_dir.string() + "/Table_List.xls");
    auto* c = m_areas.table("CurTableFit");
    ASSERT_NE(c, nullptr);
    // Column widths follow the longest entry, plus a margin of 2 for the table name and 4 for the
    // field name.
    EXPECT_EQ(c->fields()[0].width, 10);  // "small_30" + 2
    EXPECT_EQ(c->fields()[1].width, 12);  // "Roomname" + 4
    for (tabula::table::RecordNumber r = 1; r <= c->recordCount(); ++r) {
      std::vector<std::string> row;
      for (int i = 0; i < 6; ++i) row.push_back(c->value(r, i)->text());
      rows.push_back(row);
    }
  });
  listoftablescopyattr(m_areas, m_list);
  EXPECT_EQ(m_areas.table("CurTableFit"), nullptr);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Rooms     ", "Roomname    ", "C", "  10", "   ", "   no "}));
  // The table name stands on the first of its rows only; the further fields have blanks there.
  EXPECT_EQ(rows[1][0], std::string(10, ' '));
  EXPECT_EQ(rows[2], (std::vector<std::string>{std::string(10, ' '), std::string(12, ' '), " ", "    ", "   ", "      "}));
  EXPECT_EQ(rows[3][0], "Small_30  ");
  // Row 6 is the fourth field of small_30, whose fields start at row 3. Numbers are right-aligned
  // text in this cursor.
  EXPECT_EQ(rows[6], (std::vector<std::string>{std::string(10, ' '), "Num         ", "N", "  10", "  2", "   no "}));
}

}  // namespace

namespace {

std::string preference(const std::string& key) {
  for (const auto& row : shell::currentPreferenceRows())
    if (row.varname == key) return row.charshort;
  return "?";
}

}  // namespace

// The Tables Manager overwrites files without asking while it is open; the
// person's own safety setting stays theirs: Settings from the manager and
// from a browse opened there shows and saves it, and a change made there is
// what holds after the manager closes.
TEST_F(TablesList, SettingsShowAndSaveThePersonsOwnValuesNotTheManagersTemporaryOnes) {
  tabula::SwitchGuard restore(tabula::Environment::current().safety, true);
  tabula::SwitchGuard seconds(tabula::Environment::current().seconds, true);
  ASSERT_EQ(open(path("indexed/rooms.dbf")), 1);
  setGeneralSettingsProcedure([] { (void)shell::generalsettings("V"); });
  int shown = 0;
  const std::function<void(shell::GeneralSettings&)> settings = [&](shell::GeneralSettings& f) {
    ++shown;
    EXPECT_FALSE(tabula::Environment::current().safety) << "the manager's own value is in force";
    // ON (1) as the person has it, OFF (2) once they chose it.
    EXPECT_EQ(f.oldChoice[shell::GeneralSettings::Safety], shown >= 3 ? 2 : 1);
    EXPECT_EQ(preference("safetyset"), shown >= 3 ? "OFF" : "ON");
    if (shown == 2) {
      // Safety OFF and seconds OFF chosen in the browse's Settings.
      f.choice[shell::GeneralSettings::Safety] = 2;
      f.choice[shell::GeneralSettings::Seconds] = 2;
      f.cmdapply();
      return;
    }
    f.cmdcancel();
  };
  m_desk.onForm<GetShowTableList>([&](GetShowTableList& f) {
    f.cmdsettings();
    f.cmdbrowse();
    f.cmdsettings();
    f.cmdcancel();
  });
  m_desk.onForm<shell::GeneralSettings>(settings);
  m_desk.onForm<BrowseAndModify>([&](BrowseAndModify& b) {
    b.cmdsettings();
    b.cmdsettings();
    EXPECT_FALSE(tabula::Environment::current().seconds);  // in force at once
    b.cmdcancel();
  });
  m_desk.onForm<shell::GeneralSettings>(settings);
  m_desk.onForm<shell::GeneralSettings>(settings);
  m_desk.onForm<shell::GeneralSettings>(settings);
  showtablelist(m_areas, m_list);
  setGeneralSettingsProcedure({});
  EXPECT_EQ(shown, 4);
  // The person turned safety off: that holds now the manager is closed.
  EXPECT_FALSE(tabula::Environment::current().safety);
  EXPECT_EQ(preference("safetyset"), "OFF");
}

// Reports and the command window work on the session's current area: the
// table the Tables Manager was left on, also after the current one was closed.
TEST_F(TablesList, TheTableTheManagerIsLeftOnIsTheCurrentArea) {
  ASSERT_EQ(open(path("indexed/rooms.dbf")), 1);
  ASSERT_EQ(open(path("memo/small_30.dbf")), 1);
  ASSERT_EQ(open(path("indexed/TEST10K.DBF")), 1);
  ASSERT_EQ(m_list.rows.size(), 3u);
  m_desk.onForm<GetShowTableList>([&](GetShowTableList& f) {
    f.list().current = 0;  // the person goes to the rooms row
    f.cmdcancel();
  });
  showtablelist(m_areas, m_list);
  ASSERT_NE(m_areas.table(0), nullptr);
  EXPECT_EQ(m_areas.table(0), m_areas.table(m_list.rows[0].tablealias));
  m_desk.onForm<GetShowTableList>([&](GetShowTableList& f) {
    f.list().current = 2;
    f.cmdclose();  // TEST10K closed: the list goes on to another row
    f.cmdcancel();
  });
  showtablelist(m_areas, m_list);
  ASSERT_EQ(m_list.rows.size(), 2u);
  ASSERT_NE(m_areas.table(0), nullptr);
  EXPECT_EQ(m_areas.table(0), m_areas.table(m_list.rows.at(m_list.current).tablealias));
}
