// The browser of a local table driven headless on copies of the fixtures:
// its caption, Zap's two questions, Pack with memos, and the engine's
// refusals shown as stop boxes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "browse/order_filter_index.h"
#include "local/browse_and_modify.h"
#include "support/scripted_desktop.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"

namespace {

using shell::MessageAnswer;
using shell::MessageIcon;
using testsupport::ScriptedDesktop;
namespace fs = std::filesystem;
using namespace local;

// Runs the local table browser on copies of fixture tables, with no window. A test opens a table
// under the alias Table1 in m_areas, then browse() registers a script and calls browseandmodify,
// which runs it on the form. Answers are queued on m_desk before the command that asks for them,
// and without one a question takes its default button. Results are checked on the open table, or
// after closing it and reading the file again.
class BrowseModify : public ::testing::Test {
 protected:
  void SetUp() override {
    tabula::cdx::registerCompoundIndex();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test gets a directory named after itself, so a Zap or Pack in one test cannot change
    // the tables of another.
    m_dir = fs::temp_directory_path() / (std::string("qm_bm_") + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    const char* fixtures = std::getenv("QM_FIXTURES");
    // Must stop the test here, since a null pointer may not be turned into an fs::path below.
    ASSERT_NE(fixtures, nullptr);
    // Without the recursive option this copies the files lying directly in each folder, but not
    // its subfolders.
    for (const char* sub : {"indexed", "memo"}) fs::copy(fs::path(fixtures) / "xbase" / sub, m_dir / sub);
  }
  void TearDown() override {
    (void)m_areas.closeAll();
    fs::remove_all(m_dir);
  }
  std::string path(const std::string& rel) const { return (m_dir / rel).string(); }
  // The table stays in m_areas and the caller gets a plain pointer to it, not to be used after
  // close("Table1").
  tabula::table::Table* use(const std::string& rel, bool exclusive, bool readOnly = false) {
    tabula::table::OpenOptions o;
    o.exclusive = exclusive;
    o.readOnly = readOnly;
    auto area = m_areas.use(path(rel), "Table1", o);
    EXPECT_TRUE(area) << area.status().message();
    return m_areas.table("Table1");
  }
  // Runs the browser with `script` on its form.
  void browse(const std::string& name, bool exclusive, std::function<void(BrowseAndModify&)> script) {
    m_desk.onForm<BrowseAndModify>(std::move(script));
    // The flag is only passed on as text and does not open or lock anything. The caller must have
    // opened the table in the same mode.
    browseandmodify(m_areas, name, "Table1", exclusive ? "Exclusive" : "");
  }

  fs::path m_dir;
  ScriptedDesktop m_desk;
  tabula::table::WorkAreaSet m_areas;
};

TEST_F(BrowseModify, CaptionWithOrderAndFilter) {
  auto* t = use("indexed/rooms.dbf", false);
  ASSERT_TRUE(t->setOrder("AUDIO"));
  ASSERT_TRUE(browse::applyFilter(m_areas, "Table1", "roomname = \"A\""));
  // Taken before the form opens, so the caption is compared with the table's own count of rows
  // passing the filter.
  const auto visible = *t->visibleCount();
  browse("rooms", false, [&](BrowseAndModify& f) {
    // The caption writes AUDIO as Audio and gives the filter's roomname a capital first letter,
    // but leaves the compared value "A" alone.
    EXPECT_EQ(f.ccaption, "rooms (" + std::to_string(visible) + " records) - Order Set To Audio"
                          " - Filter Set To Roomname = \"A\"");
    EXPECT_TRUE(f.cmdsetorderEnabled());
    EXPECT_FALSE(f.exclusive());
    // Shared: Zap, Pack and Reindex are off in the menus and do nothing.
    for (const auto& item : f.actionsPopup(true))
      if (item.name == "zap" || item.name == "pack" || item.name == "reindex") {
        EXPECT_FALSE(item.isEnabled()) << item.name;
      }
    f.cmdzap();
  });
  // On a shared table Zap returns before its first question, so there is no box at all.
  EXPECT_TRUE(m_desk.messages.empty());
  EXPECT_EQ(t->recordCount(), 42u);
}

TEST_F(BrowseModify, ZapIsAskedTwice) {
  auto* t = use("indexed/rooms.dbf", true);
  browse("rooms", true, [&](BrowseAndModify& f) {
    EXPECT_EQ(f.ccaption, "rooms (42 records)");
    f.cmdzap();  // the first question's default: No
    ASSERT_EQ(m_desk.messages.size(), 1u);
    EXPECT_EQ(m_desk.messages[0].caption, "rooms");
    EXPECT_EQ(m_desk.messages[0].text,
              "Zap will delete PERMANENTLY ALL ROWS of this table, with no further chance to recover "
              "them.\r\rAre you sure that is really what you want to do ?");
    EXPECT_EQ(m_desk.messages[0].defaultButton, 2);
    // Yes to the first question and No to the last. With the one question of the earlier call that
    // makes three messages, the last question at index 2.
    m_desk.answer(MessageAnswer::Yes);
    m_desk.answer(MessageAnswer::No);
    f.cmdzap();
    ASSERT_EQ(m_desk.messages.size(), 3u);
    EXPECT_EQ(m_desk.messages[2].caption, " Zap Table");
    EXPECT_EQ(m_desk.messages[2].text,
              "This is your last chance: are you sure that you really want to delete permanently all "
              "rows of this table ?");
    EXPECT_EQ(t->recordCount(), 42u);
    m_desk.answer(MessageAnswer::Yes);
    m_desk.answer(MessageAnswer::Yes);
    f.cmdzap();
    EXPECT_EQ(m_desk.lastMessage(), "Table successfully Zapped.");
    EXPECT_EQ(t->recordCount(), 0u);
  });
  // The table is held exclusively, so it is closed before the file is opened again to see that the
  // Zap reached the disk.
  ASSERT_TRUE(m_areas.close("Table1"));
  auto reread = tabula::table::Table::open(path("indexed/rooms.dbf"));
  ASSERT_TRUE(reread);
  EXPECT_EQ((*reread)->recordCount(), 0u);
}

TEST_F(BrowseModify, PackKeepsTheMemosOfTheRowsKept) {
  auto* t = use("memo/small_30.dbf", true);
  ASSERT_EQ(t->recordCount(), 3u);
  // Row 2 comes flagged; row 1 is flagged too, row 3 stays.
  ASSERT_TRUE(*t->isDeleted(2));
  ASSERT_TRUE(t->setDeleted(1, true));
  // Copied as text before the Pack, because record 3 becomes record 1. Records are numbered from 1
  // and fields from 0, so this is the second field.
  const std::string kept = t->value(3, 1)->text();
  ASSERT_FALSE(kept.empty());
  browse("small_30", true, [&](BrowseAndModify& f) {
    // Opening may already have built the grid, so the test looks at the rise: a Pack must rebuild
    // it exactly once.
    const int rebuilt = f.rebuilds;
    f.cmdpack();
    EXPECT_EQ(m_desk.lastMessage(), "Table successfully Packed.");
    EXPECT_EQ(m_desk.messages.back().caption, " Pack Table");
    EXPECT_EQ(f.rebuilds, rebuilt + 1);
    f.cmdreindex();
    EXPECT_EQ(m_desk.lastMessage(), "Table successfully Reindexed.");
  });
  ASSERT_TRUE(m_areas.close("Table1"));
  auto reread = tabula::table::Table::open(path("memo/small_30.dbf"));
  ASSERT_TRUE(reread);
  ASSERT_EQ((*reread)->recordCount(), 1u);
  EXPECT_EQ((*reread)->value(1, 1)->text(), kept);
}

TEST_F(BrowseModify, ReadOnlyTableSaysWhyOnceAndRefusalsAreStopBoxes) {
  auto* t = use("indexed/rooms.dbf", true, true);
  ASSERT_TRUE(t->readOnly());
  browse("rooms", true, [&](BrowseAndModify& f) {
    // The box comes up while the browser opens, so it is already there when the script starts.
    ASSERT_EQ(m_desk.messages.size(), 1u);
    EXPECT_EQ(m_desk.messages[0].icon, MessageIcon::Exclamation);
    EXPECT_FALSE(f.readOnlyReason().empty());
    // Both of Zap's questions are answered Yes, so what stops it is the engine's refusal and not
    // the user.
    m_desk.answer(MessageAnswer::Yes);
    m_desk.answer(MessageAnswer::Yes);
    f.cmdzap();
    EXPECT_EQ(m_desk.messages.back().icon, MessageIcon::Stop);
    EXPECT_EQ(m_desk.messages.back().caption, " Zap Table");
    f.cmdpack();
    EXPECT_EQ(m_desk.messages.back().icon, MessageIcon::Stop);
    EXPECT_EQ(m_desk.messages.back().caption, " Pack Table");
  });
  EXPECT_EQ(t->recordCount(), 42u);
  // The reason is given at opening only.
  std::size_t shown = m_desk.messages.size();
  // The empty script does nothing, so the one added message comes from the opening alone.
  browse("rooms", true, [](BrowseAndModify&) {});
  EXPECT_EQ(m_desk.messages.size(), shown + 1);
}

TEST_F(BrowseModify, NullsShownAndSetOnNullableFieldsOnly) {
  tabula::table::CreateOptions o;
  auto created = tabula::table::Table::create(
      path("nulls.dbf"),
      {tabula::table::makeField("NAME", tabula::table::FieldType::Character, 10, 0, true),
       tabula::table::makeField("CODE", tabula::table::FieldType::Character, 10)},
      o);
  ASSERT_TRUE(created) << created.status().message();
  ASSERT_TRUE((*created)->appendRow({tabula::Value::character("a"), tabula::Value::character("b")}));
  // Ownership passes to m_areas, so from here on the table is reached through its alias and no
  // longer through created.
  ASSERT_TRUE(m_areas.adopt(std::move(*created), "Table1"));
  browse("nulls", true, [&](BrowseAndModify& f) {
    browse::BrowseGrid& g = *f.grid();
    // Blanks round the word and its case are ignored. The grid counts rows from 0 and the table
    // from 1, so grid row 0 is record 1.
    ASSERT_TRUE(g.setText(0, 0, " .null. "));
    EXPECT_TRUE(m_areas.table("Table1")->value(1, 0)->isNull());
    EXPECT_EQ(g.text(0, 0), ".NULL.");
    // A field without null support takes the text as typed.
    ASSERT_TRUE(g.setText(0, 1, ".NULL."));
    EXPECT_FALSE(m_areas.table("Table1")->value(1, 1)->isNull());
  });
}

}  // namespace


// The fixture's CITY tag has keys out of order: Set Order says so and what
// to do, in the way the table is open.
TEST_F(BrowseModify, ADamagedTagNamesTheRemedy) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ASSERT_NE(use("indexed/TEST10K.DBF", exclusive), nullptr);
    const std::string damage = "Tag CITY of index file " + path("indexed/TEST10K.CDX") +
                               " is damaged: keys out of order on page 57856 (entry 62).";
    m_desk.messages.clear();
    m_desk.onForm<BrowseAndModify>([](BrowseAndModify& b) {
      b.cmdsetorder();
      b.cmdcancel();
    });
    m_desk.onForm<browse::GetSetOrder>([](browse::GetSetOrder& f) {
      f.txttagname = "CITY";
      f.cmdsetorder();
    });
    browseandmodify(m_areas, "TEST10K", "Table1", exclusive ? "Exclusive" : "");
    ASSERT_EQ(m_desk.messages.size(), 1u);
    EXPECT_EQ(m_desk.messages[0].icon, shell::MessageIcon::Stop);
    EXPECT_EQ(m_desk.messages[0].text,
              damage + (exclusive ? "\r\rChoose Reindex to rebuild the index."
                                  : "\r\rTo rebuild the index, open the table Exclusive and choose Reindex, or close "
                                    "the table and run:\rquillmoss-cli table reindex \"" +
                                        path("indexed/TEST10K.DBF") + "\""));
    (void)m_areas.closeAll();
  }
}
