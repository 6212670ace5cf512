// Tolvex\Server: a server program registered at a gateway whose function
// modules are answered by callables. This file holds the object's life, its
// handlers and what var_dump() shows; registering, serve()'s loop, one call
// and the transactional calls have a file each (see server.h).
#include <algorithm>
#include <cstring>

#include "module/definition.h"
#include "objects/server.h"

thread_local server_obj *current_server = nullptr;

namespace {

zend_object_handlers server_handlers;

zend_object *server_create(zend_class_entry *ce) {
  server_obj *s = tolvex_record_new<server_obj>(ce, server_handlers);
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

void free_served(served_function &f) {
  __cal_fce_free(f.fce);
  zval_ptr_dtor(&f.handler);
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
  for (auto &f : *s->functions) free_served(f.second);
  for (auto &f : *s->retired) free_served(f);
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

}  // namespace

std::string server_last_error() {
  RFC_ERROR_INFO info;
  std::memset(&info, 0, sizeof info);
  RfcLastError(&info);
  return std::string(info.message, strnlen(info.message, sizeof info.message));
}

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
  if (!server_read_registration(s, registration)) RETURN_THROWS();
  if (!server_register(s)) {
    tolvex_throw(tolvex_last_failure(), "Cannot register at the gateway: " + server_last_error());
    RETURN_THROWS();
  }
}

namespace {

// The descriptor a handler serves: from a RemoteFunction or a definition
// array, named name. nullptr with an exception thrown.
cal_fce *served_descriptor(const char *name, zval *definition) {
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
    return nullptr;
  }
  if (fce == nullptr) tolvex_throw(types::failure::invalid_argument, std::string(name) + ": " + __cal_get_message());
  return fce;
}

// The handler of name from now on; one it replaces while serving is kept
// until serve() ends, since the call being served may be using it.
void replace_handler(server_obj *s, const char *name, cal_fce *fce, zval *handler) {
  auto it = s->functions->find(name);
  if (it != s->functions->end()) {
    if (s->serving) s->retired->push_back(it->second);
    else free_served(it->second);
    s->functions->erase(it);
  }
  served_function f;
  f.fce = fce;
  ZVAL_COPY(&f.handler, handler);
  (*s->functions)[name] = f;
}

}  // namespace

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
  cal_fce *fce = served_descriptor(name, definition);
  if (fce == nullptr) RETURN_THROWS();
  replace_handler(this_server(execute_data), name, fce, &fci.function_name);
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
