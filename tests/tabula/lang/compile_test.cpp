// The compiler: lexical rules, the errors it lists and the structures it
// checks, and input that is no program at all.
#include <gtest/gtest.h>

#include <string>

#include "lang_test_support.h"
#include "tabula/lang/source.h"

namespace {

using namespace tabula;

// Joins the errors in the order the compiler lists them, so expected texts pin that order too. An
// empty result means the text compiled; nothing is run here.
std::string errorsOf(const std::string& text) {
  auto p = lang::compileProgram(text);
  std::string out;
  for (auto& e : p->errors) out += std::to_string(e.line) + ": " + e.message + " | " + e.source + "\n";
  return out;
}

struct CompileCase {
  // Becomes the test's name suffix, so it must be unique and hold nothing but letters, digits and
  // underscores.
  const char* name;
  // Verbs may be cut to four letters or more (stor, REPL, REPLA), but ST is too short and DISPLAYX
  // runs past the full word; both are unrecognized.
  const char* program;
  const char* errors;
};

const CompileCase kCompileCases[] = {
    {"clean", "x = 1\nIF x = 1\n  ? x\nENDIF\n", ""},
    {"unlock_and_reprocess",
     "UNLOCK\nUNLOCK ALL\nUNLOCK RECORD 3 IN people\nUNLOCK IN 2 ALL\nUNLOCK people\nUNLOCK RECORD\n"
     "SET REPROCESS TO 5 SECONDS\nSET REPROCESS TO AUTOMATIC\nSET REPROCESS TO AUTO\nSET REPROCESS TO\n"
     "SET REPROCESS TO 5 SECONDS 2\nSET REPROCESS TO 5 MINUTES\nSET REPROCESS ON\n",
     "5: Command contains unrecognized phrase/keyword. | UNLOCK people\n"
     "6: Command is missing required clause. | UNLOCK RECORD\n"
     "11: Command contains unrecognized phrase/keyword. | SET REPROCESS TO 5 SECONDS 2\n"
     "12: Syntax error. | SET REPROCESS TO 5 MINUTES\n"
     "13: Command contains unrecognized phrase/keyword. | SET REPROCESS ON\n"},
    {"unknown_and_unsupported",
     "frobnicate 3\nBROWSE\nSORT ON name\nSET RELATION TO a INTO b\nST 2 TO b\n@ 1, 1 SAY 'x'\nON KEY LABEL F1 x\n",
     "1: Unrecognized command verb. | frobnicate 3\n"
     "3: Command is missing required clause. | SORT ON name\n"
     "5: Unrecognized command verb. | ST 2 TO b\n"
     "6: The statement @ ... SAY (screen input and output) is not supported. | @ 1, 1 SAY 'x'\n"
     "7: The statement ON KEY LABEL (screen input and output) is not supported. | ON KEY LABEL F1 x\n"},
    // UPDATE ON (the xBase statement) wants its key, FROM and REPLACE.
    {"update_on_clauses",
     "UPDATE ON item FROM sales\nUPDATE ON FROM sales REPLACE a WITH 1\nUPDATE ON item REPLACE a WITH 1\n"
     "UPDATE ON item FROM sales REPLACE a WITH\nUPDATE ON item FROM sales REPLACE a WITH 1, b\n"
     "UPDATE ON item FROM sales REPLACE a WITH 1 RANDOM x\nUPDATE ON item FROM s REPLACE a WITH 1, b WITH 2 RANDOM\n",
     "1: Command is missing required clause. | UPDATE ON item FROM sales\n"
     "2: Command is missing required clause. | UPDATE ON FROM sales REPLACE a WITH 1\n"
     "3: Command is missing required clause. | UPDATE ON item REPLACE a WITH 1\n"
     "4: Command is missing required clause. | UPDATE ON item FROM sales REPLACE a WITH\n"
     "5: Command is missing required clause. | UPDATE ON item FROM sales REPLACE a WITH 1, b\n"
     "6: Command contains unrecognized phrase/keyword. | UPDATE ON item FROM sales REPLACE a WITH 1 RANDOM x\n"},
    // The classic screen statements are refused by name; the workbench's
    // own windows (BROWSE, EDIT...) and input statements compile.
    {"screen_input_and_output",
     "@ 2, 3 GET x\nREAD\nDEFINE WINDOW w FROM 1, 1 TO 5, 5\nACTIVATE WINDOW w\nDEFINE MENU m\nMENU TO choice\n"
     "KEYBOARD 'x'\nLABEL FORM cards\nDO FORM entry\nON PAD p OF m DO x\nMODIFY FORM f\n"
     "BROWSE FIELDS name NOEDIT\nEDIT\nCHANGE\nAPPEND\nMODIFY STRUCTURE\nCREATE newtab\nACCEPT 'x' TO a\n"
     "INPUT TO b\nACCEPT 'no target'\n@ 1, 1 CLEAR TO 5, 5\n",
     "1: The statement @ ... GET (screen input and output) is not supported. | @ 2, 3 GET x\n"
     "2: The statement READ (screen input and output) is not supported. | READ\n"
     "3: The statement DEFINE WINDOW (screen input and output) is not supported. | DEFINE WINDOW w FROM 1, 1 TO 5, 5\n"
     "4: The statement ACTIVATE WINDOW (screen input and output) is not supported. | ACTIVATE WINDOW w\n"
     "5: The statement DEFINE MENU (screen input and output) is not supported. | DEFINE MENU m\n"
     "6: The statement MENU TO (screen input and output) is not supported. | MENU TO choice\n"
     "7: The statement KEYBOARD (screen input and output) is not supported. | KEYBOARD 'x'\n"
     "8: The statement LABEL FORM (screen input and output) is not supported. | LABEL FORM cards\n"
     "9: The statement DO FORM (screen input and output) is not supported. | DO FORM entry\n"
     "10: The statement ON PAD (screen input and output) is not supported. | ON PAD p OF m DO x\n"
     "11: The statement MODIFY FORM (screen input and output) is not supported. | MODIFY FORM f\n"
     "20: Command is missing required clause. | ACCEPT 'no target'\n"
     "21: The statement @ ... CLEAR (screen input and output) is not supported. | @ 1, 1 CLEAR TO 5, 5\n"},
    // What the screen statements set up is theirs too; CLEAR and SAVE of
    // other things are not.
    {"screen_state_statements",
     "SAVE SCREEN\nRESTORE SCREEN\nSAVE WINDOW ALL TO w\nCLEAR GETS\nCLEAR READ ALL\nCLEAR EVENTS\n"
     "CLEAR WINDOWS\nCLEAR TYPEAHEAD\nCLEAR MEMORY\nCLEAR\nSAVE TO vars\n",
     "1: The statement SAVE SCREEN (screen input and output) is not supported. | SAVE SCREEN\n"
     "2: The statement RESTORE SCREEN (screen input and output) is not supported. | RESTORE SCREEN\n"
     "3: The statement SAVE WINDOW (screen input and output) is not supported. | SAVE WINDOW ALL TO w\n"
     "4: The statement CLEAR GETS (screen input and output) is not supported. | CLEAR GETS\n"
     "5: The statement CLEAR READ (screen input and output) is not supported. | CLEAR READ ALL\n"
     "6: The statement CLEAR EVENTS (screen input and output) is not supported. | CLEAR EVENTS\n"
     "7: The statement CLEAR WINDOWS (screen input and output) is not supported. | CLEAR WINDOWS\n"
     "11: Command is not supported. | SAVE TO vars\n"},
    {"syntax_of_expressions",
     "x = (1 + \n? 1 +* 2\nIF\nENDIF\nREPLACE name\nUSE people BOGUS\n",
     "1: Syntax error. | x = (1 +\n2: Syntax error. | ? 1 +* 2\n"
     "3: Command is missing required clause. | IF\n5: Command is missing required clause. | REPLACE name\n"
     "6: Command contains unrecognized phrase/keyword. | USE people BOGUS\n"},
    {"stray_and_open_structures",
     "ENDIF\nELSE\nENDDO\nNEXT\nENDSCAN\nCASE x\nEXIT\nIF .T.\n  DO WHILE .T.\nENDIF\nFOR i = 1 TO 2\n",
     "1: ENDIF without IF. | ENDIF\n2: ELSE without IF. | ELSE\n3: ENDDO without DO WHILE. | ENDDO\n"
     "4: NEXT without FOR. | NEXT\n5: ENDSCAN without SCAN. | ENDSCAN\n6: CASE without DO CASE. | CASE x\n"
     "7: EXIT is not valid outside a loop. | EXIT\n10: ENDIF without IF. | ENDIF\n"
     "11: FOR is missing its ENDFOR. | FOR i = 1 TO 2\n9: DO WHILE is missing its ENDDO. | DO WHILE .T.\n"
     "8: IF is missing its ENDIF. | IF .T.\n"},
    {"structure_closed_by_procedure",
     "IF .T.\nPROCEDURE p\n? 1\nDO CASE\n? 'before case'\nCASE .T.\nENDCASE\n",
     "1: IF is missing its ENDIF. | IF .T.\n5: Statement is not valid before the first CASE. | ? 'before case'\n"},
    {"keywords_abbreviated",
     "stor 1 to x\nREPL name WITH 'a'\nDISP\nREPLA name WITH 'b'\nDISPLAYX\n",
     "5: Unrecognized command verb. | DISPLAYX\n"},
    {"new_statements",
     "ENDTEXT\nCOPY TO x TYPE BOGUS\nCREATE TABLE t (a Z(1))\nCREATE TABLE t (a C(x))\n"
     "INSERT INTO t (a, b) VALUES (1)\nCALCULATE STD(a)\nRELEASE ALL LIKE\nCLEAR WINDOWS\nFOR EACH x\nENDFOR\n"
     "SET PROCEDURE TO a, b ADDITIVE\nREPORT FORM\nUSE t AGAIN\nDELETE TAG\nTEXT\n  ? 'inside'\n",
     "1: ENDTEXT without TEXT. | ENDTEXT\n2: Command contains unrecognized phrase/keyword. | COPY TO x TYPE BOGUS\n"
     "3: Field type 'Z' is invalid. | CREATE TABLE t (a Z(1))\n4: Syntax error. | CREATE TABLE t (a C(x))\n"
     "5: Too many arguments. | INSERT INTO t (a, b) VALUES (1)\n6: Command is not supported. | CALCULATE STD(a)\n"
     "7: Command is missing required clause. | RELEASE ALL LIKE\n8: The statement CLEAR WINDOWS (screen input and output) is not supported. | CLEAR WINDOWS\n"
     "9: Command is missing required clause. | FOR EACH x\n12: Command is missing required clause. | REPORT FORM\n"
     "14: Command is missing required clause. | DELETE TAG\n"
     "15: TEXT is missing its ENDTEXT. | TEXT\n"},
    {"line_ends_and_continuation", "x = 1 + ;\r\n 2\r? x\r\n\r\nIF x = 3 ;\n  && note\n\nENDIF\nENDIF\n",
     "9: ENDIF without IF. | ENDIF\n"},
};

class Compile : public ::testing::TestWithParam<CompileCase> {};

TEST_P(Compile, Errors) { EXPECT_EQ(errorsOf(GetParam().program), GetParam().errors); }

INSTANTIATE_TEST_SUITE_P(Lang, Compile, ::testing::ValuesIn(kCompileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Source, DecodesCodePage1252WhenNotUtf8) {
  // A lone E9 byte is not valid UTF-8, so the text is read as code page 1252 and the letter grows
  // to two bytes. The next check starts from valid UTF-8: only its byte order mark is dropped.
  EXPECT_EQ(lang::decodeSource("? \"caf\xE9\""), "? \"caf\xC3\xA9\"");
  EXPECT_EQ(lang::decodeSource("\xEF\xBB\xBF? \"caf\xC3\xA9\""), "? \"caf\xC3\xA9\"");
  langtest::Session session;
  auto out = session.run(lang::decodeSource("x = \"\x80\"\n? LEN(x), x\n"));
  // Byte 80 is the euro sign in code page 1252, three bytes in UTF-8. LEN still gives 1 because it
  // counts characters, not bytes.
  EXPECT_EQ(out.output, "         1 \xE2\x82\xAC\n");
}

TEST(Source, StatementsKeepTheirFirstLineAndTheStringsTheirDelimiters) {
  auto lines = lang::splitStatements("* c\n\n? [a && b], 'x;' ;\n  + \"y\"  && z\nNOTE n\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].line, 3);
  EXPECT_EQ(lines[0].text, "? [a && b], 'x;' + \"y\"");
  langtest::Session session;
  // A bracket opens a string after ? but a subscript after the name a.
  EXPECT_EQ(session.run("? [a && b], 'x;' ;\n  + \"y\"  && z\ndime a(2)\na[1] = 'q'\n? a[1]\n").output,
            "a && b x;y\nq\n");
}

TEST(Source, BadInputIsListedNotRun) {
  // Binary bytes, a huge line, deep nesting: errors with their lines, and
  // nothing runs.
  std::string binary("\x00\x01\xFF\xFE\x7F", 5);
  // The string is built with a length because its first byte is zero, which would otherwise end it
  // at once.
  EXPECT_NE(errorsOf(lang::decodeSource(binary)), "");
  std::string huge = "x = '" + std::string(200000, 'a') + "'\n? 'never'\n";
  // The listing cuts the source at 200 characters: five for x = ' and 195 letters.
  EXPECT_EQ(errorsOf(huge), "1: Line is too long. | x = '" + std::string(195, 'a') + "\n");
  std::string parens = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n";
  // Nesting this deep has to come back as an error, not exhaust the stack; the wording is left
  // open.
  EXPECT_NE(errorsOf(parens), "");
  std::string ifs;
  for (int i = 0; i < 5000; ++i) ifs += "IF .T.\n";
  for (int i = 0; i < 5000; ++i) ifs += "ENDIF\n";
  ifs += "? 'deep'\n";
  // Unlike parentheses, 5000 nested IFs are accepted, and the run below gets through them.
  EXPECT_EQ(errorsOf(ifs), "");
  langtest::Session session;
  EXPECT_EQ(session.run(ifs).output, "deep\n");
  auto out = session.run("? 'never'\nENDDO\n");
  EXPECT_EQ(out.output, "");
  EXPECT_EQ(out.compileErrors, "2: ENDDO without DO WHILE.\n");
}

TEST(Runner, PollStopsTheRun) {
  langtest::Session session;
  int polls = 0;
  auto out = session.run("DO WHILE .T.\n  ?? 'x'\nENDDO\n", [&] { return ++polls > 7; });
  EXPECT_EQ(out.output, "xxx\n");  // seven statements ran: ENDDO tests the loop
  EXPECT_EQ(out.errors, "");
}

TEST(Runner, MacroTextsAreCompiledOncePerDistinctText) {
  // The same macro text in a loop reads the variable on each pass.
  langtest::Session session;
  // Three passes of n + 1 give 3, then the new text n * 10 gives 30. Reusing compiled code by
  // variable name instead of by text would give 4.
  auto out = session.run("n = 0\nc = 'n + 1'\nFOR i = 1 TO 3\n  n = &c\nNEXT\n? n\nc = 'n * 10'\nn = &c\n? n\n");
  EXPECT_EQ(out.output, "         3\n        30\n");
}

}  // namespace
