// Transactional calls of a Tolvex\Server: each runs once per TID against one
// of three records: the server's own (this process, in memory), a table on
// the program's PDO connection (transactionStore(), shared by processes and
// machines), or callables of the program's own (transactions()).
#include <cstring>

#include "objects/server.h"

extern "C" {
#include "Zend/zend_exceptions.h"
}

namespace {

std::string about(const char *tid) { return std::string("TID ") + tid; }

// Calls a step callable with the TID; false when it threw, which is reported.
bool call_step(server_obj *s, int step, const char *tid, zval *retval) {
  static const char *const names[] = {"check", "commit", "rollback", "confirm"};
  zval arg;
  ZVAL_STRING(&arg, tid);
  ZVAL_UNDEF(retval);
  call_user_function(nullptr, nullptr, &s->steps[step], retval, 1, &arg);
  zval_ptr_dtor(&arg);
  if (EG(exception) == nullptr) return true;
  server_report_failure(s, about(tid), std::string("the ") + names[step] + " callable failed");
  return false;
}

// The check against the store: claimed (run the calls), done, or refused.
int check_in_store(server_obj *s, RFC_TID tid) {
  std::string text;
  switch (tid_store_claim(s->store, tid, text)) {
    case tid_claim::claimed: s->store_open = true; return 0;
    case tid_claim::done: return 1;
    case tid_claim::refused: break;
  }
  *s->refusal = text;
  server_report_failure(s, about(tid), text);
  return 0;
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
  if (s->store != nullptr) return check_in_store(s, tid);
  if (Z_TYPE(s->steps[STEP_CHECK]) == IS_UNDEF) return s->executed->count(tid) ? 1 : 0;
  zval retval;
  if (!call_step(s, STEP_CHECK, tid, &retval)) {
    *s->refusal = "the TID check of the server program failed for " + about(tid);
    return 0;
  }
  bool done = zend_is_true(&retval);
  zval_ptr_dtor(&retval);
  return done ? 1 : 0;
}

// Commit, rollback or confirm against the store.
void step_in_store(server_obj *s, int step, RFC_TID tid) {
  std::string text;
  if (step == STEP_COMMIT && s->store_open && !tid_store_commit(s->store, tid, text)) {
    // Nothing was kept: the caller hears so and sends the TID again.
    s->store_failed = true;
    server_report_failure(s, about(tid), text);
    server_refuse_call(s, s->handle, text);
  }
  if (step == STEP_ROLLBACK && s->store_open) tid_store_rollback(s->store);
  if (step != STEP_CONFIRM) s->store_open = false;
  if (step == STEP_CONFIRM && !s->store_failed && !tid_store_confirm(s->store, tid, text))
    server_report_failure(s, about(tid), text);
}

void on_step(int step, RFC_TID tid) {
  server_obj *s = current_server;
  if (s == nullptr) return;
  if (s->store != nullptr) return step_in_store(s, step, tid);
  if (step == STEP_COMMIT && Z_TYPE(s->steps[STEP_COMMIT]) == IS_UNDEF) s->executed->insert(tid);
  if (Z_TYPE(s->steps[step]) == IS_UNDEF || EG(exception) != nullptr) return;
  zval retval;
  call_step(s, step, tid, &retval);
  zval_ptr_dtor(&retval);
}

void on_commit(RFC_TID tid) { on_step(STEP_COMMIT, tid); }
void on_rollback(RFC_TID tid) { on_step(STEP_ROLLBACK, tid); }
void on_confirm(RFC_TID tid) { on_step(STEP_CONFIRM, tid); }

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
    server_refuse_call(s, handle, *s->refusal);
    return RFC_FAILURE;
  }
  __cal_toupper(name);
  return server_serve_call(s, handle, name) == 0 ? RFC_OK : RFC_FAILURE;
}

}  // namespace

void server_install_transactions() {
  RfcInstallFunction("%%USER_GLOBAL_SERVER", transactional_call, nullptr);
  RfcInstallTransactionControl(on_check, on_commit, on_rollback, on_confirm);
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
