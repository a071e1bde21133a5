// Real files that other tools write and that must open and copy: DOS code
// pages no converter of the system knows, tables without fields, type bytes
// of variants this engine does not read.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <set>

#include "table_test_support.h"
#include "tabula/table/codec.h"
#include "tabula/table/work_areas.h"

namespace tabula::table {
namespace {
using namespace testing;

// Fixtures are read whole into memory and changed bytes are written under the scratch directory,
// so each test works on its own file and the shared fixture stays as it is.
class RealFiles : public ScratchDir {
 protected:
  // A copy of fixture `rel` whose header byte `at` is `value`.
  std::string patchedFixture(const std::string& rel, std::size_t at, char value,
                             const std::string& name) {
    std::string bytes = readFile(fixture(rel));
    // `at` counts from the first byte of the file and has to lie inside it, since the index is not
    // checked. The rest of the file is kept, so the patched byte alone accounts for a different
    // result.
    bytes[at] = value;
    std::string p = path(name);
    writeFile(p, bytes);
    return p;
  }
};

// `mark` and `codePage` name the same page in two ways: the first is the byte in the table header,
// the second the number that the API reports and takes. `text` is UTF-8 and `bytes` is the same
// text in the page, so their lengths differ: the Polish sample is 21 bytes in UTF-8 and 13 in the
// page.
struct DosPageCase {
  int codePage;
  std::uint8_t mark;
  const char* text;     // national letters of the page
  const char* bytes;    // what the page stores for them
};

class DosCodePages : public RealFiles, public ::testing::WithParamInterface<DosPageCase> {};

TEST_P(DosCodePages, OpenWriteAndCopyWithoutAnOverride) {
  const DosPageCase& c = GetParam();
  // Offset 29 of a DBF header holds the code page mark. The fixture's own mark is replaced, so the
  // page has to be found from the header alone; OpenOptions names no code page below.
  std::string p = patchedFixture("plain/cp1251.dbf", 29, static_cast<char>(c.mark), "dos.dbf");
  {
    auto t = mustOpen(p, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->codePage(), c.codePage);
    // Records count from 1 and fields from 0, so this writes the second field of the first record,
    // which is read back as NAME further down.
    ASSERT_TRUE(t->replace(1, 1, Value::character(c.text)));
    auto rec = t->recordBytes(1);
    ASSERT_TRUE(rec);
    // The raw record shows what was stored, which a read through the same code page could not
    // prove. Just the first strlen(c.bytes) bytes are compared, because the field is wider than
    // the text and the rest is padding.
    EXPECT_EQ(rec->substr(t->fields()[1].offset, std::strlen(c.bytes)), c.bytes);
    EXPECT_EQ(text(*t, 1, "NAME").substr(0, std::strlen(c.text)), c.text);
    // A character the page lacks is refused as on every other page.
    auto bad = t->replace(1, 1, Value::character("€"));
    // The refused write must also leave the record as it was: the copy made next is expected to
    // hold c.text, not a partly written value.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(),
              fmt::format("The character \"€\" cannot be stored in code page {}.", c.codePage));
    ASSERT_TRUE(t->copyTo(path("copy.dbf"), CreateOptions{.codePage = c.codePage}, false));
  }
  auto copy = mustOpen(path("copy.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(copy);
  // The mark was turned into a page number when the source was opened; here the number given to
  // copyTo has to turn back into the same mark, for example 620 into 0x69.
  EXPECT_EQ(copy->codePageMark(), c.mark);
  EXPECT_EQ(text(*copy, 1, "NAME").substr(0, std::strlen(c.text)), c.text);
}

// The literal with \xA2 is split before "d" because a hex escape takes every hex digit that
// follows, and d is one. The last argument names each case by its page number, so a failure shows
// 620 or 895 rather than an index.
INSTANTIATE_TEST_SUITE_P(
    MazoviaAndKamenicky, DosCodePages,
    ::testing::Values(DosPageCase{620, 0x69, "Zażółć Łódź Ś",
                                  "Za\xA7\xA2\x92\x8D \x9C\xA2" "d\xA6 \x98"},
                      DosPageCase{895, 0x68, "Žluťoučký kůň ŘĎ",
                                  "\x92lu\x9Fou\x87k\x98 k\x96\xA4 \x9E\x85"}),
    [](const auto& info) { return std::to_string(info.param.codePage); });

TEST(DosCodePageTables, EveryByteRoundTripsAndFollowsCodePage437OutsideTheNationalLetters) {
  auto base = CodePage::get(437);
  ASSERT_TRUE(base);
  for (int number : {620, 895}) {
    auto page = CodePage::get(number);
    ASSERT_TRUE(page) << page.status().message();
    std::string all;
    // Byte b sits at index b, which lets a later substr(0xB0) mean "the bytes from 0xB0 up". The
    // string also contains a zero byte, so decode and encode must go by length and not stop there.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string utf8;
    ASSERT_TRUE((*page)->decode(all, utf8));
    auto back = (*page)->encode(utf8);
    ASSERT_TRUE(back) << back.status().message();
    // Getting the same 256 bytes back also proves that no two bytes decode to one character:
    // encode could return just one of the two, and the other position would differ.
    EXPECT_EQ(*back, all);
    // The box drawing and the rest of the upper half are those of 437.
    std::string upper, upper437;
    // Bytes 0xB0 to 0xFF are compared, 80 in number. The national letters in the samples above all
    // lie below 0xB0, where the pages may depart from 437.
    ASSERT_TRUE((*page)->decode(all.substr(0xB0), upper));
    ASSERT_TRUE((*base)->decode(all.substr(0xB0), upper437));
    EXPECT_EQ(upper, upper437) << number;
  }
}

TEST_F(RealFiles, TableWithoutFieldsOpensWithCountNavigationAndDeleteFlags) {
  // A header, its terminator and records of only the deletion flag.
  std::string h(32, '\0');
  h[0] = 0x03;
  h[1] = 124;
  h[2] = 5;
  h[3] = 17;
  // The three sizes must agree with the bytes appended below: 3 records, a header of 32 + 1 = 33
  // bytes, and a record length of 1 for the deletion flag. A mismatch could be reported by
  // damage(), which is expected to be empty.
  putLe32(h.data() + 4, 3);
  putLe16(h.data() + 8, 33);
  putLe16(h.data() + 10, 1);
  // Three blanks are three records that are not deleted, and 0x1A is the end-of-file mark, so the
  // file has 33 + 3 + 1 = 37 bytes.
  std::string bytes = h + "\x0D" + "   " + "\x1A";
  std::string p = path("nofields.dbf");
  writeFile(p, bytes);
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->fieldCount(), 0);
  EXPECT_EQ(t->recordLength(), 1);
  EXPECT_EQ(t->recordCount(), 3u);
  EXPECT_TRUE(t->damage().empty());
  ASSERT_TRUE(t->goTop());
  EXPECT_EQ(t->recno(), 1u);
  ASSERT_TRUE(t->skip(1));
  EXPECT_EQ(t->recno(), 2u);
  ASSERT_TRUE(t->goBottom());
  EXPECT_EQ(t->recno(), 3u);
  ASSERT_TRUE(t->setDeleted(2, true));
  EXPECT_TRUE(*t->isDeleted(2));
  EXPECT_FALSE(*t->isDeleted(3));
  ASSERT_TRUE(t->appendBlank());
  EXPECT_EQ(t->recordCount(), 4u);
  ASSERT_TRUE(t->close());
  // The file is read after close(), so that the flag, the new record and the count are checked as
  // they stand on disk.
  std::string after = readFile(p);
  // The tail is compared to its very end: record 2 carries the asterisk, the appended record is
  // the fourth character, and the end mark has moved from offset 36 to 37 with no second one left
  // behind.
  EXPECT_EQ(after.substr(33), " *  \x1A");
  EXPECT_EQ(getLe32(after.data() + 4), 4u);
}

TEST_F(RealFiles, VariantsThisEngineDoesNotReadSayWhatTheyAre) {
  struct Case {
    char type;
    const char* message;
  };
  const Case cases[] = {
      {'\x02', "The file is an early xBase table without a header terminator (type byte 0x02); "
               "tables of that kind are not supported."},
      {'\x04', "The file is a table of the 7th-generation level with 48-byte field descriptors, "
               "without a memo file (type byte 0x04); tables of that kind are not supported."},
      {'\x8C', "The file is a table of the 7th-generation level with 48-byte field descriptors "
               "and a memo file (type byte 0x8C); tables of that kind are not supported."},
      {'\xE5', "The file is a table with a memo file of the .smt kind (type byte 0xE5); "
               "tables of that kind are not supported."},
      {'\xB3', "The file is a table with variable-length fields in a .dbv file (type byte 0xB3); "
               "tables of that kind are not supported."},
  };
  for (const Case& c : cases) {
    // Byte 0 is the table type. Everything after it is still a table of type 0x03, so the refusal
    // and its text must come from the type byte and not from a failed read of the fields.
    std::string p = patchedFixture("plain/dbase_03.dbf", 0, c.type, "variant.dbf");
    auto t = Table::open(p);
    // The cast prints a number instead of a raw control character. Where char is signed, types
    // from 0x80 up show as negative, 0x8C as -116.
    ASSERT_FALSE(t) << int(c.type);
    EXPECT_EQ(t.status().code(), ErrorCode::Unsupported);
    EXPECT_EQ(t.status().message(), c.message);
  }
}


// --- two fields of one name (plain/dbase_03.dbf has a character and a
// numeric Point_ID)

TEST(UniqueFieldNames, LaterNamesTakeTheLowestFreeNumberAsLongNamesDo) {
  struct Case {
    std::vector<std::string> in, out;
  };
  // Names are compared without regard to case, and a name that another field already bears is not
  // given out. In the second case A1 belongs to the last field, so "a" becomes a2 and the third
  // field A3. Names hold at most 10 characters, so the number replaces the last one when there is
  // no room. In the last case TABLE_QUALIFIER shortens to TABLE_QUAL, which the second field bears
  // in full and keeps, so the first field takes TABLE_QUA1 and the third TABLE_QUA2.
  const Case cases[] = {
      {{"Point_ID", "Type", "Point_ID"}, {"Point_ID", "Type", "Point_ID1"}},
      {{"A", "a", "A", "A1"}, {"A", "a2", "A3", "A1"}},
      {{"ABCDEFGHIJ", "abcdefghij"}, {"ABCDEFGHIJ", "abcdefghi1"}},
      {{"TABLE_QUALIFIER", "TABLE_QUAL", "TABLE_QUAL"}, {"TABLE_QUA1", "TABLE_QUAL", "TABLE_QUA2"}},
  };
  for (const Case& c : cases) {
    FieldList fields;
    for (const auto& n : c.in) fields.push_back(makeField(n, FieldType::Character, 3));
    FieldList out = shortFieldNames(fields);
    std::vector<std::string> names;
    for (const auto& f : out) names.push_back(f.name);
    EXPECT_EQ(names, c.out) << c.in.front();
  }
}

TEST_F(RealFiles, TwoFieldsOfOneNameCopyAndChangeWithTheLaterOneRenamed) {
  std::string p = copyFixture("plain/dbase_03.dbf");
  auto t = mustOpen(p, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  const double easting = number(*t, 1, "Easting");
  // The later Point_ID is read by index because its name is ambiguous until the table is written
  // again. The Numeric check makes sure that index 30 is that field and not the character one.
  auto second = t->value(1, 30);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->type(), ValueType::Numeric);
  ASSERT_TRUE(t->copyTo(path("copy.dbf"), {}, false));
  ASSERT_TRUE(t->copyStructure(path("empty.dbf")));
  // One copy is made with the records and one from the structure; both must number the duplicate
  // alike. The type check below shows that the numeric field got the new name and the character
  // field kept the old one.
  for (const char* name : {"copy.dbf", "empty.dbf"}) {
    auto c = mustOpen(path(name), OpenOptions{.readOnly = true});
    ASSERT_TRUE(c);
    ASSERT_EQ(c->fieldCount(), 31) << name;
    EXPECT_EQ(c->fieldIndex("POINT_ID"), 0) << name;
    EXPECT_EQ(c->fieldIndex("POINT_ID1"), 30) << name;
    EXPECT_EQ(c->fields()[30].type, FieldType::Numeric) << name;
  }
  auto c = mustOpen(path("copy.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->recordCount(), t->recordCount());
  EXPECT_DOUBLE_EQ(number(*c, 1, "POINT_ID1"), second->num());
  EXPECT_EQ(text(*c, 1, "POINT_ID"), text(*t, 1, "POINT_ID"));

  // Structure changes write the table again: the later field is renamed.
  ASSERT_TRUE(t->addField(makeField("EXTRA", FieldType::Character, 5)));
  // The renamed field keeps its place, and the new one follows the 31 existing fields at index 31.
  // The values read before the change are compared afterwards to catch data shifted into a
  // neighbouring field.
  EXPECT_EQ(t->fieldIndex("POINT_ID1"), 30);
  EXPECT_EQ(t->fieldIndex("EXTRA"), 31);
  EXPECT_DOUBLE_EQ(number(*t, 1, "POINT_ID1"), second->num());
  EXPECT_DOUBLE_EQ(number(*t, 1, "Easting"), easting);
  // Numbers are given to duplicates already in the table, not to a name passed by the caller. This
  // one equals POINT_ID1 apart from case, so addField refuses it instead of making it unique.
  auto twice = t->addField(makeField("point_id1", FieldType::Character, 5));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.message(), "Field POINT_ID1 is there twice.");
  ASSERT_TRUE(t->close());

  // The table at `p` has unique names by now, so the repair gets a fresh copy of the fixture with
  // the duplicate still in it. On success the result holds the path of the repaired file.
  auto repaired = Table::repairCopy(copyFixture("plain/dbase_03.dbf"));
  ASSERT_TRUE(repaired) << repaired.status().message();
  auto r = mustOpen(*repaired, OpenOptions{.readOnly = true});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->fieldIndex("POINT_ID1"), 30);
}

TEST_F(RealFiles, EveryStructureChangeOfATableWithTwoFieldsOfOneNameWorks) {
  struct Case {
    const char* what;
    std::function<Status(Table&)> change;
    const char* renamed;  // the later Point_ID afterwards
  };
  // The last case takes the clash away by renaming the first field, yet the later one is still
  // expected as POINT_ID1: duplicates are numbered from the old field list, before the requested
  // change applies.
  const Case cases[] = {
      {"drop", [](Table& t) { return t.dropField("Type"); }, "POINT_ID1"},
      {"rename", [](Table& t) { return t.renameField("Type", "KIND"); }, "POINT_ID1"},
      {"change", [](Table& t) { return t.changeField("Type", FieldChange{"KIND", FieldType::Character, 30}); },
       "POINT_ID1"},
      {"rename the first", [](Table& t) { return t.renameField("Point_ID", "POINT"); }, "POINT_ID1"},
  };
  for (const Case& c : cases) {
    std::string p = copyFixture("plain/dbase_03.dbf");
    auto t = mustOpen(p, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t);
    // Index 30 is valid just before the change. Dropping "Type" moves the later fields down by
    // one, so afterwards the field is looked up by its new name.
    auto before = t->value(3, 30);
    ASSERT_TRUE(before);
    auto s = c.change(*t);
    ASSERT_TRUE(s) << c.what << ": " << s.message();
    FieldIndex i = t->fieldIndex(c.renamed);
    ASSERT_GE(i, 0) << c.what;
    EXPECT_EQ(t->fields()[i].type, FieldType::Numeric) << c.what;
    EXPECT_DOUBLE_EQ(number(*t, 3, c.renamed), before->num()) << c.what;
    ASSERT_TRUE(t->close());
  }
}


// --- blank numbers, dates and logicals (all blanks in the file; a logical
// may hold "?")

// The numeric, date and logical cells of `t` that the file holds blank, as
// "record/FIELD" (field names as a copy writes them).
std::set<std::string> blankCells(Table& t) {
  std::set<std::string> out;
  // Using the names a copy would get lets the sets of a source and its copy be compared directly,
  // even if the source has long or repeated names.
  const FieldList names = shortFieldNames(t.fields());
  for (RecordNumber r = 1; r <= t.recordCount(); ++r) {
    auto rec = t.recordBytes(r);
    EXPECT_TRUE(rec);
    // A failed EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
    // value, so the loop must stop before `rec` is dereferenced.
    if (!rec) break;
    for (int i = 0; i < t.fieldCount(); ++i) {
      const Field& f = t.fields()[i];
      if (f.type != FieldType::Numeric && f.type != FieldType::Float && f.type != FieldType::Date &&
          f.type != FieldType::Logical)
        continue;
      std::string raw = rec->substr(f.offset, f.width);
      // The raw bytes are examined rather than Value::isBlank(), so the check does not depend on
      // the reading code under test. A cell counts when no other character is found: "?" is blank
      // for a logical, while "0.00" in a number is not.
      if (raw.find_first_not_of(f.type == FieldType::Logical ? " ?" : " ") == std::string::npos)
        out.insert(std::to_string(r) + "/" + names[i].name);
    }
  }
  return out;
}

class BlankValues : public RealFiles {
 protected:
  // collection_30 with WEBINCLUDE of record 1 "?" and of record 2 blank.
  std::string collection() {
    std::string p = copyFixture("memo/collection_30.dbf");
    auto t = mustOpen(p, OpenOptions{.readOnly = true});
    // The field is copied, not referenced, because it is used after the table has been closed.
    const Field f = t->fields()[t->fieldIndex("WEBINCLUDE")];
    const std::uint64_t at = t->headerLength();
    const int length = t->recordLength();
    (void)t->close();
    std::string bytes = readFile(p);
    // Record 1 starts right after the header and record 2 one record length later. Field offsets
    // count from the start of the record, so adding them gives the position in the file. The table
    // is closed first, since the file is rewritten underneath it.
    bytes[at + f.offset] = '?';
    bytes[at + length + f.offset] = ' ';
    writeFile(p, bytes);
    return p;
  }
};

TEST_F(BlankValues, ReadAsBlankAndWrittenBackBlank) {
  auto t = mustOpen(collection(), OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  const FieldIndex acq = t->fieldIndex("ACQVALUE"), web = t->fieldIndex("WEBINCLUDE"),
                   date = t->fieldIndex("OUTDATE");
  // Blank and zero are told apart by isBlank() alone: num() gives 0 for a blank too.
  auto blank = t->value(1, acq);
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->isBlank());
  EXPECT_EQ(blank->num(), 0);
  auto zero = t->value(2, acq);  // "0.00" in the file
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->isBlank());
  EXPECT_TRUE(t->value(1, web)->isBlank());
  EXPECT_TRUE(t->value(2, web)->isBlank());
  EXPECT_FALSE(t->value(3, web)->isBlank());
  EXPECT_FALSE(t->value(3, web)->boolean());
  EXPECT_TRUE(t->value(1, date)->isBlank());
  // A blank value written over a value gives the blanks back.
  ASSERT_TRUE(t->replaceFields(2, {{acq, *blank}, {web, *t->value(1, web)}}));
  auto rec = t->recordBytes(2);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->substr(t->fields()[acq].offset, 12), std::string(12, ' '));
  EXPECT_EQ((*rec)[t->fields()[web].offset], ' ');
}

TEST_F(BlankValues, EmptyAndIsblankSeeThem) {
  WorkAreaSet areas;
  ASSERT_TRUE(areas.use(collection(), "C", OpenOptions{.readOnly = true}));
  Table& t = *areas.table();
  // One context serves every case. Expressions are compiled before goTo() moves the table, so
  // field values have to be fetched at evaluation and not at compilation.
  auto ctx = areas.context();
  struct Case {
    RecordNumber rec;
    const char* expression;
    bool value;
  };
  // Record 2 holds 0.00, which is empty but not blank, and so separates the two functions.
  // Arithmetic gives an ordinary number: a blank counts as 0, so acqvalue + 1 is 1, and neither
  // -acqvalue nor acqvalue + 0 is blank any more.
  const Case cases[] = {
      {1, "ISBLANK(acqvalue)", true},    {1, "EMPTY(acqvalue)", true},
      {2, "ISBLANK(acqvalue)", false},   {2, "EMPTY(acqvalue)", true},
      {3, "ISBLANK(acqvalue)", false},   {1, "ISBLANK(webinclude)", true},
      {2, "ISBLANK(webinclude)", true},  {3, "ISBLANK(webinclude)", false},
      {1, "EMPTY(webinclude)", true},    {1, "ISBLANK(outdate)", true},
      {1, "ISBLANK(-acqvalue)", false},  {1, "acqvalue + 1 = 1", true},
      {1, "ISBLANK(acqvalue + 0)", false},
  };
  for (const Case& c : cases) {
    auto e = expr::compileExpression(c.expression, ctx);
    ASSERT_TRUE(e) << c.expression << ": " << e.status().message();
    ASSERT_TRUE(t.goTo(c.rec));
    auto v = e->evaluate(ctx);
    ASSERT_TRUE(v) << c.expression << ": " << v.status().message();
    EXPECT_EQ(v->boolean(), c.value) << c.expression << " at record " << c.rec;
  }
}

TEST_F(BlankValues, StayBlankThroughCopiesAndStructureChanges) {
  auto t = mustOpen(collection(), OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  const std::set<std::string> blanks = blankCells(*t);
  // Without these checks the later comparisons could pass on two empty sets.
  ASSERT_TRUE(blanks.count("1/ACQVALUE"));
  ASSERT_TRUE(blanks.count("1/WEBINCLUDE"));
  ASSERT_TRUE(blanks.count("2/WEBINCLUDE"));
  ASSERT_TRUE(t->copyTo(path("copy.dbf"), {}, false));
  {
    auto c = mustOpen(path("copy.dbf"), OpenOptions{.readOnly = true});
    ASSERT_TRUE(c);
    EXPECT_EQ(blankCells(*c), blanks);
  }
  ASSERT_TRUE(t->addField(makeField("EXTRA", FieldType::Numeric, 5)));
  // A field added to existing records starts out blank, so each record gains exactly one entry and
  // the earlier ones must remain.
  std::set<std::string> withExtra = blanks;
  for (RecordNumber r = 1; r <= t->recordCount(); ++r) withExtra.insert(std::to_string(r) + "/EXTRA");
  EXPECT_EQ(blankCells(*t), withExtra);
  // An empty name in FieldChange keeps the field's name, as the later lookups of ACQVALUE rely on.
  // The number grows wider while the logical and the date are rewritten as the same kinds, and
  // blanks must survive either way.
  ASSERT_TRUE(t->changeField("ACQVALUE", FieldChange{"", FieldType::Numeric, 14, 2}));
  ASSERT_TRUE(t->changeField("WEBINCLUDE", FieldChange{"", FieldType::Logical, 1}));
  ASSERT_TRUE(t->changeField("OUTDATE", FieldChange{"", FieldType::Date, 8}));
  EXPECT_EQ(blankCells(*t), withExtra);
  // Into text a blank is an empty text, not "0.00" or "F".
  ASSERT_TRUE(t->changeField("ACQVALUE", FieldChange{"", FieldType::Character, 14}));
  ASSERT_TRUE(t->changeField("WEBINCLUDE", FieldChange{"", FieldType::Character, 3}));
  // Texts come back padded to the field width. The number of record 2 is stored from the left, so
  // "0.00" is followed by 10 blanks to make 14.
  EXPECT_EQ(text(*t, 1, "ACQVALUE"), std::string(14, ' '));
  EXPECT_EQ(text(*t, 2, "ACQVALUE"), "0.00" + std::string(10, ' '));
  EXPECT_EQ(text(*t, 1, "WEBINCLUDE"), "   ");
  EXPECT_EQ(text(*t, 3, "WEBINCLUDE"), "F  ");
  // And back: an empty text is a blank number and a blank logical again.
  ASSERT_TRUE(t->changeField("ACQVALUE", FieldChange{"", FieldType::Numeric, 12, 2}));
  ASSERT_TRUE(t->changeField("WEBINCLUDE", FieldChange{"", FieldType::Logical, 1}));
  // Equality works in both directions: blanks must return as blanks, and the texts "0.00" and "F"
  // must not turn into blanks on the way back.
  EXPECT_EQ(blankCells(*t), withExtra);
}

TEST_F(BlankValues, AnOldTableKeepsItsBlankNumbersInACopy) {
  auto t = mustOpen(copyFixture("memo/memo_f5.dbf"), OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  const std::set<std::string> blanks = blankCells(*t);
  // This confirms that the fixture has a blank number in its first record, so that the comparison
  // with the copy has something to show.
  ASSERT_TRUE(blanks.count("1/NFC2"));
  ASSERT_TRUE(t->copyTo(path("copy.dbf"), CreateOptions{.codePage = 1252}, false));
  auto c = mustOpen(path("copy.dbf"), OpenOptions{.readOnly = true});
  ASSERT_TRUE(c);
  EXPECT_EQ(blankCells(*c), blanks);
}

}  // namespace
}  // namespace tabula::table
