// Moving script values into and out of a descriptor's items: the conversions
// that parameter, table and server functions share.
#ifndef TOLVEX_MODULE_SCRIPT_VALUES_H
#define TOLVEX_MODULE_SCRIPT_VALUES_H

#include "module/common.h"

struct cal_fce;
struct cal_iface;

// An upper-cased copy of a name from the request allocator (efree it).
char *tolvex_upper_copy(const char *name, size_t length);
// The name upper-cased into buffer (size bytes) when it fits there, else into
// such a copy, which *heap then holds for the caller to efree (nullptr otherwise).
char *tolvex_upper_name(const char *name, size_t length, char *buffer, size_t size, char **heap);

// The array inside value, converted without touching the caller's value:
// either the value's own array, or one made in tmp (zval_ptr_dtor it).
HashTable *tolvex_as_array(zval *value, zval *tmp);

// Stores value into one item: raw (X) items take the value's bytes, cut to
// the field and zero-filled; every other item takes its text. 0 or -1 (text
// in cal_message).
int tolvex_store_item(cal_fce *fce, int kind, const char *iface, const char *item, zval *value);

// Stores every string-keyed entry of an array, up to the first integer key,
// into the item named by the upper-cased key. Stops at the first failure (-1).
int tolvex_store_items(cal_fce *fce, int kind, const char *iface, HashTable *items);
// The same into the interface found already by that name and kind (nullptr
// when there is none: the full path then says why).
int tolvex_store_items_in(cal_fce *fce, int kind, const char *iface, cal_iface *found, HashTable *items);

// Reads one item into zv: X as exactly its length in bytes, the rest as text
// up to its first zero byte. false when the item cannot be read.
bool tolvex_read_item(cal_fce *fce, int kind, const char *iface, const char *item, zval *zv);

// Reads every item of an interface into a new array keyed by item name, in
// item order. false (text in cal_message) when they cannot be read.
bool tolvex_read_items(cal_fce *fce, int kind, const char *iface, zval *array);
// The same from the interface found already by that name and kind (or nullptr).
bool tolvex_read_items_in(cal_fce *fce, int kind, const char *iface, cal_iface *found, zval *array);

// The whole of tolvex_import (kind IMPORT) and tolvex_server_export (kind
// EXPORT): (function, name, value) into one parameter of that kind.
void tolvex_store_parameter(zend_execute_data *execute_data, zval *return_value, int kind);

// The whole of tolvex_export (kind EXPORT) and tolvex_server_import (kind
// IMPORT): (function, name) gives the parameter's value.
void tolvex_read_parameter(zend_execute_data *execute_data, zval *return_value, int kind);

#endif
