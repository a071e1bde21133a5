// COPY TO ... CODEPAGE n (or AS n): the new table's code page, and the
// record and field named when a text does not fit it.
#include <gtest/gtest.h>

#include "lang_test_support.h"

namespace {

using langtest::Session;

TEST(CopyCodePage, TheNewTableTakesTheCodePageAsked) {
  struct Case {
    const char* statement;
    const char* output;
    const char* errors;
  };
  const Case cases[] = {
      {"COPY TO out CODEPAGE 936", "佐藤花子    \n", ""},
      {"COPY TO out TYPE DBF AS 936 FOR id > 1", "佐藤花子    \n", ""},
      {"COPY TO out", "", "6: File DIR/out.dbf could not be written: Record 2, field NAME: The character \"佐\" cannot be stored in code page 1252.\n"},
      {"COPY TO out FIELDS name CODEPAGE 1252", "", "6: row 2, field NAME: The character \"佐\" cannot be stored in code page 1252.\n"},
      {"COPY TO out CODEPAGE 65001", "", "6: Code page 65001 is not one a table can be written in.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    Session s;
    auto out = s.run(std::string("CREATE CURSOR names (id N(3), name C(12))\nINSERT INTO names VALUES (1, 'Ann')\n"
                                 "INSERT INTO names VALUES (2, '佐藤花子')\nSET SAFETY OFF\nSELECT names\n") +
                     c.statement + "\nUSE out\nGO BOTTOM\n? name\n");
    EXPECT_EQ(out.compileErrors, "");
    std::string expected = c.errors;
    if (auto at = expected.find("DIR/"); at != std::string::npos) expected.replace(at, 3, s.dir());
    EXPECT_EQ(out.errors.substr(0, out.errors.find('\n') + 1), expected);
    if (!*c.errors) EXPECT_EQ(out.output, c.output);
  }
  Session s;
  EXPECT_EQ(s.run("USE people\nCOPY TO out TYPE CSV CODEPAGE 1252\n").compileErrors,
            "2: Command contains unrecognized phrase/keyword.\n");
}

}  // namespace
