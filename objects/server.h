// Tolvex\Server's record and what its parts share: registering at the
// gateway (server_register.cpp), serve()'s loop (server_loop.cpp), one call
// to its handler (server_dispatch.cpp) and the TID record of transactional
// calls (server_tids.cpp).
#ifndef TOLVEX_OBJECTS_SERVER_H
#define TOLVEX_OBJECTS_SERVER_H

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "objects/objects.h"
#include "objects/server_options.h"
#include "objects/tid_store.h"

struct served_function {
  cal_fce *fce;
  zval handler;
};

// The four TID callables of transactions(), by their place in steps[].
enum tid_step { STEP_CHECK = 0, STEP_COMMIT = 1, STEP_ROLLBACK = 2, STEP_CONFIRM = 3 };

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

inline server_obj *server_from(zend_object *o) { return tolvex_record<server_obj>(o); }

inline server_obj *this_server(zend_execute_data *execute_data) { return server_from(Z_OBJ_P(ZEND_THIS)); }

// The server whose serve() runs on this thread: the library's transactional
// callbacks carry no context of their own.
extern thread_local server_obj *current_server;

// The library's last error text.
std::string server_last_error();

// ---- Registering (server_register.cpp) -------------------------------------------------------
// The argument vector from the constructor's registration array (a list is
// taken as it is); false with an exception thrown for an unknown or missing key.
bool server_read_registration(server_obj *s, HashTable *registration);
// Registers at the gateway with the argument vector; false when it failed.
bool server_register(server_obj *s);
// Refuses the call at hand on handle: the caller gets the text as a system
// failure. The server registers anew first, so that its program ID never goes
// without a registration in between.
void server_refuse_call(server_obj *s, RFC_HANDLE handle, const std::string &text);
// After a call: a refused one's connection is gone, its replacement serves on.
void server_take_replacement(server_obj *s);

// ---- One call (server_dispatch.cpp) ------------------------------------------------------------
// A failure that ends one call, not the serving: the pending throwable (or a
// Tolvex\Exception with the text) goes to the onError() callable, or to the log.
void server_report_failure(server_obj *s, const std::string &function, const std::string &text);
// Serves the call of name on handle: its data in, the handler, the answer out.
// 0, or non-zero when the call was refused or could not be answered.
int server_serve_call(server_obj *s, RFC_HANDLE handle, const char *name);

// ---- Transactional calls (server_tids.cpp) ----------------------------------------------------
// Installs the library's entry for transactional calls and its TID callbacks,
// which serve them on this thread's current_server.
void server_install_transactions();

#endif
