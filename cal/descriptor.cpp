// Function descriptors: interfaces, items, their placement in the record,
// lookups, the listing snapshot and the type elements for the library.
#include <cctype>
#include <climits>
#include <cstring>

#include "cal/cal.h"
#include "cal/internal.h"
#include "cal/types.h"

namespace {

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

// The first position from pos on where the item's type may start.
long long aligned_position(const cal_item *item, long long pos) {
  const cal_type *type = cal_type_of_code(item->type);
  long long align = type ? type->alignment : 1;
  return pos % align == 0 ? pos : pos + align - pos % align;
}

// One pass over the items (and a not yet linked tail item) in list order:
// each starts at a multiple of its type's alignment, items carrying new_name get
// the override or the running position. Returns the end of the furthest item,
// so the record covers every item, explicitly placed ones included. Offsets
// are only written with apply.
long long place_items(cal_item *items, cal_item *tail, const char *new_name, int override,
                      bool apply, long long *new_offset, long long *final_pos = nullptr) {
  long long pos = 0, end = 0;
  auto visit = [&](cal_item *it) {
    pos = aligned_position(it, pos);
    long long offset = it->offset;
    if (std::strcmp(it->name, new_name) == 0) {
      offset = override != -1 ? override : pos;
      if (new_offset) *new_offset = offset;
      if (apply && offset <= MAX_RECORD_END) it->offset = static_cast<int>(offset);
    }
    if (offset + it->length > end) end = offset + it->length;
    pos += it->length;
  };
  for (cal_item *it = items; it; it = it->next) visit(it);
  if (tail) visit(tail);
  if (final_pos) *final_pos = pos;
  return end;
}

// The same pass for a new item whose name no item has yet: only the new item
// is placed, after the running position that the pass over the others ended at.
long long place_new_item(const cal_iface *iface, const cal_item *item, int override, long long *new_offset,
                         long long *final_pos) {
  long long pos = iface ? iface->place_pos : 0, end = iface ? iface->place_end : 0;
  pos = aligned_position(item, pos);
  long long offset = override != -1 ? override : pos;
  *new_offset = offset;
  if (offset + item->length > end) end = offset + item->length;
  *final_pos = pos + item->length;
  return end;
}

// A record of more than one item is padded to a multiple of 8 bytes.
int padded_record_length(int items, long long end) {
  int length = static_cast<int>(end);
  if (items > 1 && length % 8 != 0) length += 8 - length % 8;
  return length;
}

void free_items(cal_item *item) {
  while (item) {
    cal_item *next = item->next;
    cal_free(item->text);
    if (item->script_key && cal_script_key_release) cal_script_key_release(item->script_key);
    if (item->script_row_key && cal_script_key_release) cal_script_key_release(item->script_row_key);
    cal_free(item);
    item = next;
  }
}

unsigned name_hash(const char *name) {
  unsigned h = 2166136261u;
  for (; *name; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h;
}

// A single item is found by looking at it.
constexpr int INDEX_FROM = 2;

void index_insert(cal_item_index *index, cal_item *item) {
  unsigned i = name_hash(item->name) & index->mask;
  // The first item of a name keeps its slot; later ones of that name are never found.
  while (index->slot[i] && std::strcmp(index->slot[i]->name, item->name) != 0) i = (i + 1) & index->mask;
  if (!index->slot[i]) {
    index->slot[i] = item;
    ++index->used;
  } else {
    index->distinct = 0;
  }
}

cal_item_index *build_index(cal_iface *iface) {
  unsigned slots = 16;
  while (slots < 2u * static_cast<unsigned>(iface->item_count)) slots *= 2;
  auto *index = static_cast<cal_item_index *>(
      cal_calloc(1, sizeof(cal_item_index) + (slots - 1) * sizeof(cal_item *)));
  if (!index) return nullptr;
  index->items = iface->item_count;
  index->distinct = 1;
  index->mask = slots - 1;
  for (cal_item *item = iface->items; item; item = item->next) index_insert(index, item);
  return index;
}

// Takes an item just added to the interface into a current index, so that
// defining an interface item by item does not rebuild it each time.
void index_added(cal_iface *iface, cal_item *item) {
  cal_item_index *index = iface->item_index;
  if (!index) return;
  if (index->items + 1 != iface->item_count || 2 * (index->used + 1) > index->mask + 1) {
    cal_free(index);
    iface->item_index = nullptr;  // built again, larger, when next needed
    return;
  }
  index_insert(index, item);
  index->items = iface->item_count;
}

// The interface's index, built again if items were added since; nullptr
// when there is no memory for one.
cal_item_index *current_index(cal_iface *iface) {
  if (!iface->item_index || iface->item_index->items != iface->item_count) {
    cal_free(iface->item_index);
    iface->item_index = build_index(iface);
  }
  return iface->item_index;
}

}  // namespace

void (*cal_script_key_release)(void *key) = nullptr;

cal_item *cal_find_item_in(cal_iface *iface, const char *name, int *offset) {
  if (offset) *offset = 0;
  if (!iface || !name) return nullptr;
  if (iface->item_count < INDEX_FROM) return __cal_find_item(iface->items, name, offset);
  const cal_item_index *index = current_index(iface);
  if (!index) return __cal_find_item(iface->items, name, offset);
  for (unsigned i = name_hash(name) & index->mask; index->slot[i]; i = (i + 1) & index->mask) {
    if (std::strcmp(index->slot[i]->name, name) == 0) {
      if (offset) *offset = index->slot[i]->offset;
      return index->slot[i];
    }
  }
  return nullptr;
}

int __cal_iface_names_distinct(cal_iface *iface) {
  if (!iface || iface->item_count < 2) return 1;
  const cal_item_index *index = current_index(iface);
  if (index) return index->distinct;
  for (cal_item *item = iface->items; item; item = item->next)
    if (__cal_find_item(iface->items, item->name, nullptr) != item) return 0;
  return 1;
}

cal_item *cal_first_of_name(cal_iface *iface, cal_item *item) {
  if (iface->item_count >= INDEX_FROM) {
    const cal_item_index *index = current_index(iface);
    if (index && index->distinct) return item;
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
    free_items(iface->items);
    if (iface->script_row && cal_script_key_release) cal_script_key_release(iface->script_row);
    cal_forget_prepared(iface);
    cal_free(iface->defarray);
    cal_free(iface->buffer);
    if (iface->itab != ITAB_NULL) ItDelete(iface->itab);
    cal_free(iface);
    iface = next;
  }
  cal_free(fce);
}

int __cal_fce_interface(cal_fce *fce, int kind, const char *iface_name, const char *item_name,
                        char letter, int length, int decimals) {
  cal_message_clear();
  if (!fce || !iface_name) {
    cal_message_set("CALDBG: Null parameter name or fce, __cal_fce_interface()");
    return -1;
  }
  // Compare with the names as they will be stored, so that every item of a
  // long-named parameter joins the same interface.
  char stored_iface[CAL_NAME_LEN + 1];
  bounded_copy(stored_iface, iface_name, CAL_NAME_LEN);

  cal_iface *iface = fce->ifaces, *last = nullptr;
  for (; iface; last = iface, iface = iface->next)
    if (iface->kind == kind && std::strcmp(iface->name, stored_iface) == 0) break;

  item_type t = type_from_letter(letter, length, decimals);
  cal_item probe{};
  bounded_copy(probe.name, item_name, CAL_NAME_LEN);
  probe.type = t.type;
  probe.length = t.length;

  // An item must lie inside its record: refuse what would address memory
  // before the buffer or beyond what an int record length can hold.
  long long new_offset = fce->offset_override;
  long long end = 0, final_pos = 0;
  bool valid = t.length >= 0 && fce->offset_override >= -1;
  // A name the interface does not have yet moves no other item: the pass
  // goes on from where it ended for the items before.
  bool new_name = !iface || (iface->place_items == iface->item_count && !cal_find_item_in(iface, probe.name, nullptr));
  if (valid) {
    end = new_name ? place_new_item(iface, &probe, fce->offset_override, &new_offset, &final_pos)
                   : place_items(iface ? iface->items : nullptr, &probe, probe.name, fce->offset_override, false,
                                 &new_offset);
    valid = end <= MAX_RECORD_END;
  }
  if (!valid) {
    cal_message_set("CALDBG: Invalid offset %d or length %d for item %s, __cal_fce_interface()",
                    new_offset > INT_MAX ? INT_MAX : static_cast<int>(new_offset), t.length,
                    item_name ? item_name : "");
    return -1;
  }
  int count = (iface ? iface->item_count : 0) + 1;
  int record_length = padded_record_length(count, end);

  // A buffer made before this item is grown, so the new field is inside it.
  unsigned char *grown = nullptr;
  if (iface && iface->buffer && record_length > iface->buffer_length) {
    grown = static_cast<unsigned char *>(cal_calloc(1, record_length));
    if (!grown) {
      cal_message_set("CALDBG: Memory allocation error for iface->buffer, __cal_fce_interface()");
      return -1;
    }
  }

  bool created = false;
  if (!iface) {
    iface = static_cast<cal_iface *>(cal_calloc(1, sizeof(cal_iface)));
    if (!iface) {
      cal_message_set("CALDBG: Memory allocation error for iface, __cal_fce_interface()");
      return -1;
    }
    bounded_copy(iface->name, stored_iface, CAL_NAME_LEN);
    iface->kind = kind;
    created = true;
  }
  auto *item = static_cast<cal_item *>(cal_calloc(1, sizeof(cal_item)));
  if (!item) {
    cal_free(grown);
    if (created) cal_free(iface);
    cal_message_set("CALDBG: Memory allocation error for item, __cal_fce_interface()");
    return -1;
  }
  if (created) {
    if (last) last->next = iface;
    else fce->ifaces = iface;
  }
  *item = probe;
  item->decimals = t.decimals;
  cal_item **tail = &iface->items;
  if (iface->last_item) tail = &iface->last_item->next;
  while (*tail) tail = &(*tail)->next;
  *tail = item;
  iface->last_item = item;
  iface->item_count = count;

  if (new_name) {
    item->offset = static_cast<int>(new_offset);
    iface->place_pos = final_pos;
    iface->place_end = end;
  } else {
    iface->place_end = place_items(iface->items, nullptr, item->name, fce->offset_override, true, nullptr,
                                   &iface->place_pos);
  }
  iface->place_items = count;
  index_added(iface, item);
  iface->record_length = record_length;

  if (grown) {
    std::memcpy(grown, iface->buffer, iface->buffer_length);
    cal_free(iface->buffer);
    iface->buffer = grown;
    iface->buffer_length = record_length;
  }
  // Type elements describe the items as they were; the next user rebuilds them.
  cal_free(iface->defarray);
  iface->defarray = nullptr;
  return 0;
}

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
  auto *iface = static_cast<cal_iface *>(cal_calloc(1, sizeof(cal_iface)));
  if (!iface) return nullptr;
  bounded_copy(iface->name, iface_name, CAL_NAME_LEN);
  iface->kind = kind;
  cal_item **tail = &iface->items;
  bool valid = true;
  for (int i = 0; i < n && valid; ++i) {
    auto *item = static_cast<cal_item *>(cal_calloc(1, sizeof(cal_item)));
    if (!item) {
      valid = false;
      break;
    }
    item_type t = type_from_letter(decls[i].letter, decls[i].length, decls[i].decimals);
    bounded_copy(item->name, decls[i].name, CAL_NAME_LEN);
    item->type = t.type;
    item->length = t.length;
    item->decimals = t.decimals;
    *tail = item;
    tail = &item->next;
    iface->last_item = item;
    ++iface->item_count;

    // Placed as __cal_fce_interface places an item of a new name.
    long long offset = 0;
    iface->place_end = place_new_item(iface, item, decls[i].offset, &offset, &iface->place_pos);
    valid = t.length >= 0 && decls[i].offset >= -1 && iface->place_end <= MAX_RECORD_END;
    item->offset = static_cast<int>(offset);
  }
  if (valid) {
    iface->item_index = build_index(iface);
    valid = iface->item_index && iface->item_index->distinct;
  }
  if (!valid) {
    free_items(iface->items);
    cal_free(iface->item_index);
    cal_free(iface);
    return nullptr;
  }
  iface->place_items = n;
  iface->record_length = padded_record_length(n, iface->place_end);
  return iface;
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
  cal_iface **link = &fce->ifaces;
  for (; *link; link = &(*link)->next)
    if ((*link)->kind == kind && std::strcmp((*link)->name, stored_iface) == 0)
      return record_item_by_item(fce, kind, iface_name, items, n);
  cal_iface *iface = new_record(stored_iface, kind, items, n);
  if (!iface) return record_item_by_item(fce, kind, iface_name, items, n);
  *link = iface;
  return 0;
}

int __cal_fce_optional(cal_fce *fce, int kind, const char *iface_name, int flag) {
  cal_message_clear();
  if (!fce || !iface_name) {
    cal_message_set("CALDBG: Null parameter name or fce, __cal_fce_optional()");
    return -1;
  }
  cal_iface *iface = __cal_find_iface(fce, iface_name, kind);
  if (!iface) {
    cal_message_set("CALDBG: Can't find interface name %s, __cal_fce_optional()", iface_name);
    return -1;
  }
  iface->optional = flag;
  return 0;
}

void __cal_fce_keep_blanks(cal_fce *fce) {
  if (!fce) return;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next)
    for (cal_item *item = iface->items; item; item = item->next)
      if (item->type == TYPC) item->keep_blanks = 1;
}

cal_iinfo *__cal_fce_getinterface(cal_fce *fce, const char *iface_name, int kind) {
  cal_message_clear();
  if (!fce) {
    cal_message_set("CALDBG: Null parameter fce, __cal_fce_getinterface()");
    return nullptr;
  }
  cal_iface *only = nullptr;
  int records = 0;
  if (iface_name) {
    only = __cal_find_iface(fce, iface_name, kind);
    if (!only) {
      cal_message_set("CALDBG: Interface %s not found, __cal_fce_getinterface()", iface_name);
      return nullptr;
    }
    records = 1;
  } else {
    for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) ++records;
  }
  auto *info = static_cast<cal_iinfo *>(cal_calloc(records + 1, sizeof(cal_iinfo)));
  if (!info) {
    cal_message_set("CALDBG: Memory allocation error for iinfo, __cal_fce_getinterface()");
    return nullptr;
  }
  cal_iface *iface = only ? only : fce->ifaces;
  for (int i = 0; i < records; ++i, iface = iface->next) {
    cal_iinfo &rec = info[i];
    rec.name = iface->name;
    rec.kind = iface->kind;
    rec.optional = iface->optional;
    rec.record_length = iface->record_length;
    if (iface->item_count <= 0) continue;
    rec.typeinfo = static_cast<cal_typeinfo *>(cal_calloc(iface->item_count, sizeof(cal_typeinfo)));
    if (!rec.typeinfo) {
      cal_message_set(
          "CALDBG: Memory allocation error for iinfo.typeinfo, __cal_fce_getinterface()");
      continue;
    }
    rec.item_count = iface->item_count;
    int n = 0;
    for (cal_item *item = iface->items; item && n < rec.item_count; item = item->next, ++n) {
      cal_typeinfo &ti = rec.typeinfo[n];
      ti.name = item->name;
      ti.letter = letter_from_type(item->type);
      ti.length = item->length;
      ti.decimals = item->decimals;
      cal_find_item_in(iface, item->name, &ti.offset);
    }
  }
  return info;
}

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
