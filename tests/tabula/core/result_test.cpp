/*
 * Builds a Result from a plain value and another from an error status, both by implicit conversion
 * in parsePositive(), and reads them back as a caller would.
 */
#include "tabula/core/result.h"

#include <gtest/gtest.h>

namespace tabula {
namespace {

Result<int> parsePositive(int v) {
  if (v <= 0) return Status::error(ErrorCode::InvalidArgument, "not positive");
  return v;
}

TEST(ResultTest, CarriesValueOrStatus) {
  auto good = parsePositive(3);
  ASSERT_TRUE(good.isOk());
  EXPECT_EQ(*good, 3);
  EXPECT_TRUE(good.status().isOk());

  auto bad = parsePositive(-1);
  ASSERT_FALSE(bad.isOk());
  EXPECT_EQ(bad.status().code(), ErrorCode::InvalidArgument);
  EXPECT_EQ(bad.status().message(), "not positive");
}

}  // namespace
}  // namespace tabula
