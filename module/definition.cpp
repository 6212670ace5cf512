// Definition arrays: the parameters and items of a descriptor, as
// tolvex_function_define and RemoteFunction::define take them.
#include "module/definition.h"

#include <climits>
#include <cstring>

#include "cal/cal.h"
#include "module/script_values.h"

namespace {

zval *find_key(HashTable *ht, const char *key) { return zend_hash_str_find(ht, key, strlen(key)); }

// A value read as text, upper-cased, into a request-owned copy.
char *upper_text(zval *value) {
  zend_string *text = zval_get_string(value);
  char *copy = tolvex_upper_copy(ZSTR_VAL(text), strlen(ZSTR_VAL(text)));
  zend_string_release(text);
  return copy;
}

int clamp_int(zend_long v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v)); }

int kind_of(const char *type) {
  if (type == nullptr) return 0;
  if (strcmp(type, "IMPORT") == 0) return CAL_IMPORT;
  if (strcmp(type, "EXPORT") == 0) return CAL_EXPORT;
  if (strcmp(type, "TABLE") == 0) return CAL_TABLE;
  return 0;
}

// The items of one parameter entry. Missing keys keep the previous item's
// values; a parameter of kind import or export with a single item is a scalar.
// Every kind keeps the entry's optional flag, so a listing defines the same
// descriptor again.
void add_items(cal_fce *fce, int kind, const char *param, int optional, HashTable *def) {
  char *name = estrdup("");
  char letter = '\0';
  int length = 0, decimals = 0;
  zend_long m = zend_hash_num_elements(def);
  for (zend_long q = 0; q < m; ++q) {
    zval *entry = zend_hash_index_find(def, q);
    if (entry == nullptr) continue;
    zval tmp;
    HashTable *item = tolvex_as_array(entry, &tmp);
    zval *v;
    if ((v = find_key(item, "name")) != nullptr) {
      efree(name);
      name = upper_text(v);
    }
    if ((v = find_key(item, "abap")) != nullptr) {
      zend_string *text = zval_get_string(v);
      letter = ZSTR_VAL(text)[0];
      zend_string_release(text);
    }
    if ((v = find_key(item, "len")) != nullptr) length = clamp_int(zval_get_long(v));
    if ((v = find_key(item, "dec")) != nullptr) decimals = clamp_int(zval_get_long(v));
    int offset = (v = find_key(item, "offset")) != nullptr ? clamp_int(zval_get_long(v)) : -1;
    zval_ptr_dtor(&tmp);

    cal_fce_next_offset(fce, offset);
    if (kind == CAL_IMPORT || kind == CAL_EXPORT || kind == CAL_TABLE) {
      const bool scalar = kind != CAL_TABLE && m == 1;
      __cal_fce_interface(fce, kind, param, scalar ? "" : name, letter, length, decimals);
      __cal_fce_optional(fce, kind, param, optional);
    }
    cal_fce_next_offset(fce, -1);
  }
  efree(name);
}

}  // namespace

void tolvex_define_parameters(cal_fce *fce, HashTable *definition) {
  char *type = nullptr;  // carried over from the nearest earlier entry with one
  zend_long n = zend_hash_num_elements(definition);
  for (zend_long p = 0; p < n; ++p) {
    zval *entry = zend_hash_index_find(definition, p);
    if (entry == nullptr) continue;
    zval tmp;
    HashTable *param = tolvex_as_array(entry, &tmp);
    zval *v;
    char *name = (v = find_key(param, "name")) != nullptr ? upper_text(v) : estrdup("");
    if ((v = find_key(param, "type")) != nullptr) {
      if (type) efree(type);
      type = upper_text(v);
    }
    int optional = (v = find_key(param, "optional")) != nullptr && zend_is_true(v) ? 1 : 0;
    if ((v = find_key(param, "def")) != nullptr) {
      zval def_tmp;
      HashTable *def = tolvex_as_array(v, &def_tmp);
      add_items(fce, kind_of(type), name, optional, def);
      zval_ptr_dtor(&def_tmp);
    }
    efree(name);
    zval_ptr_dtor(&tmp);
  }
  if (type) efree(type);
}

const char *tolvex_kind_name(int kind) {
  switch (kind) {
    case CAL_IMPORT: return "IMPORT";
    case CAL_EXPORT: return "EXPORT";
    case CAL_TABLE: return "TABLE";
  }
  return "UNDEF";
}
