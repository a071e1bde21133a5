// Runs whose file writes are limited to the temporary directory: every
// statement that would write, rename or erase a file elsewhere is a run
// error and leaves the files as they were; in the temporary directory the
// language is as ever.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lang_test_support.h"

namespace {

namespace fs = std::filesystem;
using tabula::lang::Runner;

constexpr const char* kRefused = "Files cannot be written outside the temporary directory in this run.";

// A listing of the session's files with their sizes and times: any change shows.
std::string snapshot(const fs::path& dir) {
  std::ostringstream out;
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_symlink()) continue;
    std::ostringstream line;
    line << fs::relative(e.path(), dir).string();
    if (e.is_regular_file()) line << " " << e.file_size() << " " << e.last_write_time().time_since_epoch().count();
    lines.push_back(line.str());
  }
  std::sort(lines.begin(), lines.end());
  for (const auto& l : lines) out << l << "\n";
  return out.str();
}

}  // namespace

TEST(LangFileWrites, OutsideTheTemporaryDirectoryEveryWriteIsARunError) {
  langtest::Session session;
  const fs::path dir = session.dir();
  const fs::path scratch = dir / "scratch";  // the run's temporary directory
  fs::create_directories(scratch);
  std::error_code noLinks;
  fs::create_symlink(dir, scratch / "up", noLinks);  // where links can be made
  { std::ofstream(dir / "notes.txt") << "keep"; }
  auto limited = [&](Runner& r) {
    r.setFileWrites(Runner::FileWrites::TemporaryOnly);
    r.setTemporaryDirectory(scratch.string());
  };
  struct Case {
    const char* program;
    const char* output;
    const char* errors;  // of line 1 unless the program has more
  } cases[] = {
      {"ERASE notes.txt\n", "", "1: *\n"},
      {"ERASE *.txt\n", "", "1: *\n"},
      {"DELETE FILE notes.txt\n", "", "1: *\n"},
      {"RENAME notes.txt TO other.txt\n", "", "1: *\n"},
      {"RENAME notes.txt TO scratch/other.txt\n", "", "1: *\n"},
      {"COPY FILE notes.txt TO copied.txt\n", "", "1: *\n"},
      {"? STRTOFILE('x', 'written.txt')\n", "", "1: *\n"},
      {"? STRTOFILE('x', 'scratch/../written.txt')\n", "", "1: *\n"},
      {"? STRTOFILE('x', 'scratch/up/written.txt')\n", "", "1: *\n"},
      {"LIST MEMORY TO FILE listing.txt\n", "", "1: *\n"},
      {"CREATE TABLE made (a C(5))\n", "", "1: *\n"},
      {"USE people\nCOPY TO copied\n", "", "2: *\n"},
      {"USE people\nCOPY STRUCTURE TO copied\n", "", "2: *\n"},
      {"USE people\nDELETE TAG ALL\n", "", "2: *\n"},
      {"ALTER TABLE people ADD COLUMN extra C(3)\n", "", "1: *\n"},
      {"BUILD APP made FROM people\n", "", "1: *\n"},
      {"REPORT FORM none TO FILE out.txt\n", "", "1: *\n"},
      // Tables outside open read-only: no change reaches their files.
      {"USE people\nREPLACE name WITH 'Zed'\nAPPEND BLANK\nDELETE ALL\nPACK\n? RECCOUNT(), name\n",
       "         5 Ann       ", ""},
      {"USE people\nINDEX ON name TAG byname\n", "", ""},
      // In the temporary directory everything is as ever.
      {"COPY FILE notes.txt TO scratch/copied.txt\n? FILE('scratch/copied.txt')\n", ".T.", ""},
      {"? STRTOFILE('abc', 'scratch/written.txt'), FILETOSTR('scratch/written.txt')\n"
       "RENAME scratch/written.txt TO scratch/renamed.txt\nERASE scratch/renamed.txt\n? FILE('scratch/renamed.txt')\n",
       "         3 abc\n.F.", ""},
      {"USE people\nCOPY TO scratch/copied\nUSE scratch/copied\nREPLACE ALL name WITH 'Zed'\nAPPEND BLANK\n? RECCOUNT(), name\n"
       "USE\nERASE scratch/copied.dbf\n",
       "         6           ", ""},
  };
  const std::string before = snapshot(dir);
  for (const Case& c : cases) {
    if (noLinks && std::string(c.program).find("scratch/up") != std::string::npos) continue;
    auto out = session.run(c.program, {}, limited);
    (void)session.areas().closeAll();
    EXPECT_EQ(out.compileErrors, "") << c.program;
    std::string errors = c.errors;
    for (std::size_t at; (at = errors.find('*')) != std::string::npos;) errors.replace(at, 1, kRefused);
    if (std::string(c.program).find("REPLACE name") != std::string::npos ||
        std::string(c.program).find("INDEX ON") != std::string::npos) {
      // The engine's own refusal of a table opened for reading: some error on each writing line.
      EXPECT_NE(out.errors, "") << c.program;
      EXPECT_EQ(out.errors.find(kRefused), std::string::npos) << c.program;
    } else {
      EXPECT_EQ(out.errors, errors) << c.program;
    }
    std::string output = out.output;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    while (!output.empty() && output.front() == '\n') output.erase(0, 1);
    EXPECT_EQ(output, c.output) << c.program;
    fs::remove(scratch / "copied.txt");
    EXPECT_EQ(snapshot(dir), before) << c.program;
  }
}
