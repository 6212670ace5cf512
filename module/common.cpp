/*
 * Checks argument counts and turns script arguments into the records behind resources. Both record
 * types go through tolvex_find_resource, which takes an identifier, looks it up in the request's
 * resource list and checks the type. A miss comes back as nullptr; the fetch functions also raise
 * a warning.
 */
#include "module/common.h"

void (*tolvex_release_persistent)(RFC_HANDLE handle) = nullptr;

bool tolvex_arg_count_ok(zend_execute_data *execute_data, uint32_t min, uint32_t max) {
  uint32_t n = ZEND_NUM_ARGS();
  // With bounds 3 and 3, a two-argument call fails here, before TOLVEX_ARG(3) could read a missing
  // argument.
  if (n >= min && n <= max) return true;
  zend_wrong_param_count();
  return false;
}

zend_long tolvex_resource_id(zval *arg) {
  return Z_TYPE_P(arg) == IS_RESOURCE ? Z_RES_HANDLE_P(arg) : zval_get_long(arg);
}

zend_resource *tolvex_find_resource(zval *arg, int type) {
  // The identifier is what counts, not the argument's kind: an integer equal
  // to a live resource's identifier finds that resource.
  zend_long id = tolvex_resource_id(arg);
  zval *entry = zend_hash_index_find(&EG(regular_list), id);
  if (entry == nullptr || Z_TYPE_P(entry) != IS_RESOURCE) return nullptr;
  zend_resource *res = Z_RES_P(entry);
  // A closed resource can stay listed with its pointer cleared, so a null ptr counts as not found.
  return res->type == type && res->ptr != nullptr ? res : nullptr;
}

handle_rec *tolvex_find_connection(zval *arg) {
  zend_resource *res = tolvex_find_resource(arg, le_tolvex_handle);
  return res ? static_cast<handle_rec *>(res->ptr) : nullptr;
}

handle_rec *tolvex_fetch_connection(zval *arg) {
  handle_rec *rec = tolvex_find_connection(arg);
  if (rec == nullptr) tolvex_warn("Invalid resource for RFC connection");
  return rec;
}

function_rec *tolvex_fetch_function(zval *arg) {
  zend_resource *res = tolvex_find_resource(arg, le_tolvex_function);
  if (res == nullptr) {
    tolvex_warn("Invalid resource for function module");
    return nullptr;
  }
  return static_cast<function_rec *>(res->ptr);
}

void tolvex_warn(const char *text) { php_error_docref(nullptr, E_WARNING, "%s", text); }
