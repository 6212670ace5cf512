// Function module definition: descriptors from definition arrays, their
// listing, optional imports, name and freeing.
#include <climits>
#include <cstring>

#include "cal/cal.h"
#include "module/php_tolvex.h"
#include "module/values.h"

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

    fce->offset_override = offset;
    if (kind == CAL_IMPORT || kind == CAL_EXPORT || kind == CAL_TABLE) {
      const bool scalar = kind != CAL_TABLE && m == 1;
      __cal_fce_interface(fce, kind, param, scalar ? "" : name, letter, length, decimals);
      __cal_fce_optional(fce, kind, param, optional);
    }
    fce->offset_override = -1;
  }
  efree(name);
}

void add_parameters(cal_fce *fce, HashTable *definition) {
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

const char *kind_name(int kind) {
  switch (kind) {
    case CAL_IMPORT: return "IMPORT";
    case CAL_EXPORT: return "EXPORT";
    case CAL_TABLE: return "TABLE";
  }
  return "UNDEF";
}

}  // namespace

ZEND_FUNCTION(tolvex_function_define) {
  TOLVEX_CHECK_ARGS(3, 4);
  bool keep_blanks = false;
  if (ZEND_NUM_ARGS() == 4) {
    convert_to_boolean(TOLVEX_ARG(4));
    keep_blanks = Z_TYPE_P(TOLVEX_ARG(4)) == IS_TRUE;
  }
  zval *connection = TOLVEX_ARG(1), *name = TOLVEX_ARG(2), *definition = TOLVEX_ARG(3);
  // A resource is read by its identifier, not converted: converting would drop
  // the only reference to a connection passed as a temporary and close it.
  if (Z_TYPE_P(connection) != IS_RESOURCE) convert_to_long(connection);
  convert_to_string(name);
  convert_to_array(definition);

  RFC_HANDLE handle = RFC_HANDLE_NULL;
  if (tolvex_resource_id(connection) != 0) {
    handle_rec *conn = tolvex_fetch_connection(connection);
    if (conn == nullptr) RETURN_FALSE;
    handle = conn->rfc_handle;
  }
  cal_fce *fce = __cal_fce_new(Z_STRVAL_P(name));
  if (fce == nullptr) {
    php_error_docref(nullptr, E_WARNING, "fail allocate internal memory for function %s", Z_STRVAL_P(name));
    RETURN_FALSE;
  }
  add_parameters(fce, Z_ARRVAL_P(definition));
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);

  auto *rec = static_cast<function_rec *>(ecalloc(1, sizeof(function_rec)));
  rec->rfc_handle = handle;
  rec->fce = fce;
  if (keep_blanks) __cal_fce_keep_blanks(fce);
  RETURN_RES(zend_register_resource(rec, le_tolvex_function));
}

ZEND_FUNCTION(tolvex_function_interface) {
  TOLVEX_CHECK_ARGS(1, 1);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  cal_iinfo *info = __cal_fce_getinterface(rec->fce, nullptr, CAL_KIND_ANY);
  if (info == nullptr) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
  array_init(return_value);
  for (cal_iinfo *i = info; i->name != nullptr; ++i) {
    zval param, def;
    array_init(&param);
    add_assoc_string(&param, "name", i->name);
    add_assoc_string(&param, "type", kind_name(i->kind));
    add_assoc_long(&param, "optional", i->optional);
    array_init(&def);
    for (int k = 0; k < i->item_count; ++k) {
      const cal_typeinfo &t = i->typeinfo[k];
      zval item;
      array_init(&item);
      add_assoc_string(&item, "name", t.name);
      add_assoc_stringl(&item, "abap", &t.letter, 1);
      add_assoc_long(&item, "len", t.length);
      add_assoc_long(&item, "dec", t.decimals);
      add_assoc_long(&item, "offset", t.offset);
      add_next_index_zval(&def, &item);
    }
    add_assoc_zval(&param, "def", &def);
    add_next_index_zval(return_value, &param);
  }
  __cal_fce_freeinterface(info);
}

ZEND_FUNCTION(tolvex_optional) {
  TOLVEX_CHECK_ARGS(3, 3);
  zval *name = TOLVEX_ARG(2), *flag = TOLVEX_ARG(3);
  convert_to_boolean(flag);
  convert_to_string(name);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  char *iface = tolvex_upper_copy(Z_STRVAL_P(name), Z_STRLEN_P(name));
  int rc = __cal_fce_optional(rec->fce, CAL_IMPORT, iface, Z_TYPE_P(flag) == IS_TRUE ? 1 : 0);
  efree(iface);
  if (rc != 0) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
  RETURN_TRUE;
}

ZEND_FUNCTION(tolvex_function_name) {
  TOLVEX_CHECK_ARGS(1, 1);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  RETURN_STRING(rec->fce->name);
}

ZEND_FUNCTION(tolvex_function_free) {
  TOLVEX_CHECK_ARGS(1, 1);
  zend_resource *res = tolvex_find_resource(TOLVEX_ARG(1), le_tolvex_function);
  if (res == nullptr) {
    tolvex_warn("Invalid resource for function module");
    RETURN_FALSE;
  }
  zend_list_close(res);
  RETURN_TRUE;
}
