// Bad input meets a clear message naming the file and line and appends
// nothing; a write that fails leaves the target as it was.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct BadInput {
  const char* name;
  FileType type;
  std::string content;
  std::string message;  // after "File <path>"; a prefix when it ends in "*"
};

class MalformedInput : public ScratchDir, public ::testing::WithParamInterface<BadInput> {};

TEST_P(MalformedInput, IsReportedWithItsLineAndAppendsNothing) {
  const BadInput& c = GetParam();
  // The widths also fix the columns of the Txt cases: 5, 8 and 8 characters. In "a
  // x1.0020240101" the number is therefore "   x1.00", blanks included, as the message quotes it.
  std::vector<FieldSpec> fields{{"NAME", 'C', 5, 0, false},
                                {"AMT", 'N', 8, 2, false},
                                {"D", 'D', 8, 0, false}};
  MemoryRows sink(fields);
  // A row that is there beforehand shows that a failed append neither adds rows nor disturbs those
  // already held.
  sink.add({Value::character("kept"), Value::number(1), Value::date(Date{})});
  std::string file = path("bad.in");
  spit(file, c.content);
  auto r = appendFrom(sink, file, c.type);
  ASSERT_FALSE(r);
  // The message follows the path directly, so each case brings its own comma or blank. A trailing
  // "*" is taken off and only the part before it compared, which leaves the rest of the wording
  // open.
  std::string want = "File " + file + c.message;
  if (!want.empty() && want.back() == '*') {
    want.pop_back();
    EXPECT_EQ(r.status().message().substr(0, want.size()), want);
  } else {
    EXPECT_EQ(r.status().message(), want);
  }
  ASSERT_EQ(sink.rows().size(), 1u);
  EXPECT_EQ(sink.rows()[0][0].text(), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedInput,
    ::testing::Values(
        BadInput{"CsvUnclosedQuote", FileType::Csv, "NAME,AMT,D\r\nok,1,\r\n\"open,2,\r\nmore\r\n",
                 ", line 3: a quoted field is not closed."},
        BadInput{"CsvTextAfterQuote", FileType::Csv, "NAME\r\n\"ab\"c,1\r\n",
                 ", line 2: text after the closing quote of field 1."},
        BadInput{"CsvNotANumber", FileType::Csv, "NAME,AMT\r\na,1\r\nb,12x\r\n",
                 ", line 3: field AMT: \"12x\" is not a number."},
        BadInput{"CsvNumberTooWide", FileType::Csv, "NAME,AMT\r\na,123456789\r\n",
                 ", line 2: field AMT: \"123456789\" does not fit N(8,2)."},
        BadInput{"CsvLineCountsQuotedLineBreaks", FileType::Csv,
                 "NAME,AMT,D\r\n\"a\r\nb\",1,2024-01-01\r\nc,2,2024-02-30\r\n",
                 ", line 4: field D: \"2024-02-30\" is not a date (yyyy-mm-dd)."},
        BadInput{"CsvNotUtf8", FileType::Csv, "NAME,AMT\r\na,1\r\nB\xF8rge,2\r\n",
                 ", line 3: field NAME: the text is not valid UTF-8."},
        BadInput{"CsvCutUtf8Sequence", FileType::Csv, "NAME\r\n\xC3\xA6\xE2\x82\r\n",
                 ", line 2: field NAME: the text is not valid UTF-8."},
        // A text longer than its field used to be cut to the width without a word.
        BadInput{"CsvTextLongerThanTheField", FileType::Csv, "NAME,AMT\r\nabcde,1\r\nabcdef,2\r\n",
                 ", line 3: field NAME: the text is longer than the field (5 characters)."},
        BadInput{"CsvWidthCountsCharacters", FileType::Csv,
                 "NAME\r\n\xC3\xA6\xC3\xA6\xC3\xA6\xC3\xA6\xC3\xA6\r\n"
                 "\xC3\xA6\xC3\xA6\xC3\xA6\xC3\xA6\xC3\xA6\xC3\xA6\r\n",
                 ", line 3: field NAME: the text is longer than the field (5 characters)."},
        BadInput{"CsvBlankInsideTheExcess", FileType::Csv, "NAME\r\n\"abcde  x  \"\r\n",
                 ", line 2: field NAME: the text is longer than the field (5 characters)."},
        BadInput{"XmlTextLongerThanTheField", FileType::Xml,
                 "<rows>\n<row><name>abc</name></row>\n<row>\n<name>abcdefgh</name></row></rows>\n",
                 ", line 4: field NAME: the text is longer than the field (5 characters)."},
        BadInput{"TxtBadDate", FileType::Txt, "a        1.0020240101\r\nb        2.0020241301\r\n",
                 ", line 2: field D: \"20241301\" is not a date (yyyy-mm-dd)."},
        BadInput{"TxtBadNumber", FileType::Txt, "a       x1.0020240101\r\n",
                 ", line 1: field AMT: \"   x1.00\" is not a number."},
        BadInput{"XmlNotWellFormed", FileType::Xml, "<rows>\n<row><name>a</name>\n</rows>\n",
                 ", line 3: *"},
        BadInput{"XmlBadValue", FileType::Xml,
                 "<rows>\n<row><amt>1</amt></row>\n<row>\n<amt>one</amt></row></rows>\n",
                 ", line 4: field AMT: \"one\" is not a number."},
        BadInput{"XlsNotAWorkbook", FileType::Xls, "NAME,AMT\r\n",
                 " is not a readable spreadsheet workbook: it is not a workbook file (error -10)."}),
    [](const auto& info) { return std::string(info.param.name); });

// Blanks beyond the width carry nothing: they go without an error.
TEST_F(ScratchDir, TrailingBlanksBeyondTheWidthAreDropped) {
  // Only blanks may be lost: the nine characters of the first value shrink to its five letters,
  // whereas an "x" among the excess is an error in the cases above. The second value is cut to the
  // width of 4 and no further, so it keeps two of its blanks.
  MemoryRows sink({{"NAME", 'C', 5, 0, false}, {"NOTE", 'V', 4, 0, false}});
  spit(path("in.csv"), "NAME,NOTE\r\n\"abcde    \",\"ab     \"\r\n");
  ASSERT_TRUE(appendFrom(sink, path("in.csv"), FileType::Csv));
  ASSERT_EQ(sink.rows().size(), 1u);
  EXPECT_EQ(sink.rows()[0][0].text(), "abcde");
  EXPECT_EQ(sink.rows()[0][1].text(), "ab  ");
}

// A workbook cell longer than its field names the sheet and row; nothing is
// appended.
TEST_F(ScratchDir, XlsTextLongerThanTheFieldIsReportedWithItsSheetAndRow) {
  // Both texts fit the source's ten places, but only "short" fits the sink's five. The headings
  // take row 1 of the sheet, which puts the second record in row 3. The good record before it must
  // not be appended either.
  MemoryRows source({{"NAME", 'C', 10, 0, false}});
  source.add({Value::character("short")});
  source.add({Value::character("longer one")});
  const std::string file = path("wide.xls");
  ASSERT_TRUE(copyTo(source, file, FileType::Xls));
  MemoryRows sink({{"NAME", 'C', 5, 0, false}});
  auto r = appendFrom(sink, file, FileType::Xls);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.status().message(), "File " + file +
                                      ", sheet 1, row 3: field NAME: the text is longer than the "
                                      "field (5 characters).");
  EXPECT_TRUE(sink.rows().empty());
}

TEST(MissingInput, NamesTheFileAndTheReason) {
  MemoryRows sink({{"A", 'C', 1, 0, false}});
  // All four readers must give the same words, with the system's own reason at the end.
  for (FileType t : {FileType::Csv, FileType::Txt, FileType::Xml, FileType::Xls}) {
    auto r = appendFrom(sink, "/nonexistent/in.file", t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.status().message(),
              "File /nonexistent/in.file could not be read: No such file or directory.");
  }
}

// ---- writing ---------------------------------------------------------------

class FailedWrite : public ScratchDir, public ::testing::WithParamInterface<FileType> {};

// The operating system refuses to let the file grow past a limit, as a disk
// that fills up would: the old target must survive and no temporary remain.
TEST_P(FailedWrite, KeepsTheOldTargetWhenTheDiskFillsUp) {
  // Each row has 29 characters of text, so 40000 rows hold over a million, against a limit of
  // 65536 bytes.
  MemoryRows source({{"TEXT", 'C', 40, 0, false}, {"N", 'N', 10, 0, false}});
  for (int i = 0; i < 40000; ++i)
    source.add({Value::character("some text that fills the disk"), Value::number(i)});
  std::string target = path("target.out");
  // Written before the limit is set, so that the old target is there in full when the copy starts.
  spit(target, "the previous file");

  // Left at its default, the signal would end the whole test program; ignored, the write fails
  // with "File too large", the reason the message must carry.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit oldLimit{};
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  // Only the soft limit is lowered. The hard one stays as it was, so this same process may raise
  // the limit again afterwards and needs no child process.
  rlimit limit = oldLimit;
  limit.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto r = copyTo(source, target, GetParam());
  // Limit and handler are put back before the checks, because a failed ASSERT leaves the function
  // at once and would pass the limit on to later tests.
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(r);
  EXPECT_EQ(r.status().message(), "File " + target + " could not be written: File too large.");
  EXPECT_EQ(slurp(target), "the previous file");
  // The list must match exactly, so a temporary file left beside the target fails the test as
  // surely as a missing target.
  EXPECT_EQ(files(), std::vector<std::string>{"target.out"});
}

INSTANTIATE_TEST_SUITE_P(Formats, FailedWrite,
                         ::testing::Values(FileType::Csv, FileType::Txt, FileType::Xml,
                                           FileType::XmlXsd, FileType::Xls));

TEST(UncreatableTarget, IsReportedAsNotCreated) {
  MemoryRows source({{"A", 'C', 1, 0, false}});
  auto r = copyTo(source, "/nonexistent/dir/out.csv", FileType::Csv);
  ASSERT_FALSE(r);
  // "Created" here, against "written" in the test above: the message tells a target that could not
  // be opened from one that failed while being filled.
  EXPECT_EQ(r.status().message(),
            "File /nonexistent/dir/out.csv could not be created: No such file or directory.");
}

// A workbook cut short (a copy that did not finish, a download broken off)
// says so, and appends nothing.
class DamagedWorkbook : public ScratchDir {};

TEST_F(DamagedWorkbook, ACutWorkbookSaysItIsCutShort) {
  std::vector<FieldSpec> fields{{"NAME", 'C', 20, 0, false}};
  MemoryRows source(fields);
  for (int i = 0; i < 20000; ++i) source.add({Value::character("row " + std::to_string(i))});
  ASSERT_TRUE(copyTo(source, path("whole.xls"), FileType::Xls));
  std::string bytes = slurp(path("whole.xls"));
  // The first half keeps the start of the file, so it still passes for a workbook and must get
  // error -8, not the -10 that plain text gets in XlsNotAWorkbook.
  spit(path("cut.xls"), bytes.substr(0, bytes.size() / 2));
  MemoryRows sink(fields);
  auto r = appendFrom(sink, path("cut.xls"), FileType::Xls);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.status().message(), "File " + path("cut.xls") +
                                      " is not a readable spreadsheet workbook: it is cut "
                                      "short (error -8).");
  EXPECT_TRUE(sink.rows().empty());
}

// A source that fails halfway (a damaged table) leaves no file behind.
class FailingSource : public RowSource {
 public:
  const std::vector<FieldSpec>& fields() const override { return m_fields; }
  // Starting the count again makes every pass over the source give the same three rows and then
  // the error.
  Status rewind() override {
    m_n = 0;
    return Status::ok();
  }
  Result<bool> next(Row& row) override {
    // The count goes up before the test, so calls 1 to 3 give a row and call 4 fails, as does each
    // later one until a rewind. The source never reports a normal end, so a copy cannot finish by
    // missing the error.
    if (++m_n > 3) return Status::error(ErrorCode::Corrupt, "Table damaged at record 4.");
    row = {Value::character("x")};
    return true;
  }

 private:
  std::vector<FieldSpec> m_fields{{"A", 'C', 1, 0, false}};
  int m_n = 0;
};

class FailingSourceTest : public ScratchDir, public ::testing::WithParamInterface<FileType> {};

TEST_P(FailingSourceTest, LeavesNoFileBehind) {
  FailingSource source;
  auto r = copyTo(source, path("out.file"), GetParam());
  ASSERT_FALSE(r);
  // The source's own message comes through unchanged, without the "File ..." opening that errors
  // of the target have.
  EXPECT_EQ(r.status().message(), "Table damaged at record 4.");
  // By the time of the error three rows have been handed over, so whatever was begun for them has
  // to be gone, under the target's name or any other.
  EXPECT_TRUE(files().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, FailingSourceTest,
                         ::testing::Values(FileType::Csv, FileType::Txt, FileType::Xml,
                                           FileType::XmlXsd, FileType::Xls));

}  // namespace
}  // namespace tabula::transfer::testing
