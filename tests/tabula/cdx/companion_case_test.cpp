// New memo and index files take the case pattern of their table's
// extension; existing ones are found whatever their case.

#include <filesystem>

#include "cdx_test_support.h"
#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"

namespace {

using namespace cdxtest;
using tabula::Value;
using tabula::table::FieldType;
using tabula::table::makeField;
using tabula::table::Table;
namespace fs = std::filesystem;

// Makes `name` with a memo field and a tag; the memo and index names made.
void makeWithCompanions(const std::string& path) {
  auto t = Table::create(path, {makeField("NAME", FieldType::Character, 8), makeField("NOTE", FieldType::Memo)});
  ASSERT_TRUE(t) << t.status().message();
  ASSERT_TRUE((*t)->appendRow({Value::character("ann"), Value::character("a note")}));
  IndexOnOptions o;
  o.tag = "NAME";
  o.key = "NAME";
  ASSERT_TRUE(indexOn(**t, o));
  ASSERT_TRUE((*t)->close());
}

TEST(CompanionCase, NewCompanionsFollowTheTablesExtension) {
  registerCompoundIndex();
  struct Case {
    const char* table;
    const char* memo;
    const char* index;
  };
  const Case cases[] = {{"lower.dbf", "lower.fpt", "lower.cdx"},
                        {"UPPER.DBF", "UPPER.FPT", "UPPER.CDX"},
                        {"Mixed.Dbf", "Mixed.Fpt", "Mixed.Cdx"},
                        {"odd.dBF", "odd.fPT", "odd.cDX"},
                        {"short.Tb", "short.Fpt", "short.Cdx"}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    makeWithCompanions(dir.file(c.table));
    EXPECT_TRUE(fs::is_regular_file(dir.file(c.memo)));
    EXPECT_TRUE(fs::is_regular_file(dir.file(c.index)));
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.file("")))
      files += fs::path(e.path()).stem() == fs::path(c.table).stem();
    EXPECT_EQ(files, 3u);
  }
}

TEST(CompanionCase, ExistingCompanionsAreFoundWhateverTheirCase) {
  registerCompoundIndex();
  TempDir dir;
  makeWithCompanions(dir.file("Mixed.Dbf"));
  fs::rename(dir.file("Mixed.Fpt"), dir.file("Mixed.FPT"));
  fs::rename(dir.file("Mixed.Cdx"), dir.file("Mixed.cdx"));
  auto t = Table::open(dir.file("Mixed.Dbf"), {.exclusive = true});
  ASSERT_TRUE(t) << t.status().message();
  EXPECT_EQ((*t)->memoPath(), dir.file("Mixed.FPT"));
  EXPECT_EQ((*t)->value(1, 1)->text(), "a note");
  ASSERT_NE((*t)->structuralIndex(), nullptr);
  EXPECT_EQ((*t)->structuralIndex()->path(), dir.file("Mixed.cdx"));
  // A write goes to the file found; no second companion appears.
  ASSERT_TRUE((*t)->replace(1, 1, Value::character("another note")));
  ASSERT_TRUE((*t)->close());
  EXPECT_FALSE(fs::exists(dir.file("Mixed.Fpt")));
  EXPECT_FALSE(fs::exists(dir.file("Mixed.Cdx")));
  EXPECT_EQ(tabula::table::companionPath(dir.file("Mixed.Dbf"), "fpt"), dir.file("Mixed.FPT"));
  EXPECT_EQ(tabula::table::companionPath(dir.file("Other.Dbf"), "fpt"), dir.file("Other.Fpt"));
}

}  // namespace
