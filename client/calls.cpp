// Calls: synchronous and transactional, the exception of the last call, TIDs.
#include "cal/cal.h"
#include "module/common.h"

namespace {

// The cycle around both calls: exports back to initial values, the call,
// then the imports reset so that each call sends only what the script set
// since the previous one. The warning is raised last, from a copy of
// cal_message: an error handler may free the resource, and the reset empties
// the layer's buffer.
template <typename Call>
int call_cycle(cal_fce *fce, Call call) {
  __cal_refresh_interfaces(fce, CAL_EXPORT);
  int rc = call(fce);
  char *text = rc != 0 ? estrdup(__cal_get_message()) : nullptr;
  __cal_refresh_interfaces(fce, CAL_IMPORT);
  if (text) {
    tolvex_warn(text);
    efree(text);
  }
  return rc;
}

}  // namespace

ZEND_FUNCTION(tolvex_call_and_receive) {
  TOLVEX_CHECK_ARGS(1, 1);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr || !tolvex_function_handle_here(rec)) RETURN_LONG(-1);
  RFC_HANDLE handle = rec->rfc_handle;
  RETURN_LONG(call_cycle(rec->fce, [handle](cal_fce *fce) { return __cal_fce_call(fce, handle); }));
}

ZEND_FUNCTION(tolvex_exception) {
  TOLVEX_CHECK_ARGS(1, 1);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr || cal_fce_exception(rec->fce) == nullptr) RETURN_FALSE;
  RETURN_STRING(cal_fce_exception(rec->fce));
}

ZEND_FUNCTION(tolvex_trfc_call) {
  TOLVEX_CHECK_ARGS(2, 2);
  zval *tid = TOLVEX_ARG(2);
  convert_to_string(tid);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr || !tolvex_function_handle_here(rec)) RETURN_LONG(-1);
  RFC_HANDLE handle = rec->rfc_handle;
  const char *id = Z_STRVAL_P(tid);
  RETURN_LONG(call_cycle(rec->fce, [handle, id](cal_fce *fce) { return __cal_fce_indirect_call(fce, handle, id); }));
}

ZEND_FUNCTION(tolvex_trfc_tid) {
  TOLVEX_CHECK_ARGS(1, 1);
  handle_rec *rec = tolvex_fetch_connection(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  RFC_TID tid;
  tid[0] = '\0';
  if (RfcCreateTransID(rec->rfc_handle, tid) != RFC_OK) RETURN_FALSE;
  tid[RFC_TID_LN] = '\0';
  RETURN_STRING(tid);
}
