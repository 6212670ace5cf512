// Parameter values: imports before a call, exports after it.
#include "../cal/cal.h"
#include "../module/php_tolvex.h"
#include "../module/values.h"

// An array value is stored item by item under its keys; any other value goes in as one string
// under the empty item name.
ZEND_FUNCTION(tolvex_import) {
  TOLVEX_CHECK_ARGS(3, 3);
  zval *name = TOLVEX_ARG(2), *value = TOLVEX_ARG(3);
  convert_to_string(name);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  char *iface = tolvex_upper_copy(Z_STRVAL_P(name), Z_STRLEN_P(name));
  int rc;
  if (Z_TYPE_P(value) == IS_ARRAY) {
    rc = tolvex_store_items(rec->fce, CAL_IMPORT, iface, Z_ARRVAL_P(value));
  } else {
    // The conversion changes the argument in place, so tolvex_store_item sees a string: 42 is
    // stored as the text "42", not through its integer path.
    convert_to_string(value);
    rc = tolvex_store_item(rec->fce, CAL_IMPORT, iface, "", value);
  }
  efree(iface);
  if (rc != 0) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
  RETURN_TRUE;
}

ZEND_FUNCTION(tolvex_export) {
  TOLVEX_CHECK_ARGS(2, 2);
  zval *name = TOLVEX_ARG(2);
  convert_to_string(name);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  char *iface = tolvex_upper_copy(Z_STRVAL_P(name), Z_STRLEN_P(name));
  cal_iinfo *info = __cal_fce_getinterface(rec->fce, iface, CAL_EXPORT);
  // The reads below use info->name, so the copy can go now, while info must last until they are
  // done.
  efree(iface);
  if (info == nullptr) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
  bool ok;
  // Structured or scalar is decided by the first item's name alone.
  if (info->item_count > 0 && info->typeinfo[0].name[0] != '\0') {
    ok = tolvex_read_items(rec->fce, CAL_EXPORT, info->name, return_value);
  } else {
    // These matter for scalars: with letter X the result is exactly length bytes, otherwise it
    // ends at the first zero byte.
    char letter = info->item_count > 0 ? info->typeinfo[0].letter : 'C';
    int length = info->item_count > 0 ? info->typeinfo[0].length : 0;
    ok = tolvex_read_item(rec->fce, CAL_EXPORT, info->name, "", letter, length, return_value);
  }
  __cal_fce_freeinterface(info);
  if (!ok) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
}
