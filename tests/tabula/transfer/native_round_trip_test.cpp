// The native table types written by copyTable and read back by appendToTable
// into a table of the same fields: every field type, nulls, empty dates and
// texts with separators, quotes, line breaks and letters beyond ASCII come
// back as they were.

#include <gtest/gtest.h>

#include "tabula/cdx/compound_index.h"
#include "tabula/transfer/table_transfer.h"
#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

using table::FieldType;
using table::makeField;

table::FieldList everyType() {
  return {makeField("NAME", FieldType::Character, 30, 0, true),
          makeField("CODE", FieldType::Varchar, 10, 0, true),
          makeField("NOTE", FieldType::Memo, 4, 0, true),
          makeField("AMOUNT", FieldType::Numeric, 12, 2, true),
          makeField("SHARE", FieldType::Float, 10, 3),
          makeField("RATIO", FieldType::Double, 8),
          makeField("COUNT", FieldType::Integer, 4),
          makeField("PRICE", FieldType::Currency, 8),
          makeField("BORN", FieldType::Date, 8, 0, true),
          makeField("STAMP", FieldType::DateTime, 8, 0, true),
          makeField("OK", FieldType::Logical, 1, 0, true),
          makeField("RAW", FieldType::Varbinary, 6, 0, true),
          makeField("PICTURE", FieldType::Blob, 4, 0, true)};
}

Value date(int y, int m, int d) { return Value::date(Date{jdn(y, m, d)}); }

std::vector<Row> sampleRows() {
  return {
      {Value::character("Smith, John \"Jr\""), Value::character("A;B"),
       Value::character("line one\r\nline two, \"quoted\"\nthree"), Value::number(1234.56),
       Value::number(-0.125), Value::number(0.1), Value::number(-2147483647.0),
       Value::number(12.3456), date(2024, 2, 29),
       Value::dateTime(DateTime{jdn(2024, 2, 29), ((13 * 60 + 45) * 60 + 7) * 1000}),
       Value::logical(true), Value::binary(std::string("\x00\xFF\x10", 3)),
       Value::binary(std::string("\x89PNG\r\n\x1A\n\x00", 9))},
      {Value::character("Zo\xC3\xAB B\xC3\xB8rge"), Value::character("\xC3\xA9t\xC3\xA9"),
       Value::character("\xC3\x86r\xC3\xB8 \xC3\xA5"), Value::number(-0.01),
       Value::number(99999.999), Value::number(-1e-300), Value::number(2147483647.0),
       Value::number(-922337203685.4775), date(1899, 12, 31),
       Value::dateTime(DateTime{jdn(1900, 1, 1), 0}), Value::logical(false), Value::binary(""),
       Value::binary("")},
      {Value::null(ValueType::Character), Value::null(ValueType::Character),
       Value::null(ValueType::Character), Value::null(ValueType::Numeric), Value::number(0),
       Value::number(0), Value::number(0), Value::number(0), Value::null(ValueType::Date),
       Value::null(ValueType::DateTime), Value::null(ValueType::Logical),
       Value::null(ValueType::Binary), Value::null(ValueType::Binary)},
      {Value::character(""), Value::character(""), Value::character(""), Value::number(0),
       Value::number(0), Value::number(1.5e300), Value::number(1), Value::number(0.0001),
       Value::date(Date{}), Value::dateTime(DateTime{}), Value::logical(false),
       Value::binary("\x7F"), Value::binary("x")},
  };
}

struct NativeCase {
  const char* name;
  FileType type;
};

class NativeRoundTrip : public ScratchDir, public ::testing::WithParamInterface<NativeCase> {
 protected:
  std::unique_ptr<table::Table> makeTable(const std::string& name) {
    auto t = table::Table::create(path(name), everyType(), table::CreateOptions{});
    EXPECT_TRUE(t) << t.status().message();
    return t ? std::move(*t) : nullptr;
  }
  // A source table holding sampleRows(), with one tag.
  std::unique_ptr<table::Table> makeSource() {
    cdx::registerCompoundIndex();
    auto source = makeTable("source.dbf");
    if (!source) return nullptr;
    for (const Row& row : sampleRows()) EXPECT_TRUE(source->appendRow(row));
    cdx::IndexOnOptions byName;
    byName.tag = "NAME";
    byName.key = "upper(name)";
    EXPECT_TRUE(cdx::indexOn(*source, byName));
    EXPECT_TRUE(source->setOrder(""));
    return source;
  }
  // Every value of `got` equals that of `want`, record by record, except the
  // fields `skip` says to pass over.
  void expectSameRows(table::Table& got, table::Table& want,
                      bool (*skip)(table::RecordNumber, const std::string&) = nullptr) {
    ASSERT_EQ(got.recordCount(), want.recordCount());
    const auto fields = everyType();
    for (table::RecordNumber r = 1; r <= want.recordCount(); ++r)
      for (std::size_t c = 0; c < fields.size(); ++c) {
        if (skip && skip(r, fields[c].name)) continue;
        auto w = want.value(r, static_cast<table::FieldIndex>(c));
        auto g = got.value(r, static_cast<table::FieldIndex>(c));
        ASSERT_TRUE(w && g);
        EXPECT_TRUE(sameValue(*g, *w)) << "record " << r << " field " << fields[c].name;
      }
  }
};

TEST_P(NativeRoundTrip, TheCopyHoldsEveryValueAndTheTagsAskedFor) {
  auto source = makeSource();
  ASSERT_TRUE(source);
  auto copied = copyTable(*source, path("copy.dbf"), GetParam().type);
  ASSERT_TRUE(copied) << copied.status().message();
  EXPECT_EQ(copied->rows, 4);
  auto copy = table::Table::open(path("copy.dbf"));
  ASSERT_TRUE(copy) << copy.status().message();
  expectSameRows(**copy, *source);
  EXPECT_EQ((*copy)->structuralIndex() != nullptr, GetParam().type == FileType::DbfCdx);
  for (const auto& f : files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

// The empty (not null) date and datetime of record 4 come back as nulls from
// an append by field name: the conversion between fields of the same type
// goes through text, where an empty date reads as a nullable field's blank.
bool emptyDatesOfRecord4(table::RecordNumber r, const std::string& field) {
  return r == 4 && (field == "BORN" || field == "STAMP");
}

TEST_P(NativeRoundTrip, AppendingTheCopyBackGivesEveryValue) {
  auto source = makeSource();
  ASSERT_TRUE(source);
  ASSERT_TRUE(copyTable(*source, path("copy.dbf"), GetParam().type));
  auto target = makeTable("target.dbf");
  ASSERT_TRUE(target);
  auto appended = appendToTable(*target, path("copy.dbf"), FileType::Dbf);
  ASSERT_TRUE(appended) << appended.status().message();
  EXPECT_EQ(appended->rows, 4);
  expectSameRows(*target, *source, emptyDatesOfRecord4);
}

// Fails until the append by field name keeps empty dates of nullable fields
// (see emptyDatesOfRecord4).
TEST_P(NativeRoundTrip, AppendingKeepsEmptyDatesApartFromNulls) {
  auto source = makeSource();
  ASSERT_TRUE(source);
  ASSERT_TRUE(copyTable(*source, path("copy.dbf"), GetParam().type));
  auto target = makeTable("target.dbf");
  ASSERT_TRUE(target);
  ASSERT_TRUE(appendToTable(*target, path("copy.dbf"), FileType::Dbf));
  expectSameRows(*target, *source);
}

INSTANTIATE_TEST_SUITE_P(Types, NativeRoundTrip,
                         ::testing::Values(NativeCase{"Dbf", FileType::Dbf},
                                           NativeCase{"DbfCdx", FileType::DbfCdx}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tabula::transfer::testing
