/*
 * Changes the shared object behind Environment::current() inside a nested block, then compares it
 * after the closing brace, where the guards' destructors have put the saved settings back.
 */
#include "tabula/core/environment.h"

#include <gtest/gtest.h>

namespace tabula {
namespace {

TEST(EnvironmentGuard, PutsEverySwitchBack) {
  Environment before = Environment::current();
  {
    EnvironmentGuard guard;
    Environment::current().safety = !before.safety;
    Environment::current().dateFormat = DateFormat::Ansi;
    Environment::current().defaultDirectory = "/somewhere";
  }
  EXPECT_EQ(Environment::current(), before);
}

TEST(SwitchGuard, PutsOnlyItsSwitchBack) {
  // Undoes the assignments this test makes to the shared environment, among them the unguarded
  // change to deleted.
  EnvironmentGuard outer;
  Environment& env = Environment::current();
  env.safety = true;
  env.deleted = true;
  {
    SwitchGuard safety(env.safety, false);
    SwitchGuard<DateFormat> date(env.dateFormat);
    EXPECT_FALSE(env.safety);
    EXPECT_TRUE(safety.saved());
    env.dateFormat = DateFormat::Ymd;
    env.deleted = false;  // not guarded: stays
  }
  EXPECT_TRUE(env.safety);
  EXPECT_EQ(env.dateFormat, DateFormat::American);
  EXPECT_FALSE(env.deleted);
}

}  // namespace
}  // namespace tabula
