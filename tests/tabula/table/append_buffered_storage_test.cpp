// The storage of a cursor moved to its temporary file gathers its appends:
// whatever mix of appends, writes over gathered or written bytes, reads,
// views and cuts, it holds the same bytes as a storage in memory given the
// same steps, and the file holds them all once synced.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "table_test_support.h"
#include "tabula/table/storage.h"

namespace tabula::table {
namespace {
using namespace testing;

class AppendBuffered : public ScratchDir {
 protected:
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

std::string bytesOf(std::size_t n, std::mt19937& rng) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

TEST_F(AppendBuffered, HoldsWhatAStorageInMemoryHoldsAfterTheSameSteps) {
  auto disk = DiskStorage::create(path("c.tmp"), false);
  ASSERT_TRUE(disk) << disk.status().message();
  AppendBufferedStorage buffered(std::move(disk.value()));
  MemoryStorage memory;
  std::mt19937 rng(11);
  std::string got;
  for (int step = 0; step < 20000; ++step) {
    const std::uint64_t size = memory.size();
    ASSERT_EQ(buffered.size(), size) << "step " << step;
    const unsigned what = rng() % 100;
    if (what < 70 || size == 0) {
      // An append of a record, now and then one larger than the buffer.
      const std::string rec = bytesOf(what == 0 ? AppendBufferedStorage::kBuffer + 10 : 1 + rng() % 300, rng);
      ASSERT_TRUE(buffered.write(size, rec.data(), rec.size()));
      ASSERT_TRUE(memory.write(size, rec.data(), rec.size()));
    } else if (what < 82) {
      // A write over bytes held (gathered or written), maybe past the end.
      const std::uint64_t at = rng() % size;
      const std::string rec = bytesOf(1 + rng() % 400, rng);
      ASSERT_TRUE(buffered.write(at, rec.data(), rec.size()));
      ASSERT_TRUE(memory.write(at, rec.data(), rec.size()));
    } else if (what < 92) {
      const std::uint64_t at = rng() % size;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, 1 + rng() % 500));
      got.assign(n, '\0');
      std::string want(n, '\0');
      ASSERT_TRUE(buffered.read(at, n, got.data())) << "step " << step;
      ASSERT_TRUE(memory.read(at, n, want.data()));
      ASSERT_EQ(got, want) << "read at " << at << ", step " << step;
    } else if (what < 98) {
      const std::uint64_t at = rng() % size;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, 1 + rng() % 64));
      std::string want(n, '\0');
      ASSERT_TRUE(memory.read(at, n, want.data()));
      const char* p = buffered.view(at, n);
      if (p) ASSERT_EQ(std::string(p, n), want) << "view at " << at << ", step " << step;
    } else {
      const std::uint64_t to = size - rng() % std::min<std::uint64_t>(size, 2000);
      ASSERT_TRUE(buffered.truncate(to));
      ASSERT_TRUE(memory.truncate(to));
    }
  }
  ASSERT_TRUE(buffered.sync());
  ASSERT_GT(memory.size(), 4u * AppendBufferedStorage::kBuffer) << "the steps went past several buffers";
  std::string want(memory.size(), '\0');
  ASSERT_TRUE(memory.read(0, want.size(), want.data()));
  EXPECT_EQ(slurp(path("c.tmp")), want);
}

// A pointer a view gave out stays good across the appends that follow it,
// as the storage's contract has it for writes, or its epoch says it is not.
TEST_F(AppendBuffered, AViewStaysGoodAcrossLaterAppendsOrItsEpochSaysSo) {
  auto disk = DiskStorage::create(path("v.tmp"), false);
  ASSERT_TRUE(disk);
  AppendBufferedStorage buffered(std::move(disk.value()));
  const std::string first(100, 'x');
  ASSERT_TRUE(buffered.write(0, first.data(), first.size()));
  const char* p = buffered.view(10, 20);
  ASSERT_NE(p, nullptr);
  const std::uint64_t epoch = buffered.viewEpoch();
  const std::string more(3000, 'y');
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(buffered.write(buffered.size(), more.data(), more.size()));
  if (buffered.viewEpoch() == epoch) EXPECT_EQ(std::string(p, 20), std::string(20, 'x'));
  const char* q = buffered.view(buffered.size() - 10, 10);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(q, 10), std::string(10, 'y'));
}

}  // namespace
}  // namespace tabula::table
