/*
 * Checks the shell's small text, path, name and time helpers, mostly through tables of inputs and
 * expected results. Each table has a plain struct for a row, a parameterized suite that makes one
 * call per row, and a list of examples that marks the limits of the rule. Single tests cover what
 * a table of literals cannot express, such as results that depend on the file system or on the
 * login name. The cases share no state and can run in any order.
 */
#include "shell/shared_routines.h"

#include <gtest/gtest.h>

#include <string>

#include "tabula/os/os.h"

namespace {

struct Conversion {
  const char* in;
  const char* out;
};

class XproperCases : public ::testing::TestWithParam<Conversion> {};

TEST_P(XproperCases, ConvertsAsDescribed) {
  EXPECT_EQ(shell::xproper(GetParam().in), GetParam().out);
}

// The connecting words are found with a blank on each side, and a match uses up both blanks. In
// "casa da da silva" the first "da" takes the blank that the second one needs, so only the first
// is lowered. Two different words in a row are both lowered, as in "pedro de a sousa". A letter
// after a digit, an underscore, a dot or a backslash starts a new word, hence "2Nd" and
// "Exec_Script".
INSTANTIATE_TEST_SUITE_P(
    Examples, XproperCases,
    ::testing::Values(Conversion{"", ""}, Conversion{"c:\\data\\my tables", "C:\\Data\\My Tables"},
                      Conversion{"maria da silva", "Maria da Silva"},
                      Conversion{"quillmoss_utility_procs", "Quillmoss_Utility_Procs"},
                      Conversion{"DOS AND DONTS", "Dos And Donts"},
                      Conversion{"casa do joao", "Casa do Joao"},
                      Conversion{"cmdcancel.click", "Cmdcancel.Click"},
                      Conversion{"exec_script", "Exec_Script"},
                      // A connecting word at the very start keeps its capital.
                      Conversion{"da silva", "Da Silva"},
                      // At the very end the appended blank lets the word be found.
                      Conversion{"joao e", "Joao e"},
                      // Non-overlapping, left to right: the second word has lost its blank.
                      Conversion{"casa da da silva", "Casa da Da Silva"},
                      Conversion{"pedro de a sousa", "Pedro de a Sousa"},
                      Conversion{"JOSÉ É ÁGUA", "José é Água"},
                      Conversion{"élan vital", "Élan Vital"},
                      Conversion{"2nd floor", "2Nd Floor"},
                      Conversion{"  two  blanks ", "  Two  Blanks "}));

TEST(Xproper, KeepsBytesThatAreNoUtf8) {
  // The literal is split because a hex escape takes in all hex digits that follow, and c and d are
  // such digits. The byte 0xff cannot occur in UTF-8; it has to pass through unchanged, and the
  // letter after it starts a new word.
  std::string bad = "ab\xff" "cd";
  EXPECT_EQ(shell::xproper(bad), "Ab\xff" "Cd");
}

TEST(ProperPath, KeepsThePathsCaseOnCaseSensitiveSystems) {
  std::string path = "/home/anna/Data/my tables/";
  if (tabula::os::fileSystemIgnoresCase()) {
    EXPECT_EQ(shell::properPath(path), "/Home/Anna/Data/My Tables/");
  } else {
    EXPECT_EQ(shell::properPath(path), path);
  }
}

// One row for both the number and the file name suite: the text and the verdict expected for it.
struct Judged {
  const char* text;
  bool valid;
};

class ValidnumberCases : public ::testing::TestWithParam<Judged> {};
TEST_P(ValidnumberCases, AcceptsOnlySignsAndDigits) {
  EXPECT_EQ(shell::validnumber(GetParam().text), GetParam().valid) << "'" << GetParam().text << "'";
}
// Signs may stand at either end and need no digit at all, so "--" passes. Outer blanks are
// ignored, but a blank between digits is not, and a text with nothing but blanks fails.
INSTANTIATE_TEST_SUITE_P(
    Examples, ValidnumberCases,
    ::testing::Values(Judged{"+12", true}, Judged{"12-", true}, Judged{"--", true},
                      Judged{" 42 ", true}, Judged{"0", true}, Judged{"1.5", false},
                      Judged{"1,5", false}, Judged{"12a", false}, Judged{"", false},
                      Judged{"   ", false}, Judged{"1 2", false}));

class ValidfilenameCases : public ::testing::TestWithParam<Judged> {};
TEST_P(ValidfilenameCases, JudgesByTheWindowsRules) {
  EXPECT_EQ(shell::validfilename(GetParam().text), GetParam().valid) << "'" << GetParam().text << "'";
}
// Device names are refused in any case and with any extension, but only as the whole base name:
// "con.txt" fails and "CONSOLE.txt" passes. The digit counts too, as COM9 is reserved and COM0 is
// not. A path that ends in a backslash has no file name left to judge.
INSTANTIATE_TEST_SUITE_P(
    Examples, ValidfilenameCases,
    ::testing::Values(Judged{"C:\\Temp\\Out.txt", true}, Judged{"/tmp/out.txt", true},
                      Judged{"Out.txt", true}, Judged{"  C:\\Temp\\Out.txt  ", true},
                      Judged{"C:\\Temp\\My Export (2).csv", true}, Judged{"relatório.txt", true},
                      Judged{"C:\\Temp\\Out?.txt", false}, Judged{"C:\\Temp\\*.txt", false},
                      Judged{"a<b.txt", false}, Judged{"a|b", false}, Judged{"a\"b", false},
                      Judged{"C:file.txt", false}, Judged{"tab\there", false},
                      Judged{"name.", false}, Judged{"CON", false}, Judged{"con.txt", false},
                      Judged{"C:\\Temp\\LPT1.log", false}, Judged{"COM9", false},
                      Judged{"COM0", true}, Judged{"CONSOLE.txt", true},
                      Judged{"C:\\Temp\\", false}, Judged{"", false}, Judged{"   ", false},
                      // The directory part is not examined.
                      Judged{"C:\\Te?mp\\Out.txt", true}));

TEST(Validfilename, RejectsNamesLongerThan255Characters) {
  EXPECT_TRUE(shell::validfilename(std::string(255, 'a')));
  EXPECT_FALSE(shell::validfilename(std::string(256, 'a')));
}

// The form of the path does not matter, so Windows and Unix paths both pass on either system.
TEST(Validdirectory, OnlyABlankPathIsInvalid) {
  EXPECT_TRUE(shell::validdirectory("C:\\Temp"));
  EXPECT_TRUE(shell::validdirectory("C:\\Temp\\"));
  EXPECT_TRUE(shell::validdirectory("/var/tmp"));
  EXPECT_FALSE(shell::validdirectory(""));
  EXPECT_FALSE(shell::validdirectory("  "));
}

TEST(Getloguser, IsTheUpperCaseLoginNamePaddedTo25) {
  std::string name = shell::getloguser();
  // At least 25 and not exactly 25, because a longer login name must come back whole: the
  // comparison below expects all of it at the start.
  ASSERT_GE(name.size(), 25u);
  std::string login = tabula::os::loginName();
  ASSERT_FALSE(login.empty());
  std::string upper = login;
  // The cast matters because toupper() is undefined for negative values, which a plain char can
  // hold for letters outside ASCII.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(name.substr(0, upper.size()), upper);
  EXPECT_EQ(name.find_first_not_of(' ', upper.size()), std::string::npos);
}

struct Elapsed {
  const char* start;
  const char* end;
  int seconds;
};
class SecondselapsedCases : public ::testing::TestWithParam<Elapsed> {};
TEST_P(SecondselapsedCases, SubtractsWithoutWrapping) {
  EXPECT_EQ(shell::secondselapsed(GetParam().start, GetParam().end), GetParam().seconds);
}
// Both times are taken as seconds since midnight and subtracted, with no allowance for a new day:
// 00:00:01 minus 23:59:59 is 1 - 86399 = -86398. Parts that are empty or not numeric count as
// zero, so "ab:cd:ef" to "00:01:00" gives 60.
INSTANTIATE_TEST_SUITE_P(
    Examples, SecondselapsedCases,
    ::testing::Values(Elapsed{"10:00:00", "10:01:05", 65}, Elapsed{"23:59:59", "00:00:01", -86398},
                      Elapsed{"00:00:00", "23:59:59", 86399}, Elapsed{"12:00:00", "12:00:00", 0},
                      Elapsed{"", "00:00:10", 10}, Elapsed{"ab:cd:ef", "00:01:00", 60}));

}  // namespace
