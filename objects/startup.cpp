// The object API's part of the module's life: its classes, registered here
// from its own stub, their handlers, the pool of persistent connections and
// the information rows. The part registers itself with the module.
#include "objects/objects.h"

#include <cstring>

extern "C" {
#include "ext/spl/spl_exceptions.h"
#include "ext/standard/info.h"
}

#include "module/arginfo.h"
#include "module/parts.h"
#include "objects/objects_arginfo.h"

zend_class_entry *tolvex_ce_exception, *tolvex_ce_logon_exception, *tolvex_ce_communication_exception,
    *tolvex_ce_timeout_exception, *tolvex_ce_remote_exception, *tolvex_ce_system_failure_exception,
    *tolvex_ce_value_exception, *tolvex_ce_connection, *tolvex_ce_remote_function, *tolvex_ce_transaction,
    *tolvex_ce_server, *tolvex_ce_pending_call, *tolvex_ce_pool;

namespace {

// The exception classes, parents before children: each row names its class
// as the failure table (types/failures.h) does, its entry, its registration
// from the stub and its parent (none: RuntimeException).
const struct {
  const char *name;
  zend_class_entry **ce;
  zend_class_entry *(*make)(zend_class_entry *parent);
  zend_class_entry **parent;
} EXCEPTION_CLASSES[] = {
    {"Exception", &tolvex_ce_exception, register_class_Tolvex_Exception, nullptr},
    {"LogonException", &tolvex_ce_logon_exception, register_class_Tolvex_LogonException, &tolvex_ce_exception},
    {"CommunicationException", &tolvex_ce_communication_exception, register_class_Tolvex_CommunicationException,
     &tolvex_ce_exception},
    {"TimeoutException", &tolvex_ce_timeout_exception, register_class_Tolvex_TimeoutException,
     &tolvex_ce_communication_exception},
    {"RemoteException", &tolvex_ce_remote_exception, register_class_Tolvex_RemoteException, &tolvex_ce_exception},
    {"SystemFailureException", &tolvex_ce_system_failure_exception, register_class_Tolvex_SystemFailureException,
     &tolvex_ce_exception},
    {"ValueException", &tolvex_ce_value_exception, register_class_Tolvex_ValueException, &tolvex_ce_exception},
};

void register_exceptions() {
  for (const auto &c : EXCEPTION_CLASSES) *c.ce = c.make(c.parent != nullptr ? *c.parent : spl_ce_RuntimeException);
}

}  // namespace

zend_class_entry *tolvex_exception_class(const char *name) {
  for (const auto &c : EXCEPTION_CLASSES)
    if (std::strcmp(c.name, name) == 0) return *c.ce;
  return tolvex_ce_exception;
}

void tolvex_object_handlers(zend_object_handlers &handlers, int offset, zend_object_free_obj_t free_obj,
                            zend_object_get_gc_t get_gc) {
  std::memcpy(&handlers, zend_get_std_object_handlers(), sizeof handlers);
  // PHP subtracts this offset from the zend_object pointer to find the start of the allocation it
  // frees.
  handlers.offset = offset;
  handlers.free_obj = free_obj;
  if (get_gc) handlers.get_gc = get_gc;
  // With no clone hook, PHP's clone throws; the standard hook would allocate a bare zend_object
  // without the record around it.
  handlers.clone_obj = nullptr;
}

bool tolvex_require_state(zend_object *object, bool has_state) {
  if (has_state) return true;
  zend_throw_error(nullptr, "%s object has no native state: it was not made by the extension", ZSTR_VAL(object->ce->name));
  return false;
}

namespace {

// A class whose objects hold native state: no serialize(), no unserialize()
// (the engine refuses both, so no object is ever made from a string).
void seal(zend_class_entry *ce) { ce->ce_flags |= ZEND_ACC_NOT_SERIALIZABLE; }

void startup() {
  register_exceptions();
  tolvex_connection_init(tolvex_ce_connection = register_class_Tolvex_Connection());
  tolvex_function_init(tolvex_ce_remote_function = register_class_Tolvex_RemoteFunction());
  tolvex_transaction_init(tolvex_ce_transaction = register_class_Tolvex_Transaction());
  tolvex_server_init(tolvex_ce_server = register_class_Tolvex_Server());
  tolvex_pending_init(tolvex_ce_pending_call = register_class_Tolvex_PendingCall());
  tolvex_pool_init(tolvex_ce_pool = register_class_Tolvex_Pool());
  // Every class with native state, the server's too. They are final with
  // their own create hook, so reflection cannot make one without its
  // constructor either; clone is refused by the handlers.
  for (zend_class_entry *ce : {tolvex_ce_connection, tolvex_ce_remote_function, tolvex_ce_transaction,
                               tolvex_ce_server, tolvex_ce_pending_call, tolvex_ce_pool})
    seal(ce);
  tolvex_persistent_startup();
}

void shutdown() {
  tolvex_persistent_shutdown();
  tolvex_cache_clear();
}

void info() {
  char count[32];
  snprintf(count, sizeof count, "%ld", tolvex_persistent_count());
  php_info_print_table_row(2, "Persistent connections", count);
  snprintf(count, sizeof count, "%zu", tolvex_cache_size());
  php_info_print_table_row(2, "Cached interfaces", count);
}

const tolvex_part objects_part = {startup, shutdown, info};
const bool registered = tolvex_register_part(&objects_part);

}  // namespace
