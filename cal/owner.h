// One owner for a block of the layer's memory (alloc.h) until it is handed
// on: a step that fails part way lets go of what it made by returning.
#ifndef TOLVEX_CAL_OWNER_H
#define TOLVEX_CAL_OWNER_H

#include <cstddef>
#include <memory>
#include <type_traits>

#include "cal/alloc.h"

namespace cal {

struct freer {
  void operator()(void *block) const noexcept { cal_free(block); }
};

// The blocks are zero-filled C records: nothing to run but the free.
template <class T>
using owned = std::unique_ptr<T, freer>;

// count zero-filled T, or an empty owner when there is no memory.
template <class T>
owned<T> zeroed(std::size_t count = 1) {
  static_assert(std::is_trivially_destructible<T>::value, "a block is freed, never destroyed");
  return owned<T>(static_cast<T *>(cal_calloc(count, sizeof(T))));
}

}  // namespace cal

#endif
