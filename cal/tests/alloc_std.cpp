// The layer's allocator for the tests: calloc/free, with a failure on demand
// so that the allocation paths can be driven, and a count of the blocks not
// yet freed so that a test sees what a path leaks.
#include <cstdlib>

#include "cal/alloc.h"
#include "cal/tests/support.h"

namespace {
int allocations_left = -1;
long live_blocks = 0;
bool failed_one = false;
}

bool cal_test_alloc_failed() { return failed_one; }

long cal_test_live_blocks() { return live_blocks; }

void cal_test_fail_alloc_after(int ok) {
  allocations_left = ok;
  failed_one = false;
}

void *cal_calloc(std::size_t count, std::size_t size) {
  if (allocations_left == 0) {
    allocations_left = -1;
    failed_one = true;
    return nullptr;
  }
  if (allocations_left > 0) --allocations_left;
  void *block = std::calloc(count, size);
  if (block) ++live_blocks;
  return block;
}

void cal_free(void *block) {
  if (block) --live_blocks;
  std::free(block);
}
