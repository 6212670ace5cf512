// Tolvex\PendingCall and Connection::callAsync(): a call sent now whose
// answer is read later, so that one request keeps calls in flight on several
// connections and waits for them together.
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "objects/objects.h"
#include "objects/pending.h"

extern "C" {
#include "Zend/zend_exceptions.h"
}
#include "objects/persistent.h"

// Our library's own extensions: an external library may lack them, and then
// a call is made whole when it is sent and its PendingCall is done at once.
#pragma weak RfcCallSend
#pragma weak RfcCallReceiveAnswer
#pragma weak RfcWaitForAnswers
// ... and so may the check of an idle connection: the pool then finds a lost
// one by its next call.
#pragma weak RfcCheckConnection
// ... and the check for a whole answer: isDone() then takes an answer that
// has started to arrive as done.
#pragma weak RfcAnswerArrived

struct pending_obj;

// One call in flight. Held by its connection until the answer is read or the
// connection lets go, and by its PendingCall until that is freed.
struct call_flight {
  int refs;
  connection_obj *connection;  // nullptr once the connection let go
  pending_obj *owner;          // nullptr once the PendingCall is gone
  pool_counters *counters;     // the pool that started it, if any
  cal_fce *fce;                // the connection's descriptor for the module
  bool own_fce;                // ... or the call's own, from a definition given
  RFC_PARAMETER *importing, *exporting;
  RFC_TABLE *tables;
  call_options options;
  char function[CAL_NAME_SIZE];
  call_meter meter;  // what the call costs, for the connection's stats
};

struct pending_obj {
  call_flight *flight;  // nullptr once done
  char function[CAL_NAME_SIZE];
  zval connection;  // the Connection, kept while the call is in flight
  zval result;      // the outcome: a result array, or undefined
  zval error;       // ... or the exception to throw
  zend_object std;
};

namespace {

zend_object_handlers pending_handlers;

inline pending_obj *pending_from(zend_object *o) {
  return reinterpret_cast<pending_obj *>(reinterpret_cast<char *>(o) - XtOffsetOf(pending_obj, std));
}

void release(call_flight *f) {
  if (--f->refs > 0) return;
  if (f->own_fce) __cal_fce_free(f->fce);
  efree(f->importing);
  efree(f->exporting);
  efree(f->tables);
  efree(f);
}

// The lists of the call as the synchronous call builds them: imports that
// travel (an optional one only when set), every export, every table.
bool build_lists(cal_fce *fce, call_flight *f) {
  int imports = 0, exports = 0, tables = 0;
  for (cal_iface *i = fce->ifaces; i; i = i->next) {
    if (i->kind == CAL_IMPORT) ++imports;
    else if (i->kind == CAL_EXPORT) ++exports;
    else if (i->kind == CAL_TABLE) ++tables;
  }
  f->importing = static_cast<RFC_PARAMETER *>(ecalloc(imports + 1, sizeof(RFC_PARAMETER)));
  f->exporting = static_cast<RFC_PARAMETER *>(ecalloc(exports + 1, sizeof(RFC_PARAMETER)));
  f->tables = static_cast<RFC_TABLE *>(ecalloc(tables + 1, sizeof(RFC_TABLE)));
  int in = 0, out = 0, t = 0;
  bool ok = true;
  for (cal_iface *i = fce->ifaces; i; i = i->next) {
    if (i->kind == CAL_IMPORT) {
      if (i->optional == 1 && i->value_set == 0) continue;
      if (__cal_param_entry(i, &f->importing[in++], "__cal_fce_call") != 0) ok = false;
    } else if (i->kind == CAL_EXPORT) {
      if (__cal_param_entry(i, &f->exporting[out++], "__cal_fce_call") != 0) ok = false;
    } else if (i->kind == CAL_TABLE) {
      __cal_table_entry(i, &f->tables[t++]);
    }
  }
  return ok;
}

// Takes the exception thrown just now as the call's outcome.
void keep_thrown(pending_obj *p) {
  zend_object *thrown = EG(exception);
  GC_ADDREF(thrown);
  zend_clear_exception();
  ZVAL_OBJ(&p->error, thrown);
}

void count_outcome(call_flight *f, bool ok) {
  if (f->counters != nullptr && !ok) ++f->counters->failures;
}

// The outcome of a call that ended without an answer (closed, cancelled).
void end_without_answer(pending_obj *p, const std::string &why) {
  tolvex_throw(types::failure::communication, std::string(p->function) + ": " + why);
  keep_thrown(p);
}

// The PendingCall lets go of its flight (the call is done for it).
void finish_owner(pending_obj *p) {
  call_flight *f = p->flight;
  if (f == nullptr) return;
  f->owner = nullptr;
  p->flight = nullptr;
  release(f);
  // The connection is no longer needed for this call.
  zval_ptr_dtor(&p->connection);
  ZVAL_UNDEF(&p->connection);
}

// The connection lets go of its flight.
void detach(connection_obj *c) {
  call_flight *f = c->flight;
  c->flight = nullptr;
  f->connection = nullptr;
  release(f);
}

RFC_HANDLE flight_handle(const call_flight *f) {
  connection_obj *c = f->connection;
  if (c == nullptr || c->res == nullptr || c->res->ptr == nullptr) return RFC_HANDLE_NULL;
  return static_cast<handle_rec *>(c->res->ptr)->rfc_handle;
}

// Reads the answer of the connection's call in flight: into its PendingCall,
// or thrown away when that is gone.
void complete(connection_obj *c) {
  call_flight *f = c->flight;
  // A handle closed behind the connection's back reads as an invalid one.
  RFC_HANDLE handle = flight_handle(f);
  char *reported = f->fce->exception;
  int rc = RfcCallReceiveAnswer(handle, f->exporting, f->tables, &reported);
  // The exception name, kept as the synchronous call keeps it.
  if (rc != RFC_OK) {
    if (reported != f->fce->exception) {
      snprintf(f->fce->exception_name, sizeof f->fce->exception_name, "%s", reported ? reported : "");
      f->fce->exception = reported ? f->fce->exception_name : nullptr;
    }
  } else {
    f->fce->exception = nullptr;
  }
  pending_obj *p = f->owner;
  f->refs++;
  detach(c);
  if (p != nullptr) {
    zval out;
    ZVAL_UNDEF(&out);
    tolvex_meter_answered(f->meter);
    bool ok = tolvex_call_outcome(f->fce, rc, f->options, &out);
    count_outcome(f, ok);
    // Counted while its exception is the one being thrown; no callback here,
    // where a wait ends: onCall() hears of synchronous calls.
    tolvex_meter_finish(f->meter, c->stats, nullptr, f->function, ok);
    if (ok) ZVAL_COPY_VALUE(&p->result, &out);
    else {
      zval_ptr_dtor(&out);
      keep_thrown(p);
    }
    finish_owner(p);
  }
  release(f);
}

// A flight whose connection let go ends here without an answer. So does one
// inherited through a fork: its answer belongs to the process that sent it.
bool settle_orphan(pending_obj *p) {
  if (p->flight == nullptr) return false;
  connection_obj *c = p->flight->connection;
  if (c != nullptr && c->res != nullptr && c->res->ptr != nullptr &&
      !tolvex_handle_here(static_cast<handle_rec *>(c->res->ptr))) {
    detach(c);
    count_outcome(p->flight, false);
    tolvex_throw(types::failure::invalid_handle, std::string(p->function) + ": " + tolvex_foreign_handle_text);
    keep_thrown(p);
    finish_owner(p);
    return true;
  }
  if (c != nullptr) return false;
  count_outcome(p->flight, false);
  end_without_answer(p, "the connection was closed while the call was in flight");
  finish_owner(p);
  return true;
}

// Whether the answer of a flight can be read without waiting for it.
bool answer_whole(const call_flight *f) {
  RFC_HANDLE handle = flight_handle(f);
  if (&RfcAnswerArrived != nullptr) return RfcAnswerArrived(handle) != 0;
  int ready = 0;
  return RfcWaitForAnswers(&handle, 1, 0, &ready) != 0;
}

int wait_ms(double seconds) {
  if (!(seconds > 0)) return 0;  // NAN too: no wait
  double ms = std::ceil(seconds * 1000.0);
  return ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

using Clock = std::chrono::steady_clock;

// Waits for the pending calls until each is done (want_all) or one is, or
// the bound passes: false then, with nothing thrown.
bool wait_pending(const std::vector<pending_obj *> &calls, bool want_all, double seconds, bool bounded) {
  const Clock::time_point until =
      bounded ? Clock::now() + std::chrono::milliseconds(wait_ms(seconds)) : Clock::time_point::max();
  std::vector<RFC_HANDLE> handles;
  std::vector<pending_obj *> waiting;
  std::vector<int> ready;
  for (;;) {
    handles.clear();
    waiting.clear();
    bool any_done = false;
    for (pending_obj *p : calls) {
      if (p->flight != nullptr) settle_orphan(p);
      if (p->flight == nullptr) {
        any_done = true;
        continue;
      }
      // The same call twice in the list is waited for once.
      bool seen = false;
      for (pending_obj *w : waiting) seen = seen || w == p;
      if (seen) continue;
      waiting.push_back(p);
      handles.push_back(flight_handle(p->flight));
    }
    if (waiting.empty() || (!want_all && any_done)) return true;
    int left = -1;
    if (bounded) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      left = ms > 0 ? static_cast<int>(ms) : 0;
    }
    ready.assign(handles.size(), 0);
    int n = RfcWaitForAnswers(handles.data(), static_cast<unsigned int>(handles.size()), left, ready.data());
    if (n == 0) return false;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      // A failed wait reads every call: each then reports its own failure.
      if (n > 0 && !ready[i]) continue;
      pending_obj *p = waiting[i];
      if (p->flight != nullptr && p->flight->connection != nullptr) complete(p->flight->connection);
    }
  }
}

// A bound in seconds is a number, 0 or more; false with a ValueError thrown.
bool bound_ok(uint32_t arg, double seconds, bool unbounded) {
  if (unbounded || seconds >= 0) return true;
  zend_argument_value_error(arg, "must be a number of seconds, 0 or more, or null");
  return false;
}

void throw_timeout(const std::string &what, double seconds) {
  char text[64];
  snprintf(text, sizeof text, "%g", seconds);
  tolvex_throw(types::failure::timeout,
               what + ": no answer within " + text + " s; the call stays in flight (wait again or cancel it)");
}

// The PendingCall objects of an array; false with a TypeError thrown.
bool pending_list(HashTable *pending, const char *method, std::vector<pending_obj *> &out) {
  zval *v;
  ZEND_HASH_FOREACH_VAL(pending, v) {
    ZVAL_DEREF(v);
    if (Z_TYPE_P(v) != IS_OBJECT || Z_OBJCE_P(v) != tolvex_ce_pending_call) {
      zend_type_error("Tolvex\\PendingCall::%s(): every element of $pending must be a Tolvex\\PendingCall", method);
      return false;
    }
    out.push_back(pending_from(Z_OBJ_P(v)));
  }
  ZEND_HASH_FOREACH_END();
  return true;
}

zend_object *pending_create(zend_class_entry *ce) {
  auto *p = static_cast<pending_obj *>(ecalloc(1, sizeof(pending_obj) + zend_object_properties_size(ce)));
  zend_object_std_init(&p->std, ce);
  object_properties_init(&p->std, ce);
  p->std.handlers = &pending_handlers;
  ZVAL_UNDEF(&p->connection);
  ZVAL_UNDEF(&p->result);
  ZVAL_UNDEF(&p->error);
  return &p->std;
}

void pending_free(zend_object *object) {
  pending_obj *p = pending_from(object);
  // Unwaited, the call stays with its connection, whose next use reads its
  // answer and throws it away.
  if (p->flight != nullptr) {
    p->flight->owner = nullptr;
    release(p->flight);
    p->flight = nullptr;
  }
  zval_ptr_dtor(&p->connection);
  zval_ptr_dtor(&p->result);
  zval_ptr_dtor(&p->error);
  zend_object_std_dtor(object);
}

HashTable *pending_gc(zend_object *object, zval **table, int *n) {
  pending_obj *p = pending_from(object);
  *table = &p->connection;
  *n = 3;
  return zend_std_get_properties(object);
}

// The object behind $this, or nullptr with an Error thrown when it holds no call.
pending_obj *this_pending(zend_execute_data *execute_data) {
  pending_obj *p = pending_from(Z_OBJ_P(ZEND_THIS));
  bool made = p->flight != nullptr || Z_TYPE(p->result) == IS_ARRAY || Z_TYPE(p->error) == IS_OBJECT;
  return tolvex_require_state(Z_OBJ_P(ZEND_THIS), made) ? p : nullptr;
}

}  // namespace

void tolvex_pending_init(zend_class_entry *ce) {
  ce->create_object = pending_create;
  tolvex_object_handlers(pending_handlers, XtOffsetOf(pending_obj, std), pending_free, pending_gc);
  static_assert(XtOffsetOf(pending_obj, result) == XtOffsetOf(pending_obj, connection) + sizeof(zval) &&
                    XtOffsetOf(pending_obj, error) == XtOffsetOf(pending_obj, result) + sizeof(zval),
                "the gc hook walks three zvals in a row");
}

bool tolvex_async_supported() {
  return &RfcCallSend != nullptr && &RfcCallReceiveAnswer != nullptr && &RfcWaitForAnswers != nullptr;
}

bool tolvex_connection_busy(const connection_obj *c) { return c->flight != nullptr && c->flight->owner != nullptr; }

const char *tolvex_connection_in_flight(const connection_obj *c) {
  return c->flight != nullptr ? c->flight->function : nullptr;
}

bool tolvex_connection_settle(connection_obj *c) {
  if (c->flight == nullptr) return true;
  if (c->flight->owner != nullptr) {
    tolvex_throw(types::failure::call_in_flight,
                 std::string(c->flight->function) +
                     " is in flight on this connection: wait() for it or cancel() it before another call");
    return false;
  }
  complete(c);
  return true;
}

void tolvex_connection_drop_flight(connection_obj *c) {
  if (c->flight == nullptr) return;
  // A persistent handle with an answer still on its way is no use to the
  // next request: it is closed with this connection.
  auto *rec = c->res != nullptr ? static_cast<handle_rec *>(c->res->ptr) : nullptr;
  if (rec != nullptr && rec->persistent) {
    tolvex_pool_forget(rec->rfc_handle);
    rec->persistent = 0;
    c->persistent = false;
  }
  detach(c);
}

void tolvex_flight_forget_counters(connection_obj *c) {
  if (c->flight != nullptr) c->flight->counters = nullptr;
}

bool tolvex_connection_ended(connection_obj *c) {
  if (c->res == nullptr || c->res->ptr == nullptr) return true;
  if (c->flight != nullptr || &RfcCheckConnection == nullptr) return false;
  return RfcCheckConnection(static_cast<handle_rec *>(c->res->ptr)->rfc_handle) != RFC_OK;
}

bool tolvex_wait_connections(const std::vector<connection_obj *> &busy, int timeout_ms) {
  std::vector<RFC_HANDLE> handles;
  for (connection_obj *c : busy) handles.push_back(flight_handle(c->flight));
  std::vector<int> ready(handles.size(), 0);
  int n = RfcWaitForAnswers(handles.data(), static_cast<unsigned int>(handles.size()), timeout_ms, ready.data());
  if (n == 0) return false;
  for (std::size_t i = 0; i < busy.size(); ++i)
    if ((n < 0 || ready[i]) && busy[i]->flight != nullptr) complete(busy[i]);
  return true;
}

bool tolvex_call_async(zval *connection, zend_string *function, HashTable *parameters, HashTable *options,
                       pool_counters *counters, zval *out) {
  connection_obj *c = connection_from(Z_OBJ_P(connection));
  RFC_HANDLE handle = tolvex_connection_handle(c);
  if (handle == RFC_HANDLE_NULL) return false;
  call_options o;
  if (!tolvex_read_options(ZSTR_VAL(function), options, o)) return false;
  // One bound for the discovery, the send and the answer: the call sent keeps its end.
  operation_bound bound(handle, tolvex_call_seconds(c, o));
  call_meter meter;
  tolvex_meter_start(meter, handle);
  // A definition given is this call's own interface, as for call(): built
  // for it and freed with its flight.
  cal_fce *own = nullptr;
  if (o.definition != nullptr) {
    meta_ptr meta = tolvex_meta_from_definition(ZSTR_VAL(function), ZSTR_LEN(function), o.definition);
    if (meta == nullptr) return false;
    own = tolvex_fce_from_meta(*meta);
    if (own == nullptr) {
      tolvex_throw(types::failure::invalid_argument, meta->name + ": " + __cal_get_message());
      return false;
    }
  }
  cal_fce *fce = own != nullptr ? own : tolvex_connection_descriptor(c, function);
  if (fce == nullptr) return false;
  HashTable empty;
  zend_hash_init(&empty, 0, nullptr, nullptr, 0);
  bool prepared = tolvex_prepare_call(fce, parameters != nullptr ? parameters : &empty, options, o);
  zend_hash_destroy(&empty);
  o.definition = nullptr;  // the options array is the caller's
  if (!prepared) {
    tolvex_meter_finish(meter, c->stats, nullptr, fce->name, false);
    if (own != nullptr) __cal_fce_free(own);
    return false;
  }
  if (counters != nullptr) ++counters->calls;

  object_init_ex(out, tolvex_ce_pending_call);
  pending_obj *p = pending_from(Z_OBJ_P(out));
  bounded_copy(p->function, fce->name, CAL_NAME_LEN);
  if (!tolvex_async_supported()) {
    // The whole call now; wait() gives its outcome at once.
    tolvex_meter_sent(meter);
    int rc = __cal_fce_call(fce, handle);
    tolvex_meter_answered(meter);
    bool ok = tolvex_call_outcome(fce, rc, o, &p->result);
    tolvex_meter_finish(meter, c->stats, nullptr, fce->name, ok);
    if (counters != nullptr && !ok) ++counters->failures;
    if (!ok) keep_thrown(p);
    if (own != nullptr) __cal_fce_free(own);
    return true;
  }
  auto *f = static_cast<call_flight *>(ecalloc(1, sizeof(call_flight)));
  f->refs = 1;
  f->fce = fce;
  f->own_fce = own != nullptr;
  f->options = o;
  f->counters = counters;
  bounded_copy(f->function, fce->name, CAL_NAME_LEN);
  f->meter = meter;
  tolvex_meter_sent(f->meter);
  int rc = RFC_FAILURE;
  if (!build_lists(fce, f)) {
    tolvex_throw(types::failure::invalid_argument, std::string(fce->name) + ": " + __cal_get_message());
  } else if ((rc = RfcCallSend(handle, fce->name, f->importing, f->exporting, f->tables)) != RFC_OK) {
    if (counters != nullptr) ++counters->failures;
    tolvex_throw_library(fce->name, rc);
  }
  if (rc != RFC_OK) {
    tolvex_meter_answered(f->meter);
    tolvex_meter_finish(f->meter, c->stats, nullptr, f->function, false);
    release(f);
    zval_ptr_dtor(out);
    ZVAL_UNDEF(out);
    return false;
  }
  f->refs = 2;
  f->connection = c;
  f->owner = p;
  c->flight = f;
  p->flight = f;
  ZVAL_COPY(&p->connection, connection);
  return true;
}

bool tolvex_pending_done(zval *pending) {
  pending_obj *p = pending_from(Z_OBJ_P(pending));
  if (p->flight != nullptr) settle_orphan(p);
  return p->flight == nullptr;
}

bool tolvex_pending_wait(const std::vector<zval *> &pending, bool all, int timeout_ms) {
  std::vector<pending_obj *> calls;
  for (zval *v : pending) calls.push_back(pending_from(Z_OBJ_P(v)));
  return wait_pending(calls, all, timeout_ms / 1000.0, timeout_ms >= 0);
}

bool tolvex_pending_deliver(zval *pending, zval *return_value) {
  pending_obj *p = pending_from(Z_OBJ_P(pending));
  if (Z_TYPE(p->error) == IS_OBJECT) {
    GC_ADDREF(Z_OBJ(p->error));
    zend_throw_exception_object(&p->error);
    return false;
  }
  ZVAL_COPY(return_value, &p->result);
  return true;
}

ZEND_METHOD(Tolvex_Connection, callAsync) {
  zend_string *function;
  HashTable *parameters = nullptr, *options = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 3)
    Z_PARAM_STR(function)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT(parameters)
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  if (!tolvex_call_async(ZEND_THIS, function, parameters, options, nullptr, return_value)) RETURN_THROWS();
}

ZEND_METHOD(Tolvex_PendingCall, __construct) {
  ZEND_PARSE_PARAMETERS_NONE();
}

ZEND_METHOD(Tolvex_PendingCall, wait) {
  double seconds = 0;
  bool unbounded = true;
  ZEND_PARSE_PARAMETERS_START(0, 1)
    Z_PARAM_OPTIONAL
    Z_PARAM_DOUBLE_OR_NULL(seconds, unbounded)
  ZEND_PARSE_PARAMETERS_END();
  if (!bound_ok(1, seconds, unbounded)) RETURN_THROWS();
  pending_obj *p = this_pending(execute_data);
  if (p == nullptr) RETURN_THROWS();
  if (!wait_pending({p}, true, seconds, !unbounded)) {
    throw_timeout(p->function, seconds);
    RETURN_THROWS();
  }
  if (!tolvex_pending_deliver(ZEND_THIS, return_value)) RETURN_THROWS();
}

ZEND_METHOD(Tolvex_PendingCall, isDone) {
  ZEND_PARSE_PARAMETERS_NONE();
  pending_obj *p = this_pending(execute_data);
  if (p == nullptr) RETURN_THROWS();
  if (p->flight != nullptr) settle_orphan(p);
  // Without waiting: what has arrived is read, and a whole answer is taken
  // in, so that a loop over isDone() ends without wait().
  if (p->flight != nullptr && answer_whole(p->flight)) complete(p->flight->connection);
  RETURN_BOOL(p->flight == nullptr);
}

ZEND_METHOD(Tolvex_PendingCall, cancel) {
  ZEND_PARSE_PARAMETERS_NONE();
  pending_obj *p = this_pending(execute_data);
  if (p == nullptr) RETURN_THROWS();
  if (p->flight == nullptr) return;
  // The protocol has no way to call back a call: the answer would come
  // anyway, so the connection goes with it.
  if (p->flight->connection != nullptr) tolvex_connection_close(p->flight->connection);
  count_outcome(p->flight, false);
  end_without_answer(p, "the call was cancelled; its connection is closed");
  finish_owner(p);
}

ZEND_METHOD(Tolvex_PendingCall, function) {
  ZEND_PARSE_PARAMETERS_NONE();
  pending_obj *p = this_pending(execute_data);
  if (p == nullptr) RETURN_THROWS();
  RETURN_STRING(p->function);
}

ZEND_METHOD(Tolvex_PendingCall, all) {
  HashTable *pending;
  double seconds = 0;
  bool unbounded = true;
  ZEND_PARSE_PARAMETERS_START(1, 2)
    Z_PARAM_ARRAY_HT(pending)
    Z_PARAM_OPTIONAL
    Z_PARAM_DOUBLE_OR_NULL(seconds, unbounded)
  ZEND_PARSE_PARAMETERS_END();
  if (!bound_ok(2, seconds, unbounded)) RETURN_THROWS();
  std::vector<pending_obj *> calls;
  if (!pending_list(pending, "all", calls)) RETURN_THROWS();
  if (!wait_pending(calls, true, seconds, !unbounded)) {
    int left = 0;
    for (pending_obj *p : calls) left += p->flight != nullptr;
    throw_timeout(std::to_string(left) + " of " + std::to_string(calls.size()) + " calls", seconds);
    RETURN_THROWS();
  }
  // Results under the same keys; the first failure is thrown once all ended.
  array_init_size(return_value, zend_hash_num_elements(pending));
  zend_string *key;
  zend_ulong index;
  zval *v;
  ZEND_HASH_FOREACH_KEY_VAL(pending, index, key, v) {
    ZVAL_DEREF(v);
    pending_obj *p = pending_from(Z_OBJ_P(v));
    if (Z_TYPE(p->error) == IS_OBJECT) {
      zval_ptr_dtor(return_value);
      ZVAL_UNDEF(return_value);
      tolvex_pending_deliver(v, nullptr);
      RETURN_THROWS();
    }
    Z_TRY_ADDREF(p->result);
    if (key) zend_hash_update(Z_ARRVAL_P(return_value), key, &p->result);
    else zend_hash_index_update(Z_ARRVAL_P(return_value), index, &p->result);
  }
  ZEND_HASH_FOREACH_END();
}

ZEND_METHOD(Tolvex_PendingCall, any) {
  HashTable *pending;
  double seconds = 0;
  bool unbounded = true;
  ZEND_PARSE_PARAMETERS_START(1, 2)
    Z_PARAM_ARRAY_HT(pending)
    Z_PARAM_OPTIONAL
    Z_PARAM_DOUBLE_OR_NULL(seconds, unbounded)
  ZEND_PARSE_PARAMETERS_END();
  if (!bound_ok(2, seconds, unbounded)) RETURN_THROWS();
  std::vector<pending_obj *> calls;
  if (!pending_list(pending, "any", calls)) RETURN_THROWS();
  if (calls.empty()) {
    zend_argument_value_error(1, "must hold at least one Tolvex\\PendingCall");
    RETURN_THROWS();
  }
  if (!wait_pending(calls, false, seconds, !unbounded)) {
    throw_timeout(std::to_string(calls.size()) + " calls", seconds);
    RETURN_THROWS();
  }
  zend_string *key;
  zend_ulong index;
  zval *v;
  ZEND_HASH_FOREACH_KEY_VAL(pending, index, key, v) {
    ZVAL_DEREF(v);
    if (pending_from(Z_OBJ_P(v))->flight != nullptr) continue;
    if (key) RETURN_STR_COPY(key);
    RETURN_LONG(static_cast<zend_long>(index));
  }
  ZEND_HASH_FOREACH_END();
}

// What var_dump() shows of a call in flight.
ZEND_METHOD(Tolvex_PendingCall, __debugInfo) {
  ZEND_PARSE_PARAMETERS_NONE();
  pending_obj *p = pending_from(Z_OBJ_P(ZEND_THIS));
  array_init(return_value);
  add_assoc_string(return_value, "function", p->function);
  // Only what is there already: a dump reads nothing from the network.
  bool done = p->flight == nullptr;
  add_assoc_bool(return_value, "done", done);
  if (!done) return;
  if (Z_TYPE(p->error) == IS_OBJECT) add_assoc_str(return_value, "failed", zend_string_copy(Z_OBJCE(p->error)->name));
  else add_assoc_null(return_value, "failed");
}
