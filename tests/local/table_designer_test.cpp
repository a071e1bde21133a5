// The table designer on copies of the fixtures: a change read back from the
// file itself, the consequences asked before a change that loses data, the
// checks made on OK, and Cancel.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "local/table_designer.h"
#include "shell/globals.h"
#include "shell/main_menu.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"

namespace {

using shell::MessageAnswer;
using testsupport::ScriptedDesktop;
namespace fs = std::filesystem;
using namespace local;

// The field descriptors as the file's header holds them: "NAME T w.d".
std::vector<std::string> headerFields(const std::string& path) {
  // Binary mode keeps the header bytes as they are; the file is read directly so that the check
  // does not depend on the engine that wrote it.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string d = ss.str();
  std::vector<std::string> out;
  // In the DBF layout the 32-byte descriptors start at offset 32 and end with a carriage return.
  // The size test comes first, so a file cut short ends the loop before a byte past its end is
  // read.
  for (std::size_t at = 32; at + 32 <= d.size() && d[at] != '\r' && d[at] != '\n'; at += 32) {
    std::string name = d.substr(at, 11);
    // The name is padded with zero bytes. Without one, find gives npos and the full 11 characters
    // are kept.
    name = name.substr(0, name.find('\0'));
    // Type, width and decimals sit at offsets 11, 16 and 17. The cast matters where char is
    // signed: a width of 254 would otherwise print as -2.
    out.push_back(name + " " + d[at + 11] + " " + std::to_string(static_cast<unsigned char>(d[at + 16])) +
                  "." + std::to_string(static_cast<unsigned char>(d[at + 17])));
  }
  return out;
}

// Opens a private copy of rooms.dbf as Table1 and keeps its header fields in m_before, the
// yardstick for tests in which nothing may change. design() queues a script and runs the dialog
// with it; its result is true when OK went through and false after Cancel, a No, a failed check or
// a refusal by the engine. Results are mostly read from the file, not from the open table.
class Designer : public ::testing::Test {
 protected:
  void SetUp() override {
    tabula::cdx::registerCompoundIndex();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / (std::string("qm_design_") + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    const char* fixtures = std::getenv("QM_FIXTURES");
    ASSERT_NE(fixtures, nullptr);
    // The target exists already, so the files of the folder land directly in m_dir and rooms.dbf
    // needs no subfolder in path().
    fs::copy(fs::path(fixtures) / "xbase" / "indexed", m_dir);
    tabula::table::OpenOptions o;
    o.exclusive = true;
    ASSERT_TRUE(m_areas.use(path(), "Table1", o));
    m_before = headerFields(path());
  }
  void TearDown() override {
    (void)m_areas.closeAll();
    fs::remove_all(m_dir);
  }
  std::string path() const { return (m_dir / "rooms.dbf").string(); }
  bool design(std::function<void(TableDesigner&)> script) {
    m_desk.onForm<TableDesigner>(std::move(script));
    return tabledesigner(m_areas, "Table1");
  }

  fs::path m_dir;
  ScriptedDesktop m_desk;
  tabula::table::WorkAreaSet m_areas;
  std::vector<std::string> m_before;
};

TEST_F(Designer, RenameNarrowAndAddReadBackFromTheFile) {
  std::vector<std::string> facilities;
  auto* t = m_areas.table("Table1");
  // The texts are taken before the dialog runs, to be compared row by row with PLACE, the renamed
  // field, after the rewrite.
  for (tabula::table::RecordNumber r = 1; r <= t->recordCount(); ++r)
    facilities.push_back(t->value(r, 1)->text());
  m_desk.answer(MessageAnswer::Yes);
  EXPECT_TRUE(design([&](TableDesigner& d) {
    ASSERT_EQ(d.fields.size(), 2u);
    ASSERT_EQ(d.tags.size(), 5u);
    d.fields[1].name = "place";
    // ROOMNAME grows from 10 to 12. These edits go by position, so they have to come before
    // moveField shifts the fields.
    d.fields[0].width = 12;
    d.insertField(2);
    d.fields[2].name = "opened";
    d.setFieldType(2, "D");
    EXPECT_EQ(d.fields[2].width, 8);
    // The new field goes from last to first, which gives the file order OPENED, ROOMNAME, PLACE.
    d.moveField(2, 0);
    d.insertTag(5);
    // The new tag already uses the new names, place and opened, so its expressions must be checked
    // against the edited fields and not against the file.
    d.tags[5] = {"OPENDESC", 1, "DTOS(opened)+roomname", "!EMPTY(place)", true, ""};
    d.cmdok();
  }));
  // The tags that name FACILITY are listed before anything is changed.
  ASSERT_EQ(m_desk.messages.size(), 1u);
  EXPECT_NE(m_desk.messages[0].text.find("Tag AUDIO names the renamed field FACILITY"), std::string::npos)
      << m_desk.messages[0].text;
  EXPECT_EQ(m_desk.messages[0].defaultButton, 2);
  // Closing ends the exclusive open, so that the file can be read and opened again below.
  ASSERT_TRUE(m_areas.close("Table1"));

  EXPECT_EQ(headerFields(path()),
            (std::vector<std::string>{"OPENED D 8.0", "ROOMNAME C 12.0", "PLACE C 10.0"}));
  auto back = tabula::table::Table::open(path());
  ASSERT_TRUE(back);
  ASSERT_EQ((*back)->recordCount(), facilities.size());
  for (std::size_t r = 0; r < facilities.size(); ++r)
    ASSERT_EQ((*back)->value(static_cast<tabula::table::RecordNumber>(r + 1), 2)->text(), facilities[r]);
  ASSERT_NE((*back)->structuralIndex(), nullptr);
  std::map<std::string, std::pair<std::string, std::string>> tags;
  for (const auto& tag : (*back)->structuralIndex()->tags()) tags[tag.name] = {tag.key, tag.forExpr};
  ASSERT_EQ(tags.size(), 6u);
  // The tag keeps its name while its key follows the renamed field; in the condition of AUDIO the
  // quoted constant stays as it was.
  EXPECT_EQ(tags["FACILITY"].first, "PLACE");
  EXPECT_EQ(tags["AUDIO"].second, "TRIM(UPPER(PLACE))==\"AUDIO\"");
  EXPECT_EQ(tags["OPENDESC"].first, "DTOS(opened)+roomname");
  // The rewritten tags find their rows.
  ASSERT_TRUE((*back)->setOrder("AUDIO"));
  // The count goes through the AUDIO condition: zero would mean that the rewritten expression no
  // longer matches its rows.
  auto audio = (*back)->visibleCount();
  ASSERT_TRUE(audio);
  EXPECT_GT(*audio, 0u);
}

TEST_F(Designer, NoToTheConsequencesAndCancelChangeNothing) {
  m_desk.answer(MessageAnswer::No);
  EXPECT_FALSE(design([&](TableDesigner& d) {
    // FACILITY goes and ROOMNAME stays at position 0, so the next line narrows ROOMNAME from 10 to
    // 4. One question has to list both losses and the tag that falls with the field.
    d.deleteField(1);
    d.fields[0].width = 4;
    d.cmdok();
    EXPECT_FALSE(d.released());
    const std::string& text = m_desk.messages.at(0).text;
    EXPECT_NE(text.find("Field FACILITY is deleted with its values."), std::string::npos) << text;
    EXPECT_NE(text.find("Tag FACILITY names the deleted field FACILITY and is deleted."), std::string::npos);
    EXPECT_NE(text.find("Field ROOMNAME gets narrower"), std::string::npos);
    EXPECT_NE(text.find("0x30 variant"), std::string::npos);
  }));
  // A second run on the same table: the deletion made before Cancel must reach neither the file
  // nor its tags.
  EXPECT_FALSE(design([&](TableDesigner& d) {
    d.deleteField(0);
    d.cmdcancel();
  }));
  EXPECT_EQ(headerFields(path()), m_before);
  EXPECT_EQ(m_areas.table("Table1")->structuralIndex()->tags().size(), 5u);
}

// Each case spoils one thing and must give exactly one message. No answer is queued, because these
// checks stop OK before the question about consequences. A run starts from the table again: a
// spoiled name left over from the case before would give a different message.
TEST_F(Designer, OkChecksNamesAndExpressionsOnTheSpot) {
  struct Case {
    std::function<void(TableDesigner&)> edit;
    const char* message;
  };
  const Case cases[] = {
      {[](TableDesigner& d) { d.fields[1].name = "roomname"; }, "Field ROOMNAME is there twice."},
      {[](TableDesigner& d) { d.tags[0].key = "nosuch+roomname"; }, "Tag ROOMNAME: "},
      {[](TableDesigner& d) { d.tags[1].forExpr = "facility = "; }, "Tag FACILITY: "},
      {[](TableDesigner& d) { d.tags[2].name = "ROOMNAME"; }, "Tag ROOMNAME is there twice."},
      {[](TableDesigner& d) { d.tags[2].name = ""; }, "A tag needs a name."},
  };
  for (const Case& c : cases) {
    m_desk.messages.clear();
    EXPECT_FALSE(design([&](TableDesigner& d) {
      c.edit(d);
      d.cmdok();
      EXPECT_FALSE(d.released());
    }));
    ASSERT_EQ(m_desk.messages.size(), 1u) << c.message;
    // rfind with position 0 tests the beginning only, since the expression messages go on with the
    // details of the error.
    EXPECT_EQ(m_desk.messages[0].text.rfind(c.message, 0), 0u) << m_desk.messages[0].text;
  }
  EXPECT_EQ(headerFields(path()), m_before);
}

TEST_F(Designer, AFieldAddedKeepsEveryRowAndItsFlag) {
  auto* t = m_areas.table("Table1");
  // Record 3 is flagged before the change and must come back flagged; in the loop below it is r ==
  // 2, counted from zero.
  ASSERT_TRUE(t->setDeleted(3, true));
  std::vector<std::string> rows;
  for (tabula::table::RecordNumber r = 1; r <= t->recordCount(); ++r)
    rows.push_back(t->value(r, 0)->text() + "|" + t->value(r, 1)->text());
  m_desk.answer(MessageAnswer::Yes);  // the change of file variant
  EXPECT_TRUE(design([&](TableDesigner& d) {
    d.insertField(1);
    d.setFieldType(1, "I");
    d.cmdok();
  }));
  ASSERT_TRUE(m_areas.close("Table1"));
  EXPECT_EQ(headerFields(path()),
            (std::vector<std::string>{"ROOMNAME C 10.0", "FIELD3 I 4.0", "FACILITY C 10.0"}));
  auto back = tabula::table::Table::open(path());
  ASSERT_TRUE(back);
  ASSERT_EQ((*back)->recordCount(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto rec = static_cast<tabula::table::RecordNumber>(r + 1);
    // The new field pushes FACILITY from position 1 to 2, and holds 0 in the old rows.
    EXPECT_EQ((*back)->value(rec, 0)->text() + "|" + (*back)->value(rec, 2)->text(), rows[r]);
    EXPECT_EQ((*back)->value(rec, 1)->num(), 0);
    EXPECT_EQ(*(*back)->isDeleted(rec), r == 2);
  }
  EXPECT_EQ((*back)->structuralIndex()->tags().size(), 5u);
}

// A read-only open lets the dialog get as far as the question; the Yes then leads to the refusal.
// That makes two messages, the question and the Stop, and Table1 must still be open with its two
// fields.
TEST_F(Designer, TheEngineRefusalIsShownAndTheTableStaysAsItWas) {
  ASSERT_TRUE(m_areas.close("Table1"));
  tabula::table::OpenOptions o;
  o.exclusive = true;
  o.readOnly = true;
  ASSERT_TRUE(m_areas.use(path(), "Table1", o));
  m_desk.answer(MessageAnswer::Yes);  // the change of file variant
  EXPECT_FALSE(design([&](TableDesigner& d) {
    d.insertField(2);
    d.cmdok();
    EXPECT_FALSE(d.released());
  }));
  ASSERT_EQ(m_desk.messages.size(), 2u);
  EXPECT_EQ(m_desk.messages[1].icon, shell::MessageIcon::Stop);
  EXPECT_FALSE(m_desk.messages[1].text.empty());
  EXPECT_EQ(headerFields(path()), m_before);
  EXPECT_EQ(m_areas.table("Table1")->fieldCount(), 2);
}

// A field is replaced as a whole word and in either case. Left alone are text in single or double
// quotes, longer names such as facility2, and a name followed by a parenthesis: year(year) becomes
// year(Y).
TEST(DesignerExpressions, RenameOutsideQuotesAndCalls) {
  EXPECT_EQ(renameFieldInExpression("TRIM(UPPER(facility))==\"facility\"", "FACILITY", "PLACE"),
            "TRIM(UPPER(PLACE))==\"facility\"");
  EXPECT_EQ(renameFieldInExpression("facility2+facility+'facility'", "facility", "X"), "facility2+X+'facility'");
  EXPECT_EQ(renameFieldInExpression("year(year)", "year", "Y"), "year(Y)");
}

}  // namespace

namespace {

// The main menu is disabled while the designer is open, wherever it was
// opened from, and comes back as it was.
TEST_F(Designer, TheMainMenuIsDisabledWhileTheDesignerIsOpen) {
  for (bool enabledBefore : {true, false}) {
    shell::globals().gmenusenabled = enabledBefore;
    design([&](TableDesigner& d) {
      EXPECT_FALSE(shell::globals().gmenusenabled);
      const shell::MainMenuModel menu = shell::buildMainMenuModel(shell::MenuLanguage::English);
      for (const shell::MenuItem& pad : menu.pads)
        if (!pad.separator) EXPECT_FALSE(pad.isEnabled()) << pad.prompt;
      d.cmdcancel();
    });
    EXPECT_EQ(shell::globals().gmenusenabled, enabledBefore);
  }
  shell::globals().gmenusenabled = true;
}

}  // namespace
