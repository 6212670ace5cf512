#include "server/serving.h"

#include "cal/cal.h"
#include "sal/sal.h"

namespace {

// "Error %s in RfcGetData" and its twin: the layer's text for -1, the
// library's formatted last error for any other code.
void data_error(char *message, const char *operation, int code) {
  snprintf(message, TOLVEX_MESSAGE_SIZE, "Error %s in %s", code == -1 ? __cal_get_message() : __cal_last_error(),
           operation);
}

}  // namespace

int tolvex_serve_call(RFC_HANDLE handle, function_rec *rec, zval *resource, const char *function_name,
                      char *message) {
  // The script function may free its own resource: the descriptor then stays
  // until this call is answered and reset.
  rec->in_dispatch = 1;
  cal_fce *fce = rec->fce;
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  int result = __sal_get_data(handle, fce);
  if (result != 0) {
    data_error(message, "RfcGetData", result);
  } else {
    zval name, retval, args[1];
    ZVAL_STRING(&name, function_name);
    ZVAL_COPY(&args[0], resource);
    ZVAL_UNDEF(&retval);
    if (!zend_is_callable(&name, 0, nullptr) ||
        call_user_function(nullptr, nullptr, &name, &retval, 1, args) != SUCCESS) {
      snprintf(message, TOLVEX_MESSAGE_SIZE, "PHP function %s can't be called", function_name);
      result = -1;
    } else if (EG(exception) != nullptr) {
      // The function ended by throwing: the caller gets no made-up answer.
      snprintf(message, TOLVEX_MESSAGE_SIZE, "PHP function %s threw an exception", function_name);
      result = -1;
    } else if (Z_TYPE(retval) == IS_STRING && Z_STRLEN(retval) > 0) {
      __sal_raise(handle, fce, Z_STRVAL(retval));
    } else {
      result = __sal_send_data(handle, fce);
      if (result != 0) data_error(message, "RfcSendData", result);
    }
    zval_ptr_dtor(&retval);
    zval_ptr_dtor(&args[0]);
    zval_ptr_dtor(&name);
  }
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  rec->in_dispatch = 0;
  if (rec->free_pending) tolvex_free_function_rec(rec);
  return result;
}
