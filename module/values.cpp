/*
 * Converts between PHP values and the items of a call descriptor. Storing walks an array,
 * upper-cases each key into a temporary copy and passes the value on raw or as text by item type;
 * reading turns each item into a PHP string in a new array. Both walks end at the first failure.
 */
#include "values.h"

#include "../cal/cal.h"

char *tolvex_upper_copy(const char *name, size_t length) {
  char *copy = estrndup(name, length);
  __cal_toupper(copy);
  return copy;
}

HashTable *tolvex_as_array(zval *value, zval *tmp) {
  // Undefined from the start, so the caller can destroy tmp even when nothing was put there.
  ZVAL_UNDEF(tmp);
  if (Z_TYPE_P(value) == IS_ARRAY) return Z_ARRVAL_P(value);
  ZVAL_COPY(tmp, value);
  convert_to_array(tmp);
  return Z_ARRVAL_P(tmp);
}

int tolvex_store_item(cal_fce *fce, int kind, const char *iface, const char *item, zval *value) {
  // Text goes in without its length and so ends at a zero byte; the raw branch passes the length
  // and keeps such bytes.
  zend_string *text = zval_get_string(value);
  int rc;
  if (__cal_item_type(fce, kind, iface, item) == TYPX)
    rc = __cal_set_raw(fce, kind, iface, item, ZSTR_VAL(text), ZSTR_LEN(text));
  else
    rc = __cal_set(fce, kind, iface, item, ZSTR_VAL(text));
  zend_string_release(text);
  return rc;
}

int tolvex_store_items(cal_fce *fce, int kind, const char *iface, HashTable *items) {
  zend_string *key;
  zval *value;
  ZEND_HASH_FOREACH_STR_KEY_VAL(items, key, value) {
    // With ['A' => 1, 5 => 2, 'B' => 3] only A is stored, and the result is still 0.
    if (key == nullptr) break;
    char *item = tolvex_upper_copy(ZSTR_VAL(key), ZSTR_LEN(key));
    int rc = tolvex_store_item(fce, kind, iface, item, value);
    efree(item);
    if (rc != 0) return -1;
  }
  ZEND_HASH_FOREACH_END();
  return 0;
}

bool tolvex_read_item(cal_fce *fce, int kind, const char *iface, const char *item, char letter, int length,
                      zval *zv) {
  const char *text = __cal_get(fce, kind, iface, item);
  if (text == nullptr) return false;
  if (letter == 'X')
    ZVAL_STRINGL(zv, text, length > 0 ? static_cast<size_t>(length) : 0);
  else
    ZVAL_STRING(zv, text);
  return true;
}

bool tolvex_read_items(cal_fce *fce, int kind, const cal_iinfo *info, zval *array) {
  array_init(array);
  for (int i = 0; i < info->item_count; ++i) {
    const cal_typeinfo &t = info->typeinfo[i];
    zval value;
    if (!tolvex_read_item(fce, kind, info->name, t.name, t.letter, t.length, &value)) {
      // Drops the items read so far and leaves array undefined, so destroying it again does no
      // harm.
      zval_ptr_dtor(array);
      ZVAL_UNDEF(array);
      return false;
    }
    add_assoc_zval(array, t.name, &value);
  }
  return true;
}
