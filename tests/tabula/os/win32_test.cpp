// The Windows forms of the file calls and of iconv (src/tabula/os/win32),
// run under wine by scripts/build-windows.sh. Nothing here on other systems.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tabula/os/os.h"
#include "tabula/os/win32/include/iconv.h"
#include "tabula/os/win32/posix_io.h"

namespace fs = std::filesystem;

namespace {

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::path(tabula::os::systemTempDirectory()) /
            ("qm_win32_" + std::to_string(GetCurrentProcessId()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  // UTF-8 names joined as text (a std::string path would be read in the ANSI code page).
  std::string file(const std::string& name) const { return tabula::os::withTrailingSeparator(m_dir.string()) + name; }
  static void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path m_dir;
};

bool setLock(int fd, short type, off_t offset) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  return fcntl(fd, F_SETLK, &fl) == 0;
}

TEST_F(Win32Files, PositionedReadsAndWritesAndBinaryMode) {
  const std::string path = file("data.bin");
  const int fd = tabula::os::openShared(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, "ab\ncd\r\n", 7, 0), 7);
  EXPECT_EQ(pwrite(fd, "Z", 1, 10), 1);  // past the end: the gap reads as zeros
  char buf[11] = {};
  EXPECT_EQ(pread(fd, buf, sizeof buf, 0), 11);
  EXPECT_EQ(std::string(buf, 7), "ab\ncd\r\n");  // no line-end translation
  EXPECT_EQ(buf[8], '\0');
  EXPECT_EQ(buf[10], 'Z');
  EXPECT_EQ(pread(fd, buf, 4, 11), 0);  // at the end
  EXPECT_EQ(fsync(fd), 0);
  EXPECT_EQ(::close(fd), 0);
  // O_EXCL refuses an existing file; a missing one is ENOENT.
  EXPECT_LT(tabula::os::openShared(path.c_str(), O_RDWR | O_CREAT | O_EXCL), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_LT(tabula::os::openShared(file("none").c_str(), O_RDONLY), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Win32Files, UnicodeNamesOpenAndRename) {
  const std::string name = file("M\xC3\xBCller \xE2\x82\xAC.dbf");  // "Müller €.dbf" in UTF-8
  const int fd = tabula::os::openShared(name.c_str(), O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, "x", 1, 0), 1);
  ::close(fd);
  EXPECT_TRUE(fs::exists(m_dir / fs::path(std::u8string(u8"M\u00fcller \u20ac.dbf"))));
  const std::string renamed = file("\xC3\x85se.dbf");  // "Åse.dbf"
  EXPECT_EQ(tabula::os::renameReplacing(name.c_str(), renamed.c_str()), 0);
  EXPECT_TRUE(fs::exists(m_dir / fs::path(std::u8string(u8"\u00c5se.dbf"))));
}

// A file open here can be replaced by a rename (the table engine's commit
// does that) and deleted; its open descriptor keeps reading the old bytes.
TEST_F(Win32Files, RenameReplacesAFileThatIsOpen) {
  const std::string table = file("t.dbf"), staged = file("t.dbf.new");
  put(table, "old");
  put(staged, "new!");
  const int fd = tabula::os::openShared(table.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(tabula::os::renameReplacing(staged.c_str(), table.c_str()), 0);
  EXPECT_EQ(get(table), "new!");
  EXPECT_FALSE(fs::exists(staged));
  char buf[3];
  EXPECT_EQ(pread(fd, buf, 3, 0), 3);
  EXPECT_EQ(std::string(buf, 3), "old");
  ::close(fd);
  // Nothing is left beside it once the old one is closed.
  int left = 0;
  for (const auto& e : fs::directory_iterator(m_dir)) left += e.path().filename() != "t.dbf";
  EXPECT_EQ(left, 0);
  // A missing source fails and leaves the target.
  EXPECT_NE(tabula::os::renameReplacing(file("none").c_str(), table.c_str()), 0);
  EXPECT_EQ(get(table), "new!");
}

// Locks keep the POSIX rules between two openings of one file: shared locks
// share, an exclusive one excludes, taking a lock again or changing its kind
// works through the same descriptor, and unlocking twice is harmless.
TEST_F(Win32Files, LocksFollowThePosixRules) {
  const std::string path = file("lock.dbf");
  put(path, "x");
  const int a = tabula::os::openShared(path.c_str(), O_RDWR), b = tabula::os::openShared(path.c_str(), O_RDWR);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const off_t at = 0x7FFFFFFE;
  EXPECT_TRUE(setLock(a, F_RDLCK, at));
  EXPECT_TRUE(setLock(a, F_RDLCK, at));  // again: no second lock to undo
  EXPECT_TRUE(setLock(b, F_RDLCK, at));
  EXPECT_FALSE(setLock(b, F_WRLCK, at));  // a holds it shared
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_TRUE(setLock(b, F_RDLCK, at));  // b still holds its shared lock
  EXPECT_TRUE(setLock(a, F_UNLCK, at));
  EXPECT_TRUE(setLock(b, F_WRLCK, at));  // shared to exclusive
  EXPECT_FALSE(setLock(a, F_RDLCK, at));
  EXPECT_TRUE(setLock(b, F_RDLCK, at));  // exclusive back to shared
  EXPECT_TRUE(setLock(a, F_RDLCK, at));
  EXPECT_TRUE(setLock(a, F_UNLCK, at));
  EXPECT_TRUE(setLock(a, F_UNLCK, at));  // not held: nothing happens
  EXPECT_TRUE(setLock(b, F_UNLCK, at));
  EXPECT_TRUE(setLock(a, F_WRLCK, at));
  // The locked byte lies past the data: the other opening still reads it.
  char c = 0;
  EXPECT_EQ(pread(b, &c, 1, 0), 1);
  tabula::os::forgetLocks(a);
  ::close(a);
  EXPECT_TRUE(setLock(b, F_WRLCK, at));  // closing let it go
  tabula::os::forgetLocks(b);
  ::close(b);
}

TEST_F(Win32Files, MappingsReadTheFileAndIdentitiesTellFilesApart) {
  const std::string one = file("one.dbf"), two = file("two.dbf");
  put(one, std::string(70000, 'q') + "end");
  put(two, "two");
  const int fd = tabula::os::openShared(one.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* p = mmap(nullptr, 70003, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(p, MAP_FAILED);
  EXPECT_EQ(std::string(static_cast<const char*>(p) + 70000, 3), "end");
  EXPECT_EQ(munmap(p, 70003), 0);
  const int again = tabula::os::openShared(one.c_str(), O_RDONLY), other = tabula::os::openShared(two.c_str(), O_RDONLY);
  EXPECT_EQ(tabula::os::fileIdentity(fd), tabula::os::fileIdentity(again));
  EXPECT_NE(tabula::os::fileIdentity(fd), tabula::os::fileIdentity(other));
  ::close(fd);
  ::close(again);
  ::close(other);
}

std::string convert(const char* to, const char* from, const std::string& in, int* error = nullptr,
                    std::size_t* stoppedAt = nullptr) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
  std::string out(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size(), dstLeft = out.size();
  char* dst = out.data();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  if (error) *error = rc == static_cast<size_t>(-1) ? errno : 0;
  if (stoppedAt) *stoppedAt = static_cast<std::size_t>(src - in.data());
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

TEST(Win32Iconv, CodePagesConvertBothWays) {
  struct Case {
    const char* page;
    std::string bytes, utf8;
  };
  const Case cases[] = {
      {"CP1252", "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"CP850", "\x82t\x82", "\xC3\xA9t\xC3\xA9"},
      {"CP866", "\x8F\xE0\xA8\xA2\xA5\xE2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"CP1251", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"CP932", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},  // two double-byte characters
      {"MACINTOSH", "\x8E", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert("UTF-8", c.page, c.bytes), c.utf8) << c.page;
    EXPECT_EQ(convert(c.page, "UTF-8", c.utf8), c.bytes) << c.page;
  }
  EXPECT_EQ(convert("UTF-32LE", "CP1252", "A\xE9"), std::string("A\0\0\0\xE9\0\0\0", 8));
  EXPECT_EQ(convert("UTF-8", "UTF-16LE", std::string("h\0\xE9\0", 4)), "h\xC3\xA9");
  EXPECT_EQ(iconv_open("UTF-8", "NO-SUCH-PAGE"), reinterpret_cast<iconv_t>(-1));
}

// A character the page has no byte for stops the conversion where it stands
// (no best fit: "ą" does not become "a" in code page 1252).
TEST(Win32Iconv, UnconvertibleAndBrokenTextStopWhereItIs) {
  int error = 0;
  std::size_t at = 0;
  convert("CP1252", "UTF-8", "ab\xC4\x85z", &error, &at);
  EXPECT_EQ(error, EILSEQ);
  EXPECT_EQ(at, 2u);
  convert("CP1252", "UTF-8", "ab\xC3", &error, &at);  // cut off at the end
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(at, 2u);
  convert("UTF-16LE", "UTF-8", "a\xFF", &error, &at);
  EXPECT_EQ(error, EILSEQ);
  EXPECT_EQ(at, 1u);
}

}  // namespace

#endif  // _WIN32
