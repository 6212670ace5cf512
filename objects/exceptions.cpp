// The object API's exceptions: what the library's last error says becomes a
// class, a key and a group. No text here ever carries a password or ticket:
// the library keeps them out of its errors, and the login is never quoted.
#include <cstring>

#include "objects/objects.h"

extern "C" {
#include "Zend/zend_exceptions.h"
}

void tolvex_throw(zend_class_entry *ce, const std::string &message, const char *key, int group) {
  zend_object *ex = zend_throw_exception(ce, message.c_str(), 0);
  if (ex == nullptr) return;
  zend_update_property_string(tolvex_ce_exception, ex, "key", 3, key ? key : "");
  zend_update_property_long(tolvex_ce_exception, ex, "group", 5, group);
}

namespace {

struct key_group {
  const char *key;
  int group;
};

// The groups of the open's extended error record, for errors that carry only a key.
int group_of(const char *key) {
  static const key_group groups[] = {
      {"RFC_ERROR_PROGRAM", RFC_ERROR_PROGRAM},
      {"RFC_ERROR_COMMUNICATION", RFC_ERROR_COMMUNICATION},
      {"RFC_ERROR_LOGON_FAILURE", RFC_ERROR_LOGON_FAILURE},
      {"RFC_ERROR_SYSTEM_FAILURE", RFC_ERROR_SYSTEM_FAILURE},
      {"RFC_ERROR_APPLICATION_EXCEPTION", RFC_ERROR_APPLICATION_EXCEPTION},
      {"RFC_MEMORY_INSUFFICIENT", RFC_ERROR_RESOURCE},
      {"RFC_ERROR_PROTOCOL", RFC_ERROR_PROTOCOL},
      {"RFC_INVALID_HANDLE", RFC_ERROR_COMMUNICATION},
      {"RFC_INVALID_PARAMETER", RFC_ERROR_PROGRAM},
      {"RFC_NOT_FOUND", RFC_ERROR_PROGRAM},
  };
  for (const auto &g : groups)
    if (std::strcmp(key, g.key) == 0) return g.group;
  return RFC_ERROR_INTERNAL;
}

template <std::size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

}  // namespace

void tolvex_throw_library(const char *function, int rc) {
  RFC_ERROR_INFO info;
  std::memset(&info, 0, sizeof info);
  RfcLastError(&info);
  std::string key = field(info.key), message = field(info.message);
  if (message.empty()) message = field(info.status);
  int group = group_of(key.c_str());
  std::string text = std::string(function) + ": " + (message.empty() ? "the call failed" : message);
  if (rc == RFC_EXCEPTION || group == RFC_ERROR_APPLICATION_EXCEPTION) {
    // The module's own exception: its name is the error's status.
    std::string raised = field(info.status);
    tolvex_throw(tolvex_ce_remote_exception, text, raised.empty() ? key.c_str() : raised.c_str(),
                 RFC_ERROR_APPLICATION_EXCEPTION);
  } else if (rc == RFC_SYS_EXCEPTION || group == RFC_ERROR_SYSTEM_FAILURE) {
    tolvex_throw(tolvex_ce_system_failure_exception, text, key.c_str(), group);
  } else if (group == RFC_ERROR_LOGON_FAILURE) {
    tolvex_throw(tolvex_ce_logon_exception, text, key.c_str(), group);
  } else if (message.find("failed: timeout") != std::string::npos) {
    tolvex_throw(tolvex_ce_timeout_exception, text, key.c_str(), group);
  } else {
    tolvex_throw(tolvex_ce_communication_exception, text, key.c_str(), group);
  }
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

void read_own(zend_execute_data *execute_data, zend_class_entry *scope, const char *name, zval *return_value) {
  zval rv;
  zval *v = zend_read_property(scope, Z_OBJ_P(ZEND_THIS), name, std::strlen(name), 1, &rv);
  RETURN_COPY_DEREF(v);
}

}  // namespace

ZEND_METHOD(Tolvex_Exception, getTid) {
  ZEND_PARSE_PARAMETERS_NONE();
  read_own(execute_data, tolvex_ce_exception, "tid", return_value);
}

ZEND_METHOD(Tolvex_Exception, mayHaveRun) {
  ZEND_PARSE_PARAMETERS_NONE();
  read_own(execute_data, tolvex_ce_exception, "mayHaveRun", return_value);
}

ZEND_METHOD(Tolvex_RemoteException, getCallIndex) {
  ZEND_PARSE_PARAMETERS_NONE();
  read_own(execute_data, tolvex_ce_remote_exception, "callIndex", return_value);
}

ZEND_METHOD(Tolvex_RemoteException, getCallFunction) {
  ZEND_PARSE_PARAMETERS_NONE();
  read_own(execute_data, tolvex_ce_remote_exception, "callFunction", return_value);
}

ZEND_METHOD(Tolvex_Exception, getKey) {
  ZEND_PARSE_PARAMETERS_NONE();
  read_own(execute_data, tolvex_ce_exception, "key", return_value);
}

ZEND_METHOD(Tolvex_Exception, getGroup) {
  ZEND_PARSE_PARAMETERS_NONE();
  read_own(execute_data, tolvex_ce_exception, "group", return_value);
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
  zend_update_property_long(tolvex_ce_exception, self, "group", 5, RFC_ERROR_APPLICATION_EXCEPTION);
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
