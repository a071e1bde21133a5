// The in-place decoding of numeric fields that a filter's reads use must
// give what the general parse gives, and decline what it cannot read.
#include <gtest/gtest.h>

#include <string>

#include "tabula/table/codec.h"
#include "tabula/table/fast_read.h"

namespace tabula::table {
namespace {

TEST(FastRead, PlainNumbersReadAsTheGeneralParseReadsThem) {
  struct Case {
    const char* text;
    bool fast;  // read in place; otherwise left to the general parse
  };
  const Case cases[] = {
      {"    123.25", true}, {"-12.5", true},      {"  -0.01", true},  {"1234567890", true},
      {"      1.", true},   {"     .5", true},    {"000000000000007", true},
      {"", false},          {"   ", false},       {"-", false},       {"   .", false},
      {"1.2.3", false},     {" 12a", false},      {" 1 2", false},    {"+5", false},
      {"1e5", false},       {"1234567890123456", false},              {"12.  ", false},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    double fast = -1;
    const bool read = fastread::plainNumber(text.data(), text.size(), fast);
    EXPECT_EQ(read, c.fast) << '"' << text << '"';
    if (!read) continue;
    auto general = parseNumber(text);
    ASSERT_TRUE(general.has_value()) << '"' << text << '"';
    EXPECT_EQ(fast, *general) << '"' << text << '"';
  }
}

TEST(FastRead, AsciiIsToldAtEveryWidth) {
  for (std::size_t width = 1; width <= 40; ++width) {
    std::string text(width, 'a');
    EXPECT_TRUE(fastread::shortAscii(text.data(), width)) << width;
    for (std::size_t at : {std::size_t{0}, width / 2, width - 1}) {
      std::string high = text;
      high[at] = static_cast<char>(0xC5);
      EXPECT_FALSE(fastread::shortAscii(high.data(), width)) << width << " at " << at;
    }
  }
}

}  // namespace
}  // namespace tabula::table
