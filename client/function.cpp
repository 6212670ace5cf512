// Function module definition: descriptors from definition arrays, their
// listing, optional imports, name and freeing.
#include <cstring>

#include "cal/cal.h"
#include "module/definition.h"
#include "module/common.h"
#include "module/script_values.h"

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
  zend_resource *held = nullptr;
  if (tolvex_resource_id(connection) != 0) {
    handle_rec *conn = tolvex_fetch_connection(connection);
    if (conn == nullptr) RETURN_FALSE;
    handle = conn->rfc_handle;
    held = tolvex_find_resource(connection, le_tolvex_handle);
  }
  cal_fce *fce = __cal_fce_new(Z_STRVAL_P(name));
  if (fce == nullptr) {
    php_error_docref(nullptr, E_WARNING, "fail allocate internal memory for function %s", Z_STRVAL_P(name));
    RETURN_FALSE;
  }
  tolvex_define_parameters(fce, Z_ARRVAL_P(definition));
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);

  auto *rec = static_cast<function_rec *>(ecalloc(1, sizeof(function_rec)));
  rec->rfc_handle = handle;
  tolvex_function_hold(rec, held);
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
  // The description is an array ended by an entry with a null name. A parameter with two items
  // gives one element whose def holds two arrays.
  for (cal_iinfo *i = info; i->name != nullptr; ++i) {
    zval param, def;
    array_init(&param);
    add_assoc_string(&param, "name", i->name);
    add_assoc_string(&param, "type", tolvex_kind_name(i->kind));
    add_assoc_long(&param, "optional", i->optional);
    array_init(&def);
    for (int k = 0; k < i->item_count; ++k) {
      const cal_typeinfo &t = i->typeinfo[k];
      zval item;
      array_init(&item);
      add_assoc_string(&item, "name", t.name);
      // The letter is a single char without a terminator, so its length of 1 is passed explicitly.
      add_assoc_stringl(&item, "abap", &t.letter, 1);
      add_assoc_long(&item, "len", t.length);
      add_assoc_long(&item, "dec", t.decimals);
      add_assoc_long(&item, "offset", t.offset);
      add_next_index_zval(&def, &item);
    }
    // The outer array takes over def, and return_value then takes over param, so neither is
    // released here.
    add_assoc_zval(&param, "def", &def);
    add_next_index_zval(return_value, &param);
  }
  // The strings were copied into the PHP arrays, so the description can go.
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
  // Only import parameters are searched, under the upper-cased name: "matnr" is looked up as
  // "MATNR".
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
  RETURN_STRING(cal_fce_name(rec->fce));
}

ZEND_FUNCTION(tolvex_function_free) {
  TOLVEX_CHECK_ARGS(1, 1);
  zend_resource *res = tolvex_find_resource(TOLVEX_ARG(1), le_tolvex_function);
  if (res == nullptr) {
    tolvex_warn("Invalid resource for function module");
    RETURN_FALSE;
  }
  // The descriptor's resource is destroyed now, not when the last variable goes; closing also
  // clears its type, so it no longer counts as a function.
  zend_list_close(res);
  RETURN_TRUE;
}
