// Owners of the layer's memory (alloc.h). Every block the layer takes is
// held by one of them from the moment it is made: a step that fails part way
// lets go of what it made by returning. A record's field holds a block only
// through hand_over() and gives it up only through taken(), so no path frees
// by hand.
#ifndef TOLVEX_CAL_OWNER_H
#define TOLVEX_CAL_OWNER_H

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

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

// The record's field holds the block from now on; what it held goes, by the
// owner's own deleter (a block's free, or an object's destructor and free).
template <class T, class Deleter>
void hand_over(T *&field, std::unique_ptr<T, Deleter> held) noexcept {
  std::unique_ptr<T, Deleter> before(field);
  field = held.release();
}

// The block a record's field held, back in an owner; the field is empty.
template <class T>
owned<T> taken(T *&field) noexcept {
  T *block = field;
  field = nullptr;
  return owned<T>(block);
}

// An object with a destructor, in the layer's memory.
template <class T>
struct destroyer {
  void operator()(T *object) const noexcept {
    object->~T();
    cal_free(object);
  }
};
template <class T>
using object = std::unique_ptr<T, destroyer<T>>;

// A new T, or an empty owner when there is no memory.
template <class T, class... Args>
object<T> made(Args &&...args) {
  owned<unsigned char> block(static_cast<unsigned char *>(cal_calloc(1, sizeof(T))));
  if (!block) return object<T>();
  T *made_here = new (block.get()) T(std::forward<Args>(args)...);
  block.release();
  return object<T>(made_here);
}

// What a record's field held goes, by the owner its kind has; the field is
// empty afterwards.
template <class T>
void let_go(T *&field) noexcept {
  if constexpr (std::is_trivially_destructible<T>::value)
    taken(field);
  else
    object<T>(std::exchange(field, nullptr));
}

// The layer's containers take their memory where the layer takes its own:
// in the module that is the request's allocator.
template <class T>
struct request_allocator {
  using value_type = T;
  request_allocator() = default;
  template <class U>
  request_allocator(const request_allocator<U> &) noexcept {}
  T *allocate(std::size_t n) {
    void *block = cal_calloc(n ? n : 1, sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T *>(block);
  }
  void deallocate(T *block, std::size_t) noexcept { cal_free(block); }
  template <class U>
  bool operator==(const request_allocator<U> &) const noexcept { return true; }
  template <class U>
  bool operator!=(const request_allocator<U> &) const noexcept { return false; }
};

template <class T>
using vector = std::vector<T, request_allocator<T>>;

}  // namespace cal

#endif
