// Index On over a result cursor whose texts go beyond ASCII, and failures
// that name their real cause.
#include <gtest/gtest.h>

#include "browse/order_filter_index.h"
#include "browse_fixture.h"

namespace browsetest {
namespace {

class IndexOnText : public BrowseFixture {
 protected:
  void SetUp() override {
    BrowseFixture::SetUp();
    auto c = tabula::table::Table::cursor({makeField("ID", FieldType::Numeric, 4, 0, true),
                                           makeField("NAME", FieldType::Character, 15, 0, true)});
    ASSERT_TRUE(c);
    int id = 0;
    for (const char* name : {"Émile Fournier", "佐藤花子", "Ann", "émile", "\xF0\x9F\x99\x82 ok", "Bo"})
      ASSERT_TRUE((*c)->appendRow({Value::number(++id), Value::character(name)}));
    ASSERT_TRUE(areas.adopt(std::move(c.value()), "SQLcurResult"));
  }
  tabula::table::Table* result() { return areas.table("SQLcurResult"); }
  std::vector<double> ids() {
    std::vector<double> out;
    EXPECT_TRUE(result()->goTop());
    while (!result()->eof()) {
      out.push_back(result()->value(result()->recno(), 0)->num());
      EXPECT_TRUE(result()->skip(1));
    }
    return out;
  }
};

TEST_F(IndexOnText, KeysOfAccentedCjkAndEmojiTextAreBuilt) {
  struct Case {
    const char* key;
    const char* tag;
    std::vector<double> order;
  };
  const Case cases[] = {{"NAME", "byname", {3, 6, 1, 4, 2, 5}},
                        {"UPPER(NAME)", "upname", {3, 6, 4, 1, 2, 5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    desk.onForm<browse::CreateIndex>([&](browse::CreateIndex& f) {
      f.edtindexexpr = c.key;
      f.txttagname = c.tag;
      f.cmdindexon();
    });
    EXPECT_EQ(browse::createindexsql(areas, "SQLcurResult", "SQLcurResult"), c.key);
    EXPECT_TRUE(desk.messages.empty()) << desk.messages[0].text;
    EXPECT_EQ(ids(), c.order);
  }
}

TEST_F(IndexOnText, AFailureNamesItsCause) {
  struct Case {
    const char* key;
    const char* tag;
    const char* message;
  };
  const Case cases[] = {
      {"NAME +", "byname", "Invalid Index Expression (NAME +) or Tag Name (byname)."},
      {"NAME", "9lives", "Invalid Index Expression (NAME) or Tag Name (9lives)."},
      {"NOSUCH", "byname", "Invalid Index Expression (NOSUCH) or Tag Name (byname)."},
      {"REPLICATE(NAME, 20)", "long",
       "The key of REPLICATE(NAME, 20) is 300 bytes long; an index key holds at most 240."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    desk.messages.clear();
    desk.onForm<browse::CreateIndex>([&](browse::CreateIndex& f) {
      f.edtindexexpr = c.key;
      f.txttagname = c.tag;
      f.cmdindexon();
      f.release();
    });
    (void)browse::createindexsql(areas, "SQLcurResult", "SQLcurResult");
    ASSERT_EQ(desk.messages.size(), 1u);
    EXPECT_EQ(desk.messages[0].text, c.message);
  }
}

}  // namespace
}  // namespace browsetest
