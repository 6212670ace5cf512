// The layer's allocator for the tests: calloc/free, with a failure on demand
// so that the allocation paths can be driven.
#include <cstdlib>

#include "cal/alloc.h"
#include "cal/tests/support.h"

namespace {
int allocations_left = -1;
}

void cal_test_fail_alloc_after(int ok) { allocations_left = ok; }

void *cal_calloc(std::size_t count, std::size_t size) {
  if (allocations_left == 0) {
    allocations_left = -1;
    return nullptr;
  }
  if (allocations_left > 0) --allocations_left;
  return std::calloc(count, size);
}

void cal_free(void *block) { std::free(block); }
