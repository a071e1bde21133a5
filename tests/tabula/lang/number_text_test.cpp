// A number becomes the same decimal text wherever it does: written into a
// fixed-decimal field, by STR(), TRANSFORM() and ROUND(), and in the files
// COPY TO writes; each against decimal arithmetic.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../core/decimal_cases.h"
#include "lang_test_support.h"

namespace {

using langtest::Session;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(NumberText, FieldWritesStrTransformRoundAndExportsAgree) {
  for (const auto& c : decimalcases::kCases) {
    SCOPED_TRACE(c.expression);
    Session s;
    const std::string d = std::to_string(c.decimals);
    std::string mask(18, '9');
    if (c.decimals > 0) mask += "." + std::string(static_cast<std::size_t>(c.decimals), '9');
    const std::string program =
        "CREATE TABLE amounts (amount N(20, " + d + "))\nAPPEND BLANK\nREPLACE amount WITH " +
        c.expression + "\n? LTRIM(STR(amount, 24, " + d + "))\n? LTRIM(STR(" + c.expression +
        ", 24, " + d + "))\n? LTRIM(TRANSFORM(" + c.expression + ", '" + mask +
        "'))\n? LTRIM(STR(ROUND(" + c.expression + ", " + d + "), 24, " + d +
        "))\nCOPY TO plain SDF\nCOPY TO sheet TYPE CSV\nUSE\n";
    auto out = s.run(program);
    EXPECT_EQ(out.errors + out.compileErrors, "");
    const std::string t = c.text;
    EXPECT_EQ(out.output, t + "\n" + t + "\n" + t + "\n" + t + "\n");
    EXPECT_EQ(fileText(s.dir() + "/plain.txt"), std::string(20 - t.size(), ' ') + t + "\r\n");
    EXPECT_EQ(fileText(s.dir() + "/sheet.csv"), "\xEF\xBB\xBF" "AMOUNT\r\n" + t + "\r\n");
  }
}

}  // namespace
