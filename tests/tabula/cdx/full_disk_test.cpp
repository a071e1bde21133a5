// A disk that fills while a program appends (a file-size limit in a child
// process, at many fill levels): the append that finds no room reports
// "Not enough disk space." and takes back what it wrote of its row, in the
// table and in the index; the rows before it stay, and every tag holds
// exactly their keys.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "table_test_support.h"

namespace {

using namespace cdxtest;

constexpr int kSeedRows = 40;

std::string nameOf(int i) {
  // Keys that share little, so that the index grows about as fast as the rows.
  std::string s = std::to_string(i * 7919 % 100003);
  while (s.size() < 60) s += static_cast<char>('a' + (i * 31 + static_cast<int>(s.size()) * 17) % 26);
  return s;
}

struct Shape {
  const char* what;
  bool wideKeys;  // three tags on the long name: the index fills first
  bool shared;
};

class FullDisk : public ::testing::TestWithParam<Shape> {
 protected:
  static void SetUpTestSuite() { registerCompoundIndex(); }

  // The table as every run starts from: ID N(8), NAME C(60), seed rows, tags.
  void makeSeed() {
    auto t = Table::create(m_dir.file("seed.dbf"),
                           {makeField("ID", FieldType::Numeric, 8), makeField("NAME", FieldType::Character, 60)});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    for (int i = 1; i <= kSeedRows; ++i) {
      ASSERT_TRUE((*t)->appendRow({Value::number(i), Value::character(nameOf(i))}).isOk());
    }
    ASSERT_TRUE(indexOn(**t, {"ID", "ID", "", false, false, false}));
    if (GetParam().wideKeys) {
      ASSERT_TRUE(indexOn(**t, {"NAME", "NAME", "", false, false, false}));
      ASSERT_TRUE(indexOn(**t, {"RNAME", "RIGHT(NAME, 40) + LEFT(NAME, 20)", "", true, false, false}));
      ASSERT_TRUE(indexOn(**t, {"FIRST", "LEFT(NAME, 30)", "", false, true, false}));
    }
    ASSERT_TRUE((*t)->close());
  }

  std::string freshCopy() {
    for (const char* ext : {".dbf", ".cdx"}) {
      fs::copy_file(m_dir.file(std::string("seed") + ext), m_dir.file(std::string("run") + ext),
                    fs::copy_options::overwrite_existing);
    }
    return m_dir.file("run.dbf");
  }

  // Appends named rows in a child whose files may grow to `limit` bytes,
  // until an append fails. The child writes "<rows named> <message>".
  std::pair<int, std::string> fill(const std::string& path, rlim_t limit) {
    const std::string report = m_dir.file("report.txt");
    fs::remove(report);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      auto t = Table::open(path, OpenOptions{.exclusive = !GetParam().shared});
      if (!t) _exit(2);
      rlimit rl{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
      int named = 0;
      std::string message = "no failure";
      for (int i = kSeedRows + 1; i < kSeedRows + 100000; ++i) {
        auto r = (*t)->appendBlank();
        if (!r) {
          message = r.status().message();
          break;
        }
        Status s = (*t)->replaceFields(*r, {{0, Value::number(i)}, {1, Value::character(nameOf(i))}});
        if (!s) {
          message = s.message();
          break;
        }
        ++named;
      }
      (void)(*t)->close();
      rlimit off{RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &off);
      std::ofstream(report) << named << " " << message;
      _exit(0);
    }
    expectChildSucceeded(pid);
    std::ifstream in(report);
    int named = -1;
    std::string message;
    in >> named;
    std::getline(in >> std::ws, message);
    return {named, message};
  }

  TempDir m_dir{"qm_full_"};
};

TEST_P(FullDisk, TheAppendThatFindsNoRoomTakesBackItsRowAndTheRestStaysSound) {
  makeSeed();
  const std::uint64_t base = std::max(fs::file_size(m_dir.file("seed.dbf")), fs::file_size(m_dir.file("seed.cdx")));
  int runs = 0;
  int mostNamed = 0;
  for (std::uint64_t extra = 61; extra < 24000; extra += 797, ++runs) {
    const std::string path = freshCopy();
    const std::string level = std::string(GetParam().what) + ", " + std::to_string(base + extra) + " bytes";
    auto [named, message] = fill(path, static_cast<rlim_t>(base + extra));
    EXPECT_EQ(message, "Not enough disk space.") << level;
    ASSERT_GE(named, 0) << level;
    mostNamed = std::max(mostNamed, named);

    auto t = Table::open(path, OpenOptions{.exclusive = true});
    ASSERT_TRUE(t.isOk()) << level << ": " << t.status().message();
    Table& table = **t;
    EXPECT_TRUE(table.damage().empty()) << level << ": " << table.damage().front();
    // Every row the program was told it had is there with its values; the
    // row whose values found no room may stay as it was appended, blank.
    const RecordNumber count = table.recordCount();
    const RecordNumber want = static_cast<RecordNumber>(kSeedRows + named);
    EXPECT_TRUE(count == want || count == want + 1) << level << ": " << count << " rows for " << want;
    for (RecordNumber r = 1; r <= count; ++r) {
      const std::string name = table.value(r, 1).value().text();
      if (r <= want) {
        EXPECT_EQ(name, nameOf(static_cast<int>(r))) << level << ", record " << r;
      } else {
        EXPECT_EQ(name, std::string(60, ' ')) << level << ", record " << r;
      }
    }
    auto* ci = dynamic_cast<CompoundIndex*>(table.structuralIndex());
    ASSERT_NE(ci, nullptr) << level << ": " << table.indexProblem();
    CheckReport report = ci->check();
    EXPECT_TRUE(report.sound()) << level << ": " << report.damage.front();
    const std::vector<std::string> damage = ci->verifyEntries();
    EXPECT_TRUE(damage.empty()) << level << ": " << damage.front();
    EXPECT_TRUE(ci->problems().empty()) << level << ": " << ci->problems().front();
    if (HasFailure()) break;
  }
  EXPECT_GT(runs, 20);
  EXPECT_GT(mostNamed, 20) << "the limits leave room for rows";
}

// The header's count that cannot be written (a write that fails where the
// file does not grow): the rows it would have counted go again, the table's
// count stays the header's, and the next append takes their place.
TEST_P(FullDisk, RowsWhoseCountCannotBeWrittenAreTakenBack) {
  makeSeed();
  const std::string path = freshCopy();
  struct Hook {
    ~Hook() { tabula::table::TEST_setWriteHook({}); }
  } reset;
  {
    auto t = Table::open(path, OpenOptions{.exclusive = !GetParam().shared});
    ASSERT_TRUE(t.isOk()) << t.status().message();
    Table& table = **t;
    bool failHeader = true;
    tabula::table::TEST_setWriteHook([&](const std::string& file, std::uint64_t offset, const char*, std::size_t) {
      if (failHeader && file == table.tablePath() && offset == 1)
        return Status::error(tabula::ErrorCode::Io, "Not enough disk space.");
      return Status::ok();
    });
    // Shared, the append itself writes the count; exclusive, the flush of
    // the appends gathered.
    Status failed;
    for (int i = kSeedRows + 1; i <= kSeedRows + 3 && failed; ++i) {
      auto r = table.appendRow({Value::number(i), Value::character(nameOf(i))});
      if (!r) failed = r.status();
    }
    if (failed) failed = table.flush();
    EXPECT_EQ(failed.message(), "Not enough disk space.");
    EXPECT_EQ(table.recordCount(), static_cast<std::uint32_t>(kSeedRows));
    const std::string bytes = readFile(path);
    ASSERT_GE(bytes.size(), 12u);
    const auto le = [&](int at, int n) {
      std::uint32_t v = 0;
      for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
      return v;
    };
    EXPECT_EQ(le(4, 4), static_cast<std::uint32_t>(kSeedRows)) << "the header's count";
    EXPECT_EQ(bytes.size(), le(8, 2) + std::uint64_t(kSeedRows) * le(10, 2) + 1) << "the file ends after its rows";
    failHeader = false;
    auto r = table.appendRow({Value::number(99), Value::character(nameOf(99))});
    ASSERT_TRUE(r.isOk()) << r.status().message();
    EXPECT_EQ(*r, static_cast<RecordNumber>(kSeedRows + 1));
    ASSERT_TRUE(table.close());
  }
  auto t = Table::open(path, OpenOptions{.exclusive = true});
  ASSERT_TRUE(t.isOk()) << t.status().message();
  EXPECT_TRUE((*t)->damage().empty());
  ASSERT_EQ((*t)->recordCount(), static_cast<std::uint32_t>(kSeedRows + 1));
  EXPECT_EQ((*t)->value(kSeedRows + 1, 0)->num(), 99);
  auto* ci = dynamic_cast<CompoundIndex*>((*t)->structuralIndex());
  ASSERT_NE(ci, nullptr);
  EXPECT_TRUE(ci->check().sound());
  const std::vector<std::string> damage = ci->verifyEntries();
  EXPECT_TRUE(damage.empty()) << damage.front();
}

INSTANTIATE_TEST_SUITE_P(Shapes, FullDisk,
                         ::testing::Values(Shape{"table fills first, exclusive", false, false},
                                           Shape{"index fills first, exclusive", true, false},
                                           Shape{"table fills first, shared", false, true},
                                           Shape{"index fills first, shared", true, true}),
                         [](const auto& info) {
                           return std::string(info.param.wideKeys ? "WideKeys" : "NarrowKeys") +
                                  (info.param.shared ? "Shared" : "Exclusive");
                         });

}  // namespace
