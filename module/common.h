// What every script function shares: the per-thread record, the resource
// records, and the helpers for arguments, resources and warnings. The
// module's entry, which PHP's build looks for, is in php_tolvex.h.
#ifndef TOLVEX_MODULE_COMMON_H
#define TOLVEX_MODULE_COMMON_H

#include "module/php_tolvex.h"
#include "rfc/rfc.h"

// The transactional server's record: an installed flag and five names of
// script functions, each request's own.
ZEND_BEGIN_MODULE_GLOBALS(tolvex)
  int installed;
  char *check_tid_name;
  char *commit_name;
  char *rollback_name;
  char *confirm_name;
  char *dispatcher_name;
  zend_long max_persistent;  // tolvex.max_persistent: kept connections per worker
  zend_long cached_interfaces;  // tolvex.cached_interfaces: the interface cache's bound (0: no cache)
  zend_long persistent_check_after;  // tolvex.persistent_check_after: idle seconds before a kept connection is pinged
ZEND_END_MODULE_GLOBALS(tolvex)

ZEND_EXTERN_MODULE_GLOBALS(tolvex)
#define TOLVEX_G(v) ZEND_MODULE_GLOBALS_ACCESSOR(tolvex, v)

#if defined(ZTS) && defined(COMPILE_DL_TOLVEX)
ZEND_TSRMLS_CACHE_EXTERN()
#endif

struct cal_fce;
struct cal_iface;

// Behind a connection resource ("tolvex handle").
struct handle_rec {
  RFC_HANDLE rfc_handle;
  int opened_by_client;
  // Kept in the worker for later requests: the end of the resource hands the
  // handle back to the pool instead of closing it.
  int persistent;
  // The process that opened it (0: not recorded). After a fork both processes
  // hold the same socket: only the opener may send on it, or answers swap.
  pid_t owner;
};

// A new record (request memory) for a handle opened by this process.
handle_rec *tolvex_new_handle_rec(RFC_HANDLE handle);
// Whether this process opened the handle.
bool tolvex_handle_here(const handle_rec *rec);
// This process's id, without a system call.
pid_t tolvex_own_pid();
// The text of the refusal in another process.
extern const char *const tolvex_foreign_handle_text;

// Set by the object API: takes a persistent handle back at request end.
extern void (*tolvex_release_persistent)(RFC_HANDLE handle);

// Behind a function-module resource ("tolvex function module").
struct function_rec {
  RFC_HANDLE rfc_handle;
  // The connection resource it calls through, held so that a connection
  // passed as a temporary lives as long as the function (nullptr: none).
  zend_resource *connection;
  cal_fce *fce;
  // A dispatch is using the descriptor: freeing the resource meanwhile only
  // marks it, and the dispatch frees the record when it is done with it.
  int in_dispatch;
  int free_pending;
  // The table interface that the string last_table_name (held) named last.
  zend_string *last_table_name;
  cal_iface *last_table;
};

// Remembers that the string name names the table interface iface of rec.
void tolvex_remember_table(function_rec *rec, zend_string *name, cal_iface *iface);

// Frees a function record and its descriptor (the resource destructor's work).
void tolvex_free_function_rec(function_rec *rec);

extern int le_tolvex_handle;
extern int le_tolvex_function;

// Checks the argument count first; on a mismatch raises the host's
// wrong-parameter-count error, and the function returns NULL.
bool tolvex_arg_count_ok(zend_execute_data *execute_data, uint32_t min, uint32_t max);
#define TOLVEX_CHECK_ARGS(min, max)                      \
  do {                                                   \
    if (!tolvex_arg_count_ok(execute_data, (min), (max))) \
      return;                                            \
  } while (0)

// The n-th argument (from 1) as the function's own value container.
#define TOLVEX_ARG(n) ZEND_CALL_ARG(execute_data, (n))

// Resource lookup by identifier in the request's list; none when there is no
// live entry of that type. The warning variants raise the standard text.
handle_rec *tolvex_find_connection(zval *arg);
handle_rec *tolvex_fetch_connection(zval *arg);
function_rec *tolvex_fetch_function(zval *arg);
// Whether a function may call through its connection here; false with a
// warning when that connection belongs to another process.
bool tolvex_function_handle_here(const function_rec *rec);
// Makes a function resource hold the connection resource res (may be nullptr).
void tolvex_function_hold(function_rec *rec, zend_resource *res);
zend_resource *tolvex_find_resource(zval *arg, int type);
// The identifier an argument names: a resource's own, or the integer value of
// anything else. Never converts the argument, so a temporary stays alive.
zend_long tolvex_resource_id(zval *arg);

// One E_WARNING whose text is shown as it is, never used as a format.
void tolvex_warn(const char *text);

#endif
