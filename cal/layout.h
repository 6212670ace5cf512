// The layout of an interface's record: where each item lies, how long the
// record is, which item a name finds and what a reset writes. It follows
// from the items alone, so it is computed from them by one function and kept
// privately beside the interface; only adding an item changes it, and that
// is the one place that brings it up to date.
#ifndef TOLVEX_CAL_LAYOUT_H
#define TOLVEX_CAL_LAYOUT_H

#include <climits>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "cal/cal.h"
#include "cal/types.h"

namespace cal {

// The core's containers take their memory where the layer takes its own
// (alloc.h): in the module that is the request's allocator.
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

// Where an item of the interface goes: its offset, and the record's end and
// running position once it is there.
struct placement {
  long long offset;
  long long end;  // of the furthest item, explicitly placed ones included
  long long pos;  // the running position after the item
  bool repeat;    // the name was there already: every item of it is placed again
};

class layout {
 public:
  // The interface's layout, computed from its items when it has none yet;
  // nullptr only when there is no memory for one (callers then walk the
  // items, which gives the same answers more slowly).
  static layout *of(cal_iface *iface) { return iface && iface->layout ? iface->layout : compute(iface); }
  static void forget(cal_iface *iface);

  // Where an item of this type, length and name would go when added now,
  // with the override (-1: the running position). An item whose name the
  // interface has already moves the items of that name, so it is placed by
  // a pass over all of them (place_all).
  static placement place(cal_iface *iface, const cal_item &item, int override);
  // The item placed after a running position and end that the items before
  // it reached, as an item of a new name is.
  static placement after(long long pos, long long end, const cal_item &item, int override) {
    pos = aligned(item, pos);
    long long offset = override != -1 ? override : pos;
    if (offset + item.length > end) end = offset + item.length;
    return {offset, end, pos + item.length, false};
  }
  // The first position from pos on where the item's type may start.
  static long long aligned(const cal_item &item, long long pos) {
    const cal_type *type = cal_type_of_code(item.type);
    long long align = type ? type->alignment : 1;
    return pos % align == 0 ? pos : pos + align - pos % align;
  }
  // Sets the offsets of every item named name, as that pass does.
  static placement place_all(cal_iface *iface, const char *name, int override, const cal_item *tail = nullptr,
                             bool apply = true);

  // The one update: item was just linked at the end of the interface's items
  // and placed by place() or place_all(), whose result is given.
  static void added(cal_iface *iface, cal_item *item, const placement &where);

  // The end of the item list, where the next item is linked.
  static cal_item **tail(cal_iface *iface);

  // A record of more than one item is padded to a multiple of 8 bytes.
  static int padded_length(int items, long long end);

  // The first item of that name, or nullptr.
  cal_item *find(const char *name) const;
  // True when no two items share a name: each item is then its name's first.
  bool distinct() const { return distinct_; }

  // Writes every item's initial value into the interface's buffer, at the
  // offset of the first item of its name.
  static void reset(cal_iface *iface);

 private:
  explicit layout(cal_iface *iface);
  static layout *compute(cal_iface *iface);
  void index(cal_item *item);
  bool index_fits_one_more() const { return 2 * (used_ + 1) <= slots_.size(); }
  void build_index(cal_iface *iface);
  void learn_reset(cal_iface *iface);
  void reset_known(cal_iface *iface);

  int items_ = 0;             // item_count when the layout was last brought up to date
  cal_item *last_ = nullptr;  // the last item
  long long pos_ = 0, end_ = 0;
  // The first item of each name, by a hash of the name (open addressing).
  vector<cal_item *> slots_;
  std::size_t used_ = 0;
  bool distinct_ = true;
  // What a reset leaves in a buffer of reset_length_ bytes, as the bytes of
  // reset_row_ within reset_runs_ (start, length); gaps between fields keep
  // what they held. Learnt on the second reset: one reset is not worth it.
  int reset_length_ = -1;
  int resets_ = 0;
  bool reset_usable_ = false;
  vector<unsigned char> reset_row_;
  vector<std::pair<int, int>> reset_runs_;
};

}  // namespace cal

#endif
