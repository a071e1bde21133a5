// Copies of a table of the same layout take its rows as they stand; record
// reads out of physical order read only the pages under them. Both must give
// the bytes the general paths give.
#include <gtest/gtest.h>

#include <random>

#include "table_test_support.h"
#include "tabula/table/storage.h"

namespace tabula::table {
namespace {
using namespace testing;

class CopyRead : public ScratchDir {
 protected:
  // 40,000 rows: more than one batch of the copy's appends and many read
  // windows; every seventh row deleted.
  std::unique_ptr<Table> makeSource(RecordNumber rows = 40000) {
    FieldList fields = {makeField("ID", FieldType::Integer), makeField("NAME", FieldType::Character, 12),
                        makeField("AMOUNT", FieldType::Numeric, 10, 2)};
    auto t = Table::create(path("src.dbf"), fields);
    EXPECT_TRUE(t) << t.status().message();
    for (RecordNumber r = 1; r <= rows; ++r) {
      auto rec = (*t)->appendRow({Value::integer(static_cast<std::int64_t>(r)),
                                  Value::character(r % 5 ? "row " + std::to_string(r) : "caf\xC3\xA9"),
                                  Value::number(static_cast<double>(r) / 4)});
      EXPECT_TRUE(rec);
      if (r % 7 == 0) {
        EXPECT_TRUE((*t)->setDeleted(r, true));
      }
    }
    return std::move(t.value());
  }
};

TEST_F(CopyRead, CopyOfTheSameLayoutKeepsEveryRowByteForByte) {
  auto src = makeSource();
  ASSERT_TRUE(src->copyTo(path("copy.dbf"), CreateOptions{}, false));
  auto copy = mustOpen(path("copy.dbf"));
  ASSERT_EQ(copy->recordCount(), src->recordCount());
  for (RecordNumber r = 1; r <= src->recordCount(); ++r) ASSERT_EQ(*copy->recordBytes(r), *src->recordBytes(r)) << r;
  EXPECT_EQ(text(*copy, 5, "NAME"), "caf\xC3\xA9        ");
  // The file ends as the engine writes it: header count, rows, end mark.
  std::string bytes = readFile(path("copy.dbf"));
  EXPECT_EQ(bytes.back(), '\x1A');
}

TEST_F(CopyRead, CopyToAnotherCodePageEncodesTheTextsAgain) {
  auto src = makeSource(200);
  CreateOptions co;
  co.codePage = 850;
  ASSERT_TRUE(src->copyTo(path("copy.dbf"), co, false));
  auto copy = mustOpen(path("copy.dbf"));
  ASSERT_EQ(copy->recordCount(), 200u);
  EXPECT_EQ(text(*copy, 5, "NAME"), "caf\xC3\xA9        ");
  EXPECT_NE(*copy->recordBytes(5), *src->recordBytes(5));  // é is another byte in 850
  EXPECT_EQ(*copy->isDeleted(7), true);
  EXPECT_EQ(number(*copy, 200, "AMOUNT"), 50);
}

TEST_F(CopyRead, RecordsReadInAnyOrderAreTheRecordsInTheFile) {
  auto src = makeSource();
  const std::uint32_t length = static_cast<std::uint32_t>(src->recordBytes(1)->size());
  ASSERT_TRUE(src->close());
  const std::string file = readFile(path("src.dbf"));
  const std::size_t header = file.size() - 1 - 40000u * length;
  auto t = mustOpen(path("src.dbf"));
  std::mt19937 rng(7);
  std::vector<RecordNumber> order;
  // Random jumps, runs forwards and backwards from them, the first and last.
  for (int i = 0; i < 3000; ++i) {
    RecordNumber r = 1 + rng() % 40000;
    order.push_back(r);
    if (i % 100 == 0)
      for (RecordNumber k = 1; k < 3000 && r + k <= 40000; ++k) order.push_back(r + k);
    if (i % 150 == 0)
      for (RecordNumber k = 1; k < 3000 && r > k; ++k) order.push_back(r - k);
  }
  order.push_back(1);
  order.push_back(40000);
  for (RecordNumber r : order) {
    auto got = t->record(r);
    ASSERT_TRUE(got) << got.status().message();
    ASSERT_EQ(*got, std::string_view(file).substr(header + std::size_t(r - 1) * length, length)) << r;
  }
}

TEST_F(CopyRead, ViewsOfTheFileFollowWritesWherePagesOrWindowsLie) {
  std::string bytes(600000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  writeFile(path("raw.bin"), bytes);
  auto s = DiskStorage::open(path("raw.bin"), true);
  ASSERT_TRUE(s);
  DiskStorage& d = **s;
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    std::size_t size = 1 + rng() % 9000;
    std::uint64_t at = rng() % (bytes.size() - size);
    if (i % 3 == 0) {
      std::string w(size, static_cast<char>(i));
      ASSERT_TRUE(d.write(at, w.data(), size));
      bytes.replace(at, size, w);
    }
    const char* p = d.view(at, size);
    ASSERT_NE(p, nullptr) << at << " " << size;
    ASSERT_EQ(std::string_view(p, size), std::string_view(bytes).substr(at, size)) << at;
    // The read on from there (a scan) too.
    if (at + 2 * size <= bytes.size()) {
      p = d.view(at + size, size);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(std::string_view(p, size), std::string_view(bytes).substr(at + size, size));
    }
  }
  EXPECT_EQ(d.view(bytes.size() - 10, 11), nullptr);
}

}  // namespace
}  // namespace tabula::table
