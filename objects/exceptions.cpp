// The object API's exceptions, thrown through one funnel: a failure's kind
// (types/failures.h) gives the class, key, group and mayHaveRun(); the
// library's last error gives the kind, never its message. No text here ever carries a password or ticket:
// the library keeps them out of its errors, and the login is never quoted.
#include <cstring>

#include "objects/objects.h"

extern "C" {
#include "Zend/zend_exceptions.h"
}

// Our library's own extension: against a library without it, a failure's
// kind is read from its key.
#pragma weak RfcLastErrorKind

namespace {

// N comes from the array type, so a field filled to its last byte, without a terminator, is still
// read within bounds.
template <std::size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

}  // namespace

void tolvex_throw(types::failure kind, const std::string &message, const char *key) {
  const types::failure_kind &row = types::failure_row(kind);
  zend_object *ex = zend_throw_exception(tolvex_exception_class(row.exception_class), message.c_str(), 0);
  if (ex == nullptr) return;
  zend_update_property_string(tolvex_ce_exception, ex, "key", 3, key != nullptr && *key ? key : row.key);
  zend_update_property_long(tolvex_ce_exception, ex, "group", 5, row.group);
  zend_update_property_string(tolvex_ce_exception, ex, "kind", 4, row.name);
  zend_update_property_bool(tolvex_ce_exception, ex, "mayHaveRun", 10, row.call == types::outcome::may_have_run);
}

types::failure tolvex_last_failure() {
  if (&RfcLastErrorKind != nullptr) {
    const types::failure_kind *row = types::failure_by_name(RfcLastErrorKind());
    if (row != nullptr) return row->kind;
  }
  RFC_ERROR_INFO info;
  std::memset(&info, 0, sizeof info);
  RfcLastError(&info);
  return types::failure_of_key(field(info.key).c_str());
}

void tolvex_throw_library(const char *function, int rc, bool before_send) {
  RFC_ERROR_INFO info;
  std::memset(&info, 0, sizeof info);
  RfcLastError(&info);
  types::failure kind = tolvex_last_failure();
  // What failed was a request before the call (its discovery): the call itself was not sent.
  if (before_send && kind == types::failure::timeout) kind = types::failure::timeout_unsent;
  if (before_send && kind == types::failure::communication) kind = types::failure::connection_closed;
  std::string key = field(info.key), message = field(info.message);
  if (message.empty()) message = field(info.status);
  std::string text = std::string(function) + ": " + (before_send ? "discovering its interface: " : "") +
                     (message.empty() ? "the call failed" : message);
  // A return code tells what a record left over from an earlier failure cannot.
  if (rc == RFC_EXCEPTION) kind = types::failure::application_exception;
  else if (rc == RFC_SYS_EXCEPTION) kind = types::failure::system_failure;
  else if (kind == types::failure::ok) kind = types::failure::internal;
  if (kind == types::failure::application_exception) {
    // The module's own exception: its name is the error's status (a peer's
    // failure report of the group carries a key instead).
    std::string raised = rc == RFC_EXCEPTION ? field(info.status) : std::string();
    tolvex_throw(kind, text, raised.empty() ? key.c_str() : raised.c_str());
    return;
  }
  // A peer's own key (a system failure's) stays; a key of another kind does not.
  bool own_key = kind == types::failure::system_failure && !key.empty() && key.compare(0, 4, "RFC_") != 0;
  tolvex_throw(kind, text, own_key ? key.c_str() : nullptr);
}

void tolvex_mark_commit(const char *tid, bool may_have_run) {
  zend_object *ex = EG(exception);
  if (ex == nullptr || !instanceof_function(ex->ce, tolvex_ce_exception)) return;
  zend_update_property_string(tolvex_ce_exception, ex, "tid", 3, tid);
  zend_update_property_bool(tolvex_ce_exception, ex, "mayHaveRun", 10, may_have_run);
}

void tolvex_mark_unit_call(zend_long index, const std::string &function) {
  zend_object *ex = EG(exception);
  if (ex == nullptr || !instanceof_function(ex->ce, tolvex_ce_remote_exception)) return;
  zend_update_property_long(tolvex_ce_remote_exception, ex, "callIndex", 9, index);
  zend_update_property_stringl(tolvex_ce_remote_exception, ex, "callFunction", 12, function.data(), function.size());
}

namespace {

// A property of $this as the getter's declared type gives it: a subclass
// may unset or retype the property, the getter still returns its type.
zval *read_own(zend_execute_data *execute_data, zend_class_entry *scope, const char *name) {
  zval rv;
  zval *v = zend_read_property(scope, Z_OBJ_P(ZEND_THIS), name, std::strlen(name), 1, &rv);
  if (v == nullptr || Z_ISUNDEF_P(v)) return nullptr;
  ZVAL_DEREF(v);
  return v;
}

}  // namespace

ZEND_METHOD(Tolvex_Exception, getTid) {
  ZEND_PARSE_PARAMETERS_NONE();
  zval *v = read_own(execute_data, tolvex_ce_exception, "tid");
  if (v == nullptr || Z_TYPE_P(v) != IS_STRING) RETURN_NULL();
  RETURN_STR_COPY(Z_STR_P(v));
}

ZEND_METHOD(Tolvex_Exception, mayHaveRun) {
  ZEND_PARSE_PARAMETERS_NONE();
  zval *v = read_own(execute_data, tolvex_ce_exception, "mayHaveRun");
  RETURN_BOOL(v != nullptr && zend_is_true(v));
}

ZEND_METHOD(Tolvex_RemoteException, getCallIndex) {
  ZEND_PARSE_PARAMETERS_NONE();
  zval *v = read_own(execute_data, tolvex_ce_remote_exception, "callIndex");
  if (v == nullptr || Z_TYPE_P(v) != IS_LONG) RETURN_NULL();
  RETURN_LONG(Z_LVAL_P(v));
}

ZEND_METHOD(Tolvex_RemoteException, getCallFunction) {
  ZEND_PARSE_PARAMETERS_NONE();
  zval *v = read_own(execute_data, tolvex_ce_remote_exception, "callFunction");
  if (v == nullptr || Z_TYPE_P(v) != IS_STRING) RETURN_NULL();
  RETURN_STR_COPY(Z_STR_P(v));
}

namespace {

void return_string_of(zval *v, zval *return_value) {
  if (v != nullptr && Z_TYPE_P(v) == IS_STRING) RETURN_STR_COPY(Z_STR_P(v));
  RETURN_EMPTY_STRING();
}

}  // namespace

ZEND_METHOD(Tolvex_Exception, getKey) {
  ZEND_PARSE_PARAMETERS_NONE();
  return_string_of(read_own(execute_data, tolvex_ce_exception, "key"), return_value);
}

ZEND_METHOD(Tolvex_Exception, getKind) {
  ZEND_PARSE_PARAMETERS_NONE();
  return_string_of(read_own(execute_data, tolvex_ce_exception, "kind"), return_value);
}

ZEND_METHOD(Tolvex_Exception, getGroup) {
  ZEND_PARSE_PARAMETERS_NONE();
  zval *v = read_own(execute_data, tolvex_ce_exception, "group");
  RETURN_LONG(v != nullptr && Z_TYPE_P(v) == IS_LONG ? Z_LVAL_P(v) : 0);
}

// new RemoteException('KEY'): a handler raises KEY; the message defaults to the key.
ZEND_METHOD(Tolvex_RemoteException, __construct) {
  zend_string *key, *message = nullptr;
  zend_long code = 0;
  zend_object *previous = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 4)
    Z_PARAM_STR(key)
    Z_PARAM_OPTIONAL
    Z_PARAM_STR(message)
    Z_PARAM_LONG(code)
    Z_PARAM_OBJ_OF_CLASS_OR_NULL(previous, zend_ce_throwable)
  ZEND_PARSE_PARAMETERS_END();
  zend_object *self = Z_OBJ_P(ZEND_THIS);
  zend_update_property_str(tolvex_ce_exception, self, "key", 3, key);
  const types::failure_kind &row = types::failure_row(types::failure::application_exception);
  zend_update_property_long(tolvex_ce_exception, self, "group", 5, row.group);
  zend_update_property_string(tolvex_ce_exception, self, "kind", 4, row.name);
  zend_update_property_str(zend_ce_exception, self, "message", 7,
                           message != nullptr && ZSTR_LEN(message) > 0 ? message : key);
  zend_update_property_long(zend_ce_exception, self, "code", 4, code);
  if (previous != nullptr) {
    zval prev;
    ZVAL_OBJ_COPY(&prev, previous);
    zend_update_property(zend_ce_exception, self, "previous", 8, &prev);
    zval_ptr_dtor(&prev);
  }
}
