// The index file on disk: writes gathered in the store and bytes read ahead
// must always read back as the file holds them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tabula/cdx/page_store.h"

namespace {

using tabula::cdx::FileStore;
namespace fs = std::filesystem;

std::string pageOf(int n, char generation) {
  std::string p(512, generation);
  std::string id = std::to_string(n);
  p.replace(0, id.size(), id);
  return p;
}

TEST(CdxFileStore, GatheredWritesAndReadAheadReadBackAsWritten) {
  const std::string path = (fs::temp_directory_path() / ("qm_store_" + std::to_string(::getpid()) + ".cdx")).string();
  auto made = FileStore::create(path);
  ASSERT_TRUE(made.isOk()) << made.status().message();
  FileStore& store = *made.value();
  // Over a megabyte written the way a bottom-up build writes: a blank page
  // is added, then the page before it is filled.
  constexpr int kPages = 3000;
  const std::string blank(512, '\0');
  ASSERT_TRUE(store.write(0, blank.data(), 512));
  for (int i = 0; i < kPages; ++i) {
    ASSERT_TRUE(store.write(512u * (i + 1), blank.data(), 512));
    const std::string p = pageOf(i, 'a');
    ASSERT_TRUE(store.write(512u * i, p.data(), 512));
  }
  char buf[512];
  for (int i = 0; i < kPages; ++i) {  // in file order: read ahead
    ASSERT_TRUE(store.read(512u * i, buf, 512));
    ASSERT_EQ(std::string(buf, 512), pageOf(i, 'a')) << "page " << i;
    if (i == 100) {
      // A write under bytes already read ahead, then read there.
      const std::string p = pageOf(101, 'b');
      ASSERT_TRUE(store.write(512u * 101, p.data(), 512));
      ASSERT_TRUE(store.read(512u * 101, buf, 512));
      ASSERT_EQ(std::string(buf, 512), p);
      ASSERT_TRUE(store.read(512u * 101, buf, 512));
      ++i;
    }
  }
  ASSERT_TRUE(store.flush());
  ASSERT_TRUE(store.truncate(512u * 10));
  EXPECT_FALSE(store.read(512u * 20, buf, 512));
  ASSERT_TRUE(store.read(512u * 9, buf, 512));
  EXPECT_EQ(std::string(buf, 512), pageOf(9, 'a'));
  made.value().reset();
  auto again = FileStore::open(path, true);
  ASSERT_TRUE(again.isOk());
  EXPECT_EQ(again.value()->size(), 512u * 10);
  fs::remove(path);
}

}  // namespace
