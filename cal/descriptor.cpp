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

using cal::layout;
using cal::placement;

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

void free_items(cal_item *item) {
  while (item) {
    cal_item *next = item->next;
    cal_free(item->text);
    cal_free(item);
    item = next;
  }
}

// The script side's keys were made for the items as they were.
void release_script_side(cal_iface *iface) {
  if (iface->script_side && cal_script_release) cal_script_release(iface->script_side);
  iface->script_side = nullptr;
}

void free_iface(cal_iface *iface) {
  free_items(iface->items);
  release_script_side(iface);
  layout::forget(iface);
  cal_free(iface->defarray);
  cal_free(iface->buffer);
  if (iface->itab != ITAB_NULL) ItDelete(iface->itab);
  cal_free(iface);
}

// An interface with everything it owns, until it joins a descriptor.
struct iface_freer {
  void operator()(cal_iface *iface) const noexcept { free_iface(iface); }
};
using whole_iface = std::unique_ptr<cal_iface, iface_freer>;

}  // namespace

void (*cal_script_release)(void *script_side) = nullptr;

cal_item *cal_find_item_in(cal_iface *iface, const char *name, int *offset) {
  if (offset) *offset = 0;
  if (!iface || !name) return nullptr;
  const layout *known = iface->item_count > 1 ? layout::of(iface) : nullptr;
  if (!known) return __cal_find_item(iface->items, name, offset);
  cal_item *item = known->find(name);
  if (item && offset) *offset = item->offset;
  return item;
}

int __cal_iface_names_distinct(cal_iface *iface) {
  if (!iface || iface->item_count < 2) return 1;
  if (const layout *known = layout::of(iface)) return known->distinct();
  for (cal_item *item = iface->items; item; item = item->next)
    if (__cal_find_item(iface->items, item->name, nullptr) != item) return 0;
  return 1;
}

cal_item *cal_first_of_name(cal_iface *iface, cal_item *item) {
  if (iface->item_count > 1) {
    const layout *known = layout::of(iface);
    if (known && known->distinct()) return item;
  }
  return cal_find_item_in(iface, item->name, nullptr);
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
  auto *fce = static_cast<cal_fce *>(cal_calloc(1, sizeof(cal_fce)));
  if (!fce) return nullptr;
  bounded_copy(fce->name, name, CAL_NAME_LEN);
  bounded_copy(fce->release, "40B", CAL_RELEASE_SIZE - 1);
  fce->unicode = 0;
  fce->offset_override = -1;
  return fce;
}

void __cal_fce_free(cal_fce *fce) {
  if (!fce) return;
  cal_iface *iface = fce->ifaces;
  while (iface) {
    cal_iface *next = iface->next;
    free_iface(iface);
    iface = next;
  }
  cal_free(fce);
}

namespace {

// The link of the interface that an item of this kind and name joins: kind
// and name exactly (kind 0 only kind 0), or the end of the list.
cal_iface **exact_link(cal_fce *fce, int kind, const char *stored_name) {
  cal_iface **link = &fce->ifaces;
  for (; *link; link = &(*link)->next)
    if ((*link)->kind == kind && std::strcmp((*link)->name, stored_name) == 0) break;
  return link;
}

cal_item described_item(const char *name, char letter, int length, int decimals) {
  item_type t = type_from_letter(letter, length, decimals);
  cal_item item{};
  bounded_copy(item.name, name, CAL_NAME_LEN);
  item.type = t.type;
  item.length = t.length;
  item.decimals = t.decimals;
  return item;
}

// An interface with no items yet (it owns none, so freeing the block is all).
cal::owned<cal_iface> new_iface(const char *stored_name, int kind) {
  cal::owned<cal_iface> iface = cal::zeroed<cal_iface>();
  if (!iface) return iface;
  bounded_copy(iface->name, stored_name, CAL_NAME_LEN);
  iface->kind = kind;
  return iface;
}

// Links the item at the end of the interface's items, placed where the
// placement says (moving the other items of its name when it repeats one),
// and brings the record length and the layout up to date.
void link_item(cal_iface *iface, cal_item *item, placement where, int override, int record_length) {
  *layout::tail(iface) = item;
  ++iface->item_count;
  if (where.repeat)
    where = layout::place_all(iface, item->name, override);
  else
    item->offset = static_cast<int>(where.offset);
  layout::added(iface, item, where);
  iface->record_length = record_length;
  release_script_side(iface);
  // Type elements describe the items as they were; the next user rebuilds them.
  cal_free(iface->defarray);
  iface->defarray = nullptr;
}

// A buffer made before the new item is grown so that its field is inside.
void take_grown_buffer(cal_iface *iface, cal::owned<unsigned char> grown, int record_length) {
  if (!grown) return;
  std::memcpy(grown.get(), iface->buffer, iface->buffer_length);
  cal_free(iface->buffer);
  iface->buffer = grown.release();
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
  cal_iface **link = exact_link(fce, kind, stored_iface);
  cal_iface *iface = *link;
  const cal_item probe = described_item(item_name, letter, length, decimals);

  // An item must lie inside its record: refuse what would address memory
  // before the buffer or beyond what an int record length can hold.
  const int override = fce->offset_override;
  placement where{override, 0, 0, false};
  bool valid = probe.length >= 0 && override >= -1;
  if (valid) {
    where = layout::place(iface, probe, override);
    valid = where.end <= MAX_RECORD_END;
  }
  if (!valid) {
    why->offset = where.offset > INT_MAX ? INT_MAX : where.offset;
    why->length = probe.length;
    why->item = item_name ? item_name : "";
    return status::bad_placement;
  }
  const int record_length = layout::padded_length((iface ? iface->item_count : 0) + 1, where.end);

  // Every allocation first, so that a failure leaves the descriptor as it was.
  owned<unsigned char> grown;
  if (iface && iface->buffer && record_length > iface->buffer_length &&
      !(grown = zeroed<unsigned char>(static_cast<std::size_t>(record_length))))
    return status::no_buffer;
  owned<cal_iface> created;
  if (!iface && !(created = new_iface(stored_iface, kind))) return status::no_iface_memory;
  owned<cal_item> item = zeroed<cal_item>();
  if (!item) return status::no_item_memory;
  *item = probe;
  if (created) iface = *link = created.release();
  link_item(iface, item.release(), where, override, record_length);
  take_grown_buffer(iface, std::move(grown), record_length);
  return status::ok;
}

}  // namespace cal

namespace {

int record_item_by_item(cal_fce *fce, int kind, const char *iface_name, const cal_item_decl *items, int n) {
  int rc = 0;
  for (int i = 0; i < n; ++i) {
    fce->offset_override = items[i].offset;
    if (__cal_fce_interface(fce, kind, iface_name, items[i].name, items[i].letter, items[i].length,
                            items[i].decimals) != 0)
      rc = -1;
  }
  fce->offset_override = -1;
  return rc;
}

// The items of a new interface, placed as the item-by-item pass places
// distinct names; nullptr when one would be refused there (or no memory).
cal_iface *new_record(const char *iface_name, int kind, const cal_item_decl *decls, int n) {
  whole_iface iface(new_iface(iface_name, kind).release());
  if (!iface) return nullptr;
  cal_item **tail = &iface->items;
  placement reached{0, 0, 0, false};
  for (int i = 0; i < n; ++i) {
    cal::owned<cal_item> item = cal::zeroed<cal_item>();
    if (!item) return nullptr;
    *item = described_item(decls[i].name, decls[i].letter, decls[i].length, decls[i].decimals);
    reached = layout::after(reached.pos, reached.end, *item, decls[i].offset);
    item->offset = static_cast<int>(reached.offset);
    const bool valid = item->length >= 0 && decls[i].offset >= -1 && reached.end <= MAX_RECORD_END;
    *tail = item.release();
    tail = &(*tail)->next;
    ++iface->item_count;
    if (!valid) return nullptr;
  }
  // Names that repeat are placed by the item-by-item pass instead.
  const layout *known = layout::of(iface.get());
  if (!known || !known->distinct()) return nullptr;
  iface->record_length = layout::padded_length(n, reached.end);
  return iface.release();
}

}  // namespace

int cal_fce_record(cal_fce *fce, int kind, const char *iface_name, const cal_item_decl *items, int n) {
  cal_message_clear();
  if (!fce || !iface_name || (n > 0 && !items)) {
    cal_message_set("CALDBG: Null parameter name or fce, cal_fce_record()");
    return -1;
  }
  if (n <= 0) return 0;
  char stored_iface[CAL_NAME_LEN + 1];
  bounded_copy(stored_iface, iface_name, CAL_NAME_LEN);
  cal_iface **link = exact_link(fce, kind, stored_iface);
  if (*link) return record_item_by_item(fce, kind, iface_name, items, n);
  cal_iface *iface = new_record(stored_iface, kind, items, n);
  if (!iface) return record_item_by_item(fce, kind, iface_name, items, n);
  *link = iface;
  return 0;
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
  rec->typeinfo = static_cast<cal_typeinfo *>(cal_calloc(iface->item_count, sizeof(cal_typeinfo)));
  if (!rec->typeinfo) return false;
  rec->item_count = iface->item_count;
  int n = 0;
  for (cal_item *item = iface->items; item && n < rec->item_count; item = item->next, ++n) {
    cal_typeinfo &ti = rec->typeinfo[n];
    ti.name = item->name;
    ti.letter = letter_from_type(item->type);
    ti.length = item->length;
    ti.decimals = item->decimals;
    cal_find_item_in(iface, item->name, &ti.offset);
  }
  return true;
}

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
  *info = static_cast<cal_iinfo *>(cal_calloc(records + 1, sizeof(cal_iinfo)));
  if (!*info) return status::no_snapshot;
  status result = status::ok;
  cal_iface *iface = only ? only : fce->ifaces;
  for (int i = 0; i < records; ++i, iface = iface->next)
    if (!describe(iface, &(*info)[i])) result = status::no_typeinfo;
  return result;
}

}  // namespace cal

void __cal_fce_freeinterface(cal_iinfo *info) {
  if (!info) return;
  for (cal_iinfo *rec = info; rec->name; ++rec) cal_free(rec->typeinfo);
  cal_free(info);
}

cal_iface *__cal_find_iface(cal_fce *fce, const char *iface_name, int kind) {
  if (!fce || !iface_name) return nullptr;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next)
    if (std::strcmp(iface->name, iface_name) == 0 && (iface->kind == kind || iface->kind == 0))
      return iface;
  return nullptr;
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

RFC_TYPE_ELEMENT *__cal_build_defarray(cal_item *items, int count) {
  if (count < 0) return nullptr;
  // One entry at least, so an empty list still gives an array to hand over.
  auto *elements =
      static_cast<RFC_TYPE_ELEMENT *>(cal_calloc(count > 0 ? count : 1, sizeof(RFC_TYPE_ELEMENT)));
  if (!elements) return nullptr;
  int n = 0;
  for (cal_item *item = items; item && n < count; item = item->next, ++n) {
    elements[n].name = item->name;
    elements[n].type = static_cast<unsigned int>(item->type);
    elements[n].length = static_cast<unsigned int>(item->length);
    elements[n].decimals = static_cast<unsigned int>(item->decimals);
    elements[n].offset = 0;
  }
  return elements;
}
