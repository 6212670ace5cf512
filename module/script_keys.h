// The script side's keys for the items of one interface: each item's name as
// an array key, the last key of a script's row found equal to it, and the
// keys of a whole row hashed once. They follow the items, so the layer holds
// them in the interface's one slot for the script side and lets them go when
// an item is added or the interface is freed; what they are is known here only.
#ifndef TOLVEX_MODULE_SCRIPT_KEYS_H
#define TOLVEX_MODULE_SCRIPT_KEYS_H

#include "cal/cal.h"
#include "module/common.h"

struct script_keys {
  int count;               // the interface's items when these were made
  zend_string **names;     // by item position: the item's name, interned, made on first use
  zend_string **row_keys;  // by item position: a script's key last found equal to the name
  HashTable *row;          // the keys of a whole row in item order, or nullptr
};

// The interface's keys, made (empty) on first need.
script_keys *tolvex_make_script_keys(cal_iface *iface);
inline script_keys *tolvex_script_keys(cal_iface *iface) {
  void *side = cal_iface_script_side(iface);
  return side ? static_cast<script_keys *>(side) : tolvex_make_script_keys(iface);
}

// The name made and the key compared when they are not known yet.
zend_string *tolvex_make_item_key(script_keys *keys, int position, const cal_item *item);
bool tolvex_learn_key(script_keys *keys, int position, const cal_item *item, zend_string *key);

// The item at position's name as the script side keys it: made once, with its
// hash. It is interned, so arrays keyed by it copy without counting
// references, and a script's own literal of that name is the same string.
// Inline, as the next one: a row's every field passes here.
inline zend_string *tolvex_item_key(script_keys *keys, int position, const cal_item *item) {
  zend_string *name = keys->names[position];
  return name ? name : tolvex_make_item_key(keys, position, item);
}

// Whether a script's key is the name of the item at position. A script
// usually passes the same key strings row after row: the last one that
// matched is held (so it stays that text) and is known again by its address.
inline bool tolvex_key_names(script_keys *keys, int position, const cal_item *item, zend_string *key) {
  return key == keys->row_keys[position] || tolvex_learn_key(keys, position, item, key);
}

// Lets the keys of one interface go (the layer's cal_script_release).
void tolvex_release_script_keys(void *keys);

#endif
