// Copy and append of real files through the transfer layer: tables with two
// fields of one name, blank numbers, dates and logicals.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tabula/transfer/table_transfer.h"
#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

std::string fixture(const std::string& rel) {
  const char* root = std::getenv("QM_FIXTURES");
  return std::string(root ? root : "tests/fixtures") + "/xbase/" + rel;
}

class RealFileTransfer : public ScratchDir {
 protected:
  // A writable copy of fixture `rel` (with its memo file) in the scratch directory.
  std::string copyFixture(const std::string& rel) {
    std::filesystem::path src(fixture(rel));
    for (auto& e : std::filesystem::directory_iterator(src.parent_path()))
      if (e.path().stem() == src.stem())
        std::filesystem::copy_file(e.path(), m_dir / e.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    for (auto& e : std::filesystem::directory_iterator(m_dir))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    return (m_dir / src.filename()).string();
  }
  std::unique_ptr<table::Table> open(const std::string& p, bool exclusive = true) {
    table::OpenOptions o;
    o.exclusive = exclusive;
    auto t = table::Table::open(p, o);
    EXPECT_TRUE(t) << t.status().message();
    return t ? std::move(*t) : nullptr;
  }
};

TEST_F(RealFileTransfer, CopyOfTwoFieldsOfOneNameRenamesTheLaterAndSaysSo) {
  auto t = open(copyFixture("plain/dbase_03.dbf"));
  ASSERT_TRUE(t);
  for (FileType type : {FileType::Dbf, FileType::DbfCdx}) {
    auto copied = copyTable(*t, path("copy.dbf"), type);
    ASSERT_TRUE(copied) << copied.status().message();
    EXPECT_EQ(copied->rows, 14);
    ASSERT_EQ(copied->renamedFields.size(), 1u);
    EXPECT_EQ(copied->renamedFields[0].position, 31);
    EXPECT_EQ(copied->renamedFields[0].from, "Point_ID");
    EXPECT_EQ(copied->renamedFields[0].to, "Point_ID1");
  }
  // Formats that keep any names rename nothing.
  auto csv = copyTable(*t, path("copy.csv"), FileType::Csv);
  ASSERT_TRUE(csv);
  EXPECT_TRUE(csv->renamedFields.empty());
}

TEST_F(RealFileTransfer, AppendMatchesTheLaterOfTwoFieldsOfOneNameByItsRenamedName) {
  std::string original = copyFixture("plain/dbase_03.dbf");
  {
    auto t = open(original);
    ASSERT_TRUE(t);
    ASSERT_TRUE(copyTable(*t, path("copy.dbf"), FileType::Dbf));
  }
  auto expected = [&](table::RecordNumber r) {
    auto t = open(original, false);
    auto v = t->value(r, 30);
    EXPECT_TRUE(v);
    return v ? v->num() : -1;
  };
  const double first = expected(1);
  ASSERT_NE(first, 0);
  // Into the copy from the file with the two Point_ID fields ...
  {
    auto copy = open(path("copy.dbf"));
    ASSERT_TRUE(copy);
    auto appended = appendToTable(*copy, original, FileType::Dbf);
    ASSERT_TRUE(appended) << appended.status().message();
    EXPECT_EQ(appended->rows, 14);
    auto v = copy->value(15, copy->fieldIndex("POINT_ID1"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->num(), first);
  }
  // ... and back into that file from the copy.
  auto t = open(original);
  ASSERT_TRUE(t);
  auto appended = appendToTable(*t, path("copy.dbf"), FileType::Dbf);
  ASSERT_TRUE(appended) << appended.status().message();
  EXPECT_EQ(appended->rows, 28);
  auto v = t->value(15, 30);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->num(), first);
  auto text = t->value(15, 0);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type(), ValueType::Character);
}


// The raw bytes of field `name` in record `rec`.
std::string rawField(table::Table& t, table::RecordNumber rec, const std::string& name) {
  auto bytes = t.recordBytes(rec);
  EXPECT_TRUE(bytes);
  const table::Field& f = t.fields()[t.fieldIndex(name)];
  return bytes ? bytes->substr(f.offset, f.width) : std::string();
}

TEST_F(RealFileTransfer, BlankNumbersAndLogicalsStayBlankThroughCopyAndAppend) {
  // collection_30: ACQVALUE of record 1 is blank, of record 2 "0.00"; its
  // WEBINCLUDE of record 1 is made "?", of record 2 blank.
  std::string p = copyFixture("memo/collection_30.dbf");
  {
    auto t = open(p);
    ASSERT_TRUE(t);
    ASSERT_EQ(rawField(*t, 1, "ACQVALUE"), std::string(12, ' '));
    const table::Field& f = t->fields()[t->fieldIndex("WEBINCLUDE")];
    std::uint64_t at = t->headerLength() + f.offset;
    std::uint64_t length = t->recordLength();
    ASSERT_TRUE(t->close());
    std::string bytes = slurp(p);
    bytes[at] = '?';
    bytes[at + length] = ' ';
    spit(p, bytes);
  }
  auto t = open(p);
  ASSERT_TRUE(t);
  auto copied = copyTable(*t, path("copy.dbf"), FileType::Dbf);
  ASSERT_TRUE(copied) << copied.status().message();
  ASSERT_TRUE(t->copyStructure(path("target.dbf")));
  ASSERT_TRUE(t->close());
  auto copy = open(path("copy.dbf"));
  ASSERT_TRUE(copy);
  // Appended from the file into a table of the same fields and one more.
  auto target = open(path("target.dbf"));
  ASSERT_TRUE(target);
  ASSERT_TRUE(target->addField(table::makeField("EXTRA", table::FieldType::Numeric, 6, 1)));
  auto appended = appendToTable(*target, p, FileType::Dbf);
  ASSERT_TRUE(appended) << appended.status().message();
  for (table::Table* out : {copy.get(), target.get()}) {
    EXPECT_EQ(rawField(*out, 1, "ACQVALUE"), std::string(12, ' '));
    EXPECT_EQ(rawField(*out, 2, "ACQVALUE"), "        0.00");
    EXPECT_EQ(rawField(*out, 1, "WEBINCLUDE"), " ");
    EXPECT_EQ(rawField(*out, 2, "WEBINCLUDE"), " ");
    EXPECT_EQ(rawField(*out, 3, "WEBINCLUDE"), "F");
    EXPECT_EQ(rawField(*out, 1, "OUTDATE"), std::string(8, ' '));
  }
  // A field the file does not have stays blank as well.
  EXPECT_EQ(rawField(*target, 1, "EXTRA"), std::string(6, ' '));
}

}  // namespace
}  // namespace tabula::transfer::testing
