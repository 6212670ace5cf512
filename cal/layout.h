// The layout of an interface's record: where each item lies, how long the
// record is, which item a name finds (the items' index, cal/index.h) and
// what a reset writes. It follows from the items alone and is kept privately
// beside the interface from the moment the interface is made; only adding an
// item changes it, and that is the one place that brings it up to date.
#ifndef TOLVEX_CAL_LAYOUT_H
#define TOLVEX_CAL_LAYOUT_H

#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

#include "cal/cal.h"
#include "cal/index.h"
#include "cal/owner.h"
#include "cal/types.h"

namespace cal {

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
  // The layout of an interface without items, made with the interface.
  layout() = default;
  static layout *of(cal_iface *iface) { return iface->layout; }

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

  // Room in the index for one item more, before it is linked: the one step
  // of adding an item that allocates (throws std::bad_alloc).
  static void make_room(cal_iface *iface);
  // The one update: links item at the end of the interface's items, where
  // place() said (a repeated name moves every item of it: place_all), and
  // indexes it.
  static void added(cal_iface *iface, cal_item *item, placement where, int override);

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
  void reset_known(cal_iface *iface);
  void learn_reset(cal_iface *iface);

  cal_item *last_ = nullptr;  // the last item
  long long pos_ = 0, end_ = 0;
  // Every item by name; made from the second item on (one is found by
  // looking at it).
  name_index<cal_item> names_;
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
