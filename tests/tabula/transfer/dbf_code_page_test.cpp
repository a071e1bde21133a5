// Copies of a result cursor (UTF-8 text) to native tables of a chosen code
// page: characters the code page cannot hold stop the copy naming record
// and field, or are written as "?" and counted.

#include <gtest/gtest.h>

#include <filesystem>

#include "tabula/transfer/table_transfer.h"
#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

using table::FieldType;
using table::makeField;

std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

class DbfCodePage : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    auto c = table::Table::cursor({makeField("ID", FieldType::Numeric, 3), makeField("NAME", FieldType::Character, 16),
                                   makeField("NOTE", FieldType::Memo, 4)});
    ASSERT_TRUE(c);
    cursor = std::move(*c);
    const char* names[] = {"Ann", "Émile", "佐藤 Hanako", "Zoë 佐"};
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(cursor->appendRow({Value::number(i + 1), Value::character(names[i]),
                                     Value::character(i == 3 ? "memo 藤" : "memo")}));
  }
  std::unique_ptr<table::Table> cursor;
};

TEST_F(DbfCodePage, TheChosenCodePageAndWhatBecomesOfWhatItCannotHold) {
  struct Case {
    int codePage;  // 0: the default
    bool replace;
    std::string error;  // empty: written
    int writtenPage;
    std::uint64_t replaced;
    std::vector<std::string> names;
    std::string lastNote;
  };
  const std::string out = path("out.dbf");
  const std::vector<Case> cases = {
      {0, false, "File " + out + " could not be written: Record 3, field NAME: The character \"佐\" cannot be stored in code page 1252.", 0, 0, {}, ""},
      {0, true, "", 1252, 4, {"Ann", "Émile", "?? Hanako", "Zoë ?"}, "memo ?"},
      {936, false, "File " + out + " could not be written: Record 2, field NAME: The character \"É\" cannot be stored in code page 936.", 0, 0, {}, ""},
      {936, true, "", 936, 2, {"Ann", "?mile", "佐藤 Hanako", "Zo? 佐"}, "memo 藤"},
      {65001, true, "Code page 65001 is not one a table can be written in.", 0, 0, {}, ""},
      {1234, false, "Code page 1234 is not one a table can be written in.", 0, 0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + (c.replace ? " replace" : " refuse"));
    std::filesystem::remove(out);
    DbfOptions dbf;
    dbf.codePage = c.codePage;
    dbf.replaceUnstorable = c.replace;
    auto copied = copyTable(*cursor, out, FileType::Dbf, dbf);
    if (!c.error.empty()) {
      ASSERT_FALSE(copied);
      EXPECT_EQ(copied.status().message(), c.error);
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ASSERT_TRUE(copied) << copied.status().message();
    EXPECT_EQ(copied->rows, 4);
    EXPECT_EQ(copied->replacedCharacters, c.replaced);
    auto back = table::Table::open(out);
    ASSERT_TRUE(back) << back.status().message();
    EXPECT_EQ((*back)->codePage(), c.writtenPage);
    for (std::size_t r = 0; r < c.names.size(); ++r)
      EXPECT_EQ(trimmed((*back)->value(static_cast<table::RecordNumber>(r + 1), 1)->text()), c.names[r]);
    EXPECT_EQ((*back)->value(4, 2)->text(), c.lastNote);
  }
  EXPECT_EQ(defaultCopyCodePage(*cursor), 1252);
}

TEST(TableCodePages, TheListNamesEveryCodePageATableCanBeWrittenIn) {
  const auto& pages = table::CodePage::tableCodePages();
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
  for (int page : pages) {
    EXPECT_TRUE(checkTableCodePage(page)) << page;
    EXPECT_NE(table::CodePage::description(page).rfind("Code page ", 0), 0u) << page;
  }
  EXPECT_EQ(table::CodePage::description(1252), "Windows ANSI");
}

}  // namespace
}  // namespace tabula::transfer::testing
