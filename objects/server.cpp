// Tolvex\Server: a server program registered at a gateway whose function
// modules are answered by callables. Each call's imports and tables reach the
// handler as one typed array; what it returns is checked strictly and sent
// back, a RemoteException raises its key. A handler that fails answers that
// one call with a system failure and serving goes on. Transactional calls run
// once per TID against one of three records: the server's own (this process,
// in memory), a table on the program's PDO connection (transactionStore(),
// shared by processes and machines), or callables of the program's own.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_set>

#include "module/definition.h"
#include "sal/sal.h"
#include "objects/objects.h"
#include "objects/server_discovery.h"
#include "objects/server_options.h"
#include "objects/tid_store.h"

extern "C" {
#include "Zend/zend_exceptions.h"
#include "main/php.h"
}

namespace {

struct served_function {
  cal_fce *fce;
  zval handler;
};

struct server_obj {
  std::vector<std::string> *args;  // the argument vector of the registration
  RFC_HANDLE handle;
  std::unordered_map<std::string, served_function> *functions;
  zval steps[4];  // check, commit, rollback, confirm; UNDEF when not given
  std::unordered_set<std::string> *executed;  // TIDs this server committed
  tid_store *store;  // transactionStore(): the TIDs in the program's database
  bool store_open;   // a TID's database transaction is open
  bool store_failed; // its commit failed: nothing to confirm
  // Why the transactional call at hand is refused before its handler runs.
  std::string *refusal;
  zval on_error;  // onError(): gets what a handler threw; UNDEF: the log
  // Handlers replaced while serving: a call may still be using them.
  std::vector<served_function> *retired;
  // A refused call ends its connection: the registration that takes over.
  RFC_HANDLE replacement;
  bool aborted;
  serve_options *options;  // the constructor's second argument
  bool stopping;
  bool serving;
  zend_object std;
};

zend_object_handlers server_handlers;

server_obj *server_from(zend_object *o) {
  return reinterpret_cast<server_obj *>(reinterpret_cast<char *>(o) - XtOffsetOf(server_obj, std));
}

// The server whose serve() runs on this thread: the library's transactional
// callbacks carry no context of their own.
thread_local server_obj *current_server = nullptr;

zend_object *server_create(zend_class_entry *ce) {
  auto *s = static_cast<server_obj *>(ecalloc(1, sizeof(server_obj) + zend_object_properties_size(ce)));
  zend_object_std_init(&s->std, ce);
  object_properties_init(&s->std, ce);
  s->std.handlers = &server_handlers;
  s->args = new std::vector<std::string>();
  s->functions = new std::unordered_map<std::string, served_function>();
  s->executed = new std::unordered_set<std::string>();
  s->retired = new std::vector<served_function>();
  s->refusal = new std::string();
  s->options = new serve_options();
  for (zval &z : s->steps) ZVAL_UNDEF(&z);
  ZVAL_UNDEF(&s->on_error);
  return &s->std;
}

void server_free(zend_object *object) {
  server_obj *s = server_from(object);
  if (s->handle != RFC_HANDLE_NULL) RfcClose(s->handle);
  if (s->replacement != RFC_HANDLE_NULL) RfcClose(s->replacement);
  s->handle = s->replacement = RFC_HANDLE_NULL;
  if (s->store != nullptr && s->store_open) tid_store_rollback(s->store);
  tid_store_free(s->store);
  s->store = nullptr;
  delete s->refusal;
  delete s->options;
  zval_ptr_dtor(&s->on_error);
  for (auto &f : *s->functions) {
    __cal_fce_free(f.second.fce);
    zval_ptr_dtor(&f.second.handler);
  }
  for (auto &f : *s->retired) {
    __cal_fce_free(f.fce);
    zval_ptr_dtor(&f.handler);
  }
  delete s->retired;
  delete s->functions;
  delete s->args;
  delete s->executed;
  for (zval &z : s->steps) zval_ptr_dtor(&z);
  zend_object_std_dtor(object);
}

HashTable *server_gc(zend_object *object, zval **table, int *n) {
  server_obj *s = server_from(object);
  zend_get_gc_buffer *buffer = zend_get_gc_buffer_create();
  for (auto &f : *s->functions) zend_get_gc_buffer_add_zval(buffer, &f.second.handler);
  for (auto &f : *s->retired) zend_get_gc_buffer_add_zval(buffer, &f.handler);
  for (zval &z : s->steps) zend_get_gc_buffer_add_zval(buffer, &z);
  zend_get_gc_buffer_add_zval(buffer, &s->on_error);
  if (s->store != nullptr) tid_store_gc(s->store, buffer);
  zend_get_gc_buffer_use(buffer, table, n);
  return zend_std_get_properties(object);
}

server_obj *this_server(zend_execute_data *execute_data) { return server_from(Z_OBJ_P(ZEND_THIS)); }

std::string last_error_text() {
  RFC_ERROR_INFO info;
  std::memset(&info, 0, sizeof info);
  RfcLastError(&info);
  return std::string(info.message, strnlen(info.message, sizeof info.message));
}

RFC_HANDLE register_at_gateway(server_obj *s) {
  std::vector<char *> argv;
  for (std::string &a : *s->args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return RfcAccept(argv.data());
}

bool accept(server_obj *s) {
  s->handle = register_at_gateway(s);
  return s->handle != RFC_HANDLE_NULL;
}

// Refuses the call at hand: the caller gets the text as a system failure.
// The refusal ends the connection, so the server registers anew first: its
// program ID never goes without a registration in between.
void refuse_call(server_obj *s, RFC_HANDLE handle, const std::string &text) {
  if (!s->aborted) s->replacement = register_at_gateway(s);
  s->aborted = true;
  RfcAbort(handle, text.c_str());
}

// After a call: a refused one's connection is gone, its replacement serves on
// (or, when registering failed, serve() registers again).
void take_replacement(server_obj *s) {
  if (!s->aborted) return;
  RfcClose(s->handle);
  s->handle = s->replacement;
  s->replacement = RFC_HANDLE_NULL;
  s->aborted = false;
}

bool exiting() { return EG(exception) != nullptr && zend_is_unwind_exit(EG(exception)); }

// A failure that ends one call, not the serving: the pending throwable (or a
// Tolvex\Exception with the text) goes to the onError() callable, or to the
// log. exit() in a handler is left pending: it ends the program.
void report_failure(server_obj *s, const std::string &function, const std::string &text) {
  if (exiting()) return;
  if (EG(exception) == nullptr) tolvex_throw(types::failure::system_failure, text);
  zval error;
  ZVAL_OBJ(&error, EG(exception));
  GC_ADDREF(EG(exception));
  zend_clear_exception();
  std::string logged;
  if (Z_TYPE(s->on_error) != IS_UNDEF) {
    zval args[2], retval;
    ZVAL_COPY_VALUE(&args[0], &error);
    ZVAL_STRINGL(&args[1], function.data(), function.size());
    ZVAL_UNDEF(&retval);
    call_user_function(nullptr, nullptr, &s->on_error, &retval, 2, args);
    zval_ptr_dtor(&args[1]);
    zval_ptr_dtor(&retval);
    if (EG(exception) != nullptr && !exiting()) {
      zend_string *m = zval_get_string(zend_read_property(zend_get_exception_base(EG(exception)), EG(exception),
                                                          "message", 7, 1, &retval));
      logged = "the onError callable threw " + std::string(ZSTR_VAL(EG(exception)->ce->name)) + ": " + ZSTR_VAL(m);
      zend_string_release(m);
      zend_clear_exception();
    } else {
      zval_ptr_dtor(&error);
      return;
    }
  }
  zval rv;
  zend_string *message = zval_get_string(zend_read_property(zend_get_exception_base(Z_OBJ(error)), Z_OBJ(error),
                                                            "message", 7, 1, &rv));
  std::string line = "Tolvex\\Server: " + function + ": " + text + " (" + ZSTR_VAL(Z_OBJCE(error)->name) + ": " +
                     ZSTR_VAL(message) + ")" + (logged.empty() ? "" : "; " + logged);
  zend_string_release(message);
  zval_ptr_dtor(&error);
  php_log_err(const_cast<char *>(line.c_str()));
}

// Calls a step callable with the TID; false when it threw, which is reported.
bool call_step(server_obj *s, int step, const char *tid, zval *retval) {
  static const char *const names[] = {"check", "commit", "rollback", "confirm"};
  zval arg;
  ZVAL_STRING(&arg, tid);
  ZVAL_UNDEF(retval);
  call_user_function(nullptr, nullptr, &s->steps[step], retval, 1, &arg);
  zval_ptr_dtor(&arg);
  if (EG(exception) == nullptr) return true;
  report_failure(s, std::string("TID ") + tid, std::string("the ") + names[step] + " callable failed");
  return false;
}

// "Done" skips the calls and tells the caller they ran: only a record that
// says so counts. When the record cannot tell (a check that threw, a store
// that fails or is busy with the TID elsewhere), the call is refused, so the
// caller sees a failure and sends the TID again.
int on_check(RFC_TID tid) {
  server_obj *s = current_server;
  if (s == nullptr || EG(exception) != nullptr) return 0;
  s->refusal->clear();
  s->store_failed = false;
  if (s->store != nullptr) {
    std::string text;
    switch (tid_store_claim(s->store, tid, text)) {
      case tid_claim::claimed: s->store_open = true; return 0;
      case tid_claim::done: return 1;
      case tid_claim::refused: break;
    }
    *s->refusal = text;
    report_failure(s, std::string("TID ") + tid, text);
    return 0;
  }
  if (Z_TYPE(s->steps[0]) == IS_UNDEF) return s->executed->count(tid) ? 1 : 0;
  zval retval;
  if (!call_step(s, 0, tid, &retval)) {
    *s->refusal = std::string("the TID check of the server program failed for TID ") + tid;
    return 0;
  }
  bool done = zend_is_true(&retval);
  zval_ptr_dtor(&retval);
  return done ? 1 : 0;
}

void on_step(int step, RFC_TID tid) {
  server_obj *s = current_server;
  if (s == nullptr) return;
  if (s->store != nullptr) {
    std::string text;
    if (step == 1 && s->store_open && !tid_store_commit(s->store, tid, text)) {
      // Nothing was kept: the caller hears so and sends the TID again.
      s->store_failed = true;
      report_failure(s, std::string("TID ") + tid, text);
      refuse_call(s, s->handle, text);
    }
    if (step == 2 && s->store_open) tid_store_rollback(s->store);
    if (step != 3) s->store_open = false;
    if (step == 3 && !s->store_failed && !tid_store_confirm(s->store, tid, text))
      report_failure(s, std::string("TID ") + tid, text);
    return;
  }
  if (step == 1 && Z_TYPE(s->steps[1]) == IS_UNDEF) s->executed->insert(tid);
  if (Z_TYPE(s->steps[step]) == IS_UNDEF || EG(exception) != nullptr) return;
  zval retval;
  call_step(s, step, tid, &retval);
  zval_ptr_dtor(&retval);
}

void on_commit(RFC_TID tid) { on_step(1, tid); }
void on_rollback(RFC_TID tid) { on_step(2, tid); }
void on_confirm(RFC_TID tid) { on_step(3, tid); }

// RFC_PING: an answer without data says the program is there.
int answer_ping(RFC_HANDLE handle) {
  RFC_PARAMETER none[1];
  RFC_TABLE no_tables[1];
  std::memset(none, 0, sizeof none);
  std::memset(no_tables, 0, sizeof no_tables);
  return RfcSendData(handle, none, no_tables) == RFC_OK ? 0 : -1;
}

// One call: its data in, the handler, the answer out. 0, or -1 when the call
// was refused (the caller gets the text, the failure goes to onError() or the
// log) or could not be answered.
int serve_call(server_obj *s, RFC_HANDLE handle, const char *name) {
  auto it = s->functions->find(name);
  if (it == s->functions->end()) {
    if (std::strcmp(name, "RFC_PING") == 0) return answer_ping(handle);
    if (tolvex_server_describes(name)) {
      std::map<std::string, cal_fce *> handled;
      for (const auto &f : *s->functions) handled[f.first] = f.second.fce;
      if (tolvex_server_describe(handle, name, handled) == 0) return 0;
      std::string text = std::string("Cannot answer ") + name + ": " + __cal_get_message();
      report_failure(s, name, text);
      refuse_call(s, handle, text);
      return -1;
    }
    refuse_call(s, handle, std::string("RFC function ") + name + " is not implemented in this server program");
    return -1;
  }
  cal_fce *fce = it->second.fce;
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  int rc = __sal_get_data(handle, fce);
  if (rc != 0) {
    std::string text = std::string("Cannot receive the data of ") + name + ": " + __cal_get_message();
    report_failure(s, name, text);
    refuse_call(s, handle, text);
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
  int result = 0;
  std::string failed;  // why the call is refused
  if (EG(exception) != nullptr) {
    zend_object *ex = EG(exception);
    if (instanceof_function(ex->ce, tolvex_ce_remote_exception)) {
      zval rv;
      zval *key = zend_read_property(tolvex_ce_exception, ex, "key", 3, 1, &rv);
      std::string raised = Z_TYPE_P(key) == IS_STRING ? Z_STRVAL_P(key) : "";
      zend_clear_exception();
      result = __sal_raise(handle, fce, raised.c_str());
    } else {
      failed = std::string("The handler of ") + name + " failed";
    }
  } else if (Z_TYPE(retval) == IS_ARRAY || Z_TYPE(retval) == IS_NULL) {
    if (Z_TYPE(retval) == IS_ARRAY && !tolvex_fill(fce, Z_ARRVAL(retval), o, CAL_EXPORT)) {
      failed = std::string("The handler of ") + name + " returned a value that does not fit";
    } else {
      result = __sal_send_data(handle, fce);
    }
  } else {
    failed = std::string("The handler of ") + name + " returned no array";
    tolvex_throw(types::failure::invalid_argument, std::string(name) + ": the handler returns an array of exports and tables, not " +
                                                zend_zval_type_name(&retval));
  }
  if (!failed.empty()) {
    report_failure(s, name, failed);
    refuse_call(s, handle, failed);
    result = -1;
  }
  zval_ptr_dtor(&retval);
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  return result;
}

// The library's entry for a transactional call on this thread's server.
RFC_RC transactional_call(RFC_HANDLE handle) {
  server_obj *s = current_server;
  char name[RFC_FUNCTIONNAME_LN + 2];
  std::memset(name, 0, sizeof name);
  RFC_RC rc = RfcGetNameEx(handle, name);
  if (rc != RFC_OK) return rc;
  if (s == nullptr || EG(exception) != nullptr) {
    RfcAbort(handle, "The server program is not serving");
    return RFC_FAILURE;
  }
  if (!s->refusal->empty()) {
    refuse_call(s, handle, *s->refusal);
    return RFC_FAILURE;
  }
  __cal_toupper(name);
  return serve_call(s, handle, name) == 0 ? RFC_OK : RFC_FAILURE;
}

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void tolvex_server_init(zend_class_entry *ce) {
  ce->create_object = server_create;
  tolvex_object_handlers(server_handlers, XtOffsetOf(server_obj, std), server_free, server_gc);
}

ZEND_METHOD(Tolvex_Server, __construct) {
  HashTable *registration;
  HashTable *options = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 2)
    Z_PARAM_ARRAY_HT(registration)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  server_obj *s = this_server(execute_data);
  std::string option_error;
  if (!serve_options_parse(options, *s->options, option_error)) {
    tolvex_throw(types::failure::invalid_argument, option_error);
    RETURN_THROWS();
  }
  s->args->clear();
  if (zend_array_is_list(registration)) {
    // An argument vector, as tolvex_server_accept takes it.
    zval *v;
    ZEND_HASH_FOREACH_VAL(registration, v) {
      zend_string *text = zval_get_string(v);
      s->args->emplace_back(ZSTR_VAL(text), ZSTR_LEN(text));
      zend_string_release(text);
    }
    ZEND_HASH_FOREACH_END();
  } else {
    static const struct {
      const char *key, *option;
    } keys[] = {{"PROGRAM_ID", "-a"}, {"GWHOST", "-g"},        {"GWSERV", "-x"},         {"TLS_CA", "--tls-ca"},
                {"TLS_CERT", "--tls-cert"}, {"TLS_KEY", "--tls-key"}, {"TLS_VERIFY", "--tls-verify"}};
    s->args->push_back("tolvex");
    for (const auto &k : keys) {
      zval *v = zend_hash_str_find(registration, k.key, std::strlen(k.key));
      if (v == nullptr) continue;
      zend_string *text = zval_get_string(v);
      s->args->push_back(k.option);
      s->args->emplace_back(ZSTR_VAL(text), ZSTR_LEN(text));
      zend_string_release(text);
    }
    zval *trace = zend_hash_str_find(registration, "TRACE", 5);
    if (trace != nullptr && zend_is_true(trace)) s->args->push_back("-t");
    zval *tls = zend_hash_str_find(registration, "TLS", 3);
    if (tls != nullptr && zend_is_true(tls)) s->args->push_back("--tls");
    zend_string *key;
    ZEND_HASH_FOREACH_STR_KEY(registration, key) {
      bool known = key != nullptr && (zend_string_equals_literal(key, "TRACE") || zend_string_equals_literal(key, "TLS"));
      for (const auto &k : keys)
        known = known || (key != nullptr && ZSTR_LEN(key) == std::strlen(k.key) && std::memcmp(ZSTR_VAL(key), k.key, ZSTR_LEN(key)) == 0);
      if (!known) {
        tolvex_throw(types::failure::invalid_argument,
                     std::string("Unknown registration key ") + (key ? std::string(ZSTR_VAL(key)).substr(0, 40) : "at a position") +
                         " (PROGRAM_ID, GWHOST, GWSERV, TRACE, TLS, TLS_CA, TLS_CERT, TLS_KEY, TLS_VERIFY)");
        RETURN_THROWS();
      }
    }
    ZEND_HASH_FOREACH_END();
    // The program ID and the gateway name where to register: neither has a default.
    for (const char *required : {"PROGRAM_ID", "GWHOST"}) {
      zval *v = zend_hash_str_find(registration, required, std::strlen(required));
      zend_string *text = v != nullptr ? zval_get_string(v) : nullptr;
      bool given = text != nullptr && ZSTR_LEN(text) > 0;
      if (text != nullptr) zend_string_release(text);
      if (!given) {
        tolvex_throw(types::failure::invalid_argument,
                     std::string("Cannot register at the gateway: ") + required + (v == nullptr ? " is not given" : " is empty"));
        RETURN_THROWS();
      }
    }
  }
  if (!accept(s)) {
    tolvex_throw(tolvex_last_failure(), "Cannot register at the gateway: " + last_error_text());
    RETURN_THROWS();
  }
}

ZEND_METHOD(Tolvex_Server, handle) {
  zend_string *function;
  zval *definition;
  zend_fcall_info fci;
  zend_fcall_info_cache fcc;
  ZEND_PARSE_PARAMETERS_START(3, 3)
    Z_PARAM_STR(function)
    Z_PARAM_ZVAL(definition)
    Z_PARAM_FUNC(fci, fcc)
  ZEND_PARSE_PARAMETERS_END();
  if (ZSTR_LEN(function) == 0 || ZSTR_LEN(function) > CAL_NAME_LEN) {
    tolvex_throw(types::failure::invalid_argument, "A function module name has 1 to 30 characters");
    RETURN_THROWS();
  }
  char name[CAL_NAME_SIZE];
  bounded_copy(name, ZSTR_VAL(function), CAL_NAME_LEN);
  __cal_toupper(name);
  cal_fce *fce = nullptr;
  if (Z_TYPE_P(definition) == IS_OBJECT && instanceof_function(Z_OBJCE_P(definition), tolvex_ce_remote_function)) {
    fce = tolvex_fce_from_meta(**function_from(Z_OBJ_P(definition))->meta);
    if (fce != nullptr) cal_fce_rename(fce, name);
  } else if (Z_TYPE_P(definition) == IS_ARRAY) {
    fce = __cal_fce_new(name);
    if (fce != nullptr) {
      tolvex_define_parameters(fce, Z_ARRVAL_P(definition));
      __cal_refresh_interfaces(fce, CAL_KIND_ANY);
    }
  } else {
    zend_argument_type_error(2, "must be of type Tolvex\\RemoteFunction|array, %s given", zend_zval_type_name(definition));
    RETURN_THROWS();
  }
  if (fce == nullptr) {
    tolvex_throw(types::failure::invalid_argument, std::string(name) + ": " + __cal_get_message());
    RETURN_THROWS();
  }
  server_obj *s = this_server(execute_data);
  auto it = s->functions->find(name);
  if (it != s->functions->end()) {
    if (s->serving) {
      s->retired->push_back(it->second);  // the call being served may be this one
    } else {
      __cal_fce_free(it->second.fce);
      zval_ptr_dtor(&it->second.handler);
    }
    s->functions->erase(it);
  }
  served_function f;
  f.fce = fce;
  ZVAL_COPY(&f.handler, &fci.function_name);
  (*s->functions)[name] = f;
}

ZEND_METHOD(Tolvex_Server, transactions) {
  zval *steps[4] = {nullptr, nullptr, nullptr, nullptr};
  ZEND_PARSE_PARAMETERS_START(0, 4)
    Z_PARAM_OPTIONAL
    Z_PARAM_ZVAL(steps[0])
    Z_PARAM_ZVAL(steps[1])
    Z_PARAM_ZVAL(steps[2])
    Z_PARAM_ZVAL(steps[3])
  ZEND_PARSE_PARAMETERS_END();
  server_obj *s = this_server(execute_data);
  if (s->store != nullptr) {
    zend_throw_error(nullptr, "Tolvex\\Server::transactions() and transactionStore() are alternatives: this server "
                              "already keeps its TIDs in a store");
    RETURN_THROWS();
  }
  for (int i = 0; i < 4; ++i) {
    if (steps[i] != nullptr && Z_TYPE_P(steps[i]) != IS_NULL && !zend_is_callable(steps[i], 0, nullptr)) {
      zend_argument_type_error(i + 1, "must be a valid callback or null");
      RETURN_THROWS();
    }
  }
  for (int i = 0; i < 4; ++i) {
    zval_ptr_dtor(&s->steps[i]);
    ZVAL_UNDEF(&s->steps[i]);
    if (steps[i] != nullptr && Z_TYPE_P(steps[i]) != IS_NULL) ZVAL_COPY(&s->steps[i], steps[i]);
  }
}

ZEND_METHOD(Tolvex_Server, serve) {
  double seconds = 0;
  bool forever = true;
  ZEND_PARSE_PARAMETERS_START(0, 1)
    Z_PARAM_OPTIONAL
    Z_PARAM_DOUBLE_OR_NULL(seconds, forever)
  ZEND_PARSE_PARAMETERS_END();
  // As PendingCall::wait() takes its bound: a negative one or NAN is no wait.
  if (!forever && !(seconds >= 0)) {
    zend_argument_value_error(1, "must be a number of seconds, 0 or more, or null");
    RETURN_THROWS();
  }
  server_obj *s = this_server(execute_data);
  if (s->serving) {
    zend_throw_error(nullptr, "Tolvex\\Server::serve() is already running");
    RETURN_THROWS();
  }
  double deadline = now_seconds() + (forever ? 0 : seconds);
  auto remaining = [&]() { return forever ? 3600.0 : deadline - now_seconds(); };

  RfcInstallFunction("%%USER_GLOBAL_SERVER", transactional_call, nullptr);
  RfcInstallTransactionControl(on_check, on_commit, on_rollback, on_confirm);
  server_obj *outer = current_server;
  current_server = s;
  s->serving = true;
  s->stopping = false;
  if (s->options->graceful_stop) stop_signals_install();
  supervisor_notify("ready");
  const char *ended = nullptr;  // why serve() ends by itself, for the supervisor
  serve_limits limits;
  double lost_since = 0;
  int attempts = 0;
  while (!s->stopping && EG(exception) == nullptr && remaining() > 0) {
    if (s->options->graceful_stop && stop_signal_received()) {
      ended = "signal";
      break;
    }
    if (s->handle == RFC_HANDLE_NULL) {
      // The connection was lost: register again, for as long as the options say.
      if (accept(s)) {
        lost_since = 0;
        attempts = 0;
        continue;
      }
      if (lost_since == 0) lost_since = now_seconds();
      if (now_seconds() - lost_since >= s->options->reregister) {
        tolvex_throw(tolvex_last_failure(), "Cannot register at the gateway again: " + last_error_text());
        break;
      }
      double pause = std::min(reregister_pause(++attempts), std::max(remaining(), 0.0));
      // In short steps, so that a stop signal is heard.
      for (double slept = 0; slept < pause && !(s->options->graceful_stop && stop_signal_received()); slept += 0.05)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.05, pause - slept)));
      continue;
    }
    // Waits in slices of a second at most, so that the deadline is kept.
    double left = remaining();
    int wait = left >= 1 ? 1 : 0;
    RFC_RC rc = wait > 0 ? RfcWaitForRequest(s->handle, wait) : RFC_RETRY;
    if (rc == RFC_RETRY) {
      if (wait == 0) std::this_thread::sleep_for(std::chrono::duration<double>(left > 0 ? left : 0));
      continue;
    }
    char name[RFC_FUNCTIONNAME_LN + 2];
    std::memset(name, 0, sizeof name);
    if (rc == RFC_OK) rc = RfcGetNameEx(s->handle, name);
    if (rc == RFC_SYSTEM_CALLED) {  // a transactional call, served through the callbacks
      take_replacement(s);
      if ((ended = serve_after_call(*s->options, limits)) != nullptr) break;
      continue;
    }
    if (rc == RFC_OK) {
      __cal_toupper(name);
      serve_call(s, s->handle, name);
      take_replacement(s);
      if ((ended = serve_after_call(*s->options, limits)) != nullptr) break;
      continue;
    }
    bool cancelled = tolvex_last_failure() == types::failure::cancelled;
    RfcClose(s->handle);
    s->handle = RFC_HANDLE_NULL;
    if (cancelled) break;  // the registration ended on purpose
  }
  if (ended != nullptr && s->handle != RFC_HANDLE_NULL) {
    // The program is about to end: its registration goes now, between calls,
    // so the gateway gives the next call to another program.
    RfcClose(s->handle);
    s->handle = RFC_HANDLE_NULL;
  }
  if (ended != nullptr) supervisor_notify((std::string("ending ") + ended).c_str());
  if (s->options->graceful_stop) stop_signals_restore();
  s->serving = false;
  current_server = outer;
}

ZEND_METHOD(Tolvex_Server, stop) {
  ZEND_PARSE_PARAMETERS_NONE();
  this_server(execute_data)->stopping = true;
}

ZEND_METHOD(Tolvex_Server, onError) {
  zval *callable;
  ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_ZVAL(callable)
  ZEND_PARSE_PARAMETERS_END();
  if (Z_TYPE_P(callable) != IS_NULL && !zend_is_callable(callable, 0, nullptr)) {
    zend_argument_type_error(1, "must be a valid callback or null");
    RETURN_THROWS();
  }
  server_obj *s = this_server(execute_data);
  zval_ptr_dtor(&s->on_error);
  ZVAL_UNDEF(&s->on_error);
  if (Z_TYPE_P(callable) != IS_NULL) ZVAL_COPY(&s->on_error, callable);
}

ZEND_METHOD(Tolvex_Server, transactionStore) {
  zval *pdo;
  zend_string *table = nullptr;
  HashTable *options = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 3)
    Z_PARAM_OBJECT(pdo)
    Z_PARAM_OPTIONAL
    Z_PARAM_STR(table)
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  server_obj *s = this_server(execute_data);
  if (s->serving) {
    zend_throw_error(nullptr, "Tolvex\\Server::transactionStore() cannot change the TID record while serving");
    RETURN_THROWS();
  }
  for (zval &z : s->steps) {
    if (Z_TYPE(z) != IS_UNDEF) {
      zend_throw_error(nullptr, "Tolvex\\Server::transactionStore() and transactions() are alternatives: this server "
                                "already has TID callables");
      RETURN_THROWS();
    }
  }
  std::string error;
  tid_store *store = tid_store_open(pdo, table ? std::string(ZSTR_VAL(table), ZSTR_LEN(table)) : "tolvex_tids", options,
                                    error);
  if (store == nullptr) {
    tolvex_throw(types::failure::invalid_argument, "Tolvex\\Server::transactionStore(): " + error);
    RETURN_THROWS();
  }
  tid_store_free(s->store);
  s->store = store;
}

ZEND_METHOD(Tolvex_Server, registrationStatus) {
  HashTable *gateway;
  zend_string *program;
  ZEND_PARSE_PARAMETERS_START(2, 2)
    Z_PARAM_ARRAY_HT(gateway)
    Z_PARAM_STR(program)
  ZEND_PARSE_PARAMETERS_END();
  if (!tolvex_registration_query(gateway, program, false, return_value)) RETURN_THROWS();
}

ZEND_METHOD(Tolvex_Server, cancelRegistration) {
  HashTable *gateway;
  zend_string *program;
  ZEND_PARSE_PARAMETERS_START(2, 2)
    Z_PARAM_ARRAY_HT(gateway)
    Z_PARAM_STR(program)
  ZEND_PARSE_PARAMETERS_END();
  if (!tolvex_registration_query(gateway, program, true, return_value)) RETURN_THROWS();
}

// What var_dump() shows of a server: its registration and what it serves.
ZEND_METHOD(Tolvex_Server, __debugInfo) {
  ZEND_PARSE_PARAMETERS_NONE();
  server_obj *s = this_server(execute_data);
  std::string program, host, service;
  const std::vector<std::string> &args = *s->args;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-a") program = args[i + 1];
    else if (args[i] == "-g") host = args[i + 1];
    else if (args[i] == "-x") service = args[i + 1];
  }
  array_init(return_value);
  add_assoc_stringl(return_value, "program_id", program.data(), program.size());
  add_assoc_stringl(return_value, "gateway_host", host.data(), host.size());
  add_assoc_stringl(return_value, "gateway_service", service.data(), service.size());
  add_assoc_bool(return_value, "registered", s->handle != RFC_HANDLE_NULL);
  add_assoc_bool(return_value, "serving", s->serving);
  std::vector<std::string> names;
  for (const auto &f : *s->functions) names.push_back(f.first);
  std::sort(names.begin(), names.end());
  zval functions;
  array_init_size(&functions, static_cast<uint32_t>(names.size()));
  for (const std::string &n : names) add_next_index_stringl(&functions, n.data(), n.size());
  add_assoc_zval(return_value, "functions", &functions);
  bool callables = false;
  for (zval &z : s->steps) callables = callables || Z_TYPE(z) != IS_UNDEF;
  add_assoc_string(return_value, "tids", s->store != nullptr ? "store" : callables ? "callables" : "memory");
}
