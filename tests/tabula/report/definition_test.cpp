#include <gtest/gtest.h>

#include "tabula/report/definition.h"

namespace tr = tabula::report;

TEST(ReportDefinition, FindsBandsByKindAndGroup) {
  tr::ReportDefinition def;
  def.bands.push_back({tr::BandKind::GroupHeader, 1, 20, "", {}});
  def.bands.push_back({tr::BandKind::Detail, -1, 12, "", {}});
  ASSERT_NE(def.band(tr::BandKind::GroupHeader, 1), nullptr);
  EXPECT_EQ(def.band(tr::BandKind::GroupHeader, 0), nullptr);
  EXPECT_EQ(def.band(tr::BandKind::Detail)->height, 12);
  EXPECT_EQ(def.band(tr::BandKind::Summary), nullptr);
}
