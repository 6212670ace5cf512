// The transactional server: the global server function and the four TID
// callbacks that the library calls, each handing over to a script function
// whose name this request installed.
#include "cal/cal.h"
#include "server/serving.h"

namespace {

// Used as long as no dispatcher name has been installed.
constexpr const char *DEFAULT_DISPATCHER = "__tolvex_callback_dispatch";

// NotCallable also covers a call that the engine could not carry out. Threw means that the
// function ran but left an exception pending.
enum class Called { Done, NotCallable, Threw };

// Calls a global script function by name with one string argument. retval is
// undefined unless it returned.
Called call_with_text(const char *function, const char *text, zval *retval) {
  zval name, args[1];
  ZVAL_STRING(&name, function);
  ZVAL_STRING(&args[0], text);
  // Set before anything can fail, so callers may destroy retval whatever the outcome.
  ZVAL_UNDEF(retval);
  Called result = Called::NotCallable;
  // SUCCESS alone doesn't prove that the function returned, so the pending exception is checked
  // too.
  if (zend_is_callable(&name, 0, nullptr) && call_user_function(nullptr, nullptr, &name, retval, 1, args) == SUCCESS)
    result = EG(exception) == nullptr ? Called::Done : Called::Threw;
  zval_ptr_dtor(&args[0]);
  zval_ptr_dtor(&name);
  return result;
}

// For events whose callback returns nothing to the library: the function's result and the outcome
// of the call are dropped. A null name means none was installed, and the event is ignored.
void call_and_forget(const char *function, const char *tid) {
  if (function == nullptr) return;
  zval retval;
  call_with_text(function, tid, &retval);
  zval_ptr_dtor(&retval);
}

// Asks the script's dispatcher which descriptor serves the named function, then serves the call
// with it. Unlike the map dispatch, it passes the name on in the library's spelling and returns
// every code other than RFC_OK unchanged, RFC_SYSTEM_CALLED included.
RFC_RC trfc_global_server(RFC_HANDLE handle) {
  char name[RFC_FUNCTIONNAME_LN + 2];
  memset(name, 0, sizeof name);
  RFC_RC rc = RfcGetNameEx(handle, name);
  if (rc != RFC_OK) return rc;

  char message[TOLVEX_MESSAGE_SIZE];
  message[0] = '\0';
  int result = 0;
  const char *dispatcher = TOLVEX_G(dispatcher_name) ? TOLVEX_G(dispatcher_name) : DEFAULT_DISPATCHER;
  zval resource;
  Called called = call_with_text(dispatcher, name, &resource);
  if (called == Called::NotCallable) {
    snprintf(message, sizeof message, "The function __tolvex_callback_dispatch() is not implemented");
    result = -1;
  } else {
    // A dispatcher that threw returned no function resource either.
    zend_resource *fres = tolvex_find_resource(&resource, le_tolvex_function);
    // Catches an undefined value after a throw as well as a dispatcher that returned something
    // other than a function resource.
    if (fres == nullptr) {
      snprintf(message, sizeof message, "Invalid function handle returned by dispatcher()");
      result = -1;
    } else {
      result = tolvex_serve_call(handle, static_cast<function_rec *>(fres->ptr), &resource, name, message);
    }
  }
  // Released only after serving, since this may be the last reference to the resource whose
  // descriptor tolvex_serve_call works on.
  zval_ptr_dtor(&resource);
  if (result != 0) {
    tolvex_warn(message);
    RfcAbort(handle, message);
  }
  return static_cast<RFC_RC>(result);
}

// Returns 0 when no function is installed, or when it can't be called or throws. Otherwise a
// script's true or "1" gives 1, and null or false gives 0.
int trfc_on_check_tid(RFC_TID tid) {
  const char *function = TOLVEX_G(check_tid_name);
  if (function == nullptr) return 0;
  zval retval;
  if (call_with_text(function, tid, &retval) != Called::Done) {
    zval_ptr_dtor(&retval);
    return 0;
  }
  // Whatever the function returned counts by its integer value.
  zend_long done = zval_get_long(&retval);
  zval_ptr_dtor(&retval);
  return static_cast<int>(done);
}

// The names are read at each event, so these callbacks do nothing until the install has stored
// them.
void trfc_on_commit(RFC_TID tid) { call_and_forget(TOLVEX_G(commit_name), tid); }
void trfc_on_rollback(RFC_TID tid) { call_and_forget(TOLVEX_G(rollback_name), tid); }
void trfc_on_confirm_tid(RFC_TID tid) { call_and_forget(TOLVEX_G(confirm_name), tid); }

}  // namespace

ZEND_FUNCTION(tolvex_trfc_install) {
  TOLVEX_CHECK_ARGS(5, 5);
  for (int i = 1; i <= 5; ++i) convert_to_string(TOLVEX_ARG(i));
  // Checked before the names are stored, so a second install can't overwrite the pointers and lose
  // the first copies.
  if (TOLVEX_G(installed) == 1) {
    tolvex_warn("tRFC managment is already installed.");
    RETURN_FALSE;
  }
  // This is a plain string and not a printf format, so both percent signs reach the library as
  // part of the name.
  RFC_RC rc = RfcInstallFunction("%%USER_GLOBAL_SERVER", trfc_global_server, nullptr);
  if (rc != RFC_OK) {
    php_error_docref(nullptr, E_WARNING, "RfcInstallFunction() failed with code %d", rc);
    RETURN_FALSE;
  }
  RfcInstallTransactionControl(trfc_on_check_tid, trfc_on_commit, trfc_on_rollback, trfc_on_confirm_tid);
  // Set only after the library accepted the server function, so a script can try again after a
  // failure.
  TOLVEX_G(installed) = 1;
  // Copied because the argument strings may be freed once this call returns, while the callbacks
  // need the names later. estrndup takes request memory, so the copies can't outlive the request.
  TOLVEX_G(check_tid_name) = estrndup(Z_STRVAL_P(TOLVEX_ARG(1)), Z_STRLEN_P(TOLVEX_ARG(1)));
  TOLVEX_G(commit_name) = estrndup(Z_STRVAL_P(TOLVEX_ARG(2)), Z_STRLEN_P(TOLVEX_ARG(2)));
  TOLVEX_G(rollback_name) = estrndup(Z_STRVAL_P(TOLVEX_ARG(3)), Z_STRLEN_P(TOLVEX_ARG(3)));
  TOLVEX_G(confirm_name) = estrndup(Z_STRVAL_P(TOLVEX_ARG(4)), Z_STRLEN_P(TOLVEX_ARG(4)));
  TOLVEX_G(dispatcher_name) = estrndup(Z_STRVAL_P(TOLVEX_ARG(5)), Z_STRLEN_P(TOLVEX_ARG(5)));
  RETURN_TRUE;
}
