// The layout of an interface's record (cal/layout.h): placement of items,
// the record length, the first item of each name and the record a reset
// writes.
#include "cal/layout.h"

#include <cstring>

#include "cal/types.h"
#include "types/field_types.h"

namespace cal {

namespace {

// Every item's initial value at the offset of the first item of its name,
// in item order, within length bytes of buffer.
void reset_items(cal_iface *iface, const layout &known, unsigned char *buffer, int length) {
  const bool distinct = known.distinct();
  for (cal_item *item = iface->items; item; item = item->next) {
    const cal_item *first = distinct ? item : known.find(item->name);
    if (static_cast<long long>(first->offset) + item->length > length) continue;
    cal_put_initial(item, buffer + first->offset);
  }
}

}  // namespace

placement layout::place(cal_iface *iface, const cal_item &item, int override) {
  if (!iface) return after(0, 0, item, override);
  const layout *known = of(iface);
  if (known->find(item.name)) {
    placement all = place_all(iface, item.name, override, &item, false);
    all.repeat = true;
    return all;
  }
  // A name the interface does not have yet moves no other item: the pass
  // goes on from where it ended for the items before.
  return after(known->pos_, known->end_, item, override);
}

placement layout::place_all(cal_iface *iface, const char *name, int override, const cal_item *tail, bool apply) {
  placement out{override, 0, 0, false};
  auto visit = [&](const cal_item &it, cal_item *writable) {
    out.pos = layout::aligned(it, out.pos);
    long long offset = it.offset;
    if (std::strcmp(it.name, name) == 0) {
      offset = override != -1 ? override : out.pos;
      out.offset = offset;
      if (apply && writable && offset <= INT_MAX - 7) writable->offset = static_cast<int>(offset);
    }
    if (offset + it.length > out.end) out.end = offset + it.length;
    out.pos += it.length;
  };
  for (cal_item *it = iface ? iface->items : nullptr; it; it = it->next) visit(*it, it);
  if (tail) visit(*tail, nullptr);
  return out;
}

int layout::padded_length(int items, long long end) {
  int length = static_cast<int>(end);
  if (items > 1 && length % 8 != 0) length += 8 - length % 8;
  return length;
}

void layout::make_room(cal_iface *iface) {
  const std::size_t count = static_cast<std::size_t>(iface->item_count) + 1;
  if (count >= 2) of(iface)->names_.make_room(iface->items, count);
}

void layout::added(cal_iface *iface, cal_item *item, placement where, int override) {
  layout *known = of(iface);
  *(known->last_ ? &known->last_->next : &iface->items) = item;
  ++iface->item_count;
  if (where.repeat)
    where = place_all(iface, item->name, override);
  else
    item->offset = static_cast<int>(where.offset);
  known->last_ = item;
  known->pos_ = where.pos;
  known->end_ = where.end;
  known->reset_length_ = -1;  // a reset writes the new item too
  if (!known->names_.empty() && !known->names_.add(item)) known->distinct_ = false;
}

cal_item *layout::find(const char *name) const {
  if (names_.empty()) return last_ && std::strcmp(last_->name, name) == 0 ? last_ : nullptr;
  return names_.find(name);
}

void layout::reset(cal_iface *iface) {
  of(iface)->reset_known(iface);
}

void layout::reset_known(cal_iface *iface) {
  if (reset_length_ != iface->buffer_length) {
    reset_length_ = iface->buffer_length;
    resets_ = 0;
    reset_usable_ = false;
  }
  // What a reset writes depends only on the items and the buffer's size, so
  // from the second reset on it is copied.
  if (resets_ < 2 && ++resets_ == 2) learn_reset(iface);
  if (!reset_usable_) {
    reset_items(iface, *this, iface->buffer, iface->buffer_length);
    return;
  }
  for (const auto &run : reset_runs_)
    std::memcpy(iface->buffer + run.first, reset_row_.data() + run.first, static_cast<std::size_t>(run.second));
}

// Learns what a reset writes by resetting two buffers, one of zero bytes and
// one of 0xff bytes: the bytes where they agree are the ones it writes.
void layout::learn_reset(cal_iface *iface) {
  reset_usable_ = false;
  for (cal_item *item = iface->items; item; item = item->next) {
    // A packed field whose conversion fails keeps its bytes and sets the
    // library's last error: such a record is reset item by item.
    const types::field_type *t = types::field_of_code(static_cast<std::uint32_t>(item->type));
    if (!t || t->conversion != types::conversion::packed) continue;
    unsigned char probe[64];
    if (item->length <= 0 || item->length > static_cast<int>(sizeof probe) ||
        RfcConvertCharToBcd("0", 1, &item->decimals, probe, item->length) != RFC_OK)
      return;
  }
  const std::size_t n = iface->buffer_length > 0 ? static_cast<std::size_t>(iface->buffer_length) : 0;
  try {
    vector<unsigned char> zeros(n + 1, 0), ones(n + 1, 0xff);
    vector<std::pair<int, int>> runs;
    reset_items(iface, *this, zeros.data(), iface->buffer_length);
    reset_items(iface, *this, ones.data(), iface->buffer_length);
    for (std::size_t i = 0; i < n;) {
      if (zeros[i] != ones[i]) {
        ++i;
        continue;
      }
      std::size_t from = i;
      while (i < n && zeros[i] == ones[i]) ++i;
      runs.emplace_back(static_cast<int>(from), static_cast<int>(i - from));
    }
    reset_row_.swap(zeros);
    reset_runs_.swap(runs);
    reset_usable_ = true;
  } catch (const std::bad_alloc &) {
    reset_usable_ = false;
  }
}

}  // namespace cal

