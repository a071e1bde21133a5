// The compiler: script texts and the exact error text they produce, and the
// rows they compile to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_compiler.h"

namespace {

using script::ExecCommand;
using script::ScriptRun;

// Compiles script texts in memory and checks the error text and the command rows that result; no
// script is executed. Each call starts from a new ScriptRun, so no prefix setting, row or error
// carries over between cases. The table of error cases compares complete error texts, with lines
// building the script and err the expected messages. The later tests read CurLoadCommands, which
// holds what the first pass gathered, and CurExecCommands, which holds the parsed fields.
ScriptRun compile(const std::string& text) {
  ScriptRun run;
  script::compileScriptText(run, text);
  return run;
}

// Joins lines with CR, the script's usual line end.
std::string lines(std::initializer_list<const char*> ls) {
  // Collects the script text; an empty list gives an empty script.
  std::string out;
  for (const char* l : ls) {
    out += l;
    // The last line gets an ending too, so cases about other line ends or a missing final one
    // spell out their text instead of using this helper.
    out += "\r\n";
  }
  return out;
}

// Messages end in a bare CR, unlike the script lines, so several expected errors can be joined by
// plain concatenation.
std::string err(int line, const std::string& message) {
  return "Error in line " + std::to_string(line) + ": " + message + "\r";
}

// One script with its complete expected error text; an empty expected text means that the script
// compiles.
struct ErrorCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string script;
  std::string expected;  // the whole error text
};

// Needs no members, since each case brings its script and expectation as the parameter.
class CompileErrors : public testing::TestWithParam<ErrorCase> {};

// Runs once for each entry of kErrorCases.
TEST_P(CompileErrors, WritesExactErrorText) {
  const ScriptRun run = compile(GetParam().script);
  // Comparing the whole text also catches extra, missing or reordered messages, which a search for
  // one message would let through.
  EXPECT_EQ(run.cerrorstring, GetParam().expected);
  // The flag has to agree with the text: set when there is an error text, clear when there is
  // none.
  EXPECT_EQ(run.bscriptonerror, !GetParam().expected.empty());
}

const ErrorCase kErrorCases[] = {
    // ---- lines, comments, dispatch
    {"OnlyComments", lines({"* a comment", "&& another", "", "   "}), ""},
    {"EndCompileAtTop", lines({"@ENDCOMPILE", "@NONSENSE", "text"}), ""},
    {"TextBeforeFirstCommand", lines({"hello", "  world  ", "@SQLCOMMIT"}),
     "hello\r" + err(1, "Unrecognized command.") + "world\r" + err(2, "Unrecognized command.")},
    {"TextCutAtAmpersands", lines({"junk && note"}), "junk\r" + err(1, "Unrecognized command.")},
    {"UnknownWordAfterFirstPassEntries", lines({"stray", "@FOO x", "@SQLCOMMIT"}),
     "stray\r" + err(1, "Unrecognized command.") + "@FOO \r" + err(2, "Unrecognized command.")},
    {"WordThatOnlyBeginsWithCommand", lines({"@OPENX a b"}),
     "@OPENX \r" + err(1, "Unrecognized command.")},
    {"PrefixAlone", lines({"@"}), "@ \r" + err(1, "Unrecognized command.")},
    {"ByteOrderMarkBeforeFirstLine", "\xEF\xBB\xBF" + lines({"@SQLCOMMIT", "@FOO"}),
     "@FOO \r" + err(2, "Unrecognized command.")},
    {"ByteOrderMarkOnlyAtTheStart", lines({"x", "\xEF\xBB\xBF@FOO"}),
     "x\r" + err(1, "Unrecognized command.") + "\xEF\xBB\xBF@FOO\r" + err(2, "Unrecognized command.")},
    {"LongWordCutTo20", lines({"@ABCDEFGHIJKLMNOPQRSTUVWXYZ"}),
     "@ABCDEFGHIJKLMNOPQRS \r" + err(1, "Unrecognized command.")},
    {"AltPrefixHash", lines({"@ALTCMDPREFIX #", "#SQLCOMMIT", "@SQLROLLBACK", "#FOO"}),
     "@FOO \r" + err(4, "Unrecognized command.")},
    {"AltPrefixLowerLetter", lines({"@ALTCMDPREFIX x", "xSQLCOMMIT", "XSQLCOMMIT"}),
     "xSQLCOMMIT\r" + err(2, "Unrecognized command.")},
    {"AltPrefixCleared", lines({"@ALTCMDPREFIX #", "@ALTCMDPREFIX", "#SQLCOMMIT"}),
     "#SQLCOMMIT\r" + err(3, "Unrecognized command.")},
    {"AfterEndCompileNothing", lines({"@SQLCOMMIT", "@ENDCOMPILE", "@FOO", "junk"}), ""},
    {"LoneLfEndsLine", "@FOO\n@BAR\n", "@FOO \r" + err(1, "Unrecognized command.") + "@BAR \r" +
                                           err(2, "Unrecognized command.")},
    {"BareCrEndsLine", "@FOO\r@BAR", "@FOO \r" + err(1, "Unrecognized command.") + "@BAR \r" +
                                         err(2, "Unrecognized command.")},

    // ---- @OPEN
    {"OpenEmpty", lines({"@OPEN"}), err(1, "Missing <Connection Alias> in @Open command.")},
    {"OpenBadAlias", lines({"@OPEN 1abc DSN=x;"}),
     err(1, "Invalid <Connection Alias> in @Open command: 1ABC")},
    {"OpenAll", lines({"@OPEN all DSN=x;"}),
     err(1, "Invalid <Connection Alias> in @Open command: ALL")},
    {"OpenHyphen", lines({"@OPEN a-b DSN=x;"}),
     err(1, "Invalid <Connection Alias> in @Open command: A-B")},
    {"OpenAlias51", "@OPEN " + std::string(51, 'a') + " DSN=x;",
     err(1, "<Connection Alias> in @Open command is too long (exceeds 50 char): " +
                std::string(51, 'A'))},
    {"OpenAlias50", "@OPEN " + std::string(50, 'a') + " DSN=x;", ""},
    {"OpenNoMode", lines({"@OPEN a"}), err(1, "Missing <Connection Mode> in @Open command.")},
    {"OpenModeNoEquals", lines({"@OPEN a dsn x"}),
     err(1, "Invalid <Connection Mode> in @Open command: DSN ")},
    {"OpenBlankBeforeEquals", lines({"@OPEN a dsn =x;"}),
     err(1, "Invalid <Connection Mode> in @Open command: DSN = ")},
    {"OpenOtherKey", lines({"@OPEN a drv=x;"}),
     err(1, "Invalid <Connection Mode> in @Open command: DRV= ")},
    {"OpenNoDsn", lines({"@OPEN a DSN="}), err(1, "Missing <Data Source Name> in @Open command.")},
    {"OpenDsnNoSemicolon", lines({"@OPEN a DSN=src"}), err(1, "Invalid @Open command syntax.")},
    {"OpenPwdWithoutUid", lines({"@OPEN a DSN=src;PWD=secret;"}),
     err(1, "Invalid @Open command syntax.")},
    {"OpenUidNoSemicolon", lines({"@OPEN a DSN=src;UID=me"}),
     err(1, "Invalid @Open command (looking for 'UID=')")},
    {"OpenNotPwd", lines({"@OPEN a DSN=src;UID=me;PASS=x;"}),
     err(1, "Invalid @Open command (looking for 'PWD=')")},
    {"OpenPwdNoSemicolon", lines({"@OPEN a DSN=src;UID=me;PWD=secret"}),
     err(1, "Invalid @Open command syntax.")},
    {"OpenMoreAfterPwd", lines({"@OPEN a DSN=src;UID=me;PWD=secret;x"}),
     err(1, "Invalid @Open command (more text after 'PWD=')")},
    {"OpenStrEmptyIsFine", lines({"@OPEN a STR="}), ""},
    {"OpenPromptIgnoresRest", lines({"@OPEN a prompt whatever"}), ""},

    // ---- @SELECT, @CLOSE
    {"SelectEmpty", lines({"@SELECT"}), err(1, "Missing <Connection Alias> in @Select command.")},
    {"SelectAll", lines({"@SELECT all"}),
     err(1, "Invalid <Connection Alias> in @Select command: ALL")},
    {"SelectTooLong", "@SELECT " + std::string(51, 'b'),
     err(1, "<Connection Alias> in @Select command is too long (exceeds 50 char): " +
                std::string(51, 'B'))},
    {"CloseEmpty", lines({"@CLOSE"}), err(1, "Missing <Connection Alias> in @Close command.")},
    {"CloseAllCompiles", lines({"@CLOSE all"}), ""},
    {"CloseBad", lines({"@CLOSE _a.b"}),
     err(1, "Invalid <Connection Alias> in @Close command: _A.B")},

    // ---- @SQLSETPROP
    {"SetPropEmpty", lines({"@SQLSETPROP"}), err(1, "Missing Parameters in @SQLSETPROP command.")},
    {"SetPropUnknown", lines({"@SQLSETPROP speed 3"}),
     err(1, "Invalid Option in @SQLSetProp command: SPEED")},
    {"SetPropNoValue", lines({"@SQLSETPROP QueryTimeOut"}),
     err(1, "Missing Value in @SQLSetProp QUERYTIMEOUT command.")},
    {"SetPropDoubleBlankFindsValue", lines({"@SQLSETPROP querytimeout   30"}), ""},
    {"SetPropQuery601", lines({"@SQLSETPROP querytimeout 601"}),
     err(1, "Invalid Value for @SQLSetProp QueryTimeOut: 601")},
    {"SetPropQuery600", lines({"@SQLSETPROP querytimeout 600"}), ""},
    {"SetPropConnectNotNumber", lines({"@SQLSETPROP connecttimeout 1.5"}),
     err(1, "Invalid Value for @SQLSetProp ConnectTimeOut: 1.5")},
    {"SetPropPacketNegative", lines({"@SQLSETPROP packetsize -1"}),
     err(1, "Invalid Value for @SQLSetProp PacketSize: -1")},
    {"SetPropIdleNegative", lines({"@SQLSETPROP idletimeout -7"}),
     err(1, "Invalid Value for @SQLSetProp IdleTimeOut: -7")},
    {"SetPropWaitBad", lines({"@SQLSETPROP waittime abc"}),
     err(1, "Invalid Value for @SQLSetProp WaitTime: abc")},
    {"SetPropTransactionsBad", lines({"@SQLSETPROP transactions sometimes"}),
     err(1, "Invalid Value for @SQLSetProp Transactions: SOMETIMES")},
    {"SetPropRollbackBad", lines({"@SQLSETPROP disconnectrollback yes"}),
     err(1, "Invalid Value for @SQLSetProp DisconnectRollBack: YES")},

    // ---- @SQLEXEC, @SQLCOMMIT, @SQLTABLES
    {"ExecEmpty", lines({"@SQLEXEC"}), err(1, "Missing <SQL Command> in @SQLExec command.")},
    {"CommitWithText", lines({"@SQLCOMMIT now please"}), ""},
    {"TablesRowsExtra", lines({"@SQLTABLES rows extra"}), ""},
    {"TablesCount", lines({"@SQLTABLES count"}),
     err(1, "Invalid option in @SQLTables command: COUNT ")},

    // ---- @REPORT
    {"ReportEmpty", lines({"@REPORT"}), err(1, "Missing <Report Name> in @Report command.")},
    {"ReportDoublePreview", lines({"@REPORT PREVIEW preview C:\\Reports\\x.tbr"}),
     err(1, "Invalid @Report command syntax.")},
    {"ReportOnlyKeywords", lines({"@REPORT PROMPT PREVIEW"}),
     err(1, "Missing <Report Name> in @Report command.")},
    {"ReportBadName", lines({"@REPORT a<b>.tbr"}),
     err(1, "Invalid <Report Name> in @Report command: a<b>.tbr")},

    // ---- @COPY
    {"CopyEmpty", lines({"@COPY"}), err(1, "Missing 'To' in @Copy command.")},
    {"CopyBadOption", lines({"@COPY into x"}), err(1, "Invalid option in @Copy command: INTO ")},
    {"CopyToXlsAlone", lines({"@COPY TO XLS"}), err(1, "Missing <File Type> in @Copy To command.")},
    {"CopyToNothing", lines({"@COPY TO"}), err(1, "Missing <File Type> in @Copy To command.")},
    {"CopyToXlsx", lines({"@COPY TO XLSX out.xls"}),
     err(1, "Invalid <File Type> in @Copy To command: XLSX ")},
    {"CopyToBadName", lines({"@COPY TO csv out|1.csv"}),
     err(1, "Invalid <File Name> in @Copy To command: out|1.csv")},
    {"CopyPromptAnything", lines({"@COPY PROMPT anything"}), ""},

    // ---- @DEFAULTDIR
    {"DefaultDirEmpty", lines({"@DEFAULTDIR"}), err(1, "Missing option in @DefaultDir command.")},
    {"DefaultDirPromptNow", lines({"@DEFAULTDIR PROMPT NOW"}),
     err(1, "Invalid option in @DefaultDir Prompt command: NOW")},
    {"DefaultDirMissingCompiles", lines({"@DEFAULTDIR /no/such/dir/anywhere"}), ""},

    // ---- @SET
    {"SetEmpty", lines({"@SET"}), err(1, "Missing <Set Option> in @Set command.")},
    {"SetDateAlone", lines({"@SET DATE"}), err(1, "Missing <Set Option> in @Set command.")},
    {"SetDateToGerman", lines({"@SET DATE TO GERMAN", "@SET DATE german", "@SET TO DATE GERMAN"}),
     ""},
    {"SetDateTwoWords", lines({"@SET DATE BRITISH english"}),
     err(1, "Invalid <Date Option> in @SET DATE command: BRITISH ENGLISH ")},
    {"SetUnknown", lines({"@SET colour red"}), err(1, "Invalid <Set Option> in @Set command: COLOUR")},
    {"SetHoursBad", lines({"@SET HOURS 13"}), err(1, "Invalid <Hour Option> in @Set Hours command: 13 ")},
    {"SetCenturyBad", lines({"@SET CENTURY maybe"}),
     err(1, "Invalid <Century Option> in @Set Century command: MAYBE ")},
    {"SetSafetyBad", lines({"@SET SAFETY 1"}),
     err(1, "Invalid <Safety Option> in @Set Safety command: 1 ")},
    {"SetPointBad", lines({"@SET POINT dash"}),
     err(1, "Invalid <Decimal Point Option> in @Set Point command: DASH ")},

    // ---- @ON, @ONERROR
    {"OnEmpty", lines({"@ON"}), err(1, "Missing <Option> in @On command.")},
    {"OnOther", lines({"@ON escape do"}), err(1, "Invalid <Option> in @On command: ESCAPE")},
    {"OnErrorBadWav", lines({"@ON ERROR stop PLAY ring.mp3"}),
     err(1, "Invalid <Wake Up Call File> in @OnError command (must be a .wav file): ring.mp3")},
    {"OnErrorEmptyPlay", lines({"@ONERROR stop PLAY"}),
     err(1, "Invalid <Wake Up Call File> in @OnError command: ")},

    // ---- messages
    {"MessageBoxEmpty", lines({"@MESSAGEBOX"}),
     err(1, "Missing <Message Text> in @MessageBox command.")},
    {"MessageBoxPlayAgain", lines({"@MESSAGEBOX Press OK to play again"}),
     err(1, "Invalid <Wake Up Call File> in @MessageBox command (must be a .wav file): again")},
    {"MessageBoxDonePlay", lines({"@MESSAGEBOX Done PLAY"}),
     err(1, "Missing <Wake Up Call File> in @MessageBox command: ")},
    {"MessageBoxOnlyPlay", lines({"@MESSAGEBOX PLAY ring.wav"}),
     err(1, "Missing <Message Text> in @MessageBox command.")},
    {"SendMessageEmpty", lines({"@SENDMESSAGE"}),
     err(1, "Missing <Message Text> in @SendMessage command.")},
    {"ClearMessagePlayEmpty", lines({"@CLEARMESSAGE PLAY"}),
     err(1, "Missing <Wake Up Call File> in @ClearMessage command: ")},
    {"ClearMessageOtherTextIgnored", lines({"@CLEARMESSAGE all of it"}), ""},
    {"EndRunDonePlay", lines({"@ENDRUN Done PLAY"}),
     err(1, "Invalid <Wake Up Call File> in @EndRun command: ")},

    // ---- @SKIPRUN, @RESUMERUN
    {"SkipRunNow", lines({"@SKIPRUN now"}), err(1, "Invalid <Wake Up Call File> in @SkipRun: now")},
    {"SkipRunFinalPlay", lines({"@SKIPRUN PLAY"}),
     err(1, "Invalid <Wake Up Call File> in @SkipRun: PLAY")},
    {"ResumeRunBadWav", lines({"@RESUMERUN PLAY x.mp3"}),
     err(1, "Invalid <Wake Up Call File> in @ResumeRun command (must be a .wav file): x.mp3")},
    {"SkipAndResumeAlone", lines({"@SKIPRUN", "@RESUMERUN PLAY bell.WAV"}), ""},

    // ---- @SLEEP
    {"SleepEmpty", lines({"@SLEEP"}), err(1, "Missing <Wait Time> in @Sleep command.")},
    {"SleepOnlyPlay", lines({"@SLEEP PLAY a.wav"}), err(1, "Missing <Wait Time> in @Sleep command.")},
    {"Sleep7200", lines({"@SLEEP 7200"}), ""},
    {"Sleep7201", lines({"@SLEEP 7201"}),
     err(1, "Invalid <Wait Time> in @Sleep command (must be in the range 0-7200): 7201")},
    {"SleepNegative", lines({"@SLEEP -1"}),
     err(1, "Invalid <Wait Time> in @Sleep command (must be in the range 0-7200): -1")},
    {"SleepNotNumber", lines({"@SLEEP 1.5"}), err(1, "Invalid <Wait Time> in @Sleep command: 1.5")},
    {"SleepMp3", lines({"@SLEEP 10 PLAY C:\\Sounds\\ring.mp3"}),
     err(1,
         "Invalid <Wake Up Call File> in @Sleep command (must be a .wav file): C:\\Sounds\\ring.mp3")},
    {"SleepNumberConvention", lines({"@SLEEP 12-3", "@SLEEP +"}), ""},

    // ---- @EXECUTE
    {"ExecuteEmpty", lines({"@EXECUTE"}), err(1, "Missing <Program Name> in @Execute command.")},
    {"ExecuteUsingNothing", lines({"@EXECUTE C:\\Tools\\edit.exe USING"}),
     err(1, "Missing <Parameter List> in @Execute command.")},
    {"ExecuteBadName", lines({"@EXECUTE ed?t.exe"}),
     err(1, "Invalid <Program Name> in @Execute command: ed?t.exe")},

    // ---- many errors, each with its own line number
    {"EveryFaultyLineListed",
     lines({"@OPEN a DSN=src;", "@SQLEXEC select 1", "@SLEEP x", "* note", "@SQLEXEC",
            "   select", "@COPY TO XLS"}),
     err(3, "Invalid <Wait Time> in @Sleep command: x") +
         err(7, "Missing <File Type> in @Copy To command.")},
};

// Must come after the table, whose entries it takes over as the parameters.
INSTANTIATE_TEST_SUITE_P(Script, CompileErrors, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) {
                           // Without this function the cases would be numbered, and a failure
                           // would not say which script it belongs to.
                           return std::string(info.param.name);
                         });

// ---- rows and loaded commands

TEST(CompilerFirstPass, CommandWordUpperCasedCommentCutAndTrimmed) {
  // Puts blanks before the prefix, between the prefix and its word, and around the comment, so
  // that each kind of trimming is exercised by one line.
  const ScriptRun run = compile("   @  sqlexec select 1   && the note  \r\n");
  ASSERT_EQ(run.CurLoadCommands.size(), 1u);
  // The blanks after the prefix are gone and the word is in upper case, so later steps can compare
  // command words directly.
  EXPECT_EQ(run.CurLoadCommands[0].loadcommand, "@SQLEXEC");
  // Three blanks stood before the comment and two remain. The text is trimmed and then given the
  // two blanks that separate it from a continuation line, as the next test shows.
  EXPECT_EQ(run.CurLoadCommands[0].loadcomplement, "select 1  ");
  ASSERT_EQ(run.CurExecCommands.size(), 1u);
  // With no continuation following, those two blanks are trimmed off again in the executable row.
  EXPECT_EQ(run.CurExecCommands[0].execstring, "select 1");
}

TEST(CompilerFirstPass, ContinuationLinesJoinedWithTwoThenOneBlank) {
  // The comment stands between the command and its continuation, to show that it neither ends the
  // command nor adds to it.
  const ScriptRun run = compile(lines({"@SQLEXEC select a,", "* dropped comment", "   b  from",
                                       "t   where x  =  1"}));
  ASSERT_EQ(run.CurExecCommands.size(), 1u);
  // Two blanks follow "select a," and one joins "from" to "t". Blanks inside a line, such as those
  // around the equals sign, are left alone because they could belong to a quoted text.
  EXPECT_EQ(run.CurExecCommands[0].execstring, "select a,  b  from t   where x  =  1");
  // A command spread over several lines is known by the line on which it starts, so run-time
  // messages point there.
  EXPECT_EQ(run.CurExecCommands[0].execlineno, 1);
}

// Lines used to be read in pieces of 254 characters joined by a blank, which
// put a blank inside long literals. A line is now one line whatever its length.
TEST(CompilerFirstPass, LongLineReadWholeAndCountedOnce) {
  // Far longer than 254, so reading in pieces would show up as blanks inside the literal.
  const std::string literal(5000, 'x');
  const ScriptRun run = compile("@SQLEXEC select '" + literal + "'\r\n@FOO\r\n");
  ASSERT_EQ(run.CurExecCommands.size(), 1u);
  EXPECT_EQ(run.CurExecCommands[0].execstring, "select '" + literal + "'");
  EXPECT_EQ(run.cerrorstring, "@FOO \r" + err(2, "Unrecognized command."));
}

TEST(CompilerFirstPass, LineNumbersCountBlankAndCommentLines) {
  const ScriptRun run = compile(lines({"", "* c", "@SQLCOMMIT", "", "@SQLROLLBACK"}));
  ASSERT_EQ(run.CurExecCommands.size(), 2u);
  EXPECT_EQ(run.CurExecCommands[0].execlineno, 3);
  EXPECT_EQ(run.CurExecCommands[1].execlineno, 5);
}

TEST(CompilerRows, OpenDsnFieldsAndPasswordNeverInErrors) {
  // Blanks are placed around the keys and values on purpose, and the password contains a blank and
  // an equals sign.
  const ScriptRun run =
      compile(lines({"@OPEN sales DSN=Sales Db ; uid= me ; PWD= pa ss=w0rd;", "@OPEN b STR=Driver=x;Pwd=y",
                     "@OPEN c prompt"}));
  // A fatal check, because the rows are indexed below.
  ASSERT_EQ(run.CurExecCommands.size(), 3u);
  const ExecCommand& a = run.CurExecCommands[0];
  EXPECT_EQ(a.execcommand, "@OPEN");
  // Aliases are stored in upper case, so a script may write them in any case.
  EXPECT_EQ(a.execsqlaliasname, "SALES");
  // The mode keeps its equals sign, while PROMPT, which takes no value, has none.
  EXPECT_EQ(a.execopenopt, "DSN=");
  // Only the outer blanks are trimmed; the one inside the name stays.
  EXPECT_EQ(a.execopendsn, "Sales Db");
  EXPECT_EQ(a.execopenuid, "me");
  // The value runs up to the next semicolon, so a blank or an equals sign within it does not end
  // it.
  EXPECT_EQ(a.execopenpwd, "pa ss=w0rd");
  EXPECT_EQ(run.CurExecCommands[1].execopenopt, "STR=");
  // A STR= connection takes the rest of the line as it stands, semicolons included, since these
  // part the driver's own settings.
  EXPECT_EQ(run.CurExecCommands[1].execopenconstr, "Driver=x;Pwd=y");
  EXPECT_EQ(run.CurExecCommands[2].execopenopt, "PROMPT");
  EXPECT_TRUE(run.cerrorstring.empty());

  // The text after the closing semicolon makes the command fail once the password has been read,
  // when it could most easily slip into the message.
  const ScriptRun bad = compile(lines({"@OPEN a DSN=src;UID=u;PWD=topsecret;more"}));
  EXPECT_EQ(bad.cerrorstring.find("topsecret"), std::string::npos);
}

TEST(CompilerRows, SetPropStoredLowerCaseWithConvertedValue) {
  // The keywords are written in mixed case, to show that neither the setting nor its value depends
  // on case.
  const ScriptRun run = compile(lines({"@SQLSETPROP QueryTimeOut 30", "@SQLSETPROP transactions manual",
                                       "@SQLSETPROP Transactions AUTOMATIC",
                                       "@SQLSETPROP disconnectrollback false"}));
  ASSERT_EQ(run.CurExecCommands.size(), 4u);
  // Setting names are stored in lower case, unlike command words and aliases, so code that
  // compares them must use lower case.
  EXPECT_EQ(run.CurExecCommands[0].execsetpropsetting, "querytimeout");
  EXPECT_EQ(run.CurExecCommands[0].execsetpropvalue, 30);
  // Words become numbers here: manual is 0 and automatic is 1, and false is stored as 0 in the
  // last row.
  EXPECT_EQ(run.CurExecCommands[1].execsetpropvalue, 0);
  EXPECT_EQ(run.CurExecCommands[2].execsetpropvalue, 1);
  EXPECT_EQ(run.CurExecCommands[3].execsetpropvalue, 0);
}

TEST(CompilerRows, OutputAndControlFields) {
  const ScriptRun run = compile(lines({
      "@REPORT PROMPT PREVIEW C:\\Reports\\x.tbr",   // 1
      "@COPY TO xls my out.xls",                     // 2
      "@COPY PROMPT anything",                       // 3
      "@SET TO DATE german",                         // 4
      "@ON ERROR failed here ENDRUN now PLAY bell.wav",  // 5
      "@ONERROR",                                    // 6
      "@ONERROR ENDRUN",                             // 7
      "@EXECUTE C:\\Tools\\edit.exe USING a.txt,b.txt",  // 8
      "@SLEEP 12-3 PLAY ring.wav",                   // 9
      "@DEFAULTDIR prompt",                          // 10
      "@BROWSE",                                     // 11
      "@SQLTABLES rows",                             // 12
  }));
  // Checked first, because the rows are read by position below. This also prints the compiler's
  // message when a line is refused.
  ASSERT_EQ(run.cerrorstring, "");
  // Each script line gives one row, so the row index is the number in the line's comment minus
  // one.
  ASSERT_EQ(run.CurExecCommands.size(), 12u);
  const auto& r = run.CurExecCommands;
  EXPECT_EQ(r[0].execreportname, "C:\\Reports\\x.tbr");
  // PROMPT and PREVIEW go into separate fields, so the row does not depend on the order in which
  // the script names them.
  EXPECT_EQ(r[0].execreportprev, "PREVIEW");
  EXPECT_EQ(r[0].execreportprmt, "PROMPT");
  // The two words @COPY TO become one command name, whereas @COPY PROMPT is told apart by its type
  // field.
  EXPECT_EQ(r[1].execcommand, "@COPYTO");
  EXPECT_EQ(r[1].execcopytype, "XLS");
  // The file name is the rest of the line after the type, so it may contain blanks without quotes.
  EXPECT_EQ(r[1].execcopyfile, "my out.xls");
  EXPECT_EQ(r[2].execcopytype, "PROMPT");
  // The text after PROMPT is dropped and not taken for a file name.
  EXPECT_EQ(r[2].execcopyfile, "");
  // @SET TO DATE gives the same command as @SET DATE TO would: the option becomes part of the
  // command name, and its value has a field of its own.
  EXPECT_EQ(r[3].execcommand, "@SETDATE");
  EXPECT_EQ(r[3].execsetdate, "GERMAN");
  EXPECT_EQ(r[4].execcommand, "@ONERROR");
  EXPECT_EQ(r[4].execonerroropt, "ENDRUN");
  EXPECT_EQ(r[4].execonerrormsg, "failed herenow");
  EXPECT_EQ(r[4].execonerrorcall, "bell.wav");
  // A bare @ONERROR is valid and gives a row with an empty option and message.
  EXPECT_EQ(r[5].execonerroropt, "");
  EXPECT_EQ(r[5].execonerrormsg, "");
  EXPECT_EQ(r[6].execonerroropt, "ENDRUN");
  EXPECT_EQ(r[6].execonerrormsg, "");
  EXPECT_EQ(r[7].execexecuteprogram, "C:\\Tools\\edit.exe");
  // The comma between the parameters becomes a blank: a.txt,b.txt is handed on as a.txt b.txt.
  EXPECT_EQ(r[7].execexecuteparmlist, "a.txt b.txt");
  // The wait time is the number at the start of the word, so 12-3 gives 12 and the rest is
  // ignored.
  EXPECT_EQ(r[8].execsleepwait, 12);
  EXPECT_EQ(r[8].execsleepcall, "ring.wav");
  // Stored as the upper-case option and not as a directory, although the script wrote it in lower
  // case.
  EXPECT_EQ(r[9].execdefadiropt, "PROMPT");
  EXPECT_EQ(r[10].execcommand, "@BROWSE");
  EXPECT_EQ(r[10].execstring, "");
  EXPECT_EQ(r[11].execstring, "ROWS");
}

TEST(CompilerRobustness, BinaryBytesAndThousandsOfErrorsAreListed) {
  std::string text;
  // The explicit length keeps the zero byte in the text, where a plain C string would end after
  // two bytes. Each piece ends in CR, so this makes 3,000 lines.
  for (int i = 0; i < 3000; ++i) text += std::string("\x01\xff\x00 junk", 9) + "\r";
  const ScriptRun run = compile(text);
  EXPECT_TRUE(run.bscriptonerror);
  // The last line is still reported under its own number, so neither the amount of errors nor the
  // binary bytes cut the list short.
  EXPECT_NE(run.cerrorstring.find("Error in line 3000: Unrecognized command.\r"), std::string::npos);
  // Text before a first command is only reported and produces no row.
  EXPECT_TRUE(run.CurExecCommands.empty());
}

// Outer blanks are ignored; what remains must begin with a letter or underscore and go on with
// letters, digits or underscores. Lower case passes, so callers need not convert first.
TEST(ConnectionAlias, Rule) {
  EXPECT_TRUE(script::validconnectionalias("A_1"));
  EXPECT_TRUE(script::validconnectionalias("  _x  "));
  EXPECT_TRUE(script::validconnectionalias("lower"));
  EXPECT_FALSE(script::validconnectionalias("1A"));
  EXPECT_FALSE(script::validconnectionalias("A-B"));
  EXPECT_FALSE(script::validconnectionalias("A B"));
  EXPECT_FALSE(script::validconnectionalias(""));
  // These two bytes are one accented letter in UTF-8. Neither is an ASCII letter, so the alias is
  // refused.
  EXPECT_FALSE(script::validconnectionalias("\xc3\x84"));
}

// Reads an optional sign and the digits after it, then stops; with no digits the value is 0.
TEST(NumberConvention, LeadingSignedDigits) {
  // The minus sign after the digits ends the number and is not a subtraction, which is why @SLEEP
  // 12-3 waits 12.
  EXPECT_EQ(script::scriptNumberValue("12-3"), 12);
  EXPECT_EQ(script::scriptNumberValue("+"), 0);
  EXPECT_EQ(script::scriptNumberValue("-15"), -15);
  // The second sign stands where a digit is expected, so no digits are read.
  EXPECT_EQ(script::scriptNumberValue("--5"), 0);
  // Forty digits exceed a 64-bit integer. The result must stay large and positive, because a value
  // that wrapped round could land inside a permitted range such as 0-7200.
  EXPECT_GT(script::scriptNumberValue(std::string(40, '9')), 99999999);
}

}  // namespace
