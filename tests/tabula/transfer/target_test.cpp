// The creation test of export targets: a file that exists is never emptied,
// the files of an open table are never touched.

#include <gtest/gtest.h>

#include "tabula/table/table.h"
#include "tabula/transfer/target.h"
#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

using table::FieldType;
using table::makeField;

// A dot in a directory name is no extension: "dir.v2/out" gains ".txt" and keeps its "v2". Outer
// blanks are dropped first, and a name of blanks alone stays empty instead of becoming ".txt".
TEST(WithExtension, ReplacesAddsOrLeavesEmpty) {
  EXPECT_EQ(withExtension("  out.xls ", "csv"), "out.csv");
  EXPECT_EQ(withExtension("out", "xml"), "out.xml");
  EXPECT_EQ(withExtension("dir.v2/out", "txt"), "dir.v2/out.txt");
  EXPECT_EQ(withExtension("   ", "txt"), "");
}

class CreationTestTarget : public ScratchDir {};

TEST_F(CreationTestTarget, ANewNameIsCreatedEmptyAndAnOldFileKeptWhole) {
  table::WorkAreaSet areas;
  EXPECT_EQ(proveWritable(areas, path("new.csv")), CreationTest::Created);
  EXPECT_EQ(slurp(path("new.csv")), "");
  spit(path("old.csv"), "precious");
  EXPECT_EQ(proveWritable(areas, path("old.csv")), CreationTest::Writable);
  EXPECT_EQ(slurp(path("old.csv")), "precious");
  EXPECT_EQ(proveWritable(areas, path("no such dir/x.csv")), CreationTest::Refused);
  removeIfEmpty(path("old.csv"));
  removeIfEmpty(path("new.csv"));
  EXPECT_EQ(files(), std::vector<std::string>{"old.csv"});
}

TEST_F(CreationTestTarget, TheFilesOfAnOpenTableAreRefusedAndLeftAlone) {
  {
    // The inner block ends the creating table's life before a work area opens the same files. The
    // memo field is why a people.fpt is checked beside the .dbf.
    auto t = table::Table::create(path("people.dbf"),
                                  {makeField("NAME", FieldType::Character, 10),
                                   makeField("NOTE", FieldType::Memo, 4)},
                                  table::CreateOptions{});
    ASSERT_TRUE(t) << t.status().message();
    ASSERT_TRUE((*t)->appendRow({Value::character("Ann"), Value::character("memo")}));
    ASSERT_TRUE((*t)->close());
  }
  table::WorkAreaSet areas;
  ASSERT_TRUE(areas.use(path("people.dbf"), "PEOPLE", table::OpenOptions{}));
  auto contents = [&] {
    return std::make_pair(slurp(path("people.dbf")), slurp(path("people.fpt")));
  };
  auto before = contents();
  EXPECT_EQ(proveWritable(areas, path("people.dbf")), CreationTest::Refused);
  EXPECT_EQ(proveWritable(areas, path("people.fpt")), CreationTest::Refused);
  // The same file spelled with an extra "." part: comparing the path texts alone would miss it.
  EXPECT_EQ(proveWritable(areas, (m_dir / "." / "people.dbf").string()), CreationTest::Refused);
  EXPECT_TRUE(contents() == before);
  ASSERT_TRUE(areas.closeAll());
  // The refusal depends on the table being open: after closeAll the same existing file is
  // Writable.
  EXPECT_EQ(proveWritable(areas, path("people.dbf")), CreationTest::Writable);
}

}  // namespace
}  // namespace tabula::transfer::testing
