/*
 * Replaces the program's global new and delete with versions over malloc and free that count
 * allocations while a flag is set.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
  // malloc(0) may return null, which would look like exhausted memory here, so one byte is
  // requested instead.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tabula::expr::testing {

void startCountingAllocations() {
  gAllocations = 0;
  gCounting = true;
}

long stopCountingAllocations() {
  gCounting = false;
  return gAllocations.load();
}

}  // namespace tabula::expr::testing
