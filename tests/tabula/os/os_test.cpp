#include "tabula/os/os.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class OsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_cwd = fs::current_path();
    // The process id and the test's name together keep parallel runs and neighbouring tests out of
    // each other's files.
    m_dir = fs::path(tabula::os::systemTempDirectory()) /
            ("qm_os_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so an earlier run that broke off may have left a directory of the
    // same name.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    // The process must leave the scratch directory before it is deleted, or it would be left
    // standing in a directory that no longer exists.
    fs::current_path(m_cwd);
    fs::remove_all(m_dir);
  }
  fs::path m_cwd;
  fs::path m_dir;
};

TEST_F(OsTest, TrailingSeparator) {
  char sep = tabula::os::nativeSeparator();
  EXPECT_EQ(tabula::os::withTrailingSeparator("abc"), std::string("abc") + sep);
  EXPECT_EQ(tabula::os::withTrailingSeparator(std::string("abc") + sep), std::string("abc") + sep);
  // An empty path stays empty; adding a separator would turn it into the root directory.
  EXPECT_EQ(tabula::os::withTrailingSeparator(""), "");
  std::string temp = tabula::os::systemTempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), sep);
  EXPECT_TRUE(tabula::os::directoryExists(temp));
}

TEST_F(OsTest, MakesNestedDirectoriesAndRefusesAFileInTheWay) {
  fs::path nested = m_dir / "a" / "b" / "c";
  EXPECT_TRUE(tabula::os::makeDirectories(nested.string()).isOk());
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(tabula::os::makeDirectories(nested.string()).isOk());  // already there

  std::ofstream(m_dir / "file") << "x";
  tabula::Status s = tabula::os::makeDirectories((m_dir / "file").string());
  EXPECT_FALSE(s.isOk());
  EXPECT_NE(s.message().find("file"), std::string::npos);
  EXPECT_FALSE(tabula::os::makeDirectories("").isOk());
  // The refusal must leave the file that stood in the way as it was.
  EXPECT_TRUE(fs::is_regular_file(m_dir / "file"));
}

TEST_F(OsTest, ChangesTheWorkingDirectoryOrKeepsIt) {
  ASSERT_TRUE(tabula::os::changeDirectory(m_dir.string()).isOk());
  EXPECT_EQ(fs::path(tabula::os::currentDirectory()), m_dir);
  tabula::Status s = tabula::os::changeDirectory((m_dir / "missing").string());
  EXPECT_FALSE(s.isOk());
  EXPECT_NE(s.message().find("missing"), std::string::npos);
  // A failed change leaves the process where the last successful one put it.
  EXPECT_EQ(fs::path(tabula::os::currentDirectory()), m_dir);
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// the comparisons against expected text fail for it.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(OsTest, WholeFileWritesReplaceAtOnceAndFollowNoPlantedName) {
  const fs::path file = m_dir / "notes.txt";
  ASSERT_TRUE(tabula::os::writeFileAtomically(file.string(), "first"));
  ASSERT_TRUE(tabula::os::writeFileAtomically(file.string(), "second, longer"));
  EXPECT_EQ(slurp(file), "second, longer");
  // The content is staged under the target's name plus ".new"; nothing may remain there after a
  // successful write.
  EXPECT_FALSE(fs::exists(file.string() + ".new"));
  auto back = tabula::os::readWholeFile(file.string());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "second, longer");

  // A link planted at the staged name does not carry the write elsewhere.
  const fs::path victim = m_dir / "victim.txt";
  { std::ofstream(victim) << "keep"; }
  // Opening the staged name for writing would follow this link and overwrite victim.txt.
  fs::create_symlink(victim, file.string() + ".new");
  ASSERT_TRUE(tabula::os::writeFileAtomically(file.string(), "third"));
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(slurp(file), "third");
  // Renaming the planted link over the target would leave a link here, so the content check alone
  // is not enough.
  EXPECT_FALSE(fs::is_symlink(file));

  const std::string nowhere = (m_dir / "no" / "such" / "x.txt").string();
  tabula::Status s = tabula::os::writeFileAtomically(nowhere, "x");
  ASSERT_FALSE(s);
  EXPECT_NE(s.message().find(nowhere), std::string::npos) << s.message();
  EXPECT_FALSE(tabula::os::readWholeFile(nowhere));
}

TEST_F(OsTest, LoginNameIsKnown) { EXPECT_FALSE(tabula::os::loginName().empty()); }

#ifndef _WIN32
// The handler gets the target as one argument, untouched, however it looks.
TEST_F(OsTest, OpensTheTargetWithTheDesktopHandlerAsOneArgument) {
  fs::path bin = m_dir / "bin";
  fs::create_directories(bin);
  fs::path out = m_dir / "opened.txt";
  {
    std::ofstream script(bin / "xdg-open");
    // The script resets PATH because it inherits one that holds only the test's bin directory,
    // where mv is not found. It writes to a ".part" file and renames it, so the waiting loop below
    // cannot see a half-written result.
    script << "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s|%s' \"$#\" \"$1\" > '" << out.string() << ".part'\nmv '"
           << out.string() << ".part' '" << out.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // With bin as the whole search path, a desktop handler installed on the machine cannot be
  // started by mistake.
  setenv("PATH", bin.c_str(), 1);
  // A shell given this text would run the substitution and create a file named pwned, and would
  // split the name at its spaces.
  std::string target = "report $(touch pwned); name.txt";
  tabula::Status s = tabula::os::openWithDefaultHandler(target);
  // PATH is restored before the assertion, which could leave the test early.
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(s.isOk()) << s.message();
  // The script may still be running when the call returns, so the test polls for up to 500 times
  // 10 milliseconds, about five seconds.
  for (int i = 0; i < 500 && !fs::exists(out); ++i) tabula::os::sleepMilliseconds(10);
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  // The part before the bar is the argument count, so the whole target must have arrived as one
  // argument.
  EXPECT_EQ(got.str(), "1|" + target);
  EXPECT_FALSE(fs::exists(m_dir / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(OsTest, OpeningFailsWithoutAHandler) {
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The scratch directory holds no xdg-open, so the search for a handler finds nothing.
  setenv("PATH", m_dir.c_str(), 1);
  tabula::Status s = tabula::os::openWithDefaultHandler("https://example.org/");
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(s.isOk());
  EXPECT_NE(s.message().find("https://example.org/"), std::string::npos);
  EXPECT_FALSE(tabula::os::openWithDefaultHandler("").isOk());
}
#endif

}  // namespace

TEST(SamePath, ComparesNamesAsTheFileSystemDoes) {
  const bool folds = tabula::os::fileSystemIgnoresCase();
  struct Case {
    const char* a;
    const char* b;
    bool same;  // where the file system keeps case
    bool sameFolded;  // where it ignores case
  };
  const Case cases[] = {
      {"/data/people.dbf", "/data/people.dbf", true, true},
      {"/data/people.dbf", "/data/PEOPLE.DBF", false, true},
      {"/data/people.dbf", "/data/people.dbx", false, false},
      {"/data/people.dbf", "/data/people.dbf2", false, false},
      {"/data/caf\xc3\xa9.dbf", "/data/CAF\xc3\x89.dbf", false, false},  // ASCII letters only
  };
  for (const Case& c : cases)
    EXPECT_EQ(tabula::os::samePath(c.a, c.b), folds ? c.sameFolded : c.same) << c.a << " / " << c.b;
#ifdef _WIN32
  EXPECT_TRUE(tabula::os::samePath("C:\\data\\people.dbf", "c:/data/PEOPLE.dbf"));
#endif
}
