// Functions that the layer's source files share; not part of the layer's API.
#ifndef TOLVEX_CAL_INTERNAL_H
#define TOLVEX_CAL_INTERNAL_H

#include "cal/cal.h"
#include "cal/owner.h"

// Gives the interface a zero-filled record buffer if it has none. With
// initial set, a new buffer is filled with the items' initial values.
// false only when the buffer cannot be allocated.
bool cal_ensure_buffer(cal_iface *iface, bool initial);

// The interface that an item of this kind and (stored) name joins: kind and
// name exactly, so kind 0 only kind 0. nullptr when there is none.
cal_iface *cal_exact_iface(cal_fce *fce, int kind, const char *stored_name);

// The first item named name in the interface and its offset (0 and nullptr
// when there is none), from the interface's index.
cal_item *cal_find_item_in(cal_iface *iface, const char *name, int *offset);

// The first item of the interface that has item's name: item itself unless
// an earlier item has the same name.
cal_item *cal_first_of_name(cal_iface *iface, cal_item *item);

// __cal_build_defarray's type elements, owned.
cal::owned<RFC_TYPE_ELEMENT> cal_type_elements(cal_item *items, int count);

// One item of a record that is described whole: offset -1 places it at the
// running position, as __cal_fce_interface does without an offset override.
struct cal_item_decl {
  char name[CAL_NAME_SIZE];
  char letter;
  int length;
  int decimals;
  int offset;
};

// Adds the interface of kind and name with these n items in one pass, as
// adding them one by one with each offset as the override gives (and so it
// does when the interface exists already or names repeat). 0, or -1 when an
// item could not be added (skipped, with the text in cal_message).
int cal_fce_record(cal_fce *fce, int kind, const char *iface_name, const cal_item_decl *items, int n);

#endif
