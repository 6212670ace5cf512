// The layout of an interface's record (cal/layout.h): placement of items,
// the record length, the first item of each name and the record a reset
// writes.
#include "cal/layout.h"

#include <cstring>

#include "cal/types.h"
#include "types/field_types.h"

namespace cal {

namespace {

unsigned name_hash(const char *name) {
  unsigned h = 2166136261u;
  for (; *name; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h;
}

// A single item is found by looking at it.
constexpr int INDEX_FROM = 2;

cal_item *first_by_walk(cal_item *items, const char *name) {
  for (; items; items = items->next)
    if (std::strcmp(items->name, name) == 0) return items;
  return nullptr;
}

// Every item's initial value at the offset of the first item of its name,
// in item order, within length bytes of buffer.
void reset_items(cal_iface *iface, const layout *known, unsigned char *buffer, int length) {
  const bool distinct = known && known->distinct();
  for (cal_item *item = iface->items; item; item = item->next) {
    const cal_item *first = distinct ? item : known ? known->find(item->name) : first_by_walk(iface->items, item->name);
    int offset = first ? first->offset : 0;
    if (static_cast<long long>(offset) + item->length > length) continue;
    cal_put_initial(item, buffer + offset);
  }
}

}  // namespace

layout::layout(cal_iface *iface) {
  // The running pass over the items as they are placed: each starts at a
  // multiple of its type's alignment, and the record covers every item.
  for (cal_item *item = iface->items; item; item = item->next) {
    pos_ = layout::aligned(*item, pos_);
    if (item->offset + static_cast<long long>(item->length) > end_) end_ = item->offset + static_cast<long long>(item->length);
    pos_ += item->length;
    last_ = item;
    ++items_;
  }
}

layout *layout::compute(cal_iface *iface) {
  if (!iface) return nullptr;
  void *block = cal_calloc(1, sizeof(layout));
  if (!block) return nullptr;
  auto *made = new (block) layout(iface);
  try {
    if (made->items_ >= INDEX_FROM) made->build_index(iface);
  } catch (const std::bad_alloc &) {
    made->~layout();
    cal_free(block);
    return nullptr;
  }
  iface->layout = made;
  return made;
}

void layout::forget(cal_iface *iface) {
  if (!iface || !iface->layout) return;
  iface->layout->~layout();
  cal_free(iface->layout);
  iface->layout = nullptr;
}

placement layout::place(cal_iface *iface, const cal_item &item, int override) {
  const layout *known = of(iface);
  if (!iface) return after(0, 0, item, override);
  if (!known || known->find(item.name)) {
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

cal_item **layout::tail(cal_iface *iface) {
  layout *known = iface->layout;
  if (known && known->last_ && known->items_ == iface->item_count) return &known->last_->next;
  cal_item **end = &iface->items;
  while (*end) end = &(*end)->next;
  return end;
}

int layout::padded_length(int items, long long end) {
  int length = static_cast<int>(end);
  if (items > 1 && length % 8 != 0) length += 8 - length % 8;
  return length;
}

void layout::added(cal_iface *iface, cal_item *item, const placement &where) {
  layout *known = iface->layout;
  if (!known) return;  // computed whole when next needed
  if (known->items_ + 1 != iface->item_count) {
    forget(iface);
    return;
  }
  known->items_ = iface->item_count;
  known->last_ = item;
  known->pos_ = where.pos;
  known->end_ = where.end;
  known->reset_length_ = -1;  // a reset writes the new item too
  try {
    if (known->items_ < INDEX_FROM) return;
    if (known->slots_.empty() || !known->index_fits_one_more())
      known->build_index(iface);  // larger, with the new item in it
    else
      known->index(item);
  } catch (const std::bad_alloc &) {
    forget(iface);
  }
}

void layout::build_index(cal_iface *iface) {
  std::size_t slots = 16;
  while (slots < 2u * static_cast<std::size_t>(iface->item_count)) slots *= 2;
  vector<cal_item *> fresh(slots, nullptr);
  slots_.swap(fresh);
  used_ = 0;
  distinct_ = true;
  for (cal_item *item = iface->items; item; item = item->next) index(item);
}

void layout::index(cal_item *item) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = name_hash(item->name) & mask;
  // The first item of a name keeps its slot; later ones of that name are never found.
  while (slots_[i] && std::strcmp(slots_[i]->name, item->name) != 0) i = (i + 1) & mask;
  if (!slots_[i]) {
    slots_[i] = item;
    ++used_;
  } else {
    distinct_ = false;
  }
}

cal_item *layout::find(const char *name) const {
  if (slots_.empty()) return last_ && items_ == 1 && std::strcmp(last_->name, name) == 0 ? last_ : nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = name_hash(name) & mask; slots_[i]; i = (i + 1) & mask)
    if (std::strcmp(slots_[i]->name, name) == 0) return slots_[i];
  return nullptr;
}

void layout::reset(cal_iface *iface) {
  layout *known = of(iface);
  if (known)
    known->reset_known(iface);
  else
    reset_items(iface, nullptr, iface->buffer, iface->buffer_length);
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
    reset_items(iface, this, iface->buffer, iface->buffer_length);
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
    reset_items(iface, this, zeros.data(), iface->buffer_length);
    reset_items(iface, this, ones.data(), iface->buffer_length);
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

