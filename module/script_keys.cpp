/*
 * Builds an interface's key cache on demand and tears it down: arrays are sized once from the item
 * count, slots start null and fill as items are met, and each filled slot owns a string reference
 * until release.
 */
#include "module/script_keys.h"

#include "cal/cal.h"

script_keys *tolvex_make_script_keys(cal_iface *iface) {
  auto *keys = static_cast<script_keys *>(ecalloc(1, sizeof(script_keys)));
  // A count of 0 or less leaves both arrays null, and the release loop then runs zero times.
  keys->count = cal_iface_item_count(iface) > 0 ? cal_iface_item_count(iface) : 0;
  if (keys->count > 0) {
    keys->names = static_cast<zend_string **>(ecalloc(keys->count, sizeof(zend_string *)));
    keys->row_keys = static_cast<zend_string **>(ecalloc(keys->count, sizeof(zend_string *)));
  }
  cal_iface_set_script_side(iface, keys);
  return keys;
}

zend_string *tolvex_make_item_key(script_keys *keys, int position, const cal_item *item) {
  return keys->names[position] = zend_new_interned_string(zend_string_init(cal_item_name(item), strlen(cal_item_name(item)), 0));
}

bool tolvex_learn_key(script_keys *keys, int position, const cal_item *item, zend_string *key) {
  zend_string *&last = keys->row_keys[position];
  // A mismatch keeps the earlier key, so one out-of-order row doesn't lose it.
  if (!zend_string_equals(key, tolvex_item_key(keys, position, item))) return false;
  if (last) zend_string_release(last);
  last = zend_string_copy(key);
  return true;
}

void tolvex_release_script_keys(void *side) {
  auto *keys = static_cast<script_keys *>(side);
  for (int i = 0; i < keys->count; ++i) {
    if (keys->names[i]) zend_string_release(keys->names[i]);
    if (keys->row_keys[i]) zend_string_release(keys->row_keys[i]);
  }
  if (keys->names) efree(keys->names);
  if (keys->row_keys) efree(keys->row_keys);
  // Rows handed to scripts are copies, so they outlive this template.
  if (keys->row) zend_array_release(keys->row);
  efree(keys);
}
