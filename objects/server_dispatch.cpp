// One call of a Tolvex\Server: its imports and tables reach the handler as
// one typed array; what it returns is checked strictly and sent back, a
// RemoteException raises its key. A handler that fails answers that one call
// with a system failure, reported to onError() or the log, and serving goes
// on. RFC_PING and the discovery modules of its own functions are answered
// without a handler.
#include <cstring>
#include <map>

#include "objects/server.h"
#include "objects/server_discovery.h"
#include "sal/sal.h"

extern "C" {
#include "Zend/zend_exceptions.h"
#include "main/php.h"
}

namespace {

bool exiting() { return EG(exception) != nullptr && zend_is_unwind_exit(EG(exception)); }

std::string message_of(zend_object *thrown) {
  zval rv;
  zend_string *m = zval_get_string(zend_read_property(zend_get_exception_base(thrown), thrown, "message", 7, 1, &rv));
  std::string text(ZSTR_VAL(m));
  zend_string_release(m);
  return text;
}

// Hands error to the onError() callable: true when it took it; else what it
// threw, for the log.
bool tell_on_error(server_obj *s, const std::string &function, zval *error, std::string &threw) {
  zval args[2], retval;
  ZVAL_COPY_VALUE(&args[0], error);
  ZVAL_STRINGL(&args[1], function.data(), function.size());
  ZVAL_UNDEF(&retval);
  call_user_function(nullptr, nullptr, &s->on_error, &retval, 2, args);
  zval_ptr_dtor(&args[1]);
  zval_ptr_dtor(&retval);
  if (EG(exception) == nullptr || exiting()) return true;
  threw = "the onError callable threw " + std::string(ZSTR_VAL(EG(exception)->ce->name)) + ": " +
          message_of(EG(exception));
  zend_clear_exception();
  return false;
}

void log_failure(const std::string &function, const std::string &text, zval *error, const std::string &threw) {
  std::string line = "Tolvex\\Server: " + function + ": " + text + " (" + ZSTR_VAL(Z_OBJCE_P(error)->name) + ": " +
                     message_of(Z_OBJ_P(error)) + ")" + (threw.empty() ? "" : "; " + threw);
  php_log_err(const_cast<char *>(line.c_str()));
}

// RFC_PING: an answer without data says the program is there.
int answer_ping(RFC_HANDLE handle) {
  RFC_PARAMETER none[1];
  RFC_TABLE no_tables[1];
  std::memset(none, 0, sizeof none);
  std::memset(no_tables, 0, sizeof no_tables);
  return RfcSendData(handle, none, no_tables) == RFC_OK ? 0 : -1;
}

// Refuses the call with text, which is reported too; -1.
int refuse_reported(server_obj *s, RFC_HANDLE handle, const char *name, const std::string &text) {
  server_report_failure(s, name, text);
  server_refuse_call(s, handle, text);
  return -1;
}

// A call of no handler: the ping, a description of the server's own
// functions, or a refusal.
int serve_without_handler(server_obj *s, RFC_HANDLE handle, const char *name) {
  if (std::strcmp(name, "RFC_PING") == 0) return answer_ping(handle);
  if (!tolvex_server_describes(name)) {
    server_refuse_call(s, handle, std::string("RFC function ") + name + " is not implemented in this server program");
    return -1;
  }
  std::map<std::string, cal_fce *> handled;
  for (const auto &f : *s->functions) handled[f.first] = f.second.fce;
  if (tolvex_server_describe(handle, name, handled) == 0) return 0;
  return refuse_reported(s, handle, name, std::string("Cannot answer ") + name + ": " + __cal_get_message());
}

// The handler's outcome sent back: its exports and tables, or the key of the
// RemoteException it threw. rc of the answer, or why the call is refused.
int answer(RFC_HANDLE handle, cal_fce *fce, const char *name, zval *retval, const call_options &o, std::string &failed) {
  if (EG(exception) != nullptr) {
    zend_object *ex = EG(exception);
    if (!instanceof_function(ex->ce, tolvex_ce_remote_exception)) {
      failed = std::string("The handler of ") + name + " failed";
      return -1;
    }
    zval rv;
    zval *key = zend_read_property(tolvex_ce_exception, ex, "key", 3, 1, &rv);
    std::string raised = Z_TYPE_P(key) == IS_STRING ? Z_STRVAL_P(key) : "";
    zend_clear_exception();
    return __sal_raise(handle, fce, raised.c_str());
  }
  if (Z_TYPE_P(retval) != IS_ARRAY && Z_TYPE_P(retval) != IS_NULL) {
    failed = std::string("The handler of ") + name + " returned no array";
    tolvex_throw(types::failure::invalid_argument,
                 std::string(name) + ": the handler returns an array of exports and tables, not " + zend_zval_type_name(retval));
    return -1;
  }
  if (Z_TYPE_P(retval) == IS_ARRAY && !tolvex_fill(fce, Z_ARRVAL_P(retval), o, CAL_EXPORT)) {
    failed = std::string("The handler of ") + name + " returned a value that does not fit";
    return -1;
  }
  return __sal_send_data(handle, fce);
}

}  // namespace

void server_report_failure(server_obj *s, const std::string &function, const std::string &text) {
  // exit() in a handler is left pending: it ends the program.
  if (exiting()) return;
  if (EG(exception) == nullptr) tolvex_throw(types::failure::system_failure, text);
  zval error;
  ZVAL_OBJ(&error, EG(exception));
  GC_ADDREF(EG(exception));
  zend_clear_exception();
  std::string threw;
  if (Z_TYPE(s->on_error) == IS_UNDEF || !tell_on_error(s, function, &error, threw))
    log_failure(function, text, &error, threw);
  zval_ptr_dtor(&error);
}

int server_serve_call(server_obj *s, RFC_HANDLE handle, const char *name) {
  auto it = s->functions->find(name);
  if (it == s->functions->end()) return serve_without_handler(s, handle, name);
  cal_fce *fce = it->second.fce;
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  int rc = __sal_get_data(handle, fce);
  if (rc != 0) {
    std::string text = std::string("Cannot receive the data of ") + name + ": " + __cal_get_message();
    server_report_failure(s, name, text);
    server_refuse_call(s, handle, text);
    return rc;
  }
  call_options o;
  zval data, retval, handler;
  tolvex_collect(fce, CAL_IMPORT, o, &data);
  ZVAL_COPY(&handler, &it->second.handler);  // the handler may replace itself meanwhile
  ZVAL_UNDEF(&retval);
  call_user_function(nullptr, nullptr, &handler, &retval, 1, &data);
  zval_ptr_dtor(&data);
  zval_ptr_dtor(&handler);
  std::string failed;  // why the call is refused
  int result = answer(handle, fce, name, &retval, o, failed);
  if (!failed.empty()) result = refuse_reported(s, handle, name, failed);
  zval_ptr_dtor(&retval);
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  return result;
}
