// Tolvex\Connection: a logged-on connection, fresh or kept in the worker,
// with typed calls, the metadata cache and transactions.
#include <strings.h>

#include <cstring>

#include "cal/discovery.h"
#include "module/login.h"
#include "objects/objects.h"
#include "objects/connection_flight.h"
#include "objects/persistent.h"

// Our library's own extensions: against a library without them, a kept
// connection is checked by the idle time alone, each request of a call (its
// discovery's too) is bounded by the login's TIMEOUT alone, and that TIMEOUT
// is read from the login array.
#pragma weak RfcCheckConnection
#pragma weak RfcSetOperationTimeout
#pragma weak RfcGetTimeout

operation_bound::operation_bound(RFC_HANDLE handle, double seconds) : handle_(RFC_HANDLE_NULL) {
  if (&RfcSetOperationTimeout == nullptr || handle == RFC_HANDLE_NULL || !(seconds > 0)) return;
  int ms = seconds * 1000 < 1 ? 1 : static_cast<int>(seconds * 1000);
  if (RfcSetOperationTimeout(handle, ms) == RFC_OK) handle_ = handle;
}

operation_bound::~operation_bound() {
  if (handle_ != RFC_HANDLE_NULL) RfcSetOperationTimeout(handle_, 0);
}

double tolvex_call_seconds(const connection_obj *c, const call_options &o) {
  return o.timeout > 0 ? o.timeout : c->timeout_seconds;
}

namespace {

zend_object_handlers connection_handlers;

// Whether a kept connection can serve this request: one whose socket shows it
// closed cannot; one idle for longer than tolvex.persistent_check_after is
// asked with a ping; any other is taken as it is, without a round trip.
bool kept_usable(RFC_HANDLE handle, double idle_seconds);

zend_object *connection_create(zend_class_entry *ce) {
  auto *c = static_cast<connection_obj *>(ecalloc(1, sizeof(connection_obj) + zend_object_properties_size(ce)));
  zend_object_std_init(&c->std, ce);
  object_properties_init(&c->std, ce);
  c->std.handlers = &connection_handlers;
  tolvex_stats_reset(c->stats);
  ZVAL_UNDEF(&c->on_call);
  return &c->std;
}

// The onCall callable is the one value the object holds: a closure that uses
// the connection makes a cycle that only the collector can end.
HashTable *connection_gc(zend_object *object, zval **table, int *n) {
  connection_obj *c = connection_from(object);
  *table = Z_ISUNDEF(c->on_call) ? nullptr : &c->on_call;
  *n = Z_ISUNDEF(c->on_call) ? 0 : 1;
  return zend_std_get_properties(object);
}

// The map owns its descriptors, so a pointer from call_descriptor is dead after this. The null
// lets close() and the later object release both call it, and lets call_descriptor start a new
// map.
void free_calls(connection_obj *c) {
  if (c->calls == nullptr) return;
  for (auto &entry : *c->calls) __cal_fce_free(entry.second);
  delete c->calls;
  c->calls = nullptr;
}

// Wipes the whole block by its recorded size before freeing it, since the connect string holds the
// password.
void forget_login(connection_obj *c) {
  if (c->login == nullptr) return;
  ZEND_SECURE_ZERO(c->login, c->login_size);
  efree(c->login);
  c->login = nullptr;
}

void connection_free(zend_object *object) {
  connection_obj *c = connection_from(object);
  tolvex_connection_drop_flight(c);
  free_calls(c);
  forget_login(c);
  tolvex_stats_free(c->stats);
  zval_ptr_dtor(&c->on_call);
  ZVAL_UNDEF(&c->on_call);
  if (c->res != nullptr) {
    zend_list_close(c->res);
    zend_list_delete(c->res);
    c->res = nullptr;
  }
  zend_object_std_dtor(object);
}

// One RFC_PING: whether the connection still answers.
bool ping(RFC_HANDLE handle) {
  // Each list is a single zeroed entry, which the library reads as the end of the list, so the
  // call carries no parameters or tables.
  RFC_PARAMETER exporting[1], importing[1];
  RFC_TABLE tables[1];
  std::memset(exporting, 0, sizeof exporting);
  std::memset(importing, 0, sizeof importing);
  std::memset(tables, 0, sizeof tables);
  char *exception = nullptr;
  return RfcCallReceive(handle, "RFC_PING", exporting, importing, tables, &exception) == RFC_OK;
}

bool kept_usable(RFC_HANDLE handle, double idle_seconds) {
  if (&RfcCheckConnection != nullptr && RfcCheckConnection(handle) != RFC_OK) return false;
  return idle_seconds <= static_cast<double>(TOLVEX_G(persistent_check_after)) || ping(handle);
}

void throw_open_failure(const RFC_ERROR_INFO_EX &info) {
  std::string message(info.message, strnlen(info.message, sizeof info.message));
  if (message.empty()) message = "the open failed";
  tolvex_throw(tolvex_last_failure(), "Cannot open the connection: " + message);
}

// The connect string without its TIMEOUT pair (a key is given once). Values
// may be quoted, with inner quotes doubled, as tolvex_connect_string writes them.
std::string without_timeout(const char *login) {
  std::string kept;
  const char *p = login;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    const char *start = p;
    while (*p != '\0' && *p != '=' && *p != ' ' && *p != '\t') ++p;
    bool timeout = p - start == 7 && strncasecmp(start, "TIMEOUT", 7) == 0;
    if (*p == '=') ++p;
    if (*p == '"') {
      for (++p; *p != '\0'; ++p) {
        if (*p != '"') continue;
        if (p[1] == '"') {
          ++p;
          continue;
        }
        ++p;
        break;
      }
    }
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    if (!timeout) kept.append(kept.empty() ? "" : " ").append(start, static_cast<std::size_t>(p - start));
  }
  return kept;
}

// The login's TIMEOUT in seconds, the default when it gives none: for a
// library that cannot tell a connection's own.
int login_timeout(HashTable *login) {
  zend_string *key;
  zval *value;
  int seconds = RFC_DEFAULT_TIMEOUT_SECONDS;
  ZEND_HASH_FOREACH_STR_KEY_VAL(login, key, value) {
    if (key != nullptr && zend_binary_strcasecmp(ZSTR_VAL(key), ZSTR_LEN(key), "TIMEOUT", 7) == 0) {
      zend_long n = zval_get_long(value);
      if (n > 0 && n < 1000000) seconds = static_cast<int>(n);
    }
  }
  ZEND_HASH_FOREACH_END();
  return seconds;
}

// The TIMEOUT the library gave the connection: the login's, or its default.
int connection_timeout(RFC_HANDLE handle, HashTable *login) {
  int seconds = 0;
  if (&RfcGetTimeout != nullptr && RfcGetTimeout(handle, &seconds) == RFC_OK && seconds > 0) return seconds;
  return login_timeout(login);
}

// Opens (or, persistent, takes from the pool) the connection behind c.
// false with an exception thrown.
bool open_connection(connection_obj *c, HashTable *login, bool persistent) {
  size_t size = 0;
  std::string refusal;
  char *connect_string = tolvex_connect_string(login, &size, &refusal);
  if (connect_string == nullptr) {
    tolvex_throw(types::failure::invalid_argument, "Cannot open the connection: " + refusal);
    return false;
  }
  RFC_HANDLE handle = RFC_HANDLE_NULL;
  unsigned char hash[32];
  bool kept = false;
  if (persistent) {
    tolvex_login_hash(connect_string, std::strlen(connect_string), hash);
    // A kept handle idle for longer than tolvex.persistent_check_after is
    // checked with one ping; one that no longer answers is closed and replaced.
    double idle = 0;
    while ((handle = tolvex_pool_take(hash, &idle)) != RFC_HANDLE_NULL) {
      // Without a bound: a request that ended abruptly may have left its own on it.
      if (&RfcSetOperationTimeout != nullptr) RfcSetOperationTimeout(handle, 0);
      if (kept_usable(handle, idle)) {
        kept = true;
        break;
      }
      tolvex_pool_forget(handle);
      RfcClose(handle);
    }
  }
  RFC_ERROR_INFO_EX info;
  std::memset(&info, 0, sizeof info);
  if (handle == RFC_HANDLE_NULL) handle = RfcOpenEx(connect_string, &info);
  if (handle == RFC_HANDLE_NULL) {
    // The block holds the password: wiped before it goes back to the allocator.
    ZEND_SECURE_ZERO(connect_string, size);
    efree(connect_string);
    throw_open_failure(info);
    return false;
  }
  c->login = connect_string;
  c->login_size = size;
  c->timeout_seconds = connection_timeout(handle, login);
  if (persistent && !kept) kept = tolvex_pool_add(hash, handle, TOLVEX_G(max_persistent));
  ZEND_SECURE_ZERO(hash, sizeof hash);

  handle_rec *rec = tolvex_new_handle_rec(handle);
  rec->opened_by_client = 1;
  rec->persistent = kept ? 1 : 0;
  c->res = zend_register_resource(rec, le_tolvex_handle);
  c->persistent = kept;
  // The system the connection reached: the cache's key for its interfaces.
  RFC_ATTRIBUTES a;
  std::memset(&a, 0, sizeof a);
  if (RfcGetAttributes(handle, &a) == RFC_OK) {
    std::string system = std::string(a.sysid, strnlen(a.sysid, sizeof a.sysid)) + "|" +
                         std::string(a.client, strnlen(a.client, sizeof a.client)) + "|" +
                         std::string(a.language, strnlen(a.language, sizeof a.language)) + "|";
    bounded_copy(c->system, system.c_str(), sizeof c->system - 1);
  }
  return true;
}

connection_obj *this_connection(zend_execute_data *execute_data) { return connection_from(Z_OBJ_P(ZEND_THIS)); }

cal_fce *call_descriptor(connection_obj *c, zend_string *function) {
  char name[CAL_NAME_SIZE];
  bounded_copy(name, ZSTR_VAL(function), ZSTR_LEN(function) < CAL_NAME_LEN ? ZSTR_LEN(function) : CAL_NAME_LEN);
  __cal_toupper(name);
  if (c->calls == nullptr) c->calls = new std::unordered_map<std::string, cal_fce *>();
  auto it = c->calls->find(name);
  if (it != c->calls->end()) return it->second;
  meta_ptr meta = tolvex_connection_meta(c, ZSTR_VAL(function), ZSTR_LEN(function));
  if (meta == nullptr) return nullptr;
  cal_fce *fce = tolvex_fce_from_meta(*meta);
  if (fce == nullptr) {
    tolvex_throw(types::failure::invalid_argument, std::string(name) + ": " + __cal_get_message());
    return nullptr;
  }
  (*c->calls)[name] = fce;
  return fce;
}

}  // namespace

void tolvex_connection_init(zend_class_entry *ce) {
  ce->create_object = connection_create;
  tolvex_object_handlers(connection_handlers, XtOffsetOf(connection_obj, std), connection_free, connection_gc);
}

RFC_HANDLE tolvex_connection_handle(connection_obj *c) {
  if (c->res == nullptr || c->res->ptr == nullptr) {
    tolvex_throw(types::failure::invalid_handle, "The connection is closed");
    return RFC_HANDLE_NULL;
  }
  auto *rec = static_cast<handle_rec *>(c->res->ptr);
  if (!tolvex_handle_here(rec)) {
    tolvex_throw(types::failure::invalid_handle, tolvex_foreign_handle_text);
    return RFC_HANDLE_NULL;
  }
  // A call in flight comes first: a dropped one's answer is read here.
  if (c->flight != nullptr && !tolvex_connection_settle(c)) return RFC_HANDLE_NULL;
  // A handle that a commit opened with a shorter TIMEOUT gets the login's own again.
  if (c->timeout_reduced && !tolvex_connection_reopen(c)) return RFC_HANDLE_NULL;
  return rec->rfc_handle;
}

cal_fce *tolvex_connection_descriptor(connection_obj *c, zend_string *function) { return call_descriptor(c, function); }

bool tolvex_connection_open(connection_obj *c, HashTable *login, bool persistent) {
  return open_connection(c, login, persistent);
}

bool tolvex_connection_reopen(connection_obj *c, int timeout_seconds) {
  auto *rec = c->res != nullptr ? static_cast<handle_rec *>(c->res->ptr) : nullptr;
  if (rec != nullptr && !tolvex_handle_here(rec)) {
    tolvex_throw(types::failure::invalid_handle, tolvex_foreign_handle_text);
    return false;
  }
  if (rec == nullptr || c->login == nullptr) {
    tolvex_throw(types::failure::invalid_handle, "The connection is closed");
    return false;
  }
  RFC_ERROR_INFO_EX info;
  std::memset(&info, 0, sizeof info);
  RFC_HANDLE handle;
  bool reduced = timeout_seconds > 0 && timeout_seconds < c->timeout_seconds;
  if (reduced) {
    // The login with a shorter TIMEOUT in place of its own.
    std::string shorter = without_timeout(c->login) + " TIMEOUT=" + std::to_string(timeout_seconds);
    handle = RfcOpenEx(shorter.c_str(), &info);
    ZEND_SECURE_ZERO(&shorter[0], shorter.size());
  } else {
    handle = RfcOpenEx(c->login, &info);
  }
  if (handle == RFC_HANDLE_NULL) {
    throw_open_failure(info);
    return false;
  }
  c->timeout_reduced = reduced;
  // The lost handle leaves the pool; its successor lives for this request only.
  if (rec->persistent) tolvex_pool_forget(rec->rfc_handle);
  RfcClose(rec->rfc_handle);
  rec->rfc_handle = handle;
  rec->persistent = 0;
  c->persistent = false;
  return true;
}

meta_ptr tolvex_connection_meta(connection_obj *c, const char *function, size_t length) {
  char name[CAL_NAME_SIZE];
  bounded_copy(name, function, length < CAL_NAME_LEN ? length : CAL_NAME_LEN);
  __cal_toupper(name);
  if (length > CAL_NAME_LEN || name[0] == '\0') {
    tolvex_throw(types::failure::invalid_argument, "A function module name has 1 to 30 characters");
    return nullptr;
  }
  RFC_HANDLE handle = tolvex_connection_handle(c);
  if (handle == RFC_HANDLE_NULL) return nullptr;
  std::string key = std::string(c->system) + name;
  meta_ptr meta = tolvex_cache_find(key);
  if (meta != nullptr) return meta;
  cal_fce *fce = __cal_fce_new(name);
  if (fce == nullptr) {
    tolvex_throw(types::failure::out_of_memory, std::string(name) + ": out of memory");
    return nullptr;
  }
  if (__cal_discover_interface(fce, handle) != 0) {
    std::string message = __cal_get_message();
    __cal_fce_free(fce);
    // A failure of the library is thrown as its kind says; the layer's own
    // refusal (an answer it cannot read) names what could not be discovered.
    types::failure kind = tolvex_last_failure();
    if (kind != types::failure::ok && kind != types::failure::not_found &&
        kind != types::failure::application_exception) {
      tolvex_throw_library(name, RFC_FAILURE, true);
    } else {
      RFC_ERROR_INFO info;
      std::memset(&info, 0, sizeof info);
      RfcLastError(&info);
      std::string lib_message(info.message, strnlen(info.message, sizeof info.message));
      tolvex_throw(types::failure::not_found,
                   std::string(name) + ": the interface cannot be discovered: " +
                       (kind == types::failure::ok || lib_message.empty() ? message : lib_message));
    }
    return nullptr;
  }
  meta = tolvex_meta_from_fce(fce);
  __cal_fce_free(fce);
  if (meta == nullptr) {
    tolvex_throw(types::failure::out_of_memory, std::string(name) + ": out of memory");
    return nullptr;
  }
  tolvex_cache_store(key, meta);
  return meta;
}

ZEND_METHOD(Tolvex_Connection, __construct) {
  HashTable *login;
  ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_ARRAY_HT(login)
  ZEND_PARSE_PARAMETERS_END();
  connection_obj *c = this_connection(execute_data);
  // The resource pointer stays set after close(), so an object can be opened only once; a second
  // open would overwrite the first resource.
  if (c->res != nullptr) {
    zend_throw_error(nullptr, "Tolvex\\Connection is already open");
    return;
  }
  // The result needs no check: on failure the exception is already thrown and the object stays
  // without a resource.
  open_connection(c, login, false);
}

ZEND_METHOD(Tolvex_Connection, persistent) {
  HashTable *login;
  ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_ARRAY_HT(login)
  ZEND_PARSE_PARAMETERS_END();
  // object_init_ex does not run the constructor, which would open an ordinary connection; the
  // object is opened directly as persistent instead.
  object_init_ex(return_value, tolvex_ce_connection);
  if (!open_connection(connection_from(Z_OBJ_P(return_value)), login, true)) {
    zval_ptr_dtor(return_value);
    ZVAL_NULL(return_value);
  }
}

ZEND_METHOD(Tolvex_Connection, clearCache) {
  ZEND_PARSE_PARAMETERS_NONE();
  // Empties the shared metadata only. Descriptors that a connection has already built for call()
  // stay in use until that connection is closed or freed.
  tolvex_cache_clear();
}

ZEND_METHOD(Tolvex_Connection, call) {
  zend_string *function;
  HashTable *parameters = nullptr, *options = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 3)
    Z_PARAM_STR(function)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT(parameters)
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  connection_obj *c = this_connection(execute_data);
  RFC_HANDLE handle = tolvex_connection_handle(c);
  if (handle == RFC_HANDLE_NULL) RETURN_THROWS();
  call_options o;
  if (!tolvex_read_options(ZSTR_VAL(function), options, o)) RETURN_THROWS();
  // One bound for the call with its discovery.
  operation_bound bound(handle, tolvex_call_seconds(c, o));
  // A definition given is this call's own interface: built for it, not kept.
  cal_fce *own = nullptr;
  if (o.definition != nullptr) {
    meta_ptr meta = tolvex_meta_from_definition(ZSTR_VAL(function), ZSTR_LEN(function), o.definition);
    if (meta == nullptr) RETURN_THROWS();
    own = tolvex_fce_from_meta(*meta);
    if (own == nullptr) {
      tolvex_throw(types::failure::invalid_argument, meta->name + ": " + __cal_get_message());
      RETURN_THROWS();
    }
  }
  cal_fce *fce = own != nullptr ? own : call_descriptor(c, function);
  if (fce == nullptr) {
    // A module that cannot be described is a call that failed, counted as one.
    call_meter meter;
    tolvex_meter_start(meter, handle);
    tolvex_meter_finish(meter, c->stats, &c->on_call, ZSTR_VAL(function), false);
    RETURN_THROWS();
  }
  HashTable empty;
  if (parameters == nullptr) {
    zend_hash_init(&empty, 0, nullptr, nullptr, 0);
    parameters = &empty;
  }
  bool ok = tolvex_invoke(c, handle, fce, parameters, options, return_value);
  if (parameters == &empty) zend_hash_destroy(&empty);
  if (own != nullptr) __cal_fce_free(own);
  if (!ok) {
    zval_ptr_dtor(return_value);
    RETURN_THROWS();
  }
}

ZEND_METHOD(Tolvex_Connection, stats) {
  ZEND_PARSE_PARAMETERS_NONE();
  tolvex_stats_to_array(this_connection(execute_data)->stats, return_value);
}

ZEND_METHOD(Tolvex_Connection, resetStats) {
  ZEND_PARSE_PARAMETERS_NONE();
  tolvex_stats_reset(this_connection(execute_data)->stats);
}

ZEND_METHOD(Tolvex_Connection, onCall) {
  zend_fcall_info fci = empty_fcall_info;
  zend_fcall_info_cache fcc = empty_fcall_info_cache;
  ZEND_PARSE_PARAMETERS_START(1, 1)
    Z_PARAM_FUNC_OR_NULL(fci, fcc)
  ZEND_PARSE_PARAMETERS_END();
  connection_obj *c = this_connection(execute_data);
  zval old;
  ZVAL_COPY_VALUE(&old, &c->on_call);
  if (ZEND_FCI_INITIALIZED(fci)) ZVAL_COPY(&c->on_call, &fci.function_name);
  else ZVAL_UNDEF(&c->on_call);
  zval_ptr_dtor(&old);
}

ZEND_METHOD(Tolvex_Connection, function) {
  zend_string *name;
  HashTable *definition = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 2)
    Z_PARAM_STR(name)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT_OR_NULL(definition)
  ZEND_PARSE_PARAMETERS_END();
  connection_obj *c = this_connection(execute_data);
  if (tolvex_connection_handle(c) == RFC_HANDLE_NULL) RETURN_THROWS();
  meta_ptr meta = definition != nullptr ? tolvex_meta_from_definition(ZSTR_VAL(name), ZSTR_LEN(name), definition)
                                        : tolvex_connection_meta(c, ZSTR_VAL(name), ZSTR_LEN(name));
  if (meta == nullptr) RETURN_THROWS();
  tolvex_new_function(return_value, ZEND_THIS, std::move(meta));
}

ZEND_METHOD(Tolvex_Connection, attributes) {
  ZEND_PARSE_PARAMETERS_NONE();
  RFC_HANDLE handle = tolvex_connection_handle(this_connection(execute_data));
  if (handle == RFC_HANDLE_NULL) RETURN_THROWS();
  if (!tolvex_attributes_array(handle, return_value)) {
    tolvex_throw_library("RfcGetAttributes", RFC_FAILURE);
    RETURN_THROWS();
  }
}

ZEND_METHOD(Tolvex_Connection, ping) {
  ZEND_PARSE_PARAMETERS_NONE();
  RFC_HANDLE handle = tolvex_connection_handle(this_connection(execute_data));
  if (handle == RFC_HANDLE_NULL) RETURN_THROWS();
  // Returns nothing on success; a connection that does not answer shows up as an exception, not as
  // false.
  if (!ping(handle)) tolvex_throw_library("RFC_PING", RFC_FAILURE);
}

ZEND_METHOD(Tolvex_Connection, close) {
  ZEND_PARSE_PARAMETERS_NONE();
  tolvex_connection_close(this_connection(execute_data));
}

void tolvex_connection_close(connection_obj *c) {
  tolvex_connection_drop_flight(c);
  free_calls(c);
  if (c->res == nullptr) return;
  auto *rec = static_cast<handle_rec *>(c->res->ptr);
  // A persistent connection closed here is closed for good, not kept.
  if (rec != nullptr && rec->persistent) {
    tolvex_pool_forget(rec->rfc_handle);
    rec->persistent = 0;
  }
  c->persistent = false;
  zend_list_close(c->res);
  forget_login(c);
}

ZEND_METHOD(Tolvex_Connection, isPersistent) {
  ZEND_PARSE_PARAMETERS_NONE();
  connection_obj *c = this_connection(execute_data);
  RETURN_BOOL(c->persistent && c->res != nullptr && c->res->ptr != nullptr);
}

ZEND_METHOD(Tolvex_Connection, resource) {
  ZEND_PARSE_PARAMETERS_NONE();
  connection_obj *c = this_connection(execute_data);
  if (tolvex_connection_handle(c) == RFC_HANDLE_NULL) RETURN_THROWS();
  // The script's value needs a reference of its own; without it, dropping that value would release
  // the one this object holds. Both share one record, so close() ends the script's resource too.
  GC_ADDREF(c->res);
  RETURN_RES(c->res);
}

// What var_dump() shows of a connection: where it goes and as whom, from the
// library's attributes (which hold no password or ticket), never the login.
ZEND_METHOD(Tolvex_Connection, __debugInfo) {
  ZEND_PARSE_PARAMETERS_NONE();
  connection_obj *c = this_connection(execute_data);
  auto *rec = c->res != nullptr ? static_cast<handle_rec *>(c->res->ptr) : nullptr;
  RFC_ATTRIBUTES a;
  std::memset(&a, 0, sizeof a);
  bool connected = rec != nullptr && tolvex_handle_here(rec) && RfcGetAttributes(rec->rfc_handle, &a) == RFC_OK;
  auto text = [](const char *field, std::size_t size) { return std::string(field, strnlen(field, size)); };
  // The system, client and language the connection reached stay known once it is closed.
  std::string system = c->system, part[3];
  for (int i = 0, from = 0; i < 3; ++i) {
    std::size_t bar = system.find('|', from);
    if (bar == std::string::npos) break;
    part[i] = system.substr(from, bar - from);
    from = static_cast<int>(bar) + 1;
  }
  array_init(return_value);
  auto add = [&](const char *key, const std::string &value) {
    add_assoc_stringl(return_value, key, value.data(), value.size());
  };
  add("destination", connected ? text(a.dest, sizeof a.dest) : "");
  add("host", connected ? text(a.partner_host, sizeof a.partner_host) : "");
  add("system", part[0]);
  add("client", part[1]);
  add("user", connected ? text(a.user, sizeof a.user) : "");
  add("language", part[2]);
  add_assoc_bool(return_value, "connected", connected);
  add_assoc_bool(return_value, "persistent", c->persistent);
  const char *in_flight = tolvex_connection_in_flight(c);
  if (in_flight != nullptr) add_assoc_string(return_value, "in_flight", in_flight);
  else add_assoc_null(return_value, "in_flight");
}
