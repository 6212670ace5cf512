// Tolvex\PendingCall and Connection::callAsync(): a call sent now whose
// answer is read later, so that one request keeps calls in flight on several
// connections and waits for them together.
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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
// ... and the check for a whole answer: isDone() then takes an answer that
// has started to arrive as done.
#pragma weak RfcAnswerArrived

namespace {

zend_object_handlers pending_handlers;

// The outcome of a call that ended without an answer (closed, cancelled).
void end_without_answer(pending_obj *p, const std::string &why) {
  tolvex_throw(types::failure::communication, std::string(p->function) + ": " + why);
  tolvex_pending_keep_thrown(p);
}



// A flight whose connection let go ends here without an answer. So does one
// inherited through a fork: its answer belongs to the process that sent it.
bool settle_orphan(pending_obj *p) {
  if (p->flight == nullptr) return false;
  connection_obj *c = p->flight->connection;
  if (c != nullptr && c->res != nullptr && c->res->ptr != nullptr &&
      !tolvex_handle_here(static_cast<handle_rec *>(c->res->ptr))) {
    tolvex_flight_detach(c);
    tolvex_flight_count(p->flight, false);
    tolvex_throw(types::failure::invalid_handle, std::string(p->function) + ": " + tolvex_foreign_handle_text);
    tolvex_pending_keep_thrown(p);
    tolvex_pending_finish(p);
    return true;
  }
  if (c != nullptr) return false;
  tolvex_flight_count(p->flight, false);
  end_without_answer(p, "the connection was closed while the call was in flight");
  tolvex_pending_finish(p);
  return true;
}

// Whether the answer of a flight can be read without waiting for it.
bool answer_whole(const call_flight *f) {
  RFC_HANDLE handle = tolvex_flight_handle(f);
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
      handles.push_back(tolvex_flight_handle(p->flight));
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
      if (p->flight != nullptr && p->flight->connection != nullptr) tolvex_flight_complete(p->flight->connection);
    }
  }
}

// A bound in seconds is a number, 0 or more; false with a ValueError thrown.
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
    out.push_back(tolvex_pending_from(Z_OBJ_P(v)));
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
  pending_obj *p = tolvex_pending_from(object);
  // Unwaited, the call stays with its connection, whose next use reads its
  // answer and throws it away.
  if (p->flight != nullptr) {
    p->flight->owner = nullptr;
    tolvex_flight_release(p->flight);
    p->flight = nullptr;
  }
  zval_ptr_dtor(&p->connection);
  zval_ptr_dtor(&p->result);
  zval_ptr_dtor(&p->error);
  zend_object_std_dtor(object);
}

HashTable *pending_gc(zend_object *object, zval **table, int *n) {
  pending_obj *p = tolvex_pending_from(object);
  *table = &p->connection;
  *n = 3;
  return zend_std_get_properties(object);
}

// The object behind $this, or nullptr with an Error thrown when it holds no call.
pending_obj *this_pending(zend_execute_data *execute_data) {
  pending_obj *p = tolvex_pending_from(Z_OBJ_P(ZEND_THIS));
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

namespace {

// A call on its way to being sent.
struct async_call {
  connection_obj *c = nullptr;
  RFC_HANDLE handle = RFC_HANDLE_NULL;
  cal_fce *fce = nullptr;
  cal_fce *own = nullptr;  // fce, when it is this call's own
  call_options o;
  call_meter meter;
  pool_counters *counters = nullptr;
};

// A definition given is this call's own interface, as for call(): built for
// it and freed with its flight. false with an exception thrown.
bool own_descriptor(zend_string *function, async_call &a) {
  if (a.o.definition == nullptr) return true;
  meta_ptr meta = tolvex_meta_from_definition(ZSTR_VAL(function), ZSTR_LEN(function), a.o.definition);
  if (meta == nullptr) return false;
  a.own = tolvex_fce_from_meta(*meta);
  if (a.own == nullptr) {
    tolvex_throw(types::failure::invalid_argument, meta->name + ": " + __cal_get_message());
    return false;
  }
  return true;
}

// The descriptor with the call's values in it; false with an exception thrown.
bool prepare(zend_string *function, HashTable *parameters, HashTable *options, async_call &a) {
  if (!own_descriptor(function, a)) return false;
  a.fce = a.own != nullptr ? a.own : tolvex_connection_descriptor(a.c, function);
  if (a.fce == nullptr) return false;
  HashTable empty;
  zend_hash_init(&empty, 0, nullptr, nullptr, 0);
  bool prepared = tolvex_prepare_call(a.fce, parameters != nullptr ? parameters : &empty, options, a.o);
  zend_hash_destroy(&empty);
  a.o.definition = nullptr;  // the options array is the caller's
  if (prepared) return true;
  tolvex_meter_finish(a.meter, a.c->stats, nullptr, cal_fce_name(a.fce), false);
  if (a.own != nullptr) __cal_fce_free(a.own);
  return false;
}

// The whole call now, for a library that cannot send apart: wait() gives
// its outcome at once.
void call_whole(async_call &a, pending_obj *p) {
  tolvex_meter_sent(a.meter);
  int rc = __cal_fce_call(a.fce, a.handle);
  tolvex_meter_answered(a.meter);
  bool ok = tolvex_call_outcome(a.fce, rc, a.o, &p->result);
  tolvex_meter_finish(a.meter, a.c->stats, nullptr, cal_fce_name(a.fce), ok);
  if (a.counters != nullptr && !ok) ++a.counters->failures;
  if (!ok) tolvex_pending_keep_thrown(p);
  if (a.own != nullptr) __cal_fce_free(a.own);
}

// Sends the call and makes it the connection's flight, held by the
// connection and by p. false with an exception thrown and the flight freed.
bool send_flight(async_call &a, zval *connection, pending_obj *p) {
  auto *f = static_cast<call_flight *>(ecalloc(1, sizeof(call_flight)));
  f->refs = 1;
  f->fce = a.fce;
  f->own_fce = a.own != nullptr;
  f->options = a.o;
  f->counters = a.counters;
  bounded_copy(f->function, cal_fce_name(a.fce), CAL_NAME_LEN);
  f->meter = a.meter;
  tolvex_meter_sent(f->meter);
  int rc = RFC_FAILURE;
  if (cal_fce_call_lists(a.fce, &f->importing, &f->exporting, &f->tables) != 0) {
    tolvex_throw(types::failure::invalid_argument, std::string(f->function) + ": " + __cal_get_message());
  } else if ((rc = RfcCallSend(a.handle, f->function, f->importing, f->exporting, f->tables)) != RFC_OK) {
    if (a.counters != nullptr) ++a.counters->failures;
    tolvex_throw_library(f->function, rc);
  }
  if (rc != RFC_OK) {
    tolvex_meter_answered(f->meter);
    tolvex_meter_finish(f->meter, a.c->stats, nullptr, f->function, false);
    tolvex_flight_release(f);
    return false;
  }
  f->refs = 2;
  f->connection = a.c;
  f->owner = p;
  a.c->flight = f;
  p->flight = f;
  ZVAL_COPY(&p->connection, connection);
  return true;
}

}  // namespace

bool tolvex_call_async(zval *connection, zend_string *function, HashTable *parameters, HashTable *options,
                       pool_counters *counters, zval *out) {
  async_call a;
  a.c = connection_from(Z_OBJ_P(connection));
  a.counters = counters;
  if ((a.handle = tolvex_connection_handle(a.c)) == RFC_HANDLE_NULL) return false;
  if (!tolvex_read_options(ZSTR_VAL(function), options, a.o)) return false;
  // One bound for the discovery, the send and the answer: the call sent keeps its end.
  operation_bound bound(a.handle, tolvex_call_seconds(a.c, a.o));
  tolvex_meter_start(a.meter, a.handle);
  if (!prepare(function, parameters, options, a)) return false;
  if (counters != nullptr) ++counters->calls;

  object_init_ex(out, tolvex_ce_pending_call);
  pending_obj *p = tolvex_pending_from(Z_OBJ_P(out));
  bounded_copy(p->function, cal_fce_name(a.fce), CAL_NAME_LEN);
  if (!tolvex_async_supported()) {
    call_whole(a, p);
    return true;
  }
  if (send_flight(a, connection, p)) return true;
  zval_ptr_dtor(out);
  ZVAL_UNDEF(out);
  return false;
}

bool tolvex_pending_done(zval *pending) {
  pending_obj *p = tolvex_pending_from(Z_OBJ_P(pending));
  if (p->flight != nullptr) settle_orphan(p);
  return p->flight == nullptr;
}

bool tolvex_pending_wait(const std::vector<zval *> &pending, bool all, int timeout_ms) {
  std::vector<pending_obj *> calls;
  for (zval *v : pending) calls.push_back(tolvex_pending_from(Z_OBJ_P(v)));
  return wait_pending(calls, all, timeout_ms / 1000.0, timeout_ms >= 0);
}

bool tolvex_pending_deliver(zval *pending, zval *return_value) {
  pending_obj *p = tolvex_pending_from(Z_OBJ_P(pending));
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

bool tolvex_bound_ok(uint32_t arg, double seconds, bool unbounded) {
  if (unbounded || seconds >= 0) return true;  // NAN is no number of seconds
  zend_argument_value_error(arg, "must be a number of seconds, 0 or more, or null");
  return false;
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
  if (!tolvex_bound_ok(1, seconds, unbounded)) RETURN_THROWS();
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
  if (p->flight != nullptr && answer_whole(p->flight)) tolvex_flight_complete(p->flight->connection);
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
  tolvex_flight_count(p->flight, false);
  end_without_answer(p, "the call was cancelled; its connection is closed");
  tolvex_pending_finish(p);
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
  if (!tolvex_bound_ok(2, seconds, unbounded)) RETURN_THROWS();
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
    pending_obj *p = tolvex_pending_from(Z_OBJ_P(v));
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
  if (!tolvex_bound_ok(2, seconds, unbounded)) RETURN_THROWS();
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
    if (tolvex_pending_from(Z_OBJ_P(v))->flight != nullptr) continue;
    if (key) RETURN_STR_COPY(key);
    RETURN_LONG(static_cast<zend_long>(index));
  }
  ZEND_HASH_FOREACH_END();
}

// What var_dump() shows of a call in flight.
ZEND_METHOD(Tolvex_PendingCall, __debugInfo) {
  ZEND_PARSE_PARAMETERS_NONE();
  pending_obj *p = tolvex_pending_from(Z_OBJ_P(ZEND_THIS));
  array_init(return_value);
  add_assoc_string(return_value, "function", p->function);
  // Only what is there already: a dump reads nothing from the network.
  bool done = p->flight == nullptr;
  add_assoc_bool(return_value, "done", done);
  if (!done) return;
  if (Z_TYPE(p->error) == IS_OBJECT) add_assoc_str(return_value, "failed", zend_string_copy(Z_OBJCE(p->error)->name));
  else add_assoc_null(return_value, "failed");
}
