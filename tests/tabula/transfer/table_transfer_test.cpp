// Copy and append through the table engine: native tables as sources and
// targets, DBF to DBF with names matched and types converted.

#include <gtest/gtest.h>

#include "tabula/cdx/compound_index.h"
#include "tabula/transfer/table_transfer.h"
#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

using table::FieldType;
using table::makeField;

// Runs copyTable and appendToTable on real tables in a scratch directory, going out to CSV or a
// native table and back in. The append tests show that fields are matched by name, that values are
// converted to the target's types, and that one bad value anywhere in the source leaves the
// target's record count as it was. Character fields come back padded with blanks to their width,
// so texts pass through trimmed before they are compared; for a text of blanks alone,
// find_last_not_of gives npos, npos + 1 wraps to 0 and the result is empty.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

class TableTransfer : public ScratchDir {
 protected:
  // Returns null if the table cannot be created, after recording the failure, so callers assert on
  // the result before using it. EXPECT is used because gtest's ASSERT macros work only in
  // functions returning void.
  std::unique_ptr<table::Table> makeTable(const std::string& name, const table::FieldList& fields) {
    table::CreateOptions options;
    auto t = table::Table::create(path(name), fields, options);
    EXPECT_TRUE(t) << t.status().message();
    return t ? std::move(*t) : nullptr;
  }
  // Tests address these fields by position, counted from 0: NAME is 0 and NOTE is 3. Records are
  // counted from 1.
  table::FieldList people{makeField("NAME", FieldType::Character, 20),
                          makeField("AMOUNT", FieldType::Numeric, 10, 2),
                          makeField("BORN", FieldType::Date, 8),
                          makeField("NOTE", FieldType::Memo, 4)};
  // Adds two records: one with a memo that holds a comma, quotes and a line break, and one with a
  // letter beyond ASCII, a negative amount, an empty date and an empty memo. Tests rely on the
  // count of two and on Ann being first.
  void fill(table::Table& t) {
    ASSERT_TRUE(t.appendRow({Value::character("Ann"), Value::number(1.25),
                             Value::date(Date{jdn(1990, 5, 17)}),
                             Value::character("memo, with \"quotes\"\r\nand lines")}));
    ASSERT_TRUE(t.appendRow({Value::character("B\xC3\xB8rge"), Value::number(-3),
                             Value::date(Date{}), Value::character("")}));
  }
};

TEST_F(TableTransfer, CopiesATableToCsvAndAppendsItBack) {
  auto t = makeTable("people.dbf", people);
  ASSERT_TRUE(t);
  fill(*t);
  auto copied = copyTable(*t, path("people.csv"), FileType::Csv);
  ASSERT_TRUE(copied) << copied.status().message();
  EXPECT_EQ(copied->rows, 2);

  auto target = makeTable("again.dbf", people);
  ASSERT_TRUE(target);
  auto appended = appendToTable(*target, path("people.csv"), FileType::Csv);
  ASSERT_TRUE(appended) << appended.status().message();
  EXPECT_EQ(appended->rows, 2);
  ASSERT_EQ(target->recordCount(), 2u);
  auto note = target->value(1, 3);
  ASSERT_TRUE(note);
  // The comma, quotes and CR LF in the memo would split the record if the CSV were not quoted on
  // writing and unquoted on reading.
  EXPECT_EQ(note->text(), "memo, with \"quotes\"\r\nand lines");
  auto name = target->value(2, 0);
  ASSERT_TRUE(name);
  EXPECT_EQ(trimmed(name->text()), "B\xC3\xB8rge");
}

TEST_F(TableTransfer, CopiesToANativeTableWithItsMemo) {
  auto t = makeTable("src.dbf", people);
  ASSERT_TRUE(t);
  fill(*t);
  auto copied = copyTable(*t, path("copy.dbf"), FileType::Dbf);
  ASSERT_TRUE(copied) << copied.status().message();
  EXPECT_EQ(copied->rows, 2);
  auto c = table::Table::open(path("copy.dbf"));
  ASSERT_TRUE(c) << c.status().message();
  ASSERT_EQ((*c)->recordCount(), 2u);
  auto note = (*c)->value(1, 3);
  ASSERT_TRUE(note);
  // Memo text does not sit in the record itself, so this shows that the copy's memo data came
  // along and is found from the new table.
  EXPECT_EQ(note->text(), "memo, with \"quotes\"\r\nand lines");
  for (const auto& f : files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

TEST_F(TableTransfer, AppendsFromANativeTableByFieldNameConvertingTypes) {
  // The fields differ from the target's in order, type and name: EXTRA has no counterpart there,
  // and the target's OTHER has none here.
  auto src = makeTable("src.dbf", {makeField("AMOUNT", FieldType::Numeric, 10, 2),
                                   makeField("EXTRA", FieldType::Character, 5),
                                   makeField("NAME", FieldType::Character, 20),
                                   makeField("BORN", FieldType::Character, 10)});
  ASSERT_TRUE(src);
  ASSERT_TRUE(src->appendRow({Value::number(12.5), Value::character("x"),
                              Value::character("Cy"), Value::character("2001-02-03")}));
  // The append is given a path rather than this table, so the source is closed before it is read
  // from disk.
  ASSERT_TRUE(src->close());

  auto target = makeTable("target.dbf", {makeField("NAME", FieldType::Character, 20),
                                         makeField("AMOUNT", FieldType::Character, 8),
                                         makeField("BORN", FieldType::Date, 8),
                                         makeField("OTHER", FieldType::Logical, 1)});
  ASSERT_TRUE(target);
  auto r = appendToTable(*target, path("src.dbf"), FileType::Dbf);
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_EQ(r->rows, 1);
  EXPECT_EQ(trimmed(target->value(1, 0)->text()), "Cy");
  // The number becomes text without padding zeros, 12.5 rather than 12.50, although the source
  // field has two decimals.
  EXPECT_EQ(trimmed(target->value(1, 1)->text()), "12.5");
  EXPECT_EQ(target->value(1, 2)->dateValue().jdn, jdn(2001, 2, 3));
  // OTHER is not in the source, so it keeps the blank of a logical field, which reads as false.
  EXPECT_FALSE(target->value(1, 3)->boolean());
}

TEST_F(TableTransfer, AMalformedNativeValueAppendsNothing) {
  auto src = makeTable("src.dbf", {makeField("BORN", FieldType::Character, 10)});
  ASSERT_TRUE(src);
  ASSERT_TRUE(src->appendRow({Value::character("2001-02-03")}));
  // The bad value comes second on purpose: the first record converts well, so a count of 0
  // afterwards proves that it was not kept either.
  ASSERT_TRUE(src->appendRow({Value::character("someday")}));
  ASSERT_TRUE(src->close());
  auto target = makeTable("target.dbf", {makeField("BORN", FieldType::Date, 8)});
  ASSERT_TRUE(target);
  auto r = appendToTable(*target, path("src.dbf"), FileType::Dbf);
  ASSERT_FALSE(r);
  // The message gives the source file, the record counted from 1, the field and the offending
  // text, so a user can find the value.
  EXPECT_EQ(r.status().message(), "File " + path("src.dbf") +
                                      ", record 2: field BORN: \"someday\" is not a date "
                                      "(yyyy-mm-dd).");
  EXPECT_EQ(target->recordCount(), 0u);
}

// A text wider than the target's field is refused rather than cut; the
// blanks that pad a shorter one go.
TEST_F(TableTransfer, ANativeTextLongerThanTheTargetFieldAppendsNothing) {
  auto src = makeTable("src.dbf", {makeField("NAME", FieldType::Character, 20)});
  ASSERT_TRUE(src);
  // Stored as 20 characters with its padding, this still fits the target's 10 because the blanks
  // are dropped first. The next name has 17 characters of its own and does not fit.
  ASSERT_TRUE(src->appendRow({Value::character("Ann")}));
  ASSERT_TRUE(src->appendRow({Value::character("Bartholomew Smith")}));
  ASSERT_TRUE(src->close());
  auto target = makeTable("target.dbf", {makeField("NAME", FieldType::Character, 10)});
  ASSERT_TRUE(target);
  auto r = appendToTable(*target, path("src.dbf"), FileType::Dbf);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.status().message(), "File " + path("src.dbf") +
                                      ", record 2: field NAME: the text is longer than the field "
                                      "(10 characters).");
  EXPECT_EQ(target->recordCount(), 0u);
}

TEST_F(TableTransfer, AMalformedCsvLineAppendsNothing) {
  auto target = makeTable("target.dbf", people);
  ASSERT_TRUE(target);
  fill(*target);
  spit(path("bad.csv"), "NAME,AMOUNT\r\nok,1\r\nbad,1x\r\n");
  auto r = appendToTable(*target, path("bad.csv"), FileType::Csv);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.status().message(),
            "File " + path("bad.csv") + ", line 3: field AMOUNT: \"1x\" is not a number.");
  EXPECT_EQ(target->recordCount(), 2u);
}

TEST_F(TableTransfer, CopiesToANativeTableWithTheSameIndexTags) {
  // Done before any tag is built or the copy opened, as the test works with compound indexes on
  // both tables.
  cdx::registerCompoundIndex();
  auto t = makeTable("src.dbf", people);
  ASSERT_TRUE(t);
  fill(*t);
  cdx::IndexOnOptions byName;
  byName.tag = "NAME";
  byName.key = "upper(name)";
  ASSERT_TRUE(cdx::indexOn(*t, byName));
  cdx::IndexOnOptions byAmount;
  byAmount.tag = "AMOUNT";
  byAmount.key = "amount";
  // Record 2 has the amount -3, so this tag leaves it out. Together with the descending order it
  // gives the copy a filter and a direction to carry over, which the NAME tag lacks.
  byAmount.forExpr = "amount > 0";
  byAmount.descending = true;
  ASSERT_TRUE(cdx::indexOn(*t, byAmount));
  ASSERT_TRUE(t->setOrder("NAME"));

  auto copied = copyTable(*t, path("copy.dbf"), FileType::DbfCdx);
  ASSERT_TRUE(copied) << copied.status().message();
  EXPECT_EQ(copied->rows, 2);
  auto c = table::Table::open(path("copy.dbf"));
  ASSERT_TRUE(c) << c.status().message();
  ASSERT_NE((*c)->structuralIndex(), nullptr);
  auto tags = (*c)->structuralIndex()->tags();
  auto want = t->structuralIndex()->tags();
  ASSERT_EQ(tags.size(), want.size());
  // Compares the definitions position by position, so the tags must also come in the same order as
  // in the source.
  for (std::size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(tags[i].name, want[i].name);
    EXPECT_EQ(tags[i].key, want[i].key);
    EXPECT_EQ(tags[i].forExpr, want[i].forExpr);
    EXPECT_EQ(tags[i].descending, want[i].descending);
  }
  ASSERT_TRUE((*c)->setOrder("NAME"));
  ASSERT_TRUE((*c)->goTop());
  // Beyond matching definitions, the copied index has to work: ordered by upper(name), ANN comes
  // before BØRGE, so the top record is Ann.
  EXPECT_EQ(trimmed((*c)->value((*c)->recno(), 0)->text()), "Ann");
  for (const auto& f : files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

TEST_F(TableTransfer, ATextTheCodePageCannotHoldAppendsNothing) {
  auto target = makeTable("target.dbf", {makeField("NAME", FieldType::Character, 20)});
  ASSERT_TRUE(target);
  spit(path("greek.csv"), "NAME\r\nplain\r\n\xCE\xA9mega\r\n");
  auto r = appendToTable(*target, path("greek.csv"), FileType::Csv);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.status().message().rfind("File " + path("greek.csv") + ", row 2, field NAME: ", 0),
            0u)
      << r.status().message();
  EXPECT_EQ(target->recordCount(), 0u);
}

TEST_F(TableTransfer, RefusesToCopyATableOntoItself) {
  auto t = makeTable("self.dbf", people);
  ASSERT_TRUE(t);
  fill(*t);
  auto r = copyTable(*t, path("self.dbf"), FileType::Dbf);
  ASSERT_FALSE(r);
  // The target is the source's own file, so the refusal must come before anything is overwritten;
  // both records are still there.
  EXPECT_EQ(t->recordCount(), 2u);
}

// A row the table refuses part-way used to leave the rows before it in the
// table, flagged as deleted; now the append adds nothing at all.
TEST_F(TableTransfer, AppendRefusedPartWayLeavesTheTableAsItWas) {
  auto t = makeTable("target.dbf", {makeField("NAME", FieldType::Character, 5)});
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->appendRow({Value::character("old")}));
  // Feeds the rows straight to the sink, with no file or reader in front of it, so the refusal
  // comes from the table itself.
  TableRows sink(*t);
  std::vector<Row> rows{{Value::character("one")}, {Value::character("two")},
                        {Value::character("far too long")}};
  Status s = sink.appendRows(std::move(rows));
  // The first two rows fit a width of 5 and the third, with 12 characters, does not. The record
  // count and the old value below show that neither of the two was kept.
  EXPECT_EQ(s.message(), "The value does not fit field NAME (width 5).");
  EXPECT_EQ(t->recordCount(), 1u);
  EXPECT_EQ(t->value(1, 0)->text(), "old  ");
}

}  // namespace
}  // namespace tabula::transfer::testing
