// Calls: synchronous and transactional, the exception of the last call, TIDs.
#include "../cal/cal.h"
#include "../module/php_tolvex.h"

namespace {

// A copy of cal_message taken now, raised later: the layer empties its
// buffer on the next operation.
class tolvex_message {
 public:
  explicit tolvex_message(bool failed) : failed_(failed) {
    if (failed_) text_ = estrdup(__cal_get_message());
  }
  ~tolvex_message() {
    if (text_) efree(text_);
  }
  void warn() const {
    if (failed_) tolvex_warn(text_);
  }

 private:
  bool failed_;
  char *text_ = nullptr;
};

}  // namespace

ZEND_FUNCTION(tolvex_call_and_receive) {
  TOLVEX_CHECK_ARGS(1, 1);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_LONG(-1);
  __cal_refresh_interfaces(rec->fce, CAL_EXPORT);
  int rc = __cal_fce_call(rec->fce, rec->rfc_handle);
  // Each call sends only what the script set since the previous one. The
  // reset comes before the warning: an error handler may free the resource.
  tolvex_message message(rc != 0);
  __cal_refresh_interfaces(rec->fce, CAL_IMPORT);
  message.warn();
  RETURN_LONG(rc);
}

ZEND_FUNCTION(tolvex_exception) {
  TOLVEX_CHECK_ARGS(1, 1);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr || rec->fce->exception == nullptr) RETURN_FALSE;
  RETURN_STRING(rec->fce->exception);
}

ZEND_FUNCTION(tolvex_trfc_call) {
  TOLVEX_CHECK_ARGS(2, 2);
  zval *tid = TOLVEX_ARG(2);
  convert_to_string(tid);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_LONG(-1);
  __cal_refresh_interfaces(rec->fce, CAL_EXPORT);
  int rc = __cal_fce_indirect_call(rec->fce, rec->rfc_handle, Z_STRVAL_P(tid));
  tolvex_message message(rc != 0);
  __cal_refresh_interfaces(rec->fce, CAL_IMPORT);
  message.warn();
  RETURN_LONG(rc);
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
