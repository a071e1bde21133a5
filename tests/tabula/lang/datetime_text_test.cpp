// A datetime's clock shows the same wherever it becomes text: the whole
// seconds passed, the milliseconds cut (22:34:49.999 is 22:34:49, and
// 23:59:59.999 stays on its day): TTOC(), ?, LIST, COPY TO and a field
// turned from datetime to text.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "lang_test_support.h"
#include "tabula/core/format.h"

namespace {

using langtest::Session;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Moment {
  const char* literal;  // {^...} + fraction
  int msec;             // of the day
  const char* iso;      // TTOC(t, 3)
  const char* twelve;   // TTOC(t) on the 12-hour clock
  const char* ms;       // the milliseconds an export keeps
};

const Moment kMoments[] = {
    {"{^2024-03-01 22:34:49} + 0.999", 81289999, "2024-03-01T22:34:49", "03/01/24 10:34:49 PM", ".999"},
    {"{^2024-03-01 23:59:59} + 0.999", 86399999, "2024-03-01T23:59:59", "03/01/24 11:59:59 PM", ".999"},
    {"{^2024-03-01 11:59:59} + 0.999", 43199999, "2024-03-01T11:59:59", "03/01/24 11:59:59 AM", ".999"},
    {"{^2024-03-01 00:00:00} + 0.5", 500, "2024-03-01T00:00:00", "03/01/24 12:00:00 AM", ".500"},
    {"{^2024-03-01 08:15:30}", 29730000, "2024-03-01T08:15:30", "03/01/24 08:15:30 AM", ""},
};

TEST(DateTimeText, TheClockShowsWholeSecondsEverywhere) {
  for (const auto& m : kMoments) {
    SCOPED_TRACE(m.literal);
    const tabula::DateTime t{tabula::dateFromYmd(2024, 3, 1).jdn, m.msec};
    tabula::Environment env;
    env.hours = 12;
    EXPECT_EQ(tabula::formatDateTime(t, env), m.twelve);

    Session s;
    auto out = s.run(std::string("CREATE TABLE moments (t T)\nINSERT INTO moments VALUES (") + m.literal +
                     ")\n? TTOC(t, 3)\nSET HOURS TO 12\n? TTOC(t)\nSET HOURS TO 24\n? t\nLIST OFF\n"
                     "COPY TO plain SDF\nCOPY TO sheet TYPE CSV\nALTER TABLE moments ALTER COLUMN t C(20)\n"
                     "? t\nUSE\n");
    EXPECT_EQ(out.errors + out.compileErrors, "");
    const std::string iso = m.iso;
    const std::string day = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
    const std::string clock = iso.substr(11);
    EXPECT_EQ(out.output, iso + "\n" + m.twelve + "\n03/01/24 " + clock + "\n03/01/24 " + clock + "\n" + day +
                              " " + clock + "   \n");
    std::string compact = clock;
    compact.erase(std::remove(compact.begin(), compact.end(), ':'), compact.end());
    EXPECT_EQ(fileText(s.dir() + "/plain.txt"), day + compact + "\r\n");
    EXPECT_EQ(fileText(s.dir() + "/sheet.csv"),
              "\xEF\xBB\xBFT\r\n" + iso.substr(0, 10) + " " + clock + m.ms + "\r\n");
  }
}

}  // namespace
