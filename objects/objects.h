// The object API's shared declarations: class entries, the objects behind
// Connection and RemoteFunction, typed calls, exceptions, the metadata cache
// and the persistent pool.
#ifndef TOLVEX_OBJECTS_OBJECTS_H
#define TOLVEX_OBJECTS_OBJECTS_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cal/cal.h"
#include "module/common.h"
#include "objects/call_stats.h"
#include "types/failures.h"

extern zend_class_entry *tolvex_ce_exception, *tolvex_ce_logon_exception, *tolvex_ce_communication_exception,
    *tolvex_ce_timeout_exception, *tolvex_ce_remote_exception, *tolvex_ce_system_failure_exception,
    *tolvex_ce_value_exception, *tolvex_ce_connection, *tolvex_ce_remote_function, *tolvex_ce_transaction,
    *tolvex_ce_server, *tolvex_ce_pending_call, *tolvex_ce_pool;

// ---- Exceptions ---------------------------------------------------------------
// The one funnel: throws the exception of the class that the kind's row
// names, with its key (key, where given, for a module's exception or a
// peer's own key), group, kind and mayHaveRun().
void tolvex_throw(types::failure kind, const std::string &message, const char *key = nullptr);
// The exception class of that name in the failure table's terms ("TimeoutException"),
// from the one table of exception classes (objects/startup.cpp); Exception for another.
zend_class_entry *tolvex_exception_class(const char *name);
// A bound in seconds as wait() and serve() take it: null (unbounded) or 0 or
// more; otherwise the argument's value error, and false.
bool tolvex_bound_ok(uint32_t arg, double seconds, bool unbounded);
// The kind of the library's last error.
types::failure tolvex_last_failure();
// Throws what the library's last error says, for a call of function that
// ended with rc: its kind, and the module's exception for RFC_EXCEPTION.
// before_send: the failure met a request made before the call itself (its
// discovery), so the call was not sent.
void tolvex_throw_library(const char *function, int rc, bool before_send = false);
// Marks the exception being thrown as one of commit(): the TID and whether
// it may have run.
void tolvex_mark_commit(const char *tid, bool may_have_run);
// Marks a RemoteException being thrown with the call of a unit that raised it.
void tolvex_mark_unit_call(zend_long index, const std::string &function);

// ---- Interface descriptions (process memory, shared by requests) ---------------
struct meta_item {
  std::string name;
  char letter;
  int length, decimals, offset;
};
struct meta_param {
  std::string name;
  int kind;
  int optional;
  std::vector<meta_item> items;
};
struct meta_function {
  std::string name;
  std::string release;
  int unicode = 0;
  std::vector<meta_param> params;
};
using meta_ptr = std::shared_ptr<const meta_function>;

// The description of a descriptor, and a new descriptor (request memory) from
// a description. nullptr when the descriptor cannot be made.
meta_ptr tolvex_meta_from_fce(cal_fce *fce);
cal_fce *tolvex_fce_from_meta(const meta_function &meta);

// The process-wide cache, least recently used out.
meta_ptr tolvex_cache_find(const std::string &key);
void tolvex_cache_store(const std::string &key, meta_ptr meta);
void tolvex_cache_clear();
size_t tolvex_cache_size();

// ---- Objects --------------------------------------------------------------------
struct connection_obj {
  zend_resource *res;  // a "tolvex handle" resource; nullptr once closed
  bool persistent;
  char system[64];  // system ID, client and language: the cache's key prefix
  // Descriptors that call() built, by module name; freed with the object.
  std::unordered_map<std::string, cal_fce *> *calls;
  // The connect string, kept (request memory, wiped when freed) so that a
  // transaction can log on again after a lost answer.
  char *login;
  size_t login_size;
  // The login's TIMEOUT in seconds: the bound of one call, and of a commit()
  // with its resends.
  int timeout_seconds;
  // The handle was opened again with a shorter TIMEOUT to fit a commit's
  // bound: it is opened once more with the login's own before its next use.
  bool timeout_reduced;
  // The call in flight on this connection (callAsync), if any.
  struct call_flight *flight;
  // What its calls cost since it was opened or stats reset, and the
  // callable that onCall() set (undefined when none).
  call_stats stats;
  zval on_call;
  zend_object std;
};

struct function_obj {
  zval connection;  // the Connection it calls through
  meta_ptr *meta;
  cal_fce *fce;  // built on first use
  zend_object std;
};

// Each class keeps its native state in a record of its own that ends with
// the engine's object, std: the record of an object, and a new object of
// class ce in a zeroed record with the class's handlers.
template <typename Record>
inline Record *tolvex_record(zend_object *o) {
  return reinterpret_cast<Record *>(reinterpret_cast<char *>(o) - XtOffsetOf(Record, std));
}
template <typename Record>
Record *tolvex_record_new(zend_class_entry *ce, const zend_object_handlers &handlers) {
  auto *r = static_cast<Record *>(ecalloc(1, sizeof(Record) + zend_object_properties_size(ce)));
  zend_object_std_init(&r->std, ce);
  object_properties_init(&r->std, ce);
  r->std.handlers = &handlers;
  return r;
}

inline connection_obj *connection_from(zend_object *o) { return tolvex_record<connection_obj>(o); }
inline function_obj *function_from(zend_object *o) { return tolvex_record<function_obj>(o); }

// The connection's library handle, or a thrown CommunicationException and
// RFC_HANDLE_NULL when it is closed.
RFC_HANDLE tolvex_connection_handle(connection_obj *c);

// The descriptor that call() uses for a module on this connection; nullptr
// with an exception thrown.
cal_fce *tolvex_connection_descriptor(connection_obj *c, zend_string *function);

// Opens (or, persistent, takes from the worker's pool) the connection behind
// c; false with an exception thrown.
bool tolvex_connection_open(connection_obj *c, HashTable *login, bool persistent);

// Closes the connection as close() does; a call in flight on it ends.
void tolvex_connection_close(connection_obj *c);

// Replaces a lost connection by a new one with the same login (with
// timeout_seconds > 0: with that TIMEOUT instead). false with an exception thrown.
bool tolvex_connection_reopen(connection_obj *c, int timeout_seconds = 0);

// The interface of a module on this connection's system: from the cache, or
// discovered and cached. nullptr with an exception thrown.
meta_ptr tolvex_connection_meta(connection_obj *c, const char *name, size_t length);

// The interface of a definition array (as tolvex_function_define() takes it).
// nullptr with an exception thrown.
meta_ptr tolvex_meta_from_definition(const char *name, size_t length, HashTable *definition);

// A new RemoteFunction object in out.
void tolvex_new_function(zval *out, zval *connection, meta_ptr meta);

// ---- Typed calls ---------------------------------------------------------------------
struct call_options {
  bool decimals_float = false;
  bool rtrim = true;
  bool truncate = false;
  HashTable *definition = nullptr;  // 'definition': the interface given instead of discovered
  double timeout = 0;               // 'timeout': seconds for this call as a whole; 0: the login's TIMEOUT
};
// The bound of one call as a whole, discovery included: the call's 'timeout'
// or the login's TIMEOUT, set on the connection for the scope's life.
class operation_bound {
 public:
  operation_bound(RFC_HANDLE handle, double seconds);
  ~operation_bound();
  operation_bound(const operation_bound &) = delete;
  operation_bound &operator=(const operation_bound &) = delete;

 private:
  RFC_HANDLE handle_;
};
// The seconds that bound a call on c with options o.
double tolvex_call_seconds(const connection_obj *c, const call_options &o);

// Reads the options array; false with a ValueException thrown.
bool tolvex_read_options(const char *function, HashTable *options, call_options &out);

// Fills the descriptor's parameters of in_kind and its tables from parameters,
// strictly: false with a ValueException thrown, before anything is sent.
// in_kind is CAL_IMPORT for a call (every import that is not optional must be
// given) or CAL_EXPORT for a server's answer.
bool tolvex_fill(cal_fce *fce, HashTable *parameters, const call_options &options, int in_kind);

// The exports (out_kind CAL_EXPORT) or imports (CAL_IMPORT) and every table,
// typed, into a new array.
void tolvex_collect(cal_fce *fce, int out_kind, const call_options &options, zval *out);

// The halves of a call around the library's: options read and imports filled
// (false with a ValueException thrown, nothing sent), and the outcome of the
// library's code rc, collected or thrown (false).
bool tolvex_prepare_call(cal_fce *fce, HashTable *parameters, HashTable *options, call_options &o);
bool tolvex_call_outcome(cal_fce *fce, int rc, const call_options &o, zval *return_value);

// The whole synchronous call: fill, call, collect; false with an exception
// thrown. Counted in the stats of c (when not null), whose onCall callback
// hears of it.
bool tolvex_invoke(connection_obj *c, RFC_HANDLE handle, cal_fce *fce, HashTable *parameters, HashTable *options,
                   zval *return_value);

// ---- Persistent connections ---------------------------------------------------------------
void tolvex_persistent_startup();
void tolvex_persistent_shutdown();
long tolvex_persistent_count();

// ---- Class set-up at start-up -------------------------------------------------------------
// Each class's create hook and handlers; called once from the object API's start-up.
void tolvex_connection_init(zend_class_entry *ce);
void tolvex_function_init(zend_class_entry *ce);
void tolvex_transaction_init(zend_class_entry *ce);
void tolvex_server_init(zend_class_entry *ce);
void tolvex_pending_init(zend_class_entry *ce);
void tolvex_pool_init(zend_class_entry *ce);

// The standard handlers with the object's offset in its record and its own free
// (and gc) hooks; objects of the API are never cloned.
void tolvex_object_handlers(zend_object_handlers &handlers, int offset, zend_object_free_obj_t free_obj,
                            zend_object_get_gc_t get_gc = nullptr);

// Whether an object holds the native state its methods use; false with an
// Error thrown. Guards every method of an object that could lack it.
bool tolvex_require_state(zend_object *object, bool has_state);

#endif
