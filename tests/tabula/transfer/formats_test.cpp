// The exact layout of each written format, and readers' handling of files
// written by other tools.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

using ::testing::ElementsAre;

// Writes small in-memory tables as CSV, fixed-width text, XML and spreadsheets, and compares the
// resulting bytes, document tree or report with literal expectations. The shared fixture holds two
// rows: one whose texts need quoting, and one with a trailing blank, an empty date, a null and an
// empty text, so the expected outputs show which of these a format tells apart. Other tests read
// files back through appendFrom into a second MemoryRows, whose field list settles the types the
// values take. The parameterized spreadsheet suite pairs row counts and texts with the format and
// number of sheets they should lead to.
class Formats : public ScratchDir {
 protected:
  std::vector<FieldSpec> fields{{"NAME", 'C', 10, 0, false},
                                {"AMT", 'N', 8, 2, false},
                                {"D", 'D', 8, 0, false},
                                {"L", 'L', 1, 0, true},
                                {"NOTE", 'M', 4, 0, false}};
  MemoryRows rows{fields};
  void SetUp() override {
    ScratchDir::SetUp();
    rows.add({Value::character("a,b"), Value::number(1.5), Value::date(Date{jdn(2024, 1, 2)}),
              Value::logical(true), Value::character("two\r\nlines")});
    rows.add({Value::character("say \"hi\" "), Value::number(-2), Value::date(Date{}),
              Value::null(), Value::character("")});
  }
};

TEST_F(Formats, CsvQuotesWhatNeedsItAndStartsWithAByteOrderMark) {
  auto r = writeCsv(rows, path("t.csv"));
  ASSERT_TRUE(r) << r.status().message();
  // A null is written as nothing between the separators, while the empty date and the empty text
  // become a pair of quotes, so a reader can tell them apart. The trailing blank of the second
  // NAME is dropped, and AMT takes its two decimals from the field: 1.5 becomes 1.50.
  EXPECT_EQ(slurp(path("t.csv")),
            "\xEF\xBB\xBFNAME,AMT,D,L,NOTE\r\n"
            "\"a,b\",1.50,2024-01-02,T,\"two\r\nlines\"\r\n"
            "\"say \"\"hi\"\"\",-2.00,\"\",,\"\"\r\n");
}

TEST_F(Formats, CsvReaderTakesFilesOfOtherTools) {
  // No byte-order mark, LF line ends, a quoted field over two lines, a blank
  // line, a short row and a row with an extra field.
  spit(path("in.csv"),
       "name,amt,d,l,note\n\"x\ny\",3,20240102,y,memo\n\nshort\nz,1,2024-01-03,n,m,extra\n");
  MemoryRows sink(fields);
  auto r = appendFrom(sink, path("in.csv"), FileType::Csv);
  ASSERT_TRUE(r) << r.status().message();
  // The blank line is passed over and the quoted line break does not end a row, which leaves three
  // rows.
  ASSERT_EQ(r->rows, 3);
  const auto& got = sink.rows();
  EXPECT_EQ(got[0][0].text(), "x\ny");
  EXPECT_EQ(got[0][2].dateValue().jdn, jdn(2024, 1, 2));
  EXPECT_TRUE(got[0][3].boolean());
  EXPECT_EQ(got[1][0].text(), "short");
  // Fields the short row lacks get their own blank: null for L, which may be null, and 0 for AMT,
  // which may not.
  EXPECT_TRUE(got[1][3].isNull());
  EXPECT_EQ(got[1][1].num(), 0);
  // The sixth value has no column to go to; it is dropped and the fifth still lands in NOTE.
  EXPECT_EQ(got[2][4].text(), "m");
}

TEST_F(Formats, TxtWritesEveryFieldAtItsWidthAndNamesTheMemosLeftOut) {
  auto r = writeSdf(rows, path("t.txt"));
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_THAT(r->skippedFields, ElementsAre("NOTE"));
  // NAME is padded on the right to 10 and AMT on the left to 8, so 7 + 4 = 11 blanks stand between
  // a,b and 1.50. The second line ends in 9 blanks, 8 for the empty date and 1 for the null
  // logical: here a null and an empty value look the same.
  EXPECT_EQ(slurp(path("t.txt")),
            "a,b           1.5020240102T\r\n"
            "say \"hi\"     -2.00         \r\n");
}

TEST_F(Formats, TxtCountsWidthsInCharacters) {
  MemoryRows one({{"NAME", 'C', 4, 0, false}, {"N", 'N', 3, 0, false}});
  one.add({Value::character("\xC3\xA9t\xC3\xA9"), Value::number(7)});
  ASSERT_TRUE(writeSdf(one, path("u.txt")));
  // The text has three characters in five bytes. Counted in characters it gets one blank to reach
  // width 4, and the 7 gets two to reach width 3; counted in bytes it would already be too wide
  // and the number would start in the wrong column.
  EXPECT_EQ(slurp(path("u.txt")), "\xC3\xA9t\xC3\xA9   7\r\n");
  MemoryRows back(one.fields());
  ASSERT_TRUE(appendFrom(back, path("u.txt"), FileType::Txt));
  EXPECT_EQ(back.rows()[0][0].text(), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(back.rows()[0][1].num(), 7);
}

TEST_F(Formats, XmlMarksNullsAndInlinesTheSchema) {
  ASSERT_TRUE(writeXml(rows, path("t.xml"), true));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(path("t.xml").c_str()));
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "rows");
  // The schema has to be the first child, ahead of the rows. Element names are the field names in
  // lower case, which the lookups below depend on.
  pugi::xml_node schema = root.first_child();
  EXPECT_STREQ(schema.name(), "xsd:schema");
  auto amt = schema.select_node("//xsd:element[@name='amt']//xsd:restriction");
  ASSERT_TRUE(amt);
  EXPECT_STREQ(amt.node().attribute("base").value(), "xsd:decimal");
  auto l = schema.select_node("//xsd:element[@name='l']");
  EXPECT_STREQ(l.node().attribute("nillable").value(), "true");
  auto rowsFound = root.select_nodes("row");
  ASSERT_EQ(rowsFound.size(), 2u);
  pugi::xml_node second = rowsFound[1].node();
  EXPECT_STREQ(second.child("l").attribute("xsi:nil").value(), "true");
  EXPECT_STREQ(second.child("name").text().get(), "say \"hi\"");
  // pugixml turns a literal CR LF into a single LF while parsing, so the CR survives only if it
  // was written as a character reference.
  EXPECT_STREQ(rowsFound[0].node().child("note").text().get(), "two\r\nlines");

  ASSERT_TRUE(writeXml(rows, path("plain.xml"), false));
  pugi::xml_document plain;
  ASSERT_TRUE(plain.load_file(path("plain.xml").c_str()));
  EXPECT_STREQ(plain.document_element().first_child().name(), "row");
}

// ---- spreadsheet: which format, how many sheets ---------------------------

struct XlsCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Data rows only; the header takes one more row of the sheet.
  std::size_t rows;
  std::string text;  // the text of every row
  int biff;
  int sheets;
};

class XlsLimits : public ScratchDir, public ::testing::WithParamInterface<XlsCase> {};

TEST_P(XlsLimits, ChoosesTheFormatThatHoldsEveryRowAndCharacter) {
  const XlsCase& c = GetParam();
  // TEXT is a memo so that no field width limits the length of the text. N holds the row's index,
  // which shows up rows lost or out of order.
  MemoryRows source({{"TEXT", 'M', 4, 0, false}, {"N", 'I', 4, 0, false}});
  for (std::size_t i = 0; i < c.rows; ++i)
    source.add({Value::character(c.text), Value::number(static_cast<double>(i))});
  auto r = writeXls(source, path("w.xls"));
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_EQ(r->biffVersion, c.biff);
  EXPECT_EQ(r->sheets, c.sheets);
  EXPECT_EQ(r->rows, static_cast<std::int64_t>(c.rows));

  MemoryRows back(source.fields());
  auto a = appendFrom(back, path("w.xls"), FileType::Xls);
  ASSERT_TRUE(a) << a.status().message();
  // With two sheets this also proves that the header repeated on the second is not read as data.
  ASSERT_EQ(back.rows().size(), c.rows);
  // Compares at most eight rows, evenly spread, to keep the big cases quick: 65536 / 7 gives a
  // step of 9362, so rows 0, 9362 and on to 65534. With fewer than seven rows the quotient is 0
  // and the step becomes 1.
  for (std::size_t i = 0; i < c.rows; i += std::max<std::size_t>(1, c.rows / 7)) {
    EXPECT_EQ(back.rows()[i][0].text(), c.text) << "row " << i;
    EXPECT_EQ(back.rows()[i][1].num(), static_cast<double>(i)) << "row " << i;
  }
}

// The row counts sit on either side of a limit once the header is added: 16383 + 1 fills an Excel
// 5 sheet of 16384 rows, and 65535 + 1 an Excel 97 sheet of 65536. The euro sign and é exist in
// the Western 8-bit code page, the Greek omega does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, XlsLimits,
    ::testing::Values(XlsCase{"AsciiFitsExcel5", 3, "plain", 5, 1},
                      XlsCase{"LastRowOfExcel5", 16383, "x", 5, 1},
                      XlsCase{"OneRowTooManyForExcel5", 16384, "x", 8, 1},
                      XlsCase{"Western8BitFitsExcel5", 2, "\xE2\x82\xAC \xC3\xA9", 5, 1},
                      XlsCase{"GreekNeedsExcel97", 2, "\xCE\xA9", 8, 1},
                      XlsCase{"TextOver255NeedsExcel97", 2, std::string(256, 'a'), 8, 1},
                      // Texts that run over into a continuation record. (FreeXL
                      // misreads a text spread over more than two records, so
                      // the reader is only tested up to that.)
                      XlsCase{"LongTextSpansAContinuation", 3, std::string(12000, 'b'), 8, 1},
                      XlsCase{"LongUtf16TextSpansAContinuation", 3,
                              std::string(5000, 'b') + "\xCE\xA9", 8, 1},
                      XlsCase{"LastRowOfASheet", 65535, "y", 8, 1},
                      XlsCase{"NextSheetWithItsHeader", 65536, "y", 8, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Formats, XlsRefusesACellOverItsCharacterLimitRatherThanCutIt) {
  MemoryRows source({{"TEXT", 'M', 4, 0, false}});
  source.add({Value::character(std::string(32768, 'z'))});
  auto r = writeXls(source, path("big.xls"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.status().message(),
            "File " + path("big.xls") +
                " could not be written: field TEXT of row 1 holds 32768 characters; a "
                "spreadsheet cell holds at most 32,767.");
  // A refused write leaves neither the target nor a temporary file behind.
  EXPECT_TRUE(files().empty());
}

TEST_F(Formats, XlsLargeWorkbookNeedsExtraAllocationSectors) {
  // About 9 MB of cells: more allocation-table sectors than the header lists.
  MemoryRows source({{"A", 'B', 8, 0, false}, {"B", 'B', 8, 0, false}});
  // At most 65535 data rows go on a sheet, so 260000 rows fill three and put the remaining 63395
  // on a fourth. In sectors of 512 bytes, 9 MB needs over 17,000 entries at 128 to an allocation
  // sector, which is more than the 109 such sectors a header can list.
  const std::size_t n = 260000;
  for (std::size_t i = 0; i < n; ++i)
    source.add({Value::number(i + 0.25), Value::number(-static_cast<double>(i))});
  auto r = writeXls(source, path("large.xls"));
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_EQ(r->sheets, 4);
  MemoryRows back(source.fields());
  ASSERT_TRUE(appendFrom(back, path("large.xls"), FileType::Xls));
  ASSERT_EQ(back.rows().size(), n);
  EXPECT_EQ(back.rows()[n - 1][0].num(), n - 1 + 0.25);
  EXPECT_EQ(back.rows()[n - 1][1].num(), -static_cast<double>(n - 1));
}

TEST_F(Formats, XlsReaderTakesAFirstRowOfOtherTextsAsData) {
  MemoryRows source({{"A", 'C', 10, 0, false}});
  source.add({Value::character("first")});
  ASSERT_TRUE(writeXls(source, path("h.xls")));
  // Read into a table whose field has another name: the header is data.
  MemoryRows back({{"OTHER", 'C', 10, 0, false}});
  ASSERT_TRUE(appendFrom(back, path("h.xls"), FileType::Xls));
  ASSERT_EQ(back.rows().size(), 2u);
  EXPECT_EQ(back.rows()[0][0].text(), "A");
}

TEST_F(Formats, XlsDateCellsReadIntoDateFieldsAndNumbersAsSerials) {
  MemoryRows source({{"D", 'D', 8, 0, false}, {"S", 'N', 10, 0, false}});
  source.add({Value::date(Date{jdn(2001, 9, 9)}), Value::number(45000)});
  ASSERT_TRUE(writeXls(source, path("d.xls")));
  // S was written as a plain number but is read into a date field, so the reader has to take 45000
  // as a count of days.
  MemoryRows back({{"D", 'D', 8, 0, false}, {"S", 'D', 8, 0, false}});
  ASSERT_TRUE(appendFrom(back, path("d.xls"), FileType::Xls));
  EXPECT_EQ(back.rows()[0][0].dateValue().jdn, jdn(2001, 9, 9));
  EXPECT_EQ(back.rows()[0][1].dateValue().jdn, jdn(2023, 3, 15));  // serial 45000
}

}  // namespace
}  // namespace tabula::transfer::testing
