// Statements over files, structures, memory and output, and the seams the
// desktop fills (its questions, the report hook): programs with their exact
// output and errors, over the PEOPLE table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lang_test_support.h"
#include "tabula/os/os.h"

namespace {

using langtest::Session;

using Case = langtest::ProgramCase;

const Case kCases[] = {
    {"copy_to_and_append_from_round_trips",
     "USE people\nCOPY TO out1 FOR age > 30 FIELDS name, age\nUSE out1 IN 0\nSELECT out1\nLIST OFF\n"
     "? RECCOUNT(), FCOUNT()\nUSE\nSELECT people\nGO TOP\nCOPY TO out2 TYPE CSV WHILE age < 50\nGO 2\n"
     "COPY TO out3 SDF NEXT 2\nCOPY TO out4 XLS FOR age < 40\nCOPY TO out5 TYPE XML FOR city = 'Oslo'\n"
     "COPY STRUCTURE TO empty1\nUSE empty1\nAPPEND FROM people FOR city = 'Bergen'\n"
     "APPEND FROM out2 TYPE CSV\nAPPEND FROM out3 SDF\nAPPEND FROM out4 XLS\nAPPEND FROM out5 TYPE XML\n"
     "LIST OFF\nAPPEND FROM nosuch\nCOPY TO out1\n",
     "Bob         45\nDan         61\nEve         38\n         3          2\n"
     "Bob         45 Bergen\nEve         38 Bergen\nAnn         30 Oslo\nBob         45 Bergen\nCid         22 Oslo\n"
     "Bob         45 Bergen\nCid         22 Oslo\nAnn         30 Oslo\nCid         22 Oslo\nEve         38 Bergen\n"
     "Ann         30 Oslo\nCid         22 Oslo\n",
     "23: File 'nosuch.dbf' does not exist.\n24: out1.dbf was not overwritten.\n"},
    {"copy_to_and_append_from_workbooks_and_json",
     "USE people\nCOPY TO out6 TYPE XLSX FOR age > 30\nCOPY TO out7 TYPE JSON FOR city = 'Oslo'\n"
     "COPY TO out8 JSONL\nCOPY STRUCTURE TO empty2\nUSE empty2\nAPPEND FROM out6 TYPE XLSX\n? RECCOUNT()\n"
     "APPEND FROM out7 TYPE JSON\n? RECCOUNT()\nAPPEND FROM out8 JSONL\n? RECCOUNT()\nGO 4\n? name, age\n"
     "? FILE('out6.xlsx'), FILE('out7.json'), FILE('out8.jsonl')\n",
     "         3\n         5\n        10\nAnn         30\n.T. .T. .T.\n", ""},
    {"append_from_a_sheet_named",
     "USE people\nCOPY TO out9 TYPE XLSX\nCOPY STRUCTURE TO empty3\nUSE empty3\n"
     "APPEND FROM out9 TYPE XLSX SHEET 'sheet1'\n? RECCOUNT()\ncs = 'Sheet1'\nAPPEND FROM out9 XLSX SHEET (cs)\n"
     "? RECCOUNT()\nON ERROR ? 'no sheet', 'Totals' $ MESSAGE()\nAPPEND FROM out9 TYPE XLSX SHEET Totals\n? RECCOUNT()\n",
     "         5\n        10\nno sheet .T.\n        10\n", ""},
    {"copy_to_with_cdx_keeps_the_tags",
     "USE people EXCLUSIVE\nINDEX ON name TAG byname\nINDEX ON city TAG bycity FOR age > 25\n"
     "COPY TO whole WITH CDX\nCOPY TO part WITH CDX FOR age > 40\nCOPY STRUCTURE TO shape WITH CDX\n"
     "USE whole\n? TAGCOUNT(), TAG(2), RECCOUNT()\nUSE part ORDER bycity\n? TAGCOUNT(), RECCOUNT(), name\n"
     "USE shape\n? TAGCOUNT(), RECCOUNT()\n",
     "         2 BYCITY          4\n         2          2 Bob       \n         2          0\n", ""},
    {"append_from_for_into_nullable_fields",
     "CREATE TABLE src (id N(3), tag C(4) NULL)\nINSERT INTO src VALUES (1, 'one')\nINSERT INTO src VALUES (2, .NULL.)\n"
     "INSERT INTO src VALUES (3, 'tri')\nUSE\nCREATE TABLE dst (id N(3), tag C(4) NULL)\n"
     "APPEND FROM src FOR id > 1\nLIST OFF\n",
     "  2 .NULL.\n  3 tri\n", ""},
    {"copy_with_memo_and_overwrite",
     "CREATE TABLE notes (id N(3), body M)\nINSERT INTO notes VALUES (1, 'first note')\n"
     "INSERT INTO notes VALUES (2, 'second note')\nCOPY TO part FOR id > 1\nSET SAFETY OFF\n"
     "COPY TO part FOR id < 9\nCOPY STRUCTURE TO shape\nCOPY STRUCTURE TO shape FIELDS id\nUSE part\n"
     "? RECCOUNT(), body\nUSE shape\n? FCOUNT(), FILE('part.fpt'), FILE('part.~cp.dbf')\n",
     "         2 first note\n         1 .T. .F.\n", ""},
    {"copy_to_with_a_scope_over_an_indexed_table_of_that_name",
     "USE people\nCOPY TO tagged WITH CDX\nUSE tagged EXCLUSIVE\nINDEX ON name TAG byname\nUSE people\n"
     "SET SAFETY OFF\nCOPY TO tagged FOR age > 40\nUSE tagged\n? RECCOUNT(), TAGCOUNT(), FILE('tagged.cdx')\n"
     "USE people\nCOPY TO tagged WITH CDX FOR age > 40\nUSE tagged\n? RECCOUNT(), TAGCOUNT()\n",
     "         2          0 .F.\n         2          0\n", ""},
    {"scatter_and_gather",
     "USE people\nGO 2\nSCATTER MEMVAR\n? m.name, m.age, m.city\nSCATTER FIELDS name, city TO arr\n"
     "? arr(1), arr(2), TYPE('arr(3)')\nSCATTER MEMVAR BLANK\n? '[' + m.name + ']', m.age\nGO 3\n"
     "m.name = 'Zoe'\nm.age = 99\nGATHER MEMVAR FIELDS name, age\nDIMENSION b(3)\nb(1) = 'Yan'\nb(2) = 7\n"
     "b(3) = 'Rome'\nGO 4\nGATHER FROM b\nLIST OFF\nGO BOTTOM\nSKIP\nGATHER MEMVAR\nGATHER FROM nosuch\n",
     "Bob         45 Bergen  \nBob        Bergen   U\n[          ]   0\nAnn         30 Oslo\n"
     "Bob         45 Bergen\nZoe         99 Oslo\nYan          7 Rome\nEve         38 Bergen\n",
     ""},
    {"create_insert_alter",
     "CREATE TABLE items (code C(5), qty N(5, 1), price Y, born D NULL, note M)\n? ALIAS(), FCOUNT(), FIELD(2)\n"
     "INSERT INTO items VALUES ('a1', 2.5, 3, {^2024-01-02}, 'first')\nINSERT INTO items (code, qty) VALUES ('b2', 4)\n"
     "INSERT INTO items (code) VALUES ('toolong')\nLIST OFF FIELDS code, qty, price\n"
     "ALTER TABLE items ADD COLUMN flag L\nALTER TABLE items RENAME COLUMN qty TO amount\n"
     "ALTER TABLE items ALTER COLUMN code C(8)\nALTER TABLE items DROP COLUMN note\n"
     "? FCOUNT(), FIELD(2), FSIZE('code'), RECCOUNT()\nCREATE CURSOR tmp (n I, s C(3))\n"
     "INSERT INTO tmp VALUES (1, 'x')\n? ALIAS(), RECCOUNT(), SELECT(), s\nALTER TABLE nosuch ADD COLUMN y C(2)\n"
     "CREATE TABLE items (a C(1))\n",
     "ITEMS          5 QTY\na1      2.5               3.0000\nb2      4.0               0.0000\n         5 AMOUNT          8          2\n"
     "TMP          1          2 x  \n",
     "5: The value does not fit field CODE (width 5).\n15: File 'nosuch.dbf' does not exist.\n"
     "16: items.dbf was not overwritten.\n"},
    {"text_endtext",
     "x = 3\nTEXT\n  Dear <<x>>,\n* not a comment && kept ;\nENDTEXT\nTEXT TO msg TEXTMERGE NOSHOW\n"
     "x is <<x * 2>>\nENDTEXT\n? msg\nTEXT TO msg ADDITIVE\n!\nENDTEXT\n? msg, LEN(msg)\n",
     "  Dear <<x>>,\n* not a comment && kept ;\nx is 6\nx is 6!          7\n", ""},
    {"release_private_all_and_clear_memory",
     "aa1 = 1\naa2 = 2\nbb = 3\nRELEASE ALL LIKE aa*\n? TYPE('aa1'), TYPE('aa2'), TYPE('bb')\n"
     "DO inner\n? bb\ncc = 1\nRELEASE ALL EXCEPT c*\n? TYPE('bb'), TYPE('cc')\nCLEAR MEMORY\n? TYPE('cc')\n"
     "PROCEDURE inner\nPRIVATE ALL LIKE b*\nbb = 'inner'\n? PROGRAM(), bb\n",
     "U U N\nINNER inner\n         3\nU N\nU\n", ""},
    {"for_each_error_aerror_message",
     "DIMENSION arr(3)\narr(1) = 'p'\narr(2) = 'q'\narr(3) = 'r'\nFOR EACH e IN arr\n  IF e = 'q'\n    LOOP\n"
     "  ENDIF\n  ?? e\nENDFOR\n? AERROR(none)\nERROR 'my own'\nERROR 1234\n? AERROR(ae), ae(1), ae(2)\n"
     "ON ERROR ? 'line', LINENO(), MESSAGE(1), PROGRAM()\nzz = nosuch + 1\nON ERROR\nFOR EACH e IN zz\nENDFOR\n",
     "pr\n         0\n         1       1234 Error number 1234.\nline         16 zz = nosuch + 1 MAIN\n",
     "12: my own\n13: Error number 1234.\n18: Variable 'ZZ' is not found.\n"},
    {"calculate_average_and_to_array",
     "USE people\nCALCULATE CNT(), SUM(age), AVG(age), MIN(name), MAX(age) TO c, s, a, mn, mx FOR city <> 'Tromso'\n"
     "SET DECIMALS TO 2\n? c, s, ROUND(a, 2), mn, mx\nAVERAGE age TO av\n? av\nCOUNT FOR age > 30 TO ARRAY k\n"
     "SUM age, age * 2 TO ARRAY t\n? k(1), t(1), t(2)\nSET TALK ON\nCALCULATE MAX(city), MIN(age)\nSET TALK OFF\n",
     "         4        135      33.75 Ann         45\n     39.20\n         3        196        392\nTromso    22\n", ""},
    {"delete_tag",
     "USE people EXCLUSIVE\nINDEX ON name TAG byname\nINDEX ON age TAG byage\nINDEX ON city TAG bycity\n"
     "DELETE TAG byage\n? TAGCOUNT(), TAG(1), TAG(2)\nDELETE TAG ALL\n? TAGCOUNT(), FILE('people.cdx')\n",
     "         2 BYNAME BYCITY\n         0 .F.\n", ""},
    {"procedure_files_and_file_commands",
     "? STRTOFILE('PROCEDURE hello' + CHR(10) + 'PARAMETERS w' + CHR(10) + '? \"hello\", w' + CHR(10) + "
     "'FUNCTION sq(n)' + CHR(10) + 'RETURN n * n' + CHR(10), 'lib.prg')\nSET PROCEDURE TO lib\n"
     "DO hello WITH 'there'\n? sq(4)\nSET PROCEDURE TO\nDO hello WITH 'again'\nDO hello IN lib WITH 'in'\n"
     "DO lib\nCOPY FILE lib.prg TO lib2.prg\nRENAME lib2.prg TO lib3.prg\n? FILE('lib2.prg'), FILE('lib3.prg')\n"
     "? ADIR(fl, 'lib*.prg'), fl(1, 1), fl(2, 1), fl(1, 2)\nERASE lib3.prg\n? FILE('lib3.prg')\nERASE lib3.prg\n"
     "RENAME lib.prg TO people.dbf\n? LEN(FILETOSTR('lib.prg'))\n? FILETOSTR('nosuch.txt')\n",
     "        70\nhello there\n        16\nhello in\n.F. .T.\n         2 LIB.PRG LIB3.PRG         70\n.F.\n        70\n",
     "6: File 'hello.prg' does not exist.\n15: File 'lib3.prg' does not exist.\n16: File already exists.\n"
     "18: File 'nosuch.txt' does not exist.\n"},
    {"set_switches",
     "SET CENTURY TO 19 ROLLOVER 40\n? CTOD('01/01/39'), CTOD('01/01/41'), SET('CENTURY')\nSET CENTURY OFF\n"
     "SET NULL OFF\n? SET('NULL')\nSET POINT TO ','\nSET SEPARATOR TO '.'\n? 1.5\nSET POINT TO '.'\n"
     "SET HOURS TO 24\nSET SECONDS OFF\n? {^2024-03-09 17:05:06}\nSET DATE TO BRITISH\n? {^2024-03-09}\n"
     "SET HOURS TO 13\n",
     "01/01/2039 01/01/1941 ON\nOFF\n       1,5\n03/09/24 17:05\n09/03/24\n",
     "15: Function argument value, type, or count is invalid.\n"},
    {"fast_arithmetic_matches_the_engine",
     // Each pair: assigned (the runner's own arithmetic) and printed (the
     // expression engine's).
     "a = 7\nb = -3\nx = a % b\n? x, a % b\ny = 1.5 * 1.25\n? y, 1.5 * 1.25\nz = a - 0.10\n? z, a - 0.10\n"
     "d = 0.1 + 0.2\n? d = 0.3, d, 0.1 + 0.2\nc = $2.5\ne = c * 2\n? e, c * 2\ns = 'text'\nw = s + 1\n"
     "USE people\nage = 100\nGO 2\nq = age + 1\n? q, m.age + 1\nIF age < 50\n  ? 'field'\nENDIF\n"
     "k = 1e300\nk = k * k\ni = 0\nDO WHILE i < 3\n  i = i + 1\nENDDO\n? i\n",
     "        -2         -2\n     1.875      1.875\n      6.90       6.90\n.T.        0.3        0.3\n"
     "    5.0000     5.0000\n        46        101\nfield\n         3\n",
     "15: Operator/operand type mismatch.\n25: Numeric overflow. Data was lost.\n"},
    {"listings_to_a_file",
     "USE people\nLIST OFF FIELDS name FOR age > 40 TO FILE who NOCONSOLE\nGO TOP\n"
     "LIST OFF FIELDS name NEXT 1 TO FILE who.txt ADDITIVE\n? FILETOSTR('who.txt')\nv = 1\n"
     "DISPLAY MEMORY LIKE v TO FILE mem NOCONSOLE\n? FILETOSTR('mem.txt')\nLIST OFF NEXT 1 TO FILE who\n",
     "Ann\nBob\nDan\nAnn\n\nV          Priv  N  1\n1 variables defined\n\n",
     "9: who.txt was not overwritten.\n"},
    {"cancel_ends_the_run",
     "? 'before'\nDO stop\n? 'not here'\nPROCEDURE stop\nCANCEL\n", "before\n", ""},
    {"an_open_table_is_not_written_over",
     "USE people\nUSE staff IN 0\nSET SAFETY OFF\nCOPY STRUCTURE TO people\nCOPY TO ./people.dbf\n"
     "CREATE TABLE people (a C(1))\nCOPY TO staff\nCOPY STRUCTURE TO staff FIELDS name\n"
     "COPY FILE people.dbf TO staff.dbf\nERASE staff.dbf\nERASE s*.dbf\nCLOSE ALL\n"
     "USE people\nUSE staff IN 0\n? RECCOUNT('people'), FCOUNT('people'), RECCOUNT('staff'), FCOUNT('staff')\n",
     "         5          3          5          3\n",
     "4: File is in use.\n5: File is in use.\n6: File is in use.\n7: File is in use.\n8: File is in use.\n"
     "9: File is in use.\n10: File is in use.\n"},
    {"calculate_min_max_of_dates_times_and_texts",
     "CREATE CURSOR c (t T, d D, s C(3))\nINSERT INTO c VALUES ({^2024-05-01 10:00:00}, {^2024-05-01}, 'b')\n"
     "INSERT INTO c VALUES ({^2023-01-02 08:30:00}, {^2025-01-01}, 'a')\n"
     "CALCULATE MIN(t), MAX(t), MIN(d), MAX(s) TO a, b, e, f\n? TTOC(a, 1), TTOC(b, 1), DTOS(e), f\n",
     "20230102083000 20240501100000 20240501 b  \n", ""},
    {"program_of_a_level_out_of_range",
     "DO inner\nPROCEDURE inner\n? PROGRAM(0), PROGRAM(1), PROGRAM(2), '[' + PROGRAM(0.5) + ']', '[' + PROGRAM(1e30) + ']'\n",
     "MAIN MAIN INNER [MAIN] []\n", ""},
    // COUNT, SUM and AVERAGE of one scope in a row give what each gives
    // alone: one that reads an earlier one's result sees it, and one that
    // fails does so after the earlier ones have their results.
    {"aggregates_of_one_scope_in_a_row",
     "USE people\nCOUNT FOR age > 25 TO n\nSUM age FOR age > 25 TO s\nAVERAGE age FOR age > 25 TO a\n"
     "COUNT TO total\n? n = 4, s = 174, a = 43.5, total = 5\n",
     ".T. .T. .T. .T.\n", ""},
    {"an_aggregate_reading_an_earlier_result_sees_it",
     "USE people\nn = 100\nCOUNT FOR age > 25 TO n\nSUM age + n FOR age > 25 TO s\n? s = 190\n",
     ".T.\n", ""},
    {"an_aggregate_failing_after_a_count",
     "USE people\nCOUNT FOR age > 25 TO n\nSUM name FOR age > 25 TO s\n? n = 4, TYPE('s')\n",
     ".T. U\n", "3: Operator/operand type mismatch.\n"},
    {"list_structure_and_memory",
     "USE people\nLIST STRUCTURE\nx1 = 5\nDIMENSION xa(2)\nLIST MEMORY LIKE x*\n",
     "", ""},
};

class Commands : public langtest::ProgramCases {};

// The compile check comes first because a program that did not compile would otherwise show up
// just as a puzzling difference in output. The checks are non-fatal, so one failing case reports
// all its differences at once.
TEST_P(Commands, OutputAndErrors) {
  const Case& c = GetParam();
  Session session;
  auto out = session.run(c.program);
  EXPECT_EQ(out.compileErrors, "");
  // The std::string makes this a comparison of text; two char pointers would compare addresses. If
  // the case is renamed and this line is not, it falls to the exact comparison with its empty
  // output and fails.
  if (std::string(c.name) == "list_structure_and_memory") {
    // The path and date vary: the lines that do not.
    EXPECT_NE(out.output.find("Number of data records:  5\n"), std::string::npos) << out.output;
    EXPECT_NE(out.output.find("    2  AGE          Numeric          3     0  No\n"), std::string::npos) << out.output;
    // The fields take 10 for name, 3 for age and 8 for city, which is 21; the record has one more
    // byte for its deletion mark, hence 22.
    EXPECT_NE(out.output.find("** Total **                             22\n"), std::string::npos) << out.output;
    EXPECT_NE(out.output.find("X1         Priv  N  5\n"), std::string::npos) << out.output;
    // The pattern x* takes in x1 and the array xa. The array counts once, not once for each
    // element.
    EXPECT_NE(out.output.find("2 variables defined\n"), std::string::npos) << out.output;
  } else {
    EXPECT_EQ(out.output, c.output);
  }
  // Outside the branch, so the listing case is held to its exact errors too.
  EXPECT_EQ(out.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(Lang, Commands, ::testing::ValuesIn(kCases), langtest::caseName);

// A host that answers every question with `answer` and notes what it was asked.
struct RecordingHost final : tabula::lang::LangHost {
  // No by default: a question about overwriting, zapping or packing is refused until a test sets
  // this to true.
  bool answer = false;
  // One log for confirm, messageBox, getFile and modify, in the order they are called, so
  // comparing the whole vector also checks that nothing else was asked. It is not cleared between
  // runs; a test with two runs sees the entries of both.
  std::vector<std::string> asked;
  int quits = 0;
  int clears = 0;
  // Holds the last wait alone; each call replaces the text of the one before.
  std::string waited;
  bool confirm(const std::string& text) override {
    asked.push_back(text);
    return answer;
  }
  // The flags go into the log as one sum, so 4 + 32 is noted as 36. The fixed 7 is what
  // MESSAGEBOX() must then give back to the program.
  int messageBox(const std::string& text, const std::string& caption, int flags) override {
    asked.push_back(caption + ": " + text + " " + std::to_string(flags));
    return 7;
  }
  // Each option adds its word only when it is set, and the timeout loses its fraction in the cast.
  // The returned "y" is what WAIT ... TO stores in its variable.
  std::string wait(const std::string& text, bool window, bool noWait, double timeout) override {
    waited = text + (window ? " window" : "") + (noWait ? " nowait" : "") + " " + std::to_string(static_cast<int>(timeout));
    return "y";
  }
  // Empty means that no file was chosen.
  std::string chosen;
  std::string getFile(const std::string& extensions, const std::string&) override {
    asked.push_back("file " + extensions);
    return chosen;
  }
  // Just counts, leaving the process alone, so a test can go on to check that the statements after
  // QUIT did not run.
  void quit() override { ++quits; }
  void clear() override { ++clears; }
  tabula::Status modify(const std::string& kind, const std::string& path) override {
    asked.push_back("modify " + kind + " " + path);
    return tabula::Status::ok();
  }
};

// With the host saying no, ZAP and the first PACK leave all 5 records and each reports an error.
// DELETE marks the two people over 40, and once SAFETY is off the second PACK removes them without
// a question: 5 - 2 = 3.
TEST(LangHost, ZapAndPackUnderSafetyAskTheHost) {
  Session session;
  RecordingHost host;
  // Given to each run that needs the host. The lambda captures the host by reference, so changing
  // answer between runs takes effect without a new setup.
  auto setup = [&](tabula::lang::Runner& r) { r.setHost(&host); };
  auto out = session.run(
      "USE people EXCLUSIVE\nZAP\n? RECCOUNT()\nDELETE FOR age > 40\nPACK\nSET DELETED OFF\n? RECCOUNT()\n"
      "SET SAFETY OFF\nPACK\n? RECCOUNT()\n",
      {}, setup);
  EXPECT_EQ(out.output, "         5\n         5\n         3\n");
  EXPECT_EQ(out.errors, "2: PEOPLE.DBF was not zapped.\n5: PEOPLE.DBF was not packed.\n");
  // Two questions for three guarded statements: the PACK under SAFETY OFF must not ask.
  EXPECT_EQ(host.asked, (std::vector<std::string>{"Zap PEOPLE.DBF?", "Pack PEOPLE.DBF?"}));
  host.answer = true;
  // Has no USE, as the Session keeps PEOPLE open from the run before. SAFETY is turned on again
  // because that run ended with it off; without the question this would not show that a yes lets
  // ZAP through.
  out = session.run("SET SAFETY ON\nZAP\n? RECCOUNT()\n", {}, setup);
  EXPECT_EQ(out.output, "         0\n");
  EXPECT_EQ(out.errors, "");
}

// With no host set, a question counts as answered no. The second COPY would have left 2 records,
// so a count of 5 shows that the first file is still there.
TEST(LangHost, HeadlessAnswersNoAndTheFileStays) {
  Session session;
  auto out = session.run("USE people\nCOPY TO twice\nCOPY TO twice FOR age > 40\nUSE twice\n? RECCOUNT()\n");
  EXPECT_EQ(out.output, "         5\n");
  EXPECT_EQ(out.errors, "3: twice.dbf was not overwritten.\n");
}

TEST(LangHost, MessageBoxWaitClearAndQuitGoToTheHost) {
  Session session;
  RecordingHost host;
  tabula::lang::Runner::Ending ending{};
  auto out = session.run(
      "? MESSAGEBOX('Sure?', 4 + 32, 'Ask')\nWAIT 'Go on?' WINDOW NOWAIT TIMEOUT 3 TO k\n? k\nWAIT TO k2\nCLEAR\n"
      "QUIT\n? 'not here'\n",
      {}, [&](tabula::lang::Runner& r) { r.setHost(&host); });
  // The WAIT with WINDOW leaves no prompt in the output, while the plain one prints its default
  // text. The y between them is the host's answer, printed from k.
  EXPECT_EQ(out.output, "         7\ny\nPress any key to continue...\n");
  EXPECT_EQ(out.errors, "");
  EXPECT_EQ(host.asked, std::vector<std::string>{"Ask: Sure? 36"});
  // From the second WAIT, which has replaced the first one's text; with no TIMEOUT clause the host
  // is given 0.
  EXPECT_EQ(host.waited, "Press any key to continue... 0");
  EXPECT_EQ(host.clears, 1);
  EXPECT_EQ(host.quits, 1);
  (void)ending;
}

// First the host chooses nothing: USE ? then opens no table and raises no error, so giving up the
// choice is not a failure. After that it names a real table, which is opened under its file name
// as alias.
TEST(LangHost, UseQuestionMarkOpensWhatTheHostChose) {
  Session session;
  RecordingHost host;
  auto setup = [&](tabula::lang::Runner& r) { r.setHost(&host); };
  auto out = session.run("USE ?\n? USED(1)\n", {}, setup);
  EXPECT_EQ(out.output, ".F.\n");
  EXPECT_EQ(out.errors, "");
  host.chosen = session.dir() + "/staff.dbf";
  out = session.run("USE ?\n? ALIAS(), GETFILE('prg')\n", {}, setup);
  EXPECT_EQ(out.output, "STAFF " + session.dir() + "/staff.dbf\n");
  // GETFILE() passes on its own extension but returns the host's choice as it is, which is why
  // asking for prg still printed the path of staff.dbf.
  EXPECT_EQ(host.asked, (std::vector<std::string>{"file dbf", "file dbf", "file prg"}));
}

TEST(LangHost, ModifyOpensTheHostsEditorsOnTheFileNamed) {
  Session session;
  RecordingHost host;
  auto setup = [&](tabula::lang::Runner& r) { r.setHost(&host); };
  auto out = session.run("MODIFY COMMAND tally\nMODI REPORT sales\nMODIFY FILE notes.txt\nMODIFY COMMAND\n", {}, setup);
  EXPECT_EQ(out.errors, "");
  const std::string d = session.dir() + "/";
  EXPECT_EQ(host.asked, (std::vector<std::string>{"modify COMMAND " + d + "tally.prg", "modify REPORT " + d + "sales.tbr",
                                                  "modify FILE " + d + "notes.txt", "modify COMMAND "}));
  // Without a desktop there is nothing to edit with.
  out = session.run("MODIFY COMMAND tally\n? 'on'\n");
  EXPECT_EQ(out.errors, "1: Files cannot be edited here.\n");
  EXPECT_EQ(out.output, "on\n");
}

TEST(DoProgram, AProgramNamedByItsPathKeepsThePathsCase) {
  Session session;
  const std::string d = session.dir() + "/";
  std::filesystem::create_directories(d + "Progs");
  ASSERT_TRUE(tabula::os::writeFileAtomically(d + "Progs/Walk.prg", "? 'walked'\n"));
  ASSERT_TRUE(tabula::os::writeFileAtomically(d + "Progs/lower.prg", "? 'lower'\n"));
  // By the path as written, relative or absolute, with or without its
  // extension; a name in other case finds the file's lower-case spelling.
  auto out = session.run("DO Progs/Walk\nDO Progs/Walk.prg\nDO " + d + "Progs/Walk\nDO Progs/LOWER\nDO progs/Walk\n");
  EXPECT_EQ(out.output, "walked\nwalked\nwalked\nlower\n");
  EXPECT_EQ(out.errors, "5: File 'progs/walk.prg' does not exist.\n");
}

TEST(BuildApp, BuildsAnApplicationOfItsProgramsAndRefusesBrokenOnes) {
  Session session;
  const std::string d = session.dir() + "/";
  // The sources have to be on disk before the run, as BUILD reads them by name. ASSERT stops the
  // test here if one cannot be written, since the later checks would mean nothing.
  ASSERT_TRUE(tabula::os::writeFileAtomically(d + "first.prg", "? 'first'\nDO helper\n"));
  ASSERT_TRUE(tabula::os::writeFileAtomically(d + "tools.prg", "PROCEDURE helper\n? 'helper'\n"));
  ASSERT_TRUE(tabula::os::writeFileAtomically(d + "bad.prg", "frobnicate\n"));
  // The first program named is where the application starts, and its DO helper finds the procedure
  // that came from tools. The broken build must leave no file behind.
  auto out = session.run("BUILD APP demo FROM first, tools\nDO demo.app\nBUILD APP broken FROM first, bad\n? FILE('broken.app')\n");
  // Two positions in one message: 3 is the line of the BUILD statement, and bad.prg(1) is the line
  // inside the source that did not compile.
  EXPECT_EQ(out.errors, "3: bad.prg(1): Unrecognized command verb.\n");
  EXPECT_EQ(out.output, "first\nhelper\n.F.\n");
  // An application already there is replaced only when SAFETY lets it.
  RecordingHost host;
  // The host's answer is still no, so the existing demo.app is kept and the statement reports an
  // error.
  out = session.run("BUILD APP demo FROM tools\n", {}, [&](tabula::lang::Runner& r) { r.setHost(&host); });
  EXPECT_EQ(out.errors, "1: demo.app was not overwritten.\n");
  // The missing clause is found when the program is compiled, so it appears in compileErrors and
  // not among the run-time errors.
  auto compile = session.run("BUILD APP\n");
  EXPECT_EQ(compile.compileErrors, "1: Command is missing required clause.\n");
}

TEST(Status, DisplayStatusAndCd) {
  Session session;
  // CD sub needs a directory that exists; CD nosuch at the end shows what happens without one.
  std::filesystem::create_directories(session.dir() + "/sub");
  auto out = session.run(
      "USE people\nINDEX ON name TAG byname\nSET FILTER TO age > 1\nDISPLAY STATUS\nCD sub\nCD\nCD nosuch\n");
  // Searched for as a part of the output, because the rest of the listing is not fixed here. The
  // path is that of the open table, printed before CD moves elsewhere.
  EXPECT_NE(out.output.find("Current Select area:   1, Table in Use: " + session.dir() + "/people.dbf    Alias: PEOPLE\n"
                            "    Controlling order: BYNAME  Key: name\n    Filter: age > 1\n"),
            std::string::npos)
      << out.output;
  EXPECT_NE(out.output.find("HEADINGS OFF  MULTILOCKS ON   NULL ON   SAFETY ON   SECONDS ON   TALK OFF\n"),
            std::string::npos)
      << out.output;
  // CD without a name prints the current directory. The newline in front makes sure that the path
  // starts a line of its own and is not part of a longer one.
  EXPECT_NE(out.output.find("\n" + session.dir() + "/sub\n"), std::string::npos) << out.output;
  EXPECT_EQ(out.errors, "7: Invalid path or file name.\n");
}

TEST(ProgramFiles, DoReadsAProgramAgainWhenItChanged) {
  Session session;
  // One runner for both runs, as the desktop's console keeps it.
  tabula::table::WorkAreaSet areas;
  tabula::expr::MemoryVariables variables;
  tabula::lang::Runner runner(areas, variables);
  std::string out;
  // Both runs append to the same string, so the final comparison covers them together and in
  // order.
  runner.setOutput([&](std::string_view s) { out.append(s); });
  // Returns nothing because ASSERT_TRUE needs a void function. A failure leaves this lambda only,
  // not the test around it.
  auto run = [&](const std::string& text) {
    auto p = tabula::lang::compileProgram(text);
    ASSERT_TRUE(p->errors.empty());
    (void)runner.run(*p);
  };
  run("= STRTOFILE('? \"first\"', 'step.prg')\nDO step\n");
  // The new text differs from the old in length as well as in content, so the change does not hang
  // on the file's time alone. The second DO shows that the new text stays in use. The leading =
  // evaluates STRTOFILE() without printing its result.
  run("= STRTOFILE('? \"second, longer\"', 'step.prg')\nDO step\nDO step\n");
  EXPECT_EQ(out, "first\nsecond, longer\nsecond, longer\n");
}

// Turns file writing off and tries the statements that write. Reading and cursors must go on
// working: the 1 in the output is the record put into cursor c1, and staff.dbf is the one file of
// those asked about that exists.
TEST(FileWrites, OffLeavesEveryFileAsItWas) {
  Session session;
  auto out = session.run(
      "? STRTOFILE('x', 'a.txt')\nERASE staff.dbf\nUSE people\nCOPY TO other\nREPLACE name WITH 'Zed'\n"
      "INDEX ON name TAG byname\nCREATE TABLE t2 (a C(1))\nCREATE CURSOR c1 (a C(1))\nINSERT INTO c1 VALUES ('k')\n"
      "? RECCOUNT(), FILE('a.txt'), FILE('staff.dbf'), FILE('other.dbf'), FILE('t2.dbf'), FILE('people.cdx')\n"
      "? SQLSTRINGCONNECT('DRIVER={SQLite3};Database=x.db')\n",
      {}, [](tabula::lang::Runner& r) { r.setFileWrites(false); });
  EXPECT_EQ(out.output, "         1 .F. .T. .F. .F. .F.\n");
  const std::string no = ": Files cannot be written in this run.\n";
  EXPECT_EQ(out.errors.find("1" + no), 0u) << out.errors;
  EXPECT_NE(out.errors.find("2" + no), std::string::npos) << out.errors;
  EXPECT_NE(out.errors.find("4" + no), std::string::npos) << out.errors;
  // For REPLACE and INDEX only the line number is checked, with a newline in front so that it
  // starts an entry; their wording is left open.
  EXPECT_NE(out.errors.find("\n5: "), std::string::npos) << out.errors;
  EXPECT_NE(out.errors.find("\n6: "), std::string::npos) << out.errors;
  EXPECT_NE(out.errors.find("7" + no), std::string::npos) << out.errors;
  EXPECT_NE(out.errors.find("11" + no), std::string::npos) << out.errors;
  // A run without the restriction. Closing and reopening the table makes the name come from the
  // file, so Ann shows that 'Zed' never got there.
  out = session.run("CLOSE TABLES\nUSE people\n? name\n");
  EXPECT_EQ(out.output, "Ann       \n");
}

// With no host the box answers at once with its default button. Adding 256 makes that the second
// button and 512 the third: 4 alone gives 6, 4 + 256 gives 7, and 3 + 512 gives 2.
TEST(LangHost, HeadlessMessageBoxGivesTheDefaultButton) {
  Session session;
  auto out = session.run("? MESSAGEBOX('x'), MESSAGEBOX('x', 4), MESSAGEBOX('x', 4 + 256), MESSAGEBOX('x', 3 + 512)\n");
  EXPECT_EQ(out.output, "         1          6          7          2\n");
}

TEST(ReportForm, TheStatementBecomesTheRequest) {
  Session session;
  // Holds copies, since the hook gets each request by reference and the checks come after the run
  // has ended.
  std::vector<tabula::lang::ReportFormRequest> seen;
  auto setup = [&](tabula::lang::Runner& r) {
    r.setReportHook([&](const tabula::lang::ReportFormRequest& q) {
      seen.push_back(q);
      return tabula::Status::ok();
    });
  };
  auto out = session.run(
      "USE people\nh = 'Staff'\nREPORT FORM staff NEXT 3 FOR age > 20 WHILE city <> 'X' HEADING h + ' list' "
      "NOEJECT SUMMARY TO FILE out.txt NOCONSOLE\nREPORT FORM (h) PREVIEW\nREPORT FORM r.rpt TO PRINTER PROMPT\n"
      "REPORT FORM x TO PDF y\n",
      {}, setup);
  EXPECT_EQ(out.errors, "");
  // Fatal, because the lines below index seen up to 3.
  ASSERT_EQ(seen.size(), 4u);
  const auto& a = seen[0];
  EXPECT_EQ(a.file, session.dir() + "/staff.tbr");
  EXPECT_EQ(a.workArea, 1);
  EXPECT_EQ(a.scope, tabula::lang::ReportFormRequest::Scope::Next);
  EXPECT_EQ(a.scopeCount, 3);
  // The FOR and WHILE conditions arrive as source text, for whoever runs the report to evaluate
  // row by row. The heading below is evaluated beforehand: h + ' list' with h = 'Staff' arrives as
  // "Staff list".
  EXPECT_EQ(a.forExpr, "age > 20");
  EXPECT_EQ(a.whileExpr, "city <> 'X'");
  EXPECT_EQ(a.heading, "Staff list");
  EXPECT_TRUE(a.noEject && a.summary && a.noConsole);
  EXPECT_FALSE(a.preview || a.toPrinter);
  EXPECT_EQ(a.toFile, session.dir() + "/out.txt");
  // The parentheses make the name an expression, so this is the value of h with its capital kept,
  // not a report called h. Like the bare name above, it gets the extension tbr; r.rpt below keeps
  // the one it has.
  EXPECT_EQ(seen[1].file, session.dir() + "/Staff.tbr");
  EXPECT_TRUE(seen[1].preview);
  // What a statement without a scope clause asks for.
  EXPECT_EQ(seen[1].scope, tabula::lang::ReportFormRequest::Scope::All);
  EXPECT_EQ(seen[2].file, session.dir() + "/r.rpt");
  EXPECT_TRUE(seen[2].toPrinter && seen[2].prompt);
  EXPECT_EQ(seen[3].toPdf, session.dir() + "/y.pdf");

  // Without a hook: a run-time error, and the run goes on.
  out = session.run("REPORT FORM staff\n? 'on'\n");
  EXPECT_EQ(out.output, "on\n");
  EXPECT_EQ(out.errors, "1: Reports cannot be run here.\n");
}

TEST(LongStatements, ThePollIsAskedInsideThem) {
  // A host can stop a REPLACE, COUNT, LOCATE... over many rows: the poll is
  // asked inside the statement, not only between statements.
  Session session;
  // Enough rows for polls to fall inside one statement. The blank rows hold 0 in n.
  auto fill = session.run("CREATE TABLE many (n N(8))\nFOR i = 1 TO 20000\n  APPEND BLANK\nENDFOR\n");
  ASSERT_EQ(fill.errors, "");
  // The first statement turns each n into 1, so n < 0 matches no row afterwards: the others still
  // have to go through the whole table but list, copy or loop over nothing.
  for (const char* statement : {"REPLACE ALL n WITH n + 1", "COUNT FOR n < 0 TO k", "LOCATE FOR n < 0",
                                "SUM n TO s", "COPY TO big FOR n < 0", "SCAN FOR n < 0\nENDSCAN",
                                "CALCULATE MAX(n) TO m", "LIST OFF FOR n < 0"}) {
    int polls = 0;
    // The callback's result decides: false lets the run continue, true ends it.
    auto out = session.run(std::string("SELECT many\n") + statement + "\n", [&] {
      ++polls;
      return false;
    });
    EXPECT_EQ(out.errors, "") << statement;
    // These programs have two or three lines, so polling between statements alone would not reach
    // four calls.
    EXPECT_GE(polls, 4) << statement;
  }
  // Stopped part-way: the rows before the stop keep the new value, the run
  // ends there.
  int polls = 0;
  // The fourth poll stops the run. Empty output shows that the line after REPLACE was not reached.
  auto out = session.run("SELECT many\nREPLACE ALL n WITH 7\n? 'not here'\n", [&] { return ++polls > 3; });
  EXPECT_EQ(out.output, "");
  // Rows already replaced hold 7 and the rest still hold 1, so a count strictly between 0 and
  // 20000 means that REPLACE stopped part-way and kept what it had done.
  out = session.run("SELECT many\nCOUNT FOR n = 7 TO done\n? done > 0, done < 20000\n");
  EXPECT_EQ(out.output, ".T. .T.\n");
}

// The driver's name can differ between machines, so the environment may give it; a variable that
// is unset or empty falls back to SQLite3.
std::string sqliteDriver() {
  const char* v = std::getenv("QM_TEST_SQLITE_DRIVER");
  return v && *v ? v : "SQLite3";
}

TEST(SqlPassThrough, OnSqlite) {
  Session session;
  const std::string db = session.dir() + "/t.sqlite";
  // Tries a connection first and closes it again. The first handle is 1, so any other output is
  // taken to mean that the driver is not there, and the test is skipped instead of failing.
  auto probe = session.run("h = SQLSTRINGCONNECT('DRIVER={" + sqliteDriver() + "};Database=" + db +
                           "')\n? h\nIF h > 0\n  = SQLDISCONNECT(h)\nENDIF\n");
  if (probe.output != "         1\n") GTEST_SKIP() << "no SQLite ODBC driver '" << sqliteDriver() << "'";
  // ?who is filled from the variable, so name <> 'Tom' leaves Rex. A result goes to SQLRESULT
  // unless a third argument names the cursor. The failed select gives -1 and leaves its details to
  // AERROR(), with no run-time error. With Transactions at 2 an insert waits for SQLCOMMIT() or
  // SQLROLLBACK(), so after the rollback the count is 2 again.
  auto out = session.run(
      "h = SQLSTRINGCONNECT('DRIVER={" + sqliteDriver() + "};Database=" + db +
      "')\n? h > 0\n? SQLEXEC(h, 'create table pets (id integer, name varchar(20))')\n"
      "? SQLEXEC(h, \"insert into pets values (1, 'Rex'), (2, 'Tom')\")\nwho = 'Tom'\n"
      "? SQLEXEC(h, 'select id, name from pets where name <> ?who order by id')\n? ALIAS(), RECCOUNT(), ALLTRIM(name)\n"
      "? SQLEXEC(h, 'select count(*) as n from pets', 'counted')\n? ALIAS(), n\n"
      "? SQLTABLES(h, 'TABLE', 'tabs')\nLOCATE FOR LOWER(ALLTRIM(table_name)) = 'pets'\n? FOUND()\n"
      "? SQLEXEC(h, 'select * from nosuch')\n? AERROR(e), e(1)\n"
      "? SQLSETPROP(h, 'Transactions', 2)\n? SQLEXEC(h, \"insert into pets values (3, 'Kit')\")\n? SQLROLLBACK(h)\n"
      "? SQLEXEC(h, 'select count(*) as n from pets', 'again')\n? n\n"
      "? SQLEXEC(h, \"insert into pets values (4, 'Ada')\"), SQLCOMMIT(h)\n"
      "? SQLDISCONNECT(h)\n? SQLEXEC(h, 'select 1')\n");
  EXPECT_EQ(out.output,
            ".T.\n         1\n         1\n         1\nSQLRESULT          1 Rex\n         1\nCOUNTED    2\n"
            "         1\n.T.\n        -1\n         1       1526\n         1\n         1\n         1\n         1\n"
            "   2\n         1          1\n         1\n");
  // Using a closed handle is different from a failed query: it raises a run-time error, and that
  // line prints nothing.
  EXPECT_EQ(out.errors, "22: Connection handle is invalid.\n");
  // A new connection to the same file finds the two columns of pets. Its Transactions is 1, so the
  // 2 set earlier belonged to the old connection, and an unknown property gives -1.
  out = session.run("h = SQLSTRINGCONNECT('DRIVER={" + sqliteDriver() + "};Database=" + db +
                    "')\n? SQLCOLUMNS(h, 'pets', '', 'cols'), ALIAS(), RECCOUNT()\n"
                    "? SQLGETPROP(h, 'Transactions'), SQLSETPROP(h, 'Bogus', 1)\n? SQLDISCONNECT(0), SQLDISCONNECT(h)\n");
  // SQLDISCONNECT(0) closed h: the second call has no connection.
  EXPECT_EQ(out.output, "         1 COLS          2\n         1         -1\n");
  EXPECT_EQ(out.errors, "4: Connection handle is invalid.\n");
}

}  // namespace
