#include "module/script_values.h"

#include "cal/cal.h"
#include "module/script_keys.h"
#include "types/field_types.h"

char *tolvex_upper_copy(const char *name, size_t length) {
  char *copy = estrndup(name, length);
  __cal_toupper(copy);
  return copy;
}

char *tolvex_upper_name(const char *name, size_t length, char *buffer, size_t size, char **heap) {
  *heap = nullptr;
  if (length < size) {
    memcpy(buffer, name, length);
    buffer[length] = '\0';
    return __cal_toupper(buffer);
  }
  return *heap = tolvex_upper_copy(name, length);
}

HashTable *tolvex_as_array(zval *value, zval *tmp) {
  ZVAL_UNDEF(tmp);
  if (Z_TYPE_P(value) == IS_ARRAY) return Z_ARRVAL_P(value);
  ZVAL_COPY(tmp, value);
  convert_to_array(tmp);
  return Z_ARRVAL_P(tmp);
}

// A script string ends in a NUL at its length, as __cal_set_value needs.
// Integers skip their text: the layer stores them as it would store it.
int tolvex_store_item(cal_fce *fce, int kind, const char *iface, const char *item, zval *value) {
  ZVAL_DEREF(value);
  if (Z_TYPE_P(value) == IS_LONG) return __cal_set_number(fce, kind, iface, item, Z_LVAL_P(value));
  if (Z_TYPE_P(value) == IS_STRING) return __cal_set_value(fce, kind, iface, item, Z_STRVAL_P(value), Z_STRLEN_P(value));
  zend_string *text = zval_get_string(value);
  int rc = __cal_set_value(fce, kind, iface, item, ZSTR_VAL(text), ZSTR_LEN(text));
  zend_string_release(text);
  return rc;
}

int tolvex_store_items(cal_fce *fce, int kind, const char *iface, HashTable *items) {
  return tolvex_store_items_in(fce, kind, iface, __cal_find_iface(fce, iface, kind), items);
}

int tolvex_store_items_in(cal_fce *fce, int kind, const char *iface, cal_iface *found, HashTable *items) {
  zend_string *key;
  zval *value;
  char short_name[64];  // item names are short; longer ones take a heap copy
  // The interface once for the whole array (found by the caller); each key
  // then finds its item in the interface's index. What goes wrong takes the
  // full path, which says why.
  // Rows usually give their keys in item order, spelt as the names: a key
  // equal to the next item's name is that item (no two items share a name),
  // with no copy and no search.
  cal_item *next = found && __cal_iface_names_distinct(found) ? cal_iface_items(found) : nullptr;
  script_keys *keys = next ? tolvex_script_keys(found) : nullptr;
  int position = 0;
  bool first = true;
  ZEND_HASH_FOREACH_STR_KEY_VAL(items, key, value) {
    if (key == nullptr) break;
    // Every store starts with an empty message; the item stores leave it as
    // it is, so it is emptied once for the row.
    if (first) __cal_clear_message();
    first = false;
    cal_item *target = nullptr;
    if (next) {
      if (tolvex_key_names(keys, position, next, key)) target = next;
      next = cal_item_next(next);
      ++position;
    }
    char *heap = nullptr;
    const char *item = target ? cal_item_name(target)
                              : tolvex_upper_name(ZSTR_VAL(key), ZSTR_LEN(key), short_name, sizeof short_name, &heap);
    if (!target && found) target = __cal_iface_item(found, item);
    zval *v = value;
    ZVAL_DEREF(v);
    int rc;
    if (target && Z_TYPE_P(v) == IS_LONG)
      rc = __cal_set_item_number(found, target, kind, Z_LVAL_P(v));
    else if (target && Z_TYPE_P(v) == IS_STRING)
      rc = __cal_set_item_value(found, target, kind, Z_STRVAL_P(v), Z_STRLEN_P(v));
    else
      rc = tolvex_store_item(fce, kind, iface, item, value);
    if (heap) efree(heap);
    if (rc != 0) return -1;
  }
  ZEND_HASH_FOREACH_END();
  return 0;
}

bool tolvex_read_item(cal_fce *fce, int kind, const char *iface, const char *item, zval *zv) {
  cal_iface *found = __cal_find_iface(fce, iface, kind);
  cal_item *field = found ? __cal_iface_item(found, item) : nullptr;
  // The full path says why there is no such item.
  const char *text = field ? __cal_get_item(found, field) : __cal_get(fce, kind, iface, item);
  if (text == nullptr) return false;
  // Raw bytes are the field's every byte, NULs included; the rest are texts.
  const types::field_type *type = field ? cal_item_field_type(field) : nullptr;
  if (type && type->conversion == types::conversion::raw) {
    size_t n;
    const char *bytes = cal_get_bytes(found, field, &n);
    ZVAL_STRINGL(zv, bytes ? bytes : "", bytes ? n : 0);
  } else {
    ZVAL_STRING(zv, text);
  }
  return true;
}

namespace {
struct row_array {
  HashTable *ht;
  bool distinct;  // no key comes twice: each is added without a search
  Bucket *next;   // with a row made from the interface's keys: the next item's place
  script_keys *keys;
  int position;   // of the next item: items come in item order
};

// The item's name as the row's key: an integer key for a decimal name, as
// PHP keys such an array.
void add_item_value(row_array *row, cal_item *item, zval *value) {
  // The item's name is a key made once, with its hash, for every row read;
  // a read of an interface not found first makes it for this row alone.
  zend_string *key = row->keys ? tolvex_item_key(row->keys, row->position++, item)
                               : zend_string_init(cal_item_name(item), strlen(cal_item_name(item)), 0);
  zend_ulong index;
  if (ZEND_HANDLE_NUMERIC_STR(ZSTR_VAL(key), ZSTR_LEN(key), index))
    zend_hash_index_update(row->ht, index, value);
  else if (row->distinct)
    zend_hash_add_new(row->ht, key, value);
  else
    zend_hash_update(row->ht, key, value);
  if (!row->keys) zend_string_release(key);
}

void add_item_text(void *context, cal_item *item, const char *text, size_t length) {
  auto *row = static_cast<row_array *>(context);
  // X items are exactly their length in bytes; the others end at their
  // first zero byte, where the layer's length ends too.
  zval value;
  ZVAL_STRINGL_FAST(&value, text, length);
  if (row->next) {
    ZVAL_COPY_VALUE(&(row->next++)->val, &value);
    ++row->position;
  } else
    add_item_value(row, item, &value);
}

// Every row of an interface whose names are distinct has the same keys in
// item order: they are hashed and placed once, in an array of nulls, and a
// row starts as a copy of it whose values are then filled in place. nullptr
// when the names repeat or give a list (no buckets to fill).
HashTable *row_of_keys(cal_iface *iface, script_keys *names) {
  if (names->row) return names->row;
  if (!__cal_iface_names_distinct(iface)) return nullptr;
  HashTable *keys = zend_new_array(static_cast<uint32_t>(cal_iface_item_count(iface)));
  zend_hash_real_init_mixed(keys);
  row_array row{keys, true, nullptr, names, 0};
  for (cal_item *item = cal_iface_items(iface); item; item = cal_item_next(item)) {
    zval null;
    ZVAL_NULL(&null);
    add_item_value(&row, item, &null);
  }
  if (HT_FLAGS(keys) & HASH_FLAG_PACKED) {
    zend_array_release(keys);
    return nullptr;
  }
  names->row = keys;
  return keys;
}

// A new array with the buckets of a row of keys. When every key is an
// integer or an interned string and every value null, nothing in the buckets
// is counted, so they and the hash over them are copied as bytes into an
// array of the same size; otherwise the engine copies them one by one.
HashTable *copy_of_keys(HashTable *keys) {
  if (!(HT_FLAGS(keys) & HASH_FLAG_STATIC_KEYS)) return zend_array_dup(keys);
  HashTable *row = zend_new_array(keys->nTableSize);
  zend_hash_real_init_mixed(row);
  if (row->nTableSize != keys->nTableSize || row->nTableMask != keys->nTableMask) {
    zend_array_destroy(row);  // the engine sized it otherwise: no byte copy
    return zend_array_dup(keys);
  }
  memcpy(HT_GET_DATA_ADDR(row), HT_GET_DATA_ADDR(keys), HT_USED_SIZE(keys));
  row->nNumUsed = keys->nNumUsed;
  row->nNumOfElements = keys->nNumOfElements;
  row->nNextFreeElement = keys->nNextFreeElement;
  HT_FLAGS(row) |= HASH_FLAG_STATIC_KEYS;
  return row;
}
}  // namespace

bool tolvex_read_items(cal_fce *fce, int kind, const char *iface, zval *array) {
  return tolvex_read_items_in(fce, kind, iface, __cal_find_iface(fce, iface, kind), array);
}

bool tolvex_read_items_in(cal_fce *fce, int kind, const char *iface, cal_iface *found, zval *array) {
  // Without the interface the read below fails before any item is visited.
  script_keys *names = found ? tolvex_script_keys(found) : nullptr;
  HashTable *keys = found ? row_of_keys(found, names) : nullptr;
  row_array row{nullptr, false, nullptr, names, 0};
  if (keys) {
    ZVAL_ARR(array, copy_of_keys(keys));
    row.next = Z_ARRVAL_P(array)->arData;
  } else {
    array_init_size(array, found && cal_iface_item_count(found) > 0 ? static_cast<uint32_t>(cal_iface_item_count(found)) : 0);
    row.distinct = found && __cal_iface_names_distinct(found);
  }
  row.ht = Z_ARRVAL_P(array);
  int rc = found ? __cal_get_all_in(found, add_item_text, &row) : __cal_get_all(fce, kind, iface, add_item_text, &row);
  if (rc == 0) return true;
  zval_ptr_dtor(array);
  ZVAL_UNDEF(array);
  return false;
}

void tolvex_store_parameter(zend_execute_data *execute_data, zval *return_value, int kind) {
  zval *name = TOLVEX_ARG(2), *value = TOLVEX_ARG(3);
  convert_to_string(name);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  char *iface = tolvex_upper_copy(Z_STRVAL_P(name), Z_STRLEN_P(name));
  int rc;
  if (Z_TYPE_P(value) == IS_ARRAY) {
    rc = tolvex_store_items(rec->fce, kind, iface, Z_ARRVAL_P(value));
  } else {
    convert_to_string(value);
    rc = tolvex_store_item(rec->fce, kind, iface, "", value);
  }
  efree(iface);
  if (rc != 0) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
  RETURN_TRUE;
}

void tolvex_read_parameter(zend_execute_data *execute_data, zval *return_value, int kind) {
  zval *name = TOLVEX_ARG(2);
  convert_to_string(name);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  char *iface = tolvex_upper_copy(Z_STRVAL_P(name), Z_STRLEN_P(name));
  cal_iinfo *info = __cal_fce_getinterface(rec->fce, iface, kind);
  efree(iface);
  if (info == nullptr) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
  bool ok;
  // Structured or scalar is decided by the first item's name alone.
  if (info->item_count > 0 && info->typeinfo[0].name[0] != '\0') {
    ok = tolvex_read_items(rec->fce, kind, info->name, return_value);
  } else {
    ok = tolvex_read_item(rec->fce, kind, info->name, "", return_value);
  }
  __cal_fce_freeinterface(info);
  if (!ok) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
}
