// The layer's memory is the request's: whatever a request leaves is freed with it.
#include "module/common.h"

#include "cal/alloc.h"

void *cal_calloc(std::size_t count, std::size_t size) { return ecalloc(count ? count : 1, size ? size : 1); }

void cal_free(void *block) {
  if (block != nullptr) efree(block);
}
