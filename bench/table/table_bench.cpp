// Table engine benchmarks on a 1,000,000-row table, each beside a bare C++
// loop over the same file:
//   open        the engine's open against reading the header by hand
//   filter scan city = "Oslo" .AND. amount > 500 against parsing the two fields
//   append      1,000,000 appends against writing prepared records
//   pack        10 % flagged rows removed against copying the kept records
//   cursor fill 1,000,000 rows into a cursor; memory against the record bytes
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tabula/core/environment.h"
#include "tabula/table/work_areas.h"

namespace {

using namespace tabula;
using namespace tabula::table;

// QM_BENCH_ROWS overrides the row count (for profiling under slow tools).
const int kRows = [] {
  // An unset, zero, negative or non-numeric value falls back to 1,000,000.
  const char* e = std::getenv("QM_BENCH_ROWS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 1000000;
}();

std::string dir() {
  static std::string d = [] {
    // The process id keeps the files of overlapping runs apart.
    auto p = std::filesystem::temp_directory_path() / ("qm_bench_table_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return d;
}

// The bare loops hard-code this layout: a flag byte at 0, ID at 1, NAME at 5, CITY at 25 and
// AMOUNT at 35, 45 bytes in all. Changing a field here means changing their offsets too.
FieldList benchFields() {
  return {makeField("ID", FieldType::Integer), makeField("NAME", FieldType::Character, 20),
          makeField("CITY", FieldType::Character, 10), makeField("AMOUNT", FieldType::Numeric, 10, 2)};
}

const char* kCities[] = {"Oslo", "Bergen", "Tromso", "Stavanger", "Bodo"};

// Gives the same values for the same i: row 5 is "Customer 5", Oslo, 185.25. The bare append
// repeats the city and amount formulas, so the two must change together.
std::vector<Value> row(int i) {
  return {Value::integer(i), Value::character("Customer " + std::to_string(i)),
          Value::character(kCities[i % 5]), Value::number((i * 37) % 1000 + 0.25)};
}

// The shared 1M-row table, built once.
const std::string& bigTable() {
  static std::string path = [] {
    std::string p = dir() + "/big.dbf";
    auto t = Table::create(p, benchFields(), CreateOptions{.replace = true});
    if (!t) std::abort();
    for (int i = 1; i <= kRows; ++i)
      if (!(*t)->appendRow(row(i))) std::abort();
    (void)(*t)->close();
    return p;
  }();
  return path;
}

void BM_Open(benchmark::State& state) {
  const std::string& p = bigTable();
  for (auto _ : state) {
    // The table goes out of scope at the end of each pass, so its release is timed along with the
    // open.
    auto t = Table::open(p, OpenOptions{.readOnly = true});
    if (!t) state.SkipWithError(t.status().message().c_str());
    benchmark::DoNotOptimize((*t)->recordCount());
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_Open_BareLoop(benchmark::State& state) {
  const std::string& p = bigTable();
  for (auto _ : state) {
    FILE* f = std::fopen(p.c_str(), "rb");
    char h[32];
    benchmark::DoNotOptimize(std::fread(h, 1, 32, f));
    // Bytes 8 and 9 hold the header length, low byte first: A1 00 gives 161. The casts to unsigned
    // stop a byte above 7F from turning negative.
    int header = static_cast<unsigned char>(h[8]) | (static_cast<unsigned char>(h[9]) << 8);
    std::vector<char> fields(header);
    // The first 32 bytes are already read, so only the rest of the header is fetched.
    benchmark::DoNotOptimize(std::fread(fields.data(), 1, fields.size() - 32, f));
    std::fclose(f);
  }
}
BENCHMARK(BM_Open_BareLoop)->Unit(benchmark::kMillisecond);

void BM_FilterScan(benchmark::State& state) {
  const std::string& p = bigTable();
  EnvironmentGuard guard;
  // Set explicitly here and to true in BM_NthVisibleRow, so neither result depends on which
  // benchmark ran before.
  Environment::current().deleted = false;
  WorkAreaSet areas;
  if (!areas.use(p, "BIG", OpenOptions{.readOnly = true})) std::abort();
  // The filter is set once, before the loop, so its setup is not part of the scan time.
  if (auto s = areas.setFilter("city = \"Oslo\" .AND. amount > 500"); !s) {
    state.SkipWithError(s.message().c_str());
    return;
  }
  Table& t = *areas.table();
  std::int64_t hits = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter shows the hits of one scan. One row in five is Oslo and
    // half of those exceed 500, which gives 100,000 hits in 1,000,000 rows, the same as the bare
    // loop should count.
    hits = 0;
    (void)t.goTop();
    while (!t.eof()) {
      ++hits;
      (void)t.skip(1);
    }
  }
  state.counters["rows"] = static_cast<double>(hits);
}
BENCHMARK(BM_FilterScan)->Unit(benchmark::kMillisecond);

void BM_FilterScan_BareLoop(benchmark::State& state) {
  const std::string& p = bigTable();
  std::int64_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    FILE* f = std::fopen(p.c_str(), "rb");
    char h[32];
    if (std::fread(h, 1, 32, f) != 32) std::abort();
    int header = static_cast<unsigned char>(h[8]) | (static_cast<unsigned char>(h[9]) << 8);
    int reclen = static_cast<unsigned char>(h[10]) | (static_cast<unsigned char>(h[11]) << 8);
    // Only 32 bytes have been read so far; the records begin where the header ends.
    std::fseek(f, header, SEEK_SET);
    std::vector<char> buf(static_cast<std::size_t>(reclen) * 4096);
    std::size_t n;
    // With the record length as item size, fread counts whole records only, so a shorter tail
    // after the last record is not scanned.
    while ((n = std::fread(buf.data(), reclen, 4096, f)) > 0) {
      for (std::size_t i = 0; i < n; ++i) {
        const char* r = buf.data() + i * reclen;
        // CITY is padded with blanks to 10 characters, so the padding is part of the comparison.
        if (std::memcmp(r + 25, "Oslo      ", 10) != 0) continue;
        // AMOUNT is right-aligned, as in "    185.25", and from_chars does not skip leading
        // blanks, so they are stepped over first.
        const char* a = r + 35;
        while (*a == ' ') ++a;
        double v = 0;
        std::from_chars(a, r + 45, v);
        if (v > 500) ++hits;
      }
    }
    std::fclose(f);
  }
  state.counters["rows"] = static_cast<double>(hits);
}
BENCHMARK(BM_FilterScan_BareLoop)->Unit(benchmark::kMillisecond);

void BM_Append(benchmark::State& state) {
  for (auto _ : state) {
    // Creating and closing the table are inside the timed loop along with the appends.
    std::string p = dir() + "/append.dbf";
    auto t = Table::create(p, benchFields(), CreateOptions{.replace = true});
    if (!t) std::abort();
    for (int i = 1; i <= kRows; ++i)
      if (!(*t)->appendRow(row(i))) std::abort();
    (void)(*t)->close();
  }
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Append_BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = std::fopen((dir() + "/append_bare.dbf").c_str(), "wb");
    char rec[45];
    for (int i = 1; i <= kRows; ++i) {
      // Blanks supply the flag byte of a record that is not deleted and the padding after a short
      // city name.
      std::memset(rec, ' ', sizeof rec);
      std::memcpy(rec + 1, &i, 4);
      // Nine characters plus a number padded to 11 fill the 20 bytes of NAME. The terminating zero
      // lands on rec[25], the first byte of CITY, so the city must be copied afterwards.
      std::snprintf(rec + 5, 21, "Customer %-11d", i);
      std::memcpy(rec + 25, kCities[i % 5], std::strlen(kCities[i % 5]));
      // Formatted apart from the record because the terminating zero after 10 characters would
      // fall at rec[45], past its end.
      char num[16];
      std::snprintf(num, sizeof num, "%10.2f", (i * 37) % 1000 + 0.25);
      std::memcpy(rec + 35, num, 10);
      std::fwrite(rec, 1, sizeof rec, f);
    }
    std::fclose(f);
  }
}
BENCHMARK(BM_Append_BareLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Pack(benchmark::State& state) {
  std::string p = dir() + "/pack.dbf";
  for (auto _ : state) {
    state.PauseTiming();
    // Packing changes the file, so it works on a copy and the shared table keeps all its rows.
    std::filesystem::copy_file(bigTable(), p, std::filesystem::copy_options::overwrite_existing);
    auto t = Table::open(p, OpenOptions{.exclusive = true});
    if (!t) std::abort();
    // Flags records 1, 11, 21 and so on: 100,000 of 1,000,000.
    for (RecordNumber r = 1; r <= static_cast<RecordNumber>(kRows); r += 10) (void)(*t)->setDeleted(r, true);
    state.ResumeTiming();
    auto removed = (*t)->pack();
    if (!removed) state.SkipWithError(removed.status().message().c_str());
    state.counters["removed"] = static_cast<double>(*removed);
  }
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Pack_BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    FILE* in = std::fopen(bigTable().c_str(), "rb");
    FILE* out = std::fopen((dir() + "/pack_bare.dbf").c_str(), "wb");
    char h[32];
    if (std::fread(h, 1, 32, in) != 32) std::abort();
    int header = static_cast<unsigned char>(h[8]) | (static_cast<unsigned char>(h[9]) << 8);
    int reclen = static_cast<unsigned char>(h[10]) | (static_cast<unsigned char>(h[11]) << 8);
    std::vector<char> head(header);
    std::fseek(in, 0, SEEK_SET);
    if (std::fread(head.data(), 1, header, in) != static_cast<std::size_t>(header)) std::abort();
    std::fwrite(head.data(), 1, header, out);
    std::vector<char> rec(reclen);
    for (int r = 1; r <= kRows; ++r) {
      if (std::fread(rec.data(), 1, reclen, in) != static_cast<std::size_t>(reclen)) break;
      // Drops the same records that BM_Pack flags, those whose number ends in 1.
      if (r % 10 != 1) std::fwrite(rec.data(), 1, reclen, out);
    }
    // The stdio buffer must reach the kernel before fsync can force it to disk.
    std::fflush(out);
    ::fsync(fileno(out));
    std::fclose(out);
    std::fclose(in);
  }
}
BENCHMARK(BM_Pack_BareLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CursorFill(benchmark::State& state) {
  for (auto _ : state) {
    struct mallinfo2 before = mallinfo2();
    CursorOptions inMemory;
    inMemory.spillBytes = 0;
    auto c = Table::cursor(benchFields(), inMemory);
    if (!c) std::abort();
    for (int i = 1; i <= kRows; ++i)
      if (!(*c)->appendRow(row(i))) std::abort();
    // Taken while the cursor is still alive, so the difference covers what it holds.
    struct mallinfo2 after = mallinfo2();
    // Large blocks are mapped separately and counted in hblkhd, not uordblks, so both are added.
    double used = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    double recordBytes = static_cast<double>((*c)->recordLength()) * kRows;
    state.counters["memory_MB"] = used / 1e6;
    state.counters["record_MB"] = recordBytes / 1e6;
    // A ratio of 1.2 means 20 % more heap than the bare record bytes.
    state.counters["ratio"] = used / recordBytes;
  }
}
BENCHMARK(BM_CursorFill)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CursorFill_BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<char> rows;
    // Reserving all the space up front keeps regrowth out of the timing. The cast makes the
    // product 64-bit on 64-bit platforms.
    rows.reserve(static_cast<std::size_t>(45) * kRows);
    char rec[45];
    for (int i = 1; i <= kRows; ++i) {
      std::memset(rec, ' ', sizeof rec);
      std::memcpy(rec + 1, &i, 4);
      std::snprintf(rec + 5, 21, "Customer %-11d", i);
      rows.insert(rows.end(), rec, rec + sizeof rec);
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_CursorFill_BareLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NthVisibleRow(benchmark::State& state) {
  EnvironmentGuard guard;
  Environment::current().deleted = true;
  auto t = Table::open(bigTable(), OpenOptions{.readOnly = true});
  if (!t) std::abort();
  (void)(*t)->visibleCount();  // builds the row map once
  std::uint64_t pos = 0;
  for (auto _ : state) {
    auto r = (*t)->visibleRecord(pos);
    benchmark::DoNotOptimize(r);
    // The stride shares no factor with 1,000,000, so the lookups jump about yet reach every
    // position before one repeats. No row is flagged in the shared table, so positions run from 0
    // to kRows - 1.
    pos = (pos + 7919) % kRows;
  }
}
BENCHMARK(BM_NthVisibleRow);

}  // namespace
