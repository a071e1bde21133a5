// Appends that stream: files read in pieces (records across the pieces'
// ends), rows written past the table's end in blocks and counted only at the
// end, so that a malformed row late in a large file, or a process killed
// part way, leaves the table and its index as they were.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <pugixml.hpp>

#include "tabula/cdx/compound_index.h"
#include "tabula/table/table.h"
#include "tabula/transfer/table_transfer.h"
#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

using table::FieldType;
using table::makeField;

class StreamingAppend : public ScratchDir {
 protected:
  static void SetUpTestSuite() { cdx::registerCompoundIndex(); }

  // ID N(7), NAME C(30), AMOUNT N(10, 2), BORN D, tagged on NAME; `rows` rows.
  std::string makeTable(int rows) {
    const std::string p = path("t.dbf");
    auto t = table::Table::create(p, {makeField("ID", FieldType::Numeric, 7), makeField("NAME", FieldType::Character, 30),
                                      makeField("AMOUNT", FieldType::Numeric, 10, 2),
                                      makeField("BORN", FieldType::Date, 8)},
                                  table::CreateOptions{.replace = true});
    EXPECT_TRUE(t) << t.status().message();
    for (int i = 1; i <= rows; ++i)
      EXPECT_TRUE((*t)->appendRow({Value::number(i), Value::character("old " + std::to_string(i)),
                                   Value::number(i / 4.0), Value::date(Date{jdn(2000, 1, 1) + i})}));
    cdx::IndexOnOptions o;
    o.tag = "NAME";
    o.key = "NAME";
    EXPECT_TRUE(cdx::indexOn(**t, o));
    EXPECT_TRUE((*t)->close());
    return p;
  }

  // A CSV of `rows` rows after a header; row `bad` (1-based, 0 for none)
  // holds a date that is none. Every 1000th name is quoted and spans lines.
  std::string makeCsv(int rows, int bad) {
    const std::string p = path("in.csv");
    std::ofstream out(p, std::ios::binary);
    out << "ID,NAME,AMOUNT,BORN\r\n";
    for (int i = 1; i <= rows; ++i) {
      out << 100000 + i << ',';
      if (i % 1000 == 0)
        out << "\"new, \"\"" << i << "\"\"\r\nline\"";
      else
        out << "new " << i;
      out << ',' << i << ".5," << (i == bad ? "2001-02-30" : "1999-12-31") << "\r\n";
    }
    return p;
  }

  // `rows` rows of makeCsv() (plus the table's 3) written as `type` to in.<ext>.
  std::string makeFile(int rows, FileType type) {
    const std::string p = makeTable(3);
    auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
    EXPECT_TRUE(t);
    EXPECT_TRUE(appendToTable(**t, makeCsv(rows, 0), FileType::Csv));
    const std::string out = path("in." + extensionOf(type));
    auto copied = copyTable(**t, out, type);
    EXPECT_TRUE(copied) << copied.status().message();
    EXPECT_TRUE((*t)->close());
    return out;
  }

  // The table as the next user opens it: whole, its tag agreeing with its rows.
  void expectSound(const std::string& p, std::uint32_t rows, const std::string& what) {
    auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
    ASSERT_TRUE(t) << what << ": " << t.status().message();
    EXPECT_TRUE((*t)->damage().empty()) << what << ": " << (*t)->damage().front();
    EXPECT_EQ((*t)->indexProblem(), "") << what;
    EXPECT_EQ((*t)->recordCount(), rows) << what;
    auto* ci = dynamic_cast<cdx::CompoundIndex*>((*t)->structuralIndex());
    ASSERT_NE(ci, nullptr) << what;
    EXPECT_TRUE(ci->check().sound()) << what;
    auto damage = ci->verifyEntries();
    EXPECT_TRUE(damage.empty()) << what << ": " << damage.front();
    EXPECT_FALSE(std::filesystem::exists(table::Table::stagedAppendMarker(p))) << what;
  }
};

TEST_F(StreamingAppend, RecordsAcrossTheReadersPiecesArriveWhole) {
  // 60,000 rows: several pieces of the file, many blocks of rows.
  const std::string p = makeTable(3);
  const std::string csv = makeCsv(60000, 0);
  ASSERT_GT(std::filesystem::file_size(csv), 2u << 20);
  auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  auto r = appendToTable(**t, csv, FileType::Csv);
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_EQ(r->rows, 60000);
  ASSERT_EQ((*t)->recordCount(), 60003u);
  for (int i : {1, 999, 1000, 1001, 30000, 59999, 60000}) {
    const table::RecordNumber rec = static_cast<table::RecordNumber>(3 + i);
    EXPECT_EQ((*t)->value(rec, 0)->num(), 100000 + i);
    const std::string name = (*t)->value(rec, 1)->text();
    if (i % 1000 == 0)
      EXPECT_EQ(name.substr(0, name.find_last_not_of(' ') + 1), "new, \"" + std::to_string(i) + "\"\r\nline");
    else
      EXPECT_EQ(name.substr(0, name.find_last_not_of(' ') + 1), "new " + std::to_string(i));
    EXPECT_DOUBLE_EQ((*t)->value(rec, 2)->num(), i + 0.5);
  }
  ASSERT_TRUE((*t)->close());
  expectSound(p, 60003, "the whole append");

  // The same rows as fixed-width text, read in pieces too.
  auto again = table::Table::open(p, table::OpenOptions{.exclusive = true});
  ASSERT_TRUE(again);
  ASSERT_TRUE(copyTable(**again, path("all.txt"), FileType::Txt));
  ASSERT_TRUE((*again)->truncateRecords(3));
  auto fixed = appendToTable(**again, path("all.txt"), FileType::Txt);
  ASSERT_TRUE(fixed) << fixed.status().message();
  EXPECT_EQ(fixed->rows, 60003);
  EXPECT_EQ((*again)->value(60006, 0)->num(), 160000);
}

TEST_F(StreamingAppend, AMalformedRowLateInALargeFileLeavesTheTableByteForByte) {
  const std::string p = makeTable(50);
  const int bad = 38999;
  const std::string csv = makeCsv(40000, bad);
  const int line = 1 + bad + (bad - 1) / 1000;  // the header, the rows, the names of two lines
  const std::string before = slurp(p);
  const std::string indexBefore = slurp(path("t.cdx"));
  {
    auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
    ASSERT_TRUE(t);
    auto r = appendToTable(**t, csv, FileType::Csv);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.status().message().rfind("File " + csv + ", line " + std::to_string(line) + ": field BORN:", 0), 0u)
        << r.status().message();
    EXPECT_EQ((*t)->recordCount(), 50u);
    ASSERT_TRUE((*t)->close());
  }
  EXPECT_EQ(slurp(p), before);
  expectSound(p, 50, "after the failed append");
}

TEST_F(StreamingAppend, AKillAtAnyBatchLeavesTheTableAsItWas) {
  // The XML and JSON files are shorter: a few blocks, the XML in two pieces.
  for (FileType type : {FileType::Csv, FileType::Xml, FileType::Json}) {
  const int rows = type == FileType::Csv ? 40000 : 12000;
  const std::string csv = type == FileType::Csv ? makeCsv(rows, 0) : makeFile(rows - 3, type);
  bool reached = true;
  for (int batch = 1; reached; batch += 3) {
    const std::string what = extensionOf(type) + " killed after batch " + std::to_string(batch);
    const std::string p = makeTable(50);
    const std::string before = slurp(p);
    pid_t pid = fork();
    if (pid == 0) {
      auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
      if (!t) _exit(2);
      int written = 0;
      (*t)->TEST_onRunWritten([&](table::RecordNumber, table::RecordNumber) {
        if (++written == batch) ::kill(::getpid(), SIGKILL);
      });
      auto r = appendToTable(**t, csv, type);
      _exit(r ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    reached = WIFSIGNALED(status);
    if (!reached) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
      expectSound(p, static_cast<std::uint32_t>(rows) + 50, "the append done");
      break;
    }
    EXPECT_TRUE(std::filesystem::exists(table::Table::stagedAppendMarker(p))) << what;
    expectSound(p, 50, what);
    EXPECT_EQ(slurp(p).substr(12), before.substr(12)) << what << ": only the header's date may differ";
    ASSERT_LT(batch, 100) << "the append never finished";
  }
  }
}

// XML, XLSX, XLS and JSON go through the same append in blocks: a file of
// many pieces and blocks arrives whole, every row as the copy wrote it.
TEST_F(StreamingAppend, LargeFilesOfEveryFormatArriveWhole) {
  // 15,000 rows: several pieces of the XML reader and windows of the
  // workbook reader, several blocks of rows.
  const FileType types[] = {FileType::Xml, FileType::XmlXsd, FileType::Json, FileType::Jsonl, FileType::Xlsx,
                            FileType::Xls};
  std::vector<std::string> files;
  {
    const std::string source = makeTable(3);
    auto t = table::Table::open(source, table::OpenOptions{.exclusive = true});
    ASSERT_TRUE(t);
    ASSERT_TRUE(appendToTable(**t, makeCsv(15000, 0), FileType::Csv));
    for (FileType type : types) {
      files.push_back(path("in" + std::to_string(files.size()) + "." + extensionOf(type)));
      auto copied = copyTable(**t, files.back(), type);
      ASSERT_TRUE(copied) << copied.status().message();
    }
    ASSERT_TRUE((*t)->close());
  }
  ASSERT_GT(std::filesystem::file_size(files[0]), 1u << 20);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string what = files[k];
    const std::string p = makeTable(3);
    auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
    ASSERT_TRUE(t) << what;
    auto r = appendToTable(**t, files[k], types[k]);
    ASSERT_TRUE(r) << what << ": " << r.status().message();
    EXPECT_EQ(r->rows, 15003) << what;
    ASSERT_EQ((*t)->recordCount(), 15006u) << what;
    EXPECT_EQ((*t)->value(6, 0)->num(), 3) << what;
    for (int i : {1, 999, 1000, 1001, 8192, 15000}) {
      const auto rec = static_cast<table::RecordNumber>(6 + i);
      EXPECT_EQ((*t)->value(rec, 0)->num(), 100000 + i) << what << " row " << i;
      const std::string name = (*t)->value(rec, 1)->text();
      EXPECT_EQ(name.substr(0, name.find_last_not_of(' ') + 1),
                i % 1000 == 0 ? "new, \"" + std::to_string(i) + "\"\r\nline" : "new " + std::to_string(i))
          << what << " row " << i;
      EXPECT_DOUBLE_EQ((*t)->value(rec, 2)->num(), i + 0.5) << what << " row " << i;
      EXPECT_EQ((*t)->value(rec, 3)->dateValue().jdn, jdn(1999, 12, 31)) << what << " row " << i;
    }
    ASSERT_TRUE((*t)->close());
    expectSound(p, 15006, what);
  }
}

// The XML reader parses the file in pieces, yet reports what a parse of the
// whole file finds first: damage anywhere before a value that cannot be
// converted, the problem and the line as that parse gives them. Markup that
// looks like rows inside comments, CDATA and attribute values is no row.
TEST_F(StreamingAppend, XmlReadInPiecesReportsWhatTheWholeFileParseFinds) {
  const std::string xml = slurp(makeFile(12000, FileType::Xml));
  ASSERT_GT(xml.size(), 5u << 18);  // pieces of a megabyte: the damage late is in the second
  auto nth = [&](const std::string& what, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = xml.find(what, at + 1);
    return at;
  };
  auto lineOf = [](const std::string& text, std::size_t at) {
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  };
  // The parse of the whole file, as the reader's failure words it.
  auto wholeFileProblem = [](const std::string& file, const std::string& text) -> std::string {
    pugi::xml_document doc;
    auto r = doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_eol, pugi::encoding_utf8);
    if (r) return "";
    const auto line = 1 + std::count(text.begin(), text.begin() + std::min<std::ptrdiff_t>(r.offset, std::ssize(text)), '\n');
    return "File " + file + ", line " + std::to_string(line) + ": " + r.description() + ".";
  };
  const std::size_t lateDate = xml.find("1999-12-31", nth("<row>", 11000));
  const std::size_t earlyDate = xml.find("1999-12-31", nth("<row>", 20));
  const std::size_t lateName = xml.find("</name>", nth("<row>", 10500));
  const std::size_t earlyName = xml.find("</name>", nth("<row>", 500));
  // Ten megabytes of comment late in the file: the rest after the damage
  // outgrows the first windows of its parse.
  const std::string bulk = "<!-- " + std::string(10u << 20, 'c') + " -->";
  const std::size_t bulkAt = nth("<row>", 11500);
  auto replaced = [&](std::size_t at, std::size_t n, const std::string& with) {
    std::string t = xml;
    t.replace(at, n, with);
    return t;
  };
  const std::string badDate = "File {f}, line {l}: field BORN: \"2001-02-30\" is not a date (yyyy-mm-dd).";
  struct Case {
    const char* what;
    std::string text;
    std::string problem;  // "" : the whole file's parse gives it
  };
  std::vector<Case> cases = {
      {"a date late", replaced(lateDate, 10, "2001-02-30"), badDate},
      {"a date early, a tag mismatch late", replaced(lateName, 7, "</nam>").replace(earlyDate, 10, "2001-02-30"), ""},
      {"a tag mismatch late", replaced(lateName, 7, "</nam>"), ""},
      {"a tag mismatch early, megabytes before the end", replaced(bulkAt, 0, bulk).replace(earlyName, 7, "</nam>"), ""},
      {"a start tag broken late", replaced(lateName, 7, "</name><<x>"), ""},
      {"cut in the middle of a row", xml.substr(0, nth("<row>", 9000) + 40), ""},
      {"cut after the last row", xml.substr(0, xml.rfind("</rows>")), ""},
      {"a comment never closed", replaced(nth("<row>", 10000), 0, "<!-- <row></row>"), ""},
      {"text after the root", xml + "<rows><row></row></rows>junk<", ""},
  };
  for (auto& c : cases) {
    if (std::size_t l = c.problem.find("{l}"); l != std::string::npos)
      c.problem.replace(l, 3, std::to_string(lineOf(xml, lateDate)));
    const std::string file = path("damaged.xml");
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text; }
    std::string expected = c.problem.empty() ? wholeFileProblem(file, c.text) : c.problem;
    if (std::size_t f = expected.find("{f}"); f != std::string::npos) expected.replace(f, 3, file);
    if (expected.empty()) {
      // No damage the parse finds (text after the root): every row arrives.
      const std::string p = makeTable(50);
      auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
      ASSERT_TRUE(t);
      auto r = appendToTable(**t, file, FileType::Xml);
      EXPECT_TRUE(r) << c.what << ": " << r.status().message();
      continue;
    }
    const std::string p = makeTable(50);
    const std::string before = slurp(p);
    {
      auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
      ASSERT_TRUE(t);
      auto r = appendToTable(**t, file, FileType::Xml);
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.status().message(), expected) << c.what;
      ASSERT_TRUE((*t)->close());
    }
    EXPECT_EQ(slurp(p).substr(12), before.substr(12)) << c.what;
    expectSound(p, 50, c.what);
  }

  // Markup that only looks like rows, late in the file.
  std::string odd = xml;
  const std::size_t at = nth("<row>", 11000);
  odd.insert(at, "<!-- <row><id>1</id></row> --><?pi <row>?>\r\n\t<row note=\"a>b/\" other='</row>'><id>7</id>"
                 "<name><![CDATA[a</name></row>b]]></name></row>\r\n");
  const std::string file = path("odd.xml");
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << odd; }
  const std::string p = makeTable(0);
  auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  auto r = appendToTable(**t, file, FileType::Xml);
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_EQ(r->rows, 12004);
  const std::string name = (*t)->value(11000, 1)->text();
  EXPECT_EQ(name.substr(0, name.find_last_not_of(' ') + 1), "a</name></row>b");
  EXPECT_EQ((*t)->value(11000, 0)->num(), 7);
  EXPECT_EQ((*t)->value(11001, 0)->num(), (*t)->value(10999, 0)->num() + 1);
}

// A prolog whose DOCTYPE (its internal subset) and root attributes hold
// '>': every row arrives, as from the file without them.
TEST_F(StreamingAppend, XmlPrologMayHoldClosingBrackets) {
  std::string xml = slurp(makeFile(12000, FileType::Xml));
  const std::size_t root = xml.find('<', xml.find("?>"));
  const std::string rootName = xml.substr(root + 1, xml.find_first_of(" \t\r\n/>", root) - root - 1);
  xml.insert(root + 1 + rootName.size(), " note=\"a>b\" other='c>d'");
  xml.insert(root, "<!DOCTYPE " + rootName + " [\r\n  <!ENTITY arrow \"->\">\r\n  <!ATTLIST " + rootName +
                       " note CDATA #IMPLIED>\r\n]>\r\n");
  const std::string file = path("doctype.xml");
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << xml; }
  const std::string p = makeTable(0);
  auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
  ASSERT_TRUE(t);
  auto r = appendToTable(**t, file, FileType::Xml);
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_EQ(r->rows, 12003);
  EXPECT_EQ((*t)->value(4, 0)->num(), 100001);
  EXPECT_EQ((*t)->value(12003, 0)->num(), 112000);
}

// A marker left beside a table whose file already ends before the rows its
// header counts (damage of its own): the recovery only ever cuts, so the
// file keeps its bytes and the open reports the damage, never rows of zeros.
TEST_F(StreamingAppend, AMarkerNeverGrowsAShortFile) {
  const std::string p = makeTable(5);
  std::uint64_t header = 0, length = 0;
  {
    auto t = table::Table::open(p);
    ASSERT_TRUE(t);
    header = (*t)->headerLength();
    length = (*t)->recordLength();
    ASSERT_TRUE((*t)->close());
  }
  std::filesystem::resize_file(p, header + 3 * length);
  const std::string before = slurp(p);
  { std::ofstream(table::Table::stagedAppendMarker(p)) << "5\n"; }
  auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
  ASSERT_TRUE(t) << t.status().message();
  EXPECT_EQ((*t)->recordCount(), 3u);
  EXPECT_FALSE((*t)->damage().empty());
  ASSERT_TRUE((*t)->close());
  EXPECT_EQ(slurp(p), before);
}

// A marker left after its rows were already cut (an open that went no
// further than the cut): the index still follows the rows kept.
TEST_F(StreamingAppend, AMarkerLeftAfterTheCutStillBringsTheIndexInStep) {
  const std::string p = makeTable(5);
  std::uint64_t header = 0, length = 0;
  {
    auto t = table::Table::open(p, table::OpenOptions{.exclusive = true});
    ASSERT_TRUE(t);
    header = (*t)->headerLength();
    length = (*t)->recordLength();
    for (int i = 6; i <= 7; ++i)
      ASSERT_TRUE((*t)->appendRow({Value::number(i), Value::character("gone " + std::to_string(i)),
                                   Value::number(1), Value::date(Date{jdn(2000, 1, 1)})}));
    ASSERT_TRUE((*t)->close());
  }
  // The rows and the count as they were before the append; the index as it was after.
  std::string bytes = slurp(p).substr(0, header + 5 * length) + '\x1A';
  bytes[4] = 5;
  { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }
  { std::ofstream(table::Table::stagedAppendMarker(p)) << "5\n"; }
  expectSound(p, 5, "marker after the cut");
}

// Whether a number of the file fits a numeric field is decided from its
// rounded digits, as the table stores it: the append takes exactly the
// numbers the table can hold, each stored as given here.
TEST_F(StreamingAppend, NumbersFitAFieldAsTheTableStoresThem) {
  struct Case {
    int width, decimals;
    const char* text;
    const char* stored;  // nullptr: "does not fit"
  };
  const Case cases[] = {
      {5, 2, "99.99", "99.99"},    {5, 2, "99.995", nullptr},  {5, 2, "99.994", "99.99"},
      {5, 2, "-9.99", "-9.99"},    {5, 2, "-99.99", nullptr},  {4, 2, "-0.001", "0.00"},
      {3, 0, "999", "999"},        {3, 0, "999.5", nullptr},   {3, 0, "-99", "-99"},
      {1, 0, "-0.4", "0"},         {1, 0, "9.4", "9"},         {1, 0, "9.5", nullptr},
      {10, 3, "123456.0004", "123456.000"}, {10, 3, "1234567", nullptr},
      {20, 0, "12345678901234567", "12345678901234568"}, {16, 0, "1234567890123456", "1234567890123456"}, {6, 0, "1e300", nullptr},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.text) + " in N(" + std::to_string(c.width) + "," +
                             std::to_string(c.decimals) + ")";
    auto t = table::Table::create(path("n.dbf"), {makeField("N", FieldType::Numeric, c.width, c.decimals)},
                                  table::CreateOptions{.replace = true});
    ASSERT_TRUE(t) << what;
    {
      std::ofstream out(path("n.csv"), std::ios::binary);
      out << "N\r\n" << c.text << "\r\n";
    }
    auto r = appendToTable(**t, path("n.csv"), FileType::Csv);
    if (!c.stored) {
      ASSERT_FALSE(r) << what;
      EXPECT_NE(r.status().message().find("does not fit N("), std::string::npos) << what << ": " << r.status().message();
      EXPECT_EQ((*t)->recordCount(), 0u) << what;
    } else {
      ASSERT_TRUE(r) << what << ": " << r.status().message();
      auto bytes = (*t)->record(1);
      ASSERT_TRUE(bytes) << what;
      std::string field(bytes->substr(1));
      EXPECT_EQ(field.substr(field.find_first_not_of(' ') == std::string::npos ? 0 : field.find_first_not_of(' ')),
                std::string(c.stored).substr(std::string(c.stored).find_first_not_of(' ')))
          << what;
    }
    ASSERT_TRUE((*t)->close());
  }
}

}  // namespace
}  // namespace tabula::transfer::testing
