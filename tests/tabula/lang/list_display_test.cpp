// LIST and DISPLAY as xBase shows them: the record number, the deletion
// mark ("*" for a flagged record) and every field at its width, numbers
// right-aligned, whether the list names the fields or not.
#include <gtest/gtest.h>

#include "lang_test_support.h"

namespace {

using langtest::Session;

TEST(ListDisplay, FlaggedRecordsAndFieldWidths) {
  Session s;
  auto out = s.run(
      "SET DELETED OFF\nSET HEADINGS ON\nCREATE TABLE acct (name C(6), amount N(9, 2), n I, ok L)\n"
      "INSERT INTO acct VALUES ('Ann', 1.5, 7, .T.)\nINSERT INTO acct VALUES ('Bob', -20, 123, .F.)\n"
      "INSERT INTO acct VALUES ('Cy', 135.95 * 1.1, 0, .T.)\nDELETE FOR name = 'Bob'\n"
      "LIST\nLIST name, amount\nGO 2\nDISPLAY\nLIST OFF FIELDS amount\nSET DELETED ON\nLIST name\n");
  EXPECT_EQ(out.errors + out.compileErrors, "");
  EXPECT_EQ(out.output,
            "Record#  NAME   AMOUNT    N           OK\n"
            "      1  Ann         1.50           7 .T.\n"
            "      2 *Bob       -20.00         123 .F.\n"
            "      3  Cy        149.55           0 .T.\n"
            "Record#  name   amount\n"
            "      1  Ann         1.50\n"
            "      2 *Bob       -20.00\n"
            "      3  Cy        149.55\n"
            "Record#  NAME   AMOUNT    N           OK\n"
            "      2 *Bob       -20.00         123 .F.\n"
            "amount\n"
            "     1.50\n"
            "   -20.00\n"
            "   149.55\n"
            "Record#  name\n"
            "      1  Ann\n"
            "      3  Cy\n");
}

}  // namespace
