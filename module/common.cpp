#include "module/common.h"

#include <pthread.h>
#include <unistd.h>

namespace {

// getpid() is a system call each time, and every call on a connection asks
// whether this process opened it. The id changes only in the child of a
// fork(), where the handler sets it anew (PHP's pcntl_fork() is a fork()).
pid_t own_pid = getpid();
void forked_child() { own_pid = getpid(); }
const int fork_handler = pthread_atfork(nullptr, nullptr, forked_child);

}  // namespace

pid_t tolvex_own_pid() { return own_pid; }

const char *const tolvex_foreign_handle_text =
    "The connection was opened by another process (before a fork): nothing is sent on it; open a connection in this "
    "process";

handle_rec *tolvex_new_handle_rec(RFC_HANDLE handle) {
  auto *rec = static_cast<handle_rec *>(ecalloc(1, sizeof(handle_rec)));
  rec->rfc_handle = handle;
  rec->owner = own_pid;
  return rec;
}

bool tolvex_handle_here(const handle_rec *rec) { return rec->owner == 0 || rec->owner == own_pid; }

bool tolvex_function_handle_here(const function_rec *rec) {
  if (rec->connection == nullptr || rec->connection->ptr == nullptr) return true;
  if (tolvex_handle_here(static_cast<handle_rec *>(rec->connection->ptr))) return true;
  tolvex_warn(tolvex_foreign_handle_text);
  return false;
}

void tolvex_function_hold(function_rec *rec, zend_resource *res) {
  rec->connection = res;
  if (res != nullptr) GC_ADDREF(res);
}

void (*tolvex_release_persistent)(RFC_HANDLE handle) = nullptr;

bool tolvex_arg_count_ok(zend_execute_data *execute_data, uint32_t min, uint32_t max) {
  uint32_t n = ZEND_NUM_ARGS();
  // With bounds 3 and 3, a two-argument call fails here, before TOLVEX_ARG(3) could read a missing
  // argument.
  if (n >= min && n <= max) return true;
  zend_wrong_param_count();
  return false;
}

zend_long tolvex_resource_id(zval *arg) {
  return Z_TYPE_P(arg) == IS_RESOURCE ? Z_RES_HANDLE_P(arg) : zval_get_long(arg);
}

zend_resource *tolvex_find_resource(zval *arg, int type) {
  // The identifier is what counts, not the argument's kind: an integer equal
  // to a live resource's identifier finds that resource.
  zend_long id = tolvex_resource_id(arg);
  zval *entry = zend_hash_index_find(&EG(regular_list), id);
  if (entry == nullptr || Z_TYPE_P(entry) != IS_RESOURCE) return nullptr;
  zend_resource *res = Z_RES_P(entry);
  // A closed resource can stay listed with its pointer cleared, so a null ptr counts as not found.
  return res->type == type && res->ptr != nullptr ? res : nullptr;
}

handle_rec *tolvex_find_connection(zval *arg) {
  zend_resource *res = tolvex_find_resource(arg, le_tolvex_handle);
  return res ? static_cast<handle_rec *>(res->ptr) : nullptr;
}

handle_rec *tolvex_fetch_connection(zval *arg) {
  handle_rec *rec = tolvex_find_connection(arg);
  if (rec == nullptr) {
    tolvex_warn("Invalid resource for RFC connection");
  } else if (!tolvex_handle_here(rec)) {
    tolvex_warn(tolvex_foreign_handle_text);
    rec = nullptr;
  }
  return rec;
}

function_rec *tolvex_fetch_function(zval *arg) {
  zend_resource *res = tolvex_find_resource(arg, le_tolvex_function);
  if (res == nullptr) {
    tolvex_warn("Invalid resource for function module");
    return nullptr;
  }
  return static_cast<function_rec *>(res->ptr);
}

void tolvex_warn(const char *text) { php_error_docref(nullptr, E_WARNING, "%s", text); }
