/*
 * Checks the text variablelisting() makes of the shell's globals, the trace stack and the rows of
 * registered providers, down to the columns, and that passwords are masked in it. Each test starts
 * from freshly declared public variables, changes globals, pushes traces or adds providers, then
 * looks for whole lines. A separate set of cases runs the connection string mask alone.
 */
#include "shell/variable_listing.h"

#include <gtest/gtest.h>

#include "shell/globals.h"
#include "shell/trace.h"

namespace {

class VariableListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::declare_public_vars();
  }
  void TearDown() override {
    // Providers, globals and the trace stack outlive a test; a provider left behind would add its
    // rows to the next test's listing.
    for (int id : m_providers) shell::removeVariableProvider(id);
    shell::globals() = shell::Globals{};
    shell::resetTraceStack();
  }
  int addProvider(shell::VariableProvider p) {
    int id = shell::addVariableProvider(std::move(p));
    m_providers.push_back(id);
    return id;
  }
  std::vector<int> m_providers;
};

// An array element's line: the label indented by 3, the type letter in the
// same column as the variables' type letters.
std::string elementLine(const std::string& label, const std::string& rest) {
  // Three spaces and a label padded to 27 put the type letter at offset 30, where a variable's
  // line has it after 23 places of name and 7 of scope. A label over 27 characters would wrap the
  // unsigned count and make the constructor throw.
  return "   " + label + std::string(27 - label.size(), ' ') + rest;
}

bool hasLine(const std::string& listing, const std::string& line) {
  // The line break pins the end, so a value 3 does not match 32; the start is not pinned.
  return listing.find(line + "\r\n") != std::string::npos;
}

TEST_F(VariableListingTest, ListsGlobalsWithScopeTypeAndValue) {
  shell::globals().gtablealiasno = 7;
  std::string listing = shell::variablelisting();
  EXPECT_TRUE(hasLine(listing, "GGRIDLINES             Pub    N  3")) << listing;
  EXPECT_TRUE(hasLine(listing, "GTABLEALIASNO          Pub    N  7"));
  EXPECT_TRUE(hasLine(listing, "GMENUSENABLED          Pub    L  .T."));
  EXPECT_TRUE(hasLine(listing, "GDESKTOPICO            Pub    C  \"Quillmoss.ico\""));
  EXPECT_TRUE(hasLine(listing, "GCOMMANDFONTNAME       Pub    C  \"Courier New\""));
  EXPECT_TRUE(hasLine(listing, "_TABCOMMANDPOS         Pub    A"));
  EXPECT_TRUE(hasLine(listing, elementLine("(   3)", "N  320")));
}

TEST_F(VariableListingTest, ListsTheTraceStackElementByElementUntilDiscarded) {
  shell::puttracestack("first", "lib", 1);
  std::string listing = shell::variablelisting();
  EXPECT_TRUE(hasLine(listing, "_CURTRACESTACKIND      Pub    N  1"));
  EXPECT_TRUE(hasLine(listing, elementLine("(   1)", "C  \"Passed First in Lib at line 1\"")));
  // A slot without an entry is listed as logical .F., not as an empty string.
  EXPECT_TRUE(hasLine(listing, elementLine("(5000)", "L  .F.")));
  shell::discardTraceStack();
  listing = shell::variablelisting();
  EXPECT_EQ(listing.find("_TRACESTACK"), std::string::npos);
  EXPECT_EQ(listing.find("_CURTRACESTACKIND"), std::string::npos);
}

TEST_F(VariableListingTest, ProvidersAddTheirRowsAndTotalsCountVariables) {
  std::string before = shell::variablelisting();
  int id = addProvider([] {
    std::vector<shell::VariableRow> rows;
    rows.push_back(shell::variableRow("lnCount", "Priv", tabula::Value::number(2.5)));
    // Three values for a 2 by 2 array fill it row by row, (1,1), (1,2), (2,1); the missing (2,2)
    // is listed as .F.
    auto arr = shell::arrayRows("laGrid", "Local", 2, 2,
                                {tabula::Value::character("a"), tabula::Value::logical(true),
                                 tabula::Value::null(tabula::ValueType::Numeric)});
    rows.insert(rows.end(), arr.begin(), arr.end());
    return rows;
  });
  std::string listing = shell::variablelisting();
  EXPECT_TRUE(hasLine(listing, "LNCOUNT                Priv   N  2.5"));
  EXPECT_TRUE(hasLine(listing, "LAGRID                 Local  A"));
  EXPECT_TRUE(hasLine(listing, elementLine("(   1,   1)", "C  \"a\"")));
  EXPECT_TRUE(hasLine(listing, elementLine("(   1,   2)", "L  .T.")));
  EXPECT_TRUE(hasLine(listing, elementLine("(   2,   1)", "X  .NULL.")));
  EXPECT_TRUE(hasLine(listing, elementLine("(   2,   2)", "L  .F.")));

  auto definedCount = [](const std::string& text) {
    // Finds the last total and goes back to the line break before it; stoi then reads the number
    // that starts the line and stops at the text.
    std::size_t at = text.rfind("variables defined");
    return std::stoi(text.substr(text.rfind("\r\n", at - 1) + 2));
  };
  // lnCount and laGrid count one each; the four elements add nothing.
  EXPECT_EQ(definedCount(listing), definedCount(before) + 2);
  // The id stays in m_providers, so TearDown() passes it a second time.
  shell::removeVariableProvider(id);
  EXPECT_EQ(shell::variablelisting(), before);
}

TEST_F(VariableListingTest, NeverShowsAPassword) {
  shell::globals().gsqlpassword = "s3cret!";
  shell::globals().gsqlconnectstring = "DSN=sales;UID=anna;PWD=s3cret!;APP=x";
  addProvider([] {
    std::vector<shell::VariableRow> rows;
    // The test sets no secret flag here or for laPasswords below, yet neither value may show.
    rows.push_back(shell::variableRow("lcUserPassword", "Priv", tabula::Value::character("s3cret!")));
    auto reg = shell::arrayRows("gsqltabconnectds", "Pub", 1, 3,
                                {tabula::Value::character("sales"), tabula::Value::character("s3cret!"),
                                 tabula::Value::character("Driver={x};Password={s3c;ret!}")});
    // The array's own row comes first, so index 2 is element (1,2).
    reg[2].secret = true;  // the registry's password column
    rows.insert(rows.end(), reg.begin(), reg.end());
    auto pw = shell::arrayRows("laPasswords", "Local", 1, 0, {tabula::Value::character("s3cret!")});
    rows.insert(rows.end(), pw.begin(), pw.end());
    return rows;
  });
  std::string listing = shell::variablelisting();
  // The shorter s3c is the part that s3cret! and the braced s3c;ret! share.
  EXPECT_EQ(listing.find("s3c"), std::string::npos) << listing;
  EXPECT_TRUE(hasLine(listing, "GSQLPASSWORD           Pub    C  ********"));
  EXPECT_TRUE(hasLine(listing, "GSQLCONNECTSTRING      Pub    C  \"DSN=sales;UID=anna;PWD=********;APP=x\""));
  // A semicolon inside braces belongs to the value; a mask that ended there would leave ret!}
  // behind.
  EXPECT_TRUE(hasLine(listing, elementLine("(   1,   3)", "C  \"Driver={x};Password=********\"")));
  EXPECT_TRUE(hasLine(listing, elementLine("(   1,   1)", "C  \"sales\"")));
}

struct MaskCase {
  const char* in;
  const char* out;
};
class MaskConnectionSecrets : public ::testing::TestWithParam<MaskCase> {};
TEST_P(MaskConnectionSecrets, ReplacesOnlyPasswordValues) {
  EXPECT_EQ(shell::maskConnectionSecrets(GetParam().in), GetParam().out);
}
// The name must match as a whole, in upper or lower case and with spaces allowed around the equals
// sign, so PWDX and MYPWD stay. An unclosed brace is masked to the end. The mask is eight
// asterisks even for abc, so it does not show the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskConnectionSecrets,
    ::testing::Values(MaskCase{"PWD=abc", "PWD=********"}, MaskCase{"uid=a;pwd=abc;x=1", "uid=a;pwd=********;x=1"},
                      MaskCase{"UID=a; Password = {a;b};", "UID=a; Password = ********;"},
                      MaskCase{"PWDX=abc", "PWDX=abc"}, MaskCase{"MYPWD=abc", "MYPWD=abc"},
                      MaskCase{"nothing here", "nothing here"}, MaskCase{"PWD={open", "PWD=********"},
                      MaskCase{"", ""}));

}  // namespace
