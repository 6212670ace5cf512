// The connect string of a login array, and a connection's attributes.
#ifndef TOLVEX_MODULE_LOGIN_H
#define TOLVEX_MODULE_LOGIN_H

#include <string>

#include "module/common.h"

// Entries up to the first integer key become KEY=value pairs in the array's
// order, keys as given; a value that holds a blank, a quote or '=' is quoted.
// The block holds the password: the caller wipes all *size bytes
// (ZEND_SECURE_ZERO) and frees it. nullptr when an entry cannot be written
// (a key that is no word, a value with a zero byte); *refusal then says which
// key, and never shows a value.
char *tolvex_connect_string(HashTable *login, size_t *size, std::string *refusal);

// The connection's attributes as an array keyed like tolvex_attributes gives
// them; false when the library has none for the handle.
bool tolvex_attributes_array(RFC_HANDLE handle, zval *array);

#endif
