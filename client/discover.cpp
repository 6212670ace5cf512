// Function discovery: a function resource described by the remote system.
#include "cal/cal.h"
#include "cal/discovery.h"
#include "module/common.h"

ZEND_FUNCTION(tolvex_function_discover) {
  TOLVEX_CHECK_ARGS(2, 3);
  bool keep_blanks = false;
  if (ZEND_NUM_ARGS() == 3) {
    convert_to_boolean(TOLVEX_ARG(3));
    keep_blanks = Z_TYPE_P(TOLVEX_ARG(3)) == IS_TRUE;
  }
  zval *name = TOLVEX_ARG(2);
  convert_to_string(name);
  handle_rec *conn = tolvex_find_connection(TOLVEX_ARG(1));
  if (conn == nullptr) {
    tolvex_warn("Invalid resource resource for RFC connection");
    RETURN_FALSE;
  }
  if (!tolvex_handle_here(conn)) {
    tolvex_warn(tolvex_foreign_handle_text);
    RETURN_FALSE;
  }
  cal_fce *fce = __cal_fce_new(Z_STRVAL_P(name));
  if (fce == nullptr) {
    php_error_docref(nullptr, E_WARNING, "fail allocate internal memory for function %s", Z_STRVAL_P(name));
    RETURN_FALSE;
  }
  if (__cal_discover_interface(fce, conn->rfc_handle) != 0) {
    tolvex_warn(__cal_get_message());
    __cal_fce_free(fce);
    RETURN_FALSE;
  }
  auto *rec = static_cast<function_rec *>(ecalloc(1, sizeof(function_rec)));
  rec->rfc_handle = conn->rfc_handle;
  tolvex_function_hold(rec, tolvex_find_resource(TOLVEX_ARG(1), le_tolvex_handle));
  if (keep_blanks) __cal_fce_keep_blanks(fce);
  rec->fce = fce;
  RETURN_RES(zend_register_resource(rec, le_tolvex_function));
}
