// Function descriptors: interfaces, items, their placement in the record,
// lookups, the listing snapshot and the type elements for the library.
#include <cctype>
#include <climits>
#include <cstring>

#include "cal/cal.h"
#include "cal/core.h"
#include "cal/internal.h"
#include "cal/layout.h"
#include "cal/owner.h"
#include "cal/types.h"
#include "types/field_types.h"

namespace {

using cal::detail;
using cal::layout;
using cal::placement;
using cal::status;

// The largest record end we accept: rounding it up to 8 must still fit an int.
constexpr long long MAX_RECORD_END = INT_MAX - 7;

// The letter's type with its length rule: fixed-size types ignore the given
// length, and only packed numbers keep decimals.
struct item_type {
  int type;
  int length;
  int decimals;
};

item_type type_from_letter(char letter, int length, int decimals) {
  const cal_type &t = cal_type_of_letter(letter);
  return {t.code, t.fixed_length ? t.fixed_length : length, t.has_decimals ? decimals : 0};
}

char letter_from_type(int code) {
  const cal_type *t = cal_type_of_code(code);
  return t ? t->letter : ' ';
}

// The script side's keys were made for the items as they were.
void release_script_side(cal_iface *iface) {
  if (iface->script_side && cal_script_release) cal_script_release(iface->script_side);
  iface->script_side = nullptr;
}

// What a record owns goes with it: an item its text, an interface its items,
// layout, type elements, buffer and table, a descriptor its interfaces and
// their index.
struct item_freer {
  void operator()(cal_item *item) const noexcept {
    cal::let_go(item->text);
    cal::owned<cal_item> block(item);
  }
};
using whole_item = std::unique_ptr<cal_item, item_freer>;

// A list goes one record at a time, never by recursion down its links.
template <class Whole, class T>
void let_list_go(T *&first) noexcept {
  T *next = first;
  first = nullptr;
  while (next) {
    Whole record(next);
    next = record->next;
    record->next = nullptr;
  }
}

struct iface_freer {
  void operator()(cal_iface *iface) const noexcept {
    let_list_go<whole_item>(iface->items);
    release_script_side(iface);
    cal::let_go(iface->layout);
    cal::let_go(iface->defarray);
    cal::let_go(iface->buffer);
    if (iface->itab != ITAB_NULL) ItDelete(iface->itab);
    cal::owned<cal_iface> block(iface);
  }
};
using whole_iface = std::unique_ptr<cal_iface, iface_freer>;

struct fce_freer {
  void operator()(cal_fce *fce) const noexcept {
    let_list_go<whole_iface>(fce->ifaces);
    cal::let_go(fce->index);
    cal::owned<cal_fce> block(fce);
  }
};
using whole_fce = std::unique_ptr<cal_fce, fce_freer>;

}  // namespace

void (*cal_script_release)(void *script_side) = nullptr;

cal_item *cal_find_item_in(cal_iface *iface, const char *name, int *offset) {
  if (offset) *offset = 0;
  if (!iface || !name) return nullptr;
  cal_item *item = layout::of(iface)->find(name);
  if (item && offset) *offset = item->offset;
  return item;
}

int __cal_iface_names_distinct(cal_iface *iface) { return !iface || layout::of(iface)->distinct(); }

cal_item *cal_first_of_name(cal_iface *iface, cal_item *item) {
  return layout::of(iface)->distinct() ? item : layout::of(iface)->find(item->name);
}

cal_iface *cal_exact_iface(cal_fce *fce, int kind, const char *stored_name) {
  return fce->index->find(stored_name, kind, true);
}

char *bounded_copy(char *dest, const char *src, std::size_t n) {
  // strncpy's result, NUL-padded to n + 1 bytes, without the truncation warning
  // that inlining a shorter source brings.
  const char *from = src ? src : "";
  std::size_t len = strnlen(from, n);
  std::memcpy(dest, from, len);
  std::memset(dest + len, 0, n + 1 - len);
  return dest;
}

char *__cal_toupper(char *text) {
  if (!text) return text;
  // a-z only: the locale a script set must not change other bytes.
  for (char *p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return text;
}

cal_fce *__cal_fce_new(const char *name) {
  cal_message_clear();
  whole_fce fce(cal::zeroed<cal_fce>().release());
  if (!fce) return nullptr;
  cal::object<cal::iface_index> index = cal::made<cal::iface_index>();
  if (!index) return nullptr;
  cal::hand_over(fce->index, std::move(index));
  bounded_copy(fce->name, name, CAL_NAME_LEN);
  bounded_copy(fce->release, "40B", CAL_RELEASE_SIZE - 1);
  fce->unicode = 0;
  fce->offset_override = -1;
  return fce.release();
}

void __cal_fce_free(cal_fce *fce) { whole_fce whole(fce); }

namespace {

cal_item described_item(const char *name, char letter, int length, int decimals) {
  item_type t = type_from_letter(letter, length, decimals);
  cal_item item{};
  bounded_copy(item.name, name, CAL_NAME_LEN);
  item.type = t.type;
  item.length = t.length;
  item.decimals = t.decimals;
  return item;
}

// An interface with no items yet; empty when no memory.
whole_iface new_iface(const char *stored_name, int kind) {
  whole_iface iface(cal::zeroed<cal_iface>().release());
  if (!iface) return iface;
  bounded_copy(iface->name, stored_name, CAL_NAME_LEN);
  iface->kind = kind;
  return iface;
}

// A new interface's layout, and room for it in the descriptor's index.
bool ready_to_join(cal_fce *fce, cal_iface *iface) {
  cal::object<layout> made = cal::made<layout>();
  if (!made) return false;
  cal::hand_over(iface->layout, std::move(made));
  fce->index->make_room(fce);
  return true;
}

// Where the item goes in the interface (none yet: a new one), or why it
// cannot: an item must lie inside its record, so what would address memory
// before the buffer or beyond what an int record length can hold is refused.
bool placed(cal_iface *iface, const cal_item &probe, int override, placement *where, detail *why,
            const char *item_name) {
  *where = placement{override, 0, 0, false};
  bool valid = probe.length >= 0 && override >= -1;
  if (valid) {
    *where = layout::place(iface, probe, override);
    valid = where->end <= MAX_RECORD_END;
  }
  if (valid) return true;
  why->offset = where->offset > INT_MAX ? INT_MAX : where->offset;
  why->length = probe.length;
  why->item = item_name ? item_name : "";
  return false;
}

// The blocks an item added to an interface needs (a new interface, the
// item, a larger buffer, room in both indexes), all had before anything
// changes, so that a failure leaves the descriptor as it was.
struct new_item_blocks {
  whole_iface created;
  cal::owned<cal_item> item;
  cal::owned<unsigned char> grown;

  status get(cal_fce *fce, cal_iface *iface, const char *stored_iface, int kind, int record_length) try {
    if (iface && iface->buffer && record_length > iface->buffer_length &&
        !(grown = cal::zeroed<unsigned char>(static_cast<std::size_t>(record_length))))
      return status::no_buffer;
    if (!iface && !(created = new_iface(stored_iface, kind))) return status::no_iface_memory;
    if (!(item = cal::zeroed<cal_item>())) return status::no_item_memory;
    if (created && !ready_to_join(fce, created.get())) return status::no_iface_memory;
    layout::make_room(iface ? iface : created.get());
    return status::ok;
  } catch (const std::bad_alloc &) {
    return iface ? status::no_item_memory : status::no_iface_memory;
  }
};

// Links the item at the end of the interface's items, where the placement
// says, and brings the record, its buffer and what is made from the items up
// to date.
void link_item(cal_iface *iface, new_item_blocks &blocks, placement where, int override, int record_length) {
  layout::added(iface, blocks.item.release(), where, override);
  iface->record_length = record_length;
  release_script_side(iface);
  // Type elements describe the items as they were; the next user rebuilds them.
  cal::let_go(iface->defarray);
  if (!blocks.grown) return;
  // A buffer made before the new item grows so that its field is inside.
  std::memcpy(blocks.grown.get(), iface->buffer, static_cast<std::size_t>(iface->buffer_length));
  cal::hand_over(iface->buffer, std::move(blocks.grown));
  iface->buffer_length = record_length;
}

}  // namespace

namespace cal {

status add_item(cal_fce *fce, int kind, const char *iface_name, const char *item_name, char letter, int length,
                int decimals, detail *why) {
  if (!fce || !iface_name) return status::null_argument;
  // Compare with the names as they will be stored, so that every item of a
  // long-named parameter joins the same interface.
  char stored_iface[CAL_NAME_LEN + 1];
  bounded_copy(stored_iface, iface_name, CAL_NAME_LEN);
  cal_iface *iface = cal_exact_iface(fce, kind, stored_iface);
  const cal_item probe = described_item(item_name, letter, length, decimals);
  const int override = fce->offset_override;
  placement where;
  if (!placed(iface, probe, override, &where, why, item_name)) return status::bad_placement;
  const int record_length = layout::padded_length((iface ? iface->item_count : 0) + 1, where.end);

  new_item_blocks blocks;
  status had = blocks.get(fce, iface, stored_iface, kind, record_length);
  if (had != status::ok) return had;
  *blocks.item = probe;
  if (!iface) {
    iface = blocks.created.release();
    fce->index->link(fce, iface);
  }
  link_item(iface, blocks, where, override, record_length);
  return status::ok;
}

}  // namespace cal

int cal_fce_record(cal_fce *fce, int kind, const char *iface_name, const cal_item_decl *items, int n) {
  cal_message_clear();
  if (!fce || !iface_name || (n > 0 && !items)) {
    cal_message_set("CALDBG: Null parameter name or fce, cal_fce_record()");
    return -1;
  }
  // As __cal_fce_interface adds each: its text is the last item's.
  int rc = 0;
  for (int i = 0; i < n; ++i) {
    cal_message_clear();
    fce->offset_override = items[i].offset;
    detail why;
    status s = cal::add_item(fce, kind, iface_name, items[i].name, items[i].letter, items[i].length,
                             items[i].decimals, &why);
    if (s == status::ok) continue;
    cal::say(s, "__cal_fce_interface", why);
    rc = -1;
  }
  fce->offset_override = -1;
  return rc;
}

namespace cal {

status set_optional(cal_fce *fce, int kind, const char *iface_name, int flag) {
  if (!fce || !iface_name) return status::null_argument;
  cal_iface *iface = __cal_find_iface(fce, iface_name, kind);
  if (!iface) return status::no_interface;
  iface->optional = flag;
  return status::ok;
}

}  // namespace cal

namespace {
// Only text fields lose their trailing blanks when read.
bool is_text(const cal_item *item) {
  const types::field_type *t = types::field_of_code(static_cast<std::uint32_t>(item->type));
  return t && t->conversion == types::conversion::text;
}
}  // namespace

void __cal_fce_keep_blanks(cal_fce *fce) {
  if (!fce) return;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next)
    for (cal_item *item = iface->items; item; item = item->next)
      if (is_text(item)) item->keep_blanks = 1;
}

namespace {

// The snapshot record of one interface; false when its item info cannot be
// had (the record then has no items).
bool describe(cal_iface *iface, cal_iinfo *rec) {
  rec->name = iface->name;
  rec->kind = iface->kind;
  rec->optional = iface->optional;
  rec->record_length = iface->record_length;
  if (iface->item_count <= 0) return true;
  cal::owned<cal_typeinfo> items = cal::zeroed<cal_typeinfo>(static_cast<std::size_t>(iface->item_count));
  if (!items) return false;
  int n = 0;
  for (cal_item *item = iface->items; item && n < iface->item_count; item = item->next, ++n) {
    cal_typeinfo &ti = items.get()[n];
    ti.name = item->name;
    ti.letter = letter_from_type(item->type);
    ti.length = item->length;
    ti.decimals = item->decimals;
    cal_find_item_in(iface, item->name, &ti.offset);
  }
  cal::hand_over(rec->typeinfo, std::move(items));
  rec->item_count = iface->item_count;
  return true;
}

// A snapshot goes with the item arrays of its records.
struct snapshot_freer {
  void operator()(cal_iinfo *info) const noexcept {
    for (cal_iinfo *rec = info; rec->name; ++rec) cal::let_go(rec->typeinfo);
    cal::owned<cal_iinfo> block(info);
  }
};
using whole_snapshot = std::unique_ptr<cal_iinfo, snapshot_freer>;

}  // namespace

namespace cal {

status snapshot(cal_fce *fce, const char *iface_name, int kind, cal_iinfo **info) {
  *info = nullptr;
  if (!fce) return status::null_argument;
  cal_iface *only = nullptr;
  int records = 0;
  if (iface_name) {
    only = __cal_find_iface(fce, iface_name, kind);
    if (!only) return status::no_interface;
    records = 1;
  } else {
    for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) ++records;
  }
  whole_snapshot made(zeroed<cal_iinfo>(static_cast<std::size_t>(records) + 1).release());
  if (!made) return status::no_snapshot;
  status result = status::ok;
  cal_iface *iface = only ? only : fce->ifaces;
  for (int i = 0; i < records; ++i, iface = iface->next)
    if (!describe(iface, &made.get()[i])) result = status::no_typeinfo;
  *info = made.release();
  return result;
}

}  // namespace cal

void __cal_fce_freeinterface(cal_iinfo *info) { whole_snapshot whole(info); }

cal_iface *__cal_find_iface(cal_fce *fce, const char *iface_name, int kind) {
  if (!fce || !iface_name) return nullptr;
  return fce->index->find(iface_name, kind, false);
}

int __cal_count_ifaces(cal_fce *fce, int kind) {
  int n = 0;
  if (!fce) return 0;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next)
    if (kind == CAL_KIND_ANY || iface->kind == kind) ++n;
  return n;
}

cal_iface *__cal_nth_iface(cal_fce *fce, int kind, int position) {
  if (!fce || position < 0) return nullptr;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next)
    if ((kind == CAL_KIND_ANY || iface->kind == kind) && position-- == 0) return iface;
  return nullptr;
}

int __cal_count_items(cal_item *items) {
  int n = 0;
  for (; items; items = items->next) ++n;
  return n;
}

cal_item *__cal_find_item(cal_item *items, const char *item_name, int *offset) {
  if (offset) *offset = 0;
  if (!item_name) return nullptr;
  for (; items; items = items->next) {
    if (std::strcmp(items->name, item_name) == 0) {
      if (offset) *offset = items->offset;
      return items;
    }
  }
  return nullptr;
}

static cal_item *lookup_item(cal_fce *fce, int kind, const char *iface_name,
                             const char *item_name) {
  if (!fce || !iface_name) return nullptr;
  cal_iface *iface = __cal_find_iface(fce, iface_name, kind);
  return iface ? cal_find_item_in(iface, item_name, nullptr) : nullptr;
}

int __cal_item_length(cal_fce *fce, int kind, const char *iface_name, const char *item_name) {
  cal_message_clear();
  cal_item *item = lookup_item(fce, kind, iface_name, item_name);
  return item ? item->length : 0;
}

int __cal_item_type(cal_fce *fce, int kind, const char *iface_name, const char *item_name) {
  cal_message_clear();
  cal_item *item = lookup_item(fce, kind, iface_name, item_name);
  return item ? item->type : CAL_NO_TYPE;
}

RFC_TYPE_ELEMENT *__cal_build_defarray(cal_item *items, int count) { return cal_type_elements(items, count).release(); }

cal::owned<RFC_TYPE_ELEMENT> cal_type_elements(cal_item *items, int count) {
  if (count < 0) return cal::owned<RFC_TYPE_ELEMENT>();
  // One entry at least, so an empty list still gives an array to hand over.
  cal::owned<RFC_TYPE_ELEMENT> made = cal::zeroed<RFC_TYPE_ELEMENT>(count > 0 ? static_cast<std::size_t>(count) : 1);
  if (!made) return made;
  RFC_TYPE_ELEMENT *elements = made.get();
  int n = 0;
  for (cal_item *item = items; item && n < count; item = item->next, ++n) {
    elements[n].name = item->name;
    elements[n].type = static_cast<unsigned int>(item->type);
    elements[n].length = static_cast<unsigned int>(item->length);
    elements[n].decimals = static_cast<unsigned int>(item->decimals);
    elements[n].offset = 0;
  }
  return made;
}
