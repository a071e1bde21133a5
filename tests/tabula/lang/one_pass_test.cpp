// COUNT, SUM, AVERAGE and CALCULATE in a row over one table with one FOR
// run in one pass: their results, and their errors, are those of one pass
// each.
#include <gtest/gtest.h>

#include "lang_test_support.h"

namespace {

using langtest::Session;

struct Case {
  const char* name;
  const char* program;
  const char* output;
  const char* errors;
};

const Case kCases[] = {
    {"calculate_between_count_and_sum",
     "USE people\nCOUNT FOR age > 25 TO n\n"
     "CALCULATE SUM(age), MAX(name), CNT(), AVG(age) FOR age > 25 TO s, m, c, a\nSUM age FOR age > 25 TO t\n"
     "? n, s, m, c, t\n? ROUND(a, 2)\n",
     "         4        174 Eve                 4        174\n     43.50\n", ""},
    {"a_statement_that_fails_fails_alone",
     "USE people\nCOUNT FOR age > 25 TO n\nCALCULATE SUM(name) FOR age > 25 TO s\nSUM age FOR age > 25 TO t\n"
     "? n, t, TYPE('s')\n",
     "         4        174 U\n", "3: Operator/operand type mismatch.\n"},
    {"a_later_statement_reading_an_earlier_result",
     "USE people\nk = 0\nCOUNT FOR age > 25 TO k\nCALCULATE CNT() FOR age > k TO c\n? k, c\n",
     "         4          5\n", ""},
};

class OnePass : public ::testing::TestWithParam<Case> {};

TEST_P(OnePass, OutputAndErrors) {
  const Case& c = GetParam();
  Session session;
  auto out = session.run(c.program);
  EXPECT_EQ(out.compileErrors, "");
  EXPECT_EQ(out.output, c.output);
  EXPECT_EQ(out.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(Lang, OnePass, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
