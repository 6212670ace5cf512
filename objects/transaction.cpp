// Tolvex\Transaction: transactional calls under one TID. commit() sends them
// as one unit (one call as a single transactional call) and confirms the TID;
// when the answer or the confirmation is lost it logs on again and sends the
// same TID, which the remote system executes once, all calls or none. The
// whole commit, resends included, stays within the login's TIMEOUT.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "objects/objects.h"

namespace {

// Attempts of one commit: the first send and the resends after lost answers.
constexpr int COMMIT_ATTEMPTS = 4;

struct transaction_obj {
  zval connection;
  char tid[RFC_TID_LN + 1];
  cal_fce **calls;  // in order, each its own descriptor, imports and tables filled
  int count, capacity;
  bool committed;
  // A call() was refused: the unit lacks a call, so it is never sent as it is.
  std::string *refused;
  // A commit() sent the unit without an answer that says it did not run.
  bool may_have_run;
  zend_object std;
};

zend_object_handlers transaction_handlers;

transaction_obj *transaction_from(zend_object *o) { return tolvex_record<transaction_obj>(o); }

zend_object *transaction_create(zend_class_entry *ce) {
  transaction_obj *t = tolvex_record_new<transaction_obj>(ce, transaction_handlers);
  ZVAL_UNDEF(&t->connection);
  return &t->std;
}

void transaction_free(zend_object *object) {
  transaction_obj *t = transaction_from(object);
  for (int i = 0; i < t->count; ++i) __cal_fce_free(t->calls[i]);
  if (t->calls != nullptr) efree(t->calls);
  t->calls = nullptr;
  t->count = t->capacity = 0;
  delete t->refused;
  t->refused = nullptr;
  zval_ptr_dtor(&t->connection);
  ZVAL_UNDEF(&t->connection);
  zend_object_std_dtor(object);
}

HashTable *transaction_gc(zend_object *object, zval **table, int *n) {
  transaction_obj *t = transaction_from(object);
  *table = &t->connection;
  *n = Z_TYPE(t->connection) == IS_UNDEF ? 0 : 1;
  return zend_std_get_properties(object);
}

// The object behind $this, or nullptr with an Error thrown when it belongs to no connection.
transaction_obj *this_transaction(zend_execute_data *execute_data) {
  transaction_obj *t = transaction_from(Z_OBJ_P(ZEND_THIS));
  return tolvex_require_state(Z_OBJ_P(ZEND_THIS), Z_TYPE(t->connection) == IS_OBJECT && t->tid[0] != '\0') ? t : nullptr;
}

// Whether the library's last error says the connection is gone, so that a
// new connection may resend the TID.
bool connection_lost() {
  return types::failure_row(tolvex_last_failure()).group == RFC_ERROR_COMMUNICATION;
}

bool valid_tid(const char *tid, size_t n) {
  if (n == 0 || n > RFC_TID_LN) return false;
  for (size_t i = 0; i < n; ++i)
    if (!((tid[i] >= '0' && tid[i] <= '9') || (tid[i] >= 'A' && tid[i] <= 'Z'))) return false;
  return true;
}

// The position (from 0) and function module of the unit's call that the
// remote system's text names ("call 2 of 3 of the unit, Z_X: ..."); false
// when it names none.
bool unit_call_of(const transaction_obj *t, zend_long &index) {
  RFC_ERROR_INFO info;
  std::memset(&info, 0, sizeof info);
  RfcLastError(&info);
  const char *at = std::strstr(info.message, "call ");
  while (at != nullptr) {
    char *end = nullptr;
    long n = std::strtol(at + 5, &end, 10);
    if (end != at + 5 && std::strncmp(end, " of ", 4) == 0 && n >= 1 && n <= t->count) {
      index = n - 1;
      return true;
    }
    at = std::strstr(at + 5, "call ");
  }
  return false;
}

// How a failed commit names what it sent: the one call, or the unit's calls.
std::string failed_in(const transaction_obj *t) {
  if (t->count == 1) return cal_fce_name(t->calls[0]);
  std::string names;
  for (int i = 0; i < t->count; ++i) names += std::string(i ? ", " : "") + cal_fce_name(t->calls[i]);
  return "Transaction " + std::string(t->tid) + " (" + names + ")";
}

// Throws the library's error for a failed commit, marked with the TID.
void throw_commit_failure(const transaction_obj *t, int rc, bool may_have_run) {
  zend_long index = 0;
  bool in_unit = t->count > 1 && unit_call_of(t, index);
  tolvex_throw_library(failed_in(t).c_str(), rc);
  tolvex_mark_commit(t->tid, may_have_run);
  if (t->count == 1) tolvex_mark_unit_call(0, cal_fce_name(t->calls[0]));
  else if (in_unit) tolvex_mark_unit_call(index, cal_fce_name(t->calls[index]));
}

void refuse_commit(const transaction_obj *t, const std::string &why) {
  tolvex_throw(types::failure::invalid_state, std::string("Transaction ") + t->tid + " " + why);
  tolvex_mark_commit(t->tid, t->may_have_run);
}

}  // namespace

void tolvex_transaction_init(zend_class_entry *ce) {
  ce->create_object = transaction_create;
  tolvex_object_handlers(transaction_handlers, XtOffsetOf(transaction_obj, std), transaction_free, transaction_gc);
}

ZEND_METHOD(Tolvex_Connection, transaction) {
  zend_string *tid = nullptr;
  ZEND_PARSE_PARAMETERS_START(0, 1)
    Z_PARAM_OPTIONAL
    Z_PARAM_STR_OR_NULL(tid)
  ZEND_PARSE_PARAMETERS_END();
  connection_obj *c = connection_from(Z_OBJ_P(ZEND_THIS));
  RFC_HANDLE handle = tolvex_connection_handle(c);
  if (handle == RFC_HANDLE_NULL) RETURN_THROWS();
  char id[RFC_TID_LN + 1];
  std::memset(id, 0, sizeof id);
  if (tid != nullptr) {
    if (!valid_tid(ZSTR_VAL(tid), ZSTR_LEN(tid))) {
      tolvex_throw(types::failure::invalid_argument, "A TID has 1 to 24 digits and capital letters");
      RETURN_THROWS();
    }
    std::memcpy(id, ZSTR_VAL(tid), ZSTR_LEN(tid));
  } else if (RfcCreateTransID(handle, id) != RFC_OK) {
    tolvex_throw_library("RfcCreateTransID", RFC_FAILURE);
    RETURN_THROWS();
  }
  object_init_ex(return_value, tolvex_ce_transaction);
  transaction_obj *t = transaction_from(Z_OBJ_P(return_value));
  ZVAL_COPY(&t->connection, ZEND_THIS);
  bounded_copy(t->tid, id, RFC_TID_LN);
}

ZEND_METHOD(Tolvex_Transaction, __construct) {}

ZEND_METHOD(Tolvex_Transaction, tid) {
  ZEND_PARSE_PARAMETERS_NONE();
  transaction_obj *t = this_transaction(execute_data);
  if (t == nullptr) RETURN_THROWS();
  RETURN_STRING(t->tid);
}

namespace {

// All or none: a call refused leaves the unit without it, so the unit can
// only be abandoned or started over with reset().
void note_refused(transaction_obj *t, zend_string *function) {
  if (t->refused == nullptr) t->refused = new std::string(ZSTR_VAL(function), ZSTR_LEN(function));
}

// Whether the transaction takes another call of function; false with the reason thrown.
bool takes_call(transaction_obj *t, zend_string *function) {
  if (t->committed) {
    // A TID is executed once: later calls need a transaction of their own.
    tolvex_throw(types::failure::invalid_state, std::string("Transaction ") + t->tid +
                                          " is committed: start another transaction for " + ZSTR_VAL(function));
    return false;
  }
  if (t->count > 0 && !__cal_units_supported()) {
    tolvex_throw(types::failure::invalid_state, std::string("Transaction ") + t->tid +
                                          " holds a call already, and the RFC library linked in sends one call "
                                          "per TID (it has no RfcIndirectCallUnit): start another transaction for " +
                                          ZSTR_VAL(function));
    note_refused(t, function);
    return false;
  }
  return true;
}

// The call's own descriptor with its imports and tables filled; nullptr
// with a ValueException (or the discovery's failure) thrown.
cal_fce *filled_call(transaction_obj *t, zend_string *function, HashTable *parameters, HashTable *options) {
  call_options o;
  if (!tolvex_read_options(ZSTR_VAL(function), options, o)) return nullptr;
  meta_ptr meta = o.definition != nullptr
                      ? tolvex_meta_from_definition(ZSTR_VAL(function), ZSTR_LEN(function), o.definition)
                      : tolvex_connection_meta(connection_from(Z_OBJ(t->connection)), ZSTR_VAL(function), ZSTR_LEN(function));
  if (meta == nullptr) return nullptr;
  cal_fce *fce = tolvex_fce_from_meta(*meta);
  if (fce == nullptr) {
    tolvex_throw(types::failure::invalid_argument, meta->name + ": " + __cal_get_message());
    return nullptr;
  }
  HashTable empty;
  zend_hash_init(&empty, 0, nullptr, nullptr, 0);
  bool ok = tolvex_fill(fce, parameters ? parameters : &empty, o, CAL_IMPORT);
  zend_hash_destroy(&empty);
  if (ok) return fce;
  __cal_fce_free(fce);
  return nullptr;
}

void append_call(transaction_obj *t, cal_fce *fce) {
  if (t->count == t->capacity) {
    t->capacity = t->capacity ? 2 * t->capacity : 4;
    t->calls = static_cast<cal_fce **>(safe_erealloc(t->calls, t->capacity, sizeof(cal_fce *), 0));
  }
  t->calls[t->count++] = fce;
}

}  // namespace

ZEND_METHOD(Tolvex_Transaction, call) {
  zend_string *function;
  HashTable *parameters = nullptr, *options = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 3)
    Z_PARAM_STR(function)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT(parameters)
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  transaction_obj *t = this_transaction(execute_data);
  if (t == nullptr || !takes_call(t, function)) RETURN_THROWS();
  cal_fce *fce = filled_call(t, function, parameters, options);
  if (fce == nullptr) {
    note_refused(t, function);
    RETURN_THROWS();
  }
  append_call(t, fce);
}

namespace {

// commit()'s options: its bound alone, since the calls took their own;
// false with a ValueException thrown.
bool read_commit_options(const transaction_obj *t, HashTable *options, call_options &o) {
  if (options == nullptr) return true;
  zend_string *key;
  ZEND_HASH_FOREACH_STR_KEY(options, key) {
    if (key == nullptr || !zend_string_equals_literal(key, "timeout")) {
      tolvex_throw(types::failure::invalid_argument,
                   std::string("Transaction ") + t->tid + ": commit() takes the option 'timeout' alone, not '" +
                       (key != nullptr ? std::string(ZSTR_VAL(key)).substr(0, 40) : "a list") + "'");
      return false;
    }
  }
  ZEND_HASH_FOREACH_END();
  return tolvex_read_options("commit()", options, o);
}

// Whether the unit may be sent; false with the reason thrown.
bool ready_to_commit(const transaction_obj *t) {
  if (t->refused != nullptr) {
    refuse_commit(t, "cannot be committed: the call of " + *t->refused +
                         " was refused, so the unit is incomplete and nothing is sent (reset() starts it over)");
    return false;
  }
  if (t->count == 0) {
    refuse_commit(t, "holds no call to commit");
    return false;
  }
  return true;
}

// Sends the calls, then confirms the TID: the remote system runs the TID once
// however often it arrives before the confirmation. A lost line sends it
// again on a new connection, each attempt with what is left of the commit's
// bound. false with the failure thrown.
bool send_unit(transaction_obj *t, connection_obj *c, RFC_HANDLE handle, double bound) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto left = [&]() { return bound - std::chrono::duration<double>(clock::now() - start).count(); };
  for (int attempt = 1;; ++attempt) {
    int rc;
    {
      operation_bound each(handle, left());
      rc = __cal_fce_indirect_unit(t->calls, t->count, handle, t->tid);
    }
    if (rc == RFC_OK) return true;
    bool answered = rc == RFC_EXCEPTION || rc == RFC_SYS_EXCEPTION;
    bool lost = !answered && connection_lost();
    // An answer (an exception, a failure) says the unit was rolled back, even
    // after an earlier attempt was lost; a lost line leaves it open whether it ran.
    if (answered) t->may_have_run = false;
    else if (lost && rc != RFC_INVALID_HANDLE) t->may_have_run = true;
    double remaining = left();
    // A resend needs a whole second of the bound left: TIMEOUT counts in seconds.
    if (!lost || attempt == COMMIT_ATTEMPTS || remaining < 1) {
      throw_commit_failure(t, rc, t->may_have_run);
      return false;
    }
    if (!tolvex_connection_reopen(c, static_cast<int>(std::floor(remaining)))) {
      tolvex_mark_commit(t->tid, t->may_have_run);
      return false;
    }
    handle = static_cast<handle_rec *>(c->res->ptr)->rfc_handle;
  }
}

}  // namespace

ZEND_METHOD(Tolvex_Transaction, commit) {
  HashTable *options = nullptr;
  ZEND_PARSE_PARAMETERS_START(0, 1)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  transaction_obj *t = this_transaction(execute_data);
  if (t == nullptr) RETURN_THROWS();
  call_options o;
  if (!read_commit_options(t, options, o)) RETURN_THROWS();
  if (t->committed) return;
  if (!ready_to_commit(t)) RETURN_THROWS();
  connection_obj *c = connection_from(Z_OBJ(t->connection));
  RFC_HANDLE handle = tolvex_connection_handle(c);
  if (handle == RFC_HANDLE_NULL) {
    tolvex_mark_commit(t->tid, t->may_have_run);
    RETURN_THROWS();
  }
  const double bound = tolvex_call_seconds(c, o);
  if (!send_unit(t, c, handle, bound)) RETURN_THROWS();
  t->committed = true;
}

ZEND_METHOD(Tolvex_Transaction, reset) {
  ZEND_PARSE_PARAMETERS_NONE();
  transaction_obj *t = this_transaction(execute_data);
  if (t == nullptr) RETURN_THROWS();
  // Once sent, the TID belongs to those calls: other calls need another TID.
  if (t->committed || t->may_have_run) {
    refuse_commit(t, std::string(t->committed ? "is committed" : "was sent and may have run") +
                         ": it cannot start over with other calls; start another transaction");
    RETURN_THROWS();
  }
  for (int i = 0; i < t->count; ++i) __cal_fce_free(t->calls[i]);
  t->count = 0;
  delete t->refused;
  t->refused = nullptr;
}
