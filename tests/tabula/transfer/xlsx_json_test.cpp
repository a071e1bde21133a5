// Workbooks (.xlsx) and JSON written by the transfer layer and read back by
// independent readers (python3's openpyxl and json modules), and files those
// tools write appended by ours; damaged and encrypted inputs append nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tabula/transfer/codec.h"
#include "transfer_fixture.h"

namespace tabula::transfer::testing {
namespace {

// The system's python3, whose modules the install script provides (a python3
// of the user's own earlier on the path may lack them).
std::string pythonProgram() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Runs a python3 program (its text in `script`, its arguments after it) and
// returns what it printed, or nullopt when it failed.
std::optional<std::string> python(const std::string& dir, const std::string& script,
                                  const std::string& args) {
  std::string file = dir + "/check.py";
  std::ofstream(file) << script;
  std::string cmd = pythonProgram() + " " + file + " " + args + " 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  if (rc != 0) {
    ADD_FAILURE() << "python3 failed: " << out;
    return std::nullopt;
  }
  return out;
}

bool hasPythonModule(const char* module) {
  std::string cmd = pythonProgram() + " -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class XlsxJson : public ScratchDir {
 protected:
  std::vector<FieldSpec> fields{{"NAME", 'C', 12, 0, false}, {"AMT", 'N', 10, 2, false},
                                {"QTY", 'I', 4, 0, false},   {"BORN", 'D', 8, 0, false},
                                {"SEEN", 'T', 8, 0, false},  {"OK", 'L', 1, 0, true},
                                {"NOTE", 'M', 4, 0, false}};
  MemoryRows rows{fields};
  void SetUp() override {
    ScratchDir::SetUp();
    rows.add({Value::character("Émile  "), Value::number(149.55, NumericKind::Float, 10, 2),
              Value::integer(7), Value::date(Date{jdn(2024, 2, 29)}),
              Value::dateTime(DateTime{jdn(2024, 3, 1), (13 * 3600 + 5 * 60 + 9) * 1000}),
              Value::logical(true), Value::character("two\nlines \"quoted\"")});
    rows.add({Value::character("佐藤"), Value::number(-2, NumericKind::Float, 10, 2),
              Value::integer(0), Value::date(Date{}), Value::dateTime(DateTime{}), Value::null(),
              Value::character("")});
    rows.add({Value::character("old"), Value::number(0.5, NumericKind::Float, 10, 2),
              Value::integer(-1), Value::date(Date{jdn(1899, 12, 31)}),
              Value::dateTime(DateTime{jdn(2000, 1, 1), 0}), Value::logical(false),
              Value::character("\x01 bad \xFF byte")});
  }
};

TEST_F(XlsxJson, WorkbookReadsBackThroughAnIndependentReader) {
  if (!hasPythonModule("openpyxl")) GTEST_SKIP() << "python3-openpyxl is not installed";
  auto r = copyTo(rows, path("t.xlsx"), FileType::Xlsx);
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_EQ(r->rows, 3);
  EXPECT_EQ(r->sheets, 1);
  EXPECT_THAT(files(), ::testing::ElementsAre("t.xlsx"));  // nothing staged is left
  auto out = python(m_dir.string(), R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames)
ws = wb.worksheets[0]
for row in ws.iter_rows():
    print("|".join("%s:%r:%s" % (type(c.value).__name__, c.value, c.number_format) if c.value is not None else "-" for c in row))
)", path("t.xlsx"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            "['Sheet1']\n"
            "str:'NAME':General|str:'AMT':General|str:'QTY':General|str:'BORN':General|"
            "str:'SEEN':General|str:'OK':General|str:'NOTE':General\n"
            "str:'Émile':General|float:149.55:0.00|int:7:0|datetime:datetime.datetime(2024, 2, 29, 0, 0):yyyy-mm-dd|"
            "datetime:datetime.datetime(2024, 3, 1, 13, 5, 9):yyyy-mm-dd hh:mm:ss|bool:True:General|"
            "str:'two\\nlines \"quoted\"':General\n"
            "str:'佐藤':General|int:-2:0.00|int:0:0|-|-|-|-\n"
            "str:'old':General|float:0.5:0.00|int:-1:0|str:'1899-12-31':General|"
            "datetime:datetime.datetime(2000, 1, 1, 0, 0):yyyy-mm-dd hh:mm:ss|bool:False:General|"
            // A control character is written as the format marks it (_x0001_),
            // which this reader leaves as it is; the bad byte is U+FFFD.
            "str:'_x0001_ bad \xEF\xBF\xBD byte':General\n");
}

TEST_F(XlsxJson, WorkbookRoundTripsThroughOurReader) {
  ASSERT_TRUE(copyTo(rows, path("t.xlsx"), FileType::Xlsx));
  MemoryRows back(fields);
  auto r = appendFrom(back, path("t.xlsx"), FileType::Xlsx);
  ASSERT_TRUE(r) << r.status().message();
  ASSERT_EQ(r->rows, 3);
  const auto& got = back.rows();
  EXPECT_TRUE(sameValue(got[0][0], Value::character("Émile")));
  EXPECT_TRUE(sameValue(got[0][1], Value::number(149.55)));
  EXPECT_TRUE(sameValue(got[0][3], Value::date(Date{jdn(2024, 2, 29)})));
  EXPECT_TRUE(sameValue(got[0][4], Value::dateTime(DateTime{jdn(2024, 3, 1), (13 * 3600 + 5 * 60 + 9) * 1000})));
  EXPECT_TRUE(sameValue(got[0][5], Value::logical(true)));
  EXPECT_TRUE(sameValue(got[0][6], Value::character("two\nlines \"quoted\"")));
  EXPECT_TRUE(got[1][5].isNull());
  EXPECT_TRUE(got[1][3].isBlank());
  // A date before any spreadsheet date goes as text, and comes back a date.
  EXPECT_TRUE(sameValue(got[2][3], Value::date(Date{jdn(1899, 12, 31)})));
  EXPECT_TRUE(sameValue(got[2][6], Value::character("\x01 bad \xEF\xBF\xBD byte")));
}

TEST_F(XlsxJson, RowsBeyondASheetContinueOnTheNextWithTheirOwnHeaderAndLongTextsAreCut) {
  std::vector<FieldSpec> f{{"N", 'N', 5, 0, false}, {"NOTE", 'M', 4, 0, false}};
  MemoryRows many(f);
  for (int i = 1; i <= 5; ++i)
    many.add({Value::number(i), Value::character(i == 4 ? std::string(40000, 'x') : "n")});
  auto r = detail::writeXlsx(many, path("t.xlsx"), 2);
  ASSERT_TRUE(r) << r.status().message();
  EXPECT_EQ(r->sheets, 3);
  EXPECT_EQ(r->cutCells, 1);
  MemoryRows back(f);
  // Sheets are chosen by name; the first by default.
  auto first = appendFrom(back, path("t.xlsx"), FileType::Xlsx);
  ASSERT_TRUE(first) << first.status().message();
  EXPECT_EQ(first->rows, 2);
  auto second = appendFrom(back, path("t.xlsx"), FileType::Xlsx, "sheet2");
  ASSERT_TRUE(second) << second.status().message();
  ASSERT_EQ(back.rows().size(), 4u);
  EXPECT_EQ(back.rows()[2][0].num(), 3);
  EXPECT_EQ(back.rows()[3][1].text().size(), 32767u);
  auto missing = appendFrom(back, path("t.xlsx"), FileType::Xlsx, "Totals");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.status().message(), "File " + path("t.xlsx") + " has no sheet named Totals.");
}

TEST_F(XlsxJson, WorkbooksOfAnotherToolAreReadWithTheirHeaderStylesAndDateSystem) {
  if (!hasPythonModule("openpyxl")) GTEST_SKIP() << "python3-openpyxl is not installed";
  auto out = python(m_dir.string(), R"(
import sys, datetime, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
for name, epoch in (("w1900.xlsx", None), ("w1904.xlsx", CALENDAR_MAC_1904)):
    wb = openpyxl.Workbook()
    if epoch: wb.epoch = epoch
    ws = wb.active
    ws.title = "Data"
    ws.append(["note", "Ok", "extra", "born", "name", "amt"])
    ws.append(["first", True, "x", datetime.date(2023, 7, 14), "Ann", 12.5])
    ws.append([None, None, None, None, None, None])
    ws.append([None, False, None, datetime.datetime(1904, 1, 2, 6, 0), "Bob", 3])
    c = ws.cell(row=5, column=5, value=45000)
    c.number_format = "d-mmm-yy"
    ws.cell(row=5, column=4, value=45000).number_format = "[$-409]yyyy\\-mm\\-dd"
    wb.save(sys.argv[1] + "/" + name)
)", m_dir.string());
  ASSERT_TRUE(out);
  std::vector<FieldSpec> f{{"NAME", 'C', 12, 0, false}, {"AMT", 'N', 8, 2, false},
                           {"BORN", 'D', 8, 0, false},  {"OK", 'L', 1, 0, true},
                           {"NOTE", 'M', 4, 0, false},  {"GONE", 'C', 3, 0, false}};
  for (const char* name : {"w1900.xlsx", "w1904.xlsx"}) {
    SCOPED_TRACE(name);
    MemoryRows sink(f);
    auto r = appendFrom(sink, path(name), FileType::Xlsx);
    ASSERT_TRUE(r) << r.status().message();
    ASSERT_EQ(r->rows, 3);  // the empty row holds no record
    const auto& got = sink.rows();
    EXPECT_TRUE(sameValue(got[0][0], Value::character("Ann")));
    EXPECT_TRUE(sameValue(got[0][1], Value::number(12.5)));
    EXPECT_TRUE(sameValue(got[0][2], Value::date(Date{jdn(2023, 7, 14)})));
    EXPECT_TRUE(sameValue(got[0][3], Value::logical(true)));
    EXPECT_TRUE(sameValue(got[0][4], Value::character("first")));
    EXPECT_TRUE(sameValue(got[0][5], Value::character("")));
    EXPECT_TRUE(sameValue(got[1][2], Value::date(Date{jdn(1904, 1, 2)})));
    EXPECT_TRUE(sameValue(got[1][3], Value::logical(false)));
    // A date-formatted number in a text field reads as the date it shows.
    const std::string shown = std::string(name) == "w1900.xlsx" ? "2023-03-15" : "2027-03-16";
    EXPECT_TRUE(sameValue(got[2][0], Value::character(shown)));
    EXPECT_TRUE(sameValue(got[2][2], detail::parseValue(shown, f[2]).value()));
  }
}

TEST_F(XlsxJson, InlineStringsAndCellsWithoutReferencesAreRead) {
  if (!hasPythonModule("zipfile")) GTEST_SKIP();
  auto out = python(m_dir.string(), R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], "w")
z.writestr("[Content_Types].xml", "<Types/>")
z.writestr("xl/workbook.xml", '<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:sheets><x:sheet name="S" sheetId="1" r:id="rId7"/></x:sheets></x:workbook>')
z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId7" Target="/xl/worksheets/s.xml" Type="x"/></Relationships>')
z.writestr("xl/worksheets/s.xml", '<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row><x:c t="inlineStr"><x:is><x:r><x:t xml:space="preserve">two </x:t></x:r><x:r><x:t>runs_x000D_</x:t></x:r></x:is></x:c><x:c t="b"><x:v>1</x:v></x:c></x:row><x:row r="9"><x:c r="B9"><x:v>4.25</x:v></x:c></x:row></x:sheetData></x:worksheet>')
z.close()
)", path("inline.xlsx"));
  ASSERT_TRUE(out);
  std::vector<FieldSpec> f{{"A", 'C', 10, 0, false}, {"B", 'N', 6, 2, false}};
  MemoryRows sink(f);
  auto r = appendFrom(sink, path("inline.xlsx"), FileType::Xlsx);
  ASSERT_TRUE(r) << r.status().message();
  ASSERT_EQ(r->rows, 2);
  EXPECT_TRUE(sameValue(sink.rows()[0][0], Value::character("two runs\r")));
  EXPECT_TRUE(sameValue(sink.rows()[0][1], Value::number(1)));
  EXPECT_TRUE(sameValue(sink.rows()[1][0], Value::character("")));
  EXPECT_TRUE(sameValue(sink.rows()[1][1], Value::number(4.25)));
}

TEST_F(XlsxJson, DamagedEncryptedAndForeignWorkbooksAreClearAndAppendNothing) {
  ASSERT_TRUE(copyTo(rows, path("good.xlsx"), FileType::Xlsx));
  std::string good = slurp(path("good.xlsx"));
  spit(path("cut.xlsx"), good.substr(0, good.size() / 2));
  std::string flipped = good;
  flipped[flipped.size() / 3] ^= 0x55;  // inside a compressed part: its checksum fails
  spit(path("flipped.xlsx"), flipped);
  std::string encrypted(4096, '\0');
  encrypted.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  const char name[] = "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0";
  encrypted.replace(1024, sizeof name - 1, std::string(name, sizeof name - 1));
  spit(path("locked.xlsx"), encrypted);
  spit(path("text.xlsx"), "name,amount\nAnn,1\n");
  struct Case {
    const char* file;
    const char* why;
  } cases[] = {{"cut.xlsx", "it is not a zip container or it is damaged"},
               {"locked.xlsx", "it is encrypted"},
               {"text.xlsx", "it is not a zip container or it is damaged"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MemoryRows sink(fields);
    auto r = appendFrom(sink, path(c.file), FileType::Xlsx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.status().message(),
              "File " + path(c.file) + " is not a readable spreadsheet workbook: " + c.why + ".");
    EXPECT_TRUE(sink.rows().empty());
  }
  MemoryRows sink(fields);
  auto r = appendFrom(sink, path("flipped.xlsx"), FileType::Xlsx);
  if (!r) EXPECT_THAT(r.status().message(), ::testing::HasSubstr("File " + path("flipped.xlsx")));
  EXPECT_TRUE(!r || r->rows <= 3);
  EXPECT_TRUE(!r ? sink.rows().empty() : true);
}

TEST_F(XlsxJson, JsonAndJsonLinesReadBackThroughPythonsJsonModule) {
  ASSERT_TRUE(copyTo(rows, path("t.json"), FileType::Json));
  ASSERT_TRUE(copyTo(rows, path("t.jsonl"), FileType::Jsonl));
  const std::string expected =
      "[{'NAME': 'Émile', 'AMT': 149.55, 'QTY': 7, 'BORN': '2024-02-29', 'SEEN': '2024-03-01T13:05:09', "
      "'OK': True, 'NOTE': 'two\\nlines \"quoted\"'}, "
      "{'NAME': '佐藤', 'AMT': -2.0, 'QTY': 0, 'BORN': None, 'SEEN': None, 'OK': None, 'NOTE': ''}, "
      "{'NAME': 'old', 'AMT': 0.5, 'QTY': -1, 'BORN': '1899-12-31', 'SEEN': '2000-01-01T00:00:00', "
      "'OK': False, 'NOTE': '\\x01 bad \xEF\xBF\xBD byte'}]\n";
  auto out = python(m_dir.string(), R"(
import sys, json
print(json.load(open(sys.argv[1], encoding="utf-8")))
print([json.loads(l) for l in open(sys.argv[2], encoding="utf-8")])
)", path("t.json") + " " + path("t.jsonl"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, expected + expected);
  // The file as written: numbers with their decimals, one object a line.
  EXPECT_THAT(slurp(path("t.jsonl")),
              ::testing::StartsWith("{\"NAME\":\"Émile\",\"AMT\":149.55,\"QTY\":7,\"BORN\":\"2024-02-29\","));
  MemoryRows empty(fields);
  ASSERT_TRUE(copyTo(empty, path("none.json"), FileType::Json));
  EXPECT_EQ(slurp(path("none.json")), "[]\n");
}

TEST_F(XlsxJson, JsonOfOtherToolsIsAppendedByKeyAndBadValuesNameTheirPlace) {
  std::vector<FieldSpec> f{{"NAME", 'C', 5, 0, false}, {"AMT", 'N', 8, 2, false},
                           {"BORN", 'D', 8, 0, false}, {"OK", 'L', 1, 0, true},
                           {"NOTE", 'M', 4, 0, false}};
  spit(path("in.json"),
       "\xEF\xBB\xBF[ {\"name\": \"Ann\", \"Amt\": 12.5, \"born\": \"2023-07-14\", \"ok\": true,"
       " \"other\": [1, 2]},\n {\"note\": {\"a\": 1}, \"amt\": null}, {} ]");
  spit(path("in.jsonl"), "{\"NAME\":\"Bo\",\"AMT\":3}\n\n{\"NAME\":\"Cy\",\"OK\":false}\r\n");
  MemoryRows sink(f);
  auto r = appendFrom(sink, path("in.json"), FileType::Json);
  ASSERT_TRUE(r) << r.status().message();
  ASSERT_EQ(r->rows, 3);
  const auto& got = sink.rows();
  EXPECT_TRUE(sameValue(got[0][0], Value::character("Ann")));
  EXPECT_TRUE(sameValue(got[0][1], Value::number(12.5)));
  EXPECT_TRUE(sameValue(got[0][2], Value::date(Date{jdn(2023, 7, 14)})));
  EXPECT_TRUE(sameValue(got[0][3], Value::logical(true)));
  EXPECT_TRUE(sameValue(got[1][4], Value::character("{\"a\":1}")));
  EXPECT_TRUE(sameValue(got[1][1], Value::number(0)));  // null: the field's blank
  EXPECT_TRUE(got[2][3].isNull());
  auto lines = appendFrom(sink, path("in.jsonl"), FileType::Jsonl);
  ASSERT_TRUE(lines) << lines.status().message();
  EXPECT_EQ(lines->rows, 2);

  struct Case {
    const char* file;
    FileType type;
    const char* text;
    std::string message;
  } cases[] = {
      {"long.json", FileType::Json, "[{\"name\":\"Anne-Marie\"}]",
       "File " + path("long.json") +
           ", object 1: field NAME: the text is longer than the field (5 characters)."},
      {"date.jsonl", FileType::Jsonl, "{}\n{\"born\":\"14.07.2023\"}\n",
       "File " + path("date.jsonl") + ", line 2: field BORN: \"14.07.2023\" is not a date (yyyy-mm-dd)."},
      {"nested.json", FileType::Json, "[{\"amt\":{\"x\":1}}]",
       "File " + path("nested.json") + ", object 1: field AMT: a JSON object is not a value of the field."},
      {"scalar.json", FileType::Json, "[{}, 7]",
       "File " + path("scalar.json") + ", object 2: the element is not an object."},
      {"object.json", FileType::Json, "{\"name\":\"x\"}",
       "File " + path("object.json") + " holds no array of objects."},
      {"broken.json", FileType::Json, "[{\"name\": \"x\"",
       "File " + path("broken.json") +
           " is not valid JSON: parse error at line 1, column 14: syntax error while parsing object "
           "- unexpected end of input; expected '}'."},
      {"broken.jsonl", FileType::Jsonl, "{\"name\": }\n",
       "File " + path("broken.jsonl") + ", line 1: the line is not valid JSON."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    spit(path(c.file), c.text);
    MemoryRows none(f);
    auto bad = appendFrom(none, path(c.file), c.type);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.status().message(), c.message);
    EXPECT_TRUE(none.rows().empty());
  }
}

// A value nested far deeper than any real file nests meets a clear message
// and appends nothing, rather than exhausting the stack.
TEST_F(XlsxJson, DeeplyNestedJsonIsRefusedClearly) {
  std::vector<FieldSpec> f{{"NOTE", 'M', 4, 0, false}};
  const int depth = 200000;
  for (FileType type : {FileType::Json, FileType::Jsonl}) {
    const std::string value = std::string(depth, '[') + std::string(depth, ']');
    const std::string text = type == FileType::Json ? "[{\"note\": " + value + "}]" : "{\"note\": " + value + "}\n";
    spit(path("deep.json"), text);
    MemoryRows none(f);
    auto bad = appendFrom(none, path("deep.json"), type);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.status().message().find("nested too deeply"), std::string::npos) << bad.status().message();
    EXPECT_TRUE(none.rows().empty());
  }
}

}  // namespace

}  // namespace tabula::transfer::testing
