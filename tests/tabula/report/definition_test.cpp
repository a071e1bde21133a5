#include <gtest/gtest.h>

#include "tabula/report/definition.h"

namespace tr = tabula::report;

TEST(ReportDefinition, FindsBandsByKindAndGroup) {
  tr::ReportDefinition def;
  def.bands.push_back({tr::BandKind::GroupHeader, 1, 20, "", {}});
  def.bands.push_back({tr::BandKind::Detail, -1, 12, "", {}});
  // Kind and group must both match: group 1 has a header, and asking for group 0 gives a null
  // pointer, not the nearest band.
  ASSERT_NE(def.band(tr::BandKind::GroupHeader, 1), nullptr);
  EXPECT_EQ(def.band(tr::BandKind::GroupHeader, 0), nullptr);
  // Without a group argument the lookup finds the band stored with group -1, the value for bands
  // outside any group.
  EXPECT_EQ(def.band(tr::BandKind::Detail)->height, 12);
  EXPECT_EQ(def.band(tr::BandKind::Summary), nullptr);
}

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tabula/table/table.h"

namespace {

// The tests of one program share this directory, so each has to use file names of its own.
std::string scratchDir() {
  auto dir = std::filesystem::temp_directory_path() / ("qm_report_def_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Binary mode writes the text byte for byte, including the zero byte of one damaged case.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Several values here, such as x 12.25, font size 11.5 and the detail height 14, are searched for
// as text in the refusal test.
tr::ReportDefinition sample() {
  tr::ReportDefinition def;
  def.page.landscape = true;
  def.page.marginLeft = 20.5;
  def.groups.push_back({"REGION", true, true});
  def.variables.push_back({"RUN", "AMOUNT", "10", tr::TotalKind::Max, true, tr::ResetScope::Group, 0});
  tr::Item f;
  f.kind = tr::ItemKind::Total;
  f.x = 12.25;
  f.y = 3;
  f.width = 80;
  f.height = 14;
  f.expression = "AMOUNT * 2";
  f.format = "999,999.99";
  // The quotes, the ampersand and the angle brackets have a meaning in XML, so they come back
  // intact only if saving escapes them and loading reverses it.
  f.printWhen = "AMOUNT > 0 .AND. \"<&>\" $ NAME";
  f.stretch = true;
  f.align = tr::Align::Right;
  f.font = {"Serif", 11.5, true, true};
  f.total = tr::TotalKind::Average;
  f.reset = tr::ResetScope::Page;
  tr::Item pic;
  pic.kind = tr::ItemKind::Picture;
  pic.text = "logo.png";
  // Group 0 refers to the single entry in def.groups. Loading checks this link, which is why group
  // 3 is refused further down.
  def.bands.push_back({tr::BandKind::GroupHeader, 0, 22, "RECNO() > 1", {f, pic}});
  def.bands.push_back({tr::BandKind::Detail, -1, 14, "", {}});
  return def;
}

}  // namespace

TEST(ReportFile, RoundTripKeepsEveryProperty) {
  const std::string path = scratchDir() + "/round.tbr";
  const tr::ReportDefinition def = sample();
  ASSERT_TRUE(tr::saveReport(def, path));
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  auto back = tr::loadReport(path);
  ASSERT_TRUE(back) << back.status().message();
  EXPECT_EQ(*back, def);
  // Saving again replaces the file whole.
  tr::ReportDefinition changed = def;
  changed.bands.pop_back();
  ASSERT_TRUE(tr::saveReport(changed, path));
  EXPECT_EQ(*tr::loadReport(path), changed);
  // Sizes of many digits (A4 in points, a third of a point) come back to the
  // last bit: they were written with ten digits and read back as another number.
  changed.page.width = 595.2777777777778;
  changed.page.height = 841.8897637795275;
  changed.bands.front().height = 1.0 / 3.0;
  ASSERT_TRUE(tr::saveReport(changed, path));
  EXPECT_EQ(*tr::loadReport(path), changed);
}

TEST(ReportFile, RefusesDamagedForeignAndNewerFilesNamingThem) {
  const std::string dir = scratchDir();
  const std::string good = tr::reportXml(sample());
  struct Case {
    const char* name;
    std::string content;
    std::string message;
  };
  // Half the text leaves elements unclosed. The expected message ends after "is damaged: " because
  // only its beginning is compared.
  const std::string truncated = good.substr(0, good.size() / 2);
  // Only the first match is replaced. If the text is not found, replace() throws for the invalid
  // position, so a stale search string fails the test instead of silently loading an undamaged
  // file.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The binary case gives its length, 4 bytes plus the 7 of "garbage", because the zero byte would
  // otherwise end the string after one character. The search for version="1" includes the closing
  // quote, so it cannot match the "1.0" of an XML declaration.
  const std::vector<Case> cases = {
      {"cut.tbr", truncated, "The report file %s is damaged: "},
      {"binary.tbr", std::string("\x30\x00\x01\x02garbage", 11), "The file %s is not a report definition."},
      {"other.tbr", "<?xml version=\"1.0\"?><html/>", "The file %s is not a report definition."},
      {"newer.tbr", replaced("version=\"1\"", "version=\"7\""),
       "The report file %s was written in a newer format (version 7); this program reads up to version 1."},
      {"noversion.tbr", replaced("version=\"1\"", ""), "The report file %s is damaged: it has no format version."},
      {"kind.tbr", replaced("kind=\"detail\"", "kind=\"sidebar\""),
       "The report file %s is damaged: unknown kind \"sidebar\" of a band."},
      {"number.tbr", replaced("kind=\"detail\" group=\"-1\" height=\"14\"", "kind=\"detail\" group=\"-1\" height=\"tall\""),
       "The report file %s is damaged: the height of a band is not a number (\"tall\")."},
      {"group.tbr", replaced("kind=\"group-header\" group=\"0\"", "kind=\"group-header\" group=\"3\""),
       "The report file %s is damaged: a band names group 3, which is not defined."},
      // Sizes past any page: the text output's grid would take all memory.
      {"far.tbr", replaced("x=\"12.25\"", "x=\"1e9\""),
       "The report file %s is damaged: the x of an item is out of range (\"1e9\")."},
      {"wide.tbr", replaced("width=\"595.28\"", "width=\"-1e12\""),
       "The report file %s is damaged: the width of a page is out of range (\"-1e12\")."},
      {"font.tbr", replaced("size=\"11.5\"", "size=\"3e7\""),
       "The report file %s is damaged: the size of a font is out of range (\"3e7\")."},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    writeFile(path, c.content);
    auto r = tr::loadReport(path);
    ASSERT_FALSE(r) << c.name;
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, path);
    // Comparing only as many characters as expected lets a message carry further detail behind the
    // fixed part.
    EXPECT_EQ(r.status().message().substr(0, expected.size()), expected) << c.name;
  }
  // A missing file has a message of its own, different from the one for a damaged file.
  auto missing = tr::loadReport(dir + "/none.tbr");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.status().message(), "The report file " + dir + "/none.tbr is not found.");
}

TEST(ReportFile, QuickReportLaysOutTheFieldsInColumns) {
  auto c = tabula::table::Table::cursor({tabula::table::makeField("NAME", tabula::table::FieldType::Character, 10),
                                         tabula::table::makeField("AMOUNT", tabula::table::FieldType::Numeric, 8, 2)});
  ASSERT_TRUE(c);
  const tr::ReportDefinition def = tr::quickReport(**c);
  const tr::Band* header = def.band(tr::BandKind::PageHeader);
  const tr::Band* detail = def.band(tr::BandKind::Detail);
  ASSERT_TRUE(header && detail);
  ASSERT_EQ(detail->items.size(), 2u);
  EXPECT_EQ(detail->items[0].expression, "NAME");
  EXPECT_EQ(detail->items[1].expression, "AMOUNT");
  EXPECT_EQ(detail->items[1].align, tr::Align::Right);
  // The second column must start no earlier than the first one ends. The comparison is strict, so
  // the small allowance lets columns that touch exactly pass despite rounding.
  EXPECT_GT(detail->items[1].x, detail->items[0].x + detail->items[0].width - 1e-9);
  EXPECT_EQ(header->items[0].text, "NAME");
  EXPECT_NE(def.band(tr::BandKind::PageFooter), nullptr);
}
