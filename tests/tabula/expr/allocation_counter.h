#pragma once
// Counts the allocations of the test program between start and stop (the
// global operator new is replaced in allocation_counter.cpp).

namespace tabula::expr::testing {

void startCountingAllocations();
long stopCountingAllocations();  // the number counted since start

}  // namespace tabula::expr::testing
